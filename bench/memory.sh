#!/usr/bin/env bash
# Peak resident memory of `vorlix-fw --simulate flash` for a 64 KiB and a 16 MiB image (the release build).
# The simulated receiver answers in real 1 ms USB frames, so the 16 MiB run takes about 13 minutes.
# Usage: bench/memory.sh [SIZES...]   (bytes; default 65536 16777216)
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(65536 16777216)
bin=build/release
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for bytes in "${sizes[@]}"; do
    "$bin/tools/vorlix-mkfw" "$dir/fw.dat" --version 216 --body-length "$bytes" >/dev/null
    /usr/bin/time -f "%M %e" -o "$dir/time" "$bin/app/cli/vorlix-fw" --simulate flash "$dir/fw.dat" --yes >/dev/null
    read -r kib seconds <"$dir/time"
    echo "image $bytes bytes: peak RSS $kib KiB, $seconds s"
done
