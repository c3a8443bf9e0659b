"""Reads the built Reelkeep.exe's resources and headers back, as Windows and Explorer will read
them.

Run by ctest with REELKEEP_EXE and REELKEEP_HEADLESS_EXE naming the executables; needs Debian's
python3-pefile.
"""

import os
import pathlib
import struct
import xml.etree.ElementTree as ET

import pefile
import pytest

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
EN_US = 0x0409

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPAT = "urn:schemas-microsoft-com:compatibility.v1"
SMI_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
SMI_2013 = "http://schemas.microsoft.com/SMI/2013/WindowsSettings"
SMI_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"


@pytest.fixture(scope="module")
def pe():
    image = pefile.PE(os.environ["REELKEEP_EXE"])
    yield image
    image.close()


def resources(pe, kind):
    """{(id, language): bytes} of one resource type."""
    found = {}
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id != kind:
            continue
        for name in entry.directory.entries:
            for language in name.directory.entries:
                rva, size = language.data.struct.OffsetToData, language.data.struct.Size
                found[(name.id, language.id)] = pe.get_data(rva, size)
    return found


def test_is_a_gui_program(pe):
    assert pe.OPTIONAL_HEADER.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"]


def test_runs_from_the_page_file_when_started_from_a_removable_or_network_drive(pe):
    characteristics = pe.FILE_HEADER.Characteristics
    assert characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP"]
    assert characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_NET_RUN_FROM_SWAP"]
    assert pe.verify_checksum(), "the header was changed after linking"


@pytest.mark.parametrize("variable", ["REELKEEP_EXE", "REELKEEP_HEADLESS_EXE"])
def test_loads_later_dlls_from_the_system_folder_only(variable):
    image = pefile.PE(os.environ[variable])
    imported = {(entry.dll.decode().lower(), function.name)
                for entry in image.DIRECTORY_ENTRY_IMPORT for function in entry.imports}
    image.close()
    assert ("kernel32.dll", b"SetDefaultDllDirectories") in imported


@pytest.fixture(scope="module")
def manifest(pe):
    found = resources(pe, RT_MANIFEST)
    assert list(found) == [(1, EN_US)]
    return ET.fromstring(found[(1, EN_US)])


def q(namespace, tag):
    return f"{{{namespace}}}{tag}"


def test_manifest_identity_and_description(manifest):
    assert manifest.tag == q(ASM_V1, "assembly")
    identity = manifest.find(q(ASM_V1, "assemblyIdentity"))
    assert identity.attrib == {
        "type": "win32",
        "name": "ReelkeepSoftware.Tapewise",
        "version": "0.0.0.0",
        "processorArchitecture": "*",
    }
    assert manifest.find(q(ASM_V1, "description")).text == "Reelkeep"


def test_manifest_supports_windows_10_and_11_only(manifest):
    supported = manifest.findall(f"{q(COMPAT, 'compatibility')}/{q(COMPAT, 'application')}/"
                                 f"{q(COMPAT, 'supportedOS')}")
    assert [os_.attrib for os_ in supported] == [{"Id": "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}]


@pytest.mark.parametrize("namespace, name, value", [
    (SMI_2005, "dpiAware", "true"),
    (SMI_2016, "dpiAwareness", "permonitorv2,system"),
    (SMI_2013, "highResolutionScrollingAware", "true"),
    (SMI_2016, "longPathAware", "true"),
])
def test_manifest_windows_settings(manifest, namespace, name, value):
    settings = manifest.find(f"{q(ASM_V3, 'application')}/{q(ASM_V3, 'windowsSettings')}")
    assert settings is not None
    assert [e.text for e in settings.findall(q(namespace, name))] == [value]


def test_manifest_runs_as_invoker(manifest):
    levels = manifest.findall(f"{q(ASM_V3, 'trustInfo')}/{q(ASM_V3, 'security')}/"
                              f"{q(ASM_V3, 'requestedPrivileges')}/"
                              f"{q(ASM_V3, 'requestedExecutionLevel')}")
    assert [e.attrib for e in levels] == [{"level": "asInvoker", "uiAccess": "false"}]


def test_manifest_uses_common_controls_6(manifest):
    identities = manifest.findall(f"{q(ASM_V1, 'dependency')}/{q(ASM_V1, 'dependentAssembly')}/"
                                  f"{q(ASM_V1, 'assemblyIdentity')}")
    assert [e.attrib for e in identities] == [{
        "type": "win32",
        "name": "Microsoft.Windows.Common-Controls",
        "version": "6.0.0.0",
        "processorArchitecture": "*",
        "publicKeyToken": "6595b64144ccf1df",
        "language": "*",
    }]


def test_icon_group_1_holds_five_png_images(pe):
    groups = resources(pe, RT_GROUP_ICON)
    assert list(groups) == [(1, EN_US)]
    group = groups[(1, EN_US)]
    reserved, kind, count = struct.unpack_from("<HHH", group)
    assert (reserved, kind, count) == (0, 1, 5)
    icons = resources(pe, RT_ICON)
    sizes = []
    for i in range(count):
        width, height, colors, _, planes, bits, size, icon_id = struct.unpack_from(
            "<BBBBHHIH", group, 6 + 14 * i)
        side = width or 256
        sizes.append(side)
        assert (height or 256) == side
        assert (colors, planes, bits) == (0, 1, 32)
        image = icons[(icon_id, EN_US)]
        assert len(image) == size
        assert image[:8] == b"\x89PNG\r\n\x1a\n"
        png_width, png_height, depth, color_type = struct.unpack_from(">IIBB", image, 16)
        assert (png_width, png_height) == (side, side)
        assert (depth, color_type) == (8, 6), "8-bit RGBA: 32 bits per pixel"
    assert sizes == [256, 64, 48, 32, 16]


def test_version_information(pe):
    # The version the installer carries, as it names the product in Settings > Apps.
    version = (pathlib.Path(__file__).resolve().parents[2] / "VERSION").read_text().strip()
    major, minor, patch = map(int, version.split("."))
    assert [language for (_, language) in resources(pe, RT_VERSION)] == [EN_US]
    fixed = pe.VS_FIXEDFILEINFO[0]
    assert (fixed.FileVersionMS, fixed.FileVersionLS) == (major << 16 | minor, patch << 16)
    assert (fixed.ProductVersionMS, fixed.ProductVersionLS) == (major << 16 | minor, patch << 16)
    assert (fixed.FileFlagsMask, fixed.FileFlags) == (0x3F, 0)
    assert fixed.FileOS == 0x40004
    assert fixed.FileType == 1  # VFT_APP

    tables = []
    translations = []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            tables += [(t.LangID, t.entries) for t in info.StringTable]
        elif info.Key == b"VarFileInfo":
            translations += [v.entry for v in info.Var]
    assert tables == [(b"040904b0", {
        b"CompanyName": b"Reelkeep Software",
        b"FileDescription": b"Reelkeep",
        b"FileVersion": version.encode(),
        b"OriginalFilename": b"Reelkeep.exe",
        b"ProductName": b"Reelkeep Desktop",
        b"ProductVersion": version.encode(),
    })]
    assert translations == [{b"Translation": "0x0409 0x04b0"}]
