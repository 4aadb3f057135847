#!/usr/bin/env bash
# Sets up what is missing, builds tavos and serves the bundled sample dictionary at
# http://localhost:9999/Tavo.html (extra arguments go to tavos, e.g. a port or -s). Ctrl-C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh normal --program-only >/dev/null
exec build/tavos --dir data/sample "$@"
