#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 30).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
bash scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc 2>/dev/null || echo 2)" --target vorlix_fuzzers
for target in fuzz_header fuzz_reply fuzz_sim_packet; do
    corpus="build/fuzz/corpus/$target"
    mkdir -p "$corpus"
    echo "fuzz: $target for ${seconds}s"
    log="build/fuzz/$target.log"
    status=0
    "build/fuzz/tests/fuzz/$target" -max_total_time="$seconds" -max_len=4200 -timeout=10 -print_final_stats=1 \
        "$corpus" >"$log" 2>&1 || status=$?
    grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units)' "$log" || true
    if [ "$status" -ne 0 ]; then
        tail -n 40 "$log"
        echo "fuzz: $target failed (exit $status); the input that did it is in the current directory (crash-*)"
        exit 1
    fi
done
