"""Readies the tests' own wine prefix, or lets it go.

start: boots the prefix named by WINEPREFIX (wine's slow first start happens
here, not inside a test's time limit) and keeps its wineserver and services
running until stop. Without a server that stays, runs that start while the
last one ends race the server's own exit, and wine fails a run with "recvmsg:
Connection reset by peer". And the first program of a session starts wine's
services, which inherit its standard streams: if that were a test's program,
its output pipe would stay open, and the test would wait for its end forever.

stop also removes the folder that the server kept in the temporary folder
for this prefix, with its lock file, which wine leaves behind.
"""

import glob
import os
import shutil
import subprocess
import sys

import telesa_test as t


def remove_server_folder(prefix):
    """Wine names the folder after the prefix's device and inode, inside a
    folder of the user's own in /tmp, as the tests run it without TMPDIR
    (tests/CMakeLists.txt says why): wine-XXXXXX as Debian builds wine,
    .wine-UID in other builds. That folder goes too once empty."""
    if not os.path.isdir(prefix):
        return
    where = os.stat(prefix)
    name = f"server-{where.st_dev:x}-{where.st_ino:x}"
    parents = glob.glob("/tmp/wine-*") + [f"/tmp/.wine-{os.getuid()}"]
    for parent in parents:
        if not os.path.isdir(parent) or os.stat(parent).st_uid != os.getuid():
            continue
        shutil.rmtree(os.path.join(parent, name), ignore_errors=True)
        try:
            os.rmdir(parent)
        except OSError:
            pass  # the folder of another prefix's server


def main():
    parser = t.new_parser(__doc__)
    parser.add_argument("action", choices=("start", "stop"))
    parser.add_argument("wine", nargs="+", help="the command that starts wine")
    args = parser.parse_args()
    quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL,
             "stderr": subprocess.DEVNULL}
    # A server left by a run that was cut short would keep the next waiting.
    subprocess.run(["wineserver", "--kill"], check=False, **quiet)
    if args.action == "stop":
        subprocess.run(["wineserver", "--wait"], check=False, **quiet)
        remove_server_folder(os.environ["WINEPREFIX"])
        return 0
    subprocess.run([*args.wine, "wineboot", "--init"], check=True, **quiet)
    subprocess.run(["wineserver", "--wait"], check=True, **quiet)
    # The server detaches itself; its output must not hold CTest's pipe open.
    subprocess.run(["wineserver", "--persistent"], check=True, **quiet)
    subprocess.run([*args.wine, "wineboot"], check=True, **quiet)
    return 0


if __name__ == "__main__":
    sys.exit(main())
