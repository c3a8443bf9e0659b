"""The page's file operations on real folders: what a path can reach, and what a failed write
leaves behind."""

import base64
import contextlib
import os
import pathlib
import subprocess
import tempfile
import time

import pytest

from headless import pocket_layout, studio_layout, wine_drive

pytestmark = pytest.mark.webview


def encoded(data):
    return base64.b64encode(data).decode()


def test_a_sibling_named_like_the_library_in_other_case_is_out_of_reach(tmp_path, start):
    # Linux folders are case-sensitive, as Windows folders can be made to be.
    exe = pocket_layout(tmp_path)
    library = exe.parent
    sibling = tmp_path / "REELKEEP"
    sibling.mkdir()
    (sibling / "private.txt").write_bytes(b"private")
    session = start(exe)
    session.until("navigate")
    path = "../REELKEEP/private.txt"
    session.call({"op": "read", "path": path})
    assert session.reply(1)["error"] == "NotFoundError: private.txt not found"
    session.call({"op": "write", "path": path, "base64": encoded(b"page")})
    assert session.reply(2)["value"] is True
    assert (library / "private.txt").read_bytes() == b"page"
    session.call({"op": "remove", "path": path})
    assert session.reply(3)["value"] is True
    assert not (library / "private.txt").exists()
    assert (sibling / "private.txt").read_bytes() == b"private"
    session.close()


def test_a_new_letter_case_renames_but_another_file_of_that_name_is_kept(tmp_path, start):
    # Linux folders are case-sensitive, as Windows folders can be made to be: Case.xml and
    # CASE.xml are two files there.
    exe = pocket_layout(tmp_path)
    library = exe.parent
    (library / "Case.xml").write_bytes(b"one")
    (library / "CASE.xml").write_bytes(b"another")
    (library / "Solo.xml").write_bytes(b"solo")
    session = start(exe)
    session.until("navigate")
    session.call({"op": "move", "from": "Case.xml", "to": "CASE.xml"})
    assert session.reply(1)["error"] == "InvalidModificationError: CASE.xml already exists"
    session.call({"op": "move", "from": "Solo.xml", "to": "SOLO.xml"})
    assert session.reply(2)["value"] is True
    # Wine keeps the old spelling (its rename finds the file under the new one); Windows
    # writes the new one.
    assert sorted(p.name.lower() for p in library.glob("*.xml")) == [
        "case.xml", "case.xml", "solo.xml"]
    assert (library / "Case.xml").read_bytes() == b"one"
    assert (library / "CASE.xml").read_bytes() == b"another"
    session.close()


@pytest.mark.headless_only
def test_a_large_write_whose_last_piece_is_bad_changes_nothing(tmp_path, start):
    # The content is decoded into the file a piece at a time; a fault at the very end must still
    # be found before anything is written.
    exe = pocket_layout(tmp_path)
    library = exe.parent
    (library / "clip.bin").write_bytes(b"old")
    good = encoded(os.urandom(64 << 20))
    session = start(exe)
    session.until("navigate")
    for n, bad in enumerate((good[:-1] + "$", good[:-1], good + "A"), start=1):
        session.call({"op": "write", "path": "clip.bin", "base64": bad})
        assert session.reply(n).get("error") == "Error: bad data", session.last
        assert (library / "clip.bin").read_bytes() == b"old"
        assert sorted(p.name for p in library.iterdir()) == ["Reelkeep.exe", "app", "clip.bin"]
    session.call({"op": "write", "path": "clip.bin", "base64": good})
    assert session.reply(4)["value"] is True
    assert encoded((library / "clip.bin").read_bytes()) == good
    session.close()


@contextlib.contextmanager
def small_volume(size):
    """A drive of its own with room for size bytes: a tmpfs of that size."""
    if os.geteuid() != 0:
        pytest.skip("mounting a file system of a given size takes root")
    mount = pathlib.Path(tempfile.mkdtemp(prefix="reelkeep-small-"))
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", str(mount)],
                   check=True)
    try:
        with wine_drive(mount) as drive:
            yield drive, mount
    finally:
        # Lazily, so a program that failed to end cannot keep the test from cleaning up.
        subprocess.run(["umount", "--lazy", str(mount)], check=True)
        mount.rmdir()


def test_a_write_that_fills_the_disk_leaves_no_partial_file(tmp_path, start):
    with small_volume(256 * 1024) as (drive, mount):
        session = start(studio_layout(tmp_path), REELKEEP_HOME=drive + "\\Reelkeep")
        session.until("navigate")
        library = mount / "Reelkeep"
        (library / "clip.bin").write_bytes(b"old")
        session.call({"op": "write", "path": "clip.bin", "base64": encoded(b"x" * 1024 * 1024)})
        error = session.reply(1)["error"]
        assert error.startswith("write " + drive + "\\Reelkeep\\.clip.bin.writing: "), error
        assert sorted(p.name for p in library.iterdir()) == ["app", "clip.bin"]
        assert (library / "clip.bin").read_bytes() == b"old"
        # The room the part took is free again.
        session.call({"op": "write", "path": "clip.bin", "base64": encoded(b"y" * 128 * 1024)})
        assert session.reply(2)["value"] is True
        assert (library / "clip.bin").read_bytes() == b"y" * 128 * 1024
        session.close()


def test_a_write_or_copy_onto_a_folder_is_refused_at_once(tmp_path, start):
    # No other program's brief hold is what refuses these, so no wait could help.
    exe = pocket_layout(tmp_path)
    library = exe.parent
    (library / "clips").mkdir()
    (library / "a.xml").write_bytes(b"<a/>")
    session = start(exe)
    session.until("navigate")
    started = time.monotonic()
    session.call({"op": "write", "path": "clips", "base64": encoded(b"page")})
    assert session.reply(1)["error"].startswith("rename "), session.last
    session.call({"op": "copy", "from": "a.xml", "to": "clips"})
    assert session.reply(2)["error"].startswith("rename "), session.last
    # Each waited two seconds before.
    assert time.monotonic() - started < 1
    assert (library / "clips").is_dir()
    session.close()
