#!/usr/bin/env bash
# The page in headless Debian Chromium, driven by puppeteer-core (web/test, its npm packages installed by
# scripts/setup.sh web from package-lock.json), in front of a fake WebHID over the receiver model compiled to
# wasm: whole updates in both languages, the boot-mode hand-over, the failures, the keyboard, the
# accessibility tree. With --screenshots it also draws the README's screenshots into docs/screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh web
export NODE_PATH=/usr/share/nodejs
jobs=${VORLIX_JOBS:-$(nproc 2>/dev/null || echo 2)}

cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs" --target vorlix-update-web vorlix-receiver-web

shots=()
if [ "${1:-}" = --screenshots ]; then
    shots=("$PWD/docs/screenshots")
fi
# Each wait in the test has its own bound; this one only keeps a hung browser from holding the suite.
timeout 600 node web/test/page_test.mjs build/web/web/page build/web/web/test "${shots[@]}"
