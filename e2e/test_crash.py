"""The program ended at every moment an operation changes the disk (as a crash, the process
killed or a power cut would end it), then started again on the same settings: it opens a
library without asking, that library holds every file the user had, byte for byte, plus what the
operation completed, no file under a final name is partial, and the operation run again gives
what it gives without a crash and leaves nothing of the program's behind.

Each operation runs once to count its changes to the disk (M, start-up included); then, for
every k from 1 to M, a fresh copy of the same installation runs it ended just before its k-th
change, and is started again. A crash keeps all the program wrote; a power cut keeps only what
was flushed, so in that mode the run is ended only where some file holds data written since its
last flush, and that data turns to zeros first. The counting run's record of events also shows
that no rename puts a file in place before its data was flushed."""

import base64
import json
import os
import pathlib
import re
import shutil
import stat
import tempfile
import time

import pytest

from headless import PAGE, SCRIPT, STAND_IN_FILE_OPERATION, TIMEOUT, Session, Profile, \
    poll_until, studio_layout, win, wine_drive, write_page
from test_library import LIBRARY_CHANGED

# The exit code of a run ended at its crash point.
CRASHED = 99

MATCH = bytes(range(256)) * 400
TIMELINE = b"<timeline/>\n"
OLD_NOTES = b"<notes>the old notes, longer than the new ones</notes>\n"
NEW_NOTES = b"<notes>new</notes>\n"

# The program's own temporary files and folders, wherever they lie.
TEMPORARY = re.compile(r"^\..*\.(writing|copying|moving)$")


def files_in(folder):
    """Every regular file beneath folder by its path relative to folder, with its bytes."""
    found = {}
    for dirpath, _, names in os.walk(folder):
        for name in names:
            path = pathlib.Path(dirpath) / name
            if stat.S_ISREG(os.lstat(path).st_mode):
                found[path.relative_to(folder).as_posix()] = path.read_bytes()
    return found


def user_files(library):
    """What the user keeps in a library: all but the page files and the temporary files the
    program puts there."""
    return {rel: data for rel, data in files_in(library).items()
            if not rel.startswith("app/") and not TEMPORARY.match(pathlib.PurePath(rel).name)}


def temporaries(*folders):
    """The program's temporary entries beneath the folders, and page sync's in app."""
    found = []
    for folder in folders:
        for dirpath, dirs, names in os.walk(folder):
            for name in dirs + names:
                path = pathlib.Path(dirpath) / name
                if TEMPORARY.match(name) or (path.parent.name == "app" and name.endswith(".tmp")):
                    found.append(str(path))
    return found


class Ended(Exception):
    """The program's output ended: the run reached its crash point."""


class Run:
    """One run of the program as the page drives it; any step may find the program ended. The
    shell's file operation is our stand-in, which recycles into the world's bin."""

    def __init__(self, exe, env):
        self.session = Session(exe, env,
                               options=["--stand-in-file-operation=" + win(STAND_IN_FILE_OPERATION)])
        self.calls = 0
        self.events = []

    def event(self):
        line = self.session.lines.get(timeout=TIMEOUT)
        if line is None:
            raise Ended()
        ev = json.loads(line)
        assert ev["event"] != "ask", f"the program asked the user: {ev}"
        self.events.append(ev)
        return ev

    def until(self, name):
        while self.event()["event"] != name:
            pass

    def call(self, request):
        self.calls += 1
        try:
            self.session.call(request)
        except OSError:
            raise Ended() from None
        while True:
            ev = self.event()
            if ev["event"] == "reply" and ev["call"] == self.calls:
                return ev

    def value(self, request):
        reply = self.call(request)
        assert "value" in reply, reply
        return reply["value"]

    def close(self):
        try:
            self.session.send({"close": True})
        except OSError:
            raise Ended() from None
        self.until("exit")

    def wait(self):
        """The program's exit code, once it has ended."""
        try:
            self.session.process.stdin.close()
        except OSError:
            pass
        return self.session.process.wait(timeout=TIMEOUT)


