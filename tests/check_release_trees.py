"""Checks that the release zip names the tree that it was built from.

A tree that `git archive` made of the commit builds the release itself,
byte for byte and record for record, whoever made the archive: the dist
target's tarball or a forge's download, unpacked inside some other git
repository, whose commit must not be taken. The same tree with a file
changed, or with a file added, is marked: "+changes" after the version in
the zip's name, the record's commit, README.txt's footer and the exe's
version resource, whose flags make it a private build (check_windows_exe.py
reads them); removed again, it is the release again, and the build tree
holds no zip of the earlier states.

  clone    the release that the release tools' checks built in a clone of
           the source's commit (release_checks.py setup), which the others
           compare with
  archive  the tree of `git archive`, inside another repository
  dist     the tree of the dist target's tarball, which the second
           builder's check, having no history there, cannot check from
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

import telesa_test as t

HERE = os.path.dirname(os.path.abspath(__file__))
ADDED = "EXTRA-NOTES.txt"

# Each case changes the tree that the one before it left, and gives the mark
# that its release carries. The dist tarball's tree, which the same
# mechanism checks, is built as made and changed alone.
CASES = [
    ("as archived", lambda tree: None, ""),
    ("with a source file changed",
     lambda tree: append(tree, "src/main.cpp", "// changed after unpacking\n"), "+changes"),
    ("with the change undone and a file added",
     lambda tree: (restore(tree, "src/main.cpp"),
                   append(tree, f"src/{ADDED}", "an added note\n")), "+changes"),
    ("with the added file removed again",
     lambda tree: os.remove(os.path.join(tree, "src", ADDED)), ""),
]


class Failed(Exception):
    """A step that could not be done, which ends the check."""


def append(tree, path, text):
    path = os.path.join(tree, path)
    if os.path.exists(path):
        shutil.copyfile(path, path + ".unpacked")
    with open(path, "a", encoding="utf-8") as f:
        f.write(text)


def restore(tree, path):
    path = os.path.join(tree, path)
    os.replace(path + ".unpacked", path)


class Release:
    def __init__(self, args):
        self.args = args
        # The builder's git settings stay out of the trees that this makes,
        # and its own hold for every git that it starts, a clone's
        # upload-pack included: the source may belong to another user. Each
        # step has files of its own, as the steps run at once.
        os.makedirs(args.work, exist_ok=True)
        own = os.path.join(args.work, f"{args.step}.tests.gitconfig")
        with open(own, "w", encoding="utf-8") as f:
            f.write("[safe]\n\tdirectory = *\n"
                    "[user]\n\tname = telesa\n\temail = telesa@invalid\n")
        self.git_environment = {name: value for name, value in os.environ.items()
                                if not name.startswith("GIT_")}
        self.git_environment.update(GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL=own)
        # Its builds have a builder's settings that ignore the file that a
        # case adds, which the check of a tree must not heed.
        settings = os.path.join(args.work, f"{args.step}.builders.gitconfig")
        with open(settings, "w", encoding="utf-8") as f:
            f.write(f"[core]\n\texcludesFile = {settings}.ignore\n")
        with open(settings + ".ignore", "w", encoding="utf-8") as f:
            f.write(f"{ADDED}\n")
        self.build_environment = {**os.environ, "GIT_CONFIG_GLOBAL": settings}
        self.reference = os.path.join(args.reference, "out", "windows-release")

    def run(self, command, cwd=None, env=None):
        result = subprocess.run(command, cwd=cwd, env=env, check=False,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True, errors="replace")
        if result.returncode:
            last = "\n".join(result.stdout.splitlines()[-25:])
            raise Failed(f"{' '.join(command)} exited {result.returncode}:\n{last}")
        return result.stdout

    def git(self, *arguments, cwd=None):
        return self.run([self.args.git, *arguments], cwd=cwd, env=self.git_environment)

    def commit(self):
        """The source's commit, where it is a clone of its own: a tree
        unpacked inside another repository has none."""
        top = self.git("rev-parse", "--show-toplevel", cwd=self.args.source).strip()
        if os.path.realpath(top) != os.path.realpath(self.args.source):
            raise Failed(f"{self.args.source} lies inside the clone {top}")
        return self.git("rev-parse", "HEAD", cwd=self.args.source).strip()

    def fresh(self, name):
        folder = os.path.join(self.args.work, name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        return folder

    def unpack(self, tarball, folder):
        before = set(os.listdir(folder))
        self.run(["tar", "-xzf", tarball, "-C", folder])
        trees = [os.path.join(folder, name) for name in set(os.listdir(folder)) - before]
        if len(trees) != 1:
            raise Failed(f"{tarball} unpacks to {sorted(trees)}, not one folder")
        return trees[0]

    def build(self, tree):
        self.run([self.args.cmake, "--workflow", "--preset", "windows-release"], cwd=tree,
                 env=self.build_environment)
        return os.path.join(tree, "out", "windows-release")

    def faults(self, built, mark, commit):
        """What the release in the build tree BUILT gets wrong for MARK."""
        version = self.args.version + mark
        name = f"telesa-{version}-win64"
        zip_path = os.path.join(built, name + ".zip")
        packed = sorted(os.path.basename(path)
                        for path in glob.glob(os.path.join(built, "telesa-*-win64.*")))
        wanted = [name + ending for ending in (".buildinfo", ".zip", ".zip.sha256")]
        if packed != wanted:
            return [f"the build tree holds {packed}, not {wanted}"]
        faults = []
        with open(os.path.join(built, name + ".buildinfo"), encoding="utf-8") as f:
            record = f.read()
        if f"\nCommit: {commit}{mark}\n" not in record:
            faults.append(f"the record does not name the commit {commit}{mark}")
        with zipfile.ZipFile(zip_path) as z:
            readme = z.read(f"{name}/README.txt").decode("utf-8")
            exe = z.read(f"{name}/bin/telesa.exe")
        if f"telesa {version}" not in readme:
            faults.append(f"README.txt's footer does not name telesa {version}")
        # Beside the build tree, not in it: the reference's holds the release
        # that setup built, which the other cases read as it is; dist puts
        # only the dist target's tarball there.
        exe_path = os.path.join(tempfile.mkdtemp(dir=self.args.work), "released.exe")
        with open(exe_path, "wb") as f:
            f.write(exe)
        with open(exe_path + ".version", "w", encoding="utf-8") as f:
            f.write(version)
        check = subprocess.run(
            [self.args.pefile_python, os.path.join(HERE, "check_windows_exe.py"),
             os.path.join(self.args.source, "cmake", "msvcrt-imports.def"),
             "--version", self.args.version, "--version-file", exe_path + ".version",
             "--licence", os.path.join(self.args.source, "LICENSE"), exe_path],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False)
        if check.returncode:
            faults.append(f"the exe's check failed:\n{check.stdout.rstrip()}")
        if not mark and built != self.reference:
            for ending in (".zip", ".buildinfo"):
                with open(os.path.join(built, name + ending), "rb") as ours, \
                        open(os.path.join(self.reference, name + ending), "rb") as clone:
                    if ours.read() != clone.read():
                        faults.append(f"{name}{ending} differs from the clone's")
        return faults

    def cases(self, tree, commit, cases):
        faults = []
        for description, change, mark in cases:
            change(tree)
            found = self.faults(self.build(tree), mark, commit)
            print(f"the tree {description}: "
                  f"{'; '.join(found) if found else 'telesa-' + self.args.version + mark}")
            faults += [f"the tree {description}: {fault}" for fault in found]
        return faults

    def clone(self):
        commit = self.commit()
        built = self.git("rev-parse", "HEAD", cwd=self.args.reference).strip()
        if built != commit:
            raise Failed(f"{self.args.reference} holds the release of {built}, not of {commit}")
        faults = self.faults(self.reference, "", commit)
        print(f"the release of {commit}, from a clone:",
              *(os.path.basename(path) for path in glob.glob(self.reference + "/*.zip")))
        return faults

    def outer_repository(self):
        """A git repository with a commit of its own, to unpack trees in."""
        outer = self.fresh("outer")
        self.git("init", "-q", cwd=outer)
        with open(os.path.join(outer, "README"), "w", encoding="utf-8") as f:
            f.write("another project\n")
        self.git("add", "README", cwd=outer)
        self.git("commit", "-q", "-m", "Another project", cwd=outer)
        return outer

    def archive(self):
        commit = self.commit()
        outer = self.outer_repository()
        tarball = os.path.join(self.args.work, "archive.tar.gz")
        self.git("archive", "--format=tar.gz", "--prefix=telesa-main/", "-o", tarball,
                 commit, cwd=self.args.source)
        return self.cases(self.unpack(tarball, outer), commit, CASES)

    def dist(self):
        commit = self.commit()
        self.run([self.args.cmake, "--build", self.reference, "--target", "dist"])
        tarballs = glob.glob(os.path.join(self.reference, "telesa-*.tar.gz"))
        if len(tarballs) != 1:
            raise Failed(f"the dist target made {tarballs}, not one tarball")
        tree = self.unpack(tarballs[0], self.fresh("dist"))
        faults = []
        rebuild = subprocess.run(
            [sys.executable, os.path.join(tree, "release", "rebuild_release.py"),
             glob.glob(os.path.join(self.reference, "telesa-*-win64.zip"))[0]],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False)
        print(f"the second builder's check, from the tarball: {rebuild.stdout.strip()}")
        if rebuild.returncode != 2 or not rebuild.stdout.startswith("cannot check: "):
            faults.append(f"the second builder's check, from the tarball, exited "
                          f"{rebuild.returncode}, not 2 with a line of \"cannot check: \"")
        return faults + self.cases(tree, commit, CASES[:2])


def main():
    parser = t.new_parser(__doc__)
    parser.add_argument("--git", required=True)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--pefile-python", required=True,
                        help="the Python that runs check_windows_exe.py")
    parser.add_argument("--source", required=True, help="the git clone of telesa to release")
    parser.add_argument("--version", required=True, help="project()'s version")
    parser.add_argument("--work", required=True, help="the folder of the trees")
    parser.add_argument("--reference", required=True,
                        help="the clone of the source's commit with its release built")
    parser.add_argument("step", choices=["clone", "archive", "dist"])
    args = parser.parse_args()
    release = Release(args)
    try:
        release.commit()
    except Failed:
        print(f"skipped: the release's trees are made from a git clone of telesa, "
              f"and {args.source} is none")
        return t.SKIP
    try:
        return t.report(getattr(release, args.step)())
    except Failed as failure:
        return t.report([str(failure)])


if __name__ == "__main__":
    sys.exit(main())
