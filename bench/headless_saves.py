"""Small saves as a page makes them: 10 KB writes of one file through the write op of
reelkeep-headless.exe, each call waiting for its reply, against the floor of the same file
system steps for a save that survives a power cut, written as a bare Win32 loop (create, write,
flush, close, written-through rename) in a process of its own, rounds alternating; and the file
system calls one save makes, counted from Wine's trace of the program.
    headless_saves.py BUILD_DIR"""

import base64
import collections
import json
import pathlib
import re
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import page_calls  # noqa: E402
from page_calls import headless  # noqa: E402

SAVES = 100
ROUNDS = 10
TARGET = 0.8
TRACED_SAVES = 50
CALL = (b'{"call":[{"op":"write","path":"notes.xml","base64":"'
        + base64.b64encode(b"x" * 10_000) + b'"}]}\n')
# The calls into the file system in Wine's trace of its file channel (not their results). A
# flush and a close are not traced there.
TRACED = re.compile(rb":trace:file:(Nt\w+) (?!=)")


def save(program, count):
    """Seconds for count saves, each sent once the one before was answered."""
    start = time.perf_counter()
    for _ in range(count):
        program.send(CALL)
        [reply] = program.lines(1)
        if json.loads(reply).get("value") is not True:
            raise SystemExit(f"a save failed: {reply[:200]!r}")
    return time.perf_counter() - start


def pipelined(program, count):
    """Seconds for count saves sent at once, answered one after another as the program runs
    them: the program's own work, without a wake-up of this script between two saves."""
    writer = threading.Thread(target=program.send, args=(CALL * count,))
    start = time.perf_counter()
    writer.start()
    replies = program.lines(count)
    took = time.perf_counter() - start
    writer.join()
    if any(json.loads(reply).get("value") is not True for reply in replies):
        raise SystemExit("a save failed")
    return took


def floor(library, count):
    """Seconds for count saves as the bare Win32 loop, timed inside its process."""
    run = subprocess.run(
        [str(headless.WINE_RUN), str(headless.BUILD), str(headless.BUILD / "bench" /
                                                          "bench_file_ops.exe"),
         "floor", headless.win(library), str(count)],
        check=True, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return float(run.stdout)


def traced_calls(root, count):
    """The file system calls of Wine's trace while the program starts, makes count saves and
    ends, by entry point."""
    exe = headless.pocket_layout(root / f"traced-{count}")
    trace = root / f"trace-{count}.txt"
    edits = ["-" + name for name in headless.PROGRAM_VARIABLES]
    edits += [f"{name}={value}"
              for name, value in headless.Profile(root / "user").environment().items()]
    with open(trace, "wb") as err:
        process = subprocess.Popen(
            [str(headless.WINE_RUN), str(headless.BUILD), str(headless.LAUNCHER), *edits,
             "WINEDEBUG=trace+file", "--", headless.win(exe)],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=err)
        process.communicate(CALL * count + b'{"close":true}\n', timeout=600)
    return collections.Counter(m.group(1).decode() for m in TRACED.finditer(trace.read_bytes()))


def main():
    with tempfile.TemporaryDirectory() as scratch:
        root = pathlib.Path(scratch)
        exe = headless.pocket_layout(root)
        program = page_calls.Program(exe, headless.Profile(root / "user"))
        library = exe.parent
        save(program, 20)  # warm up
        floor(library, 20)
        ops, piped, bare = [], [], []
        for round in range(ROUNDS):
            trio = [lambda: ops.append(SAVES / save(program, SAVES)),
                    lambda: piped.append(SAVES / pipelined(program, SAVES)),
                    lambda: bare.append(SAVES / floor(library, SAVES))]
            for measure in trio if round % 2 == 0 else reversed(trio):
                measure()
        program.close()
        # Start-up and end cancel out between a traced run with no saves and one with some.
        idle = traced_calls(root, 0)
        busy = traced_calls(root, TRACED_SAVES)
    calls = {name: (busy[name] - idle[name]) / TRACED_SAVES for name in busy}
    calls = {name: n for name, n in sorted(calls.items()) if n > 0}
    print("file system calls one save makes in the program (Wine's trace, "
          f"{TRACED_SAVES} saves; the request's reads and the reply's write among them, a flush "
          f"and the closes not traced): {sum(calls.values()):.1f}: "
          + ", ".join(f"{name} {n:g}" for name, n in calls.items()))
    op, floor_rate = statistics.median(ops), statistics.median(bare)
    # Each round's ratio holds its own contenders side by side, whatever the machine did between
    # two rounds.
    ratio = statistics.median(o / b for o, b in zip(ops, bare))
    print("10 KB saves through the write op of reelkeep-headless.exe, one call after another: "
          + ", ".join(f"{r:,.0f}/s" for r in ops) + f"; median {op:,.0f}/s")
    print("10 KB saves through the write op of reelkeep-headless.exe, sent at once: "
          + ", ".join(f"{r:,.0f}/s" for r in piped)
          + f"; median {statistics.median(piped):,.0f}/s")
    print("10 KB saves as a bare Win32 loop (create, write, flush, close, written-through "
          "rename): " + ", ".join(f"{r:,.0f}/s" for r in bare) + f"; median {floor_rate:,.0f}/s")
    met = ratio >= TARGET
    print(f"flushed 10 KB saves through the write op, one call after another, {ratio:.2f}x the "
          f"bare loop of the same steps (median of {ROUNDS} rounds of {SAVES}, alternating; "
          f"target at least {TARGET}x): "
          + ("met" if met else "MISSED"))
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
