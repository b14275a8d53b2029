#!/usr/bin/env bash
# The dialog started where there is no display: without DISPLAY and WAYLAND_DISPLAY, and with a DISPLAY no
# server answers on. Each time it must say, in the user's language, that it needs a graphical session and that
# vorlix-fw does the same from a terminal, and exit with 3 (its manual page says so) instead of aborting;
# --help and --version still answer.
#
#   scripts/check_no_display.sh path/to/vorlix-update
set -euo pipefail
program=$1
failed=0
# A display number with no server behind it: no socket of that number exists.
free_display=:$((900 + RANDOM % 90))
while [ -e "/tmp/.X11-unix/X${free_display#:}" ]; do free_display=:$((${free_display#:} + 1)); done

run_case() {
    local name=$1 expect=$2
    shift 2
    local rc=0
    err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LANGUAGE -u LC_ALL -u LC_MESSAGES "$@" \
        timeout 30 "$program" 2>&1 >/dev/null) || rc=$?
    if [ $rc -ne 3 ]; then
        echo "check_no_display: $name: exit $rc, not 3: $err"
        failed=1
    elif ! grep -qF "$expect" <<<"$err" || ! grep -qF vorlix-fw <<<"$err"; then
        echo "check_no_display: $name: the message lacks \"$expect\" or vorlix-fw: $err"
        failed=1
    fi
}
run_case "no display, English" "needs a graphical session" LANG=C.UTF-8
run_case "no display, Chinese" "需要图形会话" LANG=zh_CN.UTF-8
run_case "a display that refuses, English" "needs a graphical session" LANG=C.UTF-8 DISPLAY="$free_display"
run_case "a display that refuses, Chinese" "需要图形会话" LANG=zh_CN.UTF-8 DISPLAY="$free_display"
for option in --help --version; do
    env -u DISPLAY -u WAYLAND_DISPLAY "$program" "$option" >/dev/null ||
        { echo "check_no_display: $option without a display failed"; failed=1; }
done
[ $failed -eq 0 ] || exit 1
echo "check_no_display: without a display vorlix-update says so and exits 3, in English and Chinese"
