"""Checks that each Linux architecture is written once, in CMakePresets.json,
and that what names the architectures elsewhere follows it.

An architecture is a configure preset that names its TELESA_TARGET. Each
must have a build, a test and a workflow preset of its name, and be a step
of CI (`.ci/run --list`); README.md must name each architecture
(the ARCH of linux-ARCH, or of linux-ARCH-WAY, a way of building for it)
among those whose tests run under qemu-user, or, where its test preset
runs the dependency check alone, among those whose dependencies are
checked.
"""

import json
import os
import re
import subprocess
import sys

import telesa_test as t

DEPENDENCIES_ONLY = {"include": {"name": "^needs_only_libc_and_libm$"}}


def architectures(presets):
    """{preset name: triple} of the configure presets that name a target."""
    return {p["name"]: p["cacheVariables"]["TELESA_TARGET"]
            for p in presets["configurePresets"]
            if not p.get("hidden") and "TELESA_TARGET" in p.get("cacheVariables", {})}


def readme_names(text):
    """(the architectures whose tests README says run under qemu-user, those
    whose dependencies it says are checked)."""
    text = " ".join(text.split())
    tested = re.search(r"the tests run on (.+?) Linux under qemu-user", text)
    checked = re.search(r"; ((?:an? \S+ (?:and )?)+)builds? ha(?:s|ve) (?:its|their) "
                        r"dependencies checked", text)
    split = lambda names: set(re.split(r", | and |,? and ", names)) if names else set()
    return (split(tested.group(1)) if tested else set(),
            set(re.findall(r"an? (\S+)", checked.group(1))) if checked else set())


def main():
    parser = t.new_parser(__doc__)
    parser.add_argument("source", help="the project's source folder")
    args = parser.parse_args()
    read = lambda name: open(os.path.join(args.source, name), encoding="utf-8").read()
    presets = json.loads(read("CMakePresets.json"))
    arches = architectures(presets)
    faults = [] if arches else ["CMakePresets.json names no architecture"]

    for kind in ("buildPresets", "testPresets", "workflowPresets"):
        names = {p["name"] for p in presets[kind]}
        faults += [f"CMakePresets.json: {name} has no entry in {kind}"
                   for name in sorted(set(arches) - names)]
    listed = subprocess.run(["bash", os.path.join(args.source, ".ci", "run"), "--list"],
                            capture_output=True, text=True, check=False).stdout.split("\n")
    faults += [f".ci/run --list: no step {name}" for name in sorted(arches)
               if name not in listed]

    tests = {p["name"]: p for p in presets["testPresets"]}
    # linux-ARCH-WAY is a way of building for ARCH, which README names once.
    debian = lambda name: name[len("linux-"):].split("-")[0]
    checked_only = {debian(name) for name in arches
                    if tests.get(name, {}).get("filter") == DEPENDENCIES_ONLY}
    tested = {debian(name) for name in arches
              if tests.get(name, {}).get("filter") != DEPENDENCIES_ONLY}
    said_tested, said_checked = readme_names(read("README.md"))
    if (said_tested, said_checked) != (tested, checked_only):
        faults.append(f"README.md: the tests run under qemu-user on {sorted(said_tested)} "
                      f"and the dependencies alone are checked on {sorted(said_checked)}, "
                      f"where the presets say {sorted(tested)} and {sorted(checked_only)}")
    return t.report(faults)


if __name__ == "__main__":
    sys.exit(main())
