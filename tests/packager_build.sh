#!/usr/bin/env bash
# Builds telesa as a distribution's packager does, from a clean clone of HEAD
# with plain CMake and no presets, on this machine with Python hidden: every
# Python interpreter on the search path is covered, in a mount namespace of
# its own. The configure, build and DESTDIR install must succeed and put the
# program, its man page, README, HACKING and the licence where README says,
# and the staged program must run the dialogue. The same configure with
# Python in sight must set up the tests. The namespace is a user namespace's
# where one can be made, so that this runs as any user; where none can be
# made, root makes a mount namespace alone, and anyone else skips.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
git clone -q "$source_dir" "$work/src"

# Where Python is, the same plain configure sets up the tests too.
cmake -S "$work/src" -B "$work/with-python" >/dev/null
if ! ctest --test-dir "$work/with-python" -N | grep -q 'Total Tests: [1-9]'; then
    echo "a plain configure with Python found sets up no tests"
    exit 1
fi

namespace=(unshare --user --map-root-user --mount --propagation private)
if ! "${namespace[@]}" true 2>/dev/null; then
    if [ "$(id -u)" != 0 ]; then
        echo "skipped: no user namespace can be made here, and hiding Python needs one"
        exit 0
    fi
    namespace=(unshare --mount --propagation private)
fi
"${namespace[@]}" bash -euo pipefail -s "$work" <<'IN_NAMESPACE'
work="$1"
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

cd "$work/src"
echo "\$ cmake -S . -B build"
cmake -S . -B build | tee "$work/configure.log"
grep -q -- '-- The tests are skipped' "$work/configure.log"
echo "\$ cmake --build build"
cmake --build build
echo "\$ DESTDIR=$work/stage cmake --install build"
DESTDIR="$work/stage" cmake --install build
grep -x 'CMAKE_BUILD_TYPE:STRING=Release' build/CMakeCache.txt
IN_NAMESPACE

stage="$work/stage/usr/local"
status=0
for file in bin/telesa share/man/man1/telesa.1 share/doc/telesa/README.md \
    share/doc/telesa/HACKING.md share/doc/telesa/LICENSE; do
    if [ ! -f "$stage/$file" ]; then
        echo "the install lacks $file"
        status=1
    fi
done
expected='Zadej hranu krychle pro objem:
Objem krychle je: 27.000000
Zadej hranu krychle pro povrch:
Povrch krychle je: 24.000000
Zadej polomer koule:
Objem koule je: 4.188790'
actual="$(printf '3\n2\n1\n' | "$stage/bin/telesa")" || status=1
if [ "$actual" != "$expected" ]; then
    printf 'the staged program printed:\n%s\n' "$actual"
    status=1
fi
echo "staged: $(cd "$work/stage" && find . -type f | sort | tr '\n' ' ')"
exit $status