def status(run, op, job):
    """The job's status; None for a poll that the switch of a finished move overtook, which is
    refused, as every call sent before a switch is."""
    reply = run.call({"op": op, "id": job})
    if reply.get("error") == LIBRARY_CHANGED:
        navigations = [e for e in run.events if e["event"] == "navigate"]
        assert len(navigations) > 1, "refused, but nothing switched"
        return None
    assert "value" in reply, reply
    return reply["value"]


def poll(run, op, job):
    return poll_until(f"{op} {job}", lambda: status(run, op, job),
                      lambda status: status is not None and status["done"])


class World:
    """A fresh installation of its own: the program, a Windows user with saved settings, and a
    library laid out by the operation."""

    def __init__(self, base, volume):
        self.base = base
        self.volume = volume  # (drive, Linux folder of this world on the other volume)
        self.exe = studio_layout(base)
        self.profile = Profile(base / "user")
        self.library = base / "lib" / "Reelkeep"
        for rel, data in LIBRARY.items():
            put(self.library / rel, data)
        # The page files are in place already, so start-up has nothing to sync.
        write_page(self.library / "app")
        self.profile.save_library(win(self.library))

    def env(self, **more):
        # The Recycle Bin on the other volume, where the move leaves what it takes away.
        bin_folder = self.volume[1] / "Bin"
        bin_folder.mkdir(parents=True, exist_ok=True)
        return {**self.profile.environment(), "FAKE_FILE_OPERATION_BIN": win(bin_folder),
                **more}

    def library_opened(self, run):
        """The library that run, the program started again on the same settings, opened, as a
        Linux path. Nothing may be asked."""
        run.until("navigate")
        root = run.value({"op": "root"})["path"]
        drive, folder = self.volume
        linux = {"Z:": pathlib.Path("/"), drive: folder.parent}[root[:2]]
        return linux / root[3:].replace("\\", "/")

    def saved(self):
        return json.loads(self.profile.settings.read_text())["libraryPath"]


