"""Runs one case of the dialogue table and compares every byte of the result."""

import contextlib
import os
import subprocess
import sys

import telesa_test as t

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
    if sink is not None and not os.path.exists(sink):
        print(f"{sink} does not exist here")
        return t.SKIP
    try:
        with open(sink, "wb") if sink else contextlib.nullcontext(subprocess.PIPE) as stdout:
            status, out, err = t.run(command, stdin_bytes, args.timeout, stdout,
                                     stdin=stdin_kind)
    except subprocess.TimeoutExpired:
        print(f"no end after {args.timeout} s: killed")
        return 1

    faults = []
    if status != expected_case["status"]:
        faults.append(f"exit status {status}, expected {expected_case['status']}")
    if sink is None and out != expected:
        faults.append(f"stdout differs\n  expected:\n{t.show(expected)}\n"
                      f"  actual:\n{t.show(out)}")
    if err:
        faults.append(f"stderr is not empty:\n{t.show(err)}")
    return t.report(faults)


if __name__ == "__main__":
    sys.exit(main())
