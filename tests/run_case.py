"""Runs one case of the dialogue table and compares every byte of the result."""

import importlib
import locale
import os
import select
import signal
import subprocess
import sys
import tempfile
import time

import telesa_test as t

# The modules of Python's that each kind of standard output needs, which
# Python has on Unix hosts only, or not at all where it was built without.
STDOUT_MODULES = {"limited": ["resource"], "stalled": ["fcntl", "termios"]}

# The C runtimes on which every case's dialogue was measured: msvcrt.dll as
# wine has it, which may read or print some forms otherwise than Microsoft's.
MEASURED_RUNTIMES = ("glibc", "msvcrt")


def expectation(case, runtime, line_ends):
    """The first of the case's exceptions that fits this run, else the case."""
    for exception in case.get("exceptions", []):
        if exception.get("runtime", runtime) == runtime \
                and exception.get("input_line_ends", line_ends) == line_ends:
            return exception
    return case


def run_full(command, stdin_bytes, timeout, stdin_kind):
    """Standard output is /dev/full, where every write fails."""
    with open("/dev/full", "wb") as sink:
        return t.run(command, stdin_bytes, timeout, sink, stdin=stdin_kind)


def run_gone(command, stdin_bytes, timeout, stdin_kind):
    """Standard output is a pipe whose reader has gone before the program
    starts, as `head` goes once it has its lines."""
    out_r, out_w = os.pipe()
    os.close(out_r)
    try:
        return t.run(command, stdin_bytes, timeout, out_w, stdin=stdin_kind)
    finally:
        os.close(out_w)


def run_limited(command, stdin_bytes, timeout, stdin_kind, limit):
    """Standard output is a file that can grow to `limit` bytes and no more."""
    import resource

    def limit_file_size():
        # Ignored, the signal lets the write fail with EFBIG instead of killing.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    with tempfile.TemporaryFile() as sink:
        status, _, err = t.run(command, stdin_bytes, timeout, sink, stdin=stdin_kind,
                               preexec_fn=limit_file_size)
        sink.seek(0)
        return status, sink.read(), err


class UnknownWait(Exception):
    """The kernel shows the program asleep, with all its input read, in a
    wait that it names as no pipe read."""


# How long the program may sleep, with nothing left in its pipe, in a wait
# that the kernel names otherwise, before the case gives up on the names.
UNKNOWN_WAIT_SECONDS = 2.0


def unread_bytes(pipe_fd):
    import fcntl
    import termios

    return int.from_bytes(fcntl.ioctl(pipe_fd, termios.FIONREAD, b"\0" * 4), sys.byteorder)


def asleep(pid):
    with open(f"/proc/{pid}/stat", encoding="ascii") as f:
        return f.read().rsplit(")", 1)[1].split()[0] == "S"


def wait_channel(pid):
    """The kernel function the program sleeps in; "" where it is hidden (a
    hardened kernel shows "0") or not kept."""
    try:
        with open(f"/proc/{pid}/wchan", encoding="ascii") as f:
            name = f.read().strip()
    except OSError:
        return ""
    return "" if name == "0" else name


def waits_for_input(pid, pipe_fd, since):
    """Whether the program sleeps in a read of its input pipe, all written to
    it read. The kernel names that wait pipe_read (from 5.5), pipe_wait
    (before), anon_pipe_read (from 6.14); where it names none, a program
    asleep with nothing left to read waits for it, as it writes nothing that
    could block. `since` keeps when a wait of another name began."""
    if unread_bytes(pipe_fd) or not asleep(pid):
        since.clear()
        return False
    channel = wait_channel(pid)
    if not channel or "pipe" in channel:
        return True
    since.setdefault(channel, time.monotonic())
    if time.monotonic() - since[channel] > UNKNOWN_WAIT_SECONDS:
        raise UnknownWait(channel)
    return False


def run_stalled(command, stdin_bytes, timeout):
    """Standard output is a non-blocking pipe that stays full until the program
    waits for the last line of its input, so that its writes fail until then
    and succeed afterwards."""
    deadline = time.monotonic() + timeout
    split = stdin_bytes.rstrip(b"\n").rfind(b"\n") + 1
    head, tail = stdin_bytes[:split], stdin_bytes[split:]
    out_r, out_w = os.pipe()
    os.set_blocking(out_w, False)
    filler = 0
    try:
        while True:
            filler += os.write(out_w, b"x" * 4096)
    except BlockingIOError:
        pass
    in_r, in_w = os.pipe()
    # Before the start, so that the first read takes all of it.
    os.write(in_w, head)
    program = subprocess.Popen(command, stdin=in_r, stdout=out_w, stderr=subprocess.PIPE)
    os.close(in_r)
    os.close(out_w)
    try:
        since = {}
        while program.poll() is None and not waits_for_input(program.pid, in_w, since):
            if time.monotonic() > deadline:
                raise subprocess.TimeoutExpired(command, timeout)
            time.sleep(0.01)
        while filler:
            filler -= len(os.read(out_r, filler))
        if program.poll() is None:
            os.write(in_w, tail)
        os.close(in_w)
        in_w = None
        out = b""
        while True:
            ready, _, _ = select.select([out_r], [], [], max(0, deadline - time.monotonic()))
            if not ready:
                raise subprocess.TimeoutExpired(command, timeout)
            chunk = os.read(out_r, 4096)
            if not chunk:
                break
            out += chunk
        _, err = program.communicate(timeout=max(0.1, deadline - time.monotonic()))
        return program.returncode, out, err
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        os.close(out_r)
        if in_w is not None:
            os.close(in_w)


