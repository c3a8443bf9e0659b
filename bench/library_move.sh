#!/usr/bin/env bash
# The library move to another volume (a Wine drive letter mapped onto tmpfs) against a plain
# CopyFileW copy of the same tree: 20,000 small files of 1 to 64 KiB.
#   library_move.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
rounds=3
work=$(mktemp -d -p "$build" bench-move-XXXXXX)
volume=$(mktemp -d -p /dev/shm reelkeep-bench-XXXXXX)
dosdevices=$build/wine/prefix/dosdevices
trash=$build/wine/xdg/data/Trash
copy=bench-move-$$
link=
cleanup() {
    [[ -n $link ]] && rm -f "$link"
    # Where Wine keeps a Recycle Bin, the moved libraries' hard links would keep the tree alive.
    rm -rf "$work" "$volume" "$trash"/files/"$copy"-* "$trash"/info/"$copy"-*
    "$here/scripts/wine-run" "$build" --stop
}
trap cleanup EXIT

# The library: 100 folders of 200 files of 1 to 64 KiB (about 640 MiB in all).
library=$work/Reelkeep
/usr/bin/python3 - "$library" <<'PY'
import os, pathlib, random, sys
library = pathlib.Path(sys.argv[1])
sizes = random.Random(1)
noise = os.urandom(64 << 10)
for folder in range(100):
    (library / "xml-mirror" / f"{folder:02}").mkdir(parents=True)
    for file in range(200):
        size = sizes.randint(1 << 10, 64 << 10)
        (library / "xml-mirror" / f"{folder:02}" / f"match{file:03}.xml").write_bytes(noise[:size])
PY
# Each move consumes its library (it ends in the Recycle Bin); hard links make the copies free.
# One more is moved after the timed rounds, watched closely for how steadily its progress grows.
mkdir "$work/copies"
for ((i = 0; i <= rounds; i++)); do
    cp -al "$library" "$work/copies/$copy-$i"
done

# The prefix exists once a program has run in it; then a free drive letter is mapped.
"$here/scripts/wine-run" "$build" cmd /c exit >/dev/null 2>&1 </dev/null
for letter in y x w v u t s r q; do
    if [[ ! -e $dosdevices/$letter: && ! -L $dosdevices/$letter: ]]; then
        link=$dosdevices/$letter:
        ln -s "$volume" "$link"
        break
    fi
done
[[ -n $link ]] || { echo "no free drive letter" >&2; exit 1; }
drive=${letter^^}:

# Wine's drive Z: is the Linux root.
windows() { printf 'Z:%s' "${1//\//\\}"; }
"$here/scripts/wine-run" "$build" "$build/bench/bench_library_move.exe" \
    "$(windows "$library")" "$(windows "$work/copies")" "$drive\\bench"
