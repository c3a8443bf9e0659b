"""Runs reelkeep-headless.exe under Wine in installations laid out in folders of our own and
talks its line protocol (stdin: call/answer/close lines; stdout: event lines). Used by the
end-to-end tests and by the demo (scripts/demo).

A session may run Reelkeep.exe instead, the real WebView2 program, on an off-screen desktop with
the stand-in runtime (tests/support/fake_webview2_browser.cpp) registered: the stand-in plays the page in
the same protocol, so the same test code drives both. Reelkeep.exe asks its questions in real
dialogs, so only sessions without questions run it."""

import contextlib
import json
import os
import pathlib
import queue
import shutil
import subprocess
import tempfile
import threading
import time

REPO = pathlib.Path(__file__).resolve().parent.parent
BUILD = pathlib.Path(os.environ.get("REELKEEP_BUILD", REPO / "build")).resolve()
WINE_RUN = REPO / "scripts" / "wine-run"
HEADLESS = BUILD / "reelkeep-headless.exe"
WEBVIEW = BUILD / "Reelkeep.exe"
STAND_IN_RUNTIME = BUILD / "tests" / "fake_webview2_browser.dll"
# The stand-in for the shell's file operation object (tests/support/fake_file_operation.cpp).
STAND_IN_FILE_OPERATION = BUILD / "tests" / "fake_file_operation.dll"

LAUNCHER = BUILD / "e2e" / "e2e_launcher.exe"
STUB_TOOL = BUILD / "e2e" / "e2e_stub_tool.exe"
LATE_TOOL = BUILD / "e2e" / "e2e_late_tool.exe"

# A line arrives within this many seconds or the session fails (Wine starts a process in ~1 s).
TIMEOUT = 30

# A job that a test polls ends within this many seconds or the test fails.
POLL_TIMEOUT = 120
# The pause between two polls, about a page's pace.
POLL_PAUSE = 0.05

# Variables the program reads; each start clears the ones a test does not set.
PROGRAM_VARIABLES = ("REELKEEP_HOME", "REELKEEP_TEST_PICK", "REELKEEP_TEST_LIBRARY",
                     "REELKEEP_TEST_FILE_SYSTEMS",
                     "REELKEEP_TEST_CRASH_AT", "REELKEEP_TEST_CHANGES",
                     "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS")

PAGE = b"<!doctype html><title>Reelkeep</title><script src=app.js></script>\n"
SCRIPT = b"window.__ready = true;\n"


def win(path):
    """The Windows form of a Linux path under Wine (drive Z: is the Linux root)."""
    return "Z:" + str(path).replace("/", "\\")


def poll_until(what, ask, finished, timeout=POLL_TIMEOUT):
    """Asks for a status with ask() until finished(status) holds, and answers that status; fails
    naming what it waited for, with the last status, once timeout seconds have passed."""
    deadline = time.monotonic() + timeout
    while not finished(status := ask()):
        assert time.monotonic() < deadline, f"waited {timeout} s for {what}; last {status}"
        time.sleep(POLL_PAUSE)
    return status


def stop_wine():
    """Stops the build's Wine server, which runs until stopped, and every program under it."""
    subprocess.run([str(WINE_RUN), str(BUILD), "--stop"], check=True)


def file_url(path):
    """The page URL the program builds for a Linux path (no characters that need escaping)."""
    return "file:///" + win(path).replace("\\", "/")


class Profile:
    """A Windows user's folders: roaming and local application data and the profile."""

    def __init__(self, root):
        self.root = root
        self.appdata = root / "AppData" / "Roaming"
        self.local = root / "AppData" / "Local"
        self.home = root / "profile"
        for folder in (self.appdata, self.local, self.home):
            folder.mkdir(parents=True, exist_ok=True)

    @property
    def settings(self):
        return self.appdata / "Reelkeep Desktop" / "settings.json"

    def save_library(self, windows_path):
        self.settings.parent.mkdir(parents=True, exist_ok=True)
        self.settings.write_text(json.dumps({"libraryPath": windows_path}))

    def environment(self):
        return {"AppData": win(self.appdata), "LOCALAPPDATA": win(self.local),
                "USERPROFILE": win(self.home)}


@contextlib.contextmanager
def wine_drive(folder):
    """A free drive letter of the build's Wine prefix mapped onto a Linux folder, for as long
    as the block runs. Answers the drive ("Y:")."""
    dosdevices = BUILD / "wine" / "prefix" / "dosdevices"
    if not dosdevices.is_dir():
        # The prefix is made on first use.
        subprocess.run([str(WINE_RUN), str(BUILD), "cmd", "/c", "exit"], check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=TIMEOUT * 4)
    letter = next(c for c in "yxwvutsrqponm" if not os.path.lexists(dosdevices / (c + ":")))
    link = dosdevices / (letter + ":")
    link.symlink_to(folder)
    try:
        yield letter.upper() + ":"
    finally:
        link.unlink()


def write_page(folder):
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "index.html").write_bytes(PAGE)
    (folder / "app.js").write_bytes(SCRIPT)


def pocket_layout(root, page=write_page):
    """A library folder holding the executable next to its own app folder."""
    library = root / "Reelkeep"
    page(library / "app")
    shutil.copy2(HEADLESS, library / "Reelkeep.exe")
    return library / "Reelkeep.exe"


