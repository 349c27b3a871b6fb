#!/usr/bin/env bash
# Makes a fresh Debian of a release with debootstrap's minbase and the
# packages named, in a temporary folder, copies this source tree into it
# (uncommitted changes and git's history too, but not out/), runs a script
# there as root, and removes the system. It is entered in a mount and a PID
# namespace of its own: its /proc and the host's /dev, mounted there, go
# away with the namespace, and so does any process left, such as a wine
# server. Needs root; where the Debian archive is not in reach, it says so
# and exits 77, a skip, as .ci/run counts it.
#   tests/debian_system.sh RELEASE PACKAGE,PACKAGE... DEST SCRIPT
# DEST is the tree's path in the system, SCRIPT a file that bash runs there
# from DEST, with PATH, HOME=/root and LANG=C.UTF-8 alone in its
# environment. DEBIAN_MIRROR names another archive than deb.debian.org's.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# != 4 ]; then
    sed -n 's|^#   \(tests/debian_system.sh\)|\1|p' "$0" >&2
    exit 2
fi
release="$1" packages="$2" dest="$3" script="$4"
mirror="${DEBIAN_MIRROR:-http://deb.debian.org/debian}"
if [ "$(id -u)" != 0 ]; then
    echo "making a Debian system needs root"
    exit 77
fi
. "$source_dir/tests/require_tools.sh"
require_tools debootstrap debootstrap
# A short look, so that a run with no network skips at once.
if ! wget -q -T 10 -t 1 -O /dev/null "$mirror/dists/$release/Release"; then
    echo "the Debian archive is not in reach ($mirror/dists/$release/Release), so no" \
        "Debian $release is made"
    exit 77
fi
root="$(mktemp -d)"
# Its root folder, mktemp's own, is root's alone; a user of its own must reach the rest.
chmod 755 "$root"
cleanup() {
    # A bind mount that outlived the namespace would let rm reach the host's /dev.
    if mountpoint -q "$root/dev" || mountpoint -q "$root/proc"; then
        echo "still mounted under $root, left in place"
        exit 1
    fi
    rm -rf "$root" "$root.log"
}
trap cleanup EXIT

start=$SECONDS
debootstrap --variant=minbase --include="$packages" "$release" "$root" "$mirror" \
    >"$root.log" 2>&1 || { tail -n 30 "$root.log"; exit 1; }
echo "Debian $release made by debootstrap in $((SECONDS - start)) s"
mkdir -p "$root$dest"
tar -C "$source_dir" --exclude=./out -cf - . | tar -C "$root$dest" -xf -
cp "$script" "$root/run.sh"

unshare --mount --pid --fork --propagation private sh -c '
    mount -t proc proc "$1/proc" && mount --rbind /dev "$1/dev" &&
    exec chroot "$1" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        sh -c "cd \"\$1\" && exec bash /run.sh" sh "$2"' sh "$root" "$dest"
