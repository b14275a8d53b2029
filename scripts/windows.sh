#!/usr/bin/env bash
# Cross-builds the Windows executables with mingw-w64 and runs under Wine: the tests through
# `ctest --preset windows` (the core's test executables, the resource test in three UI languages), then what
# ctest cannot do: vorlix-fw.exe against the natively built vorlix-fw, and the Win32 dialog clicked through on a
# virtual X screen (tests/win32/clickthrough.sh).
# Installs the cross compiler, Wine and the X tools itself when they are missing. Every Wine start is bounded
# by a time-out.
#
#   scripts/windows.sh [--screenshots]    --screenshots also puts the dialog's pictures into docs/screenshots
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/wine-lib.sh

screenshots=false
[ "${1:-}" = --screenshots ] && screenshots=true

bash scripts/setup.sh g++-mingw-w64-x86-64-posix wine64 fonts-wine googletest xvfb xdotool x11-apps netpbm imagemagick

jobs=$(nproc 2>/dev/null || echo 2)
# VORLIX_PREBUILT: scripts/test.sh built them already, before starting this step beside others on the same trees.
if [ -z "${VORLIX_PREBUILT:-}" ]; then
    cmake --preset windows
    cmake --build --preset windows -j "$jobs"
    echo "windows: cross-built in ${SECONDS} s"
fi

build=build/windows
# A fresh prefix for every run, inside the build tree.
wine_prefix_init "$PWD/$build/wineprefix"

failed=()
# The core's test executables and the resource test in three UI languages, each through Wine (the emulator
# the toolchain file names).
if ! ctest --preset windows; then
    failed+=("ctest")
fi

# The command line: the same files checked by the native build and by the .exe give the same text and status.
# Both run from the fixtures folder on the same relative names, so that even the paths they print agree.
# The native programs are the real-kernel leg's Release build (build/e2e), the same configuration; built here
# only when that leg has not run.
e2e=build/e2e
if [ -z "${VORLIX_PREBUILT:-}" ]; then
    cmake -S tests/e2e -B "$e2e" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    ninja -C "$e2e" -j "$jobs" vorlix-mkfw vorlix-fw
