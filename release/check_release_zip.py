#!/usr/bin/env python3
"""Checks that a Windows release zip holds what a release must.

Its entries, under the folder of the zip's own name, are exactly those that
release/zip-contents.txt lists: each text as its source with \\r\\n line
ends, each manual in its encoding with \\r\\n line ends, naming the
version. Whatever the list says, every release holds the program, its
launcher, both manuals and the licence, whose notice the MIT licence asks
to travel with every copy. The entries are sorted by name, stored
uncompressed without extra fields, and the .sha256 file beside the zip is
the line that `sha256sum -c` reads for it. Exits 1, naming each fault;
where it cannot check (a file that is not a zip, or not named
telesa-VERSION-win64.zip, a list or a source that it cannot read), it says
why in one line and exits 2.
"""

import argparse
import hashlib
import os
import re
import sys
import zipfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CANNOT_CHECK = 2

REQUIRED = {
    "bin/telesa.exe": "the program",
    "telesa.cmd": "the launcher",
    "README.txt": "the manual",
    "NAVOD.txt": "the Czech manual",
    "LICENSE.txt": "the licence",
}


class CannotCheck(Exception):
    """The zip cannot be checked; the message says why."""


def listed_entries(contents):
    """[(path, kind, [its further fields])] of the list, in its order."""
    entries = []
    with open(contents, encoding="ascii") as f:
        for line in f:
            fields = line.split()
            if fields and not fields[0].startswith("#"):
                entries.append((fields[0], fields[1] if len(fields) > 1 else "", fields[2:]))
    return entries


def manual_faults(entry, data, encoding, version):
    """A manual is the page rendered in its encoding, with \\r\\n line ends and
    nothing of mandoc's overstriking left, and names the version."""
    faults = []
    if encoding == "utf-8":
        if not data.startswith(b"\xef\xbb\xbf"):
            faults.append(f"{entry} does not start with UTF-8's byte-order mark")
        data = data[3:]
    try:
        text = data.decode(encoding)
    except (UnicodeDecodeError, LookupError) as error:
        return [f"{entry} is not {encoding}: {error}"]
    if f"telesa {version}" not in text:
        faults.append(f"{entry} does not name telesa {version}")
    bare = text.replace("\r\n", "")
    if "\n" in bare or "\r" in bare:
        faults.append(f"{entry} has a line end other than \\r\\n")
    if "\b" in text:
        faults.append(f"{entry} holds backspaces")
    return faults


def source_text(source, origin):
    try:
        with open(os.path.join(source, origin), "rb") as f:
            return f.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    except OSError as error:
        raise CannotCheck(f"the list's source {origin} cannot be read: {error}") from error


def faults_of(path, contents, source):
    name = os.path.basename(path)
    named = re.fullmatch(r"telesa-(.+)-win64\.zip", name)
    if not named:
        raise CannotCheck(f"{path} is not named as a release zip, telesa-VERSION-win64.zip")
    if not zipfile.is_zipfile(path):
        raise CannotCheck(f"{path} is not a zip")
    try:
        entries = listed_entries(contents)
    except (OSError, UnicodeDecodeError) as error:
        raise CannotCheck(f"the list {contents} cannot be read: {error}") from error
    faults = []
    version = named.group(1)
    folder = name[:-len(".zip")] + "/"
    with zipfile.ZipFile(path) as archive:
        infos = archive.infolist()
        names = [info.filename for info in infos]
        files = {n[len(folder):]: n for n in names
                 if n.startswith(folder) and not n.endswith("/")}
        listed = {entry for entry, _, _ in entries}
        for entry, role in REQUIRED.items():
            if entry not in files:
                unlisted = "" if entry in listed else f", nor does {contents} list it"
                faults.append(f"the release zip lacks {entry}, {role}, which every release "
                              f"holds{unlisted}")
            elif entry not in listed:
                faults.append(f"{contents} does not list {entry}, {role}, which every "
                              f"release holds")
        if set(files) != listed:
            missing = sorted(listed - set(files))
            unlisted = sorted(set(n for n in names if not n.endswith("/"))
                              - {folder + entry for entry in listed})
            faults.append(f"the release zip lacks {missing} and holds unlisted {unlisted}")
        for entry, kind, further in entries:
            if entry not in files:
                continue
            try:
                data = archive.read(files[entry])
            except zipfile.BadZipFile as error:
                faults.append(f"{entry} cannot be read from the zip: {error}")
                continue
            if kind == "manual" and len(further) == 2:
                faults += manual_faults(entry, data, further[1], version)
            if kind in ("text", "script") and further:
                if data != source_text(source, further[0]):
                    faults.append(f"{entry} is not {further[0]} with \\r\\n line ends")
    if names != sorted(names):
        faults.append(f"the entries are not sorted by name: {names}")
    packed = [i.filename for i in infos if i.compress_type != zipfile.ZIP_STORED or i.extra]
    if packed:
        faults.append(f"compressed or with extra fields: {packed}")
    with open(path, "rb") as f:
        line = f"{hashlib.sha256(f.read()).hexdigest()}  {name}\n"
    try:
        with open(path + ".sha256", encoding="ascii") as f:
            if f.read() != line:
                faults.append(f"the checksum file {name}.sha256 does not read {line!r}")
    except FileNotFoundError:
        faults.append(f"the checksum file {name}.sha256 is missing beside the zip")
    except (OSError, UnicodeDecodeError) as error:
        faults.append(f"the checksum file {name}.sha256 cannot be read: {error}")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("zip", help="telesa-VERSION-win64.zip, its .sha256 beside it")
    parser.add_argument("--source", default=SOURCE,
                        help="the tree that the zip was built from, whose files the list's "
                             "texts are; by default this one")
    parser.add_argument("--contents",
                        help="the list that the zip was built from; by default the source's")
    args = parser.parse_args()
    contents = args.contents or os.path.join(args.source, "release", "zip-contents.txt")
    try:
        faults = faults_of(args.zip, contents, args.source)
    except (CannotCheck, OSError, zipfile.BadZipFile) as reason:
        print(f"cannot check: {reason}")
        return CANNOT_CHECK
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
