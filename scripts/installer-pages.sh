#!/usr/bin/env bash
# The installer page by page, as a user clicks through it, in English and in Chinese, each in a fresh Wine
# prefix on a virtual X screen: every page is captured into OUT_DIR (LANG-N.png) for review, and the walk
# fails when a page does not come up within its bound, or when the installer does not reach its last page.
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

xvfb_start 1024x768x24 30 || { echo "installer-pages: Xvfb did not start within 30 s"; exit 1; }
failed=()
# The installer's Next button (its ID is 1 on every page): text, and "enabled visible" or otherwise.
button() { LC_ALL=$lang.UTF-8 timeout 60 "$wine" "$probe" "$1" '*' 1 2>/dev/null | tr -d '\r' || true; }

# The pages the user clicks through, their buttons reading Next, I Agree, Next, Install and Finish (the page
# that copies the files goes on to the last by itself): a page is there when the button's text differs from
# the last page's and it can be clicked.
walk() {
    local page=0 last="" text state deadline x y w h
    while [ $page -lt 5 ]; do
        deadline=$((SECONDS + 180))
        while :; do
            text=$(button text)
            state=$(button state)
            if [ -n "$text" ] && [ "$text" != "$last" ] && [ "$state" = "enabled visible" ]; then
                break
            fi
            if [ $SECONDS -ge $deadline ]; then
                echo "installer-pages: $lang: page $((page + 1)) did not come up within 180 s (button \"$text\", $state)"
                return 1
            fi
            sleep 1
        done
        page=$((page + 1))
        # Wine draws the page a moment after the button changes.
        sleep 1
        import -window root "$out/$lang-$page.png"
        echo "installer-pages: $lang: page $page, button \"$text\": $out/$lang-$page.png"
        last=$text
        [ $page -lt 5 ] || break
        read -r x y w h <<<"$(button rect)"
        xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
    done
}

for lang in en_US zh_CN; do
    wine_prefix_init "$PWD/build/installer-pages-$lang"
    (LC_ALL=$lang.UTF-8 timeout 600 "$wine" "$setup" >/dev/null 2>&1) &
    setup_pid=$!
    walk || failed+=("$lang")
    # The last page's Finish would start the dialog; the prefix is thrown away instead.
    timeout 30 "$wineserver" -k 2>/dev/null || true
    wait "$setup_pid" 2>/dev/null || true
    rm -rf "$PWD/build/installer-pages-$lang"
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "installer-pages: the walk failed in: ${failed[*]}"
    exit 1
fi
echo "installer-pages: every page of the installer in English and Chinese, captured in $out"
