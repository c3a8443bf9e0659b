"""The renames that put a write or a copy in place, while another program (a virus scanner, the
search indexer) has the target open without sharing it."""

import base64
import subprocess

import pytest

from headless import BUILD, TIMEOUT, WINE_RUN, pocket_layout, win

pytestmark = pytest.mark.webview

HOLD = BUILD / "e2e" / "e2e_hold.exe"


def hold(path):
    """Another Windows program opens the file without sharing it until its input is closed.
    Returns once the file is open."""
    process = subprocess.Popen([str(WINE_RUN), str(BUILD), str(HOLD), win(path)],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    assert process.stdout.readline().strip() == b"held"
    return process


def let_go(process):
    process.stdin.close()
    assert process.stdout.readline().strip() == b"released"
    assert process.wait(timeout=TIMEOUT) == 0


def rename_onto(name):
    """Whether a line of Wine's trace of file calls is a rename onto the file name."""
    # The trace writes each backslash of a path twice.
    onto = b'\\\\' + name.encode() + b'",'
    return lambda line: b":MoveFileWithProgressW " in line and onto in line


def write(_library, name, data):
    return {"op": "write", "path": "video/" + name,
            "base64": base64.b64encode(data).decode()}


def copy(library, name, data):
    (library / "video" / "source.mp4").write_bytes(data)
    return {"op": "copy", "from": "video/source.mp4", "to": "video/" + name}


def test_a_brief_hold_delays_the_rename_and_a_lasting_one_fails_it(tmp_path, start):
    # Wine traces the program's file calls, so the test sees each rename it tries.
    session = start(pocket_layout(tmp_path), WINEDEBUG="trace+file")
    session.until("navigate")
    library = tmp_path / "Reelkeep"
    (library / "video").mkdir()
    calls = 0
    for op, temporary in ((write, ".{}.writing"), (copy, ".{}.copying")):
        name = op.__name__ + ".mp4"
        target = library / "video" / name
        target.write_bytes(b"old")

        brief = hold(target)
        session.call(op(library, name, b"first"))
        calls += 1
        # The other program lets go only once a second try has begun, so the first was refused.
        for attempt in ("first", "second"):
            session.trace_line(f"the {attempt} rename onto {name}", rename_onto(name))
        let_go(brief)
        assert session.reply(calls).get("value") is True, (op.__name__, session.last)
        assert target.read_bytes() == b"first"
        assert not (library / "video" / temporary.format(name)).exists()

        lasting = hold(target)
        session.call(op(library, name, b"second"))
        calls += 1
        error = session.reply(calls).get("error", "")
        let_go(lasting)
        # The rename's own pass-through error; the target keeps what it had, and the complete
        # new content waits in the temporary file.
        rename = f"rename {win(library / 'video' / temporary.format(name))} {win(target)}: "
        assert error.startswith(rename) and len(error) > len(rename), (op.__name__, error)
        assert target.read_bytes() == b"first"
        assert (library / "video" / temporary.format(name)).read_bytes() == b"second"
    session.close()
