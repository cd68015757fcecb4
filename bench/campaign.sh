#!/bin/sh
# Builds the benchmark and runs the campaign case: by default 200 exports of
# three channels of 60,000 samples, all in one folder and each in a folder of
# its own, converted by one chansplit with all cores and with -j 1, against
# the parallel I/O floor of the same reads and writes; fresh folders for
# every run, median of 15 rounds.
#   sh bench/campaign.sh [exports] [samples-per-channel] [rounds]
set -e
cd "$(dirname "$0")/.."
cmake --preset bench > /dev/null
cmake --build --preset bench > /dev/null
build-bench/bench/campaign_run build-bench/chansplit build-bench/bench/make_export \
  "${1:-200}" "${2:-60000}" "${3:-15}" build-bench/campaign
