"""Checks from the ELF file itself that the program needs nothing beyond the
C library and libm, glibc's or musl's.

glibc: the interpreter is its loader, which each architecture names its own
way (ld-linux.so.2, ld-linux-armhf.so.3, ld64.so.1, ...), and the NEEDED
entries name libc.so.6, libm.so.6 and at most that loader; libc.so.6.1 and
libm.so.6.1, glibc's names on alpha (whose loader is ld-linux.so.2, as
i386's is), pass on every target. The loader is
named where the stack protector is on (-fstack-protector-strong, as Debian
builds packages): on ARM, AArch64 and RISC-V its canary is
__stack_chk_guard, which glibc keeps in the loader.

musl, the C library of Alpine and Void Linux, is one file that holds libm
and is its own loader, ld-musl-ARCH.so.1: the one NEEDED entry is libc.so,
as musl builds the library, without a soname, or libc.musl-ARCH.so.1,
the soname that Alpine gives it.

The loader lies in the system's lib folder, /lib, /lib64 or /usr/lib, or
in the C library's own, such as /nix/store/HASH-glibc-VERSION/lib on NixOS
and Guix's /gnu/store.

The file is read with readelf, so that a binary of any architecture can be
checked on the host that built it.
"""

import re
import sys

import telesa_test as t

LOADER_FOLDER = r"(?:/[^/]+)*/lib\w*/"
GLIBC_LOADER = re.compile(LOADER_FOLDER + r"ld(?:64)?(?:-linux)?(?:-[\w.-]+)?\.so\.\d+")
MUSL_LOADER = re.compile(LOADER_FOLDER + r"ld-musl-([\w-]+)\.so\.1")


def allowed_needed(interpreter):
    """The NEEDED entries that the C library of this loader allows, or None
    where the interpreter is no C library's loader."""
    musl = MUSL_LOADER.fullmatch(interpreter)
    if musl:
        return {"libc.so", f"libc.musl-{musl.group(1)}.so.1"}
    if GLIBC_LOADER.fullmatch(interpreter):
        return {"libc.so.6", "libm.so.6", "libc.so.6.1", "libm.so.6.1",
                interpreter.rsplit("/", 1)[-1]}
    return None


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
    allowed = allowed_needed(interpreter[0]) if len(interpreter) == 1 else None
    if allowed is None:
        faults.append(f"the interpreter is not the C library's loader: {interpreter}")
        allowed = set()
    if not needed:
        faults.append(f"no NEEDED entry found: is this a dynamic ELF file?\n{dynamic}")
    if set(needed) - allowed:
        faults.append(f"needs more than {sorted(allowed)}: {sorted(set(needed) - allowed)}")
    return t.report(faults)


if __name__ == "__main__":
    sys.exit(main())
