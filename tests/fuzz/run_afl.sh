#!/usr/bin/env bash
# Fuzzes the program's whole standard input with AFL++ for SECONDS (60 by
# default), on a build with AddressSanitizer and UndefinedBehaviorSanitizer,
# seeded from the dialogue table. Fails if AFL++ found any crash or hang.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${1:-60}"
build=out/fuzz
. tests/require_tools.sh
require_tools afl++ afl-fuzz afl-clang-fast++

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
rm -rf "$build/seeds" "$build/findings"
PYTHONPATH=tests python3 tests/fuzz/seeds.py tests/dialogue_cases.json "$build/seeds"

export AFL_NO_UI=1 AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
afl-fuzz -i "$build/seeds" -o "$build/findings" -x tests/fuzz/telesa.dict \
    -V "$seconds" -t 1000 -m none -- "$build/telesa" >"$build/afl.log" 2>&1 || {
    tail -n 30 "$build/afl.log"
    exit 1
}

stats="$build/findings/default/fuzzer_stats"
grep -E '^(execs_done|corpus_count|saved_crashes|saved_hangs) ' "$stats"
found=$(find "$build/findings/default/crashes" "$build/findings/default/hangs" \
    -type f ! -name README.txt | wc -l)
if [ "$found" -ne 0 ]; then
    echo "AFL++ found $found crashes or hangs in $build/findings/default:"
    ls "$build/findings/default/crashes" "$build/findings/default/hangs"
    exit 1
fi
