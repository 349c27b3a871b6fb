#!/usr/bin/env bash
# Builds the Windows release twice, from two clean clones of HEAD in folders
# of different names, some seconds apart, and fails unless telesa.exe and the
# release zip come out byte-identical. Needs the windows preset's toolchain.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for tree in "$work/first" "$work/a/second/clone"; do
    git clone -q "$source_dir" "$tree"
    (cd "$tree" &&
        cmake --preset windows -DBUILD_TESTING=OFF --no-warn-unused-cli >/dev/null &&
        cmake --build --preset windows >/dev/null &&
        cpack --preset windows >/dev/null)
    # Zip entries keep times to two seconds.
    sleep 3
done

status=0
for file in telesa.exe telesa-*-win64.zip; do
    first=("$work"/first/build/windows/$file)
    second=("$work"/a/second/clone/build/windows/$file)
    sha256sum "${first[0]}" "${second[0]}" | sed "s|$work/||"
    cmp "${first[0]}" "${second[0]}" || status=1
done
exit $status
