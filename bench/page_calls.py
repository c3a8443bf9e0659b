"""Page calls through reelkeep-headless.exe: pipelined (the call lines written at once, or one
write each, the replies read as they come) and sequential (each call waits for its reply), for a
call whose op does no work (root), so what is measured is the host's call path; and single long
lines of two sizes, whose times grow in proportion when the host reads input in linear time
(a reader that rescans its pending input for every read grows with the square).
    page_calls.py BUILD_DIR"""

import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "e2e"))
os.environ["REELKEEP_BUILD"] = str(pathlib.Path(sys.argv[1]).resolve())
import headless  # noqa: E402

PIPELINED = 20000
SEQUENTIAL = 2000
ROUNDS = 3
RATE_TARGET = 10000
SHORT_LINE = 10_000_000
LONG_LINE = 40_000_000
GROWTH_TARGET = 5.0  # the long line's time over the short one's; 4 is proportional

CALL = b'{"call":[{"op":"root"}]}\n'


class Program:
    """One run of the pocket program with its output read in large blocks."""

    def __init__(self, exe, profile):
        env = {**profile.environment()}
        edits = ["-" + name for name in headless.PROGRAM_VARIABLES]
        edits += [f"{name}={value}" for name, value in env.items()]
        self.process = subprocess.Popen(
            [str(headless.WINE_RUN), str(headless.BUILD), str(headless.LAUNCHER), *edits, "--",
             headless.win(exe)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)
        self.pending = b""
        # The start-up events end with the page's navigation.
        while b'"navigate"' not in self.pending:
            self._more()
        self.pending = self.pending[self.pending.rindex(b"\n") + 1:]

    def _more(self):
        block = self.process.stdout.read(1 << 20)
        if not block:
            raise SystemExit("the program's output ended")
        self.pending += block

    def lines(self, count):
        """Reads count whole lines and returns them; they are split once all have come, so
        the reading costs what it would without them."""
        blocks = []
        while True:
            have = self.pending.count(b"\n")
            if have >= count:
                end = -1
                for _ in range(count):
                    end = self.pending.index(b"\n", end + 1)
                blocks.append(self.pending[:end])
                self.pending = self.pending[end + 1:]
                return b"\n".join(blocks).split(b"\n")
            count -= have
            cut = self.pending.rfind(b"\n") + 1
            if cut:
                blocks.append(self.pending[:cut - 1])
            self.pending = self.pending[cut:]
            self._more()

    def send(self, data):
        self.process.stdin.write(data)

    def close(self):
        self.send(b'{"close":true}\n')
        self.process.stdin.close()
        self.process.wait(timeout=60)


class Replies:
    """The numbers calls get (1, 2, 3... in the order their lines arrive) and the checks that
    each reply answers the next call, in order, with the value the op must give."""

    def __init__(self, value):
        self.next = 1
        self.value = value
        self.wrong = []

    def check(self, lines):
        for line in lines:
            try:
                reply = json.loads(line)
            except ValueError:
                reply = None
            if reply != {"event": "reply", "call": self.next, "value": self.value}:
                self.wrong.append(f"call {self.next}: {line[:200]!r}")
            self.next += 1


def pipelined(program, replies, count):
    writer = threading.Thread(target=program.send, args=(CALL * count,))
    start = time.perf_counter()
    writer.start()
    lines = program.lines(count)
    took = time.perf_counter() - start
    writer.join()
    replies.check(lines)
    return took


def pipelined_writes(program, replies, count):
    """As pipelined, but each call line is written on its own, as a page sends them."""
    def send():
        for _ in range(count):
            program.send(CALL)

    writer = threading.Thread(target=send)
    start = time.perf_counter()
    writer.start()
    lines = program.lines(count)
    took = time.perf_counter() - start
    writer.join()
    replies.check(lines)
    return took


def sequential(program, replies, count):
    times = []
    for _ in range(count):
        start = time.perf_counter()
        program.send(CALL)
        lines = program.lines(1)
        times.append(time.perf_counter() - start)
        replies.check(lines)
    return times


def long_line(program, size):
    """A call whose one argument carries a size-byte string: the reply is an error (the op is
    unknown), so the time is the host's reading and parsing of the line."""
    line = b'{"call":[{"op":"none","text":"' + b"x" * size + b'"}]}\n'
    writer = threading.Thread(target=program.send, args=(line,))
    start = time.perf_counter()
    writer.start()
    [last] = program.lines(1)
    took = time.perf_counter() - start
    writer.join()
    assert b"unknown operation" in last, last[:200]
    return took


def main():
    with tempfile.TemporaryDirectory() as scratch:
        root = pathlib.Path(scratch)
        exe = headless.pocket_layout(root)
        program = Program(exe, headless.Profile(root / "user"))
        # The pocket library is the folder holding the program, and it cannot be switched.
        library = exe.parent
        replies = Replies({"name": library.name, "url": headless.file_url(library) + "/",
                           "edition": "pocket", "path": headless.win(library),
                           "chooseLibrary": False})
        pipelined(program, replies, 1000)  # warm up
        rates, line_rates = [], []
        for _ in range(ROUNDS):
            rates.append(PIPELINED / pipelined(program, replies, PIPELINED))
            line_rates.append(PIPELINED / pipelined_writes(program, replies, PIPELINED))
        trips = sequential(program, replies, SEQUENTIAL)
        short_took = long_line(program, SHORT_LINE)
        long_took = long_line(program, LONG_LINE)
        program.close()

    rate = statistics.median(rates)
    trips.sort()
    print(f"pipelined: {PIPELINED} calls a round, {ROUNDS} rounds: "
          + ", ".join(f"{r:,.0f}/s" for r in rates) + f"; median {rate:,.0f} calls/s "
          f"({1e6 / rate:.0f} us each)")
    print(f"sequential round trip over {SEQUENTIAL} calls: median "
          f"{trips[len(trips) // 2] * 1e6:.0f} us, 90th percentile "
          f"{trips[len(trips) * 9 // 10] * 1e6:.0f} us")
    print("pipelined, one write per call line: "
          + ", ".join(f"{r:,.0f}/s" for r in line_rates)
          + f"; median {statistics.median(line_rates):,.0f} calls/s")
    growth = long_took / short_took
    linear = growth <= GROWTH_TARGET
    print(f"one line of {SHORT_LINE // 1_000_000} MB answered in {short_took:.2f} s, of "
          f"{LONG_LINE // 1_000_000} MB in {long_took:.2f} s: {growth:.1f}x for 4x the bytes "
          f"(target at most {GROWTH_TARGET:.0f}x): " + ("met" if linear else "MISSED"))
    for wrong in replies.wrong[:5]:
        print(f"wrong reply for {wrong}")
    answered = not replies.wrong
    print(f"{replies.next - 1} calls, each answered in order with the op's value: "
          + ("yes" if answered else f"NO, {len(replies.wrong)} wrong"))
    met = rate >= RATE_TARGET and linear and answered
    print(f"pipelined calls {rate:,.0f}/s, {rate / RATE_TARGET:.2f}x the target (target at "
          f"least {RATE_TARGET:,}/s), long lines " + ("linear" if linear else "NOT linear")
          + ", replies " + ("in order" if answered else "WRONG") + ": "
          + ("met" if met else "MISSED"))
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
