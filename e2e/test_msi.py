"""The studio edition's Windows Installer package, made by wixl and run by Wine's msiexec in the
test's prefix: a silent install for every user, the program started from its shortcut's
target, upgrades (a newer version, a rebuild of the same one, one while Reelkeep runs), a
refused downgrade, a repair and an uninstall that leaves the user's things; the per-user setup
program and the package refusing each other; and the release as installer/release.py makes it:
signed with a throwaway certificate or said to be unsigned, with its checksums and a winget
manifest set checked against the manifest schema and the README."""

import pathlib
import re
import shutil
import subprocess
import sys

import pytest

from headless import BUILD, PAGE, REPO, TIMEOUT, WINE_RUN, win
from test_held_files import hold, let_go
from test_installer import (PAGE_B, PRODUCT, default_folder, forget_install, install, log_lines,
                            shortcut_target, studio_layout, users_things, windows_name,
                            windows_user)

sys.path.insert(0, str(REPO / "installer"))
import msi  # noqa: E402
import package  # noqa: E402
import winget  # noqa: E402

pytestmark = pytest.mark.webview_only

ICON = BUILD / "resources" / "Reelkeep.ico"
DRIVE_C = BUILD / "wine" / "prefix" / "drive_c"
FOLDER = DRIVE_C / "Program Files" / PRODUCT
MACHINE_UNINSTALL = r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall"
# Windows Installer's exit codes.
SUCCESS = 0
INSTALL_FAILURE = 1603
REBOOT_REQUIRED = 3010
# The setup program's code for "the other install is present" (the README's table).
EXIT_OTHER_INSTALL = 7
# Runs msiexec and prints its exit code whole: the status Linux sees keeps only its low byte.
EXIT_SCRIPT = "@msiexec %*\r\n@echo exit=%ERRORLEVEL%\r\n"


@pytest.fixture(scope="module")
def packages(tmp_path_factory):
    """Packages of the layouts of two versions (B changes a page file and no longer ships
    old.js), and A built a second time: the same version with another product code."""
    root = tmp_path_factory.mktemp("packages")
    made = {}
    for name, number, page, extra in (("A", "1.0.0", PAGE, ("old.js",)),
                                      ("B", "1.1.0", PAGE_B, ())):
        layout = studio_layout(root / name, page, extra)
        made[name] = (layout, msi.build_msi(layout, ICON, root / msi.msi_name(number), number),
                      number)
    layout_a, _, number_a = made["A"]
    made["A again"] = (layout_a, msi.build_msi(layout_a, ICON, root / "again.msi", number_a),
                       number_a)
    made["setup A"] = (layout_a, package.build_installer(
        layout_a, ICON, root / package.installer_name(number_a), number_a), number_a)
    (root / "exit.cmd").write_text(EXIT_SCRIPT)
    made["exit script"] = root / "exit.cmd"
    return made


def wine(*args):
    return subprocess.run([str(WINE_RUN), str(BUILD), *map(str, args)], stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          timeout=TIMEOUT * 4).returncode


