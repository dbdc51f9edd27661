"""Where Windows looks for the DLLs an exe imports. A normal import is resolved before any of the
program's code runs: a KnownDLL always from System32, any other DLL from the exe's own folder first,
unless the image's DependentLoadFlags limit the search to System32. A delay-loaded DLL is loaded at
its first call, through the DLL search that the program can limit first (SetDefaultDllDirectories).
"""

# The KnownDLLs of Windows 10 and 11 (HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\
# KnownDLLs), with ntdll and kernelbase, which every process has from System32 before anything else.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll", "difxapi.dll",
    "gdi32.dll", "gdiplus.dll", "imagehlp.dll", "imm32.dll", "kernel32.dll", "msctf.dll",
    "msvcrt.dll", "normaliz.dll", "nsi.dll", "ole32.dll", "oleaut32.dll", "psapi.dll", "rpcrt4.dll",
    "sechost.dll", "setupapi.dll", "shcore.dll", "shell32.dll", "shlwapi.dll", "user32.dll",
    "wldap32.dll", "ws2_32.dll", "ntdll.dll", "kernelbase.dll",
}

LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800


def is_api_set(name):
    """API sets are resolved by the loader's schema, never from a folder."""
    return name.lower().startswith(("api-ms-win-", "ext-ms-win-"))


def found_in_exe_folder(image):
    """The normal imports that Windows would look for in the exe's own folder first."""
    if image.dependent_load_flags() & LOAD_LIBRARY_SEARCH_SYSTEM32:
        return []
    return [name for name in image.imports()
            if name.lower() not in KNOWN_DLLS and not is_api_set(name)]
