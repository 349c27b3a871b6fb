"""Feeds thousands of generated inputs to the program and checks what must
always hold, whatever the input:

- the run ends by itself within the time limit, with status 0 or 1 and
  nothing on stderr;
- stdout is a sequence of complete lines, each a prompt, a result line
  (label, one blank, six decimals or infinity or NaN) or the error line, in an order
  that the dialogue allows;
- status 1 exactly when input ended before the dialogue was complete: the
  sphere result is missing, and the same input followed by a few good
  answers completes it;
- there are at most three prompts more than the input has lines.

The inputs come from a fixed seed; a failure prints the seed and the input.
"""

import random
import re
import subprocess
import sys

import telesa_test as t

NUMBERS = [
    "0", "-0", "+0", "0.0", "3", "-3", "+3", "42", "007", "2.5", ".5", "5.",
    "-2.5", "1e3", "1E-3", "2.5e+2", "-1e2", "1e308", "1e309", "1e-320",
    "1e-400", "4.9e-324", "123456789012345678901234567890", "0x10", "0X1p3",
    "0x.8", "-0x1", "inf", "-inf", "INF", "infinity", "nan", "-nan", "NAN",
    "nan(123)", "1e", "1e+", "1e-", "-", "+", ".", "-.", "0x", "0xg", "in",
    "na", "infinit", "1.2.3", "--1",
]
WORDS = ["abc", "koule", "x", "e", "Zadej", "2,5", "3abc", "4 2", "1_000", "1d2"]
SPACES = [" ", "\t", "\r", "\v", "\f", "  "]
ODD_BYTES = ["\x00", "\xff", "\xc3\xa1", "\x1b[A", "\x7f", "\x01"]

PROMPTS = {t.PROMPT_VOLUME: "P", t.PROMPT_SURFACE: "Q", t.PROMPT_SPHERE: "R",
           t.ERROR_LINE: "E"}
# Infinity and NaN as glibc and as msvcrt.dll print them.
RESULT = re.compile(r"(%s|%s|%s)(?:\d+\.\d{6}|inf|-?nan|-?1\.#(?:INF00|IND00|QNAN0))" % tuple(
    re.escape(label) for label in (t.LABEL_VOLUME, t.LABEL_SURFACE, t.LABEL_SPHERE)))
RESULT_SYMBOLS = {t.LABEL_VOLUME: "V", t.LABEL_SURFACE: "S", t.LABEL_SPHERE: "K"}
# P: volume prompt, Q: surface, R: sphere, V/S/K: results, E: the error line.
COMPLETE = re.compile(r"P[VE]Q+SR+K")
INCOMPLETE = re.compile(r"P[VE]Q+(?:E|SR+E)")
# Enough good answers to finish any dialogue that only ran out of input: a
# partial word such as "infinit" can make the read take the next line too.
COMPLETION = b"\n1\n1\n1\n1\n1\n1\n"


def random_token(rng):
    kind = rng.random()
    if kind < 0.55:
        return rng.choice(NUMBERS)
    if kind < 0.8:
        return rng.choice(WORDS)
    if kind < 0.9:
        return rng.choice(ODD_BYTES)
    return rng.choice(NUMBERS) + rng.choice(WORDS + ODD_BYTES)


def random_line(rng):
    parts = [rng.choice(SPACES) if rng.random() < 0.2 else ""]
    for _ in range(rng.choice([0, 1, 1, 1, 2, 3])):
        parts.append(random_token(rng))
        parts.append(rng.choice(SPACES) if rng.random() < 0.5 else "")
    return "".join(parts)


def random_input(rng):
    lines = [random_line(rng) for _ in range(rng.randint(0, 9))]
    text = "\n".join(lines)
    if lines and rng.random() < 0.7:
        text += "\n"
    return t.to_bytes(text)


def line_count(data):
    return data.count(b"\n") + (1 if data and not data.endswith(b"\n") else 0)


def faults_of(command, data, newline, timeout):
    """What a run on `data` breaks of the rules above; empty when none."""
    try:
        status, out, err = t.run(command, data, timeout)
    except subprocess.TimeoutExpired:
        return [f"no end within {timeout} s"]
    faults = []
    if status not in (0, 1):
        faults.append(f"exit status {status}")
    if err:
        faults.append(f"stderr: {err[:200]!r}")
    if out and not out.endswith(newline):
        faults.append("the last line is not complete")
    symbols = []
    for line in out.decode("latin-1").split(newline.decode())[:-1]:
        result = RESULT.fullmatch(line)
        if line in PROMPTS:
            symbols.append(PROMPTS[line])
        elif result:
            symbols.append(RESULT_SYMBOLS[result.group(1)])
        else:
            faults.append(f"unknown line {line!r}")
    order = "".join(symbols)
    if COMPLETE.fullmatch(order):
        if status == 1:
            faults.append("status 1 after a complete dialogue")
    elif INCOMPLETE.fullmatch(order):
        if status != 1:
            faults.append(f"status {status} after an incomplete dialogue")
        else:
            status, _, err = t.run(command, data + COMPLETION, timeout)
            if status != 0:
                faults.append(f"more good answers do not complete the dialogue: "
                              f"status {status}, stderr {err[:200]!r}")
    else:
        faults.append(f"lines out of order: {order}")
    prompts = sum(order.count(p) for p in "PQR")
    if prompts > line_count(data) + 3:
        faults.append(f"{prompts} prompts for {line_count(data)} input lines")
    return faults


def main():
    parser = t.new_parser(__doc__)
    parser.add_argument("--seed", type=int, default=20261222)
    parser.add_argument("--runs", type=int, default=4000)
    t.add_retries_argument(parser)
    t.add_program_arguments(parser)
    args = t.parse_args(parser)

    def check(data):
        return faults_of(args.command, data, args.newline, args.timeout)

    rng = random.Random(args.seed)
    inputs = [random_input(rng) for _ in range(args.runs)]
    kept = t.broken_runs(check, inputs, args.retries)
    for i, data, faults in kept[:10]:
        print(f"seed {args.seed}, run {i}, input {data!r}:")
        for fault in faults:
            print(f"  {fault}")
    print(f"{args.runs} runs from seed {args.seed}: {len(kept)} broke a rule")
    return 1 if kept else 0


if __name__ == "__main__":
    sys.exit(main())
