#!/usr/bin/env bash
# Page calls through reelkeep-headless.exe: where one call's time goes inside the host, then
# calls per second pipelined, the sequential round trip and how long lines are read.
#   page_calls.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
# Wine's server runs until it is stopped.
trap '"$here/scripts/wine-run" "$build" --stop' EXIT
"$here/scripts/wine-run" "$build" "$build/bench/bench_page_calls.exe" </dev/null
/usr/bin/python3 "$here/bench/page_calls.py" "$build"
