# shellcheck shell=bash
# What the scripts that run the Windows programs under Wine share: a fresh prefix, a virtual X screen, and what
# is undone when the script ends. Sourced; sets wine and wineserver to Wine's 64-bit programs.
# shellcheck disable=SC2034 # for the scripts that source this
wine=/usr/lib/wine/wine64
# shellcheck disable=SC2034
wineserver=/usr/lib/wine/wineserver

# Commands run when the script exits, in the order they were added (a script's own `trap ... EXIT` would
# replace them).
exit_hooks=()
run_exit_hooks() {
    local hook
    for hook in "${exit_hooks[@]}"; do
        eval "$hook" || true
    done
}
at_exit() {
    exit_hooks+=("$1")
    trap run_exit_hooks EXIT
}

# One registry value in the prefix that WINEPREFIX names: wine_reg_add KEY NAME TYPE DATA.
wine_reg_add() {
    timeout 60 "$wine" reg add "$1" /v "$2" /t "$3" /d "$4" /f >/dev/null 2>&1
}

# The fonts a test prefix sees, whatever the host has: Wine's own (Tahoma and the system fonts, which Wine
# loads from its data folder without fontconfig), DejaVu Sans and WenQuanYi Micro Hei, the two the project's
# setup installs. Without this, the template's font (宋体, which no Linux machine has) is found by Wine's
# fallback among every font on the host, and the dialog's size follows the host's font packages
# (fonts-liberation, fonts-noto-cjk, ...). wine_fonts_pin DIR writes a fontconfig file of that one folder and
# exports FONTCONFIG_FILE; the prefix then maps the template's face to WenQuanYi by name.
wine_pinned_fonts=(
    /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
    /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
    /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
    /usr/share/fonts/truetype/wqy/wqy-microhei.ttc
)
wine_pinned_face="WenQuanYi Micro Hei"
wine_fonts_pin() {
    local dir=$1/fonts f
    mkdir -p "$dir"
    for f in "${wine_pinned_fonts[@]}"; do
        [ -e "$f" ] || {
            echo "wine-lib: $f is missing (scripts/setup.sh installs it)" >&2
            return 1
        }
        ln -sf "$f" "$dir/"
    done
    cat >"$1/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>$dir</dir>
  <cachedir>$1/fontcache</cachedir>
</fontconfig>
CONF
    export FONTCONFIG_FILE=$1/fonts.conf
}

# wine_prefix_init DIR [KEY NAME TYPE DATA]...: a 64-bit prefix made afresh in DIR (about ten seconds, bounded
# by three minutes), exported as WINEPREFIX with WINEARCH and WINEDEBUG, its fonts pinned (above), then the
# given registry values.
wine_prefix_init() {
    local dir=$1
    shift
    if [ $(($# % 4)) -ne 0 ]; then
        echo "wine_prefix_init: registry values come as KEY NAME TYPE DATA" >&2
        return 2
    fi
    rm -rf "$dir" "$dir.fonts"
    wine_fonts_pin "$dir.fonts" || return 1
    export WINEPREFIX=$dir WINEARCH=win64 WINEDEBUG=-all
    timeout 180 "$wine" wineboot --init >/dev/null 2>&1
    local face
    for face in 宋体 SimSun "MS Song" NSimSun; do
        wine_reg_add 'HKCU\Software\Wine\Fonts\Replacements' "$face" REG_SZ "$wine_pinned_face"
    done
    while [ $# -gt 0 ]; do
        wine_reg_add "$1" "$2" "$3" "$4"
        shift 4
    done
}

# xvfb_start SCREEN SECONDS: an X server on a free display, SCREEN as Xvfb's -screen takes it (1024x768x24),
# waited for up to SECONDS (status 1 when it did not answer in time); DISPLAY is exported and the server ends
# when the script does. Xvfb writes the display's number to the descriptor it is given once it takes
# connections.
xvfb_start() {
    local screen=$1 seconds=$2 number="" i
    xvfb_display_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$xvfb_display_file" >/dev/null 2>&1 &
    xvfb_pid=$!
    # shellcheck disable=SC2016 # expanded when the script ends
    at_exit 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; rm -f "$xvfb_display_file"'
    for ((i = 0; i < seconds * 10; i++)); do
        [ -s "$xvfb_display_file" ] && break
        sleep 0.1
    done
    number=$(tr -d '[:space:]' <"$xvfb_display_file")
    [ -n "$number" ] || return 1
    export DISPLAY=":$number"
}
