#!/usr/bin/env bash
# Runs tests/gui/orca_update.py in a world of its own, as a blind user's desktop has it: a virtual X screen, a
# D-Bus session bus (which starts the AT-SPI bus and registry), speech-dispatcher with espeak-ng writing its
# sound to libao's null driver, the UTF-8 locales the screen reader and the voices need (made here, the
# machine need not have them), and a home, runtime and settings folder no other case shares.
#
#   orca_update.sh SIM_PROGRAM LOCALE_DIR en|zh CASE [OUT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sim=$1
locales=$2
lang=$3
case_name=$4
out=${5:-}

world=$(mktemp -d "${TMPDIR:-/tmp}/vorlix-orca-XXXXXX")
fifo="$world/displayfd"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" &
xvfb=$!
wm=""
cleanup() {
    [ -z "$wm" ] || kill "$wm" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    if [ -n "$out" ]; then
        mkdir -p "$out"
        cp "$world"/*.log "$out"/ 2>/dev/null || true
    fi
    rm -rf "$world"
}
trap cleanup EXIT
display=""
read -r -t 60 display <"$fifo" || true
[ -n "$display" ] || {
    echo "Xvfb did not start" >&2
    exit 1
}

# The locales, made once into LOCALE_DIR (localedef exits with 1 on mere warnings; what counts is the file).
for l in en_US zh_CN; do
    if [ ! -e "$locales/$l.UTF-8/LC_CTYPE" ]; then
        mkdir -p "$locales"
        localedef -i "$l" -f UTF-8 "$locales/$l.UTF-8.tmp.$$" 2>/dev/null || true
        if [ -e "$locales/$l.UTF-8.tmp.$$/LC_CTYPE" ]; then
            mv -T "$locales/$l.UTF-8.tmp.$$" "$locales/$l.UTF-8" 2>/dev/null || rm -rf "$locales/$l.UTF-8.tmp.$$"
        fi
    fi
    [ -e "$locales/$l.UTF-8/LC_CTYPE" ] || {
        echo "could not make the $l.UTF-8 locale" >&2
        exit 1
    }
done

export HOME="$world/home"
export XDG_RUNTIME_DIR="$world/run"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_STATE_HOME="$HOME/.local/state"
export XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$HOME" "$XDG_CONFIG_HOME/speech-dispatcher" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
echo "default_driver=null" >"$HOME/.libao"
cat >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf" <<'CONF'
LogLevel 3
LogDir "default"
AudioOutputMethod "libao"
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
DefaultModule espeak-ng
CONF

export LOCPATH="$locales"
if [ "$lang" = zh ]; then
    export LANG=zh_CN.UTF-8 LANGUAGE=zh_CN
else
    export LANG=en_US.UTF-8 LANGUAGE=en_US
fi
unset LC_ALL
export DISPLAY=":$display"
export QT_QPA_PLATFORM=xcb
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export NO_AT_BRIDGE=0
export GTK_MODULES=
unset QT_ACCESSIBILITY
export ORCA_WORLD="$world"

# A window manager: without one a window that a box hands the focus back to is not told it is active again,
# and the screen reader loses the window for the rest of the run.
openbox --sm-disable --config-file /dev/null --startup "touch $world/wm-ready" >"$world/wm.log" 2>&1 &
wm=$!
for _ in $(seq 1 300); do
    [ -e "$world/wm-ready" ] && break
    sleep 0.1
done
[ -e "$world/wm-ready" ] || {
    echo "the window manager did not start" >&2
    exit 1
}
timeout -k 10 600 dbus-run-session -- /usr/bin/python3 "$here/orca_update.py" "$sim" "$lang" "$case_name"
