#!/usr/bin/env python3
"""Checks from its headers alone that a Windows executable runs on a plain
Windows of its kind: a PE32 image for Intel 80386 (32-bit) or a PE32+ image
for x86-64 (64-bit), a console program, and no DLL beyond those that Windows
itself ships; and that it is hardened as mingw-w64 can: loaded at a random
base (anywhere in the 64-bit address space, for x86-64), its data not
executable, and its stack guarded.
From its resources, what Windows reads without running it: a version resource
with the project's version and the copyright of doc/copyright, and one
manifest that asks to run as the invoker and lists Windows Vista to 11.
Needs no wine.

usage: check_windows_executable.py OBJDUMP EXECUTABLE MACHINE VERSION COPYRIGHT

OBJDUMP is the mingw-w64 objdump of the cross build (i686-w64-mingw32-objdump),
MACHINE i386 or x86-64, VERSION the project's version, COPYRIGHT the path of
doc/copyright.
"""

import functools
import re
import struct
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ElementTree

# DLLs found on every Windows; anything else (libstdc++-6.dll, libgcc_s_*.dll,
# libwinpthread-1.dll) would have to travel with the executable.
WINDOWS_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll", "ntdll.dll"}

RT_VERSION, RT_MANIFEST = 16, 24

# The manifest's supportedOS ids: Windows Vista, 7, 8, 8.1, and 10 and 11.
SUPPORTED_OS = {"{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}
MANIFEST_NAMESPACES = {"asm1": "urn:schemas-microsoft-com:asm.v1", "asm3": "urn:schemas-microsoft-com:asm.v3",
                       "compatibility": "urn:schemas-microsoft-com:compatibility.v1"}

# What each machine's image says of itself: objdump's name of its format, the
# optional header's magic, and the name of the stack protector's guard, which
# the 32-bit C symbols take with a leading underscore.
MACHINES = {"i386": ("pei-i386", "010b", "___stack_chk_guard"),
            "x86-64": ("pei-x86-64", "020b", "__stack_chk_guard")}

objdump, executable, machine, version, copyright_file = None, None, None, None, None  # set from the command line


def resources(image, rsrc_offset, rsrc_rva):
    """Every resource of the image's resource directory as (type, name,
    language, data); a name given as a string stays a string."""
    def entries(offset):
        named, numbered = struct.unpack_from("<HH", image, rsrc_offset + offset + 12)
        for at in range(named + numbered):
            name, target = struct.unpack_from("<II", image, rsrc_offset + offset + 16 + 8 * at)
            if name & 0x80000000:
                length, = struct.unpack_from("<H", image, rsrc_offset + (name & 0x7FFFFFFF))
                start = rsrc_offset + (name & 0x7FFFFFFF) + 2
                name = image[start:start + 2 * length].decode("utf-16-le")
            yield name, target

    found = []
    for kind, types in entries(0):
        for name, names in entries(types & 0x7FFFFFFF):
            for language, leaf in entries(names & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", image, rsrc_offset + leaf)
                start = rsrc_offset + rva - rsrc_rva
                found.append((kind, name, language, image[start:start + size]))
    return found


def version_blocks(data, at=0):
    """The blocks of a version resource from `at` on, each as (key, value,
    children), a text value decoded; blocks lie on 32-bit boundaries."""
    align = lambda offset: (offset + 3) & ~3
    blocks = []
    while at + 6 <= len(data):
        length, value_length, is_text = struct.unpack_from("<HHH", data, at)
        if length == 0:
            break
        end = data.index(b"\0\0", at + 6)
        while (end - at) % 2:  # the key's terminator is a whole UTF-16 unit
            end = data.index(b"\0\0", end + 1)
        key = data[at + 6:end].decode("utf-16-le")
        value_at = align(end + 2)
        if is_text:
            value = data[value_at:value_at + 2 * value_length].decode("utf-16-le").rstrip("\0")
            value_end = value_at + 2 * value_length
        else:
            value = data[value_at:value_at + value_length]
            value_end = value_at + value_length
        children = version_blocks(data[:at + length], align(value_end))
        blocks.append((key, value, children))
        at = align(at + length)
    return blocks


@functools.cache
def objdump_of(option):
    """What objdump prints of the executable with one option (-p, -h, -t), read once."""
    return subprocess.run([objdump, option, executable], capture_output=True, text=True, check=True).stdout


class WindowsExecutable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.headers, cls.sections, cls.symbols = objdump_of("-p"), objdump_of("-h"), objdump_of("-t")

    def field(self, name):
        found = re.search(rf"^{name}\s+(\S+)", self.headers, re.MULTILINE)
        self.assertIsNotNone(found, f"no {name} in the headers")
        return found.group(1)

    def test_is_an_image_for_its_machine(self):
        file_format, magic, _ = MACHINES[machine]
        self.assertIn(f"file format {file_format}\n", self.headers)
        self.assertEqual(self.field("Magic"), magic, "010b: PE32; 020b: PE32+")

    def test_is_a_console_program(self):
        self.assertEqual(int(self.field("Subsystem"), 16), 3, "IMAGE_SUBSYSTEM_WINDOWS_CUI")

    def test_imports_only_dlls_that_windows_ships(self):
        dlls = re.findall(r"DLL Name: (\S+)", self.headers)
        self.assertIn("kernel32.dll", [dll.lower() for dll in dlls], "the import table was not read")
        self.assertEqual([dll for dll in dlls if dll.lower() not in WINDOWS_DLLS], [], "DLLs Windows does not ship")

    def test_loads_at_a_random_base_with_data_that_does_not_execute(self):
        characteristics = int(self.field("DllCharacteristics"), 16)
        self.assertTrue(characteristics & 0x0040, "IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE")
        self.assertTrue(characteristics & 0x0100, "IMAGE_DLLCHARACTERISTICS_NX_COMPAT")
        if machine == "x86-64":
            self.assertTrue(characteristics & 0x0020, "IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA")
        # Without its relocations, Windows cannot move the image after all.
        self.assertRegex(self.sections, r"\s\.reloc\s", "no .reloc section")

    def test_guards_its_stack(self):
        names = {line.split()[-1] for line in self.symbols.splitlines() if line.strip()}
        self.assertIn(MACHINES[machine][2], names, "built without the stack protector")


class Resources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        sections, headers = objdump_of("-h"), objdump_of("-p")
        rsrc = re.search(r"\s\.rsrc\s+\S+\s+(\S+)\s+\S+\s+(\S+)", sections)
        cls.resources = []
        if rsrc:
            image_base = int(re.search(r"^ImageBase\s+(\S+)", headers, re.MULTILINE).group(1), 16)
            with open(executable, "rb") as file:
                image = file.read()
            cls.resources = resources(image, int(rsrc.group(2), 16), int(rsrc.group(1), 16) - image_base)

    def the_one(self, kind, what):
        found = [(name, data) for found_kind, name, language, data in self.resources if found_kind == kind]
        self.assertEqual([name for name, data in found], [1], f"not exactly one {what}, numbered 1")
        return found[0][1]

    def manifest(self):
        root = ElementTree.fromstring(self.the_one(RT_MANIFEST, "manifest"))
        self.assertEqual(root.tag, "{%s}assembly" % MANIFEST_NAMESPACES["asm1"], "not an application manifest")
        return root

    def version_info(self):
        [(key, fixed, children)] = version_blocks(self.the_one(RT_VERSION, "version resource"))
        self.assertEqual(key, "VS_VERSION_INFO")
        return fixed, {key: blocks for key, value, blocks in children}

    def test_manifest_asks_to_run_as_the_invoker(self):
        levels = self.manifest().findall("asm3:trustInfo/asm3:security/asm3:requestedPrivileges/"
                                         "asm3:requestedExecutionLevel", MANIFEST_NAMESPACES)
        self.assertEqual([(level.get("level"), level.get("uiAccess")) for level in levels],
                         [("asInvoker", "false")])

    def test_manifest_lists_windows_vista_to_11(self):
        ids = [entry.get("Id") for entry in self.manifest().findall(
            "compatibility:compatibility/compatibility:application/compatibility:supportedOS", MANIFEST_NAMESPACES)]
        self.assertEqual(sorted(ids), sorted(SUPPORTED_OS))

    def test_fixed_version_is_the_project_version(self):
        fixed, blocks = self.version_info()
        signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
        self.assertEqual(signature, 0xFEEF04BD, "no VS_FIXEDFILEINFO")
        expected = [int(part) for part in version.split(".")] + [0] * (4 - len(version.split(".")))
        self.assertEqual([file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF], expected)
        self.assertEqual([product_ms >> 16, product_ms & 0xFFFF, product_ls >> 16, product_ls & 0xFFFF], expected)

    def test_strings_name_the_program_its_version_and_copyright(self):
        fixed, blocks = self.version_info()
        translations = [struct.unpack_from("<HH", value, at) for key, value, children in blocks["VarFileInfo"]
                        if key == "Translation" for at in range(0, len(value), 4)]
        tables = {key: {name: text for name, text, children in strings}
                  for key, value, strings in blocks["StringFileInfo"]}
        # Windows looks the strings up by the language and code page listed.
        self.assertEqual(list(tables), [f"{language:04X}{codepage:04X}" for language, codepage in translations])
        strings = tables[list(tables)[0]]
        with open(copyright_file, encoding="utf-8") as file:
            holders = re.search(r"^Copyright: (.*)$", file.read(), re.MULTILINE).group(1)
        for name, expected in [("ProductName", "primes"), ("FileVersion", version), ("ProductVersion", version),
                               ("LegalCopyright", f"Copyright {holders}"), ("OriginalFilename", "primes.exe")]:
            self.assertEqual(strings.get(name), expected, name)
        # Korean, read from escapes: text misread as another code page would
        # show as Latin letters.
        description = strings.get("FileDescription", "")
        self.assertRegex(description, r"^[\uAC00-\uD7A3]+( [\uAC00-\uD7A3]+)*$", "FileDescription")


if __name__ == "__main__":
    if len(sys.argv) != 6 or sys.argv[3] not in MACHINES:
        sys.exit(__doc__)
    objdump, executable, machine, version, copyright_file = sys.argv[1:]
    unittest.main(argv=[sys.argv[0], "-v"])
