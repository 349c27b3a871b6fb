"""Writes the input of every dialogue case to its own file, as fuzzing seeds.

Run with tests/ on PYTHONPATH.
"""

import pathlib
import sys

import telesa_test as t


def main():
    cases_file, seeds_dir = sys.argv[1], pathlib.Path(sys.argv[2])
    seeds_dir.mkdir(parents=True, exist_ok=True)
    for name, case in t.load_cases(cases_file).items():
        (seeds_dir / name).write_bytes(t.to_bytes(case["input"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