def studio_layout(root, page=write_page, tools=()):
    """An installed program: the executable next to resources\\app and resources\\bin, which
    holds the stub tool under each of the tool names given."""
    program = root / "Program"
    if page:
        page(program / "resources" / "app")
    tools_dir = program / "resources" / "bin"
    tools_dir.mkdir(parents=True, exist_ok=True)
    for name in tools:
        shutil.copy2(STUB_TOOL, tools_dir / (name + ".exe"))
    shutil.copy2(HEADLESS, program / "Reelkeep.exe")
    return program / "Reelkeep.exe"


class Session:
    """One run of the program: lines in, events out, in order. With program "webview" the
    executable is replaced by Reelkeep.exe, which runs with the stand-in runtime; the stand-in
    logs the runtime calls it gets to the file runtime_log. A session whose variables set
    WINEDEBUG keeps the trace Wine writes for it, for trace_line(). Options go to the launcher."""

    def __init__(self, exe, env, program="headless", options=()):
        self.program = program
        options = list(options)
        if program == "webview":
            shutil.copy2(WEBVIEW, exe)
            self.runtime_log = exe.parent / "runtime.log"
            options += ["--desktop=reelkeep-e2e-%d" % os.getpid(),
                        "--stand-in-runtime=" + win(STAND_IN_RUNTIME)]
            env = {"FAKE_WEBVIEW2_DIALOGS": "dismiss", **env, "FAKE_WEBVIEW2_PAGE": "stdio",
                   "FAKE_WEBVIEW2_LOG": win(self.runtime_log)}
        edits = []
        for name in PROGRAM_VARIABLES:
            if name not in env:
                edits.append("-" + name)
        edits += [f"{name}={value}" for name, value in env.items() if value is not None]
        edits += ["-" + name for name, value in env.items() if value is None]
        traced = env.get("WINEDEBUG") is not None
        # What the launcher, the wrapper and Wine say on their way, for errors().
        self._errors = None if traced else tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            [str(WINE_RUN), str(BUILD), str(LAUNCHER), *options, *edits, "--", win(exe)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE if traced else self._errors)
        self.lines = queue.Queue()
        self.last = None  # the text of the last event line read
        threading.Thread(target=self._read, args=(self.process.stdout, self.lines),
                         daemon=True).start()
        self.traces = queue.Queue()
        if traced:
            threading.Thread(target=self._read, args=(self.process.stderr, self.traces),
                             daemon=True).start()

    def errors(self):
        """What the run wrote to its standard error so far (an untraced session's)."""
        if self._errors is None:
            return ""
        self._errors.seek(0)
        return self._errors.read().decode(errors="replace")

    @staticmethod
    def _read(stream, lines):
        for line in stream:
            lines.put(line)
        lines.put(None)

    def trace_line(self, what, matches):
        """The next line of Wine's trace for which matches(line) holds; fails naming what it
        waited for when none comes within TIMEOUT seconds."""
        deadline = time.monotonic() + TIMEOUT
        while True:
            left = deadline - time.monotonic()
            try:
                line = self.traces.get(timeout=max(left, 0))
            except queue.Empty:
                raise AssertionError(f"waited {TIMEOUT} s for {what}") from None
            assert line is not None, f"the trace ended before {what}"
            if matches(line):
                return line

    def send(self, obj):
        self.send_line(json.dumps(obj))

    def send_line(self, text):
        data = text.encode() if isinstance(text, str) else text
        self.process.stdin.write(data + b"\n")
        self.process.stdin.flush()

    def call(self, *args):
        self.send({"call": list(args)})

    def event(self):
        """The next event line, decoded; every line must be valid UTF-8 JSON."""
        try:
            line = self.lines.get(timeout=TIMEOUT)
        except queue.Empty:
            raise AssertionError("no event within %d s" % TIMEOUT) from None
        if line is None:
            raise AssertionError("the program's output ended")
        assert line.endswith(b"\n")
        self.last = line.decode("utf-8")
        ev = json.loads(self.last)
        assert ev["event"] != "reentered", "the host pumped messages inside a runtime handler"
        return ev

    def expect(self, name, /, **fields):
        """The next event, which must be the event name with these fields."""
        ev = self.event()
        assert ev["event"] == name, ev
        for key, value in fields.items():
            assert ev[key] == value, (key, ev)
        return ev

    def until(self, name):
        """Events up to and including the first one of this name."""
        seen = []
        while True:
            seen.append(self.event())
            if seen[-1]["event"] == name:
                return seen

    def reply(self, n):
        ev = self.expect("reply", call=n)
        return ev

    def close(self):
        """Closes the window and checks the program ends normally."""
        self.send({"close": True})
        return self.finish()

    def finish(self):
        ev = self.expect("exit")
        if self.program == "webview":
            # The stand-in's last line: every object of the runtime was released.
            assert ev == {"event": "exit", "live": 0, "reentered": 0}, ev
        else:
            assert ev["code"] == 0, ev
        self.process.stdin.close()
        assert self.process.wait(timeout=TIMEOUT) == 0
        assert self.lines.get(timeout=TIMEOUT) is None, "lines after exit"
