"""Writes the input of every dialogue case to its own file, as fuzzing seeds."""

import json
import pathlib
import sys


def main():
    cases_file, seeds_dir = sys.argv[1], pathlib.Path(sys.argv[2])
    seeds_dir.mkdir(parents=True, exist_ok=True)
    with open(cases_file, encoding="utf-8") as f:
        cases = json.load(f)["cases"]
    for case in cases:
        (seeds_dir / case["name"]).write_bytes(case["input"].encode("latin-1"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
