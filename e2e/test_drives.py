"""The drives a library is carried on: one whose file system cannot store a large match video.
Wine calls every drive NTFS, so the program is told the file system of a drive through
REELKEEP_TEST_FILE_SYSTEMS, which only reelkeep-headless.exe reads."""

import pathlib
import shutil
import tempfile

import pytest

from headless import poll_until, studio_layout, win, wine_drive
from test_library import Page, put

FOUR_GIB = 1 << 32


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
