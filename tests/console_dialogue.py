"""Types the dialogue into a terminal the way a person does, with tmux.

Each answer is typed only once the screen shows what comes before it. The
whole screen, with the answers that the terminal echoes, must then read as
the expected dialogue, and the exit status must match. Two more runs end
the input with the end-of-file key, at the first prompt and at the surface
prompt: Ctrl-D on a Unix terminal, Ctrl-Z then Enter in a Windows console.

With --launcher the command is the Windows launcher, `WINE cmd /c LAUNCHER`:
it types the dialogue once, and the results must stay on the screen, the
launcher still running, until a key is pressed.

With --raw-console the program's console is wine's, which sets the terminal
raw, without echo, and echoes each key itself. It does so only once the
program first reads, after the first prompt has been shown: a key typed
before that would be echoed by the terminal and again by wine. So keys are
typed only once the terminal's echo is off. The screen is then held to the
same lines as on a native console.

The whole test ends within --deadline seconds, before the test runner's own
limit, reporting what the screen showed. Each terminal's tmux server and
folder are removed by a watcher process of their own, which outlives this
one: it acts when this process lets go of it, also when it is killed.
"""

import contextlib
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import termios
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


def launched(pause_text):
    """The typed dialogue, then the launcher's empty line and cmd.exe's pause."""
    return TYPED[:-1] + [(TYPED[-1][0] + ["", pause_text], ["q"])]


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
    return "\n".join(f"    {line!r}" for line in lines) or "    (nothing)"


def exit_status(path):
    """The status that the shell in the terminal wrote, None until it has."""
    try:
        with open(path, encoding="ascii") as f:
            text = f.read()
    except FileNotFoundError:
        return None
    return int(text) if text.endswith("\n") else None


