"""morvex-installer.exe runs from Downloads, where anyone can leave a DLL: no DLL it needs may be
taken from its own folder. Read from the built file; the windows_gui suite plants DLLs beside the
running program to show the same."""

import os
import unittest


import dll_search
import pe_image

EXE = os.environ["MORVEX_INSTALLER_EXE"]


class DllPlantingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.image = pe_image.PeImage.load(EXE)

    def test_no_normal_import_is_looked_for_in_the_exe_folder(self):
        self.assertEqual(dll_search.found_in_exe_folder(self.image), [],
                         "imported DLLs that are not KnownDLLs: delay-load them "
                         "(cmake/MorvexDelayLoad.cmake)")

    def test_the_exe_limits_the_dll_search_for_what_it_loads_later(self):
        # Delay-loaded DLLs, and any other loaded at run time, are looked for through the search
        # the program sets. (binutils 2.40 does not list delay-loaded DLLs in the image's
        # delay-import directory, so they cannot be named from here.)
        kernel32 = next((functions for name, functions in self.image.imports().items()
                         if name.lower() == "kernel32.dll"), [])
        self.assertIn("SetDefaultDllDirectories", kernel32)

if __name__ == "__main__":
    unittest.main()
