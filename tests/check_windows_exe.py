"""Checks that a Windows executable starts on a bare Windows installation.

It must be a console (CUI) program that imports only KERNEL32.dll and
msvcrt.dll, so no DLL of the compiler's own runtime has to be shipped.
"""

import argparse
import re
import subprocess
import sys

import telesa_test as t

ALLOWED_DLLS = {"kernel32.dll", "msvcrt.dll"}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("objdump")
    parser.add_argument("exe")
    args = parser.parse_args()

    headers = subprocess.run([args.objdump, "-p", args.exe], capture_output=True,
                             text=True, check=True).stdout
    dlls = {name.lower() for name in re.findall(r"DLL Name: (\S+)", headers)}
    subsystem = re.search(r"^Subsystem\s+\S+\s+\((.*)\)", headers, re.MULTILINE)

    faults = []
    if not dlls:
        faults.append("no imported DLL found: is this a PE file?")
    if dlls - ALLOWED_DLLS:
        faults.append(f"imports more than {sorted(ALLOWED_DLLS)}: {sorted(dlls - ALLOWED_DLLS)}")
    if subsystem is None or subsystem.group(1) != "Windows CUI":
        faults.append(f"subsystem is {subsystem.group(1) if subsystem else 'missing'}, "
                      "not Windows CUI")
    return t.report(faults)


if __name__ == "__main__":
    sys.exit(main())
