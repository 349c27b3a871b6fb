#!/usr/bin/env python3
"""Rebuilds a Windows release from its build record and says whether it
comes out the same.

Given telesa-VERSION-win64.zip, with telesa-VERSION-win64.buildinfo beside
it (or named), this clones the commit that the record names from the git
clone that holds this script, builds the release there with the
windows-release preset, its entries given the record's time, and compares.
It prints "same bytes" and exits 0 when the zip, the record's zip and the
rebuilt one are the same bytes. Otherwise it exits 1 and prints each tool
and linked file whose version or package differs from the record, whether
the record names the zip as these bytes, and where the files differ: the
entries of the zip that differ and, of each, how many bytes and in which of
the exe's sections, then diffoscope's report where diffoscope is
installed. Where it cannot check, it says why in one line and exits 2: a
record that it cannot read (a line that is no field of a record, a byte
that is not UTF-8, a field missing or twice), no clone of telesa holding
this script, as in the source tarball, the commit missing from it or not
recorded, git refusing the clone, or the rebuild failing.

With --compare, it only shows where two zips differ.
"""

import argparse
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


FIELDS = ["Format", "Source", "Version", "Commit", "Entry-Time", "Tools", "Checksums-Sha256"]
LISTS = {"Tools", "Checksums-Sha256"}
FORMATS = {"telesa-buildinfo 1", "telesa-buildinfo 2"}


def read_record(path):
    """{field: value or list of lines} of a build record, each field once;
    any other line, byte or form is CannotCheck, with the line's number."""
    with open(path, "rb") as f:
        data = f.read()
    record = {}
    field = None
    for number, raw in enumerate(data.split(b"\n")[:-1] if data.endswith(b"\n")
                                 else data.split(b"\n"), 1):
        where = f"{path}, line {number}"
        try:
            line = raw.decode("utf-8")
        except UnicodeDecodeError as error:
            raise CannotCheck(f"{where} is not UTF-8: {error.reason} at byte "
                              f"{error.start}") from error
        if line.startswith(" ") and line.strip():
            if field not in LISTS:
                raise CannotCheck(f"{where} continues no list of the record: {line!r}")
            record[field].append(line.strip())
            continue
        name, colon, value = line.partition(":")
        value = value.strip()
        if not colon or name not in FIELDS:
            raise CannotCheck(f"{where} is no field of a build record: {line!r}")
        if name in record:
            raise CannotCheck(f"{where} gives {name} a second time")
        if (name in LISTS) == bool(value):
            raise CannotCheck(f"{where}: {name} must {'be' if name in LISTS else 'not be'} "
                              f"a list: {line!r}")
        field = name
        record[name] = [] if name in LISTS else value
    missing = [name for name in FIELDS if name not in record]
    if missing:
        raise CannotCheck(f"{path} lacks the field {', '.join(missing)}")
    if record["Format"] not in FORMATS:
        raise CannotCheck(f"{path} is of the format {record['Format']!r}, which this "
                          f"check does not read")
    for line in record["Checksums-Sha256"]:
        if not re.fullmatch(r"[0-9a-f]{64}  \S+", line):
            raise CannotCheck(f"{path}: no SHA-256 and file name: {line!r}")
    for line in record["Tools"]:
        if line.count(": ") < 1:
            raise CannotCheck(f"{path}: no tool and its version: {line!r}")
    if not record["Entry-Time"].isdigit():
        raise CannotCheck(f"{path} gives no Entry-Time for the zip's entries")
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
    if shown.returncode not in (0, 1):
        # As on a CRC-32 that does not fit its entry: its traceback, in short.
        last = (shown.stderr.strip().splitlines() or ["no message"])[-1]
        return [f"diffoscope could not compare them: {last}"]
    return ["diffoscope's report:", shown.stdout.rstrip() or shown.stderr.rstrip()]


def tool_parts(line, record_format):
    """A tool line of the record, "NAME: FILE: VERSION; package PACKAGE
    VERSION", as its key (NAME and FILE), its version line and its package.
    The first format wrote the package without its word, so there the two
    are one."""
    name, _, rest = line.partition(": ")
    file_name, _, versions = rest.partition(": ")
    if record_format.endswith(" 1"):
        return (name, file_name), versions, ""
    version, package = [], ""
    for part in versions.split("; "):
        if part.startswith("package "):
            package = part[len("package "):]
        else:
            version.append(part)
    return (name, file_name), "; ".join(version), package


