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
ctest --preset dev -j "$jobs"

cmake --preset tsan
cmake --build --preset tsan -j "$jobs" --target vorlix_thread_tests
TSAN_OPTIONS=halt_on_error=1 ctest --preset tsan -j "$jobs"

# The fuzz targets (header reader, reply matching, the simulated receiver's parser), briefly.
bash scripts/fuzz.sh 30

# The release vorlix-fw through a real kernel in a QEMU guest. Only a guest that never became ready (exit 4)
# is given a second run; a failed case, and above all a crash of vorlix-fw (exit 3), fail the suite at once.
e2e_rc=0
bash scripts/e2e.sh || e2e_rc=$?
if [ "$e2e_rc" -eq 4 ]; then
    echo "e2e: the guest did not become ready; running it once more"
    bash scripts/e2e.sh
elif [ "$e2e_rc" -ne 0 ]; then
    exit "$e2e_rc"
fi
# The release vorlix-fw.exe and vorlix-update.exe the same way, under Wine's HID stack in the guest. It repeats
# a guest that never became ready itself, and fails at once on anything else.
bash scripts/e2e-windows.sh

# The Windows executables, cross-built with mingw-w64: their tests, the command line and the dialog's
# click-through under Wine.
bash scripts/windows.sh
