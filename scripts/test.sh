#!/usr/bin/env bash
# Sets up, configures, builds and runs every test, step by step: the shape of the tree, the whole suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, the dialog through the accessibility tree, the thread tests
# under ThreadSanitizer, the fuzz targets, the real-kernel runs of both systems, the Windows build under Wine,
# and the downloads. Each step prints its name, its result and its time, its output also kept in
# build/test-logs/STEP.log; the run ends with a table of the steps.
#
#   scripts/test.sh                   every step
#   scripts/test.sh --list            the steps, in order, with what each does
#   scripts/test.sh --only A[,B...]   only those steps (after setup), in the order of --list
#
# A step asked for alone brings the build it needs (asan-build, cross-build) with it.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# --- The steps. Each is a function; its name without the prefix is the step's name.

step_setup() { bash scripts/setup.sh; }

# The shape of the tree: includes point down the layers, the code is as clang-format writes it, and the pages
# link only to what is there.
step_shape() {
    bash scripts/check_layers.sh
    bash scripts/check_format.sh
    bash scripts/check_links.sh
}

asan_build() {
    cmake --preset dev
    cmake --build --preset dev -j "$jobs"
}
step_asan_build() { asan_build; }

step_asan_tests() {
    ctest --preset dev -j "$jobs" -LE atspi
}

# The Qt dialog through the accessibility tree alone: each case starts its own X screen, session bus and
# AT-SPI registry, so they run side by side.
step_atspi() {
    ctest --preset dev -j 4 -L atspi
}

# The same dialog heard through the screen reader itself, driven by keys, its cases side by side.
step_orca() { bash scripts/orca.sh; }

step_tsan() {
    cmake --preset tsan
    cmake --build --preset tsan -j "$jobs" --target vorlix_thread_tests
    TSAN_OPTIONS=halt_on_error=1 ctest --preset tsan -j "$jobs"
}

# The fuzz targets (header reader, reply matching, the simulated receiver's parser), side by side, briefly.
step_fuzz() { bash scripts/fuzz.sh 30; }

# What the real-kernel legs and the Windows step run, built once before they start side by side: the
# cross-built programs, the native Release programs and the rig (build/e2e, the same configuration the Windows
# step compares vorlix-fw.exe against), and the guests' kernel.
step_cross_build() {
    bash scripts/setup.sh g++-mingw-w64-x86-64-posix wine64 fonts-wine googletest xvfb xdotool x11-apps netpbm \
        imagemagick
    cmake --preset windows
    cmake --build --preset windows -j "$jobs"
    bash scripts/setup.sh e2e
    cmake -S tests/e2e -B build/e2e -G Ninja -DCMAKE_BUILD_TYPE=Release
    ninja -C build/e2e -j "$jobs" vorlix-fw vorlix-mkfw vorlix-e2e vorlix-e2e-rescan vorlix-e2e-uhid
    bash scripts/e2e-kernel.sh
}

# The core compiled to WebAssembly, its tests under node; then the page in headless Chromium, in front of a
# fake WebHID over the receiver model.
step_web_tests() {
    unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
    bash scripts/web-tests.sh
}
step_web_page() { bash scripts/web-page.sh; }

# The release vorlix-fw through a real kernel in a QEMU guest, then vorlix-fw.exe and vorlix-update.exe the
# same way under Wine's HID stack. Each leg boots its guest a second time only when it never became ready; a
# failed case, and above all a crash (exit 3), fails the step.
step_e2e_linux() {
    VORLIX_PREBUILT=1 bash scripts/e2e.sh
}
step_e2e_windows() {
    VORLIX_PREBUILT=1 bash scripts/e2e-windows.sh
}
step_e2e_web() { VORLIX_PREBUILT=1 bash scripts/e2e-web.sh; }

# The Windows executables under Wine: their tests, the command line against the native build and the dialog's
# click-through.
step_windows() {
    VORLIX_PREBUILT=1 bash scripts/windows.sh
}

# The downloads of a release made from the trees just tested and checked as scripts/release.sh checks them
# (the .deb through lintian, the manual pages against --help, the Windows installer under Wine).
step_package() {
    bash scripts/package.sh build/package/dist
}

steps=(setup shape asan-build asan-tests tsan fuzz web-tests cross-build atspi orca web-page e2e-linux e2e-windows
    e2e-web windows package)
