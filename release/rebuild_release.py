#!/usr/bin/env python3
"""Rebuilds a Windows release from its build record and says whether it
comes out the same.

Given telesa-VERSION-win64.zip, with telesa-VERSION-win64.buildinfo beside
it (or named), this clones the commit that the record names from the git
clone that holds this script, builds the release there with the
windows-release preset, its entries given the record's time, and compares
both the zip and the record with the rebuilt ones, the record line by line.
Its first line says the verdict and why; the lines after it are the detail.

It prints "same bytes" and exits 0 where the zip is the rebuilt zip's bytes
and every line of the record is the rebuilt record's, but for the tools:
another builder's tools may differ and give the same bytes, and each tool
or linked file whose version or package differs is named on a line of its
own.

Where the bytes differ and so do the tools, the record being this
release's, it exits 3 with "cannot confirm with these tools:", as other
tools' bytes do not tell whether the record's would give the release's.
That line names the first tool or linked file that differs, with its
recorded version and this builder's (or its packages); the next gives the
command that rebuilds with the record's tools,
release/rebuild_with_recorded_tools.py; then come the entries of the zip
that differ, the lines of the record that differ from the rebuilt one, the
other tools that differ and diffoscope's report.

Otherwise it exits 1 with "differs:". Where the record is not this
release's, whatever the tools, that line says "the record is not this
release's" and why: where the bytes agree, the line of it that differs
(its Format, Version, Commit or a checksum, say); where they do not, the
zip's checksum or one of its files' that is not the recorded one, or a line
other than a tool or a checksum that is not the rebuilt record's; the
entries that differ, the tools that differ and diffoscope's report
follow. Where the record is this release's and the tools are its tools,
which then do not build it, that line names each entry of the zip that
differs, with how many of its bytes and the first, then come the lines of
the record that differ from the rebuilt one and diffoscope's report. An
entry whose CRC-32 does not fit its bytes, which diffoscope cannot read
past, is compared as its bytes lie in the zip.

Where it cannot check, it says why in one line, after "cannot check:", and
exits 2: a file that is not a zip, or not named as a release zip; a record
that it cannot read (a line that is no field of a record or of absurd
length, a byte that is not UTF-8, a field missing or twice, a format that
it does not read, a checksum line cut off) or that is another zip's; no
clone of telesa holding this script, as in the source tarball, the commit
missing from it or not recorded, git refusing the clone; diffoscope
missing; or the rebuild failing, whose log's first error lines follow,
with the path of the whole log.

With --rebuilt CLONE, it compares with the release that the windows-release
workflow built in CLONE, a clone at the recorded commit, whose record must
name the same commit and entry time, in place of building it again. With
--compare, it only shows where two zips differ.
"""

import argparse
import hashlib
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CANNOT_CHECK = 2
CANNOT_CONFIRM = 3

FIELDS = ["Format", "Source", "Version", "Commit", "Entry-Time", "Tools", "Checksums-Sha256"]
LISTS = {"Tools", "Checksums-Sha256"}
FORMATS = {"telesa-buildinfo 1", "telesa-buildinfo 2"}
RELEASE_ZIP = re.compile(r"telesa-.+-win64\.zip")
# Far beyond any record or line that the build writes; anything longer is
# no record, and is not read, nor shown, in full.
LONGEST_RECORD = 1 << 20
LONGEST_LINE = 500
SHOWN = 100
# Of a failed rebuild's log, the lines shown from its first error on.
LOG_LINES = 5


class CannotCheck(Exception):
    """The rebuild cannot be made or compared; the message says why."""


def shown(text):
    """A line of a file as a message quotes it: one line, shortened where long."""
    if len(text) <= SHOWN:
        return repr(text)
    return f"{text[:SHOWN]!r}... ({len(text)} characters)"


class Record:
    """A build record: its fields, by name, and its lines, each with its
    number and a key that names it in any record, so that two records can
    be compared line by line."""

    def __init__(self, path, fields, lines):
        self.path = path
        self.fields = fields
        self.lines = lines

    @property
    def checksums(self):
        return dict(line.split()[::-1] for line in self.fields["Checksums-Sha256"])

    @property
    def zip_name(self):
        zips = [name for name in self.checksums if name.endswith(".zip")]
        if len(zips) != 1:
            raise CannotCheck(f"{self.path} gives the checksum of "
                              f"{'no zip' if not zips else 'more than one zip'}")
        return zips[0]


