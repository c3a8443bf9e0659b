"""list of a folder of 100,000 files through reelkeep-headless.exe, end to end (the request line
in, the reply line out), against a bare FindFirstFileExW/FindNextFileW loop over the same folder,
the two taken in turns in the same run; then stat and read of one file in that folder against
the same calls in a folder of one file.
    headless_list.py BUILD_DIR"""

import json
import pathlib
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import page_calls  # noqa: E402
from page_calls import headless  # noqa: E402

FILES = 100_000
ROUNDS = 3
CALLS = 300  # of stat and of read, one at a time
# The list end to end over the bare loop's time.
RATIO_TARGET = 1.5
# The same benchmark run against the program before the answer was built without copying every
# name, on the same machine at loads of 5 to 10 programs for its two cores.
BEFORE = "1.21 to 2.40 s, 1.30x to 1.46x"


def bare_loop(build, folder):
    """Seconds the bare loop takes, as the loop's own program measures it."""
    out = subprocess.run(
        [str(headless.WINE_RUN), str(build), str(build / "bench" / "bench_folder_list.exe"),
         "bare", headless.win(folder)], check=True, capture_output=True, text=True).stdout
    entries, seconds = re.search(r"(\d+) entries in ([\d.]+) s", out).groups()
    assert int(entries) == FILES + 2, out  # with "." and ".."
    return float(seconds)


def call(program, request):
    """One call and its reply, timed from the request's first byte to the reply's last."""
    line = json.dumps({"call": [request]}).encode() + b"\n"
    start = time.perf_counter()
    program.send(line)
    [reply] = program.lines(1)
    return time.perf_counter() - start, json.loads(reply)


def listed(program, path):
    took, reply = call(program, {"op": "list", "path": path})
    names = [name for name, _ in reply["value"]]
    assert len(names) == FILES and names == sorted(names), reply.get("error")
    return took


def median_us(program, request):
    return statistics.median(call(program, request)[0] for _ in range(CALLS)) * 1e6


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    with tempfile.TemporaryDirectory(dir=build) as scratch:
        root = pathlib.Path(scratch)
        exe = headless.pocket_layout(root)
        large = exe.parent / "video"
        large.mkdir()
        for i in range(FILES):
            (large / f"match-{i:06d}.xml").write_bytes(b"<match/>")
        small = exe.parent / "notes"
        small.mkdir()
        (small / "match-000000.xml").write_bytes(b"<match/>")
        program = page_calls.Program(exe, headless.Profile(root / "user"))
        bare, whole = [], []
        for _ in range(ROUNDS):
            bare.append(bare_loop(build, large))
            whole.append(listed(program, "video"))
        one = {}
        for folder in ("video", "notes"):
            for op in ("stat", "read"):
                one[op, folder] = median_us(program, {"op": op, "path": folder + "/match-000000.xml"})
        program.close()
        steps = subprocess.run(
            [str(headless.WINE_RUN), str(build), str(build / "bench" / "bench_folder_list.exe"),
             "steps", headless.win(large)], check=True, capture_output=True, text=True).stdout
    print(f"where the list op's own time goes, in one process:\n{steps.strip()}")
    bare_s, whole_s = statistics.median(bare), statistics.median(whole)
    ratio = whole_s / bare_s
    print(f"{FILES:,} files: bare FindFirstFileExW/FindNextFileW loop "
          + ", ".join(f"{s:.2f}" for s in bare) + f" s; list end to end through the headless "
          f"host " + ", ".join(f"{s:.2f}" for s in whole) + " s")
    for op in ("stat", "read"):
        print(f"{op} of one file: {one[op, 'video']:.0f} us in the folder of {FILES:,} files, "
              f"{one[op, 'notes']:.0f} us in a folder of one (median of {CALLS} calls)")
    met = ratio <= RATIO_TARGET
    print(f"list of {FILES:,} files end to end {whole_s:.2f} s, {ratio:.2f}x the bare loop's "
          f"{bare_s:.2f} s (before: {BEFORE}; target at most "
          f"{RATIO_TARGET}x): " + ("met" if met else "MISSED"))
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