declare -A about=(
    [setup]="the Debian packages the tests need (scripts/setup.sh)"
    [shape]="layers, clang-format, links of the pages"
    [asan-build]="the dev preset, ASan+UBSan"
    [asan-tests]="every test under ASan+UBSan but the AT-SPI cases"
    [tsan]="the thread tests under TSan"
    [fuzz]="the three fuzz targets, 30 s side by side"
    [web-tests]="the core in WebAssembly (preset web), its tests under node"
    [cross-build]="the Windows cross build, the native Release build and the e2e rig, the guests' kernel"
    [atspi]="the Qt dialog through the accessibility tree, cases side by side"
    [orca]="the Qt dialog heard through the screen reader itself, cases side by side"
    [web-page]="the web page in headless Chromium over a fake WebHID, cases side by side"
    [e2e-linux]="vorlix-fw through a real kernel in QEMU"
    [e2e-windows]="vorlix-fw.exe and the Win32 dialog under Wine's HID stack in QEMU"
    [e2e-web]="the web page in Chromium through real WebHID into a receiver behind uhid in QEMU"
    [windows]="the Windows tests, command line and click-throughs under Wine, the DPI check"
    [package]="the downloads, lintian, manual pages, the installer under Wine"
)
# What a step needs run before it, when it is asked for alone.
declare -A needs=([asan-tests]=asan-build [atspi]=asan-build [orca]=asan-build [web-page]=web-tests [e2e-linux]=cross-build
    [e2e-windows]=cross-build [e2e-web]=cross-build [windows]=cross-build [package]=cross-build)

# Steps that may overlap, each group started together once the steps before it have passed, when the machine
# has the cores for them; on fewer cores every step runs alone, in the order above.
# - The thread tests, the fuzz targets and the WebAssembly build: three builds with serial ends (configure,
#   link, the module's optimiser) and a 30 s fuzzing run.
# - The cross build beside the GUI legs, which mostly wait on a screen reader, a browser or a bus: the build
#   runs at the lowest priority there, so that it takes only what those legs leave (see `yields`).
# - The QEMU guests (the Linux and Windows ones a single emulated CPU each, busy most of the time; the browser's
#   three), the Wine click-throughs and the downloads with their installer test under Wine.
# On two to five cores only the steps that leave a core idle for much of their time overlap (measured on two
# cores, the share of both cores busy): the screen reader's cases (46 %) beside the WebAssembly build (88 %);
# the two guests, the Windows one a single emulated CPU (75 % together, 51 % once the Linux one has ended);
# the Wine click-throughs (41 %) beside the downloads and their installer test (47 %), which wait on Wine's
# starts and windows. The builds, the fuzzing and the browser's guest keep both cores busy, and run alone.
if [ "$jobs" -ge 6 ]; then
    parallel_groups=("tsan fuzz web-tests" "cross-build atspi orca web-page" "e2e-linux e2e-windows e2e-web windows package")
elif [ "$jobs" -ge 2 ]; then
    parallel_groups=("web-tests orca" "e2e-linux e2e-windows" "windows package")
else
    parallel_groups=()
fi
# Steps that run at the lowest priority when beside others: builds, whose time matters less than the timing
# of a leg that drives a screen reader by keys.
declare -A yields=([cross-build]=1)

# --- The wrapper.

describe() { echo "${about[$1]}"; }

if [ "${1:-}" = --list ]; then
    for s in "${steps[@]}"; do
        printf '%-12s %s\n' "$s" "$(describe "$s")"
    done
    exit 0
fi
selected=("${steps[@]}")
if [ "${1:-}" = --only ]; then
    [ -n "${2:-}" ] || {
        echo "usage: scripts/test.sh [--list | --only STEP[,STEP...]]" >&2
        exit 2
    }
    IFS=, read -r -a wanted <<<"$2"
    for w in "${wanted[@]}"; do
        printf '%s\n' "${steps[@]}" | grep -qx -- "$w" || {
            echo "test: no step \"$w\"; scripts/test.sh --list names them" >&2
            exit 2
        }
    done
    for w in "${wanted[@]}"; do
        [ -z "${needs[$w]:-}" ] || wanted+=("${needs[$w]}")
    done
    selected=(setup)
    for s in "${steps[@]}"; do
        if [ "$s" != setup ] && printf '%s\n' "${wanted[@]}" | grep -qx -- "$s"; then
            selected+=("$s")
        fi
    done
