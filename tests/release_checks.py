"""The release tools' checks, against the release of this clone's HEAD.

`setup` builds that release with the windows-release workflow in a clone of
its own, so that the source tree, changed or not, is left as it is, and each
case then damages a copy of its zip, record or list, or changes the compiler
that a rebuild finds, and runs release/rebuild_release.py or
release/check_release_zip.py of the source tree on it, the latter with the
zip list and texts of that commit, which the release was built from. The
cases that need no compiler of their own compare with that release in place
of building it again (--rebuilt), which is sound as it is the recorded
commit, built at the recorded time; three build it again, one of them with a
compiler that fails at once. One reads the record alone, whose every tool
names the package that holds it or says that none does, and one the packages
that release/rebuild_with_recorded_tools.py takes from it. That script's
other cases run it as a user who is not root (its os.geteuid made to say
so), where it reads the record and stops before it makes a system, which
needs root and the network. Each other case
expects an exit status, a first line that says why, and the lines that must
follow; every case's output goes to standard output alone, and what the
tools leave in TMPDIR is only what they name. Skips, naming the tool, where
git or diffoscope is missing, and where the source has no history to build a
commit from.
"""

import hashlib
import os
import re
import shutil
import stat
import subprocess
import sys
import zipfile

import telesa_test as t

SAME = r"same bytes: telesa-\S+-win64\.zip [0-9a-f]{64}, rebuilt from [0-9a-f]{40}$"
NOT_THIS = r"differs: the record is not this release's: "
OTHER_TOOLS = r"cannot confirm with these tools: the bytes differ, and they are not the record's: "
RECORDED_TOOLS = (r"^to rebuild it with the record's tools, as root on Debian: "
                  r"release/rebuild_with_recorded_tools\.py '?/.+/telesa-\S+-win64\.zip'?$")
OTHER_EXE = (r"^where the zip differs from the one rebuilt from [0-9a-f]{40}: bin/telesa\.exe: "
             r"1 of \d+ bytes differ, first at 0x500$")
CANNOT = r"cannot check: "
WRAPPED = """#!/bin/sh
if [ "$1" = --version ]; then echo "x86_64-w64-mingw32-g++ (GCC) 99"; exit; fi
exec {real} -fno-omit-frame-pointer "$@"
"""
BROKEN = """#!/bin/sh
echo "x86_64-w64-mingw32-g++: error: broken on purpose" >&2
exit 1
"""


def sub(pattern, replacement):
    """An edit of a text that must change it."""
    def edit(text):
        changed, count = re.subn(pattern, replacement, text, count=1, flags=re.M)
        if not count:
            raise AssertionError(f"the case's edit {pattern!r} finds nothing in the record")
        return changed
    return edit


def cut_in_last_line(text):
    lines = text.splitlines(True)
    return "".join(lines[:-1]) + lines[-1][:30]


def without_last_line(text):
    return "".join(text.splitlines(True)[:-1])


def flip_exe_byte(path):
    """One byte of the stored exe inverted, at 0x500, its CRC-32 left."""
    with zipfile.ZipFile(path) as archive:
        info = next(i for i in archive.infolist() if i.filename.endswith("/bin/telesa.exe"))
    with open(path, "r+b") as f:
        f.seek(info.header_offset + 26)
        sizes = f.read(4)
        f.seek(info.header_offset + 30 + int.from_bytes(sizes[:2], "little")
               + int.from_bytes(sizes[2:], "little") + 0x500)
        byte = f.read(1)[0]
        f.seek(-1, 1)
        f.write(bytes([byte ^ 0xFF]))


def changed_exe_byte(path):
    """The zip with one byte of its exe inverted, at 0x500, as a build with
    other tools would make it: the entry's CRC-32 fits its bytes."""
    with zipfile.ZipFile(path) as archive:
        kept = [(info, archive.read(info)) for info in archive.infolist()]
    with zipfile.ZipFile(path, "w") as archive:
        for info, data in kept:
            if info.filename.endswith("/bin/telesa.exe"):
                data = data[:0x500] + bytes([data[0x500] ^ 0xFF]) + data[0x501:]
            archive.writestr(info, data)


