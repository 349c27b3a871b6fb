#!/usr/bin/env bash
# Builds the Windows release three times and fails unless telesa.exe, the
# release zip, its checksum and its build record come out byte-identical,
# and release/check_release_zip.py finds that the zip holds what a release
# must.
# - The first two: reprotest builds them from a clean clone of HEAD and
#   varies between them the build path, the home folder, the time zone, the
#   locale, the umask, the date (400 days on, through faketime), the order
#   in which the filesystem lists a directory (shuffled, through
#   disorderfs, where FUSE can be mounted), the kernel that uname names, the
#   address layout, the number of CPUs, the search path and, when this runs
#   as root, the user. Through the environment it also varies the build
#   tool (Ninja, not make) and the compiler's, preprocessor's, linker's and
#   resource compiler's flags, each of which would change the exe if it
#   reached the build. The host name stays: reprotest would vary it in a
#   user namespace whose root the builder becomes, which it refuses beside
#   the user variation. Where the two differ, reprotest's report is
#   diffoscope's.
# - The third: from the source release of HEAD, as HACKING's command makes
#   it, unpacked inside another git repository, so that nothing but the
#   tarball can give it the commit and its time. Where both mingw-w64
#   variants are installed, the unsuffixed compiler names point at the
#   other one, and its build record may differ from the first's in the
#   name of that variant alone, which its compiler, libgcc and GCC's
#   start-up files carry.
# Every build is in a folder whose path has Czech letters, the third's a
# blank too, and none may leave anything in its TMPDIR. Given the path of a
# tested telesa.exe, it also fails unless the release holds those very
# bytes. Needs the windows preset's toolchain, mandoc, reprotest,
# diffoscope, disorderfs, faketime and Ninja.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
# Its releases are of the commit at hand, which may come between releases
# (release/check_news.cmake).
export TELESA_RELEASE_DRAFT=1
tested_exe="${1:-}"
. "$source_dir/tests/require_tools.sh"
require_tools reprotest reprotest
require_tools diffoscope-minimal diffoscope
require_tools disorderfs disorderfs
require_tools faketime faketime
require_tools ninja-build ninja
work="$(mktemp -d)"
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
# Shared by every builder, as /tmp is, and where reprotest builds: with no
# blank, which reprotest's build script does not quote.
export TMPDIR="$work/dočasné"
mkdir -m 1777 "$TMPDIR"

build_release='umask "$1" && cd "$2" && cmake --workflow --preset windows-release >/dev/null'

vary=(--vary=-domain_host "--vary=time.faketimes+=+400days"
    "--vary=environment.variables+=CMAKE_GENERATOR=Ninja;CXXFLAGS=-fno-omit-frame-pointer;CPPFLAGS=-DTELESA_BUILDER=1;LDFLAGS=-Wl\x2c--stack\x2c4194304;RCFLAGS=-DTELESA_BUILDER=1")
as_builder=()
mkdir "$work/bin"
if [ "$(id -u)" = 0 ]; then
    as_builder=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    vary+=("--vary=user_group.available+=nobody:nogroup")
    # reprotest 0.7.23 changes the user through `sudo -h localhost`, which
    # sudo 1.9.13 refuses for a command, and sudo's secure_path would take
    # the build's search path; as root, setpriv does what reprotest asks.
    cat >"$work/bin/sudo" <<'EOF'
#!/bin/sh
# sudo -h localhost [-E -u USER -g GROUP] COMMAND...
shift 2
if [ "$1" = -E ]; then
    user="$3" group="$5"
    shift 5
    exec setpriv --reuid="$user" --regid="$group" --clear-groups "$@"
fi
exec "$@"
EOF
    chmod 755 "$work/bin/sudo"
else
    vary+=(--vary=-user_group)
