"""Checks that a Windows executable starts on a bare Windows installation and
reads and prints with msvcrt.dll itself.

It must be a console (CUI) program that imports only KERNEL32.dll and
msvcrt.dll, so no DLL of the compiler's own runtime has to be shipped. Each
function of the build's list (a .def file) must be imported from msvcrt.dll
by name: where mingw-w64 links in a replacement of its own (its stdio,
libmingwex's pow), the name is missing from the import table, and numbers
are read, rounded and printed differently.

Its version resource, which Explorer shows under Properties > Details, must
give the version of the build, in numbers project()'s and in words the
version that the build wrote (which a changed tree marks, as in
"1.0.0+changes"), name telesa, and carry the licence's copyright line.
"""

import argparse
import re
import struct
import sys

import telesa_test as t

ALLOWED_DLLS = {"kernel32.dll", "msvcrt.dll"}


def exported_names(definition):
    """The names that a .def file lists after EXPORTS, without its comments."""
    names = None
    with open(definition, encoding="ascii") as f:
        for line in f:
            word = line.split(";", 1)[0].strip()
            if names is not None and word:
                names.add(word)
            elif word == "EXPORTS":
                names = set()
    return names or set()


# One imported function in objdump's listing: its address, then its hint, as
# binutils 2.40 lists it, or its ordinal or <none> and its hint in hex, as
# 2.44 does, then its name.
IMPORT_ENTRY = re.compile(r"\s+[0-9a-f]+\s+(?:(?:<none>|\d+)\s+[0-9a-f]+|\d+)\s+(\S+)$")


def imports_by_dll(headers):
    """{dll name in lower case: set of function names imported from it}"""
    imports = {}
    current = None
    for line in headers.splitlines():
        dll = re.match(r"\s*DLL Name: (\S+)", line)
        if dll:
            current = imports.setdefault(dll.group(1).lower(), set())
        elif current is not None:
            entry = IMPORT_ENTRY.match(line)
            if entry:
                current.add(entry.group(1))
    return imports


VERSION_INFO_KEY = "VS_VERSION_INFO".encode("utf-16-le") + b"\0\0"
FIXED_FILE_INFO_SIGNATURE = 0xFEEF04BD


def version_entry(data, offset):
    """One entry of a version resource: (key, value, children, end)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_end = offset + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[offset + 6:key_end].decode("utf-16-le")
    value_start = (key_end + 2 + 3) & ~3
    # A text value counts its length in characters, with the ending NUL.
    size = value_length * 2 if value_type == 1 else value_length
    value = data[value_start:value_start + size]
    if value_type == 1:
        value = value.decode("utf-16-le").rstrip("\0")
    children = []
    child = (value_start + size + 3) & ~3
    while child < end:
        entry = version_entry(data, child)
        children.append(entry)
        child = (entry[3] + 3) & ~3
    return key, value, children, end


def version_resource(exe):
    """({string name: value}, file version, product version) of the exe's
    version resource, or None where it has none."""
    with open(exe, "rb") as f:
        data = f.read()
    at = data.find(VERSION_INFO_KEY)
    if at < 6:
        return None
    _, fixed, children, _ = version_entry(data, at - 6)
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    if signature != FIXED_FILE_INFO_SIGNATURE:
        return None

    def dotted(most, least):
        return f"{most >> 16}.{most & 0xFFFF}.{least >> 16}.{least & 0xFFFF}"

    strings = {}
    for key, _, tables, _ in children:
        if key == "StringFileInfo":
            for _, _, entries, _ in tables:
                strings.update((name, value) for name, value, _, _ in entries)
    return strings, dotted(file_ms, file_ls), dotted(product_ms, product_ls)


def copyright_line(licence):
    with open(licence, encoding="utf-8") as f:
        return next((line.strip() for line in f if line.startswith("Copyright ")), None)


def version_faults(exe, version, words, licence):
    resource = version_resource(exe)
    if resource is None:
        return ["no version resource"]
    strings, file_version, product_version = resource
    print(f"version resource: {file_version}, {strings}")
    faults = []
    if words != version and not words.startswith(f"{version}+"):
        faults.append(f"the build's version {words!r} is not {version!r}, marked or not")
    wanted = {"FileVersion": words, "ProductVersion": words, "ProductName": "telesa",
              "OriginalFilename": "telesa.exe", "LegalCopyright": copyright_line(licence)}
    for name, value in wanted.items():
        if strings.get(name) != value:
            faults.append(f"version resource: {name} is {strings.get(name)!r}, not {value!r}")
    if not strings.get("FileDescription"):
        faults.append("version resource: no FileDescription")
    numbers = f"{version}.0"
    if (file_version, product_version) != (numbers, numbers):
        faults.append(f"version resource: numbers {file_version} and {product_version}, "
                      f"not {numbers}")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("objdump")
    parser.add_argument("definition", help="the .def file of what msvcrt.dll must give")
    parser.add_argument("--version", required=True, help="project()'s version, in numbers")
    parser.add_argument("--version-file", required=True,
                        help="the build's telesa-version.txt, the version in words")
    parser.add_argument("--licence", required=True, help="the licence, whose copyright it gives")
    parser.add_argument("exe")
    args = parser.parse_args()
    from_msvcrt = exported_names(args.definition)

    dump = t.tool_output([args.objdump, "-p", args.exe])
    imports = imports_by_dll(dump)
    subsystem = re.search(r"^Subsystem\s+\S+\s+\((.*)\)", dump, re.MULTILINE)

    faults = []
    if not imports:
        faults.append("no imported DLL found: is this a PE file?")
    unread = sorted(dll for dll, names in imports.items() if not names)
    if unread:
        faults.append(f"no function read of the imports from {unread}: "
                      f"{args.objdump} lists them in a form that this check does not know")
    if set(imports) - ALLOWED_DLLS:
        faults.append(f"imports more than {sorted(ALLOWED_DLLS)}: "
                      f"{sorted(set(imports) - ALLOWED_DLLS)}")
    if not from_msvcrt:
        faults.append(f"{args.definition} names no function")
    missing = from_msvcrt - imports.get("msvcrt.dll", set())
    if missing:
        faults.append(f"does not import {sorted(missing)} from msvcrt.dll")
    if subsystem is None or subsystem.group(1) != "Windows CUI":
        faults.append(f"subsystem is {subsystem.group(1) if subsystem else 'missing'}, "
                      "not Windows CUI")
    with open(args.version_file, encoding="utf-8") as f:
        words = f.read()
    faults += version_faults(args.exe, args.version, words, args.licence)
    for dll, names in sorted(imports.items()):
        print(f"{dll}: {' '.join(sorted(names & from_msvcrt)) or '-'} "
              f"(of {len(names)} imported)")
    return t.report(faults)


if __name__ == "__main__":
    sys.exit(main())
