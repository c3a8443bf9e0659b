"""Reelkeep.exe's own host with the stand-in runtime: what a browser does that the headless host
has no part in. Dialogs run outside the runtime's handlers, a crashed browser comes back, and
pages from elsewhere get nothing."""

import itertools
import shutil
import subprocess
import time

import pytest

from headless import (BUILD, WEBVIEW, WINE_RUN, file_url, pocket_layout, poll_until, studio_layout,
                      win)

pytestmark = pytest.mark.webview_only

PICK_TITLE = "Choose match videos (and their XMLs, if you have them)"
AEDEBUG = r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug"


def reg(*args):
    subprocess.run([str(WINE_RUN), str(BUILD), "reg", *args], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def registered(tmp_path, commands):
    """Registers commands ({key: command}) while the test runs; what to import afterwards to put
    back what was there."""
    saved = tmp_path / "handlers.reg"
    for n, (key, command) in enumerate(commands.items()):
        reg("export", key, win(saved) + str(n), "/y")
        reg("add", key, "/ve", "/d", command, "/f")
    return [win(saved) + str(n) for n in range(len(commands))]


def stand_in(tmp_path, name):
    """A stand-in program (a browser, a debugger), and the file each of its launches appends its
    command line and arguments to."""
    stub = tmp_path / name / (name + ".exe")
    stub.parent.mkdir()
    shutil.copy2(BUILD / "tests" / "stub_explorer.exe", stub)
    return stub, stub.parent / "explorer-args.txt"


@pytest.fixture
def default_browser(tmp_path):
    """A stand-in for the user's default browser, registered as the web schemes' handler while the
    test runs (no user choice is set, so the scheme's own class names it); the file each of its
    launches appends its command line and argument to."""
    stub, record = stand_in(tmp_path, "browser")
    saved = registered(tmp_path, {r"HKLM\Software\Classes\%s\shell\open\command" % s:
                                  '"%s" "%%1"' % win(stub) for s in ("http", "https")})
    yield record
    for backup in saved:
        reg("import", backup)


def opened(record):
    """The addresses the stand-in browser was started with, one per launch, in order: each
    launch records its command line (which begins with its quoted path) and then its argument."""
    if not record.exists():
        return []
    return [line for line in record.read_text().splitlines() if not line.startswith('"')]


def poll(session, n, request):
    """Polls a job from call n on until it is done; its last status."""
    calls = itertools.count(n)

    def ask():
        session.call(request)
        return session.reply(next(calls))["value"]

    return poll_until(f"{request} to be done", ask, lambda status: status["done"], timeout=60)


def test_a_call_that_shows_a_chooser_runs_outside_the_runtimes_handler(tmp_path, start):
    # The stand-in cancels the chooser and would report a message loop inside its handler.
    session = start(pocket_layout(tmp_path))
    session.until("navigate")
    session.call({"op": "addFiles"})
    session.call({"op": "root"})
    assert session.event() == {"event": "dialog", "title": PICK_TITLE}
    assert session.reply(1)["value"] is None
    assert session.reply(2)["value"]["edition"] == "pocket"
    session.close()


def test_closing_the_window_while_its_chooser_is_open_is_a_cancel(tmp_path, start):
    session = start(pocket_layout(tmp_path), FAKE_WEBVIEW2_DIALOGS="close-owner")
    session.until("navigate")
    session.call({"op": "addFiles"})
    assert session.event() == {"event": "dialog", "title": PICK_TITLE}
    # No message about the choice: the program ends.
    events = session.until("exit")
    assert [e for e in events if e["event"] == "messageBox"] == [], events
    assert events[-1] == {"event": "exit", "live": 0, "reentered": 0}


def test_a_browser_crash_brings_the_page_back_and_a_running_add_finishes(tmp_path, start):
    clips = [tmp_path / "Match.mp4", tmp_path / "Match.xml"]
    clips[0].write_bytes(bytes(range(256)) * 40000)
    clips[1].write_bytes(b"<timeline/>")
    exe = studio_layout(tmp_path)
    session = start(exe, REELKEEP_TEST_PICK=";".join(win(c) for c in clips),
                    FAKE_WEBVIEW2_FAIL_AFTER="1")
    page = session.until("navigate")[-1]["url"]
    session.call({"op": "addFiles", "inbox": "Games"})
    job = session.reply(1)["value"]
    # The browser fails after that answer; a new web view opens the same page.
    events = session.until("navigate")
    assert [e["event"] for e in events] == ["processFailed", "created", "bind", "init",
                                            "navigate"], events
    assert events[-1]["url"] == page
    status = poll(session, 2, {"op": "addStatus", "id": job})
    assert status["names"] == ["Match.mp4", "Match.xml"]
    session.close()
    log = session.runtime_log.read_text().splitlines()
    assert log.count("CreateWebViewEnvironmentWithOptionsInternal") == 2
    assert log.count("Close") == 2, "the failed web view was closed too"


def test_pages_from_elsewhere_get_no_answers_no_windows_and_no_clipboard(tmp_path, start):
    exe = pocket_layout(tmp_path)
    page = file_url(exe.parent / "app" / "index.html")
    session = start(exe)
    session.until("navigate")
    for source in ("https://example.com/", file_url(tmp_path / "elsewhere.html")):
        session.send({"call": [{"op": "root"}], "source": source})
    session.call({"op": "root"})
    # Calls 1 and 2 came from elsewhere: the next event is the answer to call 3.
    assert session.reply(3)["value"]["edition"] == "pocket"

    for uri, state in (("https://example.com/", 0), (page, 1)):
        session.send({"permission": uri})
        assert session.event() == {"event": "permission", "uri": uri, "kind": 6,
                                   "state": state}

    for uri in ("mailto:ann@example.com", page, "javascript:alert(1)"):
        session.send({"newWindow": uri})
        assert session.event() == {"event": "newWindow", "uri": uri, "opened": False}
    session.close()


def test_the_page_stays_the_librarys_whatever_tries_to_navigate_it(tmp_path, start,
                                                                   default_browser):
    exe = pocket_layout(tmp_path)
    page = file_url(exe.parent / "app" / "index.html")
    session = start(exe)
    session.until("navigate")
    # A script's location change, a web link, Back to a library left behind, a blank page.
    for uri, user in (("https://example.com/moved", False), ("https://example.com/", True),
                      (file_url(tmp_path / "Old" / "app" / "index.html"), True),
                      ("about:blank", False)):
        session.send({"navigate": uri, "user": user})
        assert session.event() == {"event": "navigation", "uri": uri, "allowed": False}
    session.send({"navigate": page + "#/settings", "user": True})
    assert session.event() == {"event": "navigation", "uri": page + "#/settings",
                               "allowed": True}
    session.call({"op": "root"})
    assert session.reply(1)["value"]["edition"] == "pocket"
    # Only the web link the user followed went to the browser.
    poll_until("the link to reach the browser", lambda: opened(default_browser), bool,
               timeout=30)
    assert opened(default_browser) == ["https://example.com/"]
    session.close()
    log = session.runtime_log.read_text().splitlines()
    # Reload keys, Alt+Left and swipes are off too.
    assert "put_AreBrowserAcceleratorKeysEnabled 0" in log
    assert "put_IsSwipeNavigationEnabled 0" in log


@pytest.mark.parametrize("asked", ["newWindow", "navigate"])
def test_a_web_address_opens_in_the_browser_once_and_only_when_the_user_asked(
        tmp_path, start, default_browser, asked):
    session = start(pocket_layout(tmp_path))
    session.until("navigate")
    # The page's own request comes first, while nothing has opened yet: only its flag can keep
    # it from the browser, not the limit of one link a second.
    for uri, user in (("https://example.com/by-script", False),
                      ("https://example.com/by-user", True)):
        session.send({asked: uri, "user": user})
        # No window of the runtime's own opens, nor does the web view leave the library.
        assert session.event() == ({"event": "newWindow", "uri": uri, "opened": False}
                                   if asked == "newWindow" else
                                   {"event": "navigation", "uri": uri, "allowed": False})
    poll_until("the user's link to reach the browser",
               lambda: "https://example.com/by-user" in opened(default_browser), bool,
               timeout=30)
    assert opened(default_browser) == ["https://example.com/by-user"]
    session.close()


def test_a_long_link_reaches_the_browser(tmp_path, start, default_browser):
    # The longest this Wine's shell opens; Windows' takes up to about 2,048 characters, which
    # the hand-over gives the shell unchanged (the unit tests of the hand-over show it).
    url = "https://example.com/" + "a" * 880
    session = start(pocket_layout(tmp_path))
    session.until("navigate")
    session.send({"newWindow": url, "user": True})
    assert session.event() == {"event": "newWindow", "uri": url, "opened": False}
    poll_until("the link to reach the browser", lambda: opened(default_browser), bool,
               timeout=30)
    assert opened(default_browser) == [url]
    session.close()


def test_a_shell_that_crashes_on_a_link_ends_only_the_hand_over(tmp_path, start,
                                                                 default_browser):
    # This Wine's shell dies on an address of 1,000 characters for a handler that takes "%1".
    # The debugger Windows starts for a crashed program stands in for the report.
    debugger, crashes = stand_in(tmp_path, "debugger")
    saved = win(tmp_path / "aedebug.reg")
    reg("export", AEDEBUG, saved, "/y")
    reg("add", AEDEBUG, "/v", "Debugger", "/d", '"%s" %%ld %%ld' % win(debugger), "/f")
    reg("add", AEDEBUG, "/v", "Auto", "/d", "1", "/f")
    try:
        url = "https://example.com/" + "a" * 980
        session = start(pocket_layout(tmp_path))
        session.until("navigate")
        session.send({"newWindow": url, "user": True})
        assert session.event() == {"event": "newWindow", "uri": url, "opened": False}
        poll_until("the hand-over to crash", crashes.exists, bool, timeout=30)
        session.call({"op": "root"})
        assert session.reply(1)["value"]["edition"] == "pocket"
        # Links still open, once the limit of one a second lets the next through.
        time.sleep(1)
        session.send({"newWindow": "https://example.com/next", "user": True})
        assert session.event()["uri"] == "https://example.com/next"
        poll_until("the next link to reach the browser", lambda: opened(default_browser), bool,
                   timeout=30)
        assert opened(default_browser) == ["https://example.com/next"]
        session.close()
    finally:
        reg("import", saved)
    assert len(crashes.read_text().splitlines()) == 3, "one crash, of the hand-over only"


def test_the_shell_fills_in_the_handlers_command_as_windows_does(tmp_path, start):
    # %% is a percent sign and %2 an argument nobody gave, which is left empty.
    stub, record = stand_in(tmp_path, "browser")
    saved = registered(tmp_path, {r"HKLM\Software\Classes\https\shell\open\command":
                                  '"%s" "%%1" 100%%%% %%2 end' % win(stub)})
    try:
        session = start(pocket_layout(tmp_path))
        session.until("navigate")
        session.send({"newWindow": "https://example.com/", "user": True})
        session.event()
        poll_until("the link to reach the browser", record.exists, bool, timeout=30)
        session.close()
    finally:
        for backup in saved:
            reg("import", backup)
    assert record.read_text().splitlines()[1:] == ["https://example.com/", "100%", "end"]


def test_the_hand_over_takes_one_web_address_and_does_nothing_else(default_browser):
    # Anyone may start the program this way: only what the window would have opened opens.
    def hand_over(*arguments):
        return subprocess.run([str(WINE_RUN), str(BUILD), str(WEBVIEW), "--open-link", *arguments],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=60).returncode

    refused = [(), ("https://example.com/a", "https://example.com/b"),
               ("file:///C:/windows/notepad.exe",), ("C:\\windows\\notepad.exe",),
               ("https://example.com/a b",), ("https://example.com/" + "a" * 2029,)]
    for arguments in refused:
        assert hand_over(*arguments) == 2, arguments
    assert hand_over("https://example.com/ok") == 0
    poll_until("the link to reach the browser", lambda: opened(default_browser), bool,
               timeout=30)
    assert opened(default_browser) == ["https://example.com/ok"]


def test_closing_while_the_browser_restarts_leaves_nothing_open_and_says_nothing(
        tmp_path, start):
    # The window closes as the new web view's controller is asked for.
    session = start(pocket_layout(tmp_path), FAKE_WEBVIEW2_CLOSE_ON_CONTROLLER="2")
    session.until("navigate")
    session.send({"fail": "browser"})
    assert session.event() == {"event": "processFailed", "kind": 0}
    # No message, no new page: the program ends, every runtime object released.
    session.finish()
    log = session.runtime_log.read_text().splitlines()
    assert log.count("CreateWebViewEnvironmentWithOptionsInternal") == 2
    assert len([line for line in log if line.startswith("Navigate ")]) == 1


def test_closing_while_the_first_web_view_is_made_ends_quietly(tmp_path, start):
    # Another program (an installer, a task manager) closes the still hidden window as the
    # first controller is asked for: the program ends without a message, nothing left open.
    session = start(pocket_layout(tmp_path), FAKE_WEBVIEW2_CLOSE_ON_CONTROLLER="1")
    session.finish()
    log = session.runtime_log.read_text().splitlines()
    assert log.count("CreateCoreWebView2Controller") == 1
    assert not [line for line in log if line.startswith("Navigate ")]


def test_the_web_view_is_told_when_the_window_moves(tmp_path, start):
    # Popups such as select lists and input-method windows are placed from it.
    session = start(pocket_layout(tmp_path))
    session.until("navigate")
    session.send({"move": True})
    assert session.event()["notified"] >= 1
    session.close()


def test_the_web_view_fills_the_window_and_hides_while_it_is_minimised(tmp_path, start):
    session = start(pocket_layout(tmp_path))
    session.until("navigate")
    # The window shows once the page has painted; minimising before that would show it too.
    poll_until("the window to show its painted page",
               lambda: "ParentVisible 1" in session.runtime_log.read_text(), bool)
    session.send({"show": "minimize"})
    assert session.expect("shown")["calls"] == ["put_IsVisible 0"]
    for how in ("restore", "maximize", "restore"):
        session.send({"show": how})
        shown = session.expect("shown")
        assert shown["calls"] == ["put_IsVisible 1", "put_Bounds " + shown["client"]], how
    session.close()


def test_a_page_process_that_died_is_reloaded(tmp_path, start):
    session = start(pocket_layout(tmp_path))
    session.until("navigate")
    session.send({"fail": "render"})
    assert session.event() == {"event": "processFailed", "kind": 1}
    assert session.event() == {"event": "reload"}
    session.call({"op": "root"})
    assert session.reply(1)["value"]["edition"] == "pocket"
    session.close()


def test_a_page_process_that_died_before_the_first_page_showed_opens_the_page(tmp_path, start):
    session = start(pocket_layout(tmp_path), FAKE_WEBVIEW2_FIRST_PAGE_DIES="1")
    page = session.until("navigate")[-1]["url"]
    assert session.event() == {"event": "processFailed", "kind": 1}
    # A reload would bring back only the blank page the web view started with.
    assert session.event() == {"event": "navigate", "url": page}
    session.call({"op": "root"})
    assert session.reply(1)["value"]["edition"] == "pocket"
    session.close()


def test_the_window_takes_the_focus_while_its_web_view_is_made_again(tmp_path, start):
    # The user comes back to the window while the browser restarts.
    session = start(pocket_layout(tmp_path), FAKE_WEBVIEW2_ACTIVATE_ON_CONTROLLER="2")
    session.until("navigate")
    session.send({"fail": "browser"})
    assert session.event() == {"event": "processFailed", "kind": 0}
    assert session.event() == {"event": "activated", "focus": "window"}
    assert [e["event"] for e in session.until("navigate")] == ["created", "bind", "init",
                                                                "navigate"]
    session.close()


def test_only_web_pages_inside_the_library_are_shown(tmp_path, start):
    exe = pocket_layout(tmp_path)
    library = exe.parent
    (library / "app" / "help.htm").write_bytes(b"<!doctype html><title>Help</title>")
    (library / "video").mkdir()
    (library / "video" / "Final.mp4").write_bytes(b"match")
    (tmp_path / "elsewhere.html").write_bytes(b"<!doctype html><title>Away</title>")
    session = start(exe)
    session.until("navigate")
    for uri, allowed in (
            # A video dropped on the window, a program in the library, the folder itself.
            (file_url(library / "video" / "Final.mp4"), False),
            (file_url(exe), False),
            (file_url(library) + "/", False),
            # Inside as written, outside as Windows opens it (Wine reads "..." as "..").
            (file_url(library) + "/..%20", False),
            (file_url(library) + "/.../elsewhere.html", False),
            (file_url(library / "app" / "help.htm"), True)):
        session.send({"navigate": uri, "user": False})
        assert session.event() == {"event": "navigation", "uri": uri, "allowed": allowed}
    session.call({"op": "root"})
    assert session.reply(1)["value"]["edition"] == "pocket"
    session.close()


def test_only_the_librarys_own_page_reads_the_clipboard_unasked(tmp_path, start):
    exe = pocket_layout(tmp_path)
    page = file_url(exe.parent / "app" / "index.html")
    session = start(exe)
    session.until("navigate")
    # Content of the opaque origin (a data: or blank frame under the page, a sandboxed blob)
    # could be anyone's: the user is asked, as for a web page.
    for uri, state in ((page, 1), ("data:text/html,<p>paste", 0), ("about:blank", 0),
                       ("blob:null/2f3c9a", 0), ("https://example.com/", 0)):
        session.send({"permission": uri})
        assert session.event() == {"event": "permission", "uri": uri, "kind": 6,
                                   "state": state}
    session.close()


def test_a_browser_that_keeps_failing_is_given_up_with_a_message(tmp_path, start):
    session = start(pocket_layout(tmp_path))
    page = session.until("navigate")[-1]["url"]
    for _ in range(2):
        session.send({"fail": "browser"})
        events = session.until("navigate")
        assert [e["event"] for e in events] == ["processFailed", "created", "bind", "init",
                                                "navigate"], events
        assert events[-1]["url"] == page
    session.send({"fail": "browser"})
    assert session.event() == {"event": "processFailed", "kind": 0}
    message = session.expect("messageBox")
    assert message["text"].startswith("Reelkeep couldn't show its page")
    # The program ends by itself, normally.
    session.finish()
