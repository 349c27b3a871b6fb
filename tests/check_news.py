"""Checks that NEWS.md's newest entry, its first `## VERSION` heading, is
the version that the build gives (project() in CMakeLists.txt)."""

import re
import sys

import telesa_test as t


def main():
    parser = t.new_parser(__doc__)
    parser.add_argument("news")
    parser.add_argument("version")
    args = parser.parse_args()
    with open(args.news, encoding="utf-8") as f:
        versions = re.findall(r"^## (\S+)", f.read(), re.MULTILINE)
    print(f"{args.news}: {' '.join(versions) or 'no version'}; the build: {args.version}")
    faults = []
    if not versions or versions[0] != args.version:
        faults.append(f"the newest entry of {args.news} is not {args.version}")
    return t.report(faults)


if __name__ == "__main__":
    sys.exit(main())
