#!/usr/bin/env bash
# The core's protocol, device, firmware and procedure tests compiled to WebAssembly by Debian's emscripten
# (preset `web`) and run under node: the code the page runs, checked where it runs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh web
# emcc is a node program; a node that is not Debian's does not look in Debian's module folder by itself.
export NODE_PATH=/usr/share/nodejs
jobs=${VORLIX_JOBS:-$(nproc 2>/dev/null || echo 2)}

cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs" --target vorlix_wasm_tests
ctest --preset web -j "$jobs"
