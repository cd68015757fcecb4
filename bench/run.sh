#!/bin/sh
# Builds the benchmark and runs it: a generated export of three channels of
# 1,800,000 samples by default, converted by chansplit and by the naive
# yardstick, alternating with a plain copy of the export (median of 31 rounds
# by default, with chansplit's user CPU time per sample against its target;
# chansplit both replacing its files of the round before and into a fresh
# folder), the quick look's share of a whole conversion, the cost of a badly
# placed read, then, where valgrind is installed, the instructions of one
# conversion split into parsing and writing, and the micro-benchmarks of the
# two hot paths on every vector path and of the quick look.
#   sh bench/run.sh [samples-per-channel] [rounds] [micro-benchmark seconds]
set -e
cd "$(dirname "$0")/.."
cmake --preset bench > /dev/null
cmake --build --preset bench > /dev/null
samples="${1:-1800000}"
build-bench/bench/whole_run build-bench/chansplit build-bench/bench/naive_convert build-bench/bench/make_export \
  "$samples" "${2:-31}" build-bench/run
build-bench/bench/plot_cost build-bench/run full "${2:-31}"
build-bench/bench/read_cost build-bench/run/full.txt "${2:-31}"
if command -v valgrind > /dev/null && command -v callgrind_annotate > /dev/null; then
  echo
  # One thread: the conversion in order, which the count compares between commits.
  (cd build-bench/run && valgrind --tool=callgrind --callgrind-out-file=callgrind.out ../chansplit -j 1 full.txt \
    > /dev/null 2>&1)
  callgrind_annotate build-bench/run/callgrind.out 2>/dev/null | awk -v samples="$((3 * samples))" '
    /PROGRAM TOTALS/ { gsub(",", "", $1); total = $1 }
    /read_lines|read_full_sample_lines|parse_padded|store_plain_line|parse_lenient/ { gsub(",", "", $1); parse += $1 }
    /put_lines|put_four_lines|write_sample_lines|sample_picture/ { gsub(",", "", $1); write += $1 }
    END {
      printf "instructions (callgrind), one conversion: %.0f M in all, %.1f a sample: parsing %.1f, writing %.1f, the rest %.1f\n",
        total / 1e6, total / samples, parse / samples, write / samples, (total - parse - write) / samples
    }'
fi
echo
build-bench/bench/micro_bench --benchmark_min_time="${3:-0.5}" 2>/dev/null
