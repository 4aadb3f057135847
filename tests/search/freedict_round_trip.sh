#!/usr/bin/env bash
# Imports the FreeDict Esperanto-English data with tools/freedict-import and runs the round trip over
# it: every indexed word finds its article, marked. Exit 77 (skipped) without the data package.
#   freedict_round_trip.sh TAVOS_INDEX SEARCH_TESTS
set -euo pipefail
tavos_index=$1
search_tests=$2
if [ ! -e /usr/share/dictd/freedict-epo-eng.index ]; then
  echo "dict-freedict-epo-eng is not installed: skipped"
  exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The import reports problems and still indexes the rest; the round trip is over what it indexed.
TAVOS_INDEX=$tavos_index "$(dirname "$0")/../../tools/freedict-import" "$out/dict"
"$tavos_index" --check --latin-translations "$out/dict"
TAVOS_ROUND_TRIP_DIR=$out/dict "$search_tests" \
  --gtest_filter='RoundTrip.EveryWordOfTheDirectoryInTavosRoundTripDirFindsItsArticleMarked'
