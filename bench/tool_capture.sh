#!/usr/bin/env bash
# A stub tool writing 200 MB to stdout through op run, against the same stub writing to the null
# device; and the peak memory growth of the capturing process.
#   tool_capture.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
# Wine's server runs until it is stopped.
trap '"$here/scripts/wine-run" "$build" --stop' EXIT
# Wine's drive Z: is the Linux root.
windows() { printf 'Z:%s' "${1//\//\\}"; }
"$here/scripts/wine-run" "$build" "$build/bench/bench_tool_capture.exe" \
    "$(windows "$build/tests/stub_tool_noise.exe")" 200000000
