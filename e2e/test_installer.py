"""The studio edition's installer, made by makensis and run under Wine for a Windows user of the
test's own: a silent install, an upgrade over a used install, an uninstall that leaves the
user's things, a folder of the user's choosing, and the check for the WebView2 runtime; and
what it does when things go wrong: a full disk, a held file, a second folder, an older
installer, a folder it cannot use, and the exit codes a script relies on."""

import contextlib
import os
import pathlib
import shutil
import subprocess
import sys

import pefile
import pytest

from headless import (BUILD, LAUNCHER, PAGE, REPO, SCRIPT, TIMEOUT, WEBVIEW, WINE_RUN, file_url,
                      poll_until, win)
from test_held_files import hold, let_go

sys.path.insert(0, str(REPO / "installer"))
import package  # noqa: E402

pytestmark = pytest.mark.webview_only

ICON = BUILD / "resources" / "Reelkeep.ico"
UNINSTALL_KEY = (r"HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall"
                 r"\ReelkeepDesktop")
PRODUCT = "Reelkeep Desktop"
# The exit codes the README lists.
EXIT_RUNNING = 3
EXIT_FILE = 4
EXIT_DOWNGRADE = 5
EXIT_FOLDER = 6
PAGE_B = PAGE + b"<!-- the next version -->\n"
# A file that does not compress, so that an installer carrying it needs its size on disk.
BULK = os.urandom(1536 * 1024)


def studio_layout(folder, page, extra=()):
    """The installed layout as the installer ships it: the real Reelkeep.exe, a page and an
    empty tool folder; extra names further page files (bulk.bin is BULK)."""
    folder.mkdir(parents=True)
    shutil.copy2(WEBVIEW, folder / "Reelkeep.exe")
    app = folder / "resources" / "app"
    app.mkdir(parents=True)
    (app / "index.html").write_bytes(page)
    (app / "app.js").write_bytes(SCRIPT)
    for name in extra:
        (app / name).write_bytes(BULK if name == "bulk.bin" else b"// " + name.encode() + b"\n")
    (folder / "resources" / "bin").mkdir()
    return folder


@pytest.fixture(scope="module")
def versions(tmp_path_factory):
    """Installers of three versions: B changes a page file and no longer ships old.js; C is B
    with a large page file more."""
    root = tmp_path_factory.mktemp("installers")
    made = {}
    for name, number, page, extra in (("A", "1.0.0", PAGE, ("old.js",)),
                                      ("B", "1.1.0", PAGE_B, ()),
                                      ("C", "1.2.0", PAGE_B, ("bulk.bin",))):
        layout = studio_layout(root / name, page, extra)
        setup = package.build_installer(layout, ICON, root / package.installer_name(number),
                                        number)
        made[name] = (layout, setup, number)
    return made


def windows_user():
    """The prefix's own user folder: the installer finds the user's folders through the shell,
    which Wine answers from the prefix whatever the environment says."""
    folder = BUILD / "wine" / "prefix" / "drive_c" / "users"
    if not folder.is_dir():
        # The prefix is made on first use.
        wine("cmd", "/c", "exit", check=True)
    users = [p for p in folder.iterdir() if p.name != "Public"]
    assert len(users) == 1, users
    return users[0]


def default_folder():
    return windows_user() / "AppData" / "Local" / "Programs" / PRODUCT


def start_menu_link():
    return (windows_user() / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" /
            "Programs" / (PRODUCT + ".lnk"))


def desktop_link():
    return windows_user() / "Desktop" / (PRODUCT + ".lnk")


def users_things():
    """Where the program keeps the library and the settings when nobody says otherwise."""
    return (windows_user() / "Videos" / "Reelkeep",
            windows_user() / "AppData" / "Roaming" / PRODUCT / "settings.json")


def forget_install():
    shutil.rmtree(default_folder(), ignore_errors=True)
    # Where sessions put the stand-in runtime: beside the program's folder.
    shutil.rmtree(default_folder().parent / "EdgeWebView", ignore_errors=True)
    library, settings = users_things()
    shutil.rmtree(library, ignore_errors=True)
    shutil.rmtree(settings.parent, ignore_errors=True)
    for link in (start_menu_link(), desktop_link()):
        link.unlink(missing_ok=True)
    setup_log().unlink(missing_ok=True)
    reg("delete", UNINSTALL_KEY, "/f")