def tool_parts(line, record_format):
    """A tool line of the record, "NAME: FILE: VERSION; package PACKAGE
    VERSION" or "NAME: FILE: VERSION; not from a package", as its key (NAME
    and FILE), its version line and its package, "" where none holds it.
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
        elif part != "not from a package":
            version.append(part)
    return (name, file_name), "; ".join(version), package


def read_record(path):
    """The Record of a build record, each field once; any other line, byte
    or form is CannotCheck, with the line's number."""
    try:
        with open(path, "rb") as f:
            data = f.read(LONGEST_RECORD + 1)
    except OSError as error:
        raise CannotCheck(f"{path} cannot be read: {error.strerror}") from error
    if len(data) > LONGEST_RECORD:
        raise CannotCheck(f"{path} is longer than {LONGEST_RECORD} bytes, which no build "
                          f"record is")
    fields, lines, field = {}, [], None
    for number, raw in enumerate(data.split(b"\n")[:-1] if data.endswith(b"\n")
                                 else data.split(b"\n"), 1):
        where = f"{path}, line {number},"
        if len(raw) > LONGEST_LINE:
            raise CannotCheck(f"{where} is {len(raw)} bytes long, longer than any line of "
                              f"a build record: {shown(raw.decode('utf-8', 'replace'))}")
        try:
            line = raw.decode("utf-8")
        except UnicodeDecodeError as error:
            raise CannotCheck(f"{where} is not UTF-8: {error.reason} at byte "
                              f"{error.start}") from error
        if line.startswith(" ") and line.strip():
            if field not in LISTS:
                raise CannotCheck(f"{where} continues no list of the record: {shown(line)}")
            value = line.strip()
            fields[field].append(value)
            lines.append((number, (field, value), line))
            continue
        name, colon, value = line.partition(":")
        value = value.strip()
        if not colon or name not in FIELDS:
            raise CannotCheck(f"{where} is no field of a build record: {shown(line)}")
        if name in fields:
            raise CannotCheck(f"{where} gives {name} a second time")
        if (name in LISTS) == bool(value):
            raise CannotCheck(f"{path}, line {number}: {name} must "
                              f"{'be' if name in LISTS else 'not be'} "
                              f"a list: {shown(line)}")
        field = name
        fields[name] = [] if name in LISTS else value
        lines.append((number, (name,), line))
    missing = [name for name in FIELDS if name not in fields]
    if missing:
        raise CannotCheck(f"{path} lacks the field {', '.join(missing)}")
    if fields["Format"] not in FORMATS:
        raise CannotCheck(f"{path} is of the format {shown(fields['Format'])}, which this "
                          f"check does not read")
    keyed = []
    for number, key, line in lines:
        if len(key) == 1:
            pass
        elif key[0] == "Checksums-Sha256":
            if not re.fullmatch(r"[0-9a-f]{64}  \S+", key[1]):
                raise CannotCheck(f"{path}, line {number}, is no SHA-256 and file name: "
                                  f"{shown(line)}")
            key = (key[0], key[1].split()[1])
        elif key[0] == "Tools":
            if ": " not in key[1]:
                raise CannotCheck(f"{path}, line {number}, is no tool and its version: "
                                  f"{shown(line)}")
            key = (key[0], *tool_parts(key[1], fields["Format"])[0])
        if key in (other for _, other, _ in keyed):
            raise CannotCheck(f"{path}, line {number}, names {': '.join(key[1:])} a "
                              f"second time")
        keyed.append((number, key, line))
    if not fields["Entry-Time"].isdigit():
        raise CannotCheck(f"{path} gives no Entry-Time for the zip's entries")
    return Record(path, fields, keyed)


def tool_difference(key, old, new, old_format, new_format):
    label = ": ".join(key[1:])
    if new is None:
        return f"{label}: recorded, not used here"
    if old is None:
        return f"{label}: used here, not recorded"
    _, old_version, old_package = tool_parts(old.strip(), old_format)
    _, new_version, new_package = tool_parts(new.strip(), new_format)
    parts = []
    if old_version != new_version:
        parts.append(f"recorded {old_version or '(none)'!r}, here {new_version or '(none)'!r}")
    if old_package != new_package:
        parts.append(f"package {old_package or '(none)'} recorded, {new_package or '(none)'} "
                     f"here")
    # Lines that part the same way, as of two formats.
    parts = parts or [f"recorded {shown(old)}, here {shown(new)}"]
    return f"{label}: {'; '.join(parts)}"


