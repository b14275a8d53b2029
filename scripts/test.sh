#!/usr/bin/env bash
# Sets up, configures, builds and runs every test: the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the thread tests again under ThreadSanitizer, the fuzz targets, the real-kernel
# run, and the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

# The shape of the tree: includes point down the layers, the code is as clang-format writes it, and the pages
# link only to what is there.
bash scripts/check_layers.sh
bash scripts/check_format.sh
bash scripts/check_links.sh

jobs=$(nproc 2>/dev/null || echo 2)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

cmake --preset dev
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs" -LE atspi

# The Qt dialog through the accessibility tree alone (Xvfb, a session bus, the AT-SPI registry): a whole update
# and a failure box, in English and Chinese. One at a time: each drives the simulated receiver in real time.
ctest --preset dev -L atspi
# The same dialog heard through the screen reader itself, driven by keys, four cases side by side.
bash scripts/orca.sh

cmake --preset tsan
cmake --build --preset tsan -j "$jobs" --target vorlix_thread_tests
TSAN_OPTIONS=halt_on_error=1 ctest --preset tsan -j "$jobs"

# The fuzz targets (header reader, reply matching, the simulated receiver's parser), briefly.
bash scripts/fuzz.sh 30

# The release vorlix-fw through a real kernel in a QEMU guest, then vorlix-fw.exe and vorlix-update.exe the
# same way under Wine's HID stack. Each leg boots its guest a second time only when it never became ready; a
# failed case, and above all a crash (exit 3), fails the suite at once.
bash scripts/e2e.sh
bash scripts/e2e-windows.sh

# The Windows executables, cross-built with mingw-w64: their tests, the command line and the dialog's
# click-through under Wine.
bash scripts/windows.sh

# --- Packaging: the downloads of a release made from the trees just tested and checked as scripts/release.sh
# checks them (the .deb through lintian, the manual pages against --help, the Windows installer under Wine).
bash scripts/package.sh build/package/dist