def setup_log():
    """Where a silent run writes what it could not show (%TEMP%, as Wine sets it)."""
    return windows_user() / "Temp" / "Reelkeep-Desktop-Setup.log"


def log_lines():
    if not setup_log().exists():
        return []
    return setup_log().read_text(encoding="utf-16").splitlines()


@pytest.fixture(autouse=True)
def fresh_user():
    """Each test starts as a user who never installed Reelkeep: the build's prefix is shared by
    every test, so what an install leaves there is taken away before and after."""
    forget_install()
    yield
    forget_install()


def wine(*args, check=False):
    done = subprocess.run([str(WINE_RUN), str(BUILD), *map(str, args)], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=TIMEOUT * 4)
    if check:
        assert done.returncode == 0, args
    return done


def reg(*args):
    return wine("reg", *args).returncode


def uninstall_values(tmp_path):
    """The uninstall key's values ({} when there is none), from reg's export file."""
    exported = tmp_path / "uninstall.reg"
    if reg("export", UNINSTALL_KEY, win(exported), "/y") != 0:
        return {}
    values = {}
    for line in exported.read_text(encoding="utf-16").splitlines()[2:]:
        if not line.startswith('"'):
            continue
        name, _, data = line.partition("=")
        name = name[1:-1]
        if data.startswith("dword:"):
            values[name] = int(data[6:], 16)
        else:
            values[name] = data[1:-1].replace('\\"', '"').replace("\\\\", "\\")
    return values


def windows_name(path):
    """The path as the installer sees it: on drive C: when inside the prefix."""
    drive_c = BUILD / "wine" / "prefix" / "drive_c"
    if path.is_relative_to(drive_c):
        return "C:\\" + str(path.relative_to(drive_c)).replace("/", "\\")
    return win(path)


def run(program, *args):
    """Runs a program (a path, or its Windows name) with the arguments given as they are;
    answers its exit status."""
    name = program if isinstance(program, str) else win(program)
    done = subprocess.run([str(WINE_RUN), str(BUILD), str(LAUNCHER), "--", name, *args],
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=TIMEOUT * 4)
    return done.returncode


def install(setup, folder=None):
    return run(setup, "/S", *([f"/D={win(folder)}"] if folder else []))


def uninstall(folder, tmp_path):
    """Runs the installed uninstaller silently and to its end: it would otherwise hand over to
    a copy of itself and return at once, so it runs from a copy told where the install is."""
    copy = tmp_path / "uninstall-copy.exe"
    shutil.copy2(folder / "uninstall.exe", copy)
    return run(copy, "/S", f"_?={windows_name(folder)}")


def layout_files(folder):
    return sorted(p.relative_to(folder) for p in folder.rglob("*") if p.is_file())


def assert_installed(layout, folder):
    for name in layout_files(layout):
        assert (folder / name).read_bytes() == (layout / name).read_bytes(), name
    assert (folder / "resources" / "bin").is_dir()


def shortcut_target(link):
    """The local path a shell link points at: its link information's base path, in Unicode or,
    as Wine writes it, in the prefix's ANSI code page (1252)."""
    data = link.read_bytes()
    flags = int.from_bytes(data[20:24], "little")
    at = 76
    if flags & 1:  # an item ID list comes first
        at += 2 + int.from_bytes(data[at:at + 2], "little")
    assert flags & 2, "the link has no link information"
    info = data[at:]
    if int.from_bytes(info[4:8], "little") >= 0x24:
        start = end = int.from_bytes(info[28:32], "little")
        while info[end:end + 2] != b"\0\0":
            end += 2
        return info[start:end].decode("utf-16-le")
    start = int.from_bytes(info[16:20], "little")
    return info[start:info.index(b"\0", start)].decode("cp1252")


