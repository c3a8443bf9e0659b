"""A move while something else writes to the library: a tool the page ran, another window, a
page that keeps saving, another program. Each either waits for the move, is refused, or fails
the move as a whole; none leaves a file behind in the library given up. A page call reading a
named pipe beneath a clutter folder (which no move carries) into a copy keeps the window busy, and so holds
off the move's switch step, for as long as a test needs."""

import base64
import ctypes
import json
import os
import struct
import threading
import time

import pytest

from headless import poll_until, studio_layout, win
# other_volume is a fixture.
from test_library import LIBRARY_CHANGED, MOVE_TIMEOUT, PAGE, SCRIPT, Page, file_url, files_in, \
    other_volume, page_url, pipe_held_open, put  # noqa: F401
from test_together import OPEN_ELSEWHERE

TOOL_RUNNING = ("Error: A tool is still running in the library. Wait for it to end or stop it, "
                "then try again.")
MOVING = "Error: The library is being moved. Try again when the move has finished."
PAGES = {"app/index.html": PAGE, "app/app.js": SCRIPT}


def many_files(library, count):
    """So many files that copying them to another volume takes the move a while."""
    content = {"video/%d/%d.xml" % (n // 100, n): b"<timeline %d/>" % n for n in range(count)}
    for rel, data in content.items():
        put(library / rel, data)
    return content


def send_together(page, *requests):
    """Sends the calls in one write, so that the window has them all before it answers the
    first; answers their numbers."""
    first = page.calls + 1
    page.calls += len(requests)
    page.session.send_line(b"\n".join(
        json.dumps({"call": [request]}).encode() for request in requests))
    return list(range(first, page.calls + 1))


def replies(page, numbers):
    """The replies to the calls numbered, by number, once all of them have come; other events
    are kept as the page's."""
    got = {}
    while len(got) < len(numbers):
        ev = page.session.event()
        if ev["event"] == "reply" and ev["call"] in numbers:
            got[ev["call"]] = ev
        else:
            page.seen.append(ev)
    return got


@pytest.mark.webview
def test_a_move_waits_for_a_tool_the_page_ran(tmp_path, profile, start):
    exe = studio_layout(tmp_path, tools=("ffmpeg",))
    library = profile.home / "Videos" / "Reelkeep"
    put(library / "video" / "Match.mp4", b"match")
    release = tmp_path / "release"
    target = tmp_path / "Drive" / "Reelkeep"
    page = Page(start(exe, REELKEEP_TEST_LIBRARY=win(target.parent)))

    tool = page.value({"op": "run", "tool": "ffmpeg", "args": ["wait:" + win(release)]})
    try:
        assert page.call({"op": "moveLibrary"})[-1] == {
            "event": "reply", "call": page.calls, "error": TOOL_RUNNING}
        assert files_in(library) == {"video/Match.mp4": b"match", **PAGES}
        assert not target.parent.exists()
    finally:
        release.touch()
    ended = poll_until(f"tool job {tool} to end", lambda: page.value({"op": "job", "id": tool}),
                       lambda status: not status["running"])
    assert ended["exitCode"] == 0

    job = page.value({"op": "moveLibrary"})
    assert "error" not in page.finish_move(job["id"])
    assert page.wait_switch() == [file_url(target / "app" / "index.html")]
    assert files_in(target) == {"video/Match.mp4": b"match", **PAGES}
    page.session.close()


@pytest.mark.webview
def test_no_tool_starts_while_the_library_moves(tmp_path, profile, start, other_volume):
    drive, mount = other_volume
    exe = studio_layout(tmp_path, tools=("ffmpeg",))
    library = profile.home / "Videos" / "Reelkeep"
    content = many_files(library, 3000)
    page = Page(start(exe, REELKEEP_TEST_LIBRARY=drive + "\\Media"))

    # The move's claim lasts until its switch step, which can only come once all is copied.
    move, run = send_together(page, {"op": "moveLibrary"},
                              {"op": "run", "tool": "ffmpeg", "args": ["late.txt"]})
    got = replies(page, [move, run])

    assert got[run] == {"event": "reply", "call": run, "error": MOVING}
    assert "error" not in page.finish_move(got[move]["value"]["id"])
    assert page.wait_switch() == [page_url(drive + "\\Media\\Reelkeep")]
    assert files_in(mount / "Media" / "Reelkeep") == {**content, **PAGES}
    page.session.close()


@pytest.mark.webview
def test_a_window_opened_during_a_move_fails_it_at_the_switch(
        tmp_path, profile, start, other_volume):
    drive, mount = other_volume
    exe = studio_layout(tmp_path)
    library = profile.home / "Videos" / "Reelkeep"
    content = many_files(library, 300)
    target = mount / "Media" / "Reelkeep"
    mover = Page(start(exe, REELKEEP_TEST_LIBRARY=drive + "\\Media"))

    with pipe_held_open(library / "._busy" / "pipe"):
        move, busy = send_together(mover, {"op": "moveLibrary"},
                                   {"op": "copy", "from": "._busy/pipe",
                                    "to": "._busy/copy"})
        job = replies(mover, [move])[move]["value"]["id"]
        # The copy is in place; its switch step waits for the window, busy reading the pipe.
        poll_until("the copy to be renamed into place", target.exists, bool)
        if mover.session.program == "headless":
            # A start that reads the settings says the library is being moved, with the one
            # question the protocol has for a saved library it cannot open now.
            asker = start(exe)
            assert asker.event() == {"event": "ask", "kind": "askMissingLibrary",
                                     "path": win(library)}
            asker.send({"answer": ""})
            asker.finish()
        # A window opened on the library by its path alone, from another installation, is
        # counted at the switch.
        other = Page(start(studio_layout(tmp_path / "second"), REELKEEP_HOME=win(library)))
        assert other.value({"op": "write", "path": "other.txt",
                            "base64": base64.b64encode(b"saved").decode()}) is True
    assert replies(mover, [busy])[busy]["value"] is True
    status = mover.finish_move(job)

    assert status["error"] == OPEN_ELSEWHERE
    assert not target.exists()
    assert list((mount / "Media").iterdir()) == []
    assert mover.navigations() == []
    assert mover.root() == win(library)
    assert files_in(library) == {**content, **PAGES, "other.txt": b"saved", "._busy/copy": b""}
    other.session.close()
    mover.session.close()


def save_all(page, writes, saved):
    """Saves each (path, data) in turn, noting in saved what the page was told is saved; false
    once a save is refused because the switch of the finished move overtook it."""
    for path, data in writes:
        reply = page.call({"op": "write", "path": path,
                           "base64": base64.b64encode(data).decode()})[-1]
        if reply.get("error") == LIBRARY_CHANGED:
            assert page.navigations(), "refused, but nothing switched"
            return False
        assert reply.get("value") is True, reply
        saved[path] = data
    return True


def fraction(status):
    return status["copied"] / status["total"] if status["total"] else 0


@pytest.mark.webview
def test_a_move_ends_while_the_page_keeps_saving_and_its_progress_only_goes_forward(
        tmp_path, profile, start, other_volume):
    drive, mount = other_volume
    exe = studio_layout(tmp_path)
    library = profile.home / "Videos" / "Reelkeep"
    many_files(library, 2000)
    # Walked after everything else, so what the page saves there comes while a round walks.
    big = "xml-mirror/big.xml"
    put(library / big, bytes(1 << 20))
    target = mount / "Media" / "Reelkeep"
    page = Page(start(exe, REELKEEP_TEST_LIBRARY=drive + "\\Media"))

    job = page.value({"op": "moveLibrary"})["id"]
    statuses = []
    saved = {}
    saves = 0
    deadline = time.monotonic() + MOVE_TIMEOUT
    while not statuses or not statuses[-1]["done"]:
        assert time.monotonic() < deadline, statuses[-1]
        saves += 1
        # A new file each time, and now and then the big file again at the same size.
        writes = [("xml-mirror/%d.xml" % saves, b"<notes %d/>" % saves)]
        if saves % 10 == 1:
            writes.append((big, bytes([saves % 256]) * (1 << 20)))
        if not save_all(page, writes, saved):
            break
        status = page.move_status(job)
        if status is None:
            break
        statuses.append(status)
    # A save or a poll the switch overtook was refused and wrote nothing; the move had ended.
    statuses.append(page.finish_move(job))

    final = statuses[-1]
    assert "error" not in final, final
    assert len(saved) > 1
    assert page.wait_switch() == [page_url(drive + "\\Media\\Reelkeep")]
    carried = files_in(target)
    # Everything the page was told is saved is in the library switched to.
    for path, data in saved.items():
        assert carried[path] == data, path
    for earlier, later in zip(statuses, statuses[1:]):
        assert fraction(later) >= fraction(earlier), (earlier, later)
    # The total is the library the move found first, whatever later rounds find: the page
    # saved new files all along, so a total summed again by a later round differs at the end
    # at least, however seldom the page polled.
    assert len({s["total"] for s in statuses if s["total"]}) == 1, statuses
    assert all(s["copied"] <= s["total"] for s in statuses), statuses
    assert final["copied"] == final["total"]
    # The big file counts once, however often it was copied again.
    assert final["total"] <= sum(len(data) for data in carried.values())
    page.session.close()


# Linux's inotify, through the C library: Python has no module of its own for it.
LIBC = ctypes.CDLL(None, use_errno=True)
IN_OPEN = 0x20
EVENT_SIZE = struct.calcsize("iIII")  # an event on a file itself carries no name


class Opens:
    """Counts each time any process opens the file at path, as Linux's inotify tells it."""

    def __init__(self, path):
        self.fd = LIBC.inotify_init1(os.O_CLOEXEC)
        assert self.fd >= 0, os.strerror(ctypes.get_errno())
        assert LIBC.inotify_add_watch(self.fd, bytes(path), IN_OPEN) >= 0, \
            os.strerror(ctypes.get_errno())

    def next(self):
        """Waits for opens and answers how many there were."""
        return len(os.read(self.fd, 4096)) // EVENT_SIZE

    def close(self):
        os.close(self.fd)


# A move opens the file it copies once a round; far more rounds than a move may take before it
# gives up, and few enough that a move which never gave up would run out of changes in seconds.
ROUNDS_RECORDED = 40


def test_a_move_gives_up_on_a_library_another_program_keeps_changing(
        tmp_path, profile, start, other_volume):
    drive, mount = other_volume
    exe = studio_layout(tmp_path)
    library = profile.home / "Videos" / "Reelkeep"
    content = many_files(library, 300)
    log = library / "video" / "recorder.log"
    # Big enough that copying it again takes each round a while, during which it grows again.
    put(log, bytes(16 << 20))
    page = Page(start(exe, REELKEEP_TEST_LIBRARY=drive + "\\Media"))
    stop = threading.Event()
    out = open(log, "ab", buffering=0)  # opened once, before the opens are counted
    opens = Opens(log)

    def record():
        while not stop.is_set():
            out.write(b"x")

    # The recorder stops once the move has opened the log ROUNDS_RECORDED times, so that a move
    # whose rounds are unbounded ends (with the log copied whole) instead of running until the
    # test's deadline.
    def count():
        seen = 0
        while not stop.is_set() and seen < ROUNDS_RECORDED:
            seen += opens.next()
        stop.set()

    recorder = threading.Thread(target=record)
    counter = threading.Thread(target=count)
    recorder.start()
    counter.start()
    try:
        job = page.value({"op": "moveLibrary"})["id"]
        status = page.finish_move(job)
    finally:
        stop.set()
        recorder.join()
        out.close()
        open(log, "rb").close()  # an open of its own wakes the counter
        counter.join()
        opens.close()

    assert status["error"] == (
        "Error: Another program keeps changing " + win(log) + " in the library. Close that "
        "program, then try again.")
    assert list((mount / "Media").iterdir()) == []
    assert page.navigations() == []
    assert page.root() == win(library)
    assert {rel: data for rel, data in files_in(library).items()
            if rel != "video/recorder.log"} == {**content, **PAGES}
    page.session.close()
