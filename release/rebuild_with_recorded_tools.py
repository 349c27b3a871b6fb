#!/usr/bin/env python3
"""Rebuilds a Windows release with the tools that its build record names,
on any Debian host, and says whether it comes out the same.

Given telesa-VERSION-win64.zip, with telesa-VERSION-win64.buildinfo beside
it (or named), this makes a fresh Debian of the release that the record's
package versions name (+deb12 is bookworm; --release names another) with
debootstrap, in a temporary folder, installs there each package that the
record names at the version that it names, and runs
release/rebuild_release.py of a clone of this clone's HEAD inside it on the
zip and record. Each step runs in a mount namespace of its own, private
where the host's / is a mount (not in a chroot), and unmounts what it
mounted for the system; the folder is removed after, unless something is
still mounted under it, which it says.

The archive keeps only the newest version of each package: where it no
longer holds the recorded one, the archive's is installed, as a line of its
own says (and where it holds none, the rebuild goes without, as a line
says), and where a tool is from no package (a Python of pyenv's, say), the
Debian package that provides it is installed, as a line says too. The make,
git, diffoscope-minimal, po4a and gettext that the rebuild runs are
installed beside them. Those lines come first, after one that names the
Debian release; the rest, and the exit status, are rebuild_release.py's,
whose docstring says what they are: "same bytes", or "cannot confirm with
these tools:" naming a tool that the archive no longer holds at the
recorded version, or "differs:".

Where it cannot check, it says why in one line, after "cannot check:", and
exits 2, as rebuild_release.py does: run by another user than root, which
alone may make a Debian system and enter it; debootstrap, git or
util-linux's tools missing; a record that it cannot read, or whose package
versions name no Debian release; or a step that fails, whose log's last
lines follow, with the path of the whole log; or, after the verdict, a
mount left under the system's folder. Debootstrap and apt fetch
from --mirror, by default deb.debian.org.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

import rebuild_release as rebuild

RELEASES = {"11": "bullseye", "12": "bookworm", "13": "trixie", "14": "forky"}
# The Debian package that provides a tool from no package, by the record's
# name of the tool.
PROVIDERS = {"python": "python3", "cmake": "cmake", "mandoc": "mandoc",
             "compiler": "g++-mingw-w64-x86-64"}
# What the rebuild runs besides the tools that make the bytes; po4a and
# gettext check the Czech page at configure (release/check_translation.cmake).
REBUILD_TOOLS = ["make", "git", "diffoscope-minimal", "python3", "po4a", "gettext"]
NEEDED = [("debootstrap", "debootstrap"), ("git", "git"), ("unshare", "util-linux"),
          ("mount", "mount"), ("chroot", "coreutils")]
LOG_LINES = 5
# Entered with a fresh /proc and the host's /dev, and no variable of the
# caller's but those named. The host's /dev is a slave there, so that its
# unmounting leaves the host's own; both are unmounted after, as a mount
# namespace that is not private (in a chroot) would keep them.
IN_SYSTEM = ('root="$1" && shift && mount -t proc proc "$root/proc" || exit; '
             'mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev" && '
             'chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root '
             'LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; status=$?; '
             'umount -R "$root/dev"; umount "$root/proc"; exit "$status"')


def recorded_packages(record):
    """The packages that the record names, each once with its version, and
    the tools from no package, each as its name, file and version."""
    if record.fields["Format"].endswith(" 1"):
        raise rebuild.CannotCheck(f"{record.path} is of the format 'telesa-buildinfo 1', "
                                  f"which does not say which part of a tool's line is its "
                                  f"package")
    packages, unpackaged = {}, []
    for _, key, line in record.lines:
        if key[0] != "Tools" or len(key) < 2:
            continue
        _, version, package = rebuild.tool_parts(line.strip(), record.fields["Format"])
        if package:
            name, _, package_version = package.partition(" ")
            packages.setdefault(name, package_version)
        else:
            unpackaged.append((key[1], key[2], version))
    return packages, unpackaged


def debian_release(packages):
    """The codename of the newest Debian release that the versions name."""
    found = {number for version in packages.values()
             for number in re.findall(r"[+~]deb(\d+)u\d+", version)}
    if not found:
        raise rebuild.CannotCheck("the record's package versions name no Debian release "
                                  "(as +deb12u1 names Debian 12): give it as --release")
    number = max(found, key=int)
    if number not in RELEASES:
        raise rebuild.CannotCheck(f"the record's package versions name Debian {number}, "
                                  f"which this does not know: give its codename as --release")
    return number, RELEASES[number]


class System:
    """A Debian system in a folder, its steps logged in a file beside it."""

    def __init__(self, root):
        self.root = root
        self.log = root + ".log"
        # A chroot's / is no mount, whose propagation unshare cannot change.
        private = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                                 capture_output=True, check=False).returncode == 0
        self.unshare = ["unshare", "--mount", "--propagation",
                        "private" if private else "unchanged"]

    def run(self, what, command, output=None):
        """Runs the command in a mount namespace of its own; a failure
        cannot be checked past."""
        with open(self.log, "a", encoding="utf-8") as log:
            log.write(f"$ {' '.join(command)}\n")
            log.flush()
            done = subprocess.run([*self.unshare, *command],
                                  stdout=output or log, stderr=log, check=False)
        if done.returncode != 0:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                last = [f"  {line.rstrip()[:200]}" for line in f if line.strip()]
            raise rebuild.CannotCheck("\n".join([
                f"{what} failed with the exit status {done.returncode}",
                *last[-LOG_LINES:], f"the whole log: {self.log}"]))
        return done

    def inside(self, what, *command, logged=False):
        """The command's standard output, run in the system, or, logged,
        nothing, its output in the log."""
        entered = ["sh", "-c", IN_SYSTEM, "sh", self.root, *command]
        if logged:
            self.run(what, entered)
            return ""
        with tempfile.TemporaryFile("w+", encoding="utf-8") as output:
            self.run(what, entered, output)
            output.seek(0)
            return output.read()

    def mounted(self):
        return any(os.path.ismount(os.path.join(self.root, name)) for name in ("proc", "dev"))


def archive_versions(system, names):
    """{package: [versions]} of the packages that the system's archive holds."""
    held = {}
    shown = system.inside("reading the archive's versions", "apt-cache", "madison", *names)
    for line in shown.splitlines():
        parts = [part.strip() for part in line.split("|")]
        if len(parts) == 3:
            held.setdefault(parts[0], []).append(parts[1])
    return held


