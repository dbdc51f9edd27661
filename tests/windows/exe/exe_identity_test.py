"""What morvex-installer.exe says about itself to Windows: a 64-bit GUI program that needs no DLL
beyond the system's, with the version resource, icon group and manifest that Explorer, the taskbar
and the loader read."""

import os
import struct
import unittest
import xml.etree.ElementTree as ElementTree


import pe_image

EXE = os.environ["MORVEX_INSTALLER_EXE"]
VERSION = os.environ["MORVEX_VERSION"]

ICON_SIZES = [16, 24, 32, 48, 64, 256]

# DLLs that every supported Windows has in System32. Anything else would have to ship beside the
# exe, and nothing does: the exe is the one file a person downloads.
SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "dwmapi.dll",
    "gdi32.dll", "imm32.dll", "iphlpapi.dll", "kernel32.dll", "msvcrt.dll", "normaliz.dll",
    "ntdll.dll", "ole32.dll", "oleaut32.dll", "rpcrt4.dll", "secur32.dll", "shcore.dll",
    "shell32.dll", "shlwapi.dll", "user32.dll", "userenv.dll", "uxtheme.dll", "version.dll",
    "winhttp.dll", "winmm.dll", "wldap32.dll", "ws2_32.dll",
}

ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
SETTINGS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


def fixed_version_fields(version):
    fields = [int(part) for part in version.split(".")]
    return tuple(fields + [0] * (4 - len(fields)))


class ExeIdentityTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.image = pe_image.PeImage.load(EXE)
        cls.resources = cls.image.resources()

    def resource(self, resource_type, name):
        languages = self.resources.get(resource_type, {}).get(name, {})
        self.assertEqual(len(languages), 1, f"resource {resource_type}/{name} in languages {list(languages)}")
        return next(iter(languages.values()))

    def test_is_a_64_bit_gui_program(self):
        self.assertEqual(self.image.machine, pe_image.MACHINE_AMD64)
        self.assertEqual(self.image.optional_magic, pe_image.OPTIONAL_MAGIC_PE32_PLUS)
        self.assertEqual(self.image.subsystem, pe_image.SUBSYSTEM_WINDOWS_GUI)

    def test_imports_only_system_dlls(self):
        imported = self.image.imported_dlls()
        self.assertIn("kernel32.dll", {name.lower() for name in imported})
        for name in imported:
            lower = name.lower()
            with self.subTest(dll=name):
                self.assertTrue(lower in SYSTEM_DLLS or lower.startswith("api-ms-win-"),
                                f"{name} is not part of Windows: link it statically")

    def test_version_resource(self):
        info = pe_image.parse_version_info(self.resource(pe_image.RT_VERSION, 1))
        self.assertEqual(info.key, "VS_VERSION_INFO")
        signature, _, file_ms, file_ls, product_ms, product_ls, _, flags, _, file_type = struct.unpack_from(
            "<10I", info.value)
        self.assertEqual(signature, 0xFEEF04BD)
        expected = fixed_version_fields(VERSION)
        self.assertEqual((file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF), expected)
        self.assertEqual((product_ms >> 16, product_ms & 0xFFFF, product_ls >> 16, product_ls & 0xFFFF), expected)
        self.assertEqual(flags, 0, "no debug, pre-release or patched flags on a release")
        self.assertEqual(file_type, 1, "VFT_APP")

        blocks = {child.key: child for child in info.children}
        (translation,) = blocks["VarFileInfo"].children
        self.assertEqual(translation.key, "Translation")
        language, code_page = struct.unpack("<HH", translation.value)
        # Explorer looks the strings up under the language and code page that Translation names.
        (table,) = blocks["StringFileInfo"].children
        self.assertEqual(table.key.upper(), f"{language:04X}{code_page:04X}")
        strings = {child.key: child.value for child in table.children}
        expected_strings = {
            "CompanyName": "Morvex",
            "FileDescription": "Morvex Installer",
            "ProductName": "Morvex Installer",
            "FileVersion": VERSION,
            "ProductVersion": VERSION,
        }
        for key, value in expected_strings.items():
            with self.subTest(string=key):
                self.assertEqual(strings.get(key), value)

    def test_icon_group_has_each_size_in_32_bits(self):
        groups = self.resources.get(pe_image.RT_GROUP_ICON, {})
        self.assertEqual(len(groups), 1, f"icon groups {list(groups)}")
        (group_name,) = groups
        group = self.resource(pe_image.RT_GROUP_ICON, group_name)
        reserved, kind, count = struct.unpack_from("<HHH", group)
        self.assertEqual((reserved, kind), (0, 1))
        sizes = []
        for i in range(count):
            width, height, colours, _, planes, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            # 0 stands for 256 in the one-byte fields.
            width, height = width or 256, height or 256
            with self.subTest(size=width):
                self.assertEqual(width, height, "square")
                self.assertEqual((colours, planes, bits), (0, 1, 32), "group entry: palette colours, planes, bits")
                image = self.resource(pe_image.RT_ICON, icon_id)
                self.assertEqual(len(image), size)
                self.assertEqual(icon_image_format(image), (width, height, 32, True), "image: width, height, bits, alpha")
            sizes.append(width)
        self.assertEqual(sorted(sizes), ICON_SIZES)

    def test_manifest_asks_for_common_controls_6_and_per_monitor_dpi(self):
        manifests = self.resources.get(pe_image.RT_MANIFEST, {})
        # The loader reads the manifest with id 1 for an exe; a second one would mean a clash.
        self.assertEqual(list(manifests), [1])
        root = ElementTree.fromstring(self.resource(pe_image.RT_MANIFEST, 1))
        self.assertEqual(root.tag, f"{ASM_V1}assembly")

        dependencies = [identity.attrib for identity in
                        root.iterfind(f"{ASM_V1}dependency/{ASM_V1}dependentAssembly/{ASM_V1}assemblyIdentity")]
        common_controls = [d for d in dependencies if d.get("name") == "Microsoft.Windows.Common-Controls"]
        self.assertEqual(len(common_controls), 1, dependencies)
        self.assertEqual(common_controls[0].get("version"), "6.0.0.0")
        self.assertEqual(common_controls[0].get("type"), "win32")
        self.assertEqual(common_controls[0].get("publicKeyToken"), "6595b64144ccf1df")
        self.assertIn(common_controls[0].get("processorArchitecture"), {"*", "amd64"})

        settings = root.find(f"{ASM_V3}application/{ASM_V3}windowsSettings")
        self.assertIsNotNone(settings)
        awareness = settings.findtext(f"{SETTINGS_2016}dpiAwareness")
        self.assertEqual([value.strip() for value in awareness.split(",")], ["PerMonitorV2", "PerMonitor"])
        self.assertEqual(settings.findtext(f"{SETTINGS_2005}dpiAware").strip().lower(), "true/pm")

        supported = {os_entry.get("Id") for os_entry in
                     root.iterfind(f"{COMPATIBILITY}compatibility/{COMPATIBILITY}application/{COMPATIBILITY}supportedOS")}
        self.assertIn(WINDOWS_10_AND_11, supported)

        levels = [level.attrib for level in root.iter(f"{ASM_V3}requestedExecutionLevel")]
        self.assertEqual([(level.get("level"), level.get("uiAccess", "false")) for level in levels],
                         [("asInvoker", "false")])


def icon_image_format(image):
    """(width, height, bits per pixel, has alpha) of one RT_ICON image, stored as PNG or as DIB."""
    if image.startswith(b"\x89PNG\r\n\x1a\n"):
        width, height, depth, colour_type = struct.unpack_from(">IIBB", image, 16)
        # Colour type 6 is RGBA; with 8 bits a channel that is 32 bits a pixel.
        return width, height, depth * 4 if colour_type == 6 else depth, colour_type == 6
    header_size, width, double_height, _, bits, compression = struct.unpack_from("<IiiHHI", image)
    height = double_height // 2
    if bits != 32 or compression != 0:
        return width, height, bits, False
    alpha = image[header_size : header_size + 4 * width * height][3::4]
    # Windows ignores an alpha channel that is zero throughout and falls back to the AND mask; one
    # that is opaque throughout is a flattened image with hard square corners.
    has_alpha = any(alpha) and min(alpha) < 255
    return width, height, bits, has_alpha


if __name__ == "__main__":
    unittest.main()
