"""The tools seen through the protocol: output bytes that are not UTF-8 reach the page as
U+FFFD, and Explorer is an event."""

import time

import pytest

from headless import studio_layout, win


@pytest.mark.webview
def test_a_reply_holding_invalid_utf8_arrives_with_replacement_characters(tmp_path, start):
    session = start(studio_layout(tmp_path, tools=("ffmpeg",)))
    session.until("navigate")
    session.call({"op": "run", "tool": "ffmpeg", "args": ["hex:ff41c3", "caf\u00e9"]})
    job = session.reply(1)["value"]
    n = 1
    while True:
        n += 1
        session.call({"op": "job", "id": job})
        status = session.reply(n)["value"]
        if not status["running"]:
            break
        time.sleep(0.05)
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