def installed_version(system, package):
    return system.inside(f"reading the version of {package}", "dpkg-query", "--show",
                         "--showformat=${Version}", package)


def make_system(system, codename, mirror, packages, unpackaged):
    """Makes the system, the record's packages in it, and says where they
    are not the record's."""
    system.run(f"debootstrap of Debian {codename}",
               ["debootstrap", "--variant=minbase", codename, system.root, mirror])
    security = re.sub(r"/debian/?$", "/debian-security", mirror)
    with open(os.path.join(system.root, "etc", "apt", "sources.list"), "w",
              encoding="ascii") as f:
        f.write(f"deb {mirror} {codename} main\n"
                f"deb {mirror} {codename}-updates main\n"
                f"deb {security} {codename}-security main\n")
    shutil.copy("/etc/resolv.conf", os.path.join(system.root, "etc", "resolv.conf"))
    system.inside("apt-get update", "apt-get", "update", logged=True)
    held = archive_versions(system, list(packages))
    chosen, said = [], []
    for package, version in packages.items():
        if version in held.get(package, []):
            chosen.append(f"{package}={version}")
        elif package in held:
            chosen.append(package)
            said.append((package, version))
        else:
            print(f"not in the archive at all: {package} {version}, which the record names; "
                  f"the rebuild goes on without it")
    providers = []
    for name, file_name, version in unpackaged:
        provider = PROVIDERS.get(name)
        if provider:
            providers.append((name, file_name, version, provider))
            chosen.append(provider)
        else:
            print(f"{name}: {file_name} {version} is from no package, and no Debian package "
                  f"is known to provide it; the rebuild goes on with what the others install")
    system.inside("installing the record's packages", "apt-get", "install", "-y", "-q",
                  "--no-install-recommends", *chosen, *REBUILD_TOOLS, logged=True)
    for package, version in said:
        print(f"not in the archive: {package} {version}, which the record names; the "
              f"archive's {installed_version(system, package)} is installed in its place")
    for name, file_name, version, provider in providers:
        print(f"{name}: {file_name} {version} is from no package; Debian's {provider} "
              f"{installed_version(system, provider)} is installed in its place")


