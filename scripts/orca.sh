#!/usr/bin/env bash
# The Qt dialog with the screen reader itself: each case in a world of its own (tests/gui/orca_update.sh: Xvfb,
# a session bus, a window manager, speech to a null sound driver), side by side, judged by what the reader
# said. The transcripts land in build/orca/.
#
#   orca.sh [BUILD_DIR]   (default build/dev, which must hold vorlix-update-sim)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
sim="$build/app/qt/vorlix-update-sim"
[ -x "$sim" ] || {
    echo "orca: $sim is not built" >&2
    exit 1
}
# The dialog's texts, which the driver listens for, as the build writes them from the string table.
DIALOG_TEXTS=$(realpath "$build/tests/gui/dialog_texts.json")
[ -f "$DIALOG_TEXTS" ] || {
    echo "orca: $DIALOG_TEXTS is not built" >&2
    exit 1
}
export DIALOG_TEXTS
bash scripts/setup.sh
out=build/orca
rm -rf "$out"
mkdir -p "$out"
locales="$build/locale-orca"

cases=("en update" "zh update" "en lost-chunk" "zh lost-chunk")
pids=()
for c in "${cases[@]}"; do
    set -- $c
    name="$1-$2"
    bash tests/gui/orca_update.sh "$sim" "$locales" "$1" "$2" "$out/$name" >"$out/$name.out" 2>&1 &
    pids+=($!)
done
failed=0
for i in "${!cases[@]}"; do
    set -- ${cases[$i]}
    name="$1-$2"
    if wait "${pids[$i]}"; then
        echo "orca: $name passed"
    else
        echo "orca: $name FAILED; the reader's log is $out/$name/orca.log"
        grep -E '^(FAILED|heard|first value|access notice|failure box|upgraded line|where-am-I|flat review)' "$out/$name.out" || tail -20 "$out/$name.out"
        failed=1
    fi
done
exit "$failed"