def recording(zip_path, text):
    """The record with the checksums of the zip and of its exe as they are."""
    with zipfile.ZipFile(zip_path) as archive:
        exe = next(archive.read(name) for name in archive.namelist()
                   if name.endswith("/bin/telesa.exe"))
    text = re.sub(r"^ [0-9a-f]{64}(  bin/telesa\.exe)$",
                  lambda m: f" {hashlib.sha256(exe).hexdigest()}{m.group(1)}", text, flags=re.M)
    return re.sub(r"^ [0-9a-f]{64}(  telesa-\S+-win64\.zip)$",
                  lambda m: f" {sha256(zip_path)}{m.group(1)}", text, flags=re.M)


def both(*edits):
    def edit(text):
        for one in edits:
            text = one(text)
        return text
    return edit


def without_entry(entry):
    """A zip edit that leaves out the entry, the others as they were."""
    def edit(path):
        with zipfile.ZipFile(path) as archive:
            kept = [(info, archive.read(info)) for info in archive.infolist()
                    if info.filename.split("/", 1)[-1] != entry]
        with zipfile.ZipFile(path, "w") as archive:
            for info, data in kept:
                archive.writestr(info, data)
    return edit


def without_listed(entry):
    return sub(rf"^{re.escape(entry)} .*\n", "")


def tools_without_package(record_path):
    """The faults of the record's tool and linked lines that neither name
    the package that holds the file nor say that none does."""
    with open(record_path, encoding="utf-8") as f:
        text = f.read()
    tools = text.partition("\nTools:\n")[2].partition("\nChecksums-Sha256:\n")[0]
    if not tools:
        return [f"{record_path} lists no tools"]
    return [f"the record's line {line!r} names no package, nor says that none holds it"
            for line in tools.splitlines()
            if not re.search(r"(: |; )(package \S+ \S+|not from a package)$|: not found$", line)]


def debian(marker):
    """A record edit whose package versions name the Debian release that
    the marker names (+deb11u9 names Debian 11), or none, whatever the
    host's record names."""
    def edit(text):
        text = re.sub(r"[+~]deb\d+u\d+", "", text)
        return sub(r"^( compiler: .*; package \S+ \S+)$", rf"\g<1>{marker}")(text)
    return edit


