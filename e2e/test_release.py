"""The release as installer/release.py makes it from the build: every executable and the package
signed with a throwaway certificate (and an unsigned release that says so), SHA256SUMS, and
the winget manifest set, checked against winget's manifest schema and the README."""

import os
import re
import subprocess
import sys

import pytest
import yaml

from headless import BUILD, REPO, TIMEOUT
from test_installer import default_folder, forget_install, install

sys.path.insert(0, str(REPO / "installer"))
import msi  # noqa: E402
import package  # noqa: E402
import winget  # noqa: E402

RELEASE = REPO / "installer" / "release.py"
VERSION = package.version()
SIGNING_VARIABLES = ("REELKEEP_SIGN_PFX", "REELKEEP_SIGN_PASSWORD_FILE",
                     "REELKEEP_SIGN_TIMESTAMP_URL")

# What winget's manifest schema 1.6.0 requires of each file of a multi-file manifest, of each
# installer (InstallerType may be given at either level), and the values it allows.
REQUIRED = {
    "version": {"PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType",
                "ManifestVersion"},
    "installer": {"PackageIdentifier", "PackageVersion", "Installers", "ManifestType",
                  "ManifestVersion"},
    "defaultLocale": {"PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher",
                      "PackageName", "License", "ShortDescription", "ManifestType",
                      "ManifestVersion"},
}
INSTALLER_REQUIRED = {"Architecture", "InstallerUrl", "InstallerSha256"}
PACKAGE_IDENTIFIER = re.compile(r"^[^.\s\\/:*?\"<>|\x01-\x1f]{1,32}(\.[^.\s\\/:*?\"<>|\x01-\x1f]"
                                r"{1,32}){1,7}$")
MANIFEST_VERSION = re.compile(r"^\d+\.\d+\.\d+$")
ARCHITECTURES = {"x86", "x64", "arm", "arm64", "neutral"}
INSTALLER_TYPES = {"msix", "msi", "appx", "exe", "zip", "inno", "nullsoft", "wix", "burn", "pwa",
                   "portable"}
SCOPES = {"user", "machine"}
UPGRADE_BEHAVIORS = {"install", "uninstallPrevious", "deny"}
SWITCHES = {"Silent", "SilentWithProgress", "Interactive", "InstallLocation", "Log", "Upgrade",
            "Custom"}
RETURN_RESPONSES = {
    "packageInUse", "packageInUseByApplication", "installInProgress", "fileInUse",
    "missingDependency", "diskFull", "insufficientMemory", "invalidParameter", "noNetwork",
    "contactSupport", "rebootRequiredToFinish", "rebootRequiredForInstall", "rebootInitiated",
    "cancelledByUser", "alreadyInstalled", "downgrade", "blockedByPolicy", "systemNotSupported",
    "custom"}


def make_release(dist, **variables):
    """Runs the release into dist with only the signing variables given; answers its output."""
    environment = {name: value for name, value in os.environ.items()
                   if name not in SIGNING_VARIABLES}
    done = subprocess.run([sys.executable, str(RELEASE), str(BUILD), str(dist)],
                          env={**environment, **variables}, capture_output=True, text=True,
                          timeout=TIMEOUT * 10)
    assert done.returncode == 0, done.stderr
    return done.stdout + done.stderr


def shipped(dist):
    """Every executable and package of the release."""
    return [dist / "pocket" / "Reelkeep" / "Reelkeep.exe",
            dist / "studio" / "Reelkeep Desktop" / "Reelkeep.exe",
            dist / package.installer_name(VERSION), dist / msi.msi_name(VERSION)]


@pytest.fixture(scope="module")
def unsigned(tmp_path_factory):
    dist = tmp_path_factory.mktemp("unsigned") / "dist"
    return dist, make_release(dist)


@pytest.fixture(scope="module")
def certificate(tmp_path_factory):
    """A throwaway self-signed code-signing certificate in a PFX whose password is in a file."""
    folder = tmp_path_factory.mktemp("certificate")
    key, cert, pfx, password = (folder / n for n in ("key.pem", "cert.pem", "sign.pfx", "pass"))
    password.write_text("a password with blanks\n")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                    "-subj", "/CN=Reelkeep Test Signing", "-addext",
                    "extendedKeyUsage=codeSigning", "-keyout", str(key), "-out", str(cert)],
                   check=True, capture_output=True)
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", str(key), "-in", str(cert),
                    "-out", str(pfx), "-passout", f"file:{password}"], check=True,
                   capture_output=True)
    return cert, pfx, password


def verify(path, cert):
    return subprocess.run(["osslsigncode", "verify", "-CAfile", str(cert), "-in", str(path)],
                          capture_output=True, text=True)


@pytest.fixture
def clean_user():
    forget_install()
    yield
    forget_install()


def test_a_release_with_a_certificate_signs_every_executable_and_the_package(
        tmp_path, certificate, clean_user):
    cert, pfx, password = certificate
    dist = tmp_path / "dist"
    output = make_release(dist, REELKEEP_SIGN_PFX=str(pfx),
                          REELKEEP_SIGN_PASSWORD_FILE=str(password))
    assert "not signed" not in output
    assert "a password with blanks" not in output
    for path in shipped(dist):
        checked = verify(path, cert)
        assert checked.returncode == 0, (path, checked.stdout, checked.stderr)
    # The uninstaller travels inside the installer: it is checked where the installer puts it.
    assert install(dist / package.installer_name(VERSION)) == 0
    checked = verify(default_folder() / "uninstall.exe", cert)
    assert checked.returncode == 0, checked.stdout
    # The checksums are those of the signed files.
    assert subprocess.run(["sha256sum", "--check", "--quiet", "SHA256SUMS"],
                          cwd=dist).returncode == 0


