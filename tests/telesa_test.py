"""What the dialogue tests share: the program's texts and a way to run it."""

import argparse
import concurrent.futures
import json
import os
import subprocess
import threading

PROMPT_VOLUME = "Zadej hranu krychle pro objem:"
PROMPT_SURFACE = "Zadej hranu krychle pro povrch:"
PROMPT_SPHERE = "Zadej polomer koule:"
ERROR_LINE = "Chyba v zadani"
LABEL_VOLUME = "Objem krychle je: "
LABEL_SURFACE = "Povrch krychle je: "
LABEL_SPHERE = "Objem koule je: "

NEWLINES = {"lf": b"\n", "crlf": b"\r\n"}

# The exit status of a test that skips itself; tests/CMakeLists.txt reads it
# from here for CTest's SKIP_RETURN_CODE.
SKIP = 77


def to_bytes(text):
    """Case texts hold one character per byte, so \\u0000-\\u00ff give any byte."""
    return text.encode("latin-1")


def load_cases(path):
    """The table of dialogue cases, by name."""
    with open(path, encoding="utf-8") as f:
        return {case["name"]: case for case in json.load(f)["cases"]}


def lines_to_bytes(lines, newline):
    return b"".join(to_bytes(line) + newline for line in lines)


def add_program_arguments(parser):
    parser.add_argument("--newline", choices=sorted(NEWLINES), default="lf",
                        help="line end that the program writes")
    parser.add_argument("--timeout", type=float, default=10.0,
                        help="seconds one run may take")
    parser.add_argument("command", nargs="+",
                        help="the program, after its emulator if it has one")


def add_retries_argument(parser):
    parser.add_argument("--retries", type=int, default=0,
                        help="times a broken run is repeated before it counts; "
                             "for an emulator that now and then fails a run itself")


def repeated_faults(attempt, retries, name):
    """The faults of attempt(), run again up to `retries` times while it
    returns some; anything but a list (a skip, say) ends the repeats. The
    program is deterministic: a run that passes when repeated was lost by
    the emulator, not broken by the program. Its faults are shown anyway."""
    faults = attempt()
    for _ in range(retries):
        if not faults:
            break
        first, faults = faults, attempt()
        if faults == []:
            print("\n".join([f"{name} broke once and passed when repeated:", *first]))
    return faults


def broken_runs(check, inputs, retries):
    """[(index, input, faults)] of the inputs whose check(input) returns
    faults, also when repeated (repeated_faults), checked in parallel."""
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        results = pool.map(
            lambda run: repeated_faults(lambda: check(run[1]), retries, f"run {run[0]}"),
            enumerate(inputs))
        return [(i, data, faults) for (i, data), faults in zip(enumerate(inputs), results)
                if faults]


def parse_args(parser):
    args = parser.parse_args()
    args.newline = NEWLINES[args.newline]
    return args


def run(command, stdin_bytes, timeout, stdout=subprocess.PIPE, stdin=None,
        preexec_fn=None):
    """Runs the program once; returns (status, stdout bytes, stderr bytes).

    The program reads `stdin_bytes`, or with `stdin` "directory" a directory,
    whose reads fail with an error, or with "closed" no open stream at all:
    the pipe that holds `stdin_bytes` is closed just before the program
    starts, so that a program still given them would show it.
    `preexec_fn` runs in the child before the program starts.
    Raises subprocess.TimeoutExpired, after killing it, if it runs too long.
    """
    options = {"input": stdin_bytes}
    if stdin == "directory":
        options = {"stdin": os.open("/", os.O_RDONLY)}
    elif stdin == "closed":
        given = preexec_fn

        def preexec_fn():
            os.close(0)
            if given is not None:
                given()
    if preexec_fn is not None:
        options["preexec_fn"] = preexec_fn
    try:
        result = subprocess.run(command, stdout=stdout, stderr=subprocess.PIPE,
                                timeout=timeout, check=False, **options)
    finally:
        if "stdin" in options:
            os.close(options["stdin"])
    return result.returncode, result.stdout or b"", result.stderr


class ProgramOutput:
    """The program's output, read in the background as it arrives, so that a
    test can wait for a given part of it with a deadline. `keep=False` keeps
    only the count of lines, for output too large to hold."""

    def __init__(self, stream, keep=True):
        self.data = bytearray()
        self.lines = 0
        self.ended = False
        self._keep = keep
        self._changed = threading.Condition()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        while True:
            block = os.read(stream.fileno(), 1 << 16)
            with self._changed:
                if self._keep:
                    self.data.extend(block)
                self.lines += block.count(b"\n")
                self.ended = not block
                self._changed.notify_all()
            if not block:
                return

    def wait(self, condition, timeout):
        """Waits until condition() holds, the output ends or `timeout` seconds
        pass; returns condition()."""
        with self._changed:
            self._changed.wait_for(lambda: condition() or self.ended, max(0.0, timeout))
            return condition()


def show(data):
    """Bytes shown one line per line, with every unusual byte escaped."""
    return "\n".join("    " + repr(line) for line in data.splitlines(True)) \
        or "    (nothing)"


def report(faults):
    """Prints each fault; returns the exit status of a test that found them."""
    for fault in faults:
        print(fault)
    return 1 if faults else 0


def tool_output(command):
    """What a tool such as readelf or objdump prints, in English: the checks
    read its labels, which binutils translates in many locales."""
    return subprocess.run(command, capture_output=True, text=True, check=True,
                          env={**os.environ, "LC_ALL": "C"}).stdout


def new_parser(description):
    return argparse.ArgumentParser(description=description)
