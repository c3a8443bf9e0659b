"""Start-up of both editions: the layout, the library, the missing-library question, and what
the program tells the host before the page opens."""

import pytest

from headless import (PAGE, SCRIPT, file_url, pocket_layout, studio_layout, win)

SHIM = ("window.webkit = window.webkit || {};\n"
        "window.webkit.messageHandlers = Object.assign(window.webkit.messageHandlers || {}, {\n"
        "  rkfs: { postMessage: (m) => window.__rkfsCall(m) },\n"
        "});")
BROWSER_ARGUMENTS = "--autoplay-policy=no-user-gesture-required --allow-file-access-from-files"
CHOOSE_TITLE = "Choose your Reelkeep library folder, or where to start a new one."
LAYOUT_MESSAGE = ("Couldn't find app\\index.html next to Reelkeep.exe. "
                  "Keep Reelkeep.exe inside the Reelkeep folder on the drive.")


def created(title, data_folder):
    return {"event": "created", "title": title, "dataFolder": data_folder, "width": 1440,
            "height": 900, "icon": 1, "center": True, "debug": False, "autoFocus": True,
            "browserArguments": BROWSER_ARGUMENTS}


def assert_created(session, host, expected):
    """The host's creation event: the stand-in runtime sees of the options only what reaches the
    runtime (the title on the window, the data folder, the browser arguments)."""
    if session.program == "webview":
        expected = {key: expected[key] for key in
                    ("event", "title", "dataFolder", "browserArguments")}
    assert host == expected


def root_answer(library, edition):
    return {"chooseLibrary": edition == "studio", "edition": edition, "name": library.name,
            "path": win(library), "url": file_url(library) + "/"}


def opened(session):
    """The events of a window opening on a page; answers the URL it navigated to."""
    events = [session.event() for _ in range(4)]
    assert [e["event"] for e in events] == ["created", "bind", "init", "navigate"], events
    assert events[1]["name"] == "__rkfsCall"
    assert events[2]["script"] == SHIM
    return events[0], events[3]["url"]


def assert_root(session, n, library, edition):
    session.call({"op": "root"})
    assert session.reply(n)["value"] == root_answer(library, edition)


def assert_page_synced(library):
    assert (library / "app" / "index.html").read_bytes() == PAGE
    assert (library / "app" / "app.js").read_bytes() == SCRIPT


# Start-ups that ask nothing: the layout; the library the settings name, which is gone, if any;
# REELKEEP_HOME under the test's folder, if any; the library that opens, its edition, the window's
# title and data folder; and what must not come into being. Settings that name a library are
# left as they were.
QUIET_STARTS = {
    "pocket-uses-its-own-folder-and-reads-no-settings": dict(
        layout=pocket_layout, saved="gone", home="home",
        library=lambda tmp, profile, exe: exe.parent, edition="pocket",
        title="Reelkeep", data=lambda profile: profile.local / "TAPEWISE" / "WebView2",
        absent=lambda tmp, profile: tmp / "home"),
    "studio-first-start-fills-the-default-library-and-saves-nothing": dict(
        layout=studio_layout, saved=None, home=None,
        library=lambda tmp, profile, exe: profile.home / "Videos" / "Reelkeep",
        edition="studio", title="Reelkeep Desktop",
        data=lambda profile: profile.local / "Reelkeep Desktop" / "WebView2",
        absent=lambda tmp, profile: profile.appdata / "Reelkeep Desktop"),
    "home-names-a-library-created-without-a-question": dict(
        layout=studio_layout, saved="gone", home="Elsewhere/Lib",
        library=lambda tmp, profile, exe: tmp / "Elsewhere" / "Lib",
        edition="studio", title="Reelkeep Desktop",
        data=lambda profile: profile.local / "Reelkeep Desktop" / "WebView2",
        absent=lambda tmp, profile: None),
}


@pytest.mark.webview
@pytest.mark.parametrize("case", QUIET_STARTS.values(), ids=QUIET_STARTS.keys())
def test_a_start_that_asks_nothing_opens_its_library(tmp_path, profile, start, case):
    exe = case["layout"](tmp_path)
    library = case["library"](tmp_path, profile, exe)
    settings = None
    if case["saved"]:
        # Were the settings consulted where they must not be, the missing library would bring
        # a question.
        profile.save_library(win(tmp_path / case["saved"]))
        settings = profile.settings.read_bytes()
    env = {"REELKEEP_HOME": win(tmp_path / case["home"])} if case["home"] else {}
    session = start(exe, **env)
    host, url = opened(session)
    assert_created(session, host, created(case["title"], win(case["data"](profile))))
    assert url == file_url(library / "app" / "index.html")
    assert_page_synced(library)
    assert_root(session, 1, library, case["edition"])
    session.close()
    if settings is not None:
        assert profile.settings.read_bytes() == settings
    absent = case["absent"](tmp_path, profile)
    if absent is not None:
        assert not absent.exists()


