"""One read of a large file through reelkeep-headless.exe, end to end: the request line in, the
reply line out, timed from the request's first byte to the reply's last, and when the reply's
first byte came (all work before writing is done by then); and, against the answer's size, how
far the program's resident memory grew for it at its peak and the most it held while the reply
was being written (sampled at every block read).
    headless_read.py BUILD_DIR FILE"""

import os
import pathlib
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import page_calls  # noqa: E402
from page_calls import headless  # noqa: E402


# Of the answer's size. The answer, its JSON text and its line may each hold it once; about 2.5x
# was measured at the peak, as not all three are held whole at the same time. While the reply is
# written only its JSON text need be held (1.0x measured); a copy made for the writing adds one
# answer's worth (2.0x measured with one injected).
GROWTH_TARGET = 3.0
WRITING_TARGET = 1.5


def program_pid(exe):
    """The Linux process Wine runs the program in: the one whose first argument is its path."""
    for entry in pathlib.Path("/proc").iterdir():
        try:
            first = (entry / "cmdline").read_bytes().split(b"\0")[0].decode(errors="replace")
        except OSError:
            continue
        if first.replace("\\", "/").endswith(str(exe)) or first == headless.win(exe):
            return int(entry.name)
    raise SystemExit(f"no process runs {exe}")


def memory_kib(pid, field):
    """A field of the process's status in KiB: VmRSS (resident now) or VmHWM (its peak)."""
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    raise SystemExit(f"no {field} for process {pid}")


def main():
    source = pathlib.Path(sys.argv[2])
    size = source.stat().st_size
    with tempfile.TemporaryDirectory(dir=source.parent) as scratch:
        root = pathlib.Path(scratch)
        exe = headless.pocket_layout(root)
        os.link(source, exe.parent / source.name)
        program = page_calls.Program(exe, headless.Profile(root / "user"))
        pid = program_pid(exe)
        before = memory_kib(pid, "VmRSS")
        request = ('{"call":[{"op":"read","path":"%s"}]}\n' % source.name).encode()
        start = time.perf_counter()
        program.send(request)
        first = None
        writing = 0  # the most held while the reply is being written, seen at each block
        received = len(program.pending)
        while not program.pending.endswith(b"\n"):
            block = program.process.stdout.read(1 << 24)
            if not block:
                raise SystemExit("the program's output ended")
            if first is None:
                first = time.perf_counter() - start
            writing = max(writing, (memory_kib(pid, "VmRSS") - before) * 1024)
            received += len(block)
            program.pending = block[-1:]
        took = time.perf_counter() - start
        growth = (memory_kib(pid, "VmHWM") - before) * 1024
        program.pending = b""
        program.close()
    expected = len(b'{"event":"reply","call":1,"value":""}\n') + (size + 2) // 3 * 4
    assert received == expected, (received, expected)
    print(f"read end to end through the headless host: {size >> 20} MiB in {took:.2f} s "
          f"({size / took / 1e6:.0f} MB/s); the reply's first byte after {first:.2f} s, "
          f"its {received / 1e6:.0f} MB written and read in {took - first:.2f} s")
    answer = (size + 2) // 3 * 4
    copies = growth / answer
    held = writing / answer
    print(f"read end to end: resident memory grew {growth >> 20} MiB at its peak, "
          f"{copies:.2f}x the {answer >> 20} MiB answer (target under {GROWTH_TARGET}x), and "
          f"held {writing >> 20} MiB, {held:.2f}x, while the reply was written (target under "
          f"{WRITING_TARGET}x)")
    met = copies < GROWTH_TARGET and held < WRITING_TARGET
    print("read end to end, no copy of the whole answer beyond its JSON text and its line: "
          + ("met" if met else "MISSED"))


if __name__ == "__main__":
    main()
