"""The studio edition's installer, made by makensis and run under Wine for a Windows user of the
test's own: a silent install, an upgrade over a used install, an uninstall that leaves the
user's things, a folder of the user's choosing, and the check for the WebView2 runtime."""

import pathlib
import shutil
import subprocess
import sys

import pefile
import pytest

from headless import (BUILD, LAUNCHER, PAGE, REPO, SCRIPT, TIMEOUT, WEBVIEW, WINE_RUN, file_url,
                      win)

sys.path.insert(0, str(REPO / "installer"))
import package  # noqa: E402

pytestmark = pytest.mark.webview_only

ICON = BUILD / "resources" / "Reelkeep.ico"
UNINSTALL_KEY = (r"HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall"
                 r"\ReelkeepDesktop")
PRODUCT = "Reelkeep Desktop"
EXIT_RUNNING = 2
PAGE_B = PAGE + b"<!-- the next version -->\n"


def studio_layout(folder, page, extra=()):
    """The installed layout as the installer ships it: the real Reelkeep.exe, a page and an
    empty tool folder; extra names further page files."""
    folder.mkdir(parents=True)
    shutil.copy2(WEBVIEW, folder / "Reelkeep.exe")
    app = folder / "resources" / "app"
    app.mkdir(parents=True)
    (app / "index.html").write_bytes(page)
    (app / "app.js").write_bytes(SCRIPT)
    for name in extra:
        (app / name).write_bytes(b"// " + name.encode() + b"\n")
    (folder / "resources" / "bin").mkdir()
    return folder


@pytest.fixture(scope="module")
def versions(tmp_path_factory):
    """Installers of two versions: B changes a page file and no longer ships old.js."""
    root = tmp_path_factory.mktemp("installers")
    made = {}
    for name, number, page, extra in (("A", "1.0.0", PAGE, ("old.js",)),
                                      ("B", "1.1.0", PAGE_B, ())):
        layout = studio_layout(root / name, page, extra)
        setup = package.build_installer(layout, ICON, root / package.installer_name(number),
                                        number)
        made[name] = (layout, setup, number)
    return made


def windows_user():
    """The prefix's own user folder: the installer finds the user's folders through the shell,
    which Wine answers from the prefix whatever the environment says."""
    users = [p for p in (BUILD / "wine" / "prefix" / "drive_c" / "users").iterdir()
             if p.name != "Public"]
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
    reg("delete", UNINSTALL_KEY, "/f")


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
    """Runs a program with the arguments given as they are; answers its exit status."""
    done = subprocess.run([str(WINE_RUN), str(BUILD), str(LAUNCHER), "--", win(program), *args],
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
        "UninstallString": quoted_uninstaller, "QuietUninstallString": quoted_uninstaller + " /S",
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
