#!/usr/bin/env bash
# read and write of a 256 MiB file through Handle, each in its own process, against coreutils
# base64 encoding the same file in the same run; and read end to end through the headless host
# (request line in, reply line out); and what putting saved files on the disk costs, before and
# after, for small saves and for an add of the same large file; and small saves through the
# headless host's write op against a bare Win32 loop of the same flushed steps.
#   file_ops.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
size=$((256 << 20))

work=$(mktemp -d)
trap 'rm -rf "$work"; "$here/scripts/wine-run" "$build" --stop' EXIT
mkdir "$work/library"
head -c "$size" /dev/urandom >"$work/library/match.bin"

# Wine's drive Z: is the Linux root.
library="Z:${work//\//\\}\\library"

# The file is in the page cache for every contender: base64 reads it once before it is timed.
base64 "$work/library/match.bin" >/dev/null
start=$(date +%s%N)
base64 "$work/library/match.bin" >/dev/null
end=$(date +%s%N)
coreutils=$(((size * 1000) / (end - start)))

for op in read write message touch; do
    "$here/scripts/wine-run" "$build" "$build/bench/bench_file_ops.exe" "$op" "$library" match.bin |
        tee "$work/$op.txt"
done
echo "coreutils base64: $coreutils MB/s on the same file"
read_rate=$(sed -n 's/.* \([0-9]*\) MB\/s.*/\1/p' "$work/read.txt")
echo "read through Handle: $read_rate MB/s, $(((read_rate * 100) / coreutils))% of coreutils base64"
read_s=$(sed -n 's/.* in \([0-9.]*\) s.*/\1/p' "$work/read.txt")
touch_s=$(sed -n 's/.* in \([0-9.]*\) s.*/\1/p' "$work/touch.txt")
awk -v size="$size" -v r="$read_s" -v t="$touch_s" 'BEGIN {
    printf "read took %.2f s, of which %.2f s only bring new memory for the answer into use\n", r, t
    if (r > t) printf "read without that first use of new memory: %.0f MB/s\n", size / (r - t) / 1e6
}'
cmp -s "$work/library/match.bin" "$work/library/match.bin.copy" || {
    echo "write stored different content" >&2
    exit 1
}
rm "$work/library/match.bin.copy"
"$here/scripts/wine-run" "$build" "$build/bench/bench_file_ops.exe" saves "$library" match.bin
cmp -s "$work/library/match.bin" "$work/library/added.bin" || {
    echo "an add stored different content" >&2
    exit 1
}
/usr/bin/python3 "$here/bench/headless_read.py" "$build" "$work/library/match.bin" |
    tee "$work/headless.txt"
whole_s=$(sed -n 's/.* in \([0-9.]*\) s (.*/\1/p' "$work/headless.txt")
awk -v r="$read_s" -v w="$whole_s" 'BEGIN {
    printf "read: the op is %.2fx of the %.2f s end to end\n", r / w, w
}'
# After the file's bytes are encoded in place, the answer is copied twice: into its JSON text,
# which the page needs (escaped and checked), and into the reply line, which is written whole.
grep -q 'beyond its JSON text and its line: met$' "$work/headless.txt"
# Reelkeep.exe's message path holds the message (1.33x) and pieces; before the content was decoded
# in pieces and the message taken over, it peaked at 5.39x here (write through Handle: 2.39x).
message_x=$(sed -n 's/.*(\([0-9.]*\)x the file).*/\1/p' "$work/message.txt")
awk -v x="$message_x" 'BEGIN {
    printf "message path of Reelkeep.exe, write of the file: peak %.2fx the file (before: 5.39x; " \
        "target at most 1.5x): %s\n", x, x <= 1.5 ? "met" : "MISSED"
    exit x <= 1.5 ? 0 : 1
}'
/usr/bin/python3 "$here/bench/headless_write.py" "$build" "$work/library/match.bin"
/usr/bin/python3 "$here/bench/headless_saves.py" "$build"
