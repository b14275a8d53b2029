#!/usr/bin/env bash
# The Win32 dialog under Wine on a virtual X screen, driven like a user would. At the end
# vorlix-update-sim.exe says what the simulated receiver holds. Screenshots of the dialog are taken on the way
# (English, or Chinese with LANGUAGE_UNDER_TEST=zh_CN).
#
#   tests/win32/clickthrough.sh BUILD_DIR OUT_DIR update
#       a real mouse click on the update button, the firmware path typed into the file dialog, Enter on the
#       confirmation and on the success message, Escape to close: the receiver holds the image, at 2.15.
#   tests/win32/clickthrough.sh BUILD_DIR OUT_DIR boot
#       the receiver already in boot mode at the start: the file dialog opens by itself (the button stays
#       disabled), and the rest goes as in an update.
#   tests/win32/clickthrough.sh BUILD_DIR OUT_DIR no-receiver
#       vorlix-update.exe itself, on the Win32 HID backend, where Wine has no receiver: the button stays
#       disabled, the caption is the title, the bar is at 0; Alt+F4 ends the program.
#   tests/win32/clickthrough.sh BUILD_DIR OUT_DIR close
#       the same with a larger image, but Alt+F4 halfway through and a click on OK in the question that
#       follows: the run stops at a chunk boundary, the program ends, the receiver is left in boot mode.
#   tests/win32/clickthrough.sh BUILD_DIR OUT_DIR lost-chunk
#   tests/win32/clickthrough.sh BUILD_DIR OUT_DIR crc-mismatch
#       an update in which the receiver never acknowledges one chunk, or reports a CRC that is not the file's:
#       a box says so and names the support log, the bar is back at 0, and a second click on the update button,
#       with the receiver still in boot mode, updates it; Escape closes, as after an update.
#   tests/win32/clickthrough.sh BUILD_DIR OUT_DIR keys
#       a whole update by the keyboard alone, as a screen reader's user does it: the enabled button has the
#       focus, Space presses it, the path is typed, Enter takes the default buttons, Escape closes. On the way
#       the controls and the boxes are read through MSAA (what Wine's oleacc shows goes to the log).
#
# With VORLIX_DEVICE_FIRMWARE=FILE (update and close only) it is vorlix-update.exe itself on the Win32 HID
# backend, against a receiver that is really there, at 2.10: FILE is typed into the file dialog, its version
# is $VORLIX_DEVICE_VERSION, and whoever plugged the receiver in judges what it holds afterwards; here the
# program must end by itself with status 0.
#
# Expects WINEPREFIX to be an initialised prefix and the probe (tests/win32/window_probe.exe) to be built, with
# the dialog's control IDs and caption that the build writes beside it (dialog_names.sh).
set -euo pipefail

build=$1
out=$2
scenario=${3:-update}
mkdir -p "$out"
wine=/usr/lib/wine/wine64
sim="$build/app/win32/vorlix-update-sim.exe"
device_firmware=${VORLIX_DEVICE_FIRMWARE:-}
new_version=2.15
if [ -n "$device_firmware" ]; then
    sim="$build/app/win32/vorlix-update.exe"
    new_version=${VORLIX_DEVICE_VERSION:?the version of VORLIX_DEVICE_FIRMWARE}
fi
probe="$build/tests/win32/window_probe.exe"
lang=${LANGUAGE_UNDER_TEST:-en_US}
# shellcheck disable=SC1091 # written by the build
. "$build/tests/win32/dialog_names.sh"
title=$(dialog_title "$lang")
# The texts the window shows in this language; a failure box's are matched by their part before "%1".
upgraded_text=$(dialog_text "$lang" UPGRADED)
support_lead=$(dialog_text "$lang" SUPPORT_LOG)
support_lead=${support_lead%%%1*}
stopped_lead=$(dialog_text "$lang" STOPPED_ANSWERING)
stopped_lead=${stopped_lead%%%1*}
verify_lead=$(dialog_text "$lang" VERIFY_FAILED)
verify_lead=${verify_lead%%$'\n'*}
# Windows' own IDs: the buttons of a message box (winuser.h), the text of one (Wine's and Windows'), and the
# file-name box of the explorer-style file dialog (cmb13 in dlgs.h).
IDOK=1 IDCANCEL=2 BOX_TEXT_WINE=100 BOX_TEXT=65535 FILE_NAME_BOX=1148
log="$out/clickthrough-$scenario-$lang.log"
echo "--- $(date -u +%FT%TZ)" >>"$log"  # a repeated run keeps the earlier one's lines

