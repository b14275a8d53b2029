#!/usr/bin/env bash
# What help2man reads for a manual page: the program's own --help without its first line (the page's NAME and
# DESCRIPTION say it already) and without the option parser's notes ("TEXT REQUIRED", "Excludes: ...",
# "Needs: ..."), which the page says in words instead; for vorlix-fw then each subcommand's options under a
# heading of its own. Every other argument (--version) goes to the program as it is.
#
#   VORLIX_PROGRAM=path/to/vorlix-fw man/vorlix-fw-help.sh --help
set -euo pipefail
program=${VORLIX_PROGRAM:?the program to describe}
if [ "${1:-}" != --help ]; then
    exec "$program" "$@"
fi
# The notes CLI11 puts between an option's name and its description.
without_notes() {
    sed -E 's/ TEXT REQUIRED//; s/ (Excludes|Needs):( -[-a-z]+)+//'
}
"$program" --help | sed 1d | without_notes
[ "$(basename "$program")" = vorlix-fw ] || exit 0
for command in list info check flash; do
    echo "Subcommand $command:"
    # The positionals and options without their headings (the usage is in the page's synopsis); the help
    # options are said once above.
    own=$("$program" "$command" --help | sed '1,2d; /^Positionals:$/d; /^Options:$/d; /^ *-h,--help /d; /^ *--help-all /d; /^$/d' |
        without_notes)
    echo "${own:-  No options of its own.}"
    # Which options go together, where the subcommand has a choice.
    case $command in
        info) echo "  The receiver is named by --port or by --device, not both; without either, info asks the first present." ;;
        flash) echo "  The receiver is named by one of --port, --device and --all (without any, the only one present:" \
            "with more than one, flash refuses and names them); --watch takes --port (one or more) but not --device" \
            "or --all, and --count, --idle-timeout, --allow-reinstall, --allow-older and --results apply to --watch" \
            "only." ;;
    esac
    echo
done
