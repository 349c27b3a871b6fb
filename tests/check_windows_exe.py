"""Checks that a Windows executable starts on a bare Windows installation and
reads and prints with msvcrt.dll itself.

It must be a console (CUI) program that imports only KERNEL32.dll and
msvcrt.dll, so no DLL of the compiler's own runtime has to be shipped. Each
function of the build's list (a .def file) must be imported from msvcrt.dll
by name: where mingw-w64 links in a replacement of its own (its stdio,
libmingwex's pow), the name is missing from the import tables, and numbers
are read, rounded and printed differently.

Its version resource, which Explorer shows under Properties > Details, must
give the version of the build, in numbers project()'s and in words the
version that the build wrote (which a changed tree marks, as in
"VERSION+changes"), name telesa, and carry the licence's copyright line. Its
flags are 0 for the release, and for a marked build VS_FF_PRIVATEBUILD with
a PrivateBuild string (src/telesa.rc.in says why).

The file is read with pefile, which reads it the same whatever binutils or
locale the host has.
"""

import argparse
import sys

import telesa_test as t

try:
    import pefile
except ImportError:
    pefile = None

ALLOWED_DLLS = {"kernel32.dll", "msvcrt.dll"}
VS_FF_PRIVATEBUILD = 0x8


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


def import_tables(pe):
    """[(dll name in lower case, [name or None for one taken by ordinal])],
    one per import table, as the exe names msvcrt.dll in two."""
    return [(entry.dll.decode("ascii").lower(),
             [imported.name.decode("ascii") if imported.name else None
              for imported in entry.imports])
            for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]


def version_resource(pe):
    """(fixed file info, {string name: value}) of the version resource, or
    None where it has none."""
    if not getattr(pe, "VS_FIXEDFILEINFO", None):
        return None
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                strings.update((name.decode("utf-8"), value.decode("utf-8"))
                               for name, value in table.entries.items())
    return pe.VS_FIXEDFILEINFO[0], strings


def dotted(most, least):
    return f"{most >> 16}.{most & 0xFFFF}.{least >> 16}.{least & 0xFFFF}"


def copyright_line(licence):
    with open(licence, encoding="utf-8") as f:
        return next((line.strip() for line in f if line.startswith("Copyright ")), None)


def version_faults(pe, version, words, licence):
    resource = version_resource(pe)
    if resource is None:
        return ["no version resource"]
    fixed, strings = resource
    file_version = dotted(fixed.FileVersionMS, fixed.FileVersionLS)
    product_version = dotted(fixed.ProductVersionMS, fixed.ProductVersionLS)
    flags = fixed.FileFlags & fixed.FileFlagsMask
    print(f"version resource: {file_version}, flags {flags:#x}, {strings}")
    faults = []
    marked = words != version
    if marked and not words.startswith(f"{version}+"):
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
    if marked and (flags != VS_FF_PRIVATEBUILD or not strings.get("PrivateBuild")):
        faults.append(f"version resource: {words} has the flags {flags:#x} and the "
                      f"PrivateBuild {strings.get('PrivateBuild')!r}, not a private "
                      f"build's {VS_FF_PRIVATEBUILD:#x} and its reason")
    special = sorted({"PrivateBuild", "SpecialBuild"} & set(strings))
    if not marked and (flags or special):
        faults.append(f"version resource: the release has the flags {flags:#x} and "
                      f"{special or 'no'} strings of a private or special build")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("definition", help="the .def file of what msvcrt.dll must give")
    parser.add_argument("--version", required=True, help="project()'s version, in numbers")
    parser.add_argument("--version-file", required=True,
                        help="the build's telesa-version.txt, the version in words")
    parser.add_argument("--licence", required=True, help="the licence, whose copyright it gives")
    parser.add_argument("exe")
    args = parser.parse_args()
    if pefile is None:
        print(f"the check reads the exe with pefile, which {sys.executable} cannot import: "
              "apt-get install python3-pefile")
        return 2
    from_msvcrt = exported_names(args.definition)
    try:
        pe = pefile.PE(args.exe)
    except pefile.PEFormatError as error:
        return t.report([f"{args.exe} is not a PE file: {error}"])

    tables = import_tables(pe)
    imports = {}
    for dll, names in tables:
        imports.setdefault(dll, set()).update(name for name in names if name)
    faults = []
    if not tables:
        faults.append("no imported DLL found")
    if set(imports) - ALLOWED_DLLS:
        faults.append(f"imports more than {sorted(ALLOWED_DLLS)}: "
                      f"{sorted(set(imports) - ALLOWED_DLLS)}")
    if not from_msvcrt:
        faults.append(f"{args.definition} names no function")
    missing = from_msvcrt - imports.get("msvcrt.dll", set())
    if missing:
        faults.append(f"does not import {sorted(missing)} from msvcrt.dll by name")
    subsystem = pefile.SUBSYSTEM_TYPE.get(pe.OPTIONAL_HEADER.Subsystem,
                                          pe.OPTIONAL_HEADER.Subsystem)
    if subsystem != "IMAGE_SUBSYSTEM_WINDOWS_CUI":
        faults.append(f"subsystem is {subsystem}, not IMAGE_SUBSYSTEM_WINDOWS_CUI")
    with open(args.version_file, encoding="utf-8") as f:
        words = f.read()
    faults += version_faults(pe, args.version, words, args.licence)
    for dll, names in tables:
        print(f"{dll}: {' '.join(sorted(set(names) & from_msvcrt)) or '-'} "
              f"(of {len(names)} imported)")
    return t.report(faults)


if __name__ == "__main__":
    sys.exit(main())
