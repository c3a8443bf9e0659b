"""The tools seen through the protocol: output bytes that are not UTF-8 reach the page as
U+FFFD, and Explorer is an event."""

import itertools

import pytest

from headless import poll_until, studio_layout, win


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
