#!/usr/bin/env bash
# Instructions per chunk of a whole update (host and simulated receiver together), counted by callgrind.
# Usage: bench/callgrind.sh [BODY_BYTES]   (default 65536; run after building the release preset)
set -euo pipefail
cd "$(dirname "$0")/.."
bytes=${1:-65536}
bin=build/release/bench/flash_once
out=$(mktemp)
valgrind --tool=callgrind --callgrind-out-file="$out" "$bin" "$bytes" >/dev/null 2>"$out.log"
total=$(grep -E '^summary:' "$out" | awk '{print $2}')
# Subtract the start-up and file work: the same run with a one-chunk image.
valgrind --tool=callgrind --callgrind-out-file="$out.1" "$bin" 46 >/dev/null 2>>"$out.log"
base=$(grep -E '^summary:' "$out.1" | awk '{print $2}')
chunks=$(( (bytes + 45) / 46 ))
echo "instructions: total $total, one-chunk run $base, per chunk $(( (total - base) / (chunks - 1) )) over $chunks chunks"
rm -f "$out" "$out.1" "$out.log"
