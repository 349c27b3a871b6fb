#!/usr/bin/env python3
"""Rebuilds a Windows release from its build record and says whether it
comes out the same.

Given telesa-VERSION-win64.zip, with telesa-VERSION-win64.buildinfo beside
it (or named), this clones the commit that the record names from the git
clone that holds this script, builds the release there with the
windows-release preset, its entries given the record's time, and compares.
It prints "same bytes" and exits 0 when the zip is the same. Otherwise it
exits 1 and prints each tool whose version differs from the record (by its
version, wherever it lies) and where the files differ: the entries of the
zip that differ and, of each, how many bytes and in which of the exe's
sections, then diffoscope's report where diffoscope is installed. Where it
cannot check (no clone of telesa holds this script, as in the source
tarball; the commit is missing from it or not recorded; git refuses the
clone; the rebuild fails), it says why and exits 2.

With --compare, it only shows where two zips differ.
"""

import argparse
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def read_record(path):
    """{field: value or list of lines} of a build record."""
    record = {}
    field = None
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line.startswith(" ") and field:
                record.setdefault(field, []).append(line.strip())
            else:
                field, _, value = line.partition(":")
                if value.strip():
                    record[field] = value.strip()
    return record


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def pe_sections(data):
    """[(name, start, end)] of the file ranges of a PE file's sections."""
    try:
        header = struct.unpack_from("<I", data, 0x3C)[0]
        count = struct.unpack_from("<H", data, header + 6)[0]
        optional_size = struct.unpack_from("<H", data, header + 20)[0]
        table = header + 24 + optional_size
        sections = [("headers", 0, table + 40 * count)]
        for i in range(count):
            entry = table + 40 * i
            name = data[entry:entry + 8].rstrip(b"\0").decode("ascii", "replace")
            size, start = struct.unpack_from("<II", data, entry + 16)
            sections.append((name, start, start + size))
        return sections
    except struct.error:
        return []


def entry_differences(name, old, new):
    if len(old) != len(new):
        return [f"{name}: {len(old)} bytes in the release, {len(new)} rebuilt"]
    offsets = [i for i in range(len(old)) if old[i] != new[i]]
    lines = [f"{name}: {len(offsets)} of {len(old)} bytes differ, first at {offsets[0]:#x}"]
    if name.endswith(".exe"):
        for section, start, end in pe_sections(old):
            inside = sum(1 for offset in offsets if start <= offset < end)
            if inside:
                lines.append(f"  in {section}: {inside} bytes")
    return lines


CANNOT_CHECK = 2


class CannotCheck(Exception):
    """The rebuild cannot be made or compared; the message says why."""


def diffoscope_report(released, rebuilt):
    if not shutil.which("diffoscope"):
        return []
    shown = subprocess.run(["diffoscope", "--text", "-", released, rebuilt],
                           capture_output=True, text=True, check=False)
    return ["diffoscope's report:", shown.stdout.rstrip() or shown.stderr.rstrip()]


def tool_version(line):
    """A tool line of the record without the path's package: "NAME: FILE:
    VERSION; PACKAGE" as NAME and VERSION, so that the same tool elsewhere,
    or a wrapper that dpkg does not own, compares the same."""
    name, _, rest = line.partition(":")
    return name, rest.partition(":")[2].split(";")[0].strip()


def git(*arguments):
    """Runs git; a failure cannot be checked past, with git's own words."""
    done = subprocess.run(["git", *arguments], capture_output=True, text=True, check=False)
    if done.returncode != 0:
        raise CannotCheck(f"git {' '.join(arguments)} failed: {done.stderr.strip()}")
    return done.stdout


