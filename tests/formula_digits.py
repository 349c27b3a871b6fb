"""Checks every printed digit of the cube's volume and surface for random
edges against IEEE double arithmetic: each edge is read as the nearest
double, a * a * a and (a * 6) * a are each rounded to a double after every
operation, and the result prints rounded to six decimals; a cube that is
not above zero gives the error line instead. Python's floats are such
doubles, so they give the expected lines.

A compiler that computes in wider registers, as the x87 of 32-bit x86
does, rounds some products twice or tests V > 0 before rounding, and
prints other digits for about one edge in eight.

The edges have seventeen significant digits and magnitudes from those
whose cube underflows to those whose cube overflows. The sphere's volume
is not checked: its last digits are the C library's pow's.
"""

import random
import subprocess
import sys

import telesa_test as t


def random_edge(rng):
    """A decimal edge; its magnitude is log-uniform from 1e-130 to 1e120."""
    mantissa = rng.randrange(10**16, 10**17)
    return f"{mantissa}e{rng.randint(-146, 104)}"


def expected_lines(edge):
    a = float(edge)
    volume = a * a * a
    surface = (a * 6) * a
    volume_line = t.ERROR_LINE if not volume > 0 else f"{t.LABEL_VOLUME}{volume:f}"
    return volume_line, f"{t.LABEL_SURFACE}{surface:f}"


def faults_of(command, edge, newline, timeout):
    try:
        status, out, err = t.run(command, f"{edge}\n{edge}\n1\n".encode("ascii"), timeout)
    except subprocess.TimeoutExpired:
        return [f"edge {edge}: no end within {timeout} s"]
    lines = out.decode("latin-1").split(newline.decode())
    want_volume, want_surface = expected_lines(edge)
    got = (lines[1], lines[3]) if len(lines) > 3 else tuple(lines)
    if status != 0 or err or got != (want_volume, want_surface):
        return [f"edge {edge}: status {status}, printed {got}, "
                f"expected {(want_volume, want_surface)}, stderr {err[:200]!r}"]
    return []


def main():
    parser = t.new_parser(__doc__)
    parser.add_argument("--seed", type=int, default=20261224)
    parser.add_argument("--runs", type=int, default=2000)
    parser.add_argument("--runtime", required=True,
                        help="the C runtime that reads and prints the numbers")
    t.add_retries_argument(parser)
    t.add_program_arguments(parser)
    args = t.parse_args(parser)
    if args.runtime != "glibc":
        print("skipped: the expected digits need correctly rounded reading and "
              "printing of every digit, which glibc gives and this C runtime "
              f"({args.runtime}) may not")
        return t.SKIP

    rng = random.Random(args.seed)
    edges = [random_edge(rng) for _ in range(args.runs)]
    kept = t.broken_runs(
        lambda edge: faults_of(args.command, edge, args.newline, args.timeout), edges,
        args.retries)
    for _, _, faults in kept[:10]:
        print(faults[0])
    print(f"{args.runs} edges from seed {args.seed}: {len(kept)} printed other digits")
    return 1 if kept else 0


if __name__ == "__main__":
    sys.exit(main())
