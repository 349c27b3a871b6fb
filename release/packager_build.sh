#!/usr/bin/env bash
# Builds telesa as a distribution's packager does, from the source release,
# in the spirit of GNU's `make distcheck`. HACKING's command makes the
# tarball from a clean clone of HEAD; it is unpacked into a tree that no one
# may write to, and built with plain CMake and no presets, in folders
# outside it, three times:
# - with Python: the configure sets up the tests, which all run and pass;
# - cross-built for armhf as distributions' cross builds configure it, with
#   the compiler named and no emulator: the configure says that the tests
#   are skipped and builds the program alone, which runs under qemu-user;
# - with every Python interpreter on the search path covered: the
#   configure says that the tests are skipped and builds the program alone,
#   and the tests preset stops at configure, naming Python.
# The cross build is skipped where its compiler or qemu-user is missing.
# Each time the build is Release, and the DESTDIR install holds exactly the
# files that README lists, for the default prefix; the staged program must
# run the tests' typical case, through the tests' own runner, so that a
# change of the dialogue is made in the tests alone; the runner runs outside
# the builds, where Python is, as only the build without Python is kept from
# it. The tree is made read-only by a read-only bind mount in a mount
# namespace, which also hides Python: a user namespace's where one can be
# made, so that this runs as any user. Where none can be made, root makes a
# mount namespace alone. Where that cannot be made either (not root, or in a
# chroot, whose root is no mount point), the tree is left without write
# permissions, and the build without Python is skipped.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
# Its releases are of the commit at hand, which may come between releases
# (release/check_news.cmake).
export TELESA_RELEASE_DRAFT=1
. "$source_dir/tests/require_tools.sh"
require_tools python3 python3
work="$(mktemp -d)"
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT

git clone -q "$source_dir" "$work/clone"
(cd "$work/clone" && cmake --preset default >/dev/null &&
    cmake --build --preset default --target dist)
tarball=("$work"/clone/out/default/telesa-*.tar.gz)
(cd "$(dirname "${tarball[0]}")" && sha256sum -c "$(basename "${tarball[0]}").sha256")
mkdir "$work/unpacked"
tar -xzf "${tarball[0]}" -C "$work/unpacked"
unpacked=("$work"/unpacked/telesa-*)
src="${unpacked[0]}"
chmod -R a-w "$src"

