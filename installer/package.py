"""Packages Reelkeep Desktop for users: the studio edition's installer (makensis from
Debian's nsis, installer/setup.nsi) and a zip of the pocket layout. The version of both is the
one in the repository's VERSION file.

    installer/package.py installer LAYOUT ICON OUT.exe [VERSION]
    installer/package.py zip POCKET_FOLDER OUT.zip

It also writes the checksums of what is published (write_checksums). Used by scripts/demo
for dist/ and by the end-to-end tests."""

import hashlib
import pathlib
import re
import subprocess
import sys
import tempfile
import zipfile

import sign

HERE = pathlib.Path(__file__).resolve().parent
VERSION_FILE = HERE.parent / "VERSION"
PROGRAM = "Reelkeep.exe"


def version():
    text = VERSION_FILE.read_text(encoding="utf-8").strip()
    if not re.fullmatch(r"\d+\.\d+\.\d+", text):
        raise ValueError(f"{VERSION_FILE} holds {text!r}, not three numbers such as 1.2.3")
    return text


def installer_name(number):
    return f"Reelkeep-Desktop-Setup-{number}.exe"


def pocket_zip_name(number):
    return f"Reelkeep-pocket-{number}.zip"


def nsis_text(text):
    """A string for the script, between double quotes."""
    return text.replace("$", "$$").replace('"', '$\\"')


def windows_relative(path):
    return str(path).replace("/", "\\")


def layout_entries(layout):
    """The layout's files, the program first, and its folders below the top, deepest first: the
    order in which an uninstaller takes them away."""
    files = sorted(p.relative_to(layout) for p in layout.rglob("*") if p.is_file())
    files.sort(key=lambda p: p != pathlib.Path(PROGRAM))
    folders = sorted((p.relative_to(layout) for p in layout.rglob("*") if p.is_dir()),
                     key=lambda p: (-len(p.parts), p))
    return files, folders


def installed_list(files, folders):
    """One entry a line (a folder ends in a backslash), UTF-16LE, as the installer reads it."""
    lines = [windows_relative(f) for f in files] + [windows_relative(d) + "\\" for d in folders]
    return "".join(line + "\r\n" for line in lines).encode("utf-16-le")


def layout_macro(layout, files, folders, list_file):
    """The script's stageLayout, which extracts every folder (empty ones too), every file and
    the list into the staging folder $stage; forEachShippedName, which runs a macro on the name
    of every file; the list's own path (NEW_LIST) and the length of the longest name."""
    lines = ["!macro stageLayout"]
    for folder in sorted(folders, key=lambda p: (len(p.parts), p)):
        lines.append(f'  CreateDirectory "$stage\\{nsis_text(windows_relative(folder))}"')
    for file in files:
        target = "".join("\\" + nsis_text(part) for part in file.parent.parts)
        lines.append(f'  SetOutPath "$stage{target}"')
        lines.append(f'  File "{nsis_text(str(layout / file))}"')
    lines.append('  SetOutPath "$stage"')
    lines.append(f'  File "/oname=${{INSTALLED_LIST}}" "{nsis_text(str(list_file))}"')
    lines.append("!macroend")
    lines.append("!macro forEachShippedName MACRO")
    for file in files:
        lines.append(f'  !insertmacro ${{MACRO}} "{nsis_text(windows_relative(file))}"')
    lines.append("!macroend")
    lines.append(f'!define NEW_LIST "{nsis_text(str(list_file))}"')
    lines.append(f"!define LONGEST_NAME {max(len(windows_relative(f)) for f in files)}")
    return "\n".join(lines) + "\n"


def build_installer(layout, icon, out, number=None, signer=None):
    """Makes the installer of the studio layout in the folder layout, and signs it and its
    uninstaller when a signer (installer/sign.py) is given; answers its path."""
    layout = pathlib.Path(layout).resolve()
    out = pathlib.Path(out).resolve()
    number = number or version()
    if not (layout / PROGRAM).is_file():
        raise FileNotFoundError(f"no {PROGRAM} in {layout}")
    files, folders = layout_entries(layout)
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        list_file = work / "installed-files.txt"
        list_file.write_bytes(installed_list(files, folders))
        macro = work / "layout.nsh"
        macro.write_text(layout_macro(layout, files, folders, list_file), encoding="utf-8")
        out.parent.mkdir(parents=True, exist_ok=True)
        signing, environment = [], None
        if signer:
            # makensis runs it on the uninstaller, in the environment that names the certificate.
            signing = [f'-DSIGN_UNINSTALLER="{sys.executable}" "{HERE / "sign.py"}"']
            environment = sign.environment(signer)
        subprocess.run(["makensis", "-V2", "-INPUTCHARSET", "UTF8",
                        f"-DVERSION={number}", f"-DOUTFILE={out}", f"-DICON={pathlib.Path(icon).resolve()}",
                        f"-DFILES={macro}", *signing, str(HERE / "setup.nsi")], check=True,
                       env=environment)
    if signer:
        sign.sign(out, signer)
    return out


def zip_pocket(folder, out):
    """The pocket layout under its own folder name, so that unpacking gives one folder."""
    folder = pathlib.Path(folder).resolve()
    out = pathlib.Path(out)
    out.parent.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        for path in sorted(folder.rglob("*")):
            archive.write(path, pathlib.PurePath(folder.name) / path.relative_to(folder))
    return out


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def write_checksums(files, out):
    """SHA256SUMS as sha256sum writes it (and `sha256sum -c` checks it in out's folder)."""
    out = pathlib.Path(out)
    out.write_text("".join(f"{sha256(f)}  {pathlib.Path(f).name}\n" for f in files),
                   encoding="utf-8")
    return out


def main(args):
    if args[:1] == ["installer"] and len(args) in (4, 5):
        print(build_installer(*args[1:]))
    elif args[:1] == ["zip"] and len(args) == 3:
        print(zip_pocket(*args[1:]))
    else:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
