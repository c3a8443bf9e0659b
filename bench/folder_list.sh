#!/usr/bin/env bash
# list of a folder of 100,000 files end to end through reelkeep-headless.exe against a bare
# FindFirstFileExW/FindNextFileW loop over the same folder, taken in turns in one run; where the
# op's own time goes; and stat and read of one file in such a folder.
#   folder_list.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
# Wine's server runs until it is stopped.
trap '"$here/scripts/wine-run" "$build" --stop' EXIT
/usr/bin/python3 "$here/bench/headless_list.py" "$build"
