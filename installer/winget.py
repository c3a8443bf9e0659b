"""Writes the winget manifest set of a release (manifest schema 1.6.0: the version, the
installer and the default locale files) naming both installers of the studio edition: the
per-user setup program (nullsoft) and the per-machine Windows Installer package (msi).

There is no download host yet: the installers' URLs are the base URL in REELKEEP_DOWNLOAD_URL
followed by the version and the file's name, and without it a placeholder on a domain that
never resolves (.invalid), so that a manifest made without a real host cannot install
anything.

    installer/winget.py OUT_FOLDER SETUP.exe PACKAGE.msi [VERSION]"""

import os
import pathlib
import subprocess
import sys

import yaml

import package

PACKAGE_IDENTIFIER = "ReelkeepSoftware.ReelkeepDesktop"
MANIFEST_VERSION = "1.6.0"
LOCALE = "en-US"
URL_VARIABLE = "REELKEEP_DOWNLOAD_URL"
PLACEHOLDER_URL = "https://downloads.reelkeep.invalid/desktop"
# The setup program's uninstall entry, which winget matches an installed copy by.
SETUP_ENTRY = "ReelkeepDesktop"
# The setup program's exit codes (the README's table) as winget's expected return codes.
SETUP_RETURN_CODES = {
    1: "cancelledByUser",
    2: "contactSupport",
    3: "packageInUse",
    4: "fileInUse",
    5: "downgrade",
    6: "invalidParameter",
    7: "alreadyInstalled",
}


def base_url(environment=os.environ):
    return (environment.get(URL_VARIABLE) or PLACEHOLDER_URL).rstrip("/")


def msi_property(msi, name):
    """A value of the package's Property table (msiinfo, from Debian's msitools)."""
    table = subprocess.run(["msiinfo", "export", str(msi), "Property"], check=True,
                           capture_output=True, text=True).stdout
    for row in table.splitlines()[3:]:
        key, _, value = row.partition("\t")
        if key == name:
            return value
    raise KeyError(f"{msi} has no property {name}")


def installers(setup, msi, number, url):
    return [
        {"Architecture": "x64", "InstallerType": "nullsoft", "Scope": "user",
         "InstallerUrl": f"{url}/{number}/{setup.name}",
         "InstallerSha256": package.sha256(setup).upper(),
         "InstallerSwitches": {"Silent": "/S", "SilentWithProgress": "/S"},
         "UpgradeBehavior": "install",
         "ExpectedReturnCodes": [{"InstallerReturnCode": code, "ReturnResponse": response}
                                 for code, response in SETUP_RETURN_CODES.items()],
         "ProductCode": SETUP_ENTRY},
        {"Architecture": "x64", "InstallerType": "msi", "Scope": "machine",
         "InstallerUrl": f"{url}/{number}/{msi.name}",
         "InstallerSha256": package.sha256(msi).upper(),
         "InstallerSwitches": {"Silent": "/quiet /norestart",
                               "SilentWithProgress": "/passive /norestart",
                               "InstallLocation": 'INSTALLFOLDER="<INSTALLPATH>"'},
         "UpgradeBehavior": "install",
         "ProductCode": msi_property(msi, "ProductCode"),
         "AppsAndFeaturesEntries": [{"UpgradeCode": msi_property(msi, "UpgradeCode")}]},
    ]


def manifests(setup, msi, number, url):
    """The three manifests by file name."""
    common = {"PackageIdentifier": PACKAGE_IDENTIFIER, "PackageVersion": number}
    return {
        f"{PACKAGE_IDENTIFIER}.yaml": {
            **common, "DefaultLocale": LOCALE,
            "ManifestType": "version", "ManifestVersion": MANIFEST_VERSION},
        f"{PACKAGE_IDENTIFIER}.installer.yaml": {
            **common, "Installers": installers(setup, msi, number, url),
            "ManifestType": "installer", "ManifestVersion": MANIFEST_VERSION},
        f"{PACKAGE_IDENTIFIER}.locale.{LOCALE}.yaml": {
            **common, "PackageLocale": LOCALE, "Publisher": "Reelkeep Software",
            "PackageName": "Reelkeep Desktop", "License": "Proprietary",
            "ShortDescription": "Keeps your match videos and their timelines in one library.",
            "ManifestType": "defaultLocale", "ManifestVersion": MANIFEST_VERSION},
    }


def write_manifests(out, setup, msi, number=None, url=None):
    """Writes the set into out/<identifier>/<version>/; answers that folder."""
    number = number or package.version()
    folder = pathlib.Path(out) / PACKAGE_IDENTIFIER / number
    folder.mkdir(parents=True, exist_ok=True)
    for name, manifest in manifests(pathlib.Path(setup), pathlib.Path(msi), number,
                                    url or base_url()).items():
        kind = manifest["ManifestType"]
        header = (f"# yaml-language-server: $schema=https://aka.ms/winget-manifest.{kind}."
                  f"{MANIFEST_VERSION}.schema.json\n")
        (folder / name).write_text(header + yaml.safe_dump(manifest, sort_keys=False),
                                   encoding="utf-8")
    return folder


def main(args):
    if len(args) not in (3, 4):
        print(__doc__.split("\n\n")[2], file=sys.stderr)
        return 2
    print(write_manifests(*args))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
