"""Checks that memory stays flat however much is refused: a million refused
answers at the sphere prompt, or a 100 MB junk line at the surface prompt,
take no more memory than the first ten thousand, or a first 1 MB line, of
the same run.

Both peaks are of one process, so what differs between runs (where the
libraries land, and under qemu-user what the emulator allocates for itself)
is left out. Linux only: the peak comes from /proc, read while the program
waits for its next answer, after the input before it has gone through.
"""

import subprocess
import sys

import telesa_test as t

# The peak may grow by this much between the two readings; anything that
# grew with the input would grow by megabytes.
SLACK_KIB = 256
MEGABYTE = b"x" * (1 << 20)


def refused_answers(small, large):
    """The input in parts, with the output lines after each; the last answer."""
    return ([(small, [b"3\n2\n", b"abc\n" * small], 5 + small),
             (large, [b"abc\n" * (large - small)], 5 + large)],
            b"1\n", 6 + large)


def junk_lines(small, large):
    return ([(small, [b"3\n"] + [MEGABYTE] * small + [b"\n"], 4),
             (large, [MEGABYTE] * large + [b"\n"], 5)],
            b"2\n1\n", 8)


def peak_kib(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))


def run_measured(command, case, timeout):
    """Runs one case; returns (fault or None, [(size, peak KiB)])."""
    parts, last, lines_in_all = case
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    peaks = []
    try:
        output = t.ProgramOutput(process.stdout, keep=False)
        for size, chunks, lines in parts:
            for chunk in chunks:
                process.stdin.write(chunk)
            process.stdin.flush()
            if not output.wait(lambda: output.lines >= lines, timeout) \
                    or output.lines != lines:
                return f"{output.lines} lines after {size}, not {lines}", peaks
            peaks.append((size, peak_kib(process.pid)))
        process.stdin.write(last)
        process.stdin.close()
        status = process.wait(timeout)
        if status != 0 or not output.wait(lambda: output.ended, timeout) \
                or output.lines != lines_in_all:
            return f"status {status}, {output.lines} lines", peaks
        return None, peaks
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def main():
    parser = t.new_parser(__doc__)
    t.add_program_arguments(parser)
    args = t.parse_args(parser)

    faults = []
    for what, case in [("refused answers", refused_answers(10_000, 1_000_000)),
                       ("megabytes of junk", junk_lines(1, 100))]:
        fault, peaks = run_measured(args.command, case, args.timeout)
        for size, peak in peaks:
            print(f"after {size} {what}: peak {peak} KiB")
        if fault:
            faults.append(f"{what}: {fault}")
        elif peaks[1][1] - peaks[0][1] > SLACK_KIB:
            faults.append(f"{what}: memory grew from {peaks[0][1]} to {peaks[1][1]} KiB")
    return t.report(faults)


if __name__ == "__main__":
    sys.exit(main())
