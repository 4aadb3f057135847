#!/usr/bin/env bash
# Checks that every C++ source is formatted as .clang-format says; with --fix, formats them.
#   tools/format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || tools/ensure-packages clang-format
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  echo "format: formatted ${#files[@]} files"
  exit 0
fi
echo "format: checking ${#files[@]} files"
if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/format.$$; then
  grep -E '^[^ ].*: (error|warning):' /tmp/format.$$ | cut -d: -f1 | sort -u | sed 's/^/format: not formatted: /' >&2
  rm -f /tmp/format.$$
  echo "format: run tools/format.sh --fix" >&2
  exit 1
fi
rm -f /tmp/format.$$
echo "format: all formatted"
