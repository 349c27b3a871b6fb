"""Checks that each Linux architecture is written once, in CMakePresets.json,
and that what names the architectures elsewhere follows it.

An architecture is a configure preset that names its TELESA_TARGET. Each
must have a build, a test and a workflow preset of its name, and be a step
of CI (`.ci/run --list`), or, where it names TELESA_DEBIAN, the Debian
release N that it needs, a workflow of CI's step debianN; README.md must
name each architecture (the ARCH of linux-ARCH, or of linux-ARCH-WAY, a
way of building for it) among those whose tests run under qemu-user on
every Debian release that it names, or on Debian N alone, or, where its
test preset runs the dependency check alone, among those whose
dependencies are checked.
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
    """({Debian release or None for every release: the architectures whose
    tests README says run under qemu-user there}, those whose dependencies
    it says are checked)."""
    text = " ".join(text.split())
    split = lambda names: set(re.split(r", | and |,? and ", names))
    tested = {}
    every = re.search(r"the tests run on (.+?) Linux under qemu-user", text)
    if every:
        tested[None] = split(every.group(1))
    for release, names in re.findall(r"on Debian (\d+) they also run on (.+?) Linux under "
                                     r"qemu-user", text):
        tested[release] = split(names)
    checked = re.search(r"; ((?:an? \S+ (?:and )?)+)builds? ha(?:s|ve) (?:its|their) "
                        r"dependencies checked", text)
    return (tested, set(re.findall(r"an? (\S+)", checked.group(1))) if checked else set())


def ci_steps(listing):
    """{step: its lines} of `.ci/run --list`, whose steps' lines are not
    indented and their fields' are."""
    steps = {}
    for line in listing.split("\n"):
        if line and not line.startswith(" "):
            steps[line] = []
        elif line and steps:
            steps[list(steps)[-1]].append(line.strip())
    return steps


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
    steps = ci_steps(subprocess.run(["bash", os.path.join(args.source, ".ci", "run"), "--list"],
                                    capture_output=True, text=True, check=False).stdout)
    release = {name: next(p for p in presets["configurePresets"] if p["name"] == name)
               ["cacheVariables"].get("TELESA_DEBIAN") for name in arches}
    for name in sorted(arches):
        if release[name] is None and name not in steps:
            faults.append(f".ci/run --list: no step {name}")
        elif release[name] is not None:
            step = f"debian{release[name]}"
            workflows = re.search(r"the workflows (.+?) run there", " ".join(steps.get(step, [])))
            if name in steps or not workflows or name not in workflows.group(1).split():
                faults.append(f".ci/run --list: {name} is not a workflow of the step {step} "
                              f"alone, which runs what needs Debian {release[name]}")

    tests = {p["name"]: p for p in presets["testPresets"]}
    # linux-ARCH-WAY is a way of building for ARCH, which README names once.
    debian = lambda name: name[len("linux-"):].split("-")[0]
    checked_only = {debian(name) for name in arches
                    if tests.get(name, {}).get("filter") == DEPENDENCIES_ONLY}
    tested = {}
    for name in arches:
        if tests.get(name, {}).get("filter") != DEPENDENCIES_ONLY:
            tested.setdefault(release[name], set()).add(debian(name))
    said_tested, said_checked = readme_names(read("README.md"))
    releases = lambda by_release: {f"Debian {r}" if r else "every release": sorted(names)
                                   for r, names in sorted(by_release.items(), key=str)}
    if (said_tested, said_checked) != (tested, checked_only):
        faults.append(f"README.md: the tests run under qemu-user on {releases(said_tested)} "
                      f"and the dependencies alone are checked on {sorted(said_checked)}, "
                      f"where the presets say {releases(tested)} and {sorted(checked_only)}")
    return t.report(faults)


if __name__ == "__main__":
    sys.exit(main())
