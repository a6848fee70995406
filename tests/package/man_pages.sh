#!/usr/bin/env bash
# The manual pages format without a warning and have the sections a reader looks for.
#   man_pages.sh GROFF PAGE...
set -uo pipefail
groff=$1
shift
failures=0
for page in "$@"; do
    name=$(basename "$page")
    warnings=$("$groff" -man -ww -z -Tutf8 "$page" 2>&1)
    if [ -n "$warnings" ]; then
        echo "$name: $warnings"; failures=$((failures + 1))
    fi
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
        if ! grep -qE "^\.SH ([A-Z]+ )*${section}\$" "$page"; then
            echo "$name: no $section section"; failures=$((failures + 1))
        fi
    done
done
[ "$failures" -eq 0 ] && echo "$# pages format cleanly"
exit $((failures > 0))
