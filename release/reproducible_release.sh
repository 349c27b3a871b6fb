#!/usr/bin/env bash
# Builds the Windows release three times and fails unless telesa.exe, the
# release zip, its checksum and its build record come out byte-identical and
# the zip holds what a release must. The first build is from a clean clone
# of HEAD. The second, from another clone, with the same tools, differs in
# everything else a builder may: its folder, the build tool (Ninja, not
# make), the date (400 days on, through faketime), the umask, the time zone,
# the order in which the filesystem lists a directory (through disorderfs,
# reversed, where FUSE can be mounted), the compiler's, preprocessor's,
# linker's and resource compiler's flags in the environment, each of which
# would change the exe if it reached the build, and, when this runs as root,
# the user. The third is from the source release of HEAD, as README's command
# makes it, unpacked inside another git repository, so that nothing but the
# tarball can give it the commit and its time, and with the unsuffixed
# compiler names pointed at the other mingw-w64 variant, where both are
# installed: its build record may differ from the first's in the name of
# that variant alone, which its compiler, libgcc and GCC's start-up files
# carry. No build may leave anything in its TMPDIR. Given the path of a
# tested telesa.exe, it also fails unless the release holds those very
# bytes. release/check_release_zip.py then holds the zip to what a release
# must hold. Needs the windows preset's toolchain, mandoc, disorderfs,
# faketime and Ninja.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
tested_exe="${1:-}"
. "$source_dir/tests/require_tools.sh"
require_tools disorderfs disorderfs
require_tools faketime faketime
require_tools ninja-build ninja
work="$(mktemp -d)"
chmod 755 "$work"
first="$work/first"
stored="$work/a/second/stored"
second="$work/a/second/clone"
third="$work/outer/telesa"
cleanup() {
    if mountpoint -q "$second"; then
        fusermount3 -u "$second" 2>/dev/null || umount "$second"
    fi
    rm -rf "$work"
}
trap cleanup EXIT
# Shared by every builder, as /tmp is.
export TMPDIR="$work/tmp"
mkdir -m 1777 "$TMPDIR"

build_release='umask "$1" && cd "$2" && cmake --workflow --preset windows-release >/dev/null'

as_builder=()
disorder=(--reverse-dirents=yes --shuffle-dirents=no)
if [ "$(id -u)" = 0 ]; then
    as_builder=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    # Lets nobody in, with the files created as the user who makes them.
    disorder+=(--multi-user=yes)
fi
# The build record names the Python that packs, so every builder finds the
# same one: the first on the search path, unless the second builder may
# not run it (root's own), then the system's.
python="$(command -v python3)"
if [ ${#as_builder[@]} -gt 0 ] && ! "${as_builder[@]}" "$python" -c pass 2>/dev/null; then
    python=/usr/bin/python3
fi
mkdir "$work/python-bin"
ln -s "$python" "$work/python-bin/python3"
export PATH="$work/python-bin:$PATH"

git clone -q "$source_dir" "$first"
TZ=UTC bash -c "$build_release" _ 022 "$first"

git clone -q "$source_dir" "$stored"
if [ ${#as_builder[@]} -gt 0 ]; then
    chown -R nobody:nogroup "$stored"
fi
mkdir -p "$second"
if ! disorderfs --quiet "${disorder[@]}" "$stored" "$second"; then
    # Users without access to /dev/fuse cannot mount it.
    echo "second build: in the filesystem's own order, as disorderfs cannot mount here"
    rmdir "$second"
    mv "$stored" "$second"
fi
HOME="$second" TZ=Asia/Tokyo CMAKE_GENERATOR=Ninja \
    CXXFLAGS=-fno-omit-frame-pointer CPPFLAGS=-DTELESA_BUILDER=1 \
    LDFLAGS=-Wl,--stack,4194304 RCFLAGS=-DTELESA_BUILDER=1 "${as_builder[@]}" \
    faketime -f +400d bash -c "$build_release" _ 002 "$second"
if [ ! -f "$second/out/windows-release/build.ninja" ]; then
    echo "second build: not made by Ninja"
    exit 1
fi

(cd "$first" && cmake --preset default >/dev/null &&
    cmake --build --preset default --target dist >/dev/null)
mkdir -p "$work/outer"
git -C "$work/outer" init -q
git -C "$work/outer" -c user.name=outer -c user.email=outer@example.org \
    commit -q --allow-empty --date=@86400 -m "another project"
tar -xzf "$first"/out/default/telesa-*.tar.gz -C "$work/outer"
mv "$work"/outer/telesa-* "$third"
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

status=0
# Each FILE is a pattern, which the arrays below expand; none holds a blank.
# shellcheck disable=SC2206
for file in telesa.exe 'telesa-*-win64.zip' 'telesa-*-win64.zip.sha256' 'telesa-*-win64.buildinfo'; do
    one=("$first"/out/windows-release/$file)
    sha256sum "${one[0]}" | sed "s|$work/||"
    for build in "$second" "$third"; do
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
