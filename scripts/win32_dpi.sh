#!/usr/bin/env bash
# The Win32 dialog at 96, 144 and 192 DPI (Wine's LogPixels), in English and Chinese: vorlix-update.exe is
# started on a virtual X screen at each, the probe reads the window's size and the update button's width in
# pixels, and both must grow with the DPI, which is Windows laying the template out afresh rather than
# stretching it: the height by the scale (1.5 and 2 times, within 8 points: the font's height is whole pixels),
# the widths within 20 points, as dialog units across follow the font's average character width, which hinting
# does not scale exactly. A picture of each goes to OUT_DIR.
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
        import -window root pnm:- 2>/dev/null | pnmcut -left "$x" -top "$y" -width "$w" -height "$h" 2>/dev/null |
            pnmtopng >"$out/win32-${lang%_*}-dpi-$dpi.png" 2>/dev/null || failed+=("$dpi $lang: no picture")
        xdotool key alt+F4
        wait "$pid" 2>/dev/null || true
    done
done
set_dpi 96

# The growth against 96 DPI, in per cent.
for lang in en_US zh_CN; do
    [ "${height[96$lang]:-0}" -gt 0 ] || continue
    for dpi in 144 192; do
        want=$((dpi * 100 / 96))
        for what in height:8 width:20 button:20; do
            declare -n sizes=${what%:*}
            tolerance=${what#*:}
            got=$((${sizes[$dpi$lang]:-0} * 100 / ${sizes[96$lang]}))
            if [ $((got - want)) -gt "$tolerance" ] || [ $((want - got)) -gt "$tolerance" ]; then
                failed+=("$dpi $lang: the ${what%:*} is $got % of its size at 96 DPI, expected about $want %")
            fi
        done
    done
done
if [ ${#failed[@]} -gt 0 ]; then
    printf 'win32-dpi: FAILED: %s\n' "${failed[@]}"
    exit 1
fi
echo "win32-dpi: the dialog grows with the DPI in both languages"
