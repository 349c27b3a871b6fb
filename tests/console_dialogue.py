"""Types the dialogue into a terminal the way a person does, with tmux.

Each answer is typed only once the screen shows what comes before it. The
whole screen, with the answers that the terminal echoes, must then read as
the expected dialogue, and the exit status must match. Two more runs end
the input with the end-of-file key, at the first prompt and at the surface
prompt: Ctrl-D on a Unix terminal, Ctrl-Z then Enter in a Windows console.

With --launcher the command is the Windows launcher: it types the dialogue
once, and the results must stay on the screen, the launcher still running,
until a key is pressed.
"""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

import telesa_test as t

# (lines that the screen shows next, keys then typed); None ends the run. A
# line left empty shows only once something follows it.
TYPED = [
    ([t.PROMPT_VOLUME], ["3", "Enter"]),
    (["3", t.LABEL_VOLUME + "27.000000", t.PROMPT_SURFACE], ["Enter"]),
    ([""], ["abc", "Enter"]),
    (["abc", t.PROMPT_SURFACE], ["2", "Enter"]),
    (["2", t.LABEL_SURFACE + "24.000000", t.PROMPT_SPHERE], ["1", "Enter"]),
    (["1", t.LABEL_SPHERE + "4.188790"], None),
]

# What cmd.exe's pause writes under wine, after the launcher's empty line.
PAUSED = ["", "Press any key to continue..."]
LAUNCHED = TYPED[:-1] + [(TYPED[-1][0] + PAUSED, ["q"])]

# The end-of-file key, and what the terminal shows of it.
EOF_KEYS = {
    "ctrl-d": (["C-d"], []),
    "ctrl-z": (["C-z", "Enter"], ["^Z"]),
}


def ended_at_first_prompt(eof):
    keys, echo = EOF_KEYS[eof]
    return [
        ([t.PROMPT_VOLUME], keys),
        (echo + [t.ERROR_LINE, t.PROMPT_SURFACE, t.ERROR_LINE], None),
    ]


def ended_at_surface_prompt(eof):
    keys, echo = EOF_KEYS[eof]
    return [
        ([t.PROMPT_VOLUME], ["3", "Enter"]),
        (["3", t.LABEL_VOLUME + "27.000000", t.PROMPT_SURFACE], keys),
        (echo + [t.ERROR_LINE], None),
    ]


def without_trailing_blanks(lines):
    lines = list(lines)
    while lines and not lines[-1]:
        lines.pop()
    return lines


def screen_lines(tmux):
    """The whole screen and its history, without the trailing blank lines."""
    text = subprocess.run(tmux + ["capture-pane", "-p", "-S", "-", "-t", "telesa"],
                          capture_output=True, text=True, check=True).stdout
    return without_trailing_blanks(line.rstrip() for line in text.splitlines()
                                   if not line.startswith("Pane is dead"))


def show(lines):
    return "\n".join(f"    {line!r}" for line in lines)


def exit_status(path):
    """The status that the shell in the terminal wrote, None until it has."""
    try:
        with open(path, encoding="ascii") as f:
            text = f.read()
    except FileNotFoundError:
        return None
    return int(text) if text.endswith("\n") else None


def wait(condition, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value is not None:
            return value
        time.sleep(0.05)
    return condition()


def run_dialogue(command, steps, eof, status, timeout):
    """Types `steps` into a new terminal; returns a list of faults."""
    with tempfile.TemporaryDirectory() as scratch:
        tmux = ["tmux", "-S", os.path.join(scratch, "socket"), "-f", os.devnull]
        # tmux itself sometimes loses a dead pane's status, so the shell keeps it.
        status_file = os.path.join(scratch, "status")
        shell = f"{shlex.join(command)}; echo $? >{shlex.quote(status_file)}"
        if eof == "ctrl-z":
            # Ctrl-Z must reach the console program, not suspend it.
            shell = "stty susp undef && " + shell
        subprocess.run(tmux + ["new-session", "-d", "-s", "telesa", "-x", "80",
                               "-y", "24", shell, ";",
                               "set-option", "-t", "telesa", "remain-on-exit", "on"],
                       check=True)
        try:
            shown = []
            for lines, keys in steps:
                shown += lines
                expected = without_trailing_blanks(shown)
                if wait(lambda: screen_lines(tmux) == expected or None, timeout) is None:
                    return [f"waited {timeout} s for the screen\n{show(expected)}\n"
                            f"  it shows:\n{show(screen_lines(tmux))}"]
                if keys and exit_status(status_file) is not None:
                    return [f"ended before {keys} was typed, with the screen\n"
                            f"{show(expected)}"]
                for key in keys or []:
                    literal = [] if key in ("Enter", "C-d", "C-z") else ["-l"]
                    subprocess.run(tmux + ["send-keys", "-t", "telesa"] + literal + [key],
                                   check=True)
            actual = wait(lambda: exit_status(status_file), timeout)
            faults = []
            if screen_lines(tmux) != shown:
                faults.append(f"the screen differs\n  expected:\n{show(shown)}\n"
                              f"  actual:\n{show(screen_lines(tmux))}")
            if actual != status:
                faults.append(f"exit status {actual}, expected {status}")
            return faults
        finally:
            subprocess.run(tmux + ["kill-server"], capture_output=True, check=False)


def main():
    parser = t.new_parser(__doc__)
    parser.add_argument("--eof", choices=sorted(EOF_KEYS), required=True,
                        help="the end-of-file key of the program's console")
    parser.add_argument("--launcher", action="store_true",
                        help="the command is the launcher, which waits for a key")
    t.add_program_arguments(parser)
    args = t.parse_args(parser)
    if shutil.which("tmux") is None:
        print("skipped: tmux is not installed")
        return t.SKIP

    if args.launcher:
        runs = [("launched dialogue", LAUNCHED, 0)]
    else:
        runs = [("typed dialogue", TYPED, 0),
                ("input ended at the first prompt", ended_at_first_prompt(args.eof), 1),
                ("input ended at the surface prompt", ended_at_surface_prompt(args.eof), 1)]
    faults = []
    for name, steps, status in runs:
        faults += [f"{name}: {fault}" for fault in
                   run_dialogue(args.command, steps, args.eof, status, args.timeout)]
    return t.report(faults)


if __name__ == "__main__":
    sys.exit(main())
