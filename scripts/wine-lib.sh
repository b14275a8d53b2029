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

# Making a prefix is Wine's slowest start (wineboot --init: about 15 s and 700 MB written when idle, a minute
# on a loaded machine), and every prefix the scripts make is the same one until the values each adds. So the
# tree has one made prefix, build/wine-template (its fonts pinned, the template's face mapped), made by the
# first script that needs a prefix, under a lock that the others wait on; each prefix is a copy of it (cp -a,
# under a second). It is made again when its stamp (Wine's version and the pinned fonts) differs, and on every
# run of scripts/test.sh, which removes it before its first step.
wine_template=$PWD/build/wine-template
wine_template_stamp() {
    "$wine" --version 2>&1
    printf '%s\n' "${wine_pinned_fonts[@]}" "$wine_pinned_face"
}
wine_template_make() {
    local stamp face
    stamp=$(wine_template_stamp)
    [ "$(cat "$wine_template/stamp" 2>/dev/null)" != "$stamp" ] || return 0
    rm -rf "$wine_template"
    mkdir -p "$wine_template"
    wine_fonts_pin "$wine_template/fonts" || return 1
    (
        export WINEPREFIX=$wine_template/prefix WINEARCH=win64 WINEDEBUG=-all
        timeout 180 "$wine" wineboot --init >/dev/null 2>&1 || {
            echo "wine-lib: wineboot --init failed (exit $?; 124 is the time-out)" >&2
            exit 1
        }
        for face in 宋体 SimSun "MS Song" NSimSun; do
            wine_reg_add 'HKCU\Software\Wine\Fonts\Replacements' "$face" REG_SZ "$wine_pinned_face" || {
                echo "wine-lib: could not map $face to $wine_pinned_face" >&2
                exit 1
            }
        done
        # Copied only once the server has written the registry out and ended.
        timeout 120 "$wineserver" -w
    ) || return 1
    printf '%s\n' "$stamp" >"$wine_template/stamp"
}

# wine_prefix_init DIR [KEY NAME TYPE DATA]...: a fresh 64-bit prefix in DIR, a copy of the template (above;
# made first when there is none, about fifteen seconds, bounded by three minutes), exported as WINEPREFIX with
# WINEARCH and WINEDEBUG, its fonts pinned (FONTCONFIG_FILE), then the given registry values.
wine_prefix_init() {
    local dir=$1
    shift
    if [ $(($# % 4)) -ne 0 ]; then
        echo "wine_prefix_init: registry values come as KEY NAME TYPE DATA" >&2
        return 2
    fi
    rm -rf "$dir"
    mkdir -p "$(dirname "$wine_template")"
    # Made under the lock; copied under a shared one, so that no script remakes it during a copy.
    (
        flock -w 600 9 || {
            echo "wine-lib: $wine_template was locked by another script for ten minutes" >&2
            exit 1
        }
        wine_template_make
    ) 9>"$wine_template.lock" || return 1
    (flock -s -w 600 9 && cp -a "$wine_template/prefix" "$dir") 9>"$wine_template.lock" || {
        echo "wine-lib: could not copy $wine_template/prefix to $dir" >&2
        return 1
    }
    export WINEPREFIX=$dir WINEARCH=win64 WINEDEBUG=-all FONTCONFIG_FILE=$wine_template/fonts/fonts.conf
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
