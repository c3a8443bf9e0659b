"""The drives a library is carried on: one pulled while the program runs, and one whose file
system cannot store a large match video. Wine calls every drive NTFS, so the program is told
the file system of a drive through REELKEEP_TEST_FILE_SYSTEMS, which only
reelkeep-headless.exe reads."""

import base64
import contextlib
import os
import pathlib
import shutil
import tempfile

import pytest

from headless import BUILD, poll_until, studio_layout, win, wine_drive
from test_library import Page, files_in, put

FOUR_GIB = 1 << 32


def gone(drive):
    return f"Error: The library's drive ({drive}) is not connected. Connect it and try again."


def too_large(name, drive):
    return (f"Error: {name} is 4 GB or larger, which the drive {drive} (FAT32) cannot store. "
            "Use a drive formatted as NTFS or exFAT.")


def sizes(folder):
    """Every file beneath folder with its size: the files here are too large to read."""
    return {path.relative_to(folder).as_posix(): path.stat().st_size
            for path in folder.rglob("*") if path.is_file()}


def sparse(path, size):
    """A file that reports size bytes, none of them written."""
    path.parent.mkdir(parents=True, exist_ok=True)
    with open(path, "wb") as out:
        out.truncate(size)


@contextlib.contextmanager
def pulled(drive, how):
    """The drive gone while the block runs, as a stick pulled out (its letter removed) or as a
    stick whose driver has gone (the letter left pointing at nothing); then put back."""
    link = BUILD / "wine" / "prefix" / "dosdevices" / drive.lower()
    target = os.readlink(link)
    link.unlink()
    if how == "driver gone":
        link.symlink_to(pathlib.Path(target) / "no longer mounted")
    try:
        yield
    finally:
        if how == "driver gone":
            link.unlink()
        link.symlink_to(target)


# Every op the page can send, and what it answers with the library's drive gone: "gone", or
# the answer that does not depend on the drive.
NO_SUCH_JOB = "NotFoundError: no such job"
OPS = [
    ({"op": "dir", "path": "games", "create": True}, "gone"),
    ({"op": "dir", "path": "games"}, "gone"),
    ({"op": "file", "path": "a.xml", "create": True}, "gone"),
    ({"op": "list"}, "gone"),
    ({"op": "read", "path": "notes.xml"}, "gone"),
    ({"op": "write", "path": "notes.xml", "base64": base64.b64encode(b"new").decode()}, "gone"),
    ({"op": "stat", "path": "notes.xml"}, "gone"),
    ({"op": "copy", "from": "notes.xml", "to": "copy.xml"}, "gone"),
    ({"op": "move", "from": "notes.xml", "to": "moved.xml"}, "gone"),
    ({"op": "remove", "path": "notes.xml"}, "gone"),
    ({"op": "addFiles", "inbox": "games"}, "gone"),
    ({"op": "moveLibrary"}, "gone"),
    ({"op": "run", "tool": "ffprobe", "args": ["-version"]}, "gone"),
    ({"op": "reveal", "path": "notes.xml"}, "gone"),
    ({"op": "addStatus", "id": "0"}, {"error": NO_SUCH_JOB}),
    ({"op": "moveStatus", "id": "0"}, {"error": NO_SUCH_JOB}),
    ({"op": "job", "id": "0"}, {"error": NO_SUCH_JOB}),
    ({"op": "cancel", "id": "0"}, {"value": True}),
]


