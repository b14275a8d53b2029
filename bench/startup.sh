#!/usr/bin/env bash
# Start-up of the dialog (offscreen) with a normal-mode receiver answering: time inside the program, the whole
# process from exec to exit, and its peak resident memory, over RUNS runs (default 5). Release build.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
bin=build/release/bench/dialog_startup
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for _ in $(seq "$runs"); do
    QT_QPA_PLATFORM=offscreen /usr/bin/time -f "process %e s, peak RSS %M KiB" -o "$out" "$bin"
    cat "$out"
done
