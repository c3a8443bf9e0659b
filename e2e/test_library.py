"""Choosing, switching and moving the library: what the page is answered, what the user is asked
and shown, and what happens to the folders and the settings."""

import base64
import contextlib
import json
import os
import pathlib
import shutil
import stat
import subprocess
import tempfile
import time

import pytest

from headless import BUILD, PAGE, SCRIPT, STAND_IN_FILE_OPERATION, TIMEOUT, WINE_RUN, file_url, \
    pocket_layout, poll_until, studio_layout, win, wine_drive

CHOOSE_TITLE = ("Choose where to keep your Reelkeep library. A \u201cReelkeep\u201d folder is "
                "made inside the folder you choose. Already have a Reelkeep library, for example "
                "on a drive? Choose that folder.")
MOVE_TITLE = ("Choose where to move your Reelkeep library. A \u201cReelkeep\u201d folder is made "
              "there and everything is moved into it.")
HOLD = BUILD / "e2e" / "e2e_hold.exe"
LIBRARY_CHANGED = "Error: The library changed before this could be done. Nothing was changed."

# A move that has not finished by then has hung.
MOVE_TIMEOUT = 120
# A move copying while the page saves has settled by then, or it does not hear of the saves.
SAVES_TIMEOUT = 30


def windows_url(path):
    """The page URL of a Windows path written exactly as given (no characters to escape)."""
    return "file:///" + path.replace("\\", "/")


def page_url(library):
    return windows_url(library + "\\app\\index.html")


