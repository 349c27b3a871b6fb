"""Checks that memory stays flat however much is refused: a million refused
answers at the sphere prompt, or one 100 MB junk line at the volume prompt,
take no more memory than a small run of the same kind.

Linux only: the peak comes from /proc, read while the program waits for its
last answer, after all the large input has gone through it.
"""

import subprocess
import sys
import threading

import telesa_test as t

# Peak resident memory may differ by this much between a small run and a
# large one; anything that grew with the input would differ by megabytes.
SLACK_KIB = 256


def refused_answers(count):
    """Input, last answer, output lines before it and in all."""
    return [b"3\n2\n", b"abc\n" * count], b"1\n", 5 + count, 6 + count


def junk_line(megabytes):
    chunk = b"x" * (1 << 20)
    return [b"\n"] + [chunk] * megabytes + [b"\n"], b"2\n1\n", 3, 6


class LineCounter:
    """Counts the program's output lines as they arrive."""

    def __init__(self, stream):
        self.lines = 0
        self.changed = threading.Condition()
        threading.Thread(target=self.read, args=(stream,), daemon=True).start()

    def read(self, stream):
        for block in iter(lambda: stream.read1(1 << 16), b""):
            with self.changed:
                self.lines += block.count(b"\n")
                self.changed.notify_all()

    def wait_for(self, lines, timeout):
        with self.changed:
            self.changed.wait_for(lambda: self.lines >= lines, timeout)
            return self.lines


def peak_kib(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))


def run_measured(command, case, timeout):
    """Runs one case; returns (fault or None, peak KiB)."""
    chunks, last, lines_before, lines_in_all = case
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    try:
        counter = LineCounter(process.stdout)
        for chunk in chunks:
            process.stdin.write(chunk)
        process.stdin.flush()
        if counter.wait_for(lines_before, timeout) != lines_before:
            return f"{counter.lines} lines before the last answer", 0
        peak = peak_kib(process.pid)
        process.stdin.write(last)
        process.stdin.close()
        status = process.wait(timeout)
        if status != 0 or counter.wait_for(lines_in_all, timeout) != lines_in_all:
            return f"status {status}, {counter.lines} lines", peak
        return None, peak
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def main():
    parser = t.new_parser(__doc__)
    t.add_program_arguments(parser)
    args = t.parse_args(parser)

    faults = []
    for what, make, small, large in [("refused answers", refused_answers, 10_000, 1_000_000),
                                     ("megabytes of junk", junk_line, 1, 100)]:
        peaks = []
        for size in (small, large):
            fault, peak = run_measured(args.command, make(size), args.timeout)
            print(f"{size} {what}: peak {peak} KiB")
            if fault:
                faults.append(f"{size} {what}: {fault}")
            peaks.append(peak)
        if peaks[1] - peaks[0] > SLACK_KIB:
            faults.append(f"{what}: memory grew from {peaks[0]} to {peaks[1]} KiB")
    return t.report(faults)


if __name__ == "__main__":
    sys.exit(main())
