"""Two windows on one library, and a window closed while it copies: what each window is
answered and what the library holds afterwards. A source that stalls (a named pipe held open)
keeps an add at a chosen point for as long as a test needs."""

import time

from headless import TIMEOUT, poll_until, studio_layout, win
from test_library import BUSY_ADDING, MOVE_TIMEOUT, Page, file_url, files_in, pipe_held_open, \
    put

GONE = ("NotFoundError: The library is no longer there. It may have been moved or deleted in "
        "another Reelkeep window.")
OPEN_ELSEWHERE = ("Error: The library is open in another Reelkeep window. Close that window, "
                  "then try again.")


def wait_until(condition, what):
    """Polls condition until it holds; fails naming what it waited for."""
    poll_until(what, condition, bool)


def finish_add(page, job_id):
    """Polls the add job until it is done; its final status."""
    return poll_until(f"add {job_id} to be done",
                      lambda: page.value({"op": "addStatus", "id": job_id}),
                      lambda status: status["done"], timeout=MOVE_TIMEOUT)


def test_two_windows_adding_one_name_keep_both_files(tmp_path, profile, start):
    exe = studio_layout(tmp_path)
    video = profile.home / "Videos" / "Reelkeep" / "video"
    stalled = tmp_path / "camA" / "Game.mp4"
    other = tmp_path / "camB" / "Game.mp4"
    put(other, b"B" * 100_000)

    with pipe_held_open(stalled):
        first = Page(start(exe, REELKEEP_TEST_PICK=win(stalled)))
        second = Page(start(exe, REELKEEP_TEST_PICK=win(other)))
        first_job = first.value({"op": "addFiles"})
        # The first add is writing its temporary file, and stays there until the pipe goes.
        wait_until(lambda: (video / ".Game.mp4.copying").exists(), "the first add's copy")
        second_status = finish_add(second, second.value({"op": "addFiles"}))
    first_status = finish_add(first, first_job)

    assert second_status == {"done": True, "copied": 100_000, "total": 100_000,
                             "names": ["Game 2.mp4"]}
    assert first_status == {"done": True, "copied": 0, "total": 0, "names": ["Game.mp4"]}
    assert files_in(video) == {"Game.mp4": b"", "Game 2.mp4": b"B" * 100_000}
    first.session.close()
    second.session.close()


def test_closing_the_window_during_a_stalled_add_ends_at_once_leaving_no_part(
        tmp_path, profile, start):
    exe = studio_layout(tmp_path)
    video = profile.home / "Videos" / "Reelkeep" / "video"
    stalled = tmp_path / "camera" / "Live.mp4"

    with pipe_held_open(stalled):
        page = Page(start(exe, REELKEEP_TEST_PICK=win(stalled)))
        page.value({"op": "addFiles"})
        wait_until(lambda: (video / ".Live.mp4.copying").exists(), "the add's copy")
        closed = time.monotonic()
        page.session.send({"close": True})
        assert page.session.event() == {"event": "exit", "code": 0}
        ended = time.monotonic() - closed
        page.session.process.stdin.close()
        assert page.session.process.wait(timeout=TIMEOUT) == 0
        # The source still stalls: nothing waited for it.
        assert ended < 3, ended
        assert list(video.iterdir()) == []


def test_choosing_a_library_waits_for_files_being_added(tmp_path, profile, start):
    exe = studio_layout(tmp_path)
    library = profile.home / "Videos" / "Reelkeep"
    recording = tmp_path / "clips" / "Live.mp4"
    chosen = tmp_path / "Matches"
    chosen.mkdir()

    with pipe_held_open(recording):
        page = Page(start(exe, REELKEEP_TEST_PICK=win(recording)))
        add = page.value({"op": "addFiles"})
        # Refused before the chooser is shown.
        assert page.call({"op": "chooseLibrary"}) == [
            {"event": "reply", "call": page.calls, "error": BUSY_ADDING}]
    assert finish_add(page, add)["names"] == ["Live.mp4"]

    events = page.call({"op": "chooseLibrary"}, answer=win(chosen))
    assert events[-1]["value"] == {"path": win(chosen / "Reelkeep")}
    assert (library / "video" / "Live.mp4").exists()
    page.session.close()


def test_a_library_open_in_another_window_is_moved_only_once_that_window_has_closed(
        tmp_path, profile, start):
    exe = studio_layout(tmp_path)
    library = profile.home / "Videos" / "Reelkeep"
    put(library / "video" / "Match.mp4", b"match")
    destination = tmp_path / "Drive" / "Media"
    target = destination / "Reelkeep"
    mover = Page(start(exe, REELKEEP_TEST_LIBRARY=win(destination)))
    other = Page(start(exe))

    assert mover.call({"op": "moveLibrary"})[-1] == {
        "event": "reply", "call": 1, "error": OPEN_ELSEWHERE}
    assert (library / "video" / "Match.mp4").read_bytes() == b"match"
    assert not destination.exists()

    other.session.close()
    job = mover.value({"op": "moveLibrary"})
    assert mover.finish_move(job["id"])["done"]
    assert mover.wait_switch() == [file_url(target / "app" / "index.html")]
    assert (target / "video" / "Match.mp4").read_bytes() == b"match"
    assert not library.exists()
    mover.session.close()


def test_a_library_moved_away_elsewhere_is_not_made_again(tmp_path, profile, start):
    exe = studio_layout(tmp_path)
    library = profile.home / "Videos" / "Reelkeep"
    clip = tmp_path / "clips" / "Match.mp4"
    put(clip, b"match")
    page = Page(start(exe, REELKEEP_TEST_PICK=win(clip)))
    # Another window, or Explorer, moved it.
    library.rename(tmp_path / "Moved")

    for request in ({"op": "write", "path": "notes.xml", "base64": "PGEvPg=="},
                    {"op": "write", "path": "a/notes.xml", "base64": "PGEvPg=="},
                    {"op": "dir", "path": "", "create": True},
                    {"op": "dir", "path": "a", "create": True},
                    {"op": "addFiles"}):
        assert page.call(request)[-1] == {"event": "reply", "call": page.calls, "error": GONE}
    assert not library.exists()
    page.session.close()


def test_a_window_that_switched_to_another_library_no_longer_holds_the_old_one(
        tmp_path, profile, start):
    exe = studio_layout(tmp_path)
    library = profile.home / "Videos" / "Reelkeep"
    put(library / "video" / "Match.mp4", b"match")
    target = tmp_path / "Drive" / "Media" / "Reelkeep"
    mover = Page(start(exe, REELKEEP_TEST_LIBRARY=win(target.parent)))
    other = Page(start(exe, REELKEEP_TEST_LIBRARY=win(tmp_path / "Elsewhere")))

    assert mover.call({"op": "moveLibrary"})[-1]["error"] == OPEN_ELSEWHERE
    assert other.value({"op": "chooseLibrary"}) == {
        "path": win(tmp_path / "Elsewhere" / "Reelkeep")}
    job = mover.value({"op": "moveLibrary"})
    assert mover.finish_move(job["id"])["done"]
    assert (target / "video" / "Match.mp4").read_bytes() == b"match"
    assert not library.exists()
    mover.session.close()
    other.session.close()
