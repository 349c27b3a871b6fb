#!/usr/bin/env bash
# Builds and tests telesa as 32-bit x86 the way a multilib host does it:
# x86-64's own g++ with CXXFLAGS=-m32, a plain configure, no presets. There
# CMake still says that the processor is x86_64, so this shows that the
# build asks the compiler, not the host's name, whether doubles live in
# wider registers. Debian does not install g++-multilib beside its cross
# compilers, so the host for it is a fresh Debian of this machine's release,
# which tests/debian_system.sh makes. Needs root.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
. /etc/os-release
script="$(mktemp)"
trap 'rm -f "$script"' EXIT

# Run in the chroot, from the tree.
cat >"$script" <<'END'
set -euo pipefail
# Built outside the tree, which may hold a build/ of the caller's.
build=/m32-build
CXXFLAGS=-m32 cmake -S . -B $build >$build.log || { cat $build.log; exit 1; }
grep -qx 'set(CMAKE_SYSTEM_PROCESSOR "x86_64")' $build/CMakeFiles/*/CMakeSystem.cmake ||
    { echo "CMake names another processor than x86_64"; exit 1; }
cmake --build $build >>$build.log || { cat $build.log; exit 1; }
# The fifth byte of an ELF file is 1 in a 32-bit one.
[ "$(od -An -tu1 -j4 -N1 $build/telesa | tr -d ' ')" = 1 ] ||
    { echo "CXXFLAGS=-m32 made no 32-bit program"; exit 1; }
# A kernel without IA-32 emulation runs no 32-bit x86 program (126, as the
# shell says): the tests run it under qemu-i386 there, as linux-i386's do.
status=0
$build/telesa </dev/null >/dev/null 2>&1 || status=$?
if [ $status = 126 ]; then
    echo "this kernel runs no 32-bit x86 program: the tests run it under qemu-i386"
    cmake $build -D CMAKE_CROSSCOMPILING_EMULATOR=qemu-i386 >>$build.log
fi
ctest --test-dir $build -j 2 --output-on-failure --no-tests=error
END
"$source_dir/tests/debian_system.sh" "$VERSION_CODENAME" \
    g++-multilib,cmake,make,python3,tmux,mandoc,qemu-user /src "$script"