def zip_differences(released, rebuilt):
    lines = []
    with zipfile.ZipFile(released) as old, zipfile.ZipFile(rebuilt) as new:
        old_names, new_names = set(old.namelist()), set(new.namelist())
        for name in sorted(old_names - new_names):
            lines.append(f"{name}: only in the release")
        for name in sorted(new_names - old_names):
            lines.append(f"{name}: only rebuilt")
        for name in sorted(old_names & new_names):
            old_info, new_info = old.getinfo(name), new.getinfo(name)
            old_data, new_data = old.read(name), new.read(name)
            if old_data != new_data:
                lines += entry_differences(name, old_data, new_data)
            elif (old_info.date_time, old_info.external_attr) != \
                    (new_info.date_time, new_info.external_attr):
                lines.append(f"{name}: the same bytes, other time or mode")
    lines = lines or ["the entries are the same; the zip's own structure differs"]
    return lines + diffoscope_report(released, rebuilt)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("zip", help="the released telesa-VERSION-win64.zip")
    parser.add_argument("--buildinfo", help="its build record; by default beside it")
    parser.add_argument("--compare", metavar="OTHER_ZIP",
                        help="show where OTHER_ZIP differs from the zip, and build nothing")
    args = parser.parse_args()
    try:
        if args.compare:
            return compare(args.zip, args.compare)
        return rebuild(args.zip, args.buildinfo or args.zip[:-len(".zip")] + ".buildinfo")
    except (CannotCheck, OSError, zipfile.BadZipFile) as reason:
        print(f"cannot check: {reason}")
        return CANNOT_CHECK


def compare(one, other):
    with open(one, "rb") as a, open(other, "rb") as b:
        if a.read() == b.read():
            print("same bytes")
            return 0
    print("\n".join(zip_differences(one, other)))
    return 1


def rebuild(path, buildinfo):
    try:
        record = read_record(buildinfo)
        released_hash = sha256_of(path)
    except OSError as error:
        raise CannotCheck(error) from error
    commit = record.get("Commit", "unknown")
    name = os.path.basename(path)
    released = dict(line.split()[::-1] for line in record.get("Checksums-Sha256", []))
    if not record.get("Entry-Time", "").isdigit():
        raise CannotCheck(f"{buildinfo} gives no Entry-Time for the zip's entries")
    if released.get(name) != released_hash:
        print(f"differs: {buildinfo} does not record {name} as these bytes")
        return 1
    if len(commit) != 40 or not all(c in "0123456789abcdef" for c in commit):
        raise CannotCheck(f"{buildinfo} names no commit that can be built again: {commit}")
    if not os.path.exists(os.path.join(SOURCE, ".git")):
        raise CannotCheck(f"{SOURCE} is no git clone of telesa (the source release has "
                          f"no history): run this script from a clone that has {commit}")
    git("-C", SOURCE, "rev-parse", "--git-dir")
    if subprocess.run(["git", "-C", SOURCE, "cat-file", "-e", f"{commit}^{{commit}}"],
                      capture_output=True, check=False).returncode != 0:
        raise CannotCheck(f"the clone {SOURCE} lacks the commit {commit}: fetch it first")

    with tempfile.TemporaryDirectory() as work:
        clone = os.path.join(work, "telesa")
        git("clone", "-q", SOURCE, clone)
        git("-C", clone, "checkout", "-q", commit)
        env = {**os.environ, "SOURCE_DATE_EPOCH": record["Entry-Time"]}
        build = subprocess.run(["cmake", "--workflow", "--preset", "windows-release"],
                               cwd=clone, env=env, capture_output=True, text=True,
                               check=False)
        if build.returncode != 0:
            raise CannotCheck(f"the rebuild of {commit} failed:\n{build.stdout}{build.stderr}")
        out = os.path.join(clone, "out", "windows-release")
        rebuilt = os.path.join(out, name)
        if not os.path.exists(rebuilt):
            raise CannotCheck(f"the rebuild of {commit} made no {name}")
        recorded = record.get("Tools", [])
        tools = read_record(rebuilt[:-len(".zip")] + ".buildinfo").get("Tools", [])
        for old, new in zip(recorded, tools):
            if tool_version(old) != tool_version(new):
                print(f"tool differs:\n  recorded: {old}\n  here:     {new}")
        if len(tools) != len(recorded):
            print(f"the record lists {len(recorded)} tools, the rebuild {len(tools)}")
        if sha256_of(rebuilt) == released[name]:
            print(f"same bytes: {name} {released[name]}, rebuilt from {commit}")
            return 0
        print(f"differs: {name} rebuilt from {commit} is {sha256_of(rebuilt)}, "
              f"not {released[name]}")
        for line in zip_differences(path, rebuilt):
            print(line)
        return 1

if __name__ == "__main__":
    sys.exit(main())
