#!/usr/bin/env bash
# Builds the Windows release twice, from two clean clones of HEAD, and fails
# unless telesa.exe and the release zip come out byte-identical and the zip
# holds what a release must. The second build differs in everything a builder
# may: its folder, the time, the umask, the time zone, the order in which the
# filesystem lists a directory (through disorderfs, reversed) and, when this
# runs as root, the user. Given the path of a tested telesa.exe, it also fails
# unless the release holds those very bytes. Needs the windows preset's
# toolchain, mandoc and disorderfs.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
tested_exe="${1:-}"
work="$(mktemp -d)"
chmod 755 "$work"
first="$work/first"
stored="$work/a/second/stored"
second="$work/a/second/clone"
cleanup() {
    if mountpoint -q "$second"; then
        fusermount3 -u "$second" 2>/dev/null || umount "$second"
    fi
    rm -rf "$work"
}
trap cleanup EXIT

build_release='umask "$1" && cd "$2" && cmake --workflow --preset windows-release >/dev/null'

git clone -q "$source_dir" "$first"
TZ=UTC bash -c "$build_release" _ 022 "$first"
# Zip entries keep times to two seconds.
sleep 3

git clone -q "$source_dir" "$stored"
as_builder=()
disorder=(--reverse-dirents=yes --shuffle-dirents=no)
if [ "$(id -u)" = 0 ]; then
    chown -R nobody:nogroup "$stored"
    as_builder=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    # Lets nobody in, with the files created as the user who makes them.
    disorder+=(--multi-user=yes)
fi
mkdir -p "$second"
disorderfs --quiet "${disorder[@]}" "$stored" "$second"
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
entries = zipfile.ZipFile(sys.argv[1]).infolist()
names = [entry.filename for entry in entries]
faults = []
missing = {"bin/telesa.exe", "telesa.cmd", "README.txt"} - {n.split("/", 1)[1] for n in names}
if missing:
    faults.append(f"the release zip lacks {sorted(missing)}")
if names != sorted(names):
    faults.append(f"the entries are not sorted by name: {names}")
packed = [e.filename for e in entries if e.compress_type != zipfile.ZIP_STORED or e.extra]
if packed:
    faults.append(f"compressed or with extra fields: {packed}")
sys.exit("\n".join(faults) or None)
PY
exit $status
