"""Writes the build record of a release zip, in the spirit of Debian's
.buildinfo: the commit, the time that the zip's entries carry, the tools
that made the bytes and the files that were linked into the exe, with
their versions, and the SHA-256 of the exe and of the zip.

Each tool is given as NAME=PATH, and is recorded as "NAME: FILE: VERSION;
package PACKAGE VERSION": its version is the first line that it prints for
--version, where it has that option, and the Debian package that holds it
with the package's version, where dpkg knows the file, or "not from a
package" where it does not (a Python of pyenv's, say). The mingw-w64
headers are given as their version header. The tools are every program that
makes a byte of the release, by the path that the build runs it by, as
release/release.cmake lists them and cmake/windows.cmake finds them: those
that the build names, those that the compiler driver and the resource
compiler's preprocessor run themselves, and the Python that renders the
manuals and writes the zip. Every library and start-up object outside the
build from which the link took code, as the link map shows, is recorded as
"linked: FILE: package PACKAGE VERSION", as the package's files, not the
tools' version lines, tell one build of GCC or mingw-w64 from another.
Nothing else goes in: no date of building, host, user or path, so that
builders with the same tools get the same record, byte for byte.
"""

import argparse
import hashlib
import os
import re
import subprocess
import sys
import zipfile

EXE = "bin/telesa.exe"
NO_PACKAGE = "not from a package"


def quiet_output(command, stream="stdout"):
    """The command's standard output (or error), or "" where it cannot run
    or fails."""
    try:
        result = subprocess.run(command, capture_output=True, text=True, check=False,
                                errors="replace", env={**os.environ, "LC_ALL": "C"})
    except OSError:
        return ""
    return getattr(result, stream) if result.returncode == 0 else ""


def debian_package(path):
    """'package PACKAGE VERSION' of the Debian package that holds the file, or ''."""
    owner = quiet_output(["dpkg-query", "--search", os.path.realpath(path)])
    if not owner:
        return ""
    package = owner.split(":", 1)[0].split(",")[0].strip()
    version = quiet_output(["dpkg-query", "--show", "--showformat=${Version}", package])
    return f"package {package} {version}".strip()


def own_version(name, path):
    if path.endswith(".h"):
        with open(path, encoding="ascii") as f:
            header = f.read()
        parts = [re.search(rf"#define __MINGW64_VERSION_{part}\s+(\d+)", header)
                 for part in ("MAJOR", "MINOR", "BUGFIX")]
        return ".".join(part.group(1) for part in parts if part)
    if name == "python":
        found = quiet_output([path, "-c", "import platform; print(platform.python_version())"])
        return found.strip()
    if not os.access(path, os.X_OK):
        return ""
    # collect2 prints its own version on standard error, then runs ld's --version.
    stream = "stderr" if os.path.basename(path) == "collect2" else "stdout"
    lines = [line.strip() for line in quiet_output([path, "--version"], stream).splitlines()]
    # dlltool names itself by the path that it was run by.
    return next((line.replace(path, os.path.basename(path)) for line in lines if line), "")


def tool_line(entry):
    name, _, path = entry.partition("=")
    if not path or not os.path.exists(path):
        return f" {name}: not found"
    version, package = own_version(name, path), debian_package(path)
    if not package:
        version, package = version or "version unknown", NO_PACKAGE
    # The tool by its file name, not its folder: the name tells the variant.
    return f" {name}: {os.path.basename(path)}: {'; '.join(v for v in (version, package) if v)}"


def linked_files(link_map):
    """The paths of the files outside the build that GNU ld's map shows it
    took code from: the archives that gave members, and the objects loaded
    whole (the start-up files). The build's own are relative. A linker that
    wrote no map (MSVC's link) gives none."""
    if not os.path.exists(link_map):
        return []
    with open(link_map, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    # ld writes the map's headings in the builder's language, but an archive
    # member, ARCHIVE(MEMBER) at the start of a line, and LOAD in any.
    found = set()
    for line in lines:
        member = re.fullmatch(r"(.+)\(([^()]+)\)", line)
        if member and os.path.isabs(member.group(1)):
            found.add(os.path.normpath(member.group(1)))
        loaded = re.fullmatch(r"LOAD (/\S+\.o(bj)?)", line)
        if loaded:
            found.add(os.path.normpath(loaded.group(1)))
    return sorted(found, key=lambda path: (os.path.basename(path), path))


def linked_line(path):
    return f" linked: {os.path.basename(path)}: {debian_package(path) or NO_PACKAGE}"


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("zip")
    parser.add_argument("--commit", required=True)
    parser.add_argument("--epoch", type=int, required=True)
    parser.add_argument("--tool", action="append", default=[], help="NAME=PATH")
    parser.add_argument("--link-map", required=True, help="GNU ld's map of the exe's link")
    parser.add_argument("--output", required=True)
    args = parser.parse_args()

    with zipfile.ZipFile(args.zip) as archive:
        exes = [name for name in archive.namelist() if name.split("/", 1)[-1] == EXE]
        if len(exes) != 1:
            sys.exit(f"{args.zip} holds no single {EXE}: {exes}")
        exe = archive.read(exes[0])
    with open(args.zip, "rb") as f:
        packed = f.read()
    zip_name = os.path.basename(args.zip)
    version = re.fullmatch(r"telesa-(.+)-win64\.zip", zip_name)
    lines = [
        "Format: telesa-buildinfo 2",
        "Source: telesa",
        f"Version: {version.group(1) if version else 'unknown'}",
        f"Commit: {args.commit}",
        f"Entry-Time: {args.epoch}",
        "Tools:",
        *(tool_line(entry) for entry in args.tool),
        *(linked_line(path) for path in linked_files(args.link_map)),
        "Checksums-Sha256:",
        f" {sha256(exe)}  {EXE}",
        f" {sha256(packed)}  {zip_name}",
    ]
    with open(args.output, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    try:
        main()
    except (OSError, UnicodeDecodeError, zipfile.BadZipFile) as reason:
        sys.exit(f"no build record: {reason}")