fi
host=$e2e/vorlix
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
# A trace file under a name outside any ANSI code page is created by that name.
trace_name="трасса 跟踪.jsonl"
rm -f "$fixtures"/*.jsonl
(cd "$fixtures" && timeout 60 "$wine" "$fw_exe" --trace "$trace_name" info >/dev/null 2>&1) || true
if [ ! -e "$fixtures/$trace_name" ] || [ "$(find "$fixtures" -name '*.jsonl' | wc -l)" -ne 1 ]; then
    echo "windows: vorlix-fw.exe --trace did not write \"$trace_name\""
    failed+=("trace path")
fi
# No receiver is present under Wine: info reports that with status 3.
echo "windows: vorlix-fw.exe info without a receiver"
rc=0
timeout 60 "$wine" "$fw_exe" info >/dev/null 2>&1 || rc=$?
if [ "$rc" -ne 3 ]; then
    echo "windows: vorlix-fw.exe info exited $rc, expected 3 (no receiver; 124 is the time-out)"
    failed+=("info")
fi

# The dialog, clicked through on a virtual X screen. Wine draws the window frames itself on a virtual desktop
# of its own, so the pictures show the caption as Windows would.
# (Set only now: the tests above run without an X screen.)
timeout 30 "$wineserver" -k 2>/dev/null || true
wine_reg_add 'HKCU\Software\Wine\Explorer' Desktop REG_SZ Default
wine_reg_add 'HKCU\Software\Wine\Explorer\Desktops' Default REG_SZ 800x600
timeout 30 "$wineserver" -k 2>/dev/null || true
clicks="$build/clickthrough"
rm -rf "$clicks"
mkdir -p "$clicks"

# A lane: a copy of the prefix (its own Wine server) and an X screen of its own, so that lanes can run side by
# side. lane_start NAME makes them and exports WINEPREFIX and DISPLAY.
lane_start() {
    export WINEPREFIX=$PWD/$build/wineprefix-$1
    rm -rf "$WINEPREFIX"
    cp -a "$PWD/$build/wineprefix" "$WINEPREFIX"
    xvfb_start 1024x768x24 10 || {
        echo "windows: Xvfb did not start within 10 s ($1)"
        return 1
    }
}

# The click-throughs of one language, then the dialog by the keyboard alone (its controls read through MSAA and
# the upgraded label's announcement listened for). Each failure is a line in $clicks/failed-LOCALE.
clickthrough_lane() {
    local locale=$1 scenario rc started
    : >"$clicks/failed-$locale"
    lane_start "$locale" || {
        echo "xvfb $locale" >>"$clicks/failed-$locale"
        return 0
    }
    for scenario in no-receiver update boot close lost-chunk crc-mismatch keys; do
        echo "windows: the dialog clicked through ($scenario, $locale)"
        rc=0
        started=$SECONDS
        LANGUAGE_UNDER_TEST=$locale timeout 240 bash tests/win32/clickthrough.sh \
            "$build" "$clicks" "$scenario" || rc=$?
        echo "windows: click-through ($scenario, $locale) took $((SECONDS - started)) s"
        # No second try: each scenario is a run of the program, and a failure of one is a failure.
        if [ "$rc" -ne 0 ]; then
            echo "windows: the click-through ($scenario, $locale) failed (exit $rc; 124 is the time-out)"
            echo "clickthrough $scenario $locale" >>"$clicks/failed-$locale"
        fi
        [ "$scenario" != keys ] || grep '^msaa ' "$clicks/clickthrough-keys-$locale.log" || true
        timeout 30 "$wineserver" -k 2>/dev/null || true
    done
}

# The dialog at 96, 144 and 192 DPI (scripts/win32_dpi.sh): it grows with the DPI in both languages. It
# changes the prefix's DPI, so it has a lane of its own. Its bound is for a hang only: three screens, six
# dialogs and the probes took 242 s on a machine at a load of 30, against about 100 s idle.
dpi_lane() {
    local started=$SECONDS
    : >"$clicks/failed-dpi"
    echo "windows: the dialog at 96, 144 and 192 DPI"
    if ! lane_start dpi || ! timeout 600 bash scripts/win32_dpi.sh "$build" "$build/dpi"; then
        echo "dpi" >>"$clicks/failed-dpi"
    fi
    timeout 30 "$wineserver" -k 2>/dev/null || true
    echo "windows: the DPI check took $((SECONDS - started)) s"
}

# Side by side, even on two cores: a lane spends much of its time in Wine's starts and the waits of its
# probes. On two cores the whole script took 370 s with the three side by side (374 s with a busy loop on the
# same two cores), against 685 s one after another. One after another on a single core.
lanes=("clickthrough_lane en_US" "clickthrough_lane zh_CN" dpi_lane)
if [ "$jobs" -ge 2 ]; then
    lane_pids=()
    for lane in "${lanes[@]}"; do
        ($lane) &
        lane_pids+=($!)
    done
    for pid in "${lane_pids[@]}"; do
        wait "$pid" || true
    done
else
    for lane in "${lanes[@]}"; do
        ($lane)
    done
fi
for lane_failures in "$clicks"/failed-*; do
    while read -r line; do
        failed+=("$line")
    done <"$lane_failures"
done

if $screenshots; then
    for locale in en_US zh_CN; do
        short=${locale%_*}
        cp "$clicks/win32-no-receiver-$locale.png" "docs/screenshots/win32-$short-1-no-receiver.png"
        cp "$clicks/win32-ready-$locale.png" "docs/screenshots/win32-$short-2-receiver.png"
        cp "$clicks/win32-progress-$locale.png" "docs/screenshots/win32-$short-3-progress.png"
        cp "$clicks/win32-upgraded-$locale.png" "docs/screenshots/win32-$short-4-upgraded.png"
        cp "$clicks/win32-box-lost-chunk-$locale.png" "docs/screenshots/win32-$short-5-lost-chunk.png"
        cp "$clicks/win32-box-crc-mismatch-$locale.png" "docs/screenshots/win32-$short-6-crc-mismatch.png"
    done
    echo "windows: screenshots of the Win32 dialog written to docs/screenshots"
fi

if $screenshots; then
    cp "$build"/dpi/win32-*-dpi-*.png docs/screenshots/
fi

# Wine leaves its server running for a few seconds after the last program; stop it so the script ends clean.
timeout 30 "$wineserver" -k 2>/dev/null || true

if [ ${#failed[@]} -gt 0 ]; then
    echo "windows: failed: ${failed[*]}"
    exit 1
fi
echo "windows: the tests, the command line checks and the click-throughs passed under Wine" \
    "(${SECONDS} s)"
