#!/bin/sh
# Builds the benchmark and runs the many-set case: exports of 2,000 and of
# 10,000 sets of 100 samples each, converted into fresh folders, best of 5
# rounds by default.
#   sh bench/many_sets.sh [rounds]
set -e
cd "$(dirname "$0")/.."
cmake --preset bench > /dev/null
cmake --build --preset bench > /dev/null
build-bench/bench/many_sets build-bench/chansplit "${1:-5}" build-bench/many-sets