@pytest.mark.parametrize("how", ["letter removed", "driver gone"])
def test_every_op_on_a_library_whose_drive_is_pulled_says_so(tmp_path, start, how):
    exe = studio_layout(tmp_path, tools=("ffprobe",))
    stick = tmp_path / "stick"
    put(stick / "Reelkeep" / "notes.xml", b"<notes/>")
    put(tmp_path / "clips" / "Match.mp4", b"match")
    with wine_drive(stick) as drive:
        library = drive + "\\Reelkeep"
        page = Page(start(exe, REELKEEP_HOME=library,
                          REELKEEP_TEST_PICK=win(tmp_path / "clips" / "Match.mp4"),
                          REELKEEP_TEST_LIBRARY=win(tmp_path / "Elsewhere")))
        before = files_in(stick)
        with pulled(drive, how):
            for request, expected in OPS:
                reply = page.call(request)[-1]
                del reply["event"], reply["call"]
                assert reply == ({"error": gone(drive)} if expected == "gone" else expected), \
                    request
            # What asks nothing of the drive still answers.
            assert page.root() == library
            assert page.value({"op": "info"})["ffmpeg"] is False
        assert files_in(stick) == before
        # Put back, the library is where it was.
        assert page.value({"op": "read", "path": "notes.xml"}) == \
            base64.b64encode(b"<notes/>").decode()
        assert page.navigations() == []
        page.session.close()


def test_a_start_with_the_librarys_drive_gone_asks_for_it(tmp_path, profile, start):
    exe = studio_layout(tmp_path)
    stick = tmp_path / "stick"
    (stick / "Reelkeep").mkdir(parents=True)
    with wine_drive(stick) as drive:
        library = drive + "\\Reelkeep"
        profile.save_library(library)
        with pulled(drive, "letter removed"):
            session = start(exe)
            session.expect("ask", kind="askMissingLibrary", path=library)
            session.send({"answer": "quit"})
            session.finish()


@pytest.fixture
def fat32_sticks(tmp_path):
    """Two drives the program takes for FAT32 sticks: the first on tmpfs, the second on the
    tests' own file system, so that a move between them copies. Answers each drive with the
    Linux folder behind it."""
    first = pathlib.Path(tempfile.mkdtemp(prefix="reelkeep-fat32-", dir="/dev/shm"))
    second = tmp_path / "second stick"
    second.mkdir()
    try:
        with wine_drive(first) as one, wine_drive(second) as two:
            yield (one, first), (two, second)
    finally:
        shutil.rmtree(first, ignore_errors=True)


def test_a_file_a_fat32_drive_cannot_store_is_refused_before_anything_is_copied(
        tmp_path, start, fat32_sticks):
    (drive, stick), (other, other_stick) = fat32_sticks
    exe = studio_layout(tmp_path)
    sparse(stick / "Reelkeep" / "video" / "Final.mp4", FOUR_GIB)
    put(stick / "Reelkeep" / "xml-mirror" / "Final.xml", b"<timeline/>")
    sparse(tmp_path / "clips" / "Big.mp4", FOUR_GIB)
    put(tmp_path / "clips" / "Big.xml", b"<timeline/>")
    picked = ";".join(win(tmp_path / "clips" / name) for name in ("Big.xml", "Big.mp4"))
    page = Page(start(exe, REELKEEP_HOME=drive + "\\Reelkeep", REELKEEP_TEST_PICK=picked,
                      REELKEEP_TEST_LIBRARY=other + "\\",
                      REELKEEP_TEST_FILE_SYSTEMS=f"{drive}=FAT32;{other}=FAT32"))
    before = sizes(stick)

    # An add refuses all it was given, the timeline chosen with the video too.
    job = page.value({"op": "addFiles", "inbox": "games"})
    status = poll_until("the add", lambda: page.value({"op": "addStatus", "id": job}),
                        lambda status: status["done"])
    assert status == {"done": True, "copied": 0, "total": FOUR_GIB + len(b"<timeline/>"),
                      "names": [], "error": too_large("Big.mp4", drive)}

    reply = page.call({"op": "copy", "from": "video/Final.mp4", "to": "video/Copy.mp4"})[-1]
    assert reply.get("error") == too_large("Final.mp4", drive)

    move = page.value({"op": "moveLibrary"})
    status = page.finish_move(move["id"])
    assert status == {"done": True, "copied": 0, "total": 0, "names": [],
                      "error": too_large(drive + "\\Reelkeep\\video\\Final.mp4", other)}

    assert sizes(stick) == before
    assert list(other_stick.iterdir()) == []
    assert page.navigations() == []
    page.session.close()