def record_differences(given, rebuilt):
    """The lines of the given record that are not the rebuilt record's, each
    with its field, and the tools among them, each as a line of the
    report."""
    theirs = {key: line for _, key, line in rebuilt.lines}
    ours = {key for _, key, _ in given.lines}
    lines, tools = [], []
    for number, key, line in given.lines:
        if theirs.get(key) == line:
            continue
        if key[0] == "Tools" and len(key) > 1:
            tools.append(tool_difference(key, line, theirs.get(key), given.fields["Format"],
                                         rebuilt.fields["Format"]))
        elif key in theirs:
            lines.append((key[0], f"its line {number} reads {shown(line)}, the rebuilt "
                                  f"record's {shown(theirs[key])}"))
        else:
            lines.append((key[0], f"its line {number}, {shown(line)}, is not in the rebuilt "
                                  f"record"))
    for number, key, line in rebuilt.lines:
        if key in ours:
            continue
        if key[0] == "Tools" and len(key) > 1:
            tools.append(tool_difference(key, None, line, given.fields["Format"],
                                         rebuilt.fields["Format"]))
        else:
            lines.append((key[0], f"the rebuilt record's {shown(line)} is not in it"))
    return lines, tools


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def release_zip(path):
    """Refuses what is no release zip, before anything is built."""
    if not RELEASE_ZIP.fullmatch(os.path.basename(path)):
        raise CannotCheck(f"{path} is not named as a release zip, telesa-VERSION-win64.zip")
    if not os.path.isfile(path):
        raise CannotCheck(f"{path} is no file")
    if not zipfile.is_zipfile(path):
        raise CannotCheck(f"{path} is not a zip")


def need_diffoscope():
    if not shutil.which("diffoscope"):
        raise CannotCheck("diffoscope, which shows where two zips differ, is not installed: "
                          "apt-get install diffoscope-minimal")


def stored_entries(path):
    """{name: bytes} of the zip's files, and the names of those whose CRC-32
    in the zip is not that of their bytes. A release stores its entries, so
    a damaged entry is read as its bytes lie in the zip, where zipfile, and
    diffoscope through it, stop."""
    entries, damaged = {}, set()
    with zipfile.ZipFile(path) as archive:
        for info in archive.infolist():
            if info.is_dir():
                continue
            if info.compress_type != zipfile.ZIP_STORED:
                entries[info.filename] = archive.read(info)
                continue
            archive.fp.seek(info.header_offset)
            header = archive.fp.read(30)
            if len(header) < 30:
                raise zipfile.BadZipFile(f"{path} ends inside the header of {info.filename}")
            name_size, extra_size = struct.unpack_from("<HH", header, 26)
            archive.fp.seek(info.header_offset + 30 + name_size + extra_size)
            entries[info.filename] = archive.fp.read(info.compress_size)
            if zlib.crc32(entries[info.filename]) != info.CRC:
                damaged.add(info.filename)
    return entries, damaged


def entry_difference(name, old, new, sides):
    shown_name = name.split("/", 1)[-1]
    if new is None:
        return f"{shown_name}: only in {sides[0]}"
    if old is None:
        return f"{shown_name}: only in {sides[1]}"
    if len(old) != len(new):
        return f"{shown_name}: {len(old)} bytes in {sides[0]}, {len(new)} in {sides[1]}"
    offsets = [i for i, (a, b) in enumerate(zip(old, new)) if a != b]
    return f"{shown_name}: {len(offsets)} of {len(old)} bytes differ, first at {offsets[0]:#x}"


def diffoscope_report(title, one, other):
    shown_report = subprocess.run(["diffoscope", "--text", "-", one, other],
                                  capture_output=True, text=True, errors="replace",
                                  check=False)
    if shown_report.returncode not in (0, 1):
        last = (shown_report.stderr.strip().splitlines() or ["no message"])[-1]
        return [f"diffoscope could not compare them: {last}"]
    return [title, shown_report.stdout.rstrip()]


def zip_differences(released, rebuilt, sides=("the release", "the rebuilt zip")):
    """The line that names the entries that differ, and the detail after it:
    the damaged entries and diffoscope's report, of the zips or, where an
    entry is damaged, of those entries as they lie."""
    old, old_damaged = stored_entries(released)
    new, new_damaged = stored_entries(rebuilt)
    names = [name for name in sorted(set(old) | set(new)) if old.get(name) != new.get(name)]
    first = "; ".join(entry_difference(name, old.get(name), new.get(name), sides)
                      for name in names)
    first = first or ("the entries hold the same bytes; their times, modes or order, or "
                      "the zip's own structure, differ")
    damaged = sorted(old_damaged | new_damaged)
    if not damaged:
        return first, diffoscope_report("diffoscope's report:", released, rebuilt)
    detail = [f"{name.split('/', 1)[-1]}: its CRC-32 in "
              f"{sides[0] if name in old_damaged else sides[1]} is not that of its bytes"
              for name in damaged]
    with tempfile.TemporaryDirectory() as work:
        for name in damaged:
            pair = []
            for side, entries in (("one", old), ("other", new)):
                path = os.path.join(work, side, os.path.basename(name))
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(entries.get(name, b""))
                pair.append(path)
            detail += diffoscope_report(f"diffoscope's report of {name.split('/', 1)[-1]} as "
                                        f"its bytes lie:", *pair)
    return first, detail


