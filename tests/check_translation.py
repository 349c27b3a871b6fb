"""Checks that the Czech man page follows the English one.

po/cs.po, brought up to the messages of the current src/telesa.1 as po4a
brings it, must have no fuzzy and no untranslated message: an English
sentence changed without its Czech names its message here. And
po/telesa.cs.1 must be what po4a then makes of the two, comments aside
(po4a's own note at the top differs between its versions). Both are done
in a copy of the files, so the sources are left as they are; a file
missing from them is named, with the messages. Skips, naming the tools,
where po4a or gettext's msgattrib is missing; with --release, as the
releases run it (release/check_translation.cmake), fails there, as no
release is made whose Czech page went unchecked.
"""

import os
import shutil
import subprocess
import sys
import tempfile

import telesa_test as t

FILES = ["src/telesa.1", "po/po4a.cfg", "po/cs.po", "po/telesa.cs.1"]
TOOLS = [("po4a", "po4a"), ("msgattrib", "gettext")]


def messages(po, flag):
    """The msgids that msgattrib picks out with `flag`, one line each."""
    out = subprocess.run(["msgattrib", flag, "--no-obsolete", "--no-wrap", po],
                         capture_output=True, text=True, check=True).stdout
    return [line[len("msgid "):] for line in out.splitlines()
            if line.startswith("msgid ") and line != 'msgid ""']


def without_comments(path):
    with open(path, encoding="utf-8") as f:
        return [line for line in f if not line.startswith('.\\"')]


def main():
    parser = t.new_parser(__doc__)
    parser.add_argument("source", help="the project's source folder")
    parser.add_argument("--release", action="store_true",
                        help="fail, not skip, where a tool is missing")
    args = parser.parse_args()
    missing = [(tool, package) for tool, package in TOOLS if shutil.which(tool) is None]
    if missing:
        tools = " and ".join(tool for tool, _ in missing)
        verb = "is" if len(missing) == 1 else "are"
        packages = " ".join(package for _, package in missing)
        found = f"{tools} {verb} not installed (apt-get install {packages})"
        if args.release:
            return t.report([found])
        print(f"skipped: {found}")
        return t.SKIP
    with tempfile.TemporaryDirectory() as work:
        faults = []
        for name in FILES:
            os.makedirs(os.path.join(work, os.path.dirname(name)), exist_ok=True)
            if os.path.exists(os.path.join(args.source, name)):
                shutil.copyfile(os.path.join(args.source, name), os.path.join(work, name))
            else:
                faults.append(f"{name} is missing")
        made = os.path.join(work, "po", "telesa.cs.1")
        if os.path.exists(made):
            os.remove(made)
        # Relative paths, as po/update.cmake says why.
        subprocess.run(["po4a", "--srcdir", ".", "--destdir", ".", "po/po4a.cfg"], cwd=work,
                       check=True, stdout=subprocess.DEVNULL)
        po = os.path.join(work, "po", "cs.po")
        faults += [f"po/cs.po: fuzzy against src/telesa.1: {m}"
                   for m in messages(po, "--only-fuzzy")]
        faults += [f"po/cs.po: untranslated: {m}" for m in messages(po, "--untranslated")]
        if not faults and (not os.path.exists(made) or without_comments(made)
                           != without_comments(os.path.join(args.source, FILES[3]))):
            faults.append("po/telesa.cs.1 is not what po4a makes of src/telesa.1 and "
                          "po/cs.po: run `cmake -P po/update.cmake`")
        return t.report(faults)


if __name__ == "__main__":
    sys.exit(main())
