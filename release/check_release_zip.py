#!/usr/bin/env python3
"""Checks that a Windows release zip holds what a release must.

Its entries, under the folder of the zip's own name, are exactly those that
release/zip-contents.txt lists: each text as its source with \\r\\n line
ends, each manual in its encoding with \\r\\n line ends, naming the
version. They are sorted by name, stored uncompressed without extra
fields, and the .sha256 file beside the zip is the line that `sha256sum -c`
reads for it. Exits 1, naming each fault.
"""

import argparse
import hashlib
import os
import sys
import zipfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CONTENTS = os.path.join(SOURCE, "release", "zip-contents.txt")


def listed_entries():
    """[(path, kind, [its further fields])] of the list, in its order."""
    entries = []
    with open(CONTENTS, encoding="ascii") as f:
        for line in f:
            fields = line.split()
            if fields and not fields[0].startswith("#"):
                entries.append((fields[0], fields[1], fields[2:]))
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
    except UnicodeDecodeError as error:
        return [f"{entry} is not {encoding}: {error}"]
    if f"telesa {version}" not in text:
        faults.append(f"{entry} does not name telesa {version}")
    bare = text.replace("\r\n", "")
    if "\n" in bare or "\r" in bare:
        faults.append(f"{entry} has a line end other than \\r\\n")
    if "\b" in text:
        faults.append(f"{entry} holds backspaces")
    return faults


def faults_of(path):
    faults = []
    name = os.path.basename(path)
    version = name[len("telesa-"):-len("-win64.zip")]
    folder = name[:-len(".zip")] + "/"
    with zipfile.ZipFile(path) as archive:
        infos = archive.infolist()
        names = [info.filename for info in infos]
        files = {n[len(folder):]: n for n in names
                 if n.startswith(folder) and not n.endswith("/")}
        entries = listed_entries()
        listed = {entry for entry, _, _ in entries}
        if set(files) != listed:
            missing = sorted(listed - set(files))
            unlisted = sorted(set(n for n in names if not n.endswith("/"))
                              - {folder + entry for entry in listed})
            faults.append(f"the release zip lacks {missing} and holds unlisted {unlisted}")
        for entry, kind, further in entries:
            if entry not in files:
                continue
            data = archive.read(files[entry])
            if kind == "manual":
                faults += manual_faults(entry, data, further[1], version)
            if kind in ("text", "script"):
                origin = further[0]
                with open(os.path.join(SOURCE, origin), "rb") as f:
                    expected = f.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
                if data != expected:
                    faults.append(f"{entry} is not {origin} with \\r\\n line ends")
    if names != sorted(names):
        faults.append(f"the entries are not sorted by name: {names}")
    packed = [i.filename for i in infos if i.compress_type != zipfile.ZIP_STORED or i.extra]
    if packed:
        faults.append(f"compressed or with extra fields: {packed}")
    with open(path, "rb") as f:
        line = f"{hashlib.sha256(f.read()).hexdigest()}  {name}\n"
    with open(path + ".sha256", encoding="ascii") as f:
        if f.read() != line:
            faults.append(f"the checksum file does not read {line!r}")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("zip", help="telesa-VERSION-win64.zip, its .sha256 beside it")
    args = parser.parse_args()
    faults = faults_of(args.zip)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