def git(*arguments):
    """Runs git; a failure cannot be checked past, with git's own words."""
    done = subprocess.run(["git", *arguments], capture_output=True, text=True, check=False)
    if done.returncode != 0:
        reason = (done.stderr.strip().splitlines() or ["no message"])[-1]
        raise CannotCheck(f"git {' '.join(arguments)} failed: {reason}")
    return done.stdout


def failed_rebuild(commit, status, log_path):
    """CannotCheck of a rebuild that failed: why, then its log's first
    error and the lines after it, or its last lines, and the whole log's
    path."""
    with open(log_path, encoding="utf-8", errors="replace") as f:
        log = [line.rstrip() for line in f if line.strip()]
    errors = [i for i, line in enumerate(log)
              if re.search(r"CMake Error|error:|Error [0-9]|FAILED:", line)]
    start = errors[0] if errors else max(0, len(log) - LOG_LINES)
    shown_log = [f"  {line[:200]}" for line in log[start:start + LOG_LINES]]
    return CannotCheck("\n".join([
        f"the rebuild of {commit} failed: cmake --workflow --preset windows-release exited "
        f"with {status}", *shown_log, f"the whole log: {log_path}"]))


def need_commit(commit):
    """Refuses a clone that cannot build the commit, before anything is built."""
    if not os.path.exists(os.path.join(SOURCE, ".git")):
        raise CannotCheck(f"{SOURCE} is no git clone of telesa (the source release has "
                          f"no history): run this script from a clone that has {commit}")
    git("-C", SOURCE, "rev-parse", "--git-dir")
    if subprocess.run(["git", "-C", SOURCE, "cat-file", "-e", f"{commit}^{{commit}}"],
                      capture_output=True, check=False).returncode != 0:
        raise CannotCheck(f"the clone {SOURCE} lacks the commit {commit}: fetch it first")


def rebuild_in(work, record):
    """The zip and record rebuilt from the record's commit in a clone in work."""
    commit = record.fields["Commit"]
    need_commit(commit)
    clone = os.path.join(work, "telesa")
    git("clone", "-q", SOURCE, clone)
    git("-C", clone, "checkout", "-q", commit)
    env = {**os.environ, "SOURCE_DATE_EPOCH": record.fields["Entry-Time"]}
    log_fd, log_path = tempfile.mkstemp(prefix="telesa-rebuild-", suffix=".log")
    with os.fdopen(log_fd, "w") as log:
        status = subprocess.run(["cmake", "--workflow", "--preset", "windows-release"],
                                cwd=clone, env=env, stdout=log, stderr=subprocess.STDOUT,
                                check=False).returncode
    if status != 0:
        raise failed_rebuild(commit, status, log_path)
    os.remove(log_path)
    return rebuilt_release(clone, record)


def rebuilt_release(clone, record):
    """The zip and record of the release built in clone, which must be of
    the record's commit and entry time."""
    rebuilt = os.path.join(clone, "out", "windows-release", record.zip_name)
    if not os.path.isfile(rebuilt):
        raise CannotCheck(f"{clone} holds no {record.zip_name} built in out/windows-release")
    theirs = read_record(rebuilt[:-len(".zip")] + ".buildinfo")
    for field in ("Commit", "Entry-Time"):
        if theirs.fields[field] != record.fields[field]:
            raise CannotCheck(f"the release in {clone} was built with the {field} "
                              f"{shown(theirs.fields[field])}, not the record's "
                              f"{shown(record.fields[field])}")
    return rebuilt, theirs


def false_record(path, record, lines):
    """Why the record is not that of the zip, whose bytes are not the
    rebuilt ones: its checksums that the zip's or its files' are not, and
    its lines other than tools and checksums that are not the rebuilt
    record's, which the rebuild's tools do not change."""
    name = os.path.basename(path)
    released_hash = sha256_of(path)
    found = []
    if released_hash != record.checksums[name]:
        found.append(f"{name} is {released_hash}, not the {record.checksums[name]} that its "
                     f"record names")
    else:
        entries = {entry.split("/", 1)[-1]: data
                   for entry, data in stored_entries(path)[0].items()}
        for file_name, recorded in record.checksums.items():
            if file_name == name:
                continue
            if file_name not in entries:
                found.append(f"the zip holds no {file_name}, whose checksum its record names")
            elif hashlib.sha256(entries[file_name]).hexdigest() != recorded:
                found.append(f"its {file_name} is "
                             f"{hashlib.sha256(entries[file_name]).hexdigest()}, not the "
                             f"{recorded} that its record names")
    return found + [line for field, line in lines if field != "Checksums-Sha256"]