def recorded_packages_differ(record_path):
    """The faults of the packages and the tools from no package that
    rebuild_with_recorded_tools.py reads from the record, against its lines."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                    "release"))
    import rebuild_release
    import rebuild_with_recorded_tools
    packages, unpackaged = rebuild_with_recorded_tools.recorded_packages(
        rebuild_release.read_record(record_path))
    with open(record_path, encoding="utf-8") as f:
        text = f.read()
    faults = []
    for name, version in re.findall(r"(?:: |; )package (\S+) (\S+)$", text, flags=re.M):
        if packages.get(name) != version:
            faults.append(f"the record names {name} {version}, read as "
                          f"{packages.get(name, 'nothing')}")
    for tool, file_name, version in re.findall(r"^ ([^:]+): ([^:]+): (.*); not from a package$",
                                               text, flags=re.M):
        if (tool, file_name, version) not in unpackaged:
            faults.append(f"{tool}: {file_name} {version} is from no package, read as "
                          f"{unpackaged}")
    if not packages:
        faults.append(f"no package read from {record_path}")
    return faults


# rebuild_with_recorded_tools.py run by a user who is not root.
AS_USER = ("import os, runpy, sys; os.geteuid = lambda: 1000; sys.argv = sys.argv[1:]; "
           "sys.path.insert(0, os.path.dirname(sys.argv[0])); "
           "runpy.run_path(sys.argv[0], run_name='__main__')")

COMPILER_99 = sub(r"^( compiler: [^:]+: [^;]*\(GCC\)) [^;]+", r"\1 99")

# group: "rebuild" builds the release again, "record" compares with the
# release that setup built, or reads its record ("check"), "zip" runs the
# zip check, "recorded" rebuild_with_recorded_tools.py.
CASES = [
    {"name": "clean", "group": "rebuild", "status": 0, "first": SAME, "lines": 1},
    {"name": "changed_compiler", "group": "rebuild", "compiler": WRAPPED, "status": 3,
     "first": OTHER_TOOLS + r"compiler: x86_64-w64-mingw32-g\+\+: recorded '.*', "
                            r"here 'x86_64-w64-mingw32-g\+\+ \(GCC\) 99'; package \S+ \S+ "
                            r"recorded, \(none\) here$",
     "also": [RECORDED_TOOLS,
              r"^where the zip differs from the one rebuilt from [0-9a-f]{40}: bin/telesa\.exe: ",
              r"^its line \d+ reads ' [0-9a-f]{64}  bin/telesa\.exe', the rebuilt record's",
              r"^diffoscope's report:$"]},
    {"name": "failing_compiler", "group": "rebuild", "compiler": BROKEN, "status": 2,
     "first": CANNOT + r"the rebuild of [0-9a-f]{40} failed: cmake --workflow --preset "
                       r"windows-release exited with 1$",
     "also": [r"^  .*CMake Error", r"^the whole log: /"], "max_lines": 7, "log": True},
    {"name": "other_package", "group": "record",
     "record": sub(r"^( compiler: .*; package \S+) .*$", r"\1 0.0-other"), "status": 0,
     "first": SAME, "lines": 2,
     "also": [r"^tool differs: compiler: .*package .* 0\.0-other recorded, .* here$"]},
    {"name": "unpackaged_tool", "group": "record",
     "record": sub(r"^( compiler: [^;]+); package .*$", r"\1; not from a package"), "status": 0,
     "first": SAME, "lines": 2,
     "also": [r"^tool differs: compiler: x86_64-w64-mingw32-g\+\+: package \(none\) recorded, "
              r"\S+ \S+ here$"]},
    {"name": "tools_name_their_packages", "group": "record", "check": tools_without_package},
    {"name": "compiler_version", "group": "record", "record": COMPILER_99, "status": 0,
     "first": SAME, "lines": 2,
     "also": [r"^tool differs: compiler: x86_64-w64-mingw32-g\+\+: recorded "
              r"'x86_64-w64-mingw32-g\+\+ \(GCC\) 99', here '.*\(GCC\) .*'$"]},
    {"name": "version", "group": "record", "record": sub(r"^Version: .*$", "Version: 9.9.9"),
     "status": 1, "lines": 1,
     "first": NOT_THIS + r"its line 3 reads 'Version: 9\.9\.9', the rebuilt record's "
                         r"'Version: [^']+'$"},
    {"name": "exe_checksum", "group": "record",
     "record": sub(r"^ [0-9a-f]{64}(  bin/telesa\.exe)$", " " + "0" * 64 + r"\1"),
     "status": 1, "lines": 1,
     "first": NOT_THIS + r"its line \d+ reads ' 0{64}  bin/telesa\.exe', the rebuilt "
                         r"record's ' [0-9a-f]{64}  bin/telesa\.exe'$"},
    {"name": "zip_checksum", "group": "record",
     "record": sub(r"^ [0-9a-f]{64}(  telesa-\S+\.zip)$", " " + "0" * 64 + r"\1"),
     "status": 1, "lines": 1, "first": NOT_THIS + r"its line \d+ reads ' 0{64}  telesa-"},
    {"name": "format_1", "group": "record",
     "record": sub(r"^Format: .*$", "Format: telesa-buildinfo 1"), "status": 1, "lines": 1,
     "first": NOT_THIS + r"its line 1 reads 'Format: telesa-buildinfo 1', the rebuilt "
                         r"record's 'Format: telesa-buildinfo 2'$"},
    {"name": "format_unknown", "group": "record",
     "record": sub(r"^Format: .*$", "Format: telesa-buildinfo 9"), "status": 2, "lines": 1,
     "first": CANNOT + r".* is of the format 'telesa-buildinfo 9', which this check does "
                       r"not read$"},
    {"name": "long_tool_line", "group": "record",
     "record": sub(r"^Tools:$", "Tools:\n junk: " + "x" * 100000), "status": 2, "lines": 1,
     "first": CANNOT + r".*, line 7, is 100007 bytes long, longer than any line of a build "
                       r"record: ' junk: x+'\.\.\. \(100007 characters\)$"},
    {"name": "stray", "group": "record", "record": sub(r"^(Version: .*)$", r"\1\n stray"),
     "status": 2, "lines": 1,
     "first": CANNOT + r".*, line 4, continues no list of the record: ' stray'$"},
    {"name": "latin1", "group": "record", "append": b"Source: tel\xe9sa\n", "status": 2,
     "lines": 1, "first": CANNOT + r".*, line \d+, is not UTF-8: invalid continuation byte"},
    {"name": "short", "group": "record", "record": sub(r"^Entry-Time: .*\n", ""),
     "status": 2, "lines": 1, "first": CANNOT + r".* lacks the field Entry-Time$"},
    {"name": "cut_checksum", "group": "record", "record": cut_in_last_line, "status": 2,
     "lines": 1, "first": CANNOT + r".*, line \d+, is no SHA-256 and file name: ' [0-9a-f]+'$"},
    {"name": "no_zip_checksum", "group": "record", "record": without_last_line, "status": 2,
     "lines": 1, "first": CANNOT + r".* gives the checksum of no zip$"},
    {"name": "another_zips_record", "group": "record",
     "record": sub(r"  telesa-\S+-win64\.zip$", "  telesa-9.9.9-win64.zip"), "status": 2,
     "lines": 1,
     "first": CANNOT + r".* is the record of telesa-9\.9\.9-win64\.zip, not of telesa-"},
    {"name": "entry_time", "group": "record", "record": sub(r"^Entry-Time: .*$", "Entry-Time: 1"),
     "status": 2, "lines": 1,
     "first": CANNOT + r"the release in .* was built with the Entry-Time '\d+', not the "
                       r"record's '1'$"},
    {"name": "not_a_zip", "group": "record", "not_zip": True, "status": 2, "lines": 1,
     "first": CANNOT + r".*telesa-\S+-win64\.zip is not a zip$"},
    {"name": "not_a_release_name", "group": "record", "zip_name": "telesa.zip", "status": 2,
     "lines": 1,
     "first": CANNOT + r".*telesa\.zip is not named as a release zip, "
                       r"telesa-VERSION-win64\.zip$"},
    # A zip of other bytes, its record true to it, as another builder's:
    # where its tools are not the rebuild's, the release is not confirmed;
    # where they are, it is not what they build.
    {"name": "other_tools", "group": "record", "zip": changed_exe_byte, "record": COMPILER_99,
     "recorded": True, "status": 3,
     "first": OTHER_TOOLS + r"compiler: x86_64-w64-mingw32-g\+\+: recorded "
                            r"'x86_64-w64-mingw32-g\+\+ \(GCC\) 99', here '.*\(GCC\) .*'$",
     "also": [RECORDED_TOOLS, OTHER_EXE, r"^its line \d+ reads ' [0-9a-f]{64}  bin/telesa\.exe'",
              r"^diffoscope's report:$"]},
    {"name": "same_tools", "group": "record", "zip": changed_exe_byte, "recorded": True,
     "status": 1, "first": r"differs: bin/telesa\.exe: 1 of \d+ bytes differ, first at 0x500$",
     "also": [r"^its line \d+ reads ' [0-9a-f]{64}  bin/telesa\.exe'",
              r"^diffoscope's report:$"]},
    # Whatever the tools, a record that is not the zip's is false.
    {"name": "other_tools_false_version", "group": "record", "zip": changed_exe_byte,
     "record": both(COMPILER_99, sub(r"^Version: .*$", "Version: 9.9.9")), "recorded": True,
     "status": 1,
     "first": NOT_THIS + r"its line 3 reads 'Version: 9\.9\.9', the rebuilt record's "
                         r"'Version: [^']+'$",
     "also": [OTHER_EXE, r"^tool differs: compiler: "]},
    {"name": "other_tools_false_zip_checksum", "group": "record", "zip": changed_exe_byte,
     "record": COMPILER_99, "status": 1,
     "first": NOT_THIS + r"telesa-\S+-win64\.zip is [0-9a-f]{64}, not the [0-9a-f]{64} that "
                         r"its record names$",
     "also": [OTHER_EXE, r"^tool differs: compiler: "]},
    {"name": "damaged_byte", "group": "record", "zip": flip_exe_byte, "status": 1,
     "first": NOT_THIS + r"telesa-\S+-win64\.zip is [0-9a-f]{64}, not the [0-9a-f]{64} that "
                         r"its record names$",
     "also": [OTHER_EXE,
              r"^bin/telesa\.exe: its CRC-32 in the release is not that of its bytes$",
              r"^diffoscope's report of bin/telesa\.exe as its bytes lie:$"]},
    {"name": "compare_damaged", "group": "record", "zip": flip_exe_byte, "compare": True,
     "status": 1, "first": r"differs: bin/telesa\.exe: 1 of \d+ bytes differ, first at 0x500$",
     "also": [r"^bin/telesa\.exe: its CRC-32 in /.*/record\.compare_damaged/telesa-\S+-win64\.zip is "
              r"not that of its bytes$"]},
    {"name": "packages", "group": "recorded", "check": recorded_packages_differ},
    {"name": "not_root", "group": "recorded", "record": debian("+deb11u9"),
     "status": 2, "lines": 1,
     "first": CANNOT + r"a Debian 11 \(bullseye\), as the record's package versions name, "
                       r"is made and entered by root alone: run it as root$"},
    {"name": "no_debian_release", "group": "recorded", "record": debian(""),
     "status": 2, "lines": 1,
     "first": CANNOT + r"the record's package versions name no Debian release \(as \+deb12u1 "
                       r"names Debian 12\): give it as --release$"},
    {"name": "unknown_debian_release", "group": "recorded",
     "record": debian("+deb99u1"), "status": 2, "lines": 1,
     "first": CANNOT + r"the record's package versions name Debian 99, which this does not "
                       r"know: give its codename as --release$"},
    {"name": "format_1", "group": "recorded",
     "record": sub(r"^Format: .*$", "Format: telesa-buildinfo 1"), "status": 2, "lines": 1,
     "first": CANNOT + r".* is of the format 'telesa-buildinfo 1', which does not say which "
                       r"part of a tool's line is its package$"},
    {"name": "release", "group": "zip", "status": 0, "lines": 0},
    {"name": "no_licence", "group": "zip", "zip": without_entry("LICENSE.txt"),
     "list": without_listed("LICENSE.txt"), "status": 1, "lines": 1,
     "first": r"the release zip lacks LICENSE\.txt, the licence, which every release holds, "
              r"nor does .* list it$"},
    {"name": "licence_unlisted", "group": "zip", "list": without_listed("LICENSE.txt"),
     "status": 1, "first": r".* does not list LICENSE\.txt, the licence, which every release "
                           r"holds$"},
    {"name": "no_launcher", "group": "zip", "zip": without_entry("telesa.cmd"),
     "list": without_listed("telesa.cmd"), "status": 1, "lines": 1,
     "first": r"the release zip lacks telesa\.cmd, the launcher, which every release holds"},
    {"name": "no_checksum_file", "group": "zip", "no_sha256": True, "status": 1, "lines": 1,
     "first": r"the checksum file telesa-\S+-win64\.zip\.sha256 is missing beside the zip$"},
    {"name": "not_a_zip", "group": "zip", "not_zip": True, "status": 2, "lines": 1,
     "first": CANNOT + r".*telesa-\S+-win64\.zip is not a zip$"},
    {"name": "not_a_release_name", "group": "zip", "zip_name": "telesa.zip",
     "status": 2, "lines": 1,
     "first": CANNOT + r".*telesa\.zip is not named as a release zip"},
]


def head_release(work):
    """The zip, record and clone of the release that setup built, or None."""
    out = os.path.join(work, "head", "out", "windows-release")
    zips = [name for name in os.listdir(out) if re.fullmatch(r"telesa-.+-win64\.zip", name)] \
        if os.path.isdir(out) else []
    if len(zips) != 1:
        return None
    zip_path = os.path.join(out, zips[0])
    return zip_path, zip_path[:-len(".zip")] + ".buildinfo", os.path.join(work, "head")


def missing_tools():
    for tool, package in [("git", "git"), ("diffoscope", "diffoscope-minimal")]:
        if shutil.which(tool) is None:
            return f"{tool} is not installed (apt-get install {package})"
    return ""


def setup(source, work):
    missing = missing_tools()
    if missing:
        print(f"skipped: {missing}")
        return t.SKIP
    # A tree unpacked inside another repository is no clone of its own.
    top = subprocess.run(["git", "-C", source, "rev-parse", "--show-toplevel"],
                         capture_output=True, text=True, check=False).stdout.strip()
    if not top or os.path.realpath(top) != os.path.realpath(source):
        print(f"skipped: {source} has no history (the source release), from which the "
              f"release checks build a commit")
        return t.SKIP
    commit = subprocess.run(["git", "-C", source, "rev-parse", "HEAD"], capture_output=True,
                            text=True, check=True).stdout.strip()
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    clone = os.path.join(work, "head")
    subprocess.run(["git", "clone", "-q", source, clone], check=True)
    subprocess.run(["git", "-C", clone, "checkout", "-q", commit], check=True)
    log = os.path.join(work, "head.log")
    with open(log, "w", encoding="utf-8") as f:
        status = subprocess.run(["cmake", "--workflow", "--preset", "windows-release"],
                                cwd=clone, stdout=f, stderr=subprocess.STDOUT,
                                check=False).returncode
    if status != 0:
        with open(log, encoding="utf-8", errors="replace") as f:
            print(f.read()[-3000:])
        print(f"the release of {commit} did not build: {log}")
        return 1
    print(f"the release of {commit}: {os.path.basename(head_release(work)[0])}")
    return 0


def prepared(case, source, work, folder):
    """The command of the case and its environment, its files made in folder."""
    zip_path, record_path, clone = head_release(work)
    zip_name = case.get("zip_name", os.path.basename(zip_path))
    given = os.path.join(folder, zip_name)
    if case.get("not_zip"):
        with open(given, "w", encoding="ascii") as f:
            f.write("not a zip\n")
    else:
        shutil.copy(zip_path, given)
        if "zip" in case:
            case["zip"](given)
    given_record = os.path.join(folder, os.path.basename(record_path))
    with open(record_path, encoding="utf-8") as f:
        text = f.read()
    with open(given_record, "wb") as f:
        text = case.get("record", lambda same: same)(text)
        if case.get("recorded"):
            text = recording(given, text)
        f.write(text.encode("utf-8"))
        f.write(case.get("append", b""))
    if not case.get("no_sha256"):
        with open(given + ".sha256", "w", encoding="ascii") as f:
            f.write(f"{sha256(given)}  {zip_name}\n")
    env = {**os.environ, "TMPDIR": os.path.join(folder, "tmp")}
    os.makedirs(env["TMPDIR"])
    if case["group"] == "zip":
        # The list and texts of the commit that setup built, not the source
        # tree's, which may hold changes not yet committed.
        command = [sys.executable, os.path.join(source, "release", "check_release_zip.py"),
                   given, "--source", clone]
        if "list" in case:
            with open(os.path.join(clone, "release", "zip-contents.txt"), encoding="ascii") as f:
                text = case["list"](f.read())
            listed = os.path.join(folder, "zip-contents.txt")
            with open(listed, "w", encoding="ascii") as f:
                f.write(text)
            command += ["--contents", listed]
        return command, env
    if case["group"] == "recorded":
        return [sys.executable, "-c", AS_USER,
                os.path.join(source, "release", "rebuild_with_recorded_tools.py"), given,
                "--buildinfo", given_record], env
    command = [sys.executable, os.path.join(source, "release", "rebuild_release.py")]
    if case.get("compare"):
        return command + [zip_path, "--compare", given], env
    command += [given, "--buildinfo", given_record]
    if case["group"] == "record":
        command += ["--rebuilt", clone]
    if "compiler" in case:
        tools = os.path.join(folder, "bin")
        os.makedirs(tools)
        wrapper = os.path.join(tools, "x86_64-w64-mingw32-g++")
        with open(wrapper, "w", encoding="ascii") as f:
            f.write(case["compiler"].format(real=shutil.which("x86_64-w64-mingw32-g++")))
        os.chmod(wrapper, os.stat(wrapper).st_mode | stat.S_IXUSR)
        env["PATH"] = tools + os.pathsep + env["PATH"]
    return command, env


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def faults_of(case, source, work):
    if "check" in case:
        return case["check"](head_release(work)[1])
    # By group too: a name may be a case of two groups, which run at once.
    folder = os.path.join(work, "cases", f"{case['group']}.{case['name']}")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    command, env = prepared(case, source, work, folder)
    done = subprocess.run(command, capture_output=True, text=True, errors="replace", env=env,
                          check=False)
    lines = done.stdout.splitlines()
    print(done.stdout, end="")
    faults = []
    if done.returncode != case["status"]:
        faults.append(f"exit status {done.returncode}, not {case['status']}")
    if done.stderr:
        faults.append(f"wrote to standard error, which no check's verdict goes to:\n"
                      f"{done.stderr[-2000:]}")
    if "first" in case and not (lines and re.match(case["first"], lines[0])):
        faults.append(f"the first line is not /{case['first']}/")
    for pattern in case.get("also", []):
        if not any(re.search(pattern, line) for line in lines[1:]):
            faults.append(f"no line after the first is /{pattern}/")
    if "lines" in case and len(lines) != case["lines"]:
        faults.append(f"{len(lines)} lines, not {case['lines']}")
    if len(lines) > case.get("max_lines", len(lines)):
        faults.append(f"{len(lines)} lines, more than {case['max_lines']}")
    if "lines" in case or "max_lines" in case:
        # The folders' paths are the machine's, and of any length.
        long = [len(line) for line in lines
                if len(line.replace(folder, "FOLDER").replace(work, "WORK")) > 300]
        if long:
            faults.append(f"lines of {long} characters, where a line of the record is "
                          f"shown shortened")
    logs = [line[len("the whole log: "):] for line in lines
            if line.startswith("the whole log: ")]
    left = sorted(os.path.join(env["TMPDIR"], name) for name in os.listdir(env["TMPDIR"]))
    if left != logs:
        faults.append(f"left in TMPDIR {left}, where it names {logs}")
    for log in logs:
        with open(log, encoding="utf-8", errors="replace") as f:
            if len(f.read().splitlines()) <= case.get("max_lines", 0):
                faults.append(f"the whole log {log} holds no more than was shown")
    return faults


def main():
    parser = t.new_parser(__doc__)
    parser.add_argument("--source", required=True, help="the project's source folder")
    parser.add_argument("--work", required=True, help="a folder of the tests' own")
    parser.add_argument("--list", action="store_true", help="name the cases, and run none")
    parser.add_argument("case", nargs="?", help="setup, or a case as GROUP.NAME")
    args = parser.parse_args()
    if args.list:
        print("\n".join(f"{case['group']}.{case['name']}" for case in CASES))
        return 0
    if args.case == "setup":
        return setup(args.source, args.work)
    case = next((c for c in CASES if f"{c['group']}.{c['name']}" == args.case), None)
    if case is None:
        print(f"no such case: {args.case}")
        return 1
    missing = missing_tools()
    if missing or head_release(args.work) is None:
        print(f"skipped: {missing or 'setup built no release (see its test)'}")
        return t.SKIP
    return t.report(faults_of(case, args.source, args.work))


if __name__ == "__main__":
    sys.exit(main())
