"""Drives the dialogue through pipes the way a client does.

Each answer is written only after the whole of the text before it has
arrived, so the test fails on a prompt or result that waits in a buffer.
"""

import os
import queue
import subprocess
import sys
import threading
import time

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


def reader(stream, chunks):
    while True:
        chunk = os.read(stream.fileno(), 4096)
        chunks.put(chunk)
        if not chunk:
            return


def next_chunk(chunks, deadline):
    """The next piece of output, b"" once it has ended, None past the deadline."""
    try:
        return chunks.get(timeout=max(0.0, deadline - time.monotonic()))
    except queue.Empty:
        return None


def wait_for(chunks, received, expected, deadline):
    """Collects output until it holds `expected`; False on a deadline or EOF."""
    while len(received) < len(expected):
        chunk = next_chunk(chunks, deadline)
        if not chunk:
            return False
        received.extend(chunk)
    return True


def rest_of_output(chunks, deadline):
    """What arrives until the program closes its output; None past the deadline."""
    rest = bytearray()
    while chunk := next_chunk(chunks, deadline):
        rest.extend(chunk)
    return None if chunk is None else bytes(rest)


def main():
    parser = t.new_parser(__doc__)
    t.add_program_arguments(parser)
    args = t.parse_args(parser)

    process = subprocess.Popen(args.command, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    chunks = queue.Queue()
    threading.Thread(target=reader, args=(process.stdout, chunks),
                     daemon=True).start()
    try:
        received = bytearray()
        for lines, answer in STEPS:
            expected = bytes(received) + t.lines_to_bytes(lines, args.newline)
            deadline = time.monotonic() + args.timeout
            if not wait_for(chunks, received, expected, deadline) \
                    or bytes(received) != expected:
                print(f"waiting for:\n{t.show(expected)}\n"
                      f"got within {args.timeout} s:\n{t.show(bytes(received))}")
                return 1
            if answer is not None:
                process.stdin.write(t.to_bytes(answer) + b"\n")
                process.stdin.flush()
        process.stdin.close()
        status = process.wait(timeout=args.timeout)
        rest = rest_of_output(chunks, time.monotonic() + args.timeout)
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
