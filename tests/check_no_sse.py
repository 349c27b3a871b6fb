"""Checks that a 32-bit x86 build for a CPU without MMX or SSE, as Debian's
i686 baseline is, holds no instruction that such a CPU lacks: no MMX, SSE or
SSE2 instruction, each of which names an %mm or %xmm register. Such a CPU
(a Pentium Pro, II or III without SSE2, an Athlon XP) would end the program
with SIGILL at the first. The program's doubles then live in the x87's
registers, and its code rounds each operation to a double. The code is read
with objdump, which knows no CPU beyond the file, so a binary of any x86 is
checked on the host that built it.
"""

import re
import sys

import telesa_test as t


def main():
    parser = t.new_parser(__doc__)
    parser.add_argument("objdump")
    parser.add_argument("program")
    args = parser.parse_args()
    code = t.tool_output([args.objdump, "--disassemble", "--no-show-raw-insn", args.program])
    functions = 0
    faults = []
    function = "?"
    for line in code.splitlines():
        named = re.match(r"^[0-9a-f]+ <(.+)>:$", line)
        if named:
            function = named.group(1)
            functions += 1
        elif re.search(r"%x?mm[0-9]", line):
            faults.append(f"{function}: {line.strip()}")
    if functions == 0:
        faults.append(f"{args.objdump} shows no function of {args.program}")
    print(f"{functions} functions read, {len(faults)} instructions with an MMX or SSE register")
    return t.report(faults)


if __name__ == "__main__":
    sys.exit(main())
