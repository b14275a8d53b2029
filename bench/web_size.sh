#!/usr/bin/env bash
# The web page's download size: the module (vorlix-update.wasm) and its script (vorlix-update.js), raw and
# gzipped (gzip -9, as a static host would send them), and the other files of the page beside them. Goal: the
# module and its script under 150 KB gzipped. Builds the page's target in build/web unless given a folder.
#
#   bash bench/web_size.sh [PAGE_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

page=${1:-}
if [ -z "$page" ]; then
    export NODE_PATH=/usr/share/nodejs
    cmake --preset web >/dev/null
    cmake --build --preset web -j "${VORLIX_JOBS:-3}" --target vorlix-update-web >/dev/null
    page=build/web/web/page
fi

gz() { gzip -9c "$1" | wc -c; }
total=0
printf '%-22s %10s %10s\n' file bytes gzipped
for f in vorlix-update.wasm vorlix-update.js page.js texts.js hid.js index.html page.css; do
    size=$(stat -c %s "$page/$f")
    zipped=$(gz "$page/$f")
    printf '%-22s %10d %10d\n' "$f" "$size" "$zipped"
    case $f in vorlix-update.*) total=$((total + zipped)) ;; esac
done
printf 'module and its script: %d bytes gzipped (%.1f KiB); goal 150 KB (150000 bytes): %s\n' "$total" \
    "$(awk "BEGIN { print $total / 1024 }")" "$([ "$total" -le 150000 ] && echo met || echo NOT met)"