def icon_images(path):
    """The images of an icon file, or of every icon resource of a program."""
    if path.suffix == ".ico":
        data = path.read_bytes()
        entries = (data[6 + 16 * i:22 + 16 * i] for i in range(int.from_bytes(data[4:6], "little")))
        return sorted(data[int.from_bytes(e[12:16], "little"):][:int.from_bytes(e[8:12], "little")]
                      for e in entries)
    program = pefile.PE(str(path))
    icons = next(t for t in program.DIRECTORY_ENTRY_RESOURCE.entries
                 if t.id == pefile.RESOURCE_TYPE["RT_ICON"])
    return sorted(program.get_data(language.data.struct.OffsetToData, language.data.struct.Size)
                  for icon in icons.directory.entries for language in icon.directory.entries)


def test_a_silent_install_lays_out_the_program_registers_it_and_it_starts(
        tmp_path, profile, start, versions):
    layout, setup, number = versions["A"]
    assert install(setup) == 0
    folder = default_folder()
    assert_installed(layout, folder)

    assert shortcut_target(start_menu_link()) == windows_name(folder / "Reelkeep.exe")
    assert not desktop_link().exists()
    assert icon_images(setup) == icon_images(folder / "uninstall.exe") == icon_images(ICON)

    values = uninstall_values(tmp_path)
    quoted_exe = f'"{windows_name(folder / "Reelkeep.exe")}"'
    quoted_uninstaller = f'"{windows_name(folder / "uninstall.exe")}"'
    assert {name: values.get(name) for name in (
        "DisplayName", "DisplayVersion", "Publisher", "DisplayIcon", "InstallLocation",
        "UninstallString", "QuietUninstallString", "NoModify", "NoRepair")} == {
        "DisplayName": PRODUCT, "DisplayVersion": number, "Publisher": "Reelkeep Software",
        "DisplayIcon": quoted_exe + ",0", "InstallLocation": f'"{windows_name(folder)}"',
        "UninstallString": quoted_uninstaller,
        "QuietUninstallString": f"{quoted_uninstaller} /S _?={windows_name(folder)}",
        "NoModify": 1, "NoRepair": 1}
    size = sum(p.stat().st_size for p in folder.rglob("*") if p.is_file()) / 1024
    assert abs(values["EstimatedSize"] - size) <= size / 10, (values["EstimatedSize"], size)

    # The session puts the build's Reelkeep.exe in place: the same bytes, as checked above.
    session = start(folder / "Reelkeep.exe")
    session.until("navigate")
    library = profile.home / "Videos" / "Reelkeep"
    session.call({"op": "root"})
    assert session.reply(1)["value"] == {
        "chooseLibrary": True, "edition": "studio", "name": "Reelkeep", "path": win(library),
        "url": file_url(library) + "/"}
    session.close()


def test_an_upgrade_replaces_the_program_and_keeps_the_library_and_settings(
        tmp_path, profile, start, versions):
    layout_b, setup_b, number_b = versions["B"]
    assert install(versions["A"][1]) == 0
    folder = default_folder()
    library = tmp_path / "Matches" / "Reelkeep"
    library.mkdir(parents=True)
    profile.save_library(win(library))
    settings = profile.settings.read_bytes()
    session = start(folder / "Reelkeep.exe")
    session.until("navigate")
    session.close()
    video = library / "video" / "Final.mp4"
    video.parent.mkdir()
    video.write_bytes(b"the final")

    assert install(setup_b) == 0
    assert_installed(layout_b, folder)
    assert not (folder / "resources" / "app" / "old.js").exists(), "a file A shipped and B not"
    assert profile.settings.read_bytes() == settings
    assert video.read_bytes() == b"the final"
    assert (library / "app" / "index.html").read_bytes() == PAGE
    assert uninstall_values(tmp_path)["DisplayVersion"] == number_b