@pytest.mark.webview
@pytest.mark.parametrize("depth", [10, 100_000])
def test_settings_nested_too_deep_count_as_undecodable(tmp_path, profile, start, depth):
    exe = studio_layout(tmp_path)
    saved = tmp_path / "Saved"
    saved.mkdir()
    profile.save_library(win(saved))
    text = profile.settings.read_text()
    profile.settings.write_text('{"theme":%s,%s' % ("[" * depth + "]" * depth, text[1:]))
    # Too deep, the file is as good as none: the default library, and no question.
    library = saved if depth == 10 else profile.home / "Videos" / "Reelkeep"
    session = start(exe)
    _, url = opened(session)
    assert url == file_url(library / "app" / "index.html")
    assert_root(session, 1, library, "studio")
    session.close()


@pytest.mark.webview
@pytest.mark.parametrize("own", ["--lang=de", '--user-agent="Coach PC'])
def test_the_users_own_browser_arguments_come_after_ours(tmp_path, start, own):
    # After ours, an open quote of the user's cannot take ours into one argument with it.
    session = start(pocket_layout(tmp_path), WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=own)
    host, _ = opened(session)
    assert host["browserArguments"] == BROWSER_ARGUMENTS + " " + own
    session.close()


def test_missing_library_retry_cancelled_pick_then_a_folder_without_a_library(
        tmp_path, profile, start):
    exe = studio_layout(tmp_path)
    gone = tmp_path / "Drive" / "Reelkeep"
    profile.save_library(win(gone))
    session = start(exe)
    question = {"event": "ask", "kind": "askMissingLibrary", "path": win(gone)}
    pick = {"event": "ask", "kind": "pickFolder", "title": CHOOSE_TITLE, "owner": False}
    assert session.event() == question
    # The page cannot call before the window exists; a call waiting here is answered later.
    session.call({"op": "root"})
    session.send({"answer": "retry"})
    assert session.event() == question
    session.send({"answer": "choose"})
    assert session.event() == pick
    # Cancelling the chooser asks again, even once the library is back.
    gone.mkdir(parents=True)
    session.send({"answer": ""})
    assert session.event() == question
    session.send({"answer": "choose"})
    assert session.event() == pick
    chosen = tmp_path / "Matches"
    chosen.mkdir()
    session.send({"answer": win(chosen)})
    library = chosen / "Reelkeep"
    _, url = opened(session)
    assert url == file_url(library / "app" / "index.html")
    assert_page_synced(library)
    assert session.reply(1)["value"] == root_answer(library, "studio")
    session.close()
    escaped = win(library).replace("\\", "\\\\")
    assert profile.settings.read_bytes() == (
        b'{\n  "libraryPath": "' + escaped.encode() + b'"\n}\n')


def test_retry_goes_on_once_the_library_is_back(tmp_path, profile, start):
    exe = studio_layout(tmp_path)
    library = tmp_path / "Drive" / "Reelkeep"
    profile.save_library(win(library))
    settings = profile.settings.read_bytes()
    session = start(exe)
    session.expect("ask", kind="askMissingLibrary", path=win(library))
    library.mkdir(parents=True)
    session.send({"answer": "retry"})
    _, url = opened(session)
    assert url == file_url(library / "app" / "index.html")
    assert_page_synced(library)
    session.close()
    assert profile.settings.read_bytes() == settings


def test_retry_reads_the_settings_again(tmp_path, profile, start):
    # Another window's move ended while the question was shown: the settings name the new place.
    exe = studio_layout(tmp_path)
    profile.save_library(win(tmp_path / "Drive" / "Reelkeep"))
    session = start(exe)
    session.expect("ask", kind="askMissingLibrary")
    moved = tmp_path / "Other" / "Reelkeep"
    moved.mkdir(parents=True)
    profile.save_library(win(moved))
    session.send({"answer": "retry"})
    _, url = opened(session)
    assert url == file_url(moved / "app" / "index.html")
    session.close()


@pytest.mark.parametrize("answer", [{"answer": "quit"}, {"answer": "Cancel"},
                                    {"answer": None}, None],
                         ids=["quit", "other text", "null", "end of input"])
def test_quit_ends_without_a_window(tmp_path, profile, start, answer):
    exe = studio_layout(tmp_path)
    gone = tmp_path / "gone"
    profile.save_library(win(gone))
    session = start(exe)
    session.expect("ask", kind="askMissingLibrary", path=win(gone))
    if answer is None:
        session.process.stdin.close()
    else:
        session.send(answer)
    session.finish()
    assert not (profile.home / "Videos").exists()


def test_missing_page_files_are_reported_after_the_question(tmp_path, profile, start):
    exe = studio_layout(tmp_path, page=None)
    profile.save_library(win(tmp_path / "gone"))
    session = start(exe)
    session.expect("ask", kind="askMissingLibrary")
    session.send({"answer": "choose"})
    session.expect("ask", kind="pickFolder")
    chosen = tmp_path / "Matches"
    chosen.mkdir()
    session.send({"answer": win(chosen)})
    session.expect("messageBox", text=LAYOUT_MESSAGE, caption="Reelkeep")
    session.finish()
    assert list(chosen.iterdir()) == []
