#!/usr/bin/env bash
# Every command and option a program's --help names is in its manual page and in its shell
# completions.
#   documented_options.sh PROGRAM MANPAGE COMPLETION...
set -uo pipefail
program=$1 manpage=$2
shift 2
completions=("$@")
failures=0

# The roff source writes a hyphen of an option as \-.
check() { # WORD WHAT
    local word=$1 what=$2 roff=${1//-/\\-}
    if ! grep -qF -- "$roff" "$manpage"; then
        echo "$what $word is not in $(basename "$manpage")"; failures=$((failures + 1))
    fi
    for c in "${completions[@]}"; do
        local pattern=$word
        # fish names a long option without its dashes: -l library
        [[ $c == *.fish && $word == --* ]] && pattern="-l ${word#--}"
        if ! grep -qE -- "(^|[^a-z-])${pattern}([^a-z-]|\$)" "$c"; then
            echo "$what $word is not in $(basename "$c")"; failures=$((failures + 1))
        fi
    done
}
options_of() { grep -oE -- '(^|[ ,[|])--[a-z][a-z-]*' | grep -oE -- '--[a-z-]+' | sort -u; }

usage=$("$program" --help 2>&1)
commands=$(sed -n '/^commands:/,/^$/p' <<<"$usage" | awk 'NR > 1 && NF { print $1 }')
if [ -z "$commands" ]; then
    # A program without commands: its options only.
    for option in $(options_of <<<"$usage"); do check "$option" option; done
else
    for command in $commands; do
        check "$command" command
        for option in $("$program" "$command" --help 2>&1 | options_of); do check "$option" "$command option"; done
    done
fi
[ "$failures" -eq 0 ] && echo "every command and option of $(basename "$program") is documented"
exit $((failures > 0))