elif [ $# -gt 0 ]; then
    echo "usage: scripts/test.sh [--list | --only STEP[,STEP...]]" >&2
    exit 2
fi

logs=build/test-logs
mkdir -p "$logs"
# The Wine prefix that the Windows steps copy (scripts/wine-lib.sh) is made afresh once per run.
rm -rf build/wine-template
declare -A result seconds
ran=()
whole_started=$EPOCHREALTIME

elapsed() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }'; }

print_table() {
    local s passed=0 failed=0
    echo
    printf '%-12s %-8s %9s\n' step result seconds
    for s in "${ran[@]}"; do
        printf '%-12s %-8s %9s\n' "$s" "${result[$s]}" "${seconds[$s]}"
        if [ "${result[$s]}" = passed ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
    done
    printf '%-12s %-8s %9s\n' whole "$([ "$failed" -eq 0 ] && echo passed || echo failed)" \
        "$(elapsed "$whole_started")"
    echo "steps: $passed passed, $failed failed"
}

fail() {
    local s=$1 rc=$2
    echo "test: step $s failed (exit $rc) after ${seconds[$s]} s; its whole output: $logs/$s.log"
    print_table
    exit 1
}

# The compiler cache (once setup has installed it), shared by every clone on the machine: a fresh clone
# compiles only what no run before it compiled. Paths are hashed relative to the tree, so clones at other
# paths share the cache. Emscripten's em++ runs without the launcher (step_web_tests): emcc puts the wrapper
# it is given before the clang it runs for each object instead (the link, with its wasm optimiser, is not
# cached).
use_compiler_cache() {
    command -v ccache >/dev/null || return 0
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
    export EM_COMPILER_WRAPPER=ccache
}

# Starts a step in the background: its output kept whole in its log and shown, each line with the step's
# name before it when others run beside it; its exit code and seconds go to its status file.
declare -A pids
launch() {
    local s=$1 beside=$2
    (
        set +e -o pipefail
        started_at=$EPOCHREALTIME
        if [ -n "$beside" ] && [ -n "${yields[$s]:-}" ]; then renice -n 19 -p "$BASHPID" >/dev/null; fi
        use_compiler_cache
        (
            set -e
            "step_${s//-/_}"
        ) 2>&1 | tee "$logs/$s.log" | if [ -n "$beside" ]; then sed -u "s/^/[$s] /"; else cat; fi
        echo "$? $(elapsed "$started_at")" >"$logs/$s.status"
    ) &
    pids[$s]=$!
}

# Runs the steps given side by side (one step alone when given one), waits for every one of them and records
# each; the first that failed ends the run.
run_group() {
    local s started=$EPOCHREALTIME first_failed="" rc beside=""
    declare -A rcs
    [ $# -eq 1 ] || beside="$*"
    for s in "$@"; do
        echo "=== step $s${beside:+ (beside: $beside)}: $(describe "$s")"
        launch "$s" "$beside"
    done
    for s in "$@"; do
        wait "${pids[$s]}" || true
        read -r rc seconds[$s] <"$logs/$s.status" || { rc=1; seconds[$s]=$(elapsed "$started"); }
        rcs[$s]=$rc
        ran+=("$s")
        if [ "$rc" -eq 0 ]; then
            result[$s]=passed
            echo "=== step $s: passed in ${seconds[$s]} s"
        else
            result[$s]=failed
            echo "=== step $s: failed (exit $rc) in ${seconds[$s]} s"
            [ -n "$first_failed" ] || first_failed=$s
        fi
    done
    [ -z "$first_failed" ] || fail "$first_failed" "${rcs[$first_failed]}"
}

# The steps in order; a group of overlapping steps starts when its first member's turn comes, with the
# members that were selected.
done_steps=" "
for s in "${selected[@]}"; do
    case "$done_steps" in *" $s "*) continue ;; esac
    group=""
    for g in "${parallel_groups[@]}"; do
        case " $g " in *" $s "*) group=$g ;; esac
    done
    if [ -n "$group" ]; then
        members=()
        for m in $group; do
            printf '%s\n' "${selected[@]}" | grep -qx -- "$m" && members+=("$m")
        done
        run_group "${members[@]}"
        for m in "${members[@]}"; do done_steps+="$m "; done
    else
        run_group "$s"
        done_steps+="$s "
    fi
done
print_table
