#!/usr/bin/env python3
"""Makes dist/: ready-to-copy pocket and studio layouts of Reelkeep.exe with the demo page, for
trying the real program on Windows, and what users get: the studio edition's installer
(package.py), its Windows Installer package (msi.py), a zip of the pocket layout, SHA256SUMS
and a winget manifest set (winget.py). Every executable and package is signed when a
certificate is given (sign.py says how); the output says whether they were. Prints the paths.

    installer/release.py BUILD_DIR DIST_DIR

Used by scripts/demo and by the end-to-end tests."""

import pathlib
import shutil
import sys

import msi
import package
import sign
import winget

PAGE = pathlib.Path(__file__).resolve().parent.parent / "demo" / "app"


def heading(text):
    print(f"\n{text}")


def copy_page(folder):
    shutil.copytree(PAGE, folder, dirs_exist_ok=True)


def make_dist(build, dist):
    """Pocket: the executable inside the library; studio: the installed program's folder."""
    shutil.rmtree(dist, ignore_errors=True)
    pocket = dist / "pocket" / "Reelkeep"
    studio = dist / "studio" / "Reelkeep Desktop"
    copy_page(pocket / "app")
    (pocket / "tools" / "bin").mkdir(parents=True)
    copy_page(studio / "resources" / "app")
    (studio / "resources" / "bin").mkdir(parents=True)
    program = build / "Reelkeep.exe"
    if not program.exists():
        heading(f"Reelkeep.exe is not built yet; {dist} holds the layouts without it")
        return
    signer = sign.from_environment()
    for layout in (pocket, studio):
        shutil.copy2(program, layout / "Reelkeep.exe")
        if signer:
            sign.sign(layout / "Reelkeep.exe", signer)
    heading(f"Layouts for Windows are in {dist} (pocket/Reelkeep, studio/Reelkeep Desktop)")
    publish(build, dist, pocket, studio, signer)


def publish(build, dist, pocket, studio, signer):
    """What users and IT get, its checksums and the winget manifests."""
    number = package.version()
    icon = build / "resources" / "Reelkeep.ico"
    setup = package.build_installer(studio, icon, dist / package.installer_name(number), number,
                                    signer)
    package_file = msi.build_msi(studio, icon, dist / msi.msi_name(number), number)
    if signer:
        sign.sign(package_file, signer)
    pocket_zip = package.zip_pocket(pocket, dist / package.pocket_zip_name(number))
    sums = package.write_checksums([setup, package_file, pocket_zip], dist / "SHA256SUMS")
    manifests = winget.write_manifests(dist / "winget", setup, package_file, number)
    heading(f"The studio edition's installer: {setup}")
    print(f"Its Windows Installer package, for every user of a computer: {package_file}")
    print(f"The pocket edition, zipped: {pocket_zip}")
    print(f"Their checksums: {sums}")
    print(f"The winget manifests: {manifests} (download URL {winget.base_url()}; "
          f"{winget.URL_VARIABLE} sets it)")
    if signer:
        print(f"Signed with {signer.pfx}: both Reelkeep.exe, the installer, its uninstaller "
              "and the package")
    else:
        print(f"The executables and the package are not signed ({sign.PFX_VARIABLE} and "
              f"{sign.PASSWORD_VARIABLE} name a certificate to sign them with)")


def main(args):
    if len(args) != 2:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    make_dist(*(pathlib.Path(arg).resolve() for arg in args))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
