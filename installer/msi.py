"""Builds the studio edition's Windows Installer package (installer/reelkeep.wxs) with Debian's
wixl, then adds with msibuild (Debian's msitools) the two things wixl cannot write: the Start
menu shortcut's AppUserModelID and an upgrade range that takes in the package's own version.

    installer/msi.py LAYOUT ICON OUT.msi [VERSION]

Used by scripts/demo for dist/ and by the end-to-end tests."""

import os
import pathlib
import subprocess
import sys
import tempfile
import uuid
from xml.sax.saxutils import quoteattr

import package

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE / "reelkeep.wxs"
UPGRADE_CODE = "{6B1E4F0C-3C52-4B6E-9A5F-2D7C1E0A9B41}"
# The program sets the same one at start-up, so that its windows and the shortcut group as one.
APP_USER_MODEL_ID = "ReelkeepSoftware.ReelkeepDesktop"
# Folder components keep their GUID from build to build, as Windows Installer requires of a
# component whose contents stay the same.
FOLDER_NAMESPACE = uuid.UUID("0E9C4B7A-5D21-4F0B-8A63-2C1D9E7F4A16")
# The Upgrade table's flags: the version range includes its lower and its upper bound.
VERSION_MIN_INCLUSIVE = 0x100
VERSION_MAX_INCLUSIVE = 0x200


def msi_name(number):
    return f"Reelkeep-Desktop-{number}.msi"


def file_component(file, index, root):
    """A file's component and its id; the program's file has the id Program, which the
    shortcut names."""
    file_id = "Program" if file == pathlib.Path(package.PROGRAM) else f"File{index}"
    source = quoteattr(str(pathlib.PurePosixPath(root, *file.parts)))
    return f"C{file_id}", (
        f'<Component Id="C{file_id}" Guid="*" Win64="yes">'
        f'<File Id="{file_id}" Name={quoteattr(file.name)} Source={source} KeyPath="yes"/>'
        "</Component>")


def folder_component(folder, folder_id):
    """A folder's own component: the folder is made even when empty, and taken away at
    uninstall once nothing is left in it, whatever order the folders are taken away in."""
    guid = str(uuid.uuid5(FOLDER_NAMESPACE, package.windows_relative(folder))).upper()
    return f"C{folder_id}", (f'<Component Id="C{folder_id}" Guid="{guid}" Win64="yes">'
                             "<CreateFolder/></Component>")


def layout_fragment(files, folders, root):
    """The component group Layout: a component for each file of the layout below root, and one
    for each of its folders, the program's own included."""
    top = pathlib.Path(".")
    ids = {top: "INSTALLFOLDER"}
    for index, folder in enumerate(sorted(folders, key=lambda p: (len(p.parts), p))):
        ids[folder] = f"Folder{index}"
    components = {folder: [] for folder in ids}
    refs = []
    for index, file in enumerate(files):
        ref, xml = file_component(file, index, root)
        components[file.parent].append(xml)
        refs.append(ref)
    for folder, folder_id in ids.items():
        ref, xml = folder_component(folder, folder_id)
        components[folder].append(xml)
        refs.append(ref)

    def tree(folder):
        inner = "".join(components[folder] + [tree(child) for child in ids
                                              if child != top and child.parent == folder])
        if folder == top:
            return inner
        return f'<Directory Id="{ids[folder]}" Name={quoteattr(folder.name)}>{inner}</Directory>'

    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi"><Fragment>'
            f'<DirectoryRef Id="INSTALLFOLDER">{tree(top)}</DirectoryRef>'
            '<ComponentGroup Id="Layout">' +
            "".join(f'<ComponentRef Id="{ref}"/>' for ref in refs) +
            "</ComponentGroup></Fragment></Wix>\n")


def shortcut_properties():
    """The MsiShortcutProperty table (Windows Installer 5.0) as an IDT file."""
    rows = ["MsiShortcutProperty\tShortcut_\tPropertyKey\tPropVariantValue",
            "s72\ts72\ts0\ts0",
            "MsiShortcutProperty\tMsiShortcutProperty",
            f"StartMenuAppUserModelId\tStartMenuShortcut\tSystem.AppUserModel.ID\t{APP_USER_MODEL_ID}"]
    return "".join(row + "\r\n" for row in rows)


def build_msi(layout, icon, out, number=None):
    """Makes the package of the studio layout in the folder layout; answers its path."""
    layout = pathlib.Path(layout).resolve()
    out = pathlib.Path(out).resolve()
    number = number or package.version()
    if not (layout / package.PROGRAM).is_file():
        raise FileNotFoundError(f"no {package.PROGRAM} in {layout}")
    files, folders = package.layout_entries(layout)
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        # wixl takes source files by paths relative to where it runs.
        os.symlink(layout, work / "layout")
        os.symlink(pathlib.Path(icon).resolve(), work / "Reelkeep.ico")
        fragment = work / "layout.wxs"
        fragment.write_text(layout_fragment(files, folders, "layout"), encoding="utf-8")
        properties = work / "MsiShortcutProperty.idt"
        properties.write_text(shortcut_properties(), encoding="utf-8")
        out.parent.mkdir(parents=True, exist_ok=True)
        out.unlink(missing_ok=True)
        subprocess.run(["wixl", "--arch", "x64", "--define", f"Version={number}",
                        "--define", "Icon=Reelkeep.ico", "--output", str(out),
                        str(SOURCE), str(fragment)], cwd=work, check=True)
        # wixl leaves out IncludeMaximum: the row that finds earlier builds is written again.
        older = ("`UpgradeCode`, `VersionMin`, `VersionMax`, `Attributes`, `ActionProperty`) "
                 f"VALUES ('{UPGRADE_CODE}', '0.0.0', '{number}', "
                 f"{VERSION_MIN_INCLUSIVE | VERSION_MAX_INCLUSIVE}, 'OLDERFOUND')")
        subprocess.run(["msibuild", str(out), "-i", properties.name,
                        "-q", "DELETE FROM `Upgrade` WHERE `ActionProperty` = 'OLDERFOUND'",
                        "-q", f"INSERT INTO `Upgrade` ({older}"], cwd=work, check=True)
    return out


def main(args):
    if len(args) not in (3, 4):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    print(build_msi(*args))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
