"""Writes the build record of a release zip, in the spirit of Debian's
.buildinfo: the commit, the time that the zip's entries carry, the tools
that made the bytes with their versions, and the SHA-256 of the exe and of
the zip.

Each tool is given as NAME=PATH. Its version is the first line that it
prints for --version, where it has that option, and the Debian package that
holds it with the package's version, where dpkg knows the file. The
mingw-w64 headers are given as their version header, and its runtime as
its start-up object, crt2.o, which its package holds. Nothing else goes in: no
date of building, host, user or path, so that builders with the same tools
get the same record, byte for byte.
"""

import argparse
import hashlib
import os
import re
import subprocess
import sys
import zipfile

EXE = "bin/telesa.exe"


def quiet_output(command):
    """The command's standard output, or "" where it cannot run or fails."""
    try:
        result = subprocess.run(command, capture_output=True, text=True, check=False,
                                env={**os.environ, "LC_ALL": "C"})
    except OSError:
        return ""
    return result.stdout if result.returncode == 0 else ""


def debian_package(path):
    """'PACKAGE VERSION' of the Debian package that holds the file, or ''."""
    owner = quiet_output(["dpkg-query", "--search", os.path.realpath(path)])
    if not owner:
        return ""
    package = owner.split(":", 1)[0].split(",")[0].strip()
    version = quiet_output(["dpkg-query", "--show", "--showformat=${Version}", package])
    return f"{package} {version}".strip()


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
    lines = [line.strip() for line in quiet_output([path, "--version"]).splitlines()]
    return next((line for line in lines if line), "")


def tool_line(entry):
    name, _, path = entry.partition("=")
    if not path or not os.path.exists(path):
        return f" {name}: not found"
    versions = [v for v in (own_version(name, path), debian_package(path)) if v]
    # The tool by its file name, not its folder: the name tells the variant.
    return f" {name}: {os.path.basename(path)}: {'; '.join(versions) or 'version unknown'}"


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("zip")
    parser.add_argument("--commit", required=True)
    parser.add_argument("--epoch", type=int, required=True)
    parser.add_argument("--tool", action="append", default=[], help="NAME=PATH")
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
        "Format: telesa-buildinfo 1",
        "Source: telesa",
        f"Version: {version.group(1) if version else 'unknown'}",
        f"Commit: {args.commit}",
        f"Entry-Time: {args.epoch}",
        "Tools:",
        *(tool_line(entry) for entry in args.tool),
        "Checksums-Sha256:",
        f" {sha256(exe)}  {EXE}",
        f" {sha256(packed)}  {zip_name}",
    ]
    with open(args.output, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
