#!/usr/bin/env bash
# `vorlix-fw --simulate N flash --all` with 1, 2, 4 and 8 simulated receivers in real time (1 ms USB frames,
# each receiver with its own frame phase): wall time against one receiver's, host CPU per chunk (the process's
# user + system time over all chunks written, the simulated receivers' work included), peak resident memory.
# Prints the median of RUNS runs for each count. Needs the release build and Debian's `time`.
# Usage: bench/several.sh [RUNS] [BODY_BYTES] [COUNTS...]   (default 5 runs, 65536 bytes, 1 2 4 8)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
bytes=${2:-65536}
shift $(($# > 2 ? 2 : $#))
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1 2 4 8)
bin=build/release
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$bin/tools/vorlix-mkfw" "$dir/fw.dat" --version 216 --body-length "$bytes" >/dev/null
chunks=$(((bytes + 45) / 46))

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "image $bytes bytes, $chunks chunks per receiver, median of $runs runs"
printf '%-9s %-10s %-9s %-14s %-10s\n' receivers wall ratio "CPU per chunk" "peak RSS"
base=""
for n in "${counts[@]}"; do
    : >"$dir/wall"
    : >"$dir/cpu"
    : >"$dir/rss"
    for _ in $(seq 1 "$runs"); do
        /usr/bin/time -f "%e %U %S %M" -o "$dir/time" \
            "$bin/app/cli/vorlix-fw" --simulate "$n" flash "$dir/fw.dat" --all --yes >"$dir/out" 2>&1 || {
            echo "run with $n receivers failed:" >&2
            tail -n 5 "$dir/out" >&2
            exit 1
        }
        read -r wall user sys kib <"$dir/time"
        echo "$wall" >>"$dir/wall"
        awk -v u="$user" -v s="$sys" -v c="$((chunks * n))" 'BEGIN {print (u + s) / c * 1e6}' >>"$dir/cpu"
        echo "$kib" >>"$dir/rss"
    done
    wall=$(median <"$dir/wall")
    [ -n "$base" ] || base=$wall
    printf '%-9s %-10s %-9s %-14s %-10s\n' "$n" "$wall s" "$(awk -v w="$wall" -v b="$base" 'BEGIN {printf "%.3f", w / b}')" \
        "$(median <"$dir/cpu" | awk '{printf "%.1f us", $1}')" "$(median <"$dir/rss" | awk '{printf "%.1f MiB", $1 / 1024}')"
done
