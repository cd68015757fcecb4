#!/bin/sh
# Builds the benchmark and runs the campaign case: by default 200 exports of
# three channels of 60,000 samples in one folder, converted by one chansplit
# with all cores and with -j 1, against copying them with parallel cat.
#   sh bench/campaign.sh [exports] [samples-per-channel] [rounds]
set -e
cd "$(dirname "$0")/.."
cmake --preset bench > /dev/null
cmake --build --preset bench > /dev/null
build-bench/bench/campaign_run build-bench/chansplit build-bench/bench/make_export \
  "${1:-200}" "${2:-60000}" "${3:-21}" build-bench/campaign