def main():
    parser = t.new_parser(__doc__)
    parser.add_argument("cases", help="the table of cases (JSON)")
    parser.add_argument("name", help="the case to run")
    parser.add_argument("--crlf-input", action="store_true",
                        help="type the answers with \\r\\n line ends")
    parser.add_argument("--runtime", required=True,
                        help="the C runtime that reads and prints the numbers")
    parser.add_argument("--under-wine", action="store_true",
                        help="the program runs under wine, with wine's msvcrt.dll")
    parser.add_argument("--locale",
                        help="the locale that the program runs in (LC_ALL), where "
                             "this machine has it; the caller's by default")
    t.add_retries_argument(parser)
    t.add_program_arguments(parser)
    args = t.parse_args(parser)

    case = t.load_cases(args.cases)[args.name]
    forms = case.get("runtime_forms")
    if forms and args.runtime not in MEASURED_RUNTIMES:
        unmeasured = f"on {', '.join(MEASURED_RUNTIMES)}, not on {args.runtime}"
    elif forms and args.runtime == "msvcrt" and not args.under_wine:
        unmeasured = "with wine's msvcrt.dll, not with Microsoft's"
    else:
        unmeasured = None
    if unmeasured:
        print(f"skipped: {forms} are read or printed as the C runtime decides, "
              f"and this dialogue was measured only {unmeasured}")
        return t.SKIP
    if args.locale:
        try:
            locale.setlocale(locale.LC_ALL, args.locale)
        except locale.Error:
            print(f"skipped: this machine has no locale {args.locale}")
            return t.SKIP
        os.environ["LC_ALL"] = args.locale
    stdin_kind = case.get("stdin")
    if stdin_kind and os.name != "posix":
        print(f"skipped: standard input {stdin_kind} is made on POSIX hosts only")
        return t.SKIP

    stdin_bytes = t.to_bytes(case["input"])
    if args.crlf_input:
        stdin_bytes = stdin_bytes.replace(b"\n", b"\r\n")
    expected_case = expectation(case, args.runtime,
                                "crlf" if args.crlf_input else "lf")
    expected = t.lines_to_bytes(expected_case.get("output", []), args.newline)

    command = args.command + case.get("arguments", [])
    sink = case.get("stdout")
    if sink and not os.path.exists("/proc/self/stat"):
        print(f"skipped: standard output {sink} is made on Linux hosts only")
        return t.SKIP
    missing = []
    for module in STDOUT_MODULES.get(sink, []):
        try:
            importlib.import_module(module)
        except ImportError:
            missing.append(module)
    if missing:
        print(f"skipped: standard output {sink} needs Python's module "
              f"{', '.join(missing)}, which this Python lacks")
        return t.SKIP
    if sink == "stalled" and args.under_wine:
        # wine waits for input in threads and its server of its own, not in a
        # read of the pipe that /proc shows.
        print("skipped: when the program waits for input is seen in /proc only "
              "for a native program, not under wine")
        return t.SKIP
    def attempt():
        """The faults of one run, or None where the case skips itself."""
        try:
            if sink == "full":
                status, out, err = run_full(command, stdin_bytes, args.timeout, stdin_kind)
            elif sink == "gone":
                status, out, err = run_gone(command, stdin_bytes, args.timeout, stdin_kind)
            elif sink == "limited":
                status, out, err = run_limited(command, stdin_bytes, args.timeout,
                                               stdin_kind, len(expected))
            elif sink == "stalled":
                try:
                    status, out, err = run_stalled(command, stdin_bytes, args.timeout)
                except UnknownWait as wait:
                    print(f"skipped: the program sleeps with all its input read, in "
                          f"{wait}, which this case does not know as a wait for input")
                    return None
            else:
                status, out, err = t.run(command, stdin_bytes, args.timeout,
                                         stdin=stdin_kind)
        except subprocess.TimeoutExpired:
            return [f"no end after {args.timeout} s: killed"]
        faults = []
        if status != expected_case["status"]:
            faults.append(f"exit status {status}, expected {expected_case['status']}")
        if out != expected:
            faults.append(f"stdout differs\n  expected:\n{t.show(expected)}\n"
                          f"  actual:\n{t.show(out)}")
        if err:
            faults.append(f"stderr is not empty:\n{t.show(err)}")
        return faults

    faults = t.repeated_faults(attempt, args.retries, args.name)
    if faults is None:
        return t.SKIP
    if faults and args.locale:
        faults.insert(0, f"in the locale {args.locale}:")
    return t.report(faults)


if __name__ == "__main__":
    sys.exit(main())
