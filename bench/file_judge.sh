#!/usr/bin/env bash
# Peak resident memory and time of `vorlix-fw check` and `vorlix-fw --simulate flash` on two files of 4 GiB
# (sparse, so they cost no disk): one that is not firmware (wrong type), and one of the right type whose header
# names a 4 GiB body. Both are refused from the header (exit 4), flash before its boot request.
# Usage: bench/file_judge.sh [BUILD_DIR]   (default build/release; needs /usr/bin/time, Debian's `time`)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/release}
mkfw=${MKFW:-$bin/tools/vorlix-mkfw}  # only writes the header
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
size=$((4 * 1024 * 1024 * 1024))
body=$((size - 28))
# A 28-byte header (version 2.16, the body length, the type) and nothing behind it but a hole.
header() {  # FILE TYPE
    "$mkfw" "$1" --version 216 --body-length "$body" --body-bytes 0 --type "$2" >/dev/null
    truncate -s "$size" "$1"
}
header "$dir/wrong_type.dat" 0x6009
header "$dir/huge_body.dat" 0x600A
for file in wrong_type huge_body; do
    for command in check flash; do
        args=(check "$dir/$file.dat")
        [ "$command" = flash ] && args=(--simulate flash "$dir/$file.dat" --yes)
        /usr/bin/time -f "%M %e" -o "$dir/time" "$bin/app/cli/vorlix-fw" "${args[@]}" >/dev/null 2>"$dir/err" &&
            status=0 || status=$?
        read -r kib seconds < <(tail -n 1 "$dir/time")  # after "Command exited with non-zero status"
        printf '%-10s %-5s exit %d  peak RSS %5.1f MiB  %5.2f s  %s\n' "$file" "$command" "$status" \
            "$(echo "$kib / 1024" | bc -l)" "$seconds" "$(head -n 1 "$dir/err" | cut -c 1-100)"
    done
done