def tool_differences(recorded, rebuilt):
    """Each tool or linked file whose version line or package differs: the
    version lines, where both give one, and the packages, where dpkg owns
    the file on both sides (a wrapper of the same tool, or a system without
    dpkg, says nothing of a package)."""
    old = {key: (version, package) for key, version, package in
           (tool_parts(line, recorded["Format"]) for line in recorded["Tools"])}
    new = {key: (version, package) for key, version, package in
           (tool_parts(line, rebuilt["Format"]) for line in rebuilt["Tools"])}
    lines = []
    for key in list(old) + [key for key in new if key not in old]:
        label = ": ".join(key)
        if key not in new:
            lines.append(f"tool differs: {label}: recorded, not used here")
        elif key not in old:
            lines.append(f"tool differs: {label}: used here, not recorded")
        else:
            (old_version, old_package), (new_version, new_package) = old[key], new[key]
            if old_version != new_version:
                lines.append(f"tool differs: {label}: recorded {old_version or '(none)'!r}, "
                             f"here {new_version or '(none)'!r}")
            if old_package and new_package and old_package != new_package:
                lines.append(f"tool differs: {label}: package {old_package} recorded, "
                             f"{new_package} here")
    return lines


def git(*arguments):
    """Runs git; a failure cannot be checked past, with git's own words."""
    done = subprocess.run(["git", *arguments], capture_output=True, text=True, check=False)
    if done.returncode != 0:
        raise CannotCheck(f"git {' '.join(arguments)} failed: {done.stderr.strip()}")
    return done.stdout


def entry_bytes(archive, info, lines):
    """An entry's bytes as they lie in the zip, even where its CRC-32 says
    otherwise, which is then a line of its own: a release stores its
    entries, so a damaged byte is still shown where it lies."""
    if info.compress_type != zipfile.ZIP_STORED:
        return archive.read(info)
    archive.fp.seek(info.header_offset)
    header = archive.fp.read(30)
    name_size, extra_size = struct.unpack_from("<HH", header, 26)
    archive.fp.seek(info.header_offset + 30 + name_size + extra_size)
    data = archive.fp.read(info.compress_size)
    if zlib.crc32(data) != info.CRC:
        lines.append(f"{info.filename}: its CRC-32 in the zip is not that of its bytes")
    return data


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
            old_data = entry_bytes(old, old_info, lines)
            new_data = entry_bytes(new, new_info, lines)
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
    commit = record["Commit"]
    name = os.path.basename(path)
    recorded = dict(line.split()[::-1] for line in record["Checksums-Sha256"])
    zips = [entry for entry in recorded if entry.endswith(".zip")]
    if len(zips) != 1:
        raise CannotCheck(f"{buildinfo} names no single zip: {zips}")
    recorded_name = zips[0]
    named = recorded_name == name and recorded[recorded_name] == released_hash
    if not named:
        print(f"differs: {buildinfo} records {recorded_name} as {recorded[recorded_name]}, "
              f"and {name} is {released_hash}")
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
        rebuilt = os.path.join(out, recorded_name)
        if not os.path.exists(rebuilt):
            raise CannotCheck(f"the rebuild of {commit} made no {recorded_name}")
        for line in tool_differences(record, read_record(rebuilt[:-len(".zip")] + ".buildinfo")):
            print(line)
        rebuilt_hash = sha256_of(rebuilt)
        if named and rebuilt_hash == released_hash:
            print(f"same bytes: {name} {released_hash}, rebuilt from {commit}")
            return 0
        if rebuilt_hash != recorded[recorded_name]:
            print(f"differs: {recorded_name} rebuilt from {commit} is {rebuilt_hash}, "
                  f"not the recorded {recorded[recorded_name]}")
        if rebuilt_hash == released_hash:
            print(f"{name} is the rebuilt zip's bytes")
        else:
            print(f"where {name} differs from the zip rebuilt from {commit}:")
            for line in zip_differences(path, rebuilt):
                print(line)
        return 1


if __name__ == "__main__":
    sys.exit(main())
