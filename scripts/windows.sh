#!/usr/bin/env bash
# Cross-builds the Windows executables with mingw-w64 and runs the core's test executables under Wine.
# Installs the cross compiler and Wine itself when they are missing. Every Wine start is bounded by a time-out.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh g++-mingw-w64-x86-64-posix wine64 googletest

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset windows
cmake --build --preset windows -j "$jobs"

build=build/windows
wine=/usr/lib/wine/wine64
export WINEARCH=win64
export WINEDEBUG=-all
# A fresh prefix for every run, inside the build tree; creating it takes about ten seconds.
export WINEPREFIX="$PWD/$build/wineprefix"
rm -rf "$WINEPREFIX"
timeout 180 "$wine" wineboot --init >/dev/null 2>&1

tests=(protocol_test device_test firmware_test update_test fault_matrix_test win32_backend_test)
failed=()
for t in "${tests[@]}"; do
    exe="$build/tests/$t.exe"
    if [ ! -f "$exe" ]; then
        echo "windows: $exe was not built"
        failed+=("$t")
        continue
    fi
    echo "windows: $t.exe"
    rc=0
    timeout 300 "$wine" "$exe" --gtest_brief=1 || rc=$?
    if [ "$rc" -ne 0 ]; then
        echo "windows: $t.exe failed (exit $rc; 124 is the time-out)"
        failed+=("$t")
    fi
done

# Wine leaves its server running for a few seconds after the last program; stop it so the script ends clean.
timeout 30 /usr/lib/wine/wineserver -k 2>/dev/null || true

if [ ${#failed[@]} -gt 0 ]; then
    echo "windows: failed: ${failed[*]}"
    exit 1
fi
echo "windows: all ${#tests[@]} test executables passed under Wine"
