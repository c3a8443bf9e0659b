"""One write of a large file through reelkeep-headless.exe, end to end: the request line in (the
file's Base64 in JSON, which has to arrive whole), the reply line out; how long it took and how
far the program's resident memory grew for it at its peak, against the file's size. The file
written is compared with the source.
    headless_write.py BUILD_DIR FILE"""

import base64
import filecmp
import os
import pathlib
import sys
import tempfile
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import headless_read  # noqa: E402
import page_calls  # noqa: E402
from page_calls import headless  # noqa: E402

# Of the file's size. The request line is 1.33x and is held whole once; the content is decoded
# from it into the file a piece at a time, so nothing else of that size is held.
GROWTH_TARGET = 1.5
# Measured on the same machine before the content was decoded in pieces: the line, its JSON
# value, the request's copy of it and the decoded bytes.
GROWTH_BEFORE = 5.3


def request_line(source, name):
    """The call line, the Base64 encoded a slice at a time so that this script holds the file
    and its line but no third copy."""
    line = bytearray(b'{"call":[{"op":"write","path":"%s","base64":"' % name.encode())
    with open(source, "rb") as content:
        while piece := content.read(3 << 20):
            line += base64.b64encode(piece)
    line += b'"}]}\n'
    return line


def main():
    source = pathlib.Path(sys.argv[2])
    size = source.stat().st_size
    with tempfile.TemporaryDirectory(dir=source.parent) as scratch:
        root = pathlib.Path(scratch)
        exe = headless.pocket_layout(root)
        written = exe.parent / "written.bin"
        line = request_line(source, written.name)
        program = page_calls.Program(exe, headless.Profile(root / "user"))
        pid = headless_read.program_pid(exe)
        before = headless_read.memory_kib(pid, "VmRSS")
        writer = threading.Thread(target=program.send, args=(line,))
        start = time.perf_counter()
        writer.start()
        [reply] = program.lines(1)
        took = time.perf_counter() - start
        writer.join()
        growth = (headless_read.memory_kib(pid, "VmHWM") - before) * 1024
        program.close()
        assert reply == b'{"event":"reply","call":1,"value":true}', reply[:200]
        same = filecmp.cmp(source, written, shallow=False)
    copies = growth / size
    print(f"write end to end through the headless host: {size >> 20} MiB in {took:.2f} s "
          f"({size / took / 1e6:.0f} MB/s), a request line of {len(line) / 1e6:.0f} MB")
    print(f"write end to end: resident memory grew {growth >> 20} MiB at its peak, "
          f"{copies:.2f}x the {size >> 20} MiB file (before: {GROWTH_BEFORE:.1f}x; target at "
          f"most {GROWTH_TARGET}x); the file written is "
          + ("the same" if same else "DIFFERENT"))
    met = copies <= GROWTH_TARGET and same
    print("write end to end, the content decoded from its request into the file in pieces: "
          + ("met" if met else "MISSED"))
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