def rebuild_inside(system, path, record):
    """Runs rebuild_release.py of a clone of this one in the system, its
    output as it prints it, and gives its exit status."""
    git = subprocess.run(["git", "clone", "-q", rebuild.SOURCE,
                          os.path.join(system.root, "telesa")],
                         capture_output=True, text=True, check=False)
    if git.returncode != 0:
        raise rebuild.CannotCheck(f"git clone of {rebuild.SOURCE} failed: "
                                  f"{(git.stderr.strip().splitlines() or ['no message'])[-1]}")
    given = os.path.join(system.root, "release")
    os.makedirs(given)
    shutil.copy(path, given)
    shutil.copy(record.path, os.path.join(given, os.path.basename(record.path)))
    name = os.path.basename(path)
    sys.stdout.flush()
    return subprocess.run([*system.unshare, "sh", "-c",
                           IN_SYSTEM, "sh", system.root, "python3",
                           "/telesa/release/rebuild_release.py", f"/release/{name}",
                           "--buildinfo", f"/release/{os.path.basename(record.path)}"],
                          check=False).returncode


def trust_source(work):
    """git, run by root, refuses a clone that another user owns, as a
    contributor's is, but where a global setting of root's own trusts it:
    this gives root's git calls, and those of a clone that they start, one
    for this clone alone."""
    config = os.path.join(work, "gitconfig")
    with open(config, "w", encoding="utf-8") as f:
        f.write(f"[safe]\n\tdirectory = {rebuild.SOURCE}\n\tdirectory = {rebuild.SOURCE}/.git\n")
    os.environ["GIT_CONFIG_GLOBAL"] = config


def rebuild_with_recorded_tools(path, buildinfo, codename, mirror):
    record = rebuild.given_release(path, buildinfo)
    rebuild.need_commit(record.fields["Commit"])
    packages, unpackaged = recorded_packages(record)
    if codename:
        debian = f"a Debian {codename}, as --release names"
    else:
        number, codename = debian_release(packages)
        debian = f"a Debian {number} ({codename}), as the record's package versions name"
    if os.geteuid() != 0:
        raise rebuild.CannotCheck(f"{debian}, is made and entered by root alone: run it "
                                  f"as root")
    for tool, package in NEEDED:
        if shutil.which(tool) is None:
            raise rebuild.CannotCheck(f"{tool} is not installed: apt-get install {package}")
    print(f"{debian}, with the record's packages")
    system = System(tempfile.mkdtemp(prefix="telesa-debian-"))
    try:
        make_system(system, codename, mirror, packages, unpackaged)
        status = rebuild_inside(system, path, record)
    finally:
        sys.stdout.flush()
        if system.mounted():
            # rmtree would reach the host's /dev through it.
            print(f"cannot check: still mounted under {system.root}, left in place")
            status = rebuild.CANNOT_CHECK
        else:
            shutil.rmtree(system.root)
            os.remove(system.log)
    return status


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("zip", help="the released telesa-VERSION-win64.zip")
    parser.add_argument("--buildinfo", help="its build record; by default beside it")
    parser.add_argument("--release", metavar="CODENAME",
                        help="the Debian release to make, in place of the one that the "
                             "record's package versions name")
    parser.add_argument("--mirror", default="http://deb.debian.org/debian",
                        help="the Debian mirror to fetch from")
    args = parser.parse_args()
    try:
        buildinfo = args.buildinfo or os.path.splitext(args.zip)[0] + ".buildinfo"
        with tempfile.TemporaryDirectory() as work:
            trust_source(work)
            return rebuild_with_recorded_tools(os.path.abspath(args.zip), buildinfo,
                                               args.release, args.mirror)
    except (rebuild.CannotCheck, OSError) as reason:
        print(f"cannot check: {reason}")
        return rebuild.CANNOT_CHECK


if __name__ == "__main__":
    sys.exit(main())