def put(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


def saved_library(profile):
    return json.loads(profile.settings.read_text())["libraryPath"]


def assert_page_synced(library):
    assert (library / "app" / "index.html").read_bytes() == PAGE
    assert (library / "app" / "app.js").read_bytes() == SCRIPT


class Page:
    """The page's side of a session: numbered calls, the user's answers to what they ask, and
    every event that is not a reply, kept in order."""

    def __init__(self, session):
        self.session = session
        self.calls = 0
        self.seen = session.until("navigate")
        assert [e["event"] for e in self.seen] == ["created", "bind", "init", "navigate"]

    def call(self, request, answer=None):
        """Events from the call up to and including its reply; a question is answered."""
        self.calls += 1
        self.session.call(request)
        events = []
        while True:
            ev = self.session.event()
            events.append(ev)
            if ev["event"] == "reply" and ev["call"] == self.calls:
                return events
            self.seen.append(ev)
            if ev["event"] == "ask":
                assert answer is not None, ev
                self.session.send({"answer": answer})

    def value(self, request):
        reply = self.call(request)[-1]
        assert "value" in reply, reply
        return reply["value"]

    def root(self):
        return self.value({"op": "root"})["path"]

    def navigations(self):
        """The URLs navigated to after the page first opened."""
        return [e["url"] for e in self.seen if e["event"] == "navigate"][1:]

    def wait_switch(self):
        """The URLs navigated to, once the switch that a finished move queued has run."""
        if not self.navigations():
            self.seen += self.session.until("navigate")
        return self.navigations()

    def move_status(self, job_id):
        """The move job's status; None for a poll that the switch of the finished move overtook,
        which is refused as every call sent before a switch is."""
        reply = self.call({"op": "moveStatus", "id": job_id})[-1]
        if reply.get("error") == LIBRARY_CHANGED:
            assert self.navigations(), "refused, but nothing switched"
            return None
        assert "value" in reply, reply
        return reply["value"]

    def finish_move(self, job_id):
        """Polls the move job until it is done; its final status."""
        return poll_until(f"move job {job_id} to finish", lambda: self.move_status(job_id),
                          lambda status: status is not None and status["done"],
                          timeout=MOVE_TIMEOUT)


@pytest.fixture
def other_volume():
    """A drive letter of the build's Wine prefix mapped onto tmpfs, another file system than
    the one the tests' folders are on, so a rename between them fails as between two volumes.
    Answers the drive ("Y:") and the Linux folder behind it."""
    mount = pathlib.Path(tempfile.mkdtemp(prefix="reelkeep-volume-", dir="/dev/shm"))
    try:
        with wine_drive(mount) as drive:
            yield drive, mount
    finally:
        shutil.rmtree(mount, ignore_errors=True)


@contextlib.contextmanager
def held(path):
    """Another Windows program keeps the file open without sharing it."""
    process = subprocess.Popen([str(WINE_RUN), str(BUILD), str(HOLD), win(path)],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    try:
        assert process.stdout.readline().strip() == b"held"
        yield
    finally:
        process.stdin.close()
        process.wait(timeout=TIMEOUT)


@pytest.mark.webview
def test_pocket_refuses_both_ops_and_asks_nothing(tmp_path, start):
    page = Page(start(pocket_layout(tmp_path)))
    for op in ("chooseLibrary", "moveLibrary"):
        assert page.call({"op": op}) == [
            {"event": "reply", "call": page.calls, "error": "Error: not available"}]
    page.session.close()


def test_choosing_a_folder_makes_a_library_there_and_forgets_the_unused_one(
        tmp_path, profile, start):
    exe = studio_layout(tmp_path)
    default = profile.home / "Videos" / "Reelkeep"
    put(default / "desktop.ini", b"litter")
    page = Page(start(exe))
    chosen = tmp_path / "Matches"
    chosen.mkdir()
    library = chosen / "Reelkeep"

    events = page.call({"op": "chooseLibrary"}, answer=win(chosen))

    # The switch, page reload included, runs before the page gets its answer.
    assert events == [
        {"event": "ask", "kind": "pickFolder", "title": CHOOSE_TITLE, "owner": True},
        {"event": "navigate", "url": file_url(library / "app" / "index.html")},
        {"event": "reply", "call": 1, "value": {"path": win(library)}},
    ]
    assert_page_synced(library)
    assert saved_library(profile) == win(library)
    assert page.root() == win(library)
    # It held only the page files and litter.
    assert not default.exists()

    # The library in use again, written differently: a reload that deletes nothing.
    again = win(chosen) + "\\REELKEEP\\"
    events = page.call({"op": "chooseLibrary"}, answer=again)
    assert events[1:] == [
        {"event": "navigate", "url": page_url(again.rstrip("\\"))},
        {"event": "reply", "call": 3, "value": {"path": again}},
    ]
    assert_page_synced(library)
    assert saved_library(profile) == again
    page.session.close()


@pytest.mark.webview
def test_calls_sent_before_a_switch_are_refused_and_later_ones_act_on_the_new_library(
        tmp_path, profile, start, program):
    exe = studio_layout(tmp_path)
    old = profile.home / "Videos" / "Reelkeep"
    chosen = tmp_path / "Matches"
    chosen.mkdir()
    library = chosen / "Reelkeep"
    late = [{"op": "write", "path": "notes.txt", "base64": "bGF0ZQ=="}, {"op": "root"}]
    if program == "webview":
        # The page saves as the chooser opens, in the same task of its script: the host has
        # both calls before it makes the choice.
        session = start(exe, REELKEEP_TEST_LIBRARY=win(chosen))
        session.until("navigate")
        session.send({"calls": [[{"op": "chooseLibrary"}], *([r] for r in late)]})
    else:
        # Sent while the chooser is open, before the choice is made.
        session = start(exe)
        session.until("navigate")
        session.call({"op": "chooseLibrary"})
        session.expect("ask", kind="pickFolder")
        for request in late:
            session.call(request)
        session.send({"answer": win(chosen)})
    assert session.event() == {"event": "navigate",
                               "url": file_url(library / "app" / "index.html")}
    assert session.reply(1)["value"] == {"path": win(library)}
    for n in (2, 3):
        assert session.reply(n)["error"] == LIBRARY_CHANGED
    assert not (library / "notes.txt").exists()
    assert not (old / "notes.txt").exists()
    # What the page sends once it is on the new library's page acts there.
    session.call(late[0])
    session.call(late[1])
    assert session.reply(4)["value"] is True
    assert session.reply(5)["value"]["path"] == win(library)
    assert (library / "notes.txt").read_bytes() == b"late"
    session.close()


@pytest.mark.webview_only
def test_a_page_of_the_library_left_behind_gets_nothing_though_it_lies_in_the_new_one(
        tmp_path, profile, start):
    exe = studio_layout(tmp_path)
    videos = profile.home / "Videos"
    old = videos / "Reelkeep"
    # Videos holds a library's config.json, so choosing it makes it the library; the old one
    # keeps the user's match and stays, inside it.
    put(videos / "config.json", b"{}")
    put(old / "video" / "Match.mp4", b"match")
    old_page = file_url(old / "app" / "index.html")
    new_page = file_url(videos / "app" / "index.html")
    session = start(exe, REELKEEP_TEST_LIBRARY=win(videos))
    assert session.until("navigate")[-1]["url"] == old_page
    session.call({"op": "chooseLibrary"})
    assert session.event() == {"event": "navigate", "url": new_page}
    assert session.reply(1)["value"] == {"path": win(videos)}
    # The old page, still shown while the new one loads, saves late: nobody answers it.
    session.send({"call": [{"op": "write", "path": "late.txt", "base64": "bGF0ZQ=="}],
                  "source": old_page})
    session.call({"op": "root"})
    assert session.reply(3)["value"]["path"] == win(videos)
    assert not (videos / "late.txt").exists()
    assert not (old / "late.txt").exists()
    # Back to the old page is refused; the new library's own page still opens.
    for uri, allowed in ((old_page, False), (new_page, True)):
        session.send({"navigate": uri, "user": True})
        assert session.event() == {"event": "navigation", "uri": uri, "allowed": allowed}
    assert (old / "video" / "Match.mp4").exists()
    session.close()


def test_switching_keeps_user_content_and_under_home_saves_nothing(tmp_path, profile, start):
    exe = studio_layout(tmp_path)
    first = tmp_path / "First"
    put(first / "desktop.ini", b"litter")
    page = Page(start(exe, REELKEEP_HOME=win(first)))
    second = tmp_path / "Second" / "Reelkeep"
    third = tmp_path / "Third" / "Reelkeep"
    (tmp_path / "Second").mkdir()
    (tmp_path / "Third").mkdir()

    def choose(folder, library):
        events = page.call({"op": "chooseLibrary"}, answer=win(folder))
        assert [e["event"] for e in events] == ["ask", "navigate", "reply"], events
        assert events[2]["value"] == {"path": win(library)}

    choose(second.parent, second)
    assert not first.exists()
    put(second / "video" / "Match.mp4", b"match")
    choose(third.parent, third)
    assert (second / "video" / "Match.mp4").read_bytes() == b"match"
    assert_page_synced(second)
    # A folder inside a library that holds only its page files: the new library lies inside
    # the old one, which therefore stays.
    inner = third / "app" / "Reelkeep"
    choose(third / "app", inner)
    assert_page_synced(inner)
    assert_page_synced(third)
    assert page.root() == win(inner)
    page.session.close()
    assert not profile.settings.exists()


def test_a_folder_that_cannot_take_the_page_files_changes_nothing(tmp_path, profile, start):
    exe = studio_layout(tmp_path)
    default = profile.home / "Videos" / "Reelkeep"
    page = Page(start(exe))
    blocked = tmp_path / "Blocked"
    put(blocked / "Reelkeep", b"a file where the library would go")

    events = page.call({"op": "chooseLibrary"}, answer=win(blocked))

    assert [e["event"] for e in events] == ["ask", "messageBox", "reply"], events
    assert events[1]["text"].startswith("Couldn't use that folder: ")
    assert win(blocked / "Reelkeep") in events[1]["text"]
    assert events[2]["value"] == {"path": win(blocked / "Reelkeep")}
    assert page.root() == win(default)
    assert page.navigations() == []
    assert_page_synced(default)
    page.session.close()
    assert not profile.settings.exists()


def test_refused_or_cancelled_choices_start_nothing(tmp_path, profile, start):
    exe = studio_layout(tmp_path)
    videos = profile.home / "Videos"
    library = videos / "Reelkeep"
    (library / "video").mkdir(parents=True)
    taken = tmp_path / "Taken"
    (taken / "Reelkeep" / "video").mkdir(parents=True)
    page = Page(start(exe))
    refusals = [
        (videos, "Error: That's where the library is already."),
        (library, "Error: Choose a place outside the library itself."),
        (taken, "Error: There's already a folder called \u201cReelkeep\u201d with things in it "
                "there. Choose another place."),
    ]
    for folder, error in refusals:
        events = page.call({"op": "moveLibrary"}, answer=win(folder))
        assert events == [
            {"event": "ask", "kind": "pickFolder", "title": MOVE_TITLE, "owner": True},
            {"event": "reply", "call": page.calls, "error": error},
        ]
    for op in ("moveLibrary", "chooseLibrary"):
        assert page.call({"op": op}, answer="")[-1] == {
            "event": "reply", "call": page.calls, "value": None}
    assert sorted(p.name for p in library.iterdir()) == ["app", "video"]
    assert [p.name for p in (taken / "Reelkeep").iterdir()] == ["video"]
    assert page.root() == win(library)
    assert page.navigations() == []
    page.session.close()
    assert not profile.settings.exists()


@pytest.mark.webview
def test_move_within_a_volume_renames_and_switches(tmp_path, profile, start):
    exe = studio_layout(tmp_path)
    library = profile.home / "Videos" / "Reelkeep"
    put(library / "video" / "Match.mp4", b"match")
    put(library / "desktop.ini", b"litter")
    destination = tmp_path / "Drive" / "Media"
    target = destination / "Reelkeep"
    page = Page(start(exe, REELKEEP_TEST_LIBRARY=win(destination)))

    job = page.value({"op": "moveLibrary"})

    assert job["path"] == win(target)
    assert page.finish_move(job["id"]) == {"done": True, "copied": 0, "total": 0, "names": []}
    assert page.wait_switch() == [file_url(target / "app" / "index.html")]
    assert page.root() == win(target)
    assert saved_library(profile) == win(target)
    assert not library.exists()
    # One rename carries everything, litter included.
    assert (target / "video" / "Match.mp4").read_bytes() == b"match"
    assert (target / "desktop.ini").read_bytes() == b"litter"
    # The finished job can be polled again.
    assert page.value({"op": "moveStatus", "id": job["id"]})["done"]
    page.session.close()


@pytest.mark.webview
def test_move_to_another_volume_copies_through_staging_and_switches(
        tmp_path, profile, start, other_volume):
    drive, mount = other_volume
    exe = studio_layout(tmp_path)
    library = profile.home / "Videos" / "Reelkeep"
    content = {
        "video/Match.mp4": bytes(range(256)) * (9 * 4096),  # more than one 8 MiB chunk
        "xml-mirror/2024/Match.xml": b"<timeline/>",
        "config.json": b"{}",
    }
    litter = ["desktop.ini", "video/Thumbs.db", "._Match.mp4", ".DS_Store/inside.txt",
              "._notes/notes.txt"]
    for rel, data in content.items():
        put(library / rel, data)
    for rel in litter:
        put(library / rel, b"litter")
    (library / "empty").mkdir()
    put(mount / "Media" / ".Reelkeep.moving" / "stale.bin", b"left by a failed move")
    target_path = drive + "\\Media\\Reelkeep"
    target = mount / "Media" / "Reelkeep"
    page = Page(start(exe, REELKEEP_TEST_LIBRARY=drive + "\\Media"))

    job = page.value({"op": "moveLibrary"})

    assert job["path"] == target_path
    status = page.finish_move(job["id"])
    total = sum(len(data) for data in content.values()) + len(PAGE) + len(SCRIPT)
    assert status == {"done": True, "copied": total, "total": total, "names": []}
    assert page.wait_switch() == [page_url(target_path)]
    for rel, data in content.items():
        assert (target / rel).read_bytes() == data, rel
    assert_page_synced(target)
    assert (target / "empty").is_dir()
    for rel in litter:
        assert not (target / rel).exists(), rel
    # A litter folder is left out whole.
    assert not (target / ".DS_Store").exists() and not (target / "._notes").exists()
    assert not (target / "stale.bin").exists()
    # The move's staging folder is its own: another's, left by a move that failed, is not its
    # to touch; the move's mark has gone with the switch.
    assert sorted(p.name for p in (mount / "Media").iterdir()) == [".Reelkeep.moving", "Reelkeep"]
    assert (mount / "Media" / ".Reelkeep.moving" / "stale.bin").read_bytes() == b"left by a failed move"
    assert not [p for p in target.iterdir() if p.name.endswith(".moving")]
    # Wine's shell cannot delete through its file operation, so nothing can make sure the old
    # library would go to the bin rather than be destroyed: it stays, litter and all.
    assert files_in(library) == {**content, **{rel: b"litter" for rel in litter},
                                 "app/index.html": PAGE, "app/app.js": SCRIPT}
    assert page.root() == target_path
    assert saved_library(profile) == target_path
    page.session.close()


@pytest.mark.webview
def test_a_move_that_fails_part_way_leaves_the_library_in_use(
        tmp_path, profile, start, other_volume):
    drive, mount = other_volume
    exe = studio_layout(tmp_path)
    library = profile.home / "Videos" / "Reelkeep"
    content = {"video/A.mp4": b"a" * 100000, "video/B.mp4": b"b" * 100000, "config.json": b"{}"}
    for rel, data in content.items():
        put(library / rel, data)
    page = Page(start(exe, REELKEEP_TEST_LIBRARY=drive + "\\Media"))

    with held(library / "video" / "B.mp4"):
        job = page.value({"op": "moveLibrary"})
        status = page.finish_move(job["id"])

    assert status["error"].startswith("Error: ")
    assert win(library / "video" / "B.mp4") in status["error"]
    # The folder the library was to go into stays; nothing of the copy does.
    assert list((mount / "Media").iterdir()) == []
    for rel, data in content.items():
        assert (library / rel).read_bytes() == data, rel
    assert_page_synced(library)
    assert page.root() == win(library)
    assert page.navigations() == []
    page.session.close()
    assert not profile.settings.exists()


def close_with_move(page):
    """Asks for a move and closes the window in one write, so the close is taken as soon as the
    move has started; the events up to the program's exit, which must be its last line."""
    page.calls += 1
    page.session.send_line(b'{"call":[{"op":"moveLibrary"}]}\n{"close":true}')
    events = page.session.until("exit")
    assert events[-1] == {"event": "exit", "code": 0}, events
    page.session.process.stdin.close()
    assert page.session.process.wait(timeout=TIMEOUT) == 0
    return events


def test_closing_the_window_during_a_move_keeps_the_library_whole_and_ends_cleanly(
        tmp_path, profile, start, other_volume):
    drive, mount = other_volume
    exe = studio_layout(tmp_path)
    library = profile.home / "Videos" / "Reelkeep"
    # So many files that the copy has only begun when the close is taken.
    content = {"video/%d/%d.xml" % (n // 100, n): b"<timeline %d/>" % n for n in range(3000)}
    for rel, data in content.items():
        put(library / rel, data)
    page = Page(start(exe, REELKEEP_TEST_LIBRARY=drive + "\\Media"))

    events = close_with_move(page)
    assert [e["event"] for e in events] == ["reply", "exit"], events
    assert "value" in events[0], events
    # Stopped between two files: the library stays in use, and nothing of the copy stays.
    assert files_in(library) == {**content, "app/index.html": PAGE, "app/app.js": SCRIPT}
    assert list((mount / "Media").iterdir()) == []
    assert not profile.settings.exists()


def test_a_move_renamed_as_the_window_closes_leaves_the_settings_on_the_moved_library(
        tmp_path, profile, start):
    exe = studio_layout(tmp_path)
    library = profile.home / "Videos" / "Reelkeep"
    put(library / "video" / "Match.mp4", b"match")
    target = tmp_path / "Drive" / "Reelkeep"
    page = Page(start(exe, REELKEEP_TEST_LIBRARY=win(target.parent)))

    # The rename is one step no stop interrupts; its switch runs before the close is taken or,
    # asked too late for the window, once it has closed. The rename's thread asks for the switch,
    # so its navigation may come before the move's answer as well as after it.
    events = close_with_move(page)
    assert [e["event"] for e in events[:-1] if e["event"] != "navigate"] == ["reply"], events
    assert not library.exists()
    assert files_in(target) == {"video/Match.mp4": b"match", "app/index.html": PAGE,
                                "app/app.js": SCRIPT}
    assert saved_library(profile) == win(target)


BUSY_ADDING = "Error: Files are still being added to the library. Try again when they are all in."


def files_in(folder):
    """Every regular file beneath folder, by its path relative to folder, with its bytes; links
    are not followed."""
    found = {}
    for dirpath, _, names in os.walk(folder):
        for name in names:
            path = pathlib.Path(dirpath) / name
            if stat.S_ISREG(os.lstat(path).st_mode):
                found[path.relative_to(folder).as_posix()] = path.read_bytes()
    return found


def wine(*args):
    subprocess.run([str(WINE_RUN), str(BUILD), *args], check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TIMEOUT * 4)


@pytest.fixture
def removable_volume():
    """A drive letter of the build's Wine prefix, mapped onto tmpfs, that Wine reports as a
    removable drive. Wine takes drive types from the prefix's registry when its server starts,
    so the server is stopped after the type is set and again after it is removed. Answers the
    drive ("X:") and the Linux folder behind it."""
    dosdevices = BUILD / "wine" / "prefix" / "dosdevices"
    if not dosdevices.is_dir():
        wine("cmd", "/c", "exit")
    letter = next(c for c in "yxwvutsrqponm" if not os.path.lexists(dosdevices / (c + ":")))
    mount = pathlib.Path(tempfile.mkdtemp(prefix="reelkeep-removable-", dir="/dev/shm"))
    link = dosdevices / (letter + ":")
    link.symlink_to(mount)
    drives = r"HKLM\Software\Wine\Drives"
    try:
        wine("reg", "add", drives, "/v", letter + ":", "/d", "floppy", "/f")
        wine("--stop")
        yield letter.upper() + ":", mount
    finally:
        wine("reg", "delete", drives, "/v", letter + ":", "/f")
        wine("--stop")
        link.unlink()
        shutil.rmtree(mount, ignore_errors=True)


@contextlib.contextmanager
def pipe_held_open(path, content=b""):
    """A Linux named pipe at path, kept open for writing once content is written into it: a
    Windows program reading it reads content and then waits until the block ends, when it reads
    the end of the file. (Wine gives no status for such a file, so it can hold up an add, whose
    sources need none, but not a move.)"""
    path.parent.mkdir(parents=True, exist_ok=True)
    os.mkfifo(path)
    writer = os.open(path, os.O_RDWR | os.O_NONBLOCK)
    os.write(writer, content)
    try:
        yield
    finally:
        os.close(writer)


def test_a_target_that_is_or_holds_the_library_is_refused_and_nothing_is_deleted(
        tmp_path, start):
    exe = studio_layout(tmp_path)
    drive = tmp_path / "D"
    # The folder around the library holds nothing but clutter: "._old" and what is inside it.
    library = drive / "Reelkeep" / "._old" / "Reelkeep"
    content = {"video/Match.mp4": b"match", "config.json": b"{}"}
    for rel, data in content.items():
        put(library / rel, data)
    page = Page(start(exe, REELKEEP_HOME=win(library)))
    holds = "Error: That folder holds the library. Choose a place outside it."
    refusals = [
        (library.parent, "Error: That's where the library is already."),
        (drive, holds),                # drive\Reelkeep, which holds only clutter
        (drive / "Reelkeep", holds),   # a library folder of its own name
    ]

    def refuse(refusals):
        for folder, error in refusals:
            events = page.call({"op": "moveLibrary"}, answer=win(folder))
            assert events[-1] == {"event": "reply", "call": page.calls, "error": error}, folder

    refuse(refusals)
    # With other files in it, drive\Reelkeep still holds the library (choosing it would now
    # give a new Reelkeep inside it, which is fine).
    put(drive / "Reelkeep" / "notes.txt", b"other files around it")
    refuse(refusals[:2])

    assert files_in(library) == {**content, "app/index.html": PAGE, "app/app.js": SCRIPT}
    assert (drive / "Reelkeep" / "notes.txt").read_bytes() == b"other files around it"
    assert page.root() == win(library)
    assert page.navigations() == []
    page.session.close()


def library_holding_a_link(library, elsewhere):
    put(elsewhere / "video" / "Match.mp4", b"match on a bigger disk")
    put(library / "config.json", b"{}")
    (library / "video").symlink_to(elsewhere / "video", target_is_directory=True)


def library_with_names_differing_in_case(library, elsewhere):
    put(library / "video" / "Game.mp4", b"one game")
    put(library / "video" / "game.mp4", b"another game")


@pytest.mark.parametrize("layout, error", [
    (library_holding_a_link,
     "Error: Your library holds a link, video. Move what it points to into the library, or "
     "remove the link, then try again."),
    (library_with_names_differing_in_case,
     "Error: Your library holds video\\Game.mp4 and video\\game.mp4, whose names differ only in "
     "letter case. Rename one of them, then try again."),
], ids=["a link", "names differing only in letter case"])
def test_a_library_a_move_cannot_carry_is_refused_before_anything_is_copied(
        tmp_path, profile, start, other_volume, layout, error):
    drive, mount = other_volume
    exe = studio_layout(tmp_path)
    library = profile.home / "Videos" / "Reelkeep"
    elsewhere = tmp_path / "Bigger"
    layout(library, elsewhere)
    links = [path for path in library.iterdir() if path.is_symlink()]
    page = Page(start(exe, REELKEEP_TEST_LIBRARY=drive + "\\Media"))
    before = {folder: files_in(folder) for folder in (library, elsewhere)}

    job = page.value({"op": "moveLibrary"})
    status = page.finish_move(job["id"])

    assert status == {"done": True, "copied": 0, "total": 0, "names": [], "error": error}
    assert list((mount / "Media").iterdir()) == []
    assert {folder: files_in(folder) for folder in (library, elsewhere)} == before
    assert all(link.is_symlink() for link in links)
    assert page.root() == win(library)
    assert page.navigations() == []
    page.session.close()


def test_a_link_left_in_the_old_library_never_leads_a_delete_outside(
        tmp_path, start, other_volume):
    drive, mount = other_volume
    exe = studio_layout(tmp_path)
    # On tmpfs the shell cannot put the library into Wine's trash and would delete it for good,
    # walking through any link it met.
    library = mount / "Reelkeep"
    clips = tmp_path / "Clips"
    put(clips / "Kept.mp4", b"not the library's")
    put(library / "video" / "Match.mp4", b"match")
    (library / "._old").mkdir()
    (library / "._old" / "clips").symlink_to(clips, target_is_directory=True)
    target = tmp_path / "Drive" / "Reelkeep"
    page = Page(start(exe, REELKEEP_HOME=drive + "\\Reelkeep",
                      REELKEEP_TEST_LIBRARY=win(target.parent)))

    job = page.value({"op": "moveLibrary"})
    status = page.finish_move(job["id"])

    total = len(b"match") + len(PAGE) + len(SCRIPT)
    assert status == {"done": True, "copied": total, "total": total, "names": []}
    assert page.wait_switch() == [file_url(target / "app" / "index.html")]
    assert page.root() == win(target)
    assert files_in(target) == {"video/Match.mp4": b"match", "app/index.html": PAGE,
                                "app/app.js": SCRIPT}
    assert files_in(clips) == {"Kept.mp4": b"not the library's"}
    # Wine cannot delete a Linux link as a link, so the old library is never handed to the
    # shell and stays, complete.
    assert files_in(library)["video/Match.mp4"] == b"match"
    page.session.close()


def test_an_old_library_on_a_removable_drive_stays_after_the_move(
        tmp_path, start, removable_volume):
    drive, mount = removable_volume
    exe = studio_layout(tmp_path)
    library = mount / "Reelkeep"
    content = {"video/Match.mp4": b"match", "xml-mirror/Match.xml": b"<timeline/>"}
    for rel, data in content.items():
        put(library / rel, data)
    put(library / "desktop.ini", b"litter the move leaves behind")
    target = tmp_path / "Drive" / "Reelkeep"
    page = Page(start(exe, REELKEEP_HOME=drive + "\\Reelkeep",
                      REELKEEP_TEST_LIBRARY=win(target.parent)))

    job = page.value({"op": "moveLibrary"})
    status = page.finish_move(job["id"])

    total = sum(len(data) for data in content.values()) + len(PAGE) + len(SCRIPT)
    assert status == {"done": True, "copied": total, "total": total, "names": []}
    assert page.wait_switch() == [file_url(target / "app" / "index.html")]
    assert page.root() == win(target)
    pages = {"app/index.html": PAGE, "app/app.js": SCRIPT}
    assert files_in(target) == {**content, **pages}
    # Nothing there has a Recycle Bin: the shell would have deleted it for good.
    assert files_in(library) == {**content, **pages,
                                 "desktop.ini": b"litter the move leaves behind"}
    page.session.close()


@pytest.mark.webview
@pytest.mark.parametrize("bin_bytes, logged", [(None, "0x80 recycled"), ("8", "0x0 aborted")],
                         ids=["room in the bin", "too big for the bin"])
def test_the_old_library_goes_to_the_bin_only_where_the_shell_will_recycle_it(
        tmp_path, profile, start, other_volume, bin_bytes, logged):
    drive, mount = other_volume
    exe = studio_layout(tmp_path)
    library = profile.home / "Videos" / "Reelkeep"
    put(library / "video" / "Match.mp4", b"match")
    put(library / "desktop.ini", b"litter")
    recycle_bin = tmp_path / "Bin"
    recycle_bin.mkdir()
    shell_log = tmp_path / "shell.log"
    # The shell as a user's Windows has it, stood in for by ours: it recycles what fits its bin
    # and would destroy anything else, telling the program which before it deletes.
    page = Page(start(exe, options=["--stand-in-file-operation=" + win(STAND_IN_FILE_OPERATION)],
                      REELKEEP_TEST_LIBRARY=drive + "\\Media",
                      FAKE_FILE_OPERATION_BIN=win(recycle_bin),
                      FAKE_FILE_OPERATION_BIN_BYTES=bin_bytes,
                      FAKE_FILE_OPERATION_LOG=win(shell_log)))

    job = page.value({"op": "moveLibrary"})
    status = page.finish_move(job["id"])

    assert "error" not in status, status
    assert page.wait_switch() == [page_url(drive + "\\Media\\Reelkeep")]
    assert shell_log.read_text().splitlines() == ["flags 0x180454",
                                                  "delete %s %s" % (win(library), logged)]
    recycled = logged.endswith("recycled")
    assert library.exists() != recycled
    assert files_in(recycle_bin / "Reelkeep" if recycled else library) == {
        "video/Match.mp4": b"match", "desktop.ini": b"litter", "app/index.html": PAGE,
        "app/app.js": SCRIPT}
    assert files_in(mount / "Media" / "Reelkeep") == {
        "video/Match.mp4": b"match", "app/index.html": PAGE, "app/app.js": SCRIPT}
    page.session.close()


def test_a_move_waits_for_files_being_added(tmp_path, profile, start):
    exe = studio_layout(tmp_path)
    library = profile.home / "Videos" / "Reelkeep"
    recording = tmp_path / "clips" / "Live.mp4"
    target = tmp_path / "Drive" / "Reelkeep"
    page = Page(start(exe, REELKEEP_TEST_LIBRARY=win(target.parent),
                      REELKEEP_TEST_PICK=win(recording)))

    with pipe_held_open(recording):
        add = page.value({"op": "addFiles"})
        assert page.call({"op": "moveLibrary"})[-1] == {
            "event": "reply", "call": page.calls, "error": BUSY_ADDING}
    added = poll_until(f"add job {add} to finish",
                       lambda: page.value({"op": "addStatus", "id": add}),
                       lambda status: status["done"])
    assert added == {"done": True, "copied": 0, "total": 0, "names": ["Live.mp4"]}

    job = page.value({"op": "moveLibrary"})
    assert page.finish_move(job["id"])["done"]
    assert page.wait_switch() == [file_url(target / "app" / "index.html")]
    assert page.root() == win(target)
    assert files_in(target) == {"video/Live.mp4": b"", "app/index.html": PAGE,
                                "app/app.js": SCRIPT}
    assert not library.exists()
    page.session.close()


@pytest.mark.parametrize("volume", ["same", "other"])
def test_a_move_onto_a_file_named_like_the_library_is_refused(
        tmp_path, profile, start, request, volume):
    exe = studio_layout(tmp_path)
    library = profile.home / "Videos" / "Reelkeep"
    put(library / "video" / "Match.mp4", b"match")
    if volume == "same":
        media, media_path = tmp_path / "Media", win(tmp_path / "Media")
    else:
        drive, mount = request.getfixturevalue("other_volume")
        media, media_path = mount / "Media", drive + "\\Media"
    put(media / "Reelkeep", b"the user's file")
    page = Page(start(exe, REELKEEP_TEST_LIBRARY=media_path))

    reply = page.call({"op": "moveLibrary"})[-1]

    assert reply == {"event": "reply", "call": 1,
                     "error": "Error: There's a file where the library would go, "
                              + media_path + "\\Reelkeep. Move or rename that file, or choose "
                              "another place."}
    assert (media / "Reelkeep").read_bytes() == b"the user's file"
    assert [p.name for p in media.iterdir()] == ["Reelkeep"]
    assert files_in(library) == {"video/Match.mp4": b"match", "app/index.html": PAGE,
                                 "app/app.js": SCRIPT}
    assert page.root() == win(library)
    assert page.navigations() == []
    page.session.close()


def test_a_name_windows_would_rewrite_is_carried_by_a_move(tmp_path, profile, start, other_volume):
    drive, mount = other_volume
    exe = studio_layout(tmp_path)
    library = profile.home / "Videos" / "Reelkeep"
    content = {"video/dot.mp4.": b"a trailing dot", "video/Match.mp4": b"match"}
    for rel, data in content.items():
        put(library / rel, data)
    target = mount / "Media" / "Reelkeep"
    page = Page(start(exe, REELKEEP_TEST_LIBRARY=drive + "\\Media"))

    job = page.value({"op": "moveLibrary"})
    status = page.finish_move(job["id"])

    assert "error" not in status, status
    assert page.wait_switch() == [page_url(drive + "\\Media\\Reelkeep")]
    assert files_in(target) == {**content, "app/index.html": PAGE, "app/app.js": SCRIPT}
    page.session.close()


@pytest.mark.webview
def test_what_the_page_saves_while_a_move_copies_is_in_the_library_switched_to(
        tmp_path, profile, start, other_volume):
    drive, mount = other_volume
    exe = studio_layout(tmp_path)
    library = profile.home / "Videos" / "Reelkeep"
    # So many files after "a" that the page saves many times while they are copied.
    for n in range(3000):
        put(library / "video" / str(n // 100) / ("%d.xml" % n), b"<timeline %d/>" % n)
    put(library / "a" / "notes.xml", b"<notes 0/>")
    put(library / "a" / "old.xml", b"<old/>")
    target = mount / "Media" / "Reelkeep"
    page = Page(start(exe, REELKEEP_TEST_LIBRARY=drive + "\\Media"))

    job = page.value({"op": "moveLibrary"})
    assert page.value({"op": "remove", "path": "a/old.xml"}) is True
    saves = 0
    # The move takes a few seconds here; one that never hears of the saves would keep taking
    # another round until its own time limit, far beyond this.
    deadline = time.monotonic() + SAVES_TIMEOUT
    while not page.navigations():
        assert time.monotonic() < deadline, page.value({"op": "moveStatus", "id": job["id"]})
        data = base64.b64encode(b"<notes %d/>" % (saves + 1)).decode()
        reply = page.call({"op": "write", "path": "a/notes.xml", "base64": data})[-1]
        if "error" in reply:
            # The switch overtook this save: it was refused and wrote nothing.
            assert reply["error"] == LIBRARY_CHANGED and page.navigations(), reply
            break
        assert reply["value"] is True
        saves += 1
    status = page.finish_move(job["id"])

    assert "error" not in status, status
    assert saves > 1
    assert page.root() == drive + "\\Media\\Reelkeep"
    assert (target / "a" / "notes.xml").read_bytes() == b"<notes %d/>" % saves
    assert not (target / "a" / "old.xml").exists()
    page.session.close()