def test_a_silent_upgrade_while_reelkeep_runs_from_the_folder_changes_nothing(
        tmp_path, start, versions):
    layout_a, setup_a, number_a = versions["A"]
    assert install(setup_a) == 0
    folder = default_folder()
    installed = layout_files(layout_a) + [pathlib.Path("uninstall.exe"),
                                          pathlib.Path("installed-files.txt")]
    before = {name: (folder / name).read_bytes() for name in installed}
    session = start(folder / "Reelkeep.exe")
    session.until("navigate")

    assert install(versions["B"][1]) == EXIT_RUNNING
    assert {name: (folder / name).read_bytes() for name in installed} == before
    assert uninstall_values(tmp_path)["DisplayVersion"] == number_a
    session.close()


def test_uninstall_takes_what_was_installed_and_leaves_the_users_things(tmp_path, versions):
    assert install(versions["A"][1]) == 0
    folder = default_folder()
    library, settings = users_things()
    users = [library / "video" / "Final.mp4", settings,
             folder / "resources" / "bin" / "ffmpeg.exe",
             # A library may be anywhere, even in the program's folder.
             folder / "Library" / "video" / "Semi.mp4"]
    for path in users:
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(path.name.encode())

    assert uninstall(folder, tmp_path) == 0
    assert sorted(p.relative_to(folder) for p in folder.rglob("*")) == [
        pathlib.Path(p) for p in ("Library", "Library/video", "Library/video/Semi.mp4",
                                  "resources", "resources/bin", "resources/bin/ffmpeg.exe")]
    for path in users:
        assert path.read_bytes() == path.name.encode()
    assert not start_menu_link().exists()
    assert uninstall_values(tmp_path) == {}


def test_a_folder_with_blanks_and_accents_is_installed_upgraded_and_removed(tmp_path, versions):
    layout_a, setup_a, _ = versions["A"]
    folder = tmp_path / "Vidéos d'équipe" / "Reelkeep Ørsted"
    assert install(setup_a, folder) == 0
    assert_installed(layout_a, folder)
    assert shortcut_target(start_menu_link()) == win(folder / "Reelkeep.exe")
    assert uninstall_values(tmp_path)["InstallLocation"] == f'"{win(folder)}"'

    # The next version finds it through the uninstall entry.
    assert install(versions["B"][1]) == 0
    assert_installed(versions["B"][0], folder)
    assert not default_folder().exists()

    assert uninstall(folder, tmp_path) == 0
    assert not folder.exists()
    assert folder.parent.is_dir()


@pytest.fixture(scope="module")
def runtime_probe(tmp_path_factory):
    probe = tmp_path_factory.mktemp("probe") / "probe.exe"
    subprocess.run(["makensis", "-V1", f"-DOUTFILE={probe}",
                    str(REPO / "e2e" / "webview2_probe.nsi")], check=True)
    return probe


