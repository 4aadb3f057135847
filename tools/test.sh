#!/usr/bin/env bash
# Sets up what is missing, builds and runs the whole test suite.
#   tools/test.sh [normal|asan|tsan] [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-normal}
[ $# -gt 0 ] && shift
dir=$(tools/setup.sh "$flavour")
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
cd "$dir"
ctest --output-on-failure -j "$(nproc)" --timeout 300 "$@"
