"""Closing the window while files are still being added: the program ends cleanly, and every
file is in the library whole or not at all."""

from headless import TIMEOUT, poll_until, studio_layout, win
from test_library import Page, files_in, pipe_held_open


def test_closing_the_window_while_files_are_added_leaves_each_file_whole_or_absent(
        tmp_path, profile, start):
    exe = studio_layout(tmp_path)
    library = profile.home / "Videos" / "Reelkeep"
    clips = tmp_path / "clips"
    clips.mkdir()
    first = clips / "First.mp4"
    first.write_bytes(bytes(range(256)) * 4096)
    # Its writer keeps the second one open after its first bytes: the add is held there, part
    # of the way through the file, until the program has ended.
    live = clips / "Live.mp4"
    recorded = bytes(range(256)) * 64
    copying = library / "video" / ".Live.mp4.copying"
    page = Page(start(exe, REELKEEP_TEST_PICK=f"{win(first)};{win(live)}"))

    with pipe_held_open(live, recorded):
        add = page.value({"op": "addFiles"})
        status = poll_until("the first file to be in and the second one's first bytes copied",
                            lambda: page.value({"op": "addStatus", "id": add}),
                            lambda status: status["names"] == ["First.mp4"] and copying.exists()
                            and copying.stat().st_size == len(recorded))
        assert not status["done"], status
        page.session.send({"close": True})
        events = page.session.until("exit")
        assert events == [{"event": "exit", "code": 0}], events
        page.session.process.stdin.close()
        assert page.session.process.wait(timeout=TIMEOUT) == 0

    found = files_in(library / "video")
    assert found["First.mp4"] == first.read_bytes()
    # The held file was still being written: it is not in the library, not even in part, and no
    # part of its copy is left behind under another name.
    assert set(found) == {"First.mp4"}, found