def runtime_folder(root, version, dll=True):
    folder = root / "EdgeWebView" / version
    (folder / "EBWebView" / "x64").mkdir(parents=True)
    if dll:
        (folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll").write_bytes(b"MZ")
    return folder


@pytest.mark.parametrize("version, dll, found", [
    (None, False, False),
    ("131.0.2903.70", True, True),
    ("131.0.2903.70", False, False),
    ("80.0.361.48", True, False),  # older than the program accepts
])
def test_the_runtime_check_finds_the_users_runtime_as_the_program_does(
        tmp_path, runtime_probe, version, dll, found):
    # The installer itself installs without a runtime (the first test has none); its page is
    # interactive only, so the check is run on its own.
    options = [f"--runtime={win(runtime_folder(tmp_path, version, dll))}"] if version else []
    done = subprocess.run([str(WINE_RUN), str(BUILD), str(LAUNCHER), *options, "--",
                           win(runtime_probe)], stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          timeout=TIMEOUT * 4)
    assert done.returncode == (11 if found else 10)


def test_the_runtime_check_reads_the_machines_entry_and_the_installed_version(
        tmp_path, runtime_probe):
    # The updater's folder is half removed; the installed version's folder beside it serves.
    stale = runtime_folder(tmp_path, "120.0.2210.91", dll=False)
    runtime_folder(tmp_path, "131.0.2903.70")
    machine = r"HKEY_LOCAL_MACHINE\Software\WOW6432Node\Microsoft\EdgeUpdate"
    client = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
    entries = tmp_path / "runtime.reg"
    entries.write_text("\r\n".join([
        "Windows Registry Editor Version 5.00", "",
        f"[{machine}\\ClientState\\{client}]",
        '"EBWebView"="' + win(stale).replace("\\", "\\\\") + '"', "",
        f"[{machine}\\Clients\\{client}]", '"pv"="131.0.2903.70"', ""]), encoding="utf-16")
    assert reg("import", win(entries)) == 0
    try:
        assert run(runtime_probe) == 11
    finally:
        for key in ("ClientState", "Clients"):
            reg("delete", f"{machine}\\{key}\\{client}", "/f")


CHANNELS = {"stable": "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
            "beta": "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
            "dev": "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
            "canary": "{65C35B14-6C1D-4122-AC46-7148CC9D6497}"}
USER_UPDATER = r"HKEY_CURRENT_USER\Software\Microsoft\EdgeUpdate\ClientState"
MACHINE_UPDATER = r"HKEY_LOCAL_MACHINE\Software\WOW6432Node\Microsoft\EdgeUpdate\ClientState"
USER_POLICY = (r"HKEY_CURRENT_USER\Software\Policies\Microsoft\Edge\WebView2"
               r"\BrowserExecutableFolder")


@contextlib.contextmanager
def registry(tmp_path, entries):
    """Sets {key: (value name, text)} while the block runs."""
    lines = ["Windows Registry Editor Version 5.00", ""]
    for key, (name, text) in entries.items():
        lines += [f"[{key}]", f'"{name}"="' + text.replace("\\", "\\\\") + '"', ""]
    imported = tmp_path / "entries.reg"
    imported.write_text("\r\n".join(lines), encoding="utf-16")
    assert reg("import", win(imported)) == 0
    try:
        yield
    finally:
        for key in entries:
            reg("delete", key, "/f")


def fixed_runtime(folder):
    """A runtime folder as a browser-folder setting names it: the DLL below it directly."""
    (folder / "EBWebView" / "x64").mkdir(parents=True)
    (folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll").write_bytes(b"MZ")
    return folder


@pytest.mark.parametrize("case, found", [
    ("beta channel of the user", True),
    ("canary channel of the machine", True),
    ("policy names a runtime folder", True),
    ("variable names a runtime folder", True),
    ("variable names one relative to the program", True),
    ("variable names the browser's own folder", False),
    # A browser folder, when set, is the only place looked at.
    ("variable names an empty folder, a runtime is installed", False),
])
def test_the_runtime_check_looks_where_the_program_looks(tmp_path, runtime_probe, case, found):
    probe = tmp_path / "Program" / "probe.exe"
    probe.parent.mkdir()
    shutil.copy2(runtime_probe, probe)
    version = runtime_folder(tmp_path, "131.0.2903.70")
    fixed = fixed_runtime(tmp_path / "Fixed")
    entries, options = {}, []
    if case == "beta channel of the user":
        entries[USER_UPDATER + "\\" + CHANNELS["beta"]] = ("EBWebView", win(version))
    elif case == "canary channel of the machine":
        entries[MACHINE_UPDATER + "\\" + CHANNELS["canary"]] = ("EBWebView", win(version))
    elif case == "policy names a runtime folder":
        entries[USER_POLICY] = ("Reelkeep.exe", win(fixed))
    elif case == "variable names a runtime folder":
        options.append(f"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER={win(fixed)}")
    elif case == "variable names one relative to the program":
        fixed_runtime(probe.parent / "runtime")
        options.append("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=runtime")
    elif case == "variable names the browser's own folder":
        browser = fixed_runtime(tmp_path / "Edge" / "Application" / "131.0.2903.70")
        options.append(f"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER={win(browser)}")
    else:
        (tmp_path / "Empty").mkdir()
        options += [f"--runtime={win(version)}",
                    f"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER={win(tmp_path / 'Empty')}"]
    with registry(tmp_path, entries):
        done = subprocess.run([str(WINE_RUN), str(BUILD), str(LAUNCHER), *options, "--",
                               win(probe)], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=TIMEOUT * 4)
    assert done.returncode == (11 if found else 10)


def folder_contents(folder):
    """Every file below folder with its bytes, and every folder."""
    return {p.relative_to(folder): p.read_bytes() if p.is_file() else None
            for p in folder.rglob("*")}


@contextlib.contextmanager
def small_drive(folder, kilobytes, read_only=False):
    """A memory file system of the given size mounted on folder while the block runs."""
    folder.mkdir(parents=True, exist_ok=True)
    options = f"size={kilobytes}k" + (",ro" if read_only else "")
    subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", str(folder)], check=True)
    try:
        yield folder
    finally:
        subprocess.run(["umount", str(folder)], check=True)


def size_on_disk(folder):
    """What the files below folder take on a memory file system, in KB (pages of 4 KB)."""
    return sum(-(-p.stat().st_size // 4096) * 4 for p in folder.rglob("*") if p.is_file())


def test_an_upgrade_that_fills_the_disk_leaves_the_earlier_version_working(
        tmp_path, start, versions):
    # C stages a page file larger than the drive's room left, after the user's ffmpeg.exe.
    layout_a, setup_a, number_a = versions["A"]
    ffmpeg = os.urandom(900 * 1024)
    room = size_on_disk(layout_a) + 2 * 4 + len(ffmpeg) // 1024 + 1024
    with small_drive(tmp_path / "drive", room) as drive:
        folder = drive / "Reelkeep"
        assert install(setup_a, folder) == 0
        (folder / "resources" / "bin" / "ffmpeg.exe").write_bytes(ffmpeg)
        before = folder_contents(folder)
        assert len(BULK) > (room - size_on_disk(folder)) * 1024

        assert install(versions["C"][1], folder) == EXIT_FILE
        assert folder_contents(folder) == before
        assert uninstall_values(tmp_path)["DisplayVersion"] == number_a
        assert shortcut_target(start_menu_link()) == win(folder / "Reelkeep.exe")
        session = start(folder / "Reelkeep.exe")
        session.until("navigate")
        session.close()
        # Its uninstaller works too.
        assert uninstall(folder, tmp_path) == 0
        assert not (folder / "Reelkeep.exe").exists()
        assert (folder / "resources" / "bin" / "ffmpeg.exe").read_bytes() == ffmpeg


def test_a_run_ended_while_moving_files_is_undone_by_the_next(tmp_path, versions):
    # As a power cut leaves the folders a run moves files through: C staged, two of A's files
    # moved aside and three of C's in place, one of them a file A did not ship.
    assert install(versions["A"][1]) == 0
    folder = default_folder()
    layout_c = versions["C"][0]
    staged, aside = folder / ".setup-new", folder / ".setup-old"
    shutil.copytree(layout_c, staged)
    (staged / "installed-files.txt").write_bytes(
        package.installed_list(*package.layout_entries(layout_c)))
    shutil.copy2(folder / "uninstall.exe", staged / "uninstall.exe")
    for name in ("Reelkeep.exe", "resources/app/index.html"):
        (aside / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).rename(aside / name)
    for name in ("Reelkeep.exe", "resources/app/index.html", "resources/app/bulk.bin"):
        (staged / name).rename(folder / name)

    layout_b, setup_b, _ = versions["B"]
    assert install(setup_b) == 0
    assert_installed(layout_b, folder)
    assert sorted(layout_files(folder)) == sorted(
        layout_files(layout_b) + [pathlib.Path("installed-files.txt"),
                                  pathlib.Path("uninstall.exe")])
    assert not staged.exists() and not aside.exists()


def test_a_first_install_onto_a_full_disk_leaves_nothing(tmp_path, versions):
    with small_drive(tmp_path / "drive", 1024) as drive:
        assert install(versions["C"][1], drive / "Reelkeep") == EXIT_FILE
        assert list(drive.iterdir()) == []
    assert uninstall_values(tmp_path) == {}
    assert not start_menu_link().exists()
    assert any("could not be written" in line for line in log_lines()), log_lines()


def test_a_folder_that_cannot_be_written_gets_no_entry_and_no_shortcut(tmp_path, versions):
    with small_drive(tmp_path / "drive", 64, read_only=True) as drive:
        assert install(versions["A"][1], drive / "Reelkeep") == EXIT_FILE
    assert uninstall_values(tmp_path) == {}
    assert not start_menu_link().exists()


def test_an_upgrade_over_a_held_page_file_changes_nothing(tmp_path, versions):
    # As a virus scanner or an editor holds a file: open without sharing.
    layout_a, setup_a, number_a = versions["A"]
    assert install(setup_a) == 0
    folder = default_folder()
    before = folder_contents(folder)
    holder = hold(folder / "resources" / "app" / "index.html")
    try:
        assert install(versions["B"][1]) == EXIT_FILE
    finally:
        let_go(holder)
    assert folder_contents(folder) == before
    assert uninstall_values(tmp_path)["DisplayVersion"] == number_a


def test_installing_to_another_folder_moves_the_install_and_keeps_the_users_tools(
        tmp_path, versions):
    assert install(versions["A"][1]) == 0
    old = default_folder()
    ffmpeg = old / "resources" / "bin" / "ffmpeg.exe"
    ffmpeg.write_bytes(b"the user's ffmpeg")
    layout_b, setup_b, number_b = versions["B"]
    new = tmp_path / "Apps" / "Reelkeep"

    assert install(setup_b, new) == 0
    assert_installed(layout_b, new)
    # The old install went through its own uninstaller: what the user added stays.
    assert layout_files(old) == [pathlib.Path("resources/bin/ffmpeg.exe")]
    assert ffmpeg.read_bytes() == b"the user's ffmpeg"
    values = uninstall_values(tmp_path)
    assert (values["DisplayVersion"], values["InstallLocation"]) == (number_b, f'"{win(new)}"')
    assert shortcut_target(start_menu_link()) == win(new / "Reelkeep.exe")


def test_an_uninstaller_leaves_the_entry_and_shortcuts_of_another_folder_alone(
        tmp_path, versions):
    layout_a, setup_a, _ = versions["A"]
    assert install(setup_a) == 0
    folder = default_folder()
    entry = uninstall_values(tmp_path)
    link = start_menu_link().read_bytes()

    # Copied alone, it refuses: there is no install around it.
    stray = tmp_path / "Downloads" / "uninstall.exe"
    stray.parent.mkdir()
    shutil.copy2(folder / "uninstall.exe", stray)
    assert run(stray, "/S", f"_?={win(stray.parent)}") == EXIT_FOLDER
    # A copy of the whole install removes itself, and nothing that belongs to the first.
    copy = tmp_path / "Copy" / "Reelkeep"
    shutil.copytree(folder, copy)
    assert uninstall(copy, tmp_path) == 0
    assert not copy.exists()

    assert uninstall_values(tmp_path) == entry
    assert start_menu_link().read_bytes() == link
    assert_installed(layout_a, folder)


def test_an_older_installer_replaces_a_newer_install_only_when_told_to(tmp_path, versions):
    layout_a, setup_a, number_a = versions["A"]
    layout_b, setup_b, number_b = versions["B"]
    assert install(setup_b) == 0
    folder = default_folder()
    before = folder_contents(folder)

    assert run(setup_a, "/S") == EXIT_DOWNGRADE
    assert folder_contents(folder) == before
    assert uninstall_values(tmp_path)["DisplayVersion"] == number_b
    assert any(number_b in line and "/ALLOWDOWNGRADE" in line for line in log_lines())

    assert run(setup_a, "/S", "/ALLOWDOWNGRADE") == 0
    assert_installed(layout_a, folder)
    assert uninstall_values(tmp_path)["DisplayVersion"] == number_a


def test_the_quiet_uninstall_string_waits_and_passes_the_exit_code_on(
        tmp_path, start, versions):
    assert install(versions["A"][1]) == 0
    folder = default_folder()
    # As Settings runs it: the command line as written, the program first.
    command = uninstall_values(tmp_path)["QuietUninstallString"]
    program, _, arguments = command[1:].partition('" ')

    session = start(folder / "Reelkeep.exe")
    session.until("navigate")
    assert run(program, *arguments.split(" ")) == EXIT_RUNNING
    assert (folder / "Reelkeep.exe").exists()
    session.close()
    # The stand-in runtime's record of the session.
    session.runtime_log.unlink()

    assert run(program, *arguments.split(" ")) == 0
    assert not (folder / "Reelkeep.exe").exists()
    assert uninstall_values(tmp_path) == {}
    # The uninstaller's own file goes once the process that ran it has ended.
    poll_until("the uninstaller's folder to go", folder.exists, lambda exists: not exists)


@pytest.mark.parametrize("argument", [
    '/D="{folder}"',     # quoted, which NSIS does not take
    "/D={file}",         # a file, not a folder
    "/D={long}",         # longer than NSIS reads a command line
], ids=["quoted", "file", "long"])
def test_a_folder_that_cannot_be_used_fails_instead_of_installing_elsewhere(
        tmp_path, versions, argument):
    a_file = tmp_path / "notes.txt"
    a_file.write_text("mine")
    long = tmp_path / ("x" * 200) / ("y" * 200) / ("z" * 200) / ("w" * 200) / ("v" * 300)
    given = argument.format(folder=win(tmp_path / "Reelkeep"), file=win(a_file), long=win(long))
    assert run(versions["A"][1], "/S", given) == EXIT_FOLDER
    assert not default_folder().exists()
    assert uninstall_values(tmp_path) == {}
    assert a_file.read_text() == "mine"


def test_a_folder_holding_the_users_own_file_under_an_installed_name_is_refused(
        tmp_path, versions):
    folder = tmp_path / "Tools"
    folder.mkdir()
    (folder / "uninstall.exe").write_bytes(b"the user's own uninstaller")
    assert install(versions["A"][1], folder) == EXIT_FOLDER
    assert folder_contents(folder) == {pathlib.Path("uninstall.exe"): b"the user's own uninstaller"}
    assert uninstall_values(tmp_path) == {}


def test_the_estimated_size_counts_what_was_installed_only(tmp_path, versions):
    layout_a, setup_a, _ = versions["A"]
    assert install(setup_a) == 0
    folder = default_folder()
    # A library kept in the program's folder, then an upgrade.
    (folder / "Library" / "video").mkdir(parents=True)
    (folder / "Library" / "video" / "Final.mp4").write_bytes(bytes(4 * 1024 * 1024))
    layout_b, setup_b, _ = versions["B"]
    assert install(setup_b) == 0
    shipped = (sum(p.stat().st_size for p in layout_b.rglob("*") if p.is_file()) +
               (folder / "uninstall.exe").stat().st_size +
               (folder / "installed-files.txt").stat().st_size) / 1024
    size = uninstall_values(tmp_path)["EstimatedSize"]
    assert abs(size - shipped) <= 8, (size, shipped)


def test_a_silent_install_without_the_runtime_says_so_in_its_log(tmp_path, versions):
    assert install(versions["A"][1]) == 0
    assert [line for line in log_lines() if "WebView2 Runtime was not found" in line] == [
        f"{PRODUCT} 1.0.0: installed in {windows_name(default_folder())}, but the Microsoft Edge "
        "WebView2 Runtime was not found: install it from "
        "https://developer.microsoft.com/microsoft-edge/webview2/ before opening Reelkeep Desktop."]


def test_the_installed_program_carries_the_version_it_was_built_with(versions):
    assert install(versions["A"][1]) == 0
    program = pefile.PE(str(default_folder() / "Reelkeep.exe"))
    strings = {key: value for info in program.FileInfo[0] if info.Key == b"StringFileInfo"
               for table in info.StringTable for key, value in table.entries.items()}
    version = (REPO / "VERSION").read_text().strip().encode()
    assert (strings[b"FileVersion"], strings[b"ProductVersion"]) == (version, version)
    assert strings[b"ProductName"] == PRODUCT.encode()
