#!/bin/sh
# Builds the benchmark and runs it: a generated export of three channels of
# 1,800,000 samples by default, converted by chansplit and by the naive
# yardstick, alternating with a plain copy of the export, then the
# micro-benchmarks of the two hot paths and of the quick look.
#   sh bench/run.sh [samples-per-channel] [rounds] [seconds-per-micro-benchmark]
set -e
cd "$(dirname "$0")/.."
cmake --preset bench > /dev/null
cmake --build --preset bench > /dev/null
build-bench/bench/whole_run build-bench/chansplit build-bench/bench/naive_convert build-bench/bench/make_export \
  "${1:-1800000}" "${2:-31}" build-bench/run
build-bench/bench/plot_cost build-bench/run full "${2:-31}"
echo
build-bench/bench/micro_bench --benchmark_min_time="${3:-0.5}" 2>/dev/null
