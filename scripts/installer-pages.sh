#!/usr/bin/env bash
# The installer page by page, as a user clicks through it, in English and in Chinese side by side, each in a
# fresh Wine prefix on a virtual X screen of its own: every page is captured into OUT_DIR (LANG-N.png) for
# review, and each page's texts are measured against their controls (window_probe.exe fits: statics, buttons,
# the components' tree). It fails when a text does not fit, when a page does not come up within its bound, or
# when the installer does not reach its last page.
#
#   scripts/installer-pages.sh SETUP.exe window_probe.exe OUT_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/wine-lib.sh
setup=$(realpath "$1")
probe=$(realpath "$2")
out=$3
mkdir -p "$out"
out=$(realpath "$out")
bash scripts/setup.sh build wine64 fonts-wine xvfb xdotool imagemagick

failed=()
# A button of the installer's window by its ID (1 Next, 2 Cancel): its text, or "enabled visible" or otherwise.
button() { LC_ALL=$lang.UTF-8 timeout 60 "$wine" "$probe" "$1" '*' "${2:-1}" 2>/dev/null | tr -d '\r' || true; }

# capture N: the page as it is now into LANG-N.png, and its texts measured against their controls.
capture() {
    # Wine draws the page a moment after its buttons change.
    sleep 1
    import -window root "$out/$lang-$1.png"
    echo "installer-pages: $lang: page $1, button \"$(button text)\": $out/$lang-$1.png"
    if ! clipped=$(LC_ALL=$lang.UTF-8 timeout 60 "$wine" "$probe" fits '*' 1 2>&1 | tr -d '\r'); then
        echo "installer-pages: $lang: page $1: texts that do not fit:"
        sed 's/^/  /' <<<"$clipped"
        failed+=("$lang page $1")
    fi
}

# until_page WHAT TEST...: waits up to 180 s for the page the test command recognises.
until_page() {
    local what=$1 deadline=$((SECONDS + 180))
    shift
    until "$@"; do
        if [ $SECONDS -ge $deadline ]; then
            echo "installer-pages: $lang: $what did not come up within 180 s (button \"$(button text)\", $(button state))"
            return 1
        fi
        sleep 1
    done
}
# A new page: Next's text differs from the last page's (Next, I Agree, Next, Install) and it can be clicked.
next_page() {
    local text
    text=$(button text)
    [ -n "$text" ] && [ "$text" != "$last" ] && [ "$(button state)" = "enabled visible" ]
}
# The last page: Cancel is disabled, Finish is not.
finish_page() { [ "$(button state 2)" = "disabled visible" ] && [ "$(button state)" = "enabled visible" ]; }

# The four pages the user clicks through, then the last: the page that copies the files goes on by itself.
walk() {
    local page x y w h
    last=""
    for page in 1 2 3 4; do
        until_page "page $page" next_page || return 1
        capture $page
        last=$(button text)
        read -r x y w h <<<"$(button rect)"
        xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
    done
    until_page "the last page" finish_page || return 1
    capture 5
}

# One language's walk, its failures a line each in $out/failed-LANG; run in a subshell, whose exit status is
# not 0 when it ended before the walk did.
walk_language() {
    lang=$1
    : >"$out/failed-$lang"
    xvfb_start 1024x768x24 30 || {
        echo "installer-pages: $lang: Xvfb did not start within 30 s"
        echo "$lang Xvfb" >>"$out/failed-$lang"
        return 0
    }
    wine_prefix_init "$PWD/build/installer-pages-$lang" || {
        echo "$lang prefix" >>"$out/failed-$lang"
        return 0
    }
    (LC_ALL=$lang.UTF-8 timeout 600 "$wine" "$setup" >/dev/null 2>&1) &
    setup_pid=$!
    walk || failed+=("$lang walk")
    # The last page's Finish would start the dialog; the prefix is thrown away instead.
    timeout 30 "$wineserver" -k 2>/dev/null || true
    wait "$setup_pid" 2>/dev/null || true
    rm -rf "$PWD/build/installer-pages-$lang"
    [ ${#failed[@]} -eq 0 ] || printf '%s\n' "${failed[@]}" >>"$out/failed-$lang"
}

# Side by side from two cores up (a walk mostly waits for the installer to draw the next page: on two cores
# the script took 76 s so, against 116 s one after the other), one after the other on a single core.
languages=(en_US zh_CN)
if [ "$(nproc 2>/dev/null || echo 1)" -ge 2 ]; then
    walk_pids=()
    for lang in "${languages[@]}"; do
        (walk_language "$lang") &
        walk_pids+=($!)
    done
    for i in "${!walk_pids[@]}"; do
        wait "${walk_pids[$i]}" || failed+=("${languages[$i]} (the walk ended early)")
    done
else
    for lang in "${languages[@]}"; do
        (walk_language "$lang") || failed+=("$lang (the walk ended early)")
    done
fi
for lang in "${languages[@]}"; do
    while read -r line; do
        failed+=("$line")
    done < <(cat "$out/failed-$lang" 2>/dev/null)
    rm -f "$out/failed-$lang"
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "installer-pages: the walk failed in: ${failed[*]}"
    exit 1
fi
echo "installer-pages: every page of the installer in English and Chinese, captured in $out"