def recorded_tools_command(path, record):
    command = f"release/rebuild_with_recorded_tools.py {shlex.quote(path)}"
    if os.path.abspath(record.path) != os.path.abspath(os.path.splitext(path)[0] + ".buildinfo"):
        command += f" --buildinfo {shlex.quote(record.path)}"
    return f"to rebuild it with the record's tools, as root on Debian: {command}"


def verdict(path, record, rebuilt, rebuilt_record):
    name = os.path.basename(path)
    commit = record.fields["Commit"]
    lines, tools = record_differences(record, rebuilt_record)
    released_hash = sha256_of(path)
    if released_hash == sha256_of(rebuilt):
        if not lines:
            print("\n".join([f"same bytes: {name} {released_hash}, rebuilt from {commit}",
                             *(f"tool differs: {tool}" for tool in tools)]))
            return 0
        lines = [line for _, line in lines]
        print("\n".join([f"differs: the record is not this release's: {lines[0]}",
                         *lines[1:], *(f"tool differs: {tool}" for tool in tools)]))
        return 1
    first, detail = zip_differences(path, rebuilt)
    false = false_record(path, record, lines)
    lines = [line for _, line in lines]
    where = f"where the record differs from the one rebuilt from {commit}:"
    if false:
        report = [f"differs: the record is not this release's: {false[0]}", *false[1:],
                  f"where the zip differs from the one rebuilt from {commit}: {first}",
                  *(f"tool differs: {tool}" for tool in tools)]
        status = 1
    elif tools:
        report = [f"cannot confirm with these tools: the bytes differ, and they are not the "
                  f"record's: {tools[0]}", recorded_tools_command(path, record),
                  f"where the zip differs from the one rebuilt from {commit}: {first}",
                  where, *lines, *(f"tool differs: {tool}" for tool in tools[1:])]
        status = CANNOT_CONFIRM
    else:
        report = [f"differs: {first}", where, *lines]
        status = 1
    print("\n".join(report + detail))
    return status


def given_release(path, buildinfo):
    """The Record of the release zip, which must be its record and name a
    commit."""
    release_zip(path)
    record = read_record(buildinfo)
    name = os.path.basename(path)
    if record.zip_name != name:
        raise CannotCheck(f"{buildinfo} is the record of {record.zip_name}, not of {name}")
    commit = record.fields["Commit"]
    if not re.fullmatch(r"[0-9a-f]{40}", commit):
        raise CannotCheck(f"{buildinfo} names no commit that can be built again: "
                          f"{shown(commit)}")
    return record


def rebuild(path, buildinfo, clone):
    record = given_release(path, buildinfo)
    need_diffoscope()
    if clone:
        return verdict(path, record, *rebuilt_release(clone, record))
    with tempfile.TemporaryDirectory() as work:
        return verdict(path, record, *rebuild_in(work, record))


def compare(one, other):
    for path in (one, other):
        if not zipfile.is_zipfile(path):
            raise CannotCheck(f"{path} is not a zip")
    if sha256_of(one) == sha256_of(other):
        print("same bytes")
        return 0
    need_diffoscope()
    first, detail = zip_differences(one, other, (one, other))
    print("\n".join([f"differs: {first}", *detail]))
    return 1


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("zip", help="the released telesa-VERSION-win64.zip")
    parser.add_argument("--buildinfo", help="its build record; by default beside it")
    parser.add_argument("--rebuilt", metavar="CLONE",
                        help="compare with the release built in CLONE, and build nothing")
    parser.add_argument("--compare", metavar="OTHER_ZIP",
                        help="show where OTHER_ZIP differs from the zip, and build nothing")
    args = parser.parse_args()
    try:
        if args.compare:
            return compare(args.zip, args.compare)
        buildinfo = args.buildinfo or os.path.splitext(args.zip)[0] + ".buildinfo"
        return rebuild(args.zip, buildinfo, args.rebuilt)
    except (CannotCheck, OSError, zipfile.BadZipFile) as reason:
        print(f"cannot check: {reason}")
        return CANNOT_CHECK


if __name__ == "__main__":
    sys.exit(main())