def put(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


LIBRARY = {"video/Game.mp4": MATCH, "xml-mirror/Game.xml": TIMELINE, "notes.xml": OLD_NOTES,
           "clips/old/cut.xml": TIMELINE, "config.json": b"{}"}


def encoded(data):
    return base64.b64encode(data).decode()


class Add:
    """An add of two files into the library's inbox Games."""
    name = "add of two files"

    def prepare(self, world):
        put(world.base / "clips" / "Match.mp4", MATCH[::-1])
        put(world.base / "clips" / "Match.xml", TIMELINE * 2)
        self.sources = {"Games/video": "Match.mp4", "Games/xml-mirror": "Match.xml"}
        return {"REELKEEP_TEST_PICK": ";".join(win(world.base / "clips" / n)
                                               for n in ("Match.mp4", "Match.xml"))}

    def perform(self, world, run):
        status = poll(run, "addStatus", run.value({"op": "addFiles", "inbox": "Games"}))
        assert "error" not in status, status
        return status["names"]

    def added(self, world, names):
        clips = world.base / "clips"
        return {f"Games/video/{names[0]}": (clips / "Match.mp4").read_bytes(),
                f"Games/xml-mirror/{names[1]}": (clips / "Match.xml").read_bytes()}

    def states(self, world):
        whole = self.added(world, ["Match.mp4", "Match.xml"])
        first = dict(list(whole.items())[:1])
        return [LIBRARY, {**LIBRARY, **first}, {**LIBRARY, **whole}]

    def again(self, world, library, run):
        # The names an add gives in the library as it was found: the first free ones.
        expected = []
        for folder, name in self.sources.items():
            stem, ext = os.path.splitext(name)
            n, candidate = 1, name
            while (library / folder / candidate).exists():
                n += 1
                candidate = f"{stem} {n}{ext}"
            expected.append(candidate)
        found = user_files(library)
        names = self.perform(world, run)
        assert names == expected
        assert user_files(library) == {**found, **self.added(world, names)}


class Write:
    """A write over an existing file."""
    name = "write over a file"

    def prepare(self, world):
        return {}

    def perform(self, world, run):
        assert run.value({"op": "write", "path": "notes.xml", "base64": encoded(NEW_NOTES)})

    def states(self, world):
        return [LIBRARY, {**LIBRARY, "notes.xml": NEW_NOTES}]

    def again(self, world, library, run):
        self.perform(world, run)
        assert user_files(library) == {**LIBRARY, "notes.xml": NEW_NOTES}


class Copy:
    """A copy over an existing file."""
    name = "copy over a file"

    def prepare(self, world):
        return {}

    def perform(self, world, run):
        assert run.value({"op": "copy", "from": "xml-mirror/Game.xml", "to": "notes.xml"})

    def states(self, world):
        return [LIBRARY, {**LIBRARY, "notes.xml": TIMELINE}]

    def again(self, world, library, run):
        self.perform(world, run)
        assert user_files(library) == {**LIBRARY, "notes.xml": TIMELINE}


def renamed(files, old, new):
    return {(new + rel[len(old):] if rel.startswith(old + "/") else rel): data
            for rel, data in files.items()}


class Move:
    """The page's move of a folder."""
    name = "move op"

    def prepare(self, world):
        return {}

    def perform(self, world, run):
        return run.call({"op": "move", "from": "clips/old", "to": "clips/new"})

    def states(self, world):
        return [LIBRARY, renamed(LIBRARY, "clips/old", "clips/new")]

    def again(self, world, library, run):
        moved = (library / "clips" / "new").exists()
        reply = self.perform(world, run)
        if moved:
            assert reply["error"] == "InvalidModificationError: new already exists", reply
        else:
            assert reply["value"] is True, reply
        assert user_files(library) == renamed(LIBRARY, "clips/old", "clips/new")


OTHER = {"video/Other.mp4": MATCH[:1000], "config.json": b"{}"}


class Choose:
    """A switch to another library the user already has."""
    name = "chooseLibrary switch"

    def prepare(self, world):
        self.other = world.base / "drive" / "Reelkeep"
        for rel, data in OTHER.items():
            put(self.other / rel, data)
        return {"REELKEEP_TEST_LIBRARY": win(self.other)}

    def perform(self, world, run):
        assert run.value({"op": "chooseLibrary"}) == {"path": win(self.other)}

    def libraries(self, world):
        return {world.library: LIBRARY, self.other: OTHER}

    def again(self, world, library, run):
        seen = len(run.events)
        self.perform(world, run)
        # The switch, made before the answer, reloaded the page from the library chosen.
        assert any(e["event"] == "navigate" for e in run.events[seen:]), run.events[seen:]
        assert run.value({"op": "root"})["path"] == win(self.other)
        assert world.saved() == win(self.other)
        for folder, files in self.libraries(world).items():
            assert user_files(folder) == files


class MoveLibrary:
    """A library move; within the volume, or to the other one."""

    def __init__(self, other_volume):
        self.other_volume = other_volume
        self.name = "library move to " + ("another volume" if other_volume else "the same volume")

    def prepare(self, world):
        if self.other_volume:
            drive, folder = world.volume
            self.place = folder / "Media"
            chosen = drive + "\\" + folder.name + "\\Media"
        else:
            self.place = world.base / "drive" / "Media"
            chosen = win(self.place)
        self.place.mkdir(parents=True)
        self.target = self.place / "Reelkeep"
        return {"REELKEEP_TEST_LIBRARY": chosen}

    def perform(self, world, run):
        job = run.value({"op": "moveLibrary"})
        status = poll(run, "moveStatus", job["id"])
        assert "error" not in status, status
        return job

    def libraries(self, world):
        return {world.library: LIBRARY, self.target: LIBRARY}

    def places(self, world):
        return [self.place]

    def again(self, world, library, run):
        if library == self.target:
            reply = run.call({"op": "moveLibrary"})
            assert reply["error"] == "Error: That's where the library is already.", reply
            return
        seen = len(run.events)
        self.perform(world, run)
        # The job finishes once the switch has been made and the page reloaded.
        assert any(e["event"] == "navigate" for e in run.events[seen:]), run.events[seen:]
        assert run.value({"op": "root"})["path"].endswith("\\Media\\Reelkeep")
        assert user_files(self.target) == LIBRARY
        assert files_in(self.target)["app/index.html"] == PAGE
        assert files_in(self.target)["app/app.js"] == SCRIPT


class MoveThenAnotherWindowsMove(MoveLibrary):
    """A library move within the volume; once that window has ended, a window on another library
    of the same user moves that one. A move cut short keeps its record for the start on its own
    library, so the second move is refused while the record is there."""

    def __init__(self):
        super().__init__(False)
        self.name = "library move, then another window's"

    def prepare(self, world):
        choices = super().prepare(world)
        self.second = world.base / "second" / "Reelkeep"
        for rel, data in OTHER.items():
            put(self.second / rel, data)
        write_page(self.second / "app")
        self.second_place = world.base / "drive" / "Second"
        self.second_place.mkdir(parents=True)
        return choices

    def after_end(self, world):
        record = world.profile.appdata / "Reelkeep Desktop" / "move.json"
        unfinished = record.exists() and "token" in record.read_text()
        other = Run(world.exe, world.env(REELKEEP_HOME=win(self.second),
                                         REELKEEP_TEST_LIBRARY=win(self.second_place)))
        try:
            other.until("navigate")
            reply = other.call({"op": "moveLibrary"})
            if unfinished:
                assert reply.get("error", "").startswith("Error: The move of the library "), \
                    (reply, record.read_text())
            else:
                assert "error" not in poll(other, "moveStatus", reply["value"]["id"])
            other.close()
        except Ended:
            pass
        code = other.wait()
        assert code == 0, f"the other window ended with {code}: {other.session.errors()}"

    def again(self, world, library, run):
        super().again(world, library, run)
        moved = self.second_place / "Reelkeep"
        assert user_files(moved if moved.exists() else self.second) == OTHER


class Reclaim:
    """A start that finds what an add cut short left: its temporary, named in the journal."""
    name = "reclaim of an add's leftover"

    def prepare(self, world):
        self.temporary = world.library / "video" / ".Late.mp4.copying"
        put(self.temporary, MATCH[:5000])
        self.entry = world.profile.appdata / "Reelkeep Desktop" / "temporaries" / "1-1"
        put(self.entry, win(self.temporary).encode())
        return {}

    def perform(self, world, run):
        pass

    def states(self, world):
        return [LIBRARY]

    def again(self, world, library, run):
        assert not self.temporary.exists()
        assert list(self.entry.parent.iterdir()) == []
        assert user_files(library) == LIBRARY


OPERATIONS = [Add(), Write(), Copy(), Move(), Choose(), MoveLibrary(False), MoveLibrary(True),
              MoveThenAnotherWindowsMove(), Reclaim()]


def run_operation(operation, world, env):
    """Runs the operation to its end in one run; the run, ended or not."""
    run = Run(world.exe, env)
    try:
        run.until("navigate")
        operation.perform(world, run)
        run.close()
    except Ended:
        pass
    return run


def check_found(operation, world, library):
    """What the start after the crash found: one of the libraries the operation may leave in
    use, holding what it held or what the operation completed, nothing partial."""
    if hasattr(operation, "libraries"):
        libraries = operation.libraries(world)
        assert library in libraries, library
        assert user_files(library) == libraries[library]
        for other, files in libraries.items():
            # The library not in use is untouched, or gone with a move that finished.
            if other != library and other.exists():
                assert user_files(other) == files
        if library == world.library and hasattr(operation, "target"):
            # An undone move leaves no copy at its target.
            assert not operation.target.exists()
    else:
        assert library == world.library
        assert user_files(library) in operation.states(world)


def leftovers(operation, world, library):
    places = [library] + (operation.places(world) if hasattr(operation, "places") else [])
    found = temporaries(*places)
    record = world.profile.appdata / "Reelkeep Desktop" / "move.json"
    if record.exists():
        found.append(str(record))
    return found


def key(path):
    """A path as the file system tells it from others: the \\?\\ form and letter case aside."""
    return path.removeprefix("\\\\?\\").lower()


def unflushed_at_change(events):
    """The changes (by number) before which some file held data written since its last flush."""
    return [int(n) for kind, n, files in (line.split("\t") for line in events
                                           if line.startswith("change\t")) if int(files) > 0]


def placed_unflushed(events):
    """The renames that put a file, or a folder holding one, in place while data written to it
    had not been flushed."""
    dirty, placed = set(), []
    for line in events:
        kind, *paths = line.split("\t")
        if kind == "wrote":
            dirty.add(key(paths[0]))
        elif kind == "flushed":
            dirty.discard(key(paths[0]))
        elif kind == "renamed":
            old, new = key(paths[0]), key(paths[1])
            moved = {d for d in dirty if d == old or d.startswith(old + "\\")}
            if moved:
                placed.append(line)
            dirty = (dirty - moved) | {new + d[len(old):] for d in moved}
    return placed


def after_end(operation, world):
    """What the operation has happen once its run has ended, before the program starts again."""
    if hasattr(operation, "after_end"):
        operation.after_end(world)


def sweep(operation, base, volume, power_cut):
    counts = base / "changes.txt"
    events = base / "events.txt"
    world = World(base / "count", (volume[0], volume[1] / "count"))
    env = world.env(REELKEEP_TEST_CHANGES=win(counts), REELKEEP_TEST_EVENTS=win(events),
                    **operation.prepare(world))
    run = run_operation(operation, world, env)
    assert run.wait() == 0, run.session.errors()
    after_end(operation, world)
    changes = int(counts.read_text())
    assert changes > 0
    recorded = events.read_text().splitlines()
    assert placed_unflushed(recorded) == [], operation.name
    points = unflushed_at_change(recorded) if power_cut else range(1, changes + 1)
    for k in points:
        world = World(base / str(k), (volume[0], volume[1] / str(k)))
        choices = operation.prepare(world)
        cut = {"REELKEEP_TEST_POWER_CUT": "1"} if power_cut else {}
        run = run_operation(operation, world,
                            world.env(REELKEEP_TEST_CRASH_AT=str(k), **cut, **choices))
        assert run.wait() == CRASHED, \
            f"{operation.name}: no end at moment {k} of {changes}; {run.session.errors()}"
        try:
            after_end(operation, world)
        except AssertionError as failure:
            raise AssertionError(f"{operation.name}, after the end at moment {k} of {changes} "
                                 f"changes: {failure}") from failure
        # The same choices in the file and folder choosers, for the operation run again.
        again = Run(world.exe, world.env(**choices))
        try:
            library = world.library_opened(again)
            check_found(operation, world, library)
            operation.again(world, library, again)
            assert leftovers(operation, world, library) == []
            again.close()
        except AssertionError as failure:
            raise AssertionError(f"{operation.name}, ended at moment {k} of {changes} changes: "
                                 f"{failure}; {again.session.errors()}") from failure
        finally:
            again.wait()
    return changes, len(points)


@pytest.fixture
def volume():
    """Another volume: a drive letter on tmpfs, where renames from the tests' folders fail."""
    mount = pathlib.Path(tempfile.mkdtemp(prefix="reelkeep-volume-", dir="/dev/shm"))
    try:
        with wine_drive(mount) as drive:
            yield drive, mount
    finally:
        shutil.rmtree(mount, ignore_errors=True)


@pytest.mark.parametrize("power_cut", [False, True], ids=["crash", "power cut"])
@pytest.mark.parametrize("operation", OPERATIONS, ids=lambda o: o.name)
def test_the_program_ended_at_any_change_loses_and_blocks_nothing(operation, power_cut, tmp_path,
                                                                  volume):
    started = time.monotonic()
    changes, ended = sweep(operation, tmp_path, volume, power_cut)
    print(f"{operation.name}: {changes} changes, ended at {ended}, "
          f"swept in {time.monotonic() - started:.0f} s")
