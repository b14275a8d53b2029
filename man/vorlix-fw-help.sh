#!/usr/bin/env bash
# What help2man reads for vorlix-fw(1): the program's own --help, then each subcommand's options under a
# heading of its own. Every other argument (--version) goes to the program as it is.
#
#   VORLIX_FW=path/to/vorlix-fw man/vorlix-fw-help.sh --help
set -euo pipefail
fw=${VORLIX_FW:?the vorlix-fw to describe}
if [ "${1:-}" != --help ]; then
    exec "$fw" "$@"
fi
"$fw" --help
for command in list info check flash; do
    echo "Subcommand $command:"
    # The positionals and options without their headings (the usage is in the page's synopsis); the help
    # options are said once above.
    own=$("$fw" "$command" --help | sed '1,2d; /^Positionals:$/d; /^Options:$/d; /^ *-h,--help /d; /^ *--help-all /d; /^$/d')
    echo "${own:-  No options of its own.}"
    echo
done
