#!/usr/bin/env bash
# Cross-builds the Windows executables with mingw-w64 and runs the core's test executables under Wine, then
# vorlix-fw.exe against the natively built vorlix-fw.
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

# The command line: the same files checked by the native build and by the .exe give the same text and status.
# Both run from the fixtures folder on the same relative names, so that even the paths they print agree.
host=build/windows-host
cmake -S . -B "$host" -G Ninja -DVORLIX_BUILD_TESTS=OFF -DVORLIX_BUILD_GUI=OFF >/dev/null
ninja -C "$host" -j "$jobs" vorlix-mkfw vorlix-fw
fixtures="$build/fw-fixtures"
rm -rf "$fixtures"
"$host/tools/vorlix-mkfw" --fixtures "$fixtures"
# A name outside any ANSI code page: the .exe must open it by its wide path.
cp "$fixtures/good.dat" "$fixtures/прошивка 固件.dat"
fw_native="$PWD/$host/app/cli/vorlix-fw"
fw_exe="$PWD/$build/app/cli/vorlix-fw.exe"
# What one run printed and how it ended; Windows ends lines with CR LF on the console streams.
run_check() {
    local rc=0
    (cd "$fixtures" && "$@" >"$out.stdout" 2>"$out.stderr") || rc=$?
    tr -d '\r' <"$out.stdout"
    echo "--- stderr"
    tr -d '\r' <"$out.stderr"
    echo "--- exit $rc"
}
out="$PWD/$build/fw-run"
for f in "$fixtures"/*.dat; do
    name=$(basename "$f")
    for json in "" --json; do
        echo "windows: vorlix-fw.exe ${json:+$json }check $name"
        native=$(run_check "$fw_native" $json check "$name")
        cross=$(run_check timeout 60 "$wine" "$fw_exe" $json check "$name")
        if [ "$native" != "$cross" ]; then
            echo "windows: vorlix-fw.exe ${json:+$json }check $name differs from the native build:"
            diff <(echo "$native") <(echo "$cross") || true
            failed+=("check $json $name")
        fi
    done
done
# No receiver is present under Wine: info reports that with status 3.
echo "windows: vorlix-fw.exe info without a receiver"
rc=0
timeout 60 "$wine" "$fw_exe" info >/dev/null 2>&1 || rc=$?
if [ "$rc" -ne 3 ]; then
    echo "windows: vorlix-fw.exe info exited $rc, expected 3 (no receiver; 124 is the time-out)"
    failed+=("info")
fi

# Wine leaves its server running for a few seconds after the last program; stop it so the script ends clean.
timeout 30 /usr/lib/wine/wineserver -k 2>/dev/null || true

if [ ${#failed[@]} -gt 0 ]; then
    echo "windows: failed: ${failed[*]}"
    exit 1
fi
echo "windows: all ${#tests[@]} test executables and the command line checks passed under Wine"
