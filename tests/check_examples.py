"""Checks that the documents' examples of a dialogue are what the program does.

The program's texts that telesa_test.py knows (its questions, its result
labels and its error line) must be what it prints, as the checks below tell
the program's lines in the documents by them.

README.md's sample session is a dialogue at a terminal: the lines that the
program prints (its questions, its results and its error line, whose texts
telesa_test.py knows) and, between them, the answers typed. Given those
answers, the program must print exactly those lines, in that order; and
given only the answers typed before a line, it must already have printed
that line, so that no line is shown before the answer that it needs.

Each example of the man pages, English and Czech, that pipes answers into
the program (`$ printf '...' | telesa`, then the lines printed, in a literal
display) must be what the program prints for those answers, byte for byte.
And each page's list of the questions, its first tag list, must have the
questions as its items, each with its result's label in parentheses
(`.Pq`), in the order that the program prints them: a text there that the
program does not print, or one left out, is named.
"""

import os
import re
import sys

import telesa_test as t

PROGRAM_LINES = (t.PROMPT_VOLUME, t.PROMPT_SURFACE, t.PROMPT_SPHERE, t.ERROR_LINE)
LABELS = (t.LABEL_VOLUME, t.LABEL_SURFACE, t.LABEL_SPHERE)
PAGES = ["src/telesa.1", "po/telesa.cs.1"]
# Answers, with the lines that telesa_test.py's texts give for them.
TEXT_RUNS = [
    ("3\n2\n1\n", [t.PROMPT_VOLUME, t.LABEL_VOLUME + "27.000000",
                    t.PROMPT_SURFACE, t.LABEL_SURFACE + "24.000000",
                    t.PROMPT_SPHERE, t.LABEL_SPHERE + "4.188790"]),
    ("0\n2\n1\n", [t.PROMPT_VOLUME, t.ERROR_LINE,
                    t.PROMPT_SURFACE, t.LABEL_SURFACE + "24.000000",
                    t.PROMPT_SPHERE, t.LABEL_SPHERE + "4.188790"]),
]
# The questions and their results' labels, as the program prints them.
LISTED = [t.PROMPT_VOLUME, t.LABEL_VOLUME.rstrip(), t.PROMPT_SURFACE,
          t.LABEL_SURFACE.rstrip(), t.PROMPT_SPHERE, t.LABEL_SPHERE.rstrip()]


def printed_by_program(line):
    return line in PROGRAM_LINES or line.startswith(LABELS)


def sample_session(readme):
    """The lines of README's sample session after its command line, or None."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    found = re.search(r"^## Sample session\n\n```\n\$ telesa\n(.*?)^```$", text,
                      re.MULTILINE | re.DOTALL)
    return found.group(1).splitlines() if found else None


def piped_examples(page):
    """[(answers, printed lines)] of the page's literal displays that pipe
    answers into telesa with printf."""
    with open(page, encoding="utf-8") as f:
        text = f.read()
    examples = []
    for block in re.findall(r"^\.Bd -literal[^\n]*\n(.*?)^\.Ed$", text,
                            re.MULTILINE | re.DOTALL):
        lines = block.replace("\\e", "\\").splitlines()
        command = re.fullmatch(r"\$ printf '([^'%]*)' \| telesa", lines[0]) if lines else None
        if command:
            answers = command.group(1).replace("\\n", "\n")
            examples.append((answers, lines[1:]))
    return examples


def listed_texts(page):
    """The literal texts (`Li`) of the items and of the parenthesised lines
    (`.Pq`) of the page's first tag list, in their order; None where the page
    has no tag list."""
    with open(page, encoding="utf-8") as f:
        found = re.search(r"^\.Bl -tag[^\n]*\n(.*?)^\.El$", f.read(), re.MULTILINE | re.DOTALL)
    if not found:
        return None
    return re.findall(r"^\.(?:It|Pq) .*?\bLi (.*?)(?:\\&| Ns |$)", found.group(1), re.MULTILINE)


def list_faults(page, texts):
    if texts is None:
        return [f"{page} has no tag list of the questions"]
    faults = [f"{page}'s list of the questions names {text!r}, which the program does not print"
              for text in texts if text not in LISTED]
    faults += [f"{page}'s list of the questions leaves out {text!r}, which the program prints"
               for text in LISTED if text not in texts]
    if not faults and texts != LISTED:
        faults.append(f"{page}'s list of the questions names {texts}, "
                      f"where the program prints {LISTED} in this order")
    return faults


def output_faults(what, args, answers, expected, shown_by="the example shows"):
    status, out, err = t.run(args.command, t.to_bytes(answers), args.timeout)
    wanted = t.lines_to_bytes(expected, args.newline)
    if (status, out) == (0, wanted):
        return []
    return [f"{what}: for the answers {answers!r} the program exits {status} and prints",
            t.show(out), f"where {shown_by}", t.show(wanted), t.show(err)]


def session_faults(args, session):
    answers = [line for line in session if not printed_by_program(line)]
    printed = [line for line in session if printed_by_program(line)]
    faults = output_faults("README.md's sample session", args,
                           "".join(a + "\n" for a in answers), printed)
    # Before each answer, what the answers so far and the end of input give.
    shown = given = 0
    for line in session:
        if printed_by_program(line):
            shown += 1
            continue
        _, out, _ = t.run(args.command, t.to_bytes("".join(a + "\n" for a in answers[:given])),
                          args.timeout)
        given += 1
        before = t.lines_to_bytes(printed[:shown], args.newline)
        if not out.startswith(before):
            faults.append(f"README.md's sample session shows, before the answer {line!r}, "
                          f"lines that the answers before it do not give:")
            faults += [t.show(before), "where the program prints", t.show(out)]
    return faults


def main():
    parser = t.new_parser(__doc__)
    parser.add_argument("--source", required=True, help="the project's source folder")
    t.add_program_arguments(parser)
    args = t.parse_args(parser)
    faults = []
    for answers, lines in TEXT_RUNS:
        faults += output_faults("telesa_test.py's texts", args, answers, lines,
                                "its texts give")
    session = sample_session(os.path.join(args.source, "README.md"))
    if not session:
        faults.append("README.md has no sample session to check")
    else:
        faults += session_faults(args, session)
    for page in PAGES:
        examples = piped_examples(os.path.join(args.source, page))
        if not examples:
            faults.append(f"{page} has no example that pipes answers into telesa")
        for answers, printed in examples:
            faults += output_faults(f"the example of {page}", args, answers, printed)
        faults += list_faults(page, listed_texts(os.path.join(args.source, page)))
    return t.report(faults)


if __name__ == "__main__":
    sys.exit(main())
