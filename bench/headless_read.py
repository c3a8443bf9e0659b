"""One read of a large file through reelkeep-headless.exe, end to end: the request line in, the
reply line out, timed from the request's first byte to the reply's last, and when the reply's
first byte came (all work before writing is done by then).
    headless_read.py BUILD_DIR FILE"""

import os
import pathlib
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import page_calls  # noqa: E402
from page_calls import headless  # noqa: E402


def main():
    source = pathlib.Path(sys.argv[2])
    size = source.stat().st_size
    with tempfile.TemporaryDirectory(dir=source.parent) as scratch:
        root = pathlib.Path(scratch)
        exe = headless.pocket_layout(root)
        os.link(source, exe.parent / source.name)
        program = page_calls.Program(exe, headless.Profile(root / "user"))
        request = ('{"call":[{"op":"read","path":"%s"}]}\n' % source.name).encode()
        start = time.perf_counter()
        program.send(request)
        first = None
        received = len(program.pending)
        while not program.pending.endswith(b"\n"):
            block = program.process.stdout.read(1 << 24)
            if not block:
                raise SystemExit("the program's output ended")
            if first is None:
                first = time.perf_counter() - start
            received += len(block)
            program.pending = block[-1:]
        took = time.perf_counter() - start
        program.pending = b""
        program.close()
    expected = len(b'{"event":"reply","call":1,"value":""}\n') + (size + 2) // 3 * 4
    assert received == expected, (received, expected)
    print(f"read end to end through the headless host: {size >> 20} MiB in {took:.2f} s "
          f"({size / took / 1e6:.0f} MB/s); the reply's first byte after {first:.2f} s, "
          f"its {received / 1e6:.0f} MB written and read in {took - first:.2f} s")


if __name__ == "__main__":
    main()
