#!/usr/bin/env python3
"""Checks from its headers alone that a Windows executable runs on a plain
32-bit Windows: a PE32 image for Intel 80386, a console program, and no DLL
beyond those that Windows itself ships; and that it is hardened as mingw-w64
can: loaded at a random base, its data not executable, and its stack guarded.
Needs no wine.

usage: check_windows_executable.py OBJDUMP EXECUTABLE

OBJDUMP is the mingw-w64 objdump of the cross build (i686-w64-mingw32-objdump).
"""

import re
import subprocess
import sys
import unittest

# DLLs found on every Windows; anything else (libstdc++-6.dll, libgcc_s_*.dll,
# libwinpthread-1.dll) would have to travel with the executable.
WINDOWS_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll", "ntdll.dll"}

objdump, executable = None, None  # set from the command line


class WindowsExecutable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.headers = subprocess.run([objdump, "-p", executable], capture_output=True, text=True, check=True).stdout
        cls.sections = subprocess.run([objdump, "-h", executable], capture_output=True, text=True, check=True).stdout
        cls.symbols = subprocess.run([objdump, "-t", executable], capture_output=True, text=True, check=True).stdout

    def field(self, name):
        found = re.search(rf"^{name}\s+(\S+)", self.headers, re.MULTILINE)
        self.assertIsNotNone(found, f"no {name} in the headers")
        return found.group(1)

    def test_is_a_pe32_image_for_intel_80386(self):
        self.assertIn("file format pei-i386", self.headers)
        self.assertEqual(self.field("Magic"), "010b", "PE32, not PE32+")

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
        # Without its relocations, Windows cannot move the image after all.
        self.assertRegex(self.sections, r"\s\.reloc\s", "no .reloc section")

    def test_guards_its_stack(self):
        names = {line.split()[-1] for line in self.symbols.splitlines() if line.strip()}
        self.assertTrue("___stack_chk_guard" in names, "built without the stack protector")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    objdump, executable = sys.argv[1:]
    unittest.main(argv=[sys.argv[0], "-v"])
