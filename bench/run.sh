#!/usr/bin/env bash
# Measures the Release program: a typical run against the floor (a C program
# that only starts and exits), a million refused answers and a 100 MB junk
# line, with hyperfine (time), /usr/bin/time -v (peak memory) and callgrind
# (instruction counts, which repeat exactly on a noisy machine).
# Needs: apt-get install hyperfine time valgrind
set -euo pipefail
cd "$(dirname "$0")/.."
. tests/require_tools.sh
require_tools hyperfine hyperfine
require_tools time /usr/bin/time
require_tools valgrind valgrind
require_tools python3 python3

cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
cmake -S bench -B out/bench -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build out/bench >/dev/null
telesa=out/default/telesa
floor=out/bench/floor
data=out/bench/data
mkdir -p "$data"

# name, then a Python expression for the input bytes
inputs=(
    "typical" 'b"3\n2\n1\n"'
    "refused-10k" 'b"3\n2\n" + b"abc\n" * 10_000 + b"1\n"'
    "refused-100k" 'b"3\n2\n" + b"abc\n" * 100_000 + b"1\n"'
    "refused-1M" 'b"3\n2\n" + b"abc\n" * 1_000_000 + b"1\n"'
    "junk-1MB" 'b"\n" + b"x" * (1 << 20) + b"\n2\n1\n"'
    "junk-10MB" 'b"\n" + b"x" * (10 << 20) + b"\n2\n1\n"'
    "junk-100MB" 'b"\n" + b"x" * (100 << 20) + b"\n2\n1\n"'
    "digits-100MB" 'b"\n" + b"1" * (100 << 20) + b"\n2\n1\n"'
)
for ((i = 0; i < ${#inputs[@]}; i += 2)); do
    python3 -c "import sys; sys.stdout.buffer.write(${inputs[i + 1]})" >"$data/${inputs[i]}"
done

echo "## Machine"
echo "$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | xargs)," \
    "$(free -g | awk '/Mem:/ {print $2}') GiB; $(uname -sr); $(ldd --version | head -1)"

echo "## Time (hyperfine, mean ± σ)"
hyperfine --shell bash --warmup 20 --runs 300 --style basic \
    --export-markdown out/bench/typical.md \
    "$floor < $data/typical" "$telesa < $data/typical" >/dev/null
hyperfine --shell bash --warmup 1 --runs 5 --style basic \
    --export-markdown out/bench/large.md \
    "$telesa < $data/refused-1M > /dev/null" \
    "$telesa < $data/junk-100MB > /dev/null" >/dev/null
cat out/bench/typical.md out/bench/large.md

echo "## Peak memory (/usr/bin/time -v, maximum resident set size)"
peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2 " KiB"}'; }
echo "| input | peak |"
echo "|---|---|"
echo "| floor | $(peak "$floor" <"$data/typical") |"
for name in typical refused-10k refused-1M junk-1MB junk-100MB digits-100MB; do
    echo "| $name | $(peak "$telesa" <"$data/$name") |"
done

echo "## Instructions (callgrind)"
count() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        awk '/Collected/ {print $4}'
}
echo "| input | instructions |"
echo "|---|---|"
echo "| floor | $(count "$floor" <"$data/typical") |"
for name in typical refused-10k refused-100k junk-1MB junk-10MB; do
    echo "| $name | $(count "$telesa" <"$data/$name") |"
done
