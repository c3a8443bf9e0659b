"""The tools seen through the protocol: output bytes that are not UTF-8 reach the page as
U+FFFD, Explorer is an event, and a tool outlives the program unless it was cancelled."""

import itertools
import shutil

import pytest

from headless import LATE_TOOL, TIMEOUT, poll_until, studio_layout, win


@pytest.mark.webview
def test_a_reply_holding_invalid_utf8_arrives_with_replacement_characters(tmp_path, start):
    session = start(studio_layout(tmp_path, tools=("ffmpeg",)))
    session.until("navigate")
    session.call({"op": "run", "tool": "ffmpeg", "args": ["hex:ff41c3", "caf\u00e9"]})
    job = session.reply(1)["value"]
    calls = itertools.count(2)

    def ask():
        session.call({"op": "job", "id": job})
        return session.reply(next(calls))["value"]

    status = poll_until(f"tool job {job} to end", ask, lambda status: not status["running"])
    # Every line is decoded as strict UTF-8 by the session; the bad bytes became U+FFFD.
    assert status["stdout"] == "ffmpeg (stub)\n\ufffdA\ufffd\ncaf\u00e9\n"
    assert status["exitCode"] == 0
    session.close()


def test_reveal_is_an_event_and_starts_no_explorer(tmp_path, profile, start):
    session = start(studio_layout(tmp_path))
    session.until("navigate")
    session.call({"op": "reveal", "path": "app/index.html"})
    page = profile.home / "Videos" / "Reelkeep" / "app" / "index.html"
    session.expect("reveal", path=win(page))
    assert session.reply(1)["value"] is True
    session.close()


def test_a_tool_running_at_exit_finishes_its_output_and_a_cancelled_one_never_writes(
        tmp_path, profile, start):
    exe = studio_layout(tmp_path)
    shutil.copy2(LATE_TOOL, exe.parent / "resources" / "bin" / "ffmpeg.exe")
    library = profile.home / "Videos" / "Reelkeep"
    session = start(exe)
    session.until("navigate")
    # Both tools write once the signal exists; only the first is left to do so.
    for args in (["go", "kept.txt"], ["go", "cut.txt"]):
        session.call({"op": "run", "tool": "ffmpeg", "args": args})
    kept, cut = session.reply(1)["value"], session.reply(2)["value"]
    session.call({"op": "cancel", "id": cut})
    assert session.reply(3)["value"] is True
    calls = itertools.count(4)

    def ask():
        session.call({"op": "job", "id": cut})
        return session.reply(next(calls))["value"]

    status = poll_until(f"tool job {cut} to end", ask, lambda status: not status["running"])
    assert status["exitCode"] == 1
    # The window closes while the first tool still waits; the program ends, and its output with
    # it: the tool holds none of the program's handles.
    session.close()
    assert not (library / "kept.txt").exists()
    (library / "go").write_bytes(b"")
    poll_until(f"tool job {kept} to write its output after the program ended",
               lambda: (library / "kept.txt").exists(), bool, timeout=TIMEOUT)
    assert "kept.txt" in (library / "kept.txt").read_text(encoding="utf-16-le")
    assert not (library / "cut.txt").exists()
