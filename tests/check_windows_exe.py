"""Checks that a Windows executable starts on a bare Windows installation and
reads and prints with msvcrt.dll itself.

It must be a console (CUI) program that imports only KERNEL32.dll and
msvcrt.dll, so no DLL of the compiler's own runtime has to be shipped. Each
function of the build's list (a .def file) must be imported from msvcrt.dll
by name: where mingw-w64 links in a replacement of its own (its stdio,
libmingwex's pow), the name is missing from the import table, and numbers
are read, rounded and printed differently.
"""

import argparse
import re
import subprocess
import sys

import telesa_test as t

ALLOWED_DLLS = {"kernel32.dll", "msvcrt.dll"}


def exported_names(definition):
    """The names that a .def file lists after EXPORTS, without its comments."""
    names = None
    with open(definition, encoding="ascii") as f:
        for line in f:
            word = line.split(";", 1)[0].strip()
            if names is not None and word:
                names.add(word)
            elif word == "EXPORTS":
                names = set()
    return names or set()


def imports_by_dll(headers):
    """{dll name in lower case: set of function names imported from it}"""
    imports = {}
    current = None
    for line in headers.splitlines():
        dll = re.match(r"\s*DLL Name: (\S+)", line)
        if dll:
            current = imports.setdefault(dll.group(1).lower(), set())
        elif current is not None:
            entry = re.match(r"\s+[0-9a-f]+\s+\d+\s+(\S+)$", line)
            if entry:
                current.add(entry.group(1))
    return imports


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("objdump")
    parser.add_argument("definition", help="the .def file of what msvcrt.dll must give")
    parser.add_argument("exe")
    args = parser.parse_args()
    from_msvcrt = exported_names(args.definition)

    dump = subprocess.run([args.objdump, "-p", args.exe], capture_output=True,
                          text=True, check=True).stdout
    imports = imports_by_dll(dump)
    subsystem = re.search(r"^Subsystem\s+\S+\s+\((.*)\)", dump, re.MULTILINE)

    faults = []
    if not imports:
        faults.append("no imported DLL found: is this a PE file?")
    if set(imports) - ALLOWED_DLLS:
        faults.append(f"imports more than {sorted(ALLOWED_DLLS)}: "
                      f"{sorted(set(imports) - ALLOWED_DLLS)}")
    if not from_msvcrt:
        faults.append(f"{args.definition} names no function")
    missing = from_msvcrt - imports.get("msvcrt.dll", set())
    if missing:
        faults.append(f"does not import {sorted(missing)} from msvcrt.dll")
    if subsystem is None or subsystem.group(1) != "Windows CUI":
        faults.append(f"subsystem is {subsystem.group(1) if subsystem else 'missing'}, "
                      "not Windows CUI")
    for dll, names in sorted(imports.items()):
        print(f"{dll}: {' '.join(sorted(names & from_msvcrt)) or '-'} "
              f"(of {len(names)} imported)")
    return t.report(faults)


if __name__ == "__main__":
    sys.exit(main())