def test_a_release_without_a_certificate_says_it_is_not_signed(unsigned, certificate):
    dist, output = unsigned
    assert "not signed" in output
    for path in shipped(dist):
        assert verify(path, certificate[0]).returncode != 0, path


def test_a_release_prints_where_its_files_are(unsigned):
    dist, output = unsigned
    manifests = dist / "winget" / winget.PACKAGE_IDENTIFIER / VERSION
    for path in (dist / package.installer_name(VERSION), dist / msi.msi_name(VERSION),
                 dist / "SHA256SUMS", manifests):
        assert str(path) in output
        assert path.exists()


def readme_exit_codes():
    """The setup program's exit codes, from the README's table."""
    text = (REPO / "README.md").read_text(encoding="utf-8")
    table = text[text.index("Exit codes of the installer and the uninstaller:"):]
    codes = {}
    for line in table.splitlines()[1:]:
        row = re.fullmatch(r"\s*\| (\d+) \| (.+) \|", line)
        if row:
            codes[int(row[1])] = row[2]
        elif codes:
            break
    return codes


def manifests(dist):
    folder = dist / "winget" / winget.PACKAGE_IDENTIFIER / VERSION
    loaded = {path.name: yaml.safe_load(path.read_text(encoding="utf-8"))
              for path in folder.iterdir()}
    assert sorted(loaded) == sorted(f"{winget.PACKAGE_IDENTIFIER}{suffix}.yaml" for suffix in
                                    ("", ".installer", ".locale.en-US"))
    return {manifest["ManifestType"]: manifest for manifest in loaded.values()}


def test_the_manifests_have_what_the_schema_requires(unsigned):
    found = manifests(unsigned[0])
    assert set(found) == set(REQUIRED)
    for kind, manifest in found.items():
        assert REQUIRED[kind] <= set(manifest), (kind, REQUIRED[kind] - set(manifest))
        assert PACKAGE_IDENTIFIER.match(manifest["PackageIdentifier"])
        assert manifest["PackageVersion"] == VERSION
        assert MANIFEST_VERSION.match(manifest["ManifestVersion"])
    assert found["version"]["DefaultLocale"] == found["defaultLocale"]["PackageLocale"]
    for installer in found["installer"]["Installers"]:
        assert INSTALLER_REQUIRED <= set(installer)
        assert installer["Architecture"] in ARCHITECTURES
        assert installer["InstallerType"] in INSTALLER_TYPES
        assert installer["Scope"] in SCOPES
        assert installer["UpgradeBehavior"] in UPGRADE_BEHAVIORS
        assert set(installer["InstallerSwitches"]) <= SWITCHES
        assert re.fullmatch(r"[Hh][Tt][Tt][Pp][Ss]?://.+", installer["InstallerUrl"])
        assert re.fullmatch(r"[A-Fa-f0-9]{64}", installer["InstallerSha256"])
        for expected in installer.get("ExpectedReturnCodes", []):
            assert expected["InstallerReturnCode"] != 0
            assert expected["ReturnResponse"] in RETURN_RESPONSES


def test_the_manifest_names_both_installers_with_their_checksums_and_the_readmes_codes(
        unsigned):
    dist, _ = unsigned
    sums = {}
    for line in (dist / "SHA256SUMS").read_text().splitlines():
        digest, name = line.split("  ")
        sums[name] = digest
    assert sums == {path.name: package.sha256(path) for path in (
        dist / package.installer_name(VERSION), dist / msi.msi_name(VERSION),
        dist / package.pocket_zip_name(VERSION))}

    installers = {i["InstallerType"]: i for i in manifests(dist)["installer"]["Installers"]}
    assert set(installers) == {"nullsoft", "msi"}
    setup, package_file = dist / package.installer_name(VERSION), dist / msi.msi_name(VERSION)
    for installer, path, scope in ((installers["nullsoft"], setup, "user"),
                                   (installers["msi"], package_file, "machine")):
        assert installer["InstallerSha256"].lower() == sums[path.name]
        assert installer["InstallerUrl"].endswith(f"/{VERSION}/{path.name}")
        assert installer["Scope"] == scope
        assert installer["UpgradeBehavior"] == "install"
        assert installer["InstallerSwitches"]["Silent"]
    assert installers["msi"]["ProductCode"] == winget.msi_property(package_file, "ProductCode")
    assert winget.msi_property(package_file, "ProductVersion") == VERSION
    assert installers["nullsoft"]["InstallerSwitches"]["Silent"] == "/S"
    # Every code of the README's table but success, and no other, with a meaning winget knows.
    readme = readme_exit_codes()
    assert set(readme) == set(range(len(readme)))
    assert {e["InstallerReturnCode"] for e in installers["nullsoft"]["ExpectedReturnCodes"]} == (
        set(readme) - {0})
