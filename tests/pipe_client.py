"""Drives the dialogue through pipes the way a client does.

Each answer is written only after the whole of the text before it has
arrived, so the test fails on a prompt or result that waits in a buffer.
"""

import subprocess
import sys

import telesa_test as t

# (text the client waits for, answer it then types); the refused "abc" shows
# that a repeated prompt arrives too, and "4 2" that a carried-over answer is
# read without waiting.
STEPS = [
    ([t.PROMPT_VOLUME], "3"),
    ([t.LABEL_VOLUME + "27.000000", t.PROMPT_SURFACE], "abc"),
    ([t.PROMPT_SURFACE], "4 2"),
    ([t.LABEL_SURFACE + "96.000000", t.PROMPT_SPHERE,
      t.LABEL_SPHERE + "33.510322"], None),
]


def main():
    parser = t.new_parser(__doc__)
    t.add_program_arguments(parser)
    args = t.parse_args(parser)

    process = subprocess.Popen(args.command, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    output = t.ProgramOutput(process.stdout)
    try:
        received = b""
        for lines, answer in STEPS:
            expected = received + t.lines_to_bytes(lines, args.newline)
            output.wait(lambda: len(output.data) >= len(expected), args.timeout)
            received = bytes(output.data)
            if received != expected:
                print(f"waiting for:\n{t.show(expected)}\n"
                      f"got within {args.timeout} s:\n{t.show(received)}")
                return 1
            if answer is not None:
                process.stdin.write(t.to_bytes(answer) + b"\n")
                process.stdin.flush()
        process.stdin.close()
        status = process.wait(timeout=args.timeout)
        rest = bytes(output.data[len(received):]) \
            if output.wait(lambda: output.ended, args.timeout) else None
        if status != 0 or rest != b"":
            shown = "never closed" if rest is None else t.show(rest)
            print(f"exit status {status}, output after the last result:\n{shown}")
            return 1
        return 0
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


if __name__ == "__main__":
    sys.exit(main())
