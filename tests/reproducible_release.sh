#!/usr/bin/env bash
# Builds the Windows release twice, from two clean clones of HEAD, and fails
# unless telesa.exe and the release zip come out byte-identical and the zip
# holds what a release must. The second build differs in everything a builder
# may: its folder, the time, the umask, the time zone and, when this runs as
# root, the user. Given the path of a tested telesa.exe, it also fails unless
# the release holds those very bytes. Needs the windows preset's toolchain.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
tested_exe="${1:-}"
work="$(mktemp -d)"
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT

build_release='umask "$1" && cd "$2" && cmake --workflow --preset windows-release >/dev/null'
first="$work/first"
second="$work/a/second/clone"

git clone -q "$source_dir" "$first"
TZ=UTC bash -c "$build_release" _ 022 "$first"
# Zip entries keep times to two seconds.
sleep 3

git clone -q "$source_dir" "$second"
as_builder=()
if [ "$(id -u)" = 0 ]; then
    chown -R nobody:nogroup "$second"
    as_builder=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
HOME="$second" TZ=Asia/Tokyo "${as_builder[@]}" bash -c "$build_release" _ 002 "$second"

status=0
for file in telesa.exe telesa-*-win64.zip; do
    one=("$first"/build/windows-release/$file)
    other=("$second"/build/windows-release/$file)
    sha256sum "${one[0]}" "${other[0]}" | sed "s|$work/||"
    cmp "${one[0]}" "${other[0]}" || status=1
done
if [ -n "$tested_exe" ]; then
    cmp "$tested_exe" "$first/build/windows-release/telesa.exe" || status=1
fi
python3 - "$first"/build/windows-release/telesa-*-win64.zip <<'PY' || status=1
import sys, zipfile
names = {n.split("/", 1)[1] for n in zipfile.ZipFile(sys.argv[1]).namelist()}
missing = {"bin/telesa.exe", "README.md"} - names
sys.exit(f"the release zip lacks {sorted(missing)}" if missing else None)
PY
exit $status