# The files of an install, as README lists them.
expected="$(awk '/^That puts these files under DIR:$/ { listed = 1; next }
    listed && /^```$/ { if (++fences == 2) exit; next }
    fences == 1 { print }' "$src/README.md" | sort)"
if [ -z "$expected" ]; then
    echo "README lists no installed files"
    exit 1
fi

namespace=(unshare --user --map-root-user --mount --propagation private)
if ! "${namespace[@]}" true 2>/dev/null; then
    namespace=(unshare --mount --propagation private)
    if [ "$(id -u)" != 0 ] || ! "${namespace[@]}" true 2>/dev/null; then
        namespace=()
    fi
fi

# Runs the script on standard input, with the tree and the work folder as
# its arguments, the tree read-only, in the namespace where there is one;
# with "hide-python", with Python covered.
in_tree() {
    if [ ${#namespace[@]} = 0 ]; then
        bash -euo pipefail -s "$src" "$work"
        return
    fi
    "${namespace[@]}" bash -euo pipefail -c '
mode="$1" src="$2"
mount --bind "$src" "$src"
mount -o remount,bind,ro "$src"
if [ "$mode" = hide-python ]; then
    IFS=: read -ra path_dirs <<<"$PATH:/usr/local/bin:/usr/bin:/bin"
    for dir in "${path_dirs[@]}"; do
        for python in "$dir"/python*; do
            if [ -e "$python" ]; then
                mount --bind /dev/null "$python"
            fi
        done
    done
    if python3 -c pass 2>/dev/null || python -c pass 2>/dev/null; then
        echo "Python still runs: not hidden"
        exit 1
    fi
fi
bash -euo pipefail -s "$2" "$3"' _ "$1" "$src" "$work"
}

status=0
# Checks the staged install in the first folder given, of the build in the
# second, running its program under the command that follows, if any.
check_install() {
    local stage="$1" build="$2"
    shift 2
    local installed
    installed="$(cd "$stage/usr/local" && find . -type f | sed 's|^\./||' | sort)"
    if [ "$installed" != "$expected" ]; then
        printf 'the install in %s differs from README'"'"'s list:\n' "$stage"
        diff <(echo "$expected") <(echo "$installed") || true
        status=1
    fi
    local runtime
    runtime="$(sed -n 's/^TELESA_C_RUNTIME:STRING=//p' "$build/CMakeCache.txt")"
    # -B: root writes through the missing write bits, and the later builds
    # must find the tree as it was released. The script's module is in its
    # folder, which PYTHONSAFEPATH leaves off Python's path.
    if ! PYTHONPATH="$src/tests" python3 -B "$src/tests/run_case.py" \
        "$src/tests/dialogue_cases.json" typical \
        --runtime "$runtime" -- "$@" "$stage/usr/local/bin/telesa"; then
        echo "the staged program in $stage fails the tests' typical case"
        status=1
    fi
}

echo "== from ${tarball[0]##*/}, with Python"
in_tree keep-python <<'BUILD'
src="$1" work="$2"
cmake -S "$src" -B "$work/with-python" >"$work/with-python.log"
ctest --test-dir "$work/with-python" -N | grep -q 'Total Tests: [1-9]'
cmake --build "$work/with-python" >/dev/null
ctest --test-dir "$work/with-python" -j 8 --output-on-failure | grep -E "tests passed|tests failed"
DESTDIR="$work/stage-with-python" cmake --install "$work/with-python" >/dev/null
grep -x 'CMAKE_BUILD_TYPE:STRING=Release' "$work/with-python/CMakeCache.txt"
BUILD
check_install "$work/stage-with-python" "$work/with-python"

if command -v arm-linux-gnueabihf-g++ >/dev/null && command -v qemu-arm >/dev/null; then
    echo "== from ${tarball[0]##*/}, cross-built for armhf without an emulator"
    in_tree keep-python <<'BUILD'
src="$1" work="$2"
cmake -S "$src" -B "$work/cross" -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=arm \
    -DCMAKE_CXX_COMPILER=arm-linux-gnueabihf-g++ >"$work/cross.log"
grep -- '-- The tests are skipped' "$work/cross.log"
cmake --build "$work/cross" >/dev/null
DESTDIR="$work/stage-cross" cmake --install "$work/cross" >/dev/null
BUILD
    check_install "$work/stage-cross" "$work/cross" qemu-arm -L /usr/arm-linux-gnueabihf
else
    echo "skipped the cross build: it needs arm-linux-gnueabihf-g++ and qemu-arm" \
        "(apt-get install g++-arm-linux-gnueabihf qemu-user)"
fi

if [ ${#namespace[@]} = 0 ]; then
    echo "skipped the build without Python: hiding Python needs a mount namespace," \
        "which cannot be made here"
    exit $status
fi
echo "== from ${tarball[0]##*/}, without Python"
in_tree hide-python <<'BUILD'
src="$1" work="$2"
echo "\$ cmake -S . -B BUILD"
cmake -S "$src" -B "$work/without-python" | tee "$work/configure.log"
grep -q -- '-- The tests are skipped' "$work/configure.log"
echo "\$ cmake --build BUILD"
cmake --build "$work/without-python"
echo "\$ DESTDIR=STAGE cmake --install BUILD"
DESTDIR="$work/stage" cmake --install "$work/without-python"
grep -x 'CMAKE_BUILD_TYPE:STRING=Release' "$work/without-python/CMakeCache.txt"
# The tests preset must not build on without its tests.
if cmake --preset tests -S "$src" -B "$work/tests-preset" >"$work/tests-preset.log" 2>&1; then
    echo "the tests preset's configure went on without Python"
    exit 1
fi
grep -q 'The tests need Python' "$work/tests-preset.log"
echo "the tests preset without Python stops at configure:"
grep -A2 'CMake Error' "$work/tests-preset.log"
BUILD
check_install "$work/stage" "$work/without-python"
echo "staged: $(cd "$work/stage/usr/local" && find . -type f | sort | tr '\n' ' ')"
exit $status
