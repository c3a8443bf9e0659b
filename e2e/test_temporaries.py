"""What a killed copy leaves behind: the next start removes it."""

from headless import pocket_layout, win


def test_a_start_removes_the_temporaries_a_killed_copy_left(tmp_path, profile, start):
    exe = pocket_layout(tmp_path)
    video = exe.parent / "video"
    video.mkdir()
    leftover = video / ".Game.mp4.copying"
    leftover.write_bytes(b"part of a match")
    users = video / ".Game.mp4.copying.user"
    users.write_bytes(b"the user's")
    journal = profile.appdata / "Reelkeep Desktop" / "temporaries"
    journal.mkdir(parents=True)
    (journal / "1f-1").write_text(win(leftover))
    (journal / "1f-2").write_text(win(users))
    session = start(exe)
    session.until("navigate")
    session.close()
    assert not leftover.exists()
    assert users.read_bytes() == b"the user's"
    assert list(journal.iterdir()) == []