say() { echo "clickthrough $scenario ($lang): $*" | tee -a "$log"; }
started_at=$(date +%s.%N)
since() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }'; }
fail() {
    say "FAILED after $(since "$started_at") s: $*"
    shoot "failure-$scenario"
    echo "--- the probes that failed:"
    grep '^probe ' "$log" | tail -5 || true
    echo "--- the program:"
    if [ -n "${sim_pid:-}" ] && kill -0 "$sim_pid" 2>/dev/null; then
        echo "still running (pid $sim_pid)"
    elif [ -n "${sim_pid:-}" ]; then
        local status=0
        wait "$sim_pid" || status=$?
        echo "ended with status $status (124 is the time-out)"
    fi
    echo "--- the top-level windows:"
    probe list - 0 || echo "(the probe did not answer)"
    echo "--- what the program wrote (Wine's messages and its debugger output):"
    cat "$out/sim-$scenario-$lang.stderr" "$out/sim-$scenario-$lang.stdout" 2>/dev/null | tail -n 80 || true
    echo "--- the support log:"
    local support
    support=$(ls -t "$WINEPREFIX"/drive_c/users/*/AppData/Local/vorlix-update/run-*.jsonl 2>/dev/null | head -n1)
    if [ -n "$support" ]; then
        echo "$support"
        tail -n 40 "$support"
    else
        echo "(none)"
    fi
    exit 1
}
# The probe, started once (Wine's start is paid once, not per look) and asked one command a line through two
# FIFOs (open in every subshell, unlike a coprocess's pipes); its answer is the command's output, then
# "= STATUS". probe COMMAND TITLE ID [STATE] [SECONDS]: SECONDS bounds wait and gone by the probe's clock;
# the answer is waited for that long and a little more, the first time for Wine's start besides. A probe
# that does not answer is given up, and later looks each start one. A failed probe leaves its arguments and
# status in the log.
probe_bound=${PROBE_SECONDS:-120}
# Named for the run, as runs of other scenarios and languages may share OUT_DIR at the same time.
probe_files="$out/probe-$scenario-$lang"
start_probe() {
    rm -f "$probe_files.in" "$probe_files.out" "$probe_files.answered" "$probe_files.dead"
    mkfifo "$probe_files.in" "$probe_files.out"
    LC_ALL=$lang.UTF-8 "$wine" "$probe" serve <"$probe_files.in" >"$probe_files.out" 2>>"$log" &
    probe_pid=$!
    exec {probe_in}>"$probe_files.in" {probe_out}<"$probe_files.out"
}
stop_probe() {
    [ -n "${probe_pid:-}" ] || return 0
    exec {probe_in}>&- {probe_out}<&-
    timeout 30 tail --pid="$probe_pid" -f /dev/null 2>/dev/null || kill "$probe_pid" 2>/dev/null || true
    probe_pid=
}
probe() {
    local command=$1 title=$2 id=$3 state=${4:--} seconds=${5:-$probe_bound} rc=124 line text=""
    local within=$((seconds + 30))
    [ -e "$probe_files.answered" ] || within=$((within + 180)) # Wine's start besides
    if [ -e "$probe_files.dead" ]; then
        rc=0
        # shellcheck disable=SC2086 # no state is no word
        text=$(LC_ALL=$lang.UTF-8 timeout $((within + 180)) "$wine" "$probe" "$command" "$title" "$id" \
            ${state#-} 2>>"$log") || rc=$?
        text=${text//$'\r'/}
        [ -z "$text" ] || text+=$'\n'
    elif printf '%s\t%s\t%s\t%s\t%s\n' "$command" "$title" "$id" "$state" "$seconds" >&"$probe_in"; then
        while IFS= read -r -t "$within" line <&"$probe_out"; do
            line=${line%$'\r'}
            if [[ $line == "= "* ]]; then
                rc=${line#= }
                touch "$probe_files.answered"
                break
            fi
            text+=$line$'\n'
        done
        if [ "$rc" = 124 ]; then
            echo "probe $* -> no answer within $within s; given up" >>"$log"
            touch "$probe_files.dead"
            kill "$probe_pid" 2>/dev/null || true
        fi
    fi
    [ "$rc" = 0 ] || [ "$rc" = 124 ] || echo "probe $* -> exit $rc" >>"$log"
    printf '%s' "${text%$'\n'}"
    [ -z "$text" ] || [ "$command" != list ] || printf '\n'
    return "$rc"
}
# A probe that has ended makes a write to its FIFO fail rather than end this script.
trap '' PIPE
start_probe
trap stop_probe EXIT
# How long the program may take to show its window: Wine's start of it under TCG, on a loaded machine.
window_bound=${WINDOW_SECONDS:-240}
# The whole screen, then the dialog's window cut out of it.
shoot() {
    local name=$1 rect
    # ImageMagick's import sees the message boxes that xwd shows as a black rectangle.
    if command -v import >/dev/null; then
        import -window root pnm:- 2>/dev/null >"$probe_files.pnm" || return 0
    else
        xwd -root -silent | xwdtopnm 2>/dev/null >"$probe_files.pnm" || return 0
    fi
    if rect=$(probe rect "$title" 0 2>/dev/null) && [ -n "$rect" ]; then
        read -r x y w h <<<"$rect"
        pnmcut -left "$x" -top "$y" -width "$w" -height "$h" "$probe_files.pnm" 2>/dev/null |
            pnmtopng >"$out/win32-$name-$lang.png" 2>/dev/null || true
    else
        pnmtopng "$probe_files.pnm" >"$out/win32-$name-$lang.png" 2>/dev/null || true
    fi
    rm -f "$probe_files.pnm"
}
# Waits for the program to end by itself and compares the line it leaves about the receiver.
expect_report() {
    local expected=$1 why=$2 rc=0 report
    wait "$sim_pid" || rc=$?
    [ "$rc" -eq 0 ] || fail "vorlix-update-sim.exe exited with $rc (124 is the time-out)"
    if [ -n "$device_firmware" ]; then
        say "the program ended"
        return 0
    fi
    report=$(tr -d '\r' <"$out/sim-$scenario-$lang.stdout")
    say "$report"
    [ "$report" = "$expected" ] || fail "$why"
}
click_centre() {
    read -r x y w h <<<"$1"
    xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
}

if [ "$scenario" = no-receiver ]; then
    program="$build/app/win32/vorlix-update.exe"
    say "starting vorlix-update.exe"
    LC_ALL=$lang.UTF-8 timeout 120 "$wine" "$program" >"$out/$scenario-$lang.stdout" 2>"$out/$scenario-$lang.stderr" &
    pid=$!
    probe wait "$title" "$IDC_USB_UPDATE" - "$window_bound" || fail "the dialog did not appear"
    say "the dialog appeared after $(since "$started_at") s"
    sleep 0.5
    shoot no-receiver
    state=$(probe state "$title" "$IDC_USB_UPDATE")
    [ "$state" = "disabled visible" ] || fail "the update button is $state without a receiver"
    position=$(probe pos "$title" "$IDC_PROGRESS")
    [ "$position" = 0 ] || fail "the progress bar is at $position"
    label=$(probe state "$title" "$IDC_UPGRADED_LABEL")
    [ "$label" = "enabled hidden" ] || fail "the upgraded label is $label"
    note=$(probe text "$title" "$IDC_PRODUCT_NOTE")
    case "$lang" in
    zh_CN) expected_note="" ;;
    *) expected_note="For Vorlix 2nd gen Torvane C 2.4G Wired Controller only" ;;
    esac
    [ "$note" = "$expected_note" ] || fail "the product note is \"$note\""
    say "button $state, bar at $position, note \"$note\""
    xdotool key alt+F4
    rc=0
    wait "$pid" || rc=$?
    [ "$rc" -eq 0 ] || fail "vorlix-update.exe exited with $rc after Alt+F4 (124 is the time-out)"
    say "passed"
    exit 0
fi

# What MSAA says about one control, as "key: text" lines; the log keeps them.
# (Not named "out": probe, called from here, reads the output folder through that name.)
msaa() {
    local reading
    reading=$(probe msaa "$title" "$1") || true
    printf '%s\n' "$reading" | sed "s/^/msaa $1 /" >>"$log"
    printf '%s' "$reading"
}
msaa_field() { printf '%s\n' "$1" | sed -n "s/^$2: //p"; }

sim_args=()
case "$scenario" in
close) sim_args=(--sample-kib 512) ;; # long enough to close the dialog halfway
boot) sim_args=(--boot-mode) ;;
lost-chunk) sim_args=(--sample-kib 8 --fault no-reply:write:90) ;; # about halfway through 179 chunks
crc-mismatch) sim_args=(--sample-kib 8 --fault crc-mismatch:verify:0) ;;
esac
[ -z "$device_firmware" ] || sim_args=() # the image's length is the file's
say "starting $(basename "$sim") ${sim_args[*]}"
# Wine's errors and the program's debugger output go to its stderr, shown when a case fails.
WINEDEBUG=${SIM_WINEDEBUG:--all,err+all,+debugstr} LC_ALL=$lang.UTF-8 timeout "${VORLIX_PROGRAM_TIMEOUT:-180}" "$wine" "$sim" "${sim_args[@]}" \
    >"$out/sim-$scenario-$lang.stdout" 2>"$out/sim-$scenario-$lang.stderr" &
sim_pid=$!

# Clicks the update button once it is enabled.
click_update() {
    if [ -z "${1:-}" ]; then
        probe wait "$title" "$IDC_USB_UPDATE" - "$window_bound" || fail "the dialog did not appear"
        say "the dialog appeared after $(since "$started_at") s"
    fi
    probe wait "$title" "$IDC_USB_UPDATE" enabled || fail "the dialog with an enabled update button did not appear"
    say "the update button is enabled after $(since "$started_at") s"
    sleep 0.5 # let it paint before the picture
    shoot "${1:-ready}"
    button=$(probe rect "$title" "$IDC_USB_UPDATE") || fail "no update button"
    say "clicking the update button at $button"
    click_centre "$button"
}
# Waits for the file dialog (failing with $1 if it does not come) and types the firmware's path into its
# file-name box (1148 in the explorer-style dialog), then Enter.
type_firmware_path() {
    probe wait '*' "$FILE_NAME_BOX" || fail "$1"
    if [ -n "$device_firmware" ]; then
        sample=$device_firmware
    else
        sample=$(sed -n 's/^sample firmware: //p' "$out/sim-$scenario-$lang.stderr" | tr -d '\r')
    fi
    [ -n "$sample" ] || fail "the program did not say where its sample firmware is"
    sleep 0.5
    say "typing $sample"
    xdotool type --delay 15 "$sample"
    xdotool key Return
}
# Types the sample's path into the file dialog and accepts the confirmation.
choose_and_confirm() {
    type_firmware_path "the file dialog did not open"

    # The confirmation: OK and Cancel under the caption, the two versions in the text.
    probe wait "$title" "$IDCANCEL" || fail "no confirmation after the file was chosen"
    question=$(probe text "$title" "$BOX_TEXT_WINE" || probe text "$title" "$BOX_TEXT" || true)
    say "confirmation: $question"
    # In boot mode the receiver tells no version, so only the new one is known.
    case "$scenario:$question" in
    boot:*$new_version* | lost-chunk:*$new_version* | crc-mismatch:*$new_version*) ;;
    *:*$new_version*2.10*) ;;
    *) fail "the confirmation does not show the new version $new_version beside the current 2.10" ;;
    esac
    xdotool key Return
    probe gone "$title" "$IDCANCEL" || fail "the confirmation did not close on Enter"
}

if [ "$scenario" = keys ]; then
    button_text=$(dialog_text "$lang" USB_UPDATE)
    progress_name=$(dialog_text "$lang" PROGRESS_NAME)
    probe wait "$title" "$IDC_USB_UPDATE" enabled || fail "the dialog with an enabled update button did not appear"
    probe focus "$title" "$IDC_USB_UPDATE" >/dev/null || fail "the enabled update button does not have the focus"
    say "the enabled button has the focus"
    # The tree as MSAA shows it. Names come from the controls' texts (the bar's from its window text); the
    # log keeps roles, values and descriptions, as far as Wine's oleacc gives them.
    # Where Wine's oleacc gives no object for a control, its line says so and the check is left to Windows;
    # a name it does give must be the right one.
    msaa_check() {
        local id=$1 expected=$2 what=$3 read name
        read=$(msaa "$id")
        if printf '%s' "$read" | grep -q '^error: '; then
            say "MSAA: no object for the $what under this Wine ($(printf '%s' "$read" | sed 's/^error: //'))"
            return 0
        fi
        name=$(msaa_field "$read" name)
        # shellcheck disable=SC2254 # expected is a pattern
        case "$name" in
        $expected) say "MSAA: the $what is \"$name\" ($(msaa_field "$read" role); value $(msaa_field "$read" value); description $(msaa_field "$read" description))" ;;
        *) fail "MSAA names the $what \"$name\", not $expected" ;;
        esac
    }
    msaa_check 0 "$title" window
    msaa_check "$IDC_USB_UPDATE" "$button_text" "update button"
    msaa_check "$IDC_PROGRESS" "$progress_name" "progress bar"
    msaa_check "$IDC_INFO" "1.*" instructions
    msaa_check "$IDC_UPGRADED_LABEL" "$upgraded_text" "upgraded label"
    xdotool key space
    type_firmware_path "Space on the update button did not lead to the file dialog"
    probe wait "$title" "$IDCANCEL" || fail "no confirmation after the file was chosen"
    question=$(probe text "$title" "$BOX_TEXT" || true)
    msaa_check "$BOX_TEXT" "*$new_version*" "confirmation's text"
    case "$question" in
    *$new_version*2.10*) ;;
    *) fail "the confirmation does not show the new version beside the current one" ;;
    esac
    xdotool key Return
    probe gone "$title" "$IDCANCEL" || fail "the confirmation did not close on Enter"
    probe wait "$title" "$IDOK" || fail "no message after the update"
    msaa_check "$BOX_TEXT" "*$upgraded_text*" "success message's text"
    case "$(probe text "$title" "$BOX_TEXT")" in
    *"$upgraded_text"*) ;;
    *) fail "the message after the update does not say the firmware was upgraded" ;;
    esac
    xdotool key Return
    probe gone "$title" "$IDOK" || fail "the message did not close on Enter"
    probe wait "$title" "$IDC_UPGRADED_LABEL" visible || fail "the upgraded label is not shown"
    msaa_check "$IDC_UPGRADED_LABEL" "$upgraded_text" "upgraded label, shown"
    probe wait "$title" "$IDC_USB_UPDATE" enabled || fail "the update button was not enabled again"
    probe focus "$title" "$IDC_USB_UPDATE" >/dev/null || fail "the button enabled again does not have the focus"
    say "closing the dialog with Escape"
    xdotool key Escape
    expect_report "receiver: normal mode, version 2.15, flash holds the sample" \
        "the simulated receiver does not hold the sample image at version 2.15"
    say "passed"
    exit 0
fi

if [ "$scenario" = boot ]; then
    # Nothing to click: the receiver is found in boot mode and the file dialog follows the dialog at once.
    probe wait "$title" "$IDC_USB_UPDATE" - "$window_bound" || fail "the dialog did not appear"
    state=$(probe state "$title" "$IDC_USB_UPDATE")
    [ "$state" = "disabled visible" ] || fail "the update button is $state with a receiver in boot mode"
else
    click_update
fi
choose_and_confirm

case "$scenario" in
lost-chunk | crc-mismatch)
    # The failure: one box with OK, saying what happened and what to do in the user's language; the line
    # that names the support log is folded away behind a control of its own (a screen reader would read the
    # path out before OK), and shown when that control is pressed.
    probe wait "$title" "$IDOK" || fail "no message after the failed update"
    box_texts=$(probe texts "$title" "$IDOK" || true)
    printf '%s\n' "$box_texts" | sed 's/^/box: /' >>"$log"
    message=$(printf '%s\n' "$box_texts" | awk '$1 == "visible" && $2 == "Static"' | cut -d' ' -f4-)
    folded=$(printf '%s\n' "$box_texts" | awk '$1 == "hidden" && $2 == "Static"' | cut -d' ' -f4-)
    say "message: $(printf '%s' "$message" | tr '\n' ' ')"
    case "$scenario:$message" in
    lost-chunk:*"$stopped_lead"*) ;;
    crc-mismatch:*"$verify_lead"*) ;;
    *) fail "the failure message does not say what happened" ;;
    esac
    case "$message" in
    *"$support_lead"* | *vorlix-update*) fail "the failure message shows the support log's path with the cause" ;;
    esac
    case "$folded" in
    "$support_lead"*vorlix-update*) ;;
    *) fail "the support log's line is not folded away in the failure message (folded: $folded)" ;;
    esac
    details_text=$(dialog_text "$lang" SUPPORT_DETAILS)
    printf '%s\n' "$box_texts" | grep -qxF "visible Button 0 $details_text" ||
        fail "the failure message has no control named \"$details_text\" for the support log's line"
    position=$(probe pos "$title" "$IDC_PROGRESS")
    [ "$position" = 0 ] || fail "the progress bar is at $position behind the failure message"
    # Unfolded by keys: Tab from OK to that control, Space; then Tab back to OK.
    xdotool key Tab space
    unfolded=""
    for _ in $(seq 1 100); do
        unfolded=$(probe texts "$title" "$IDOK" | awk '$1 == "visible" && $2 == "Static"' | cut -d' ' -f4- || true)
        case "$unfolded" in *"$support_lead"*vorlix-update*) break ;; esac
        sleep 0.2
    done
    case "$unfolded" in
    *"$support_lead"*vorlix-update*) say "support line shown: $(printf '%s' "$unfolded" | grep -F "$support_lead")" ;;
    *) fail "the support log's line is not shown after Tab and Space in the failure message" ;;
    esac
    xdotool key Tab
    probe focus "$title" "$IDOK" >/dev/null || fail "Tab does not lead back to the failure message's OK"
    sleep 0.5
    shoot "box-$scenario"
    xdotool key Return
    probe gone "$title" "$IDOK" || fail "the failure message did not close on Enter"
    # The receiver is still in boot mode: the same button starts the update again, without a replug.
    click_update "retry-$scenario"
    choose_and_confirm
    ;;
esac

if [ "$scenario" = close ]; then
    # Halfway: closing (Alt+F4, as the close box does; with the button disabled no control has the focus
    # that Escape needs) asks whether to stop; OK, which is not the default button, stops at the next chunk.
    # By the clock: a fifth of the long image takes about a minute at this machine's rate under load.
    until=$(($(date +%s) + ${PROGRESS_SECONDS:-300}))
    while [ "$(date +%s)" -lt "$until" ]; do
        position=$(probe pos "$title" "$IDC_PROGRESS" || echo 0)
        [ "${position:-0}" -ge 20 ] && break
        sleep 0.2
    done
    [ "${position:-0}" -ge 20 ] || fail "the progress bar did not move"
    say "progress at $position%"
    shoot progress
    asked_at=$(date +%s.%N)
    xdotool key alt+F4
    probe wait "$title" "$IDCANCEL" || fail "closing during the update asked nothing"
    say "the question came $(since "$asked_at") s after Alt+F4"
    question=$(probe text "$title" "$BOX_TEXT_WINE" || probe text "$title" "$BOX_TEXT" || true)
    say "question: $question"
    ok=$(probe rect "$title" "$IDOK") || fail "the question has no OK button"
    click_centre "$ok"
    expect_report "receiver: boot mode, version 2.10, flash does not hold the sample" \
        "the receiver should be left in boot mode without the new image"
    [ -n "$device_firmware" ] || grep -q "stop" "$out/sim-$scenario-$lang.stderr" ||
        fail "the log does not say that the update was stopped"
    say "passed"
    exit 0
fi

# The success message: one OK button and the upgraded text.
probe wait "$title" "$IDOK" || fail "no message after the update"
message=$(probe text "$title" "$BOX_TEXT_WINE" || probe text "$title" "$BOX_TEXT" || true)
say "message: $message"
case "$message" in
*"$upgraded_text"*) ;;
*) fail "the message after the update does not say the firmware was upgraded" ;;
esac
xdotool key Return
probe gone "$title" "$IDOK" || fail "the message did not close on Enter"
probe wait "$title" "$IDC_UPGRADED_LABEL" visible || fail "the upgraded label is not shown"
probe wait "$title" "$IDC_USB_UPDATE" enabled ||
    fail "the update button was not enabled again for the upgraded receiver"
sleep 0.5
shoot upgraded

say "closing the dialog with Escape"
xdotool key Escape
expect_report "receiver: normal mode, version 2.15, flash holds the sample" \
    "the simulated receiver does not hold the sample image at version 2.15"
say "passed"
