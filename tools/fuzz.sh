#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UBSan) and runs each on its seed corpus in
# tests/fuzz/corpus/. New inputs go to a scratch directory, so the committed corpus stays as it is.
#   tools/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]      (default: 30 seconds, every target)
# A target is NAME_fuzz for every folder tests/fuzz/corpus/NAME/. A longer run of every target, ten
# minutes each: tools/fuzz.sh 600
# A crash stops the run with status 1 and leaves the input as build-fuzz/crash-* for a regression test.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
[ $# -gt 0 ] && shift
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=()
  for dir in tests/fuzz/corpus/*/; do targets+=("$(basename "$dir")_fuzz"); done
fi

if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  tools/ensure-packages clang libclang-rt-14-dev
fi

echo "fuzz: building ${targets[*]}"
CXX=clang++ cmake -S . -B build-fuzz -DTAVOS_FUZZ=ON -DTAVOS_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]}" >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for target in "${targets[@]}"; do
  corpus=tests/fuzz/corpus/${target%_fuzz}
  mkdir -p "$scratch/$target"
  echo "fuzz: $target for ${seconds}s on $(ls "$corpus" | wc -l) seeds"
  if ! (cd build-fuzz && "tests/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=0 "$scratch/$target" "../$corpus" >"$scratch/$target.log" 2>&1); then
    tail -n 40 "$scratch/$target.log" >&2
    echo "fuzz: $target found a failure; the input is in build-fuzz/" >&2
    exit 1
  fi
  grep -E '^Done [0-9]+ runs' "$scratch/$target.log" | tail -n 1 | sed "s/^/fuzz: $target: /" || true
done
echo "fuzz: no failure found"
