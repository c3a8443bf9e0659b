"""The modal dialogs of a running program as protocol questions: calls that arrive while one is
open wait for its answer, and an answer of the wrong shape counts as Cancel."""

import itertools

from headless import pocket_layout, poll_until, win

PICK_TITLE = "Choose match videos (and their XMLs, if you have them)"


def poll_add(session, n, job):
    """Polls the add job from call n on until it is done; its last status."""
    calls = itertools.count(n)

    def ask():
        session.call({"op": "addStatus", "id": job})
        return session.reply(next(calls))["value"]

    return poll_until(f"add job {job} to finish", ask, lambda status: status["done"])


def test_file_chooser_holds_later_calls_until_it_is_answered(tmp_path, start):
    exe = pocket_layout(tmp_path)
    session = start(exe)
    session.until("navigate")
    session.call({"op": "addFiles"})
    session.expect("ask", kind="pickFiles", title=PICK_TITLE)
    session.call({"op": "root"})
    session.send({"answer": []})
    assert session.reply(1)["value"] is None
    assert session.reply(2)["value"]["edition"] == "pocket"

    for n, answer in enumerate([win(tmp_path / "clip.mp4"), [win(tmp_path / "clip.mp4"), 5],
                                {"files": []}, None], start=3):
        session.call({"op": "addFiles"})
        session.expect("ask", kind="pickFiles")
        session.send({"answer": answer})
        assert session.reply(n)["value"] is None, answer

    clips = [tmp_path / "Match.MP4", tmp_path / "Match.xml"]
    for clip in clips:
        clip.write_bytes(b"match data")
    session.call({"op": "addFiles", "inbox": "Games"})
    session.expect("ask", kind="pickFiles")
    session.send({"answer": [win(clip) for clip in clips]})
    status = poll_add(session, 8, session.reply(7)["value"])
    assert status["names"] == ["Match.MP4", "Match.xml"]
    assert (exe.parent / "Games" / "video" / "Match.MP4").read_bytes() == b"match data"
    session.close()
