#!/usr/bin/env bash
# The page's time per chunk against vorlix-fw's, on the same receiver behind uhid in the same QEMU guest (the
# one scripts/e2e-web.sh boots): the 16 KiB image written once from the page in Chromium through WebHID, then
# once by vorlix-fw through hidraw, each timed by the receiver from its first WRITE command to its last. The
# guest is emulated (TCG): the figures are the emulated machine's. The ratio overstates a real machine's:
# emulation slows the browser's processes and their round trips far more than vorlix-fw's few system calls
# per chunk, and the receiver answers at once, with none of a USB bus's 1 ms frames that both would wait for.
# Goal: the page within 1.10 of vorlix-fw. Repeat the run (RUNS, 1 unless told) for the spread.
#
#   bash bench/web_uhid.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-1}
run=${VORLIX_E2E_BUILD:-$PWD/build/e2e}/web-run
out=$run/bench.txt
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for ((i = 1; i <= runs; i++)); do
    bash scripts/e2e-web.sh --bench >"$log" 2>&1 || { tail -n 40 "$log" >&2; exit 1; }
    sed "s/^bench: /run $i: /" "$out"
done
