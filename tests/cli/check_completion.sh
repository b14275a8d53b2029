#!/usr/bin/env bash
# Drives the bash completion of vorlix-fw as bash would on Tab, in a non-interactive bash with the script
# sourced: a table of command lines and the words each must be offered.
#
#   check_completion.sh COMPLETION_SCRIPT VORLIX_FW
set -euo pipefail
script=$(realpath "$1")
fw=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch a.dat b.DAT notes.txt
mkdir firmware

# shellcheck source=/dev/null
source "$script"
[ "$(complete -p vorlix-fw)" = "complete -F _vorlix_fw vorlix-fw" ] || { echo "vorlix-fw has no completion"; exit 1; }

fail=0
# The words offered for LINE, whose last word is the one being completed (empty after a trailing space).
offered() {
    local line=$1
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_WORDS[0]=$fw
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _vorlix_fw
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}
while IFS='|' read -r line expected; do
    [ -n "$line" ] || continue
    got=$(offered "$line")
    if [ "$got" != "$expected" ]; then
        echo "'$line<Tab>' offered '$got', expected '$expected'"
        fail=1
    fi
done <<'CASES'
vorlix-fw fl|flash
vorlix-fw |check flash info list
vorlix-fw --j|--json
vorlix-fw --simulate 2 c|check
vorlix-fw flash |a.dat b.DAT firmware
vorlix-fw check a|a.dat
vorlix-fw flash a.dat --|--all --allow-older --allow-reinstall --boot-timeout --count --device --help --idle-timeout --port --results --watch --yes
vorlix-fw flash a.dat --watch --results |a.dat b.DAT firmware notes.txt
vorlix-fw flash a.dat --watch --idle-timeout |
vorlix-fw info --|--device --help --port
vorlix-fw list --|--help
vorlix-fw --simulate 3 flash a.dat --port |1-1 1-2 1-3
vorlix-fw --simulate 3 info --port 1-|1-1 1-2 1-3
vorlix-fw flash a.dat --boot-timeout |
CASES
[ $fail -eq 0 ] && echo "completion checked"
exit $fail
