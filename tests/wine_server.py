"""Readies the tests' own wine prefix, or lets it go.

start: boots the prefix named by WINEPREFIX (wine's slow first start happens
here, not inside a test's time limit) and keeps its wineserver and services
running until stop. Without a server that stays, runs that start while the
last one ends race the server's own exit, and wine fails a run with "recvmsg:
Connection reset by peer". And the first program of a session starts wine's
services, which inherit its standard streams: if that were a test's program,
its output pipe would stay open, and the test would wait for its end forever.
"""

import subprocess
import sys

import telesa_test as t


def main():
    parser = t.new_parser(__doc__)
    parser.add_argument("action", choices=("start", "stop"))
    parser.add_argument("wine", help="the wine loader")
    args = parser.parse_args()
    quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL,
             "stderr": subprocess.DEVNULL}
    # A server left by a run that was cut short would keep the next waiting.
    subprocess.run(["wineserver", "--kill"], check=False, **quiet)
    if args.action == "stop":
        return 0
    subprocess.run([args.wine, "wineboot", "--init"], check=True, **quiet)
    subprocess.run(["wineserver", "--wait"], check=True, **quiet)
    # The server detaches itself; its output must not hold CTest's pipe open.
    subprocess.run(["wineserver", "--persistent"], check=True, **quiet)
    subprocess.run([args.wine, "wineboot"], check=True, **quiet)
    return 0


if __name__ == "__main__":
    sys.exit(main())