fi
# The build record names the Python that packs, so every builder finds the
# same one: the first on the search path, unless the second builder may
# not run it (root's own), then the system's.
python="$(command -v python3)"
if [ ${#as_builder[@]} -gt 0 ] && ! "${as_builder[@]}" "$python" -c pass 2>/dev/null; then
    python=/usr/bin/python3
fi
ln -s "$python" "$work/bin/python3"
export PATH="$work/bin:$PATH"

mkdir "$work/probe" "$work/probe-mount"
if [ ${#as_builder[@]} -gt 0 ]; then
    chown nobody:nogroup "$work/probe" "$work/probe-mount"
fi
if "${as_builder[@]}" disorderfs --quiet "$work/probe" "$work/probe-mount" 2>/dev/null; then
    "${as_builder[@]}" fusermount3 -u "$work/probe-mount"
else
    # Users without access to /dev/fuse cannot mount it.
    echo "second build: in the filesystem's own order, as disorderfs cannot mount here"
    vary+=(--vary=-fileordering)
fi
# reprotest picks the CPUs by number, from 0 up to one less than their count.
if ! taskset -c "0-$(($(nproc) - 1))" true 2>/dev/null; then
    echo "second build: on as many CPUs as the first, as this run may not use CPUs 0-$(($(nproc) - 1))"
    vary+=(--vary=-num_cpus)
fi

git clone -q "$source_dir" "$work/source"
released=(telesa.exe 'telesa-*-win64.zip' 'telesa-*-win64.zip.sha256' 'telesa-*-win64.buildinfo')
artifacts="${released[*]/#/out/windows-release/}"
# Fails where the environment names Ninja and the build did not take it.
build='cmake --workflow --preset windows-release >/dev/null &&
    if [ "${CMAKE_GENERATOR:-}" = Ninja ] && [ ! -f out/windows-release/build.ninja ]; then
        echo "second build: not made by Ninja"; exit 1; fi'
status=0
# The first builder gets reprotest's locale and CMake's own generator, not
# the caller's, so that the second's differ from them.
(unset CMAKE_GENERATOR "${!LC_@}" &&
    exec reprotest --verbosity=1 --min-cpus=1 --store-dir="$work/builds" "${vary[@]}" \
        -s "$work/source" "$build" "$artifacts") >"$work/reprotest.log" 2>&1 || status=$?
first="$work/builds/control/source-root"
second="$work/builds/experiment-1/source-root"
third="$work/jiný projekt/telesa"
compared=("$third")
sed -n 's/^INFO:reprotest:build "experiment-1": /second build: /p' "$work/reprotest.log"
if [ $status = 0 ]; then
    sed -n '/^Reproduction successful$/,$p' "$work/reprotest.log"
elif [ -f "$work/builds/experiment-1.diffoscope.out" ]; then
    # Both builds ran and differ: diffoscope's report, where it could make
    # one, then the files that differ.
    grep -v '^INFO:' "$work/reprotest.log"
    compared=("$second" "$third")
    status=1
else
    grep -v '^INFO:' "$work/reprotest.log"
    echo "the first two builds failed under reprotest"
    exit 1
fi

(cd "$work/source" && cmake --preset default >/dev/null &&
    cmake --build --preset default --target dist >/dev/null)
outer="$(dirname "$third")"
mkdir -p "$outer"
git -C "$outer" init -q
git -C "$outer" -c user.name=outer -c user.email=outer@example.org \
    commit -q --allow-empty --date=@86400 -m "another project"
tar -xzf "$work"/source/out/default/telesa-*.tar.gz -C "$outer"
mv "$outer"/telesa-* "$third"
# The unsuffixed compiler names, pointed at the variant that this system's
# do not point at.
variant_bin="$work/variant-bin"
mkdir -p "$variant_bin"
system_cxx="$(readlink -f "$(command -v x86_64-w64-mingw32-g++)")"
other_variant=posix
if [ "${system_cxx##*-}" = posix ]; then
    other_variant=win32
fi
if [ -x "/usr/bin/x86_64-w64-mingw32-g++-$other_variant" ]; then
    for tool in gcc g++ c++; do
        ln -s "/usr/bin/x86_64-w64-mingw32-$tool-$other_variant" "$variant_bin/x86_64-w64-mingw32-$tool"
    done
    echo "third build: x86_64-w64-mingw32-g++ is the $other_variant variant"
else
    echo "third build: the same compiler variant, as only ${system_cxx##*/} is installed"
fi
TZ=UTC PATH="$variant_bin:$PATH" bash -c "$build_release" _ 022 "$third"

# Each FILE is a pattern, which the arrays below expand; none holds a blank.
# shellcheck disable=SC2206
for file in "${released[@]}"; do
    one=("$first"/out/windows-release/$file)
    sha256sum "${one[0]}" | sed "s|$work/||"
    for build in "${compared[@]}"; do
        other=("$build"/out/windows-release/$file)
        sha256sum "${other[0]}" | sed "s|$work/||"
        if [ "$build" = "$third" ] && [ "${file##*.}" = buildinfo ]; then
            variant='s/(12|x86-64)-(posix|win32)\b/\1-VARIANT/g'
            sed -E "$variant" "${one[0]}" >"$work/first.buildinfo"
            sed -E "$variant" "${other[0]}" >"$work/third.buildinfo"
            one=("$work/first.buildinfo")
            other=("$work/third.buildinfo")
        fi
        if ! cmp -s "${one[0]}" "${other[0]}"; then
            echo "differs from the first: ${other[0]#"$work/"}"
            case "$file" in
                *.zip) python3 "$source_dir/release/rebuild_release.py" "${one[0]}" \
                    --compare "${other[0]}" ;;
                *.exe) cmp "${one[0]}" "${other[0]}" ;;
                *) diff "${one[0]}" "${other[0]}" ;;
            esac || true
            status=1
        fi
    done
done
left="$(ls -A "$TMPDIR" | tr "\n" " ")"
if [ -n "$left" ]; then
    echo "the builds left in TMPDIR: $left"
    status=1
fi
if [ -n "$tested_exe" ]; then
    cmp "$tested_exe" "$first/out/windows-release/telesa.exe" || status=1
fi
python3 "$source_dir/release/check_release_zip.py" "$first"/out/windows-release/telesa-*-win64.zip ||
    status=1
exit $status
