#!/usr/bin/env python3
"""Checks the Windows plug-in DLL as the file is, read with pefile (independently of the C++
readers of the conformance test): 64-bit DLL; exports by name GetPluginFactory, InitDll and ExitDll
and nothing else, under the module name TambrelloPlugin.vst3; the version resource; and imports from
Windows' own DLLs only, so that no MinGW runtime DLL has to travel with it.

usage: check_module.py PATH/TO/TambrelloPlugin.vst3 (the DLL inside the bundle)
Prints one line per check and "N passed, N failed"; exits 1 when a check fails.
"""
import sys

import pefile

# DLLs that every 64-bit Windows has. Anything else (libstdc++-6.dll, libgcc_s_seh-1.dll,
# libwinpthread-1.dll, zlib1.dll, libpng16.dll ...) would have to be shipped beside the plug-in.
WINDOWS_DLLS = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "dwmapi.dll", "gdi32.dll",
    "imm32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll", "oleaut32.dll", "opengl32.dll",
    "rpcrt4.dll", "setupapi.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "uuid.dll",
    "version.dll", "winmm.dll", "wininet.dll", "ws2_32.dll", "dxgi.dll", "d2d1.dll",
    "dwrite.dll", "d3d11.dll", "uxtheme.dll", "wsock32.dll", "iphlpapi.dll", "netapi32.dll",
    "bcrypt.dll", "userenv.dll", "winspool.drv", "psapi.dll", "shcore.dll",
}

VS_FF_FILETYPE_DLL = 2


def main(path):
    pe = pefile.PE(path)
    results = []

    def check(name, ok, detail=""):
        results.append(ok)
        print(("ok   " if ok else "FAIL ") + name + ("" if ok else ": " + detail))

    check("64-bit image (PE32+, x64)",
          pe.OPTIONAL_HEADER.Magic == 0x20B and pe.FILE_HEADER.Machine == 0x8664,
          hex(pe.FILE_HEADER.Machine))
    check("a DLL", pe.is_dll(), "characteristics " + hex(pe.FILE_HEADER.Characteristics))

    exports = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    check("has an export directory", exports is not None)
    if exports is not None:
        names = sorted((s.name or b"").decode() for s in exports.symbols)
        check("exports by name exactly ExitDll, GetPluginFactory, InitDll",
              names == ["ExitDll", "GetPluginFactory", "InitDll"], str(names))
        check("no export by ordinal only", all(s.name for s in exports.symbols),
              str([s.ordinal for s in exports.symbols if not s.name]))
        module = pe.get_string_at_rva(exports.struct.Name).decode()
        check("export directory names the module TambrelloPlugin.vst3",
              module == "TambrelloPlugin.vst3", repr(module))

    imported = sorted(e.dll.decode().lower() for e in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []))
    foreign = [d for d in imported if d not in WINDOWS_DLLS and not d.startswith("api-ms-win-")]
    check("imports from Windows' own DLLs only", not foreign, "also imports " + ", ".join(foreign))
    delayed = [e.dll.decode() for e in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])]
    check("no delay-loaded DLLs", not delayed, str(delayed))

    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    check("has a version resource", bool(fixed))
    if fixed:
        info = fixed[0]
        check("fixed file version 1.1.0.0",
              (info.FileVersionMS, info.FileVersionLS) == (0x00010001, 0),
              "%08x %08x" % (info.FileVersionMS, info.FileVersionLS))
        check("fixed product version 0.0.0.0",
              (info.ProductVersionMS, info.ProductVersionLS) == (0, 0),
              "%08x %08x" % (info.ProductVersionMS, info.ProductVersionLS))
        check("file type DLL", info.FileType == VS_FF_FILETYPE_DLL, str(info.FileType))

        tables = []
        for file_info in pe.FileInfo[0]:
            if file_info.Key == b"StringFileInfo":
                tables += file_info.StringTable
        check("one string table, 040904E4",
              [t.LangID for t in tables] == [b"040904E4"], str([t.LangID for t in tables]))
        expected = {b"FileDescription": b"TambrelloPlugin", b"FileVersion": b"1.1.0",
                    b"ProductName": b"TambrelloPlugin", b"ProductVersion": b"1.1.0"}
        if tables:
            entries = dict(tables[0].entries)
            check("exactly FileDescription, FileVersion, ProductName, ProductVersion with their values",
                  entries == expected, str(entries))

    failed = results.count(False)
    print("%d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
