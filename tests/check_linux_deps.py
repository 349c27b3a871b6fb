"""Checks from the ELF file itself that the program needs nothing beyond the
C library and libm: its NEEDED entries name libc.so.6 and libm.so.6 alone,
and its interpreter is the C library's own loader, which each architecture
names its own way (ld-linux.so.2, ld-linux-armhf.so.3, ld64.so.1, ...).

The file is read with readelf, so that a binary of any architecture can be
checked on the host that built it.
"""

import re
import subprocess
import sys

import telesa_test as t

ALLOWED_NEEDED = {"libc.so.6", "libm.so.6"}
LOADER = re.compile(r"/lib\w*/ld(?:64)?(?:-linux)?(?:-[\w.-]+)?\.so\.\d+")


def readelf(readelf_command, option, path):
    return subprocess.run([readelf_command, "--wide", option, path], capture_output=True,
                          text=True, check=True).stdout


def main():
    parser = t.new_parser(__doc__)
    parser.add_argument("readelf", help="the readelf that reads the target's files")
    parser.add_argument("program")
    args = parser.parse_args()

    dynamic = readelf(args.readelf, "--dynamic", args.program)
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", dynamic)
    headers = readelf(args.readelf, "--program-headers", args.program)
    interpreter = re.findall(r"\[Requesting program interpreter: ([^]]+)\]", headers)
    print(f"NEEDED: {' '.join(needed) or '-'}; interpreter: {' '.join(interpreter) or '-'}")

    faults = []
    if not needed:
        faults.append(f"no NEEDED entry found: is this a dynamic ELF file?\n{dynamic}")
    if set(needed) - ALLOWED_NEEDED:
        faults.append(f"needs more than {sorted(ALLOWED_NEEDED)}: "
                      f"{sorted(set(needed) - ALLOWED_NEEDED)}")
    if len(interpreter) != 1 or not LOADER.fullmatch(interpreter[0]):
        faults.append(f"the interpreter is not the C library's loader: {interpreter}")
    return t.report(faults)


if __name__ == "__main__":
    sys.exit(main())
