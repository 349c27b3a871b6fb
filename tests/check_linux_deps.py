"""Checks from the ELF file itself that the program needs nothing beyond the
C library and libm: its interpreter is the C library's own loader, which
each architecture names its own way (ld-linux.so.2, ld-linux-armhf.so.3,
ld64.so.1, ...), and its NEEDED entries name libc.so.6, libm.so.6 and at
most that loader. The loader is named where the stack protector is on
(-fstack-protector-strong, as Debian builds packages): on ARM, AArch64 and
RISC-V its canary is __stack_chk_guard, which glibc keeps in the loader.

The file is read with readelf, so that a binary of any architecture can be
checked on the host that built it.
"""

import re
import sys

import telesa_test as t

ALLOWED_NEEDED = {"libc.so.6", "libm.so.6"}
LOADER = re.compile(r"/lib\w*/ld(?:64)?(?:-linux)?(?:-[\w.-]+)?\.so\.\d+")


def readelf(readelf_command, option, path):
    return t.tool_output([readelf_command, "--wide", option, path])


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
    allowed = set(ALLOWED_NEEDED)
    if len(interpreter) == 1 and LOADER.fullmatch(interpreter[0]):
        allowed.add(interpreter[0].rsplit("/", 1)[-1])
    else:
        faults.append(f"the interpreter is not the C library's loader: {interpreter}")
    if not needed:
        faults.append(f"no NEEDED entry found: is this a dynamic ELF file?\n{dynamic}")
    if set(needed) - allowed:
        faults.append(f"needs more than {sorted(allowed)}: {sorted(set(needed) - allowed)}")
    return t.report(faults)


if __name__ == "__main__":
    sys.exit(main())
