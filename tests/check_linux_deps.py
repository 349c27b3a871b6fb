"""Checks with ldd that the program loads nothing beyond the C library and libm."""

import re
import subprocess
import sys

import telesa_test as t

ALLOWED = re.compile(r"linux-vdso\.so\.\d+|libc\.so\.6|libm\.so\.6|ld-linux[-\w]*\.so\.\d+")


def main():
    listing = subprocess.run(["ldd", sys.argv[1]], capture_output=True, text=True,
                             check=True).stdout
    names = [line.split()[0].rsplit("/", 1)[-1] for line in listing.splitlines() if line.strip()]
    extra = [name for name in names if not ALLOWED.fullmatch(name)]
    faults = []
    if not names or extra:
        faults.append(f"loads more than libc and libm: {extra or 'nothing found'}\n{listing}")
    return t.report(faults)


if __name__ == "__main__":
    sys.exit(main())
