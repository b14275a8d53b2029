#!/usr/bin/env bash
# The Win32 dialog at 96, 144 and 192 DPI (Wine's LogPixels), in English and Chinese: vorlix-update.exe is
# started on a virtual X screen at each, and the probe reads what a user would see. What is judged is the
# dialog's, not the machine's fonts (the prefix's fonts are pinned, scripts/wine-lib.sh):
# - it grows with the DPI: the window's height and width and the update button's width, against 96 DPI, by
#   60-140 % of the scale's growth (the font's height is whole pixels, and dialog units across follow the
#   font's average character width, which hinting does not scale exactly: 184 % at 192 DPI with the pinned
#   font) — Windows laying the template out afresh rather than stretching or keeping it;
# - no control's text is clipped: each text measured in the template's font at that DPI, as the control wraps
#   it, against the control's rectangle (and the measure, at twice the template's size, finds texts clipped);
# - the layout is the template's: every control where it is at 96 DPI, in proportion to the window's client
#   area, within 3 %.
# A picture of each goes to OUT_DIR.
#
#   scripts/win32_dpi.sh BUILD_DIR OUT_DIR     (DISPLAY: an X screen of at least 1024x768; WINEPREFIX: a prefix)
set -euo pipefail
build=$1
out=$2
mkdir -p "$out"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
program="$build/app/win32/vorlix-update.exe"
probe="$build/tests/win32/window_probe.exe"
# The dialog's control IDs and caption, as the build writes them beside the probe.
# shellcheck disable=SC1091
. "$build/tests/win32/dialog_names.sh"
failed=()
# The template's font: FONT POINTS, "FACE" in the resource script.
read -r font_points font_face < <(sed -n 's/^FONT \([0-9]*\), "\([^"]*\)".*/\1 \2/p' \
    "$(dirname "$0")/../app/win32/update_dialog.rc")
[ -n "$font_face" ] || { echo "win32-dpi: no FONT line in the resource script"; exit 1; }

set_dpi() {
    timeout 30 "$wineserver" -k 2>/dev/null || true
    # Where Wine reads the DPI from, old and new.
    timeout 60 "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
    timeout 60 "$wine" reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
    # A virtual desktop large enough for the dialog at 200 %.
    timeout 60 "$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    timeout 60 "$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1000x740 /f >/dev/null 2>&1
    timeout 30 "$wineserver" -k 2>/dev/null || true
}
probe() { LC_ALL=$lang.UTF-8 timeout 60 "$wine" "$probe" "$@" 2>/dev/null | tr -d '\r'; }

declare -A height width button
for dpi in 96 144 192; do
    set_dpi "$dpi"
    for lang in en_US zh_CN; do
        title=$(dialog_title "$lang")
        LC_ALL=$lang.UTF-8 timeout 120 "$wine" "$program" >/dev/null 2>&1 &
        pid=$!
        if ! probe wait "$title" "$IDC_USB_UPDATE" >/dev/null; then
            failed+=("$dpi $lang: no window")
            kill "$pid" 2>/dev/null || true
            continue
        fi
        read -r x y w h <<<"$(probe rect "$title" 0)"
        read -r _ _ bw _ <<<"$(probe rect "$title" "$IDC_USB_UPDATE")"
        width[$dpi$lang]=$w height[$dpi$lang]=$h button[$dpi$lang]=$bw
        echo "win32-dpi: $dpi DPI, $lang: window ${w}x$h, button $bw wide"
        if ! probe fit "$title" "$font_points" "$font_face" >"$out/fit-$dpi-$lang.txt"; then
            failed+=("$dpi $lang: a control's text is clipped: $(grep CLIPPED "$out/fit-$dpi-$lang.txt" | tr '\n' ';')")
        fi
        sed "s/^/win32-dpi:   fit /" "$out/fit-$dpi-$lang.txt"
        # The measure itself can fail: in a font twice the template's size, some text no longer fits.
        if [ "$dpi$lang" = 96en_US ]; then
            if probe fit "$title" $((font_points * 2)) "$font_face" >"$out/fit-double.txt" ||
                ! grep -q CLIPPED "$out/fit-double.txt"; then
                failed+=("the probe finds no text clipped at $((font_points * 2)) pt: $(tr '\n' ';' <"$out/fit-double.txt")")
            fi
            echo "win32-dpi: at $((font_points * 2)) pt: $(grep -c CLIPPED "$out/fit-double.txt" || true) text(s) clipped, as expected"
        fi
        probe layout "$title" 0 >"$out/layout-$dpi-$lang.txt" || failed+=("$dpi $lang: no layout")
        import -window root pnm:- 2>/dev/null | pnmcut -left "$x" -top "$y" -width "$w" -height "$h" 2>/dev/null |
            pnmtopng >"$out/win32-${lang%_*}-dpi-$dpi.png" 2>/dev/null || failed+=("$dpi $lang: no picture")
        xdotool key alt+F4
        wait "$pid" 2>/dev/null || true
    done
done
set_dpi 96

# The growth against 96 DPI, in per cent, and the layout in proportion.
for lang in en_US zh_CN; do
    [ "${height[96$lang]:-0}" -gt 0 ] || continue
    for dpi in 144 192; do
        # The growth in per cent, between 60 % and 140 % of the scale's own (50 % more at 144 DPI: 130-170 %).
        scale=$((dpi * 100 / 96 - 100))
        low=$((100 + scale * 60 / 100)) high=$((100 + scale * 140 / 100))
        for what in height width button; do
            declare -n sizes=$what
            got=$((${sizes[$dpi$lang]:-0} * 100 / ${sizes[96$lang]}))
            if [ "$got" -lt "$low" ] || [ "$got" -gt "$high" ]; then
                failed+=("$dpi $lang: the $what is $got % of its size at 96 DPI, expected $low-$high %")
            fi
        done
        [ -s "$out/layout-$dpi-$lang.txt" ] || continue
        # Line by line: the controls come in the template's order, and static texts share one ID.
        moved=$(paste -d ' ' "$out/layout-96-$lang.txt" "$out/layout-$dpi-$lang.txt" | awk '
            $1 != $6 { print "control " $1 " against " $6; next }
            { for (i = 2; i <= 5; i++) { d = $i - $(i + 5); if (d > 30 || d < -30) { print "control " $1; break } } }
            END { if (NR == 0) print "no control" }')
        [ -z "$moved" ] || failed+=("$dpi $lang: not laid out as at 96 DPI: $(echo "$moved" | tr '\n' ' ')")
    done
done
if [ ${#failed[@]} -gt 0 ]; then
    printf 'win32-dpi: FAILED: %s\n' "${failed[@]}"
    exit 1
fi
echo "win32-dpi: the dialog grows with the DPI in both languages"
