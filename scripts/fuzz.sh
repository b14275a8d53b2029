#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them side by side, each for SECONDS (default 30).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
bash scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc 2>/dev/null || echo 2)" --target vorlix_fuzzers
# Side by side: each target is a process of its own with its own corpus, bounded by the same SECONDS.
targets=(fuzz_header fuzz_reply fuzz_sim_packet)
declare -A pids
for target in "${targets[@]}"; do
    corpus="build/fuzz/corpus/$target"
    mkdir -p "$corpus" "build/fuzz/crashes/$target"
    echo "fuzz: $target for ${seconds}s"
    "build/fuzz/tests/fuzz/$target" -max_total_time="$seconds" -max_len=4200 -timeout=10 -print_final_stats=1 \
        -artifact_prefix="build/fuzz/crashes/$target/" "$corpus" >"build/fuzz/$target.log" 2>&1 &
    pids[$target]=$!
done
failed=0
for target in "${targets[@]}"; do
    status=0
    wait "${pids[$target]}" || status=$?
    log="build/fuzz/$target.log"
    echo "fuzz: $target: $(grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units)' "$log" | tr '\n' ' ')"
    if [ "$status" -ne 0 ]; then
        tail -n 40 "$log"
        echo "fuzz: $target failed (exit $status); the input that did it is in build/fuzz/crashes/$target/"
        failed=1
    fi
done
exit "$failed"