def msiexec(packages, *args):
    """Runs msiexec with the arguments; answers its exit code."""
    done = subprocess.run([str(WINE_RUN), str(BUILD), "cmd", "/c", win(packages["exit script"]),
                           *map(str, args)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=TIMEOUT * 4)
    codes = re.findall(rb"^exit=(-?\d+)\r?$", done.stdout, re.MULTILINE)
    assert len(codes) == 1, done.stdout
    return int(codes[0])


def product_code(path):
    return winget.msi_property(path, "ProductCode")


def machine_entries():
    """The Settings > Apps entries of the product that Windows Installer made, by product
    code: {code: {value name: data}}."""
    done = subprocess.run([str(WINE_RUN), str(BUILD), "reg", "query", MACHINE_UNINSTALL, "/s"],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=TIMEOUT * 4)
    entries, values = {}, None
    for line in done.stdout.decode(errors="replace").splitlines():
        if line.startswith("HKEY_"):
            values = entries.setdefault(line.rpartition("\\")[2], {})
        elif values is not None and line.startswith("    "):
            name, kind, data = (line.strip().split("    ", 2) + ["", ""])[:3]
            values[name] = int(data, 16) if kind == "REG_DWORD" else data
    return {code: values for code, values in entries.items()
            if values.get("DisplayName") == PRODUCT and values.get("WindowsInstaller") == 1}


def start_menu_links():
    """The Start menu entries named after the product. Windows puts a per-machine package's
    shortcut in the menu of all users; Wine's msi puts it in the installing user's."""
    menus = (DRIVE_C / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" / "Programs",
             windows_user() / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" /
             "Programs")
    return [menu / (PRODUCT + ".lnk") for menu in menus if (menu / (PRODUCT + ".lnk")).exists()]


def forget_machine_install(packages):
    for code in machine_entries():
        assert msiexec(packages, "/x", code, "/qn") == SUCCESS
    shutil.rmtree(FOLDER, ignore_errors=True)


@pytest.fixture(autouse=True)
def fresh_computer(packages):
    """Each test starts on a computer where Reelkeep was never installed, by either installer."""
    forget_machine_install(packages)
    forget_install()
    yield
    forget_machine_install(packages)
    forget_install()


def layout_files(folder):
    return sorted(p.relative_to(folder) for p in folder.rglob("*") if p.is_file())


def assert_installed(layout):
    assert layout_files(FOLDER) == layout_files(layout)
    for name in layout_files(layout):
        assert (FOLDER / name).read_bytes() == (layout / name).read_bytes(), name
    assert (FOLDER / "resources" / "bin").is_dir()


def table(path, name):
    """The rows of a table of the package, as msiinfo exports them."""
    text = subprocess.run(["msiinfo", "export", str(path), name], check=True,
                          capture_output=True, text=True).stdout
    return [row.split("\t") for row in text.splitlines()[3:]]


def test_a_silent_install_lays_out_the_program_for_every_user_and_it_starts(
        profile, start, packages):
    layout, setup, number = packages["A"]
    assert msiexec(packages, "/i", win(setup), "/qn") == SUCCESS
    assert_installed(layout)

    links = start_menu_links()
    assert len(links) == 1, links
    program = windows_name(FOLDER / "Reelkeep.exe")
    assert program == r"C:\Program Files\Reelkeep Desktop\Reelkeep.exe"
    assert shortcut_target(links[0]) == program
    # Wine's msi does not set shortcut properties: the package carries the program's id for
    # Windows to set on the shortcut.
    assert table(setup, "MsiShortcutProperty") == [
        ["StartMenuAppUserModelId", "StartMenuShortcut", "System.AppUserModel.ID",
         "ReelkeepSoftware.ReelkeepDesktop"]]

    entries = machine_entries()
    assert list(entries) == [product_code(setup)]
    entry = entries[product_code(setup)]
    assert {name: entry.get(name) for name in ("DisplayName", "DisplayVersion", "Publisher",
                                               "NoModify")} == {
        "DisplayName": PRODUCT, "DisplayVersion": number, "Publisher": "Reelkeep Software",
        "NoModify": 1}
    # Settings > Apps shows a package's icon from the copy Windows Installer keeps.
    kept = DRIVE_C / "windows" / "Installer" / product_code(setup) / "Reelkeep.ico"
    assert kept.read_bytes() == ICON.read_bytes()

    session = start(FOLDER / "Reelkeep.exe")
    session.until("navigate")
    library = profile.home / "Videos" / "Reelkeep"
    session.call({"op": "root"})
    value = session.reply(1)["value"]
    assert (value["edition"], value["path"]) == ("studio", win(library))
    session.close()


def test_a_newer_package_or_a_rebuild_upgrades_in_place_and_an_older_one_is_refused(
        tmp_path, packages):
    layout_a, setup_a, number_a = packages["A"]
    layout_b, setup_b, number_b = packages["B"]
    assert msiexec(packages, "/i", win(setup_a), "/qn") == SUCCESS
    # The same version built again replaces the first build rather than installing beside it.
    assert msiexec(packages, "/i", win(packages["A again"][1]), "/qn") == SUCCESS
    assert list(machine_entries()) == [product_code(packages["A again"][1])]
    ffmpeg = FOLDER / "resources" / "bin" / "ffmpeg.exe"
    ffmpeg.write_bytes(b"the user's ffmpeg")

    assert msiexec(packages, "/i", win(setup_b), "/qn") == SUCCESS
    assert_installed_with(layout_b, ["resources/bin/ffmpeg.exe"])
    assert not (FOLDER / "resources" / "app" / "old.js").exists(), "a file A shipped and B not"
    entries = machine_entries()
    assert list(entries) == [product_code(setup_b)]
    assert entries[product_code(setup_b)]["DisplayVersion"] == number_b

    before = folder_contents(FOLDER)
    log = tmp_path / "downgrade.log"
    assert msiexec(packages, "/i", win(setup_a), "/qn", "/l*v", win(log)) == INSTALL_FAILURE
    assert folder_contents(FOLDER) == before
    assert list(machine_entries()) == [product_code(setup_b)]
    # The refusal is the package's launch condition, which names the versions.
    assert re.search(r"NEWERFOUND = \{", log.read_text(errors="replace"))
    assert [row for row in table(setup_a, "LaunchCondition") if "NEWERFOUND" in row[0]] == [
        ["Installed OR NOT NEWERFOUND",
         f"A newer version of {PRODUCT} is installed on this computer; this package, version "
         f"{number_a}, leaves it as it is. To go back to {number_a}, remove {PRODUCT} in "
         "Settings > Apps first."]]


def assert_installed_with(layout, added):
    assert layout_files(FOLDER) == sorted(layout_files(layout) + [pathlib.Path(a) for a in added])
    for name in layout_files(layout):
        assert (FOLDER / name).read_bytes() == (layout / name).read_bytes(), name


def folder_contents(folder):
    return {p.relative_to(folder): p.read_bytes() if p.is_file() else None
            for p in folder.rglob("*")}


def test_a_repair_puts_back_deleted_files(packages):
    layout, setup, _ = packages["A"]
    assert msiexec(packages, "/i", win(setup), "/qn") == SUCCESS
    (FOLDER / "Reelkeep.exe").unlink()
    (FOLDER / "resources" / "app" / "index.html").unlink()
    # What msiexec /f sets; Wine's msiexec answers 1 to /f itself without repairing anything.
    assert msiexec(packages, "/i", product_code(setup), "REINSTALL=ALL", "REINSTALLMODE=omus",
                   "/qn") == SUCCESS
    assert_installed(layout)


def test_uninstall_removes_what_it_installed_and_leaves_the_users_things(packages):
    _, setup, _ = packages["A"]
    assert msiexec(packages, "/i", win(setup), "/qn") == SUCCESS
    library, settings = users_things()
    users = [library / "video" / "Final.mp4", settings,
             FOLDER / "resources" / "bin" / "ffmpeg.exe",
             # A library may be anywhere, even in the program's folder.
             FOLDER / "Library" / "video" / "Semi.mp4"]
    for path in users:
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(path.name.encode())

    assert msiexec(packages, "/x", win(setup), "/qn") == SUCCESS
    assert sorted(p.relative_to(FOLDER) for p in FOLDER.rglob("*")) == [
        pathlib.Path(p) for p in ("Library", "Library/video", "Library/video/Semi.mp4",
                                  "resources", "resources/bin", "resources/bin/ffmpeg.exe")]
    for path in users:
        assert path.read_bytes() == path.name.encode()
    assert start_menu_links() == []
    assert machine_entries() == {}


def test_the_setup_program_and_the_package_refuse_each_other(tmp_path, packages):
    _, setup, _ = packages["A"]
    per_user = packages["setup A"][1]
    code = product_code(setup)
    assert msiexec(packages, "/i", win(setup), "/qn") == SUCCESS
    assert install(per_user) == EXIT_OTHER_INSTALL
    assert not default_folder().exists()
    assert any(f"msiexec /x {code}" in line for line in log_lines()), log_lines()
    assert msiexec(packages, "/x", code, "/qn") == SUCCESS

    assert install(per_user) == 0
    log = tmp_path / "install.log"
    assert msiexec(packages, "/i", win(setup), "/qn", "/l*v", win(log)) == INSTALL_FAILURE
    assert not FOLDER.exists()
    assert machine_entries() == {}
    assert re.search(r"PERUSERINSTALL = \"?" + re.escape(windows_name(default_folder())),
                     log.read_text(errors="replace"))
    message = [row[1] for row in table(setup, "LaunchCondition") if "PERUSERINSTALL" in row[0]]
    assert message == [
        f"{PRODUCT} is already installed for this user by its own setup program "
        "(Reelkeep-Desktop-Setup), in [PERUSERINSTALL]. Remove that install first in Settings > "
        "Apps, or run uninstall.exe in its folder, then install this package."]


def test_an_upgrade_over_a_held_file_asks_for_a_restart_which_puts_the_new_file_in_place(
        packages):
    # As a virus scanner or an editor holds a file: open without sharing. Windows Installer
    # writes the new file beside it and has it renamed into place at the next restart.
    layout_a, setup_a, _ = packages["A"]
    layout_b, setup_b, number_b = packages["B"]
    assert msiexec(packages, "/i", win(setup_a), "/qn") == SUCCESS
    page = FOLDER / "resources" / "app" / "index.html"
    holder = hold(page)
    try:
        assert msiexec(packages, "/i", win(setup_b), "/qn") == REBOOT_REQUIRED
    finally:
        let_go(holder)
    assert page.read_bytes() == PAGE
    assert [entry["DisplayVersion"] for entry in machine_entries().values()] == [number_b]

    assert wine("wineboot", "--restart") == 0
    assert_installed(layout_b)


def test_an_upgrade_while_reelkeep_runs_leaves_the_running_program_working(start, packages):
    # Windows keeps a running program's file: Windows Installer asks the Restart Manager to
    # close Reelkeep (a silent run does not wait for anyone) and, where it stays open, answers
    # 3010 as above. Wine lets the file be replaced under the running program, so here the
    # upgrade goes through at once, and the program that was running must not notice.
    layout_b, setup_b, _ = packages["B"]
    assert msiexec(packages, "/i", win(packages["A"][1]), "/qn") == SUCCESS
    session = start(FOLDER / "Reelkeep.exe")
    session.until("navigate")

    assert msiexec(packages, "/i", win(setup_b), "/qn") == SUCCESS
    session.call({"op": "root"})
    assert session.reply(1)["value"]["edition"] == "studio"
    session.close()
    # The stand-in runtime's record of the session, which is not the package's.
    session.runtime_log.unlink()
    assert_installed(layout_b)