def echo_is_off(tty):
    """True once the terminal no longer echoes keys itself, None until then."""
    fd = os.open(tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        return (termios.tcgetattr(fd)[3] & termios.ECHO) == 0 or None
    finally:
        os.close(fd)


def wait(condition, timeout, deadline):
    until = min(time.monotonic() + timeout, deadline)
    while time.monotonic() < until:
        value = condition()
        if value is not None:
            return value
        time.sleep(0.05)
    return condition()


# Waits for the test to let go of its standard input, by ending or being
# killed, then removes the terminal's tmux server and folder.
WATCHER = """
import shutil, subprocess, sys
sys.stdin.buffer.read()
subprocess.run(["tmux", "-S", sys.argv[1], "kill-server"], capture_output=True)
shutil.rmtree(sys.argv[2], ignore_errors=True)
"""


def start_watcher(socket, scratch):
    """Starts the watcher; returns the pipe end whose closing sets it off.

    The test runner kills a test with all its descendants, so the watcher is
    none of this process's: the child that starts it exits at once.
    """
    read_end, write_end = os.pipe()
    child = os.fork()
    if child == 0:
        try:
            os.setsid()
            if os.fork() == 0:
                os.dup2(read_end, 0)
                devnull = os.open(os.devnull, os.O_RDWR)
                os.dup2(devnull, 1)
                os.dup2(devnull, 2)
                os.execv(sys.executable, [sys.executable, "-c", WATCHER, socket, scratch])
        finally:
            os._exit(0)
    os.waitpid(child, 0)
    os.close(read_end)
    return write_end


# The longest path that a Unix socket may have: sun_path holds 108 bytes on
# Linux and 104 on the BSDs, the final NUL included. Under a longer TMPDIR,
# tmux could not make its socket.
SOCKET_PATH_MAX = 103


@contextlib.contextmanager
def terminal():
    """Yields (tmux command, folder) for one terminal, removed afterwards."""
    scratch = tempfile.mkdtemp(prefix="telesa-console-")
    socket = os.path.join(scratch, "socket")
    if len(os.fsencode(socket)) > SOCKET_PATH_MAX:
        os.rmdir(scratch)
        scratch = tempfile.mkdtemp(prefix="telesa-console-", dir="/tmp")
        socket = os.path.join(scratch, "socket")
    watcher = start_watcher(socket, scratch)
    try:
        yield ["tmux", "-S", socket, "-f", os.devnull], scratch
    finally:
        os.close(watcher)
        wait(lambda: not os.path.exists(scratch) or None, 10, float("inf"))


def start(tmux, script):
    """Runs the sh `script` in the terminal; the pane stays once it has ended."""
    # Given one word, tmux would hand it to $SHELL or the account's login
    # shell, which may be no shell at all (nologin, for nobody) or not POSIX.
    subprocess.run(tmux + ["new-session", "-d", "-s", "telesa", "-x", "80", "-y", "24",
                           "/bin/sh", "-c", script,
                           ";", "set-option", "-t", "telesa", "remain-on-exit", "on"],
                   check=True)
    return subprocess.run(tmux + ["display-message", "-p", "-t", "telesa", "#{pane_tty}"],
                          capture_output=True, text=True, check=True).stdout.strip()


def type_keys(tmux, keys):
    for key in keys:
        literal = [] if key in ("Enter", "C-d", "C-z") else ["-l"]
        subprocess.run(tmux + ["send-keys", "-t", "telesa"] + literal + [key], check=True)


def run_dialogue(command, steps, eof, status, timeout, deadline, raw_console):
    """Types `steps` into a new terminal; returns a list of faults."""
    with terminal() as (tmux, scratch):
        # tmux itself sometimes loses a dead pane's status, so the shell keeps it.
        status_file = os.path.join(scratch, "status")
        script = f"{shlex.join(command)}; echo $? >{shlex.quote(status_file)}"
        if eof == "ctrl-z":
            # Ctrl-Z must reach the console program, not suspend it.
            script = "stty susp undef && " + script
        tty = start(tmux, script)
        shown = []
        for lines, keys in steps:
            shown += lines
            expected = without_trailing_blanks(shown)
            if wait(lambda: screen_lines(tmux) == expected or None, timeout,
                    deadline) is None:
                return [f"gave up waiting for the screen\n{show(expected)}\n"
                        f"  it shows:\n{show(screen_lines(tmux))}"]
            if keys and exit_status(status_file) is not None:
                return [f"ended before {keys} was typed, with the screen\n"
                        f"{show(expected)}"]
            if keys and raw_console and wait(lambda: echo_is_off(tty), timeout,
                                             deadline) is None:
                return [f"the terminal still echoes keys itself, with the screen\n"
                        f"{show(expected)}"]
            type_keys(tmux, keys or [])
        actual = wait(lambda: exit_status(status_file), timeout, deadline)
        faults = []
        if screen_lines(tmux) != shown:
            faults.append(f"the screen differs\n  expected:\n{show(shown)}\n"
                          f"  actual:\n{show(screen_lines(tmux))}")
        if actual != status:
            faults.append(f"exit status {actual}, expected {status}")
        return faults


def pause_text(cmd_c, timeout, deadline):
    """What cmd.exe's pause writes, run by `cmd_c` (`WINE cmd /c`), in the
    locale's language."""
    with terminal() as (tmux, _):
        tty = start(tmux, shlex.join([*cmd_c, "pause"]))
        # Written in full once cmd.exe waits for the key, with the echo off.
        lines = wait(lambda: echo_is_off(tty) and [line for line in screen_lines(tmux)
                                                   if line] or None,
                     timeout, deadline)
        type_keys(tmux, ["q"])
    return lines[-1] if lines else None


def main():
    parser = t.new_parser(__doc__)
    parser.add_argument("--eof", choices=sorted(EOF_KEYS), required=True,
                        help="the end-of-file key of the program's console")
    parser.add_argument("--launcher", action="store_true",
                        help="the command is `WINE cmd /c LAUNCHER`, which waits for a key")
    parser.add_argument("--raw-console", action="store_true",
                        help="the program's console is wine's, which echoes keys itself")
    parser.add_argument("--deadline", type=float, required=True,
                        help="seconds that the whole test may take")
    t.add_program_arguments(parser)
    args = t.parse_args(parser)
    deadline = time.monotonic() + args.deadline
    if shutil.which("tmux") is None:
        print("skipped: tmux is not installed")
        return t.SKIP
    try:
        for fd in os.openpty():
            os.close(fd)
    except OSError as error:
        # As in a chroot without /dev/pts: tmux could open no window.
        print(f"skipped: no pseudo-terminal can be opened here: {error.strerror}")
        return t.SKIP

    if args.launcher:
        # The pause prompt is cmd.exe's, in the language of wine's locale: the
        # test holds the screen to what this wine writes for it.
        paused = pause_text(args.command[:-1], args.timeout, deadline)
        if paused is None:
            return t.report(["cmd.exe's pause wrote nothing"])
        runs = [("launched dialogue", launched(paused), 0)]
    else:
        runs = [("typed dialogue", TYPED, 0),
                ("input ended at the first prompt", ended_at_first_prompt(args.eof), 1),
                ("input ended at the surface prompt", ended_at_surface_prompt(args.eof), 1)]
    faults = []
    for name, steps, status in runs:
        faults += [f"{name}: {fault}" for fault in
                   run_dialogue(args.command, steps, args.eof, status, args.timeout,
                                deadline, args.raw_console)]
    return t.report(faults)


if __name__ == "__main__":
    sys.exit(main())
