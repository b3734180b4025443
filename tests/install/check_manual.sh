#!/bin/sh
# A manual page renders without a single warning and has the usual
# sections; novu's lists every exit status and option.
# Usage: check_manual.sh PAGE
set -u
page="$1"
if ! command -v groff >/dev/null 2>&1; then
    echo "groff is not installed; cannot check the manual page"
    exit 77
fi
fail=0

# A control character in the source (a lost backslash of \f, say) is no
# markup, and groff passes some of them without a word.
if LC_ALL=C grep -q "$(printf '[\001-\010\013\014\016-\037]')" "$page"; then
    echo "$page holds control characters"
    fail=1
fi

warnings="$(groff -t -man -Tutf8 -ww -z "$page" 2>&1)" || fail=1
if [ -n "$warnings" ]; then
    printf 'groff warns about %s:\n%s\n' "$page" "$warnings"
    fail=1
fi
if command -v man >/dev/null 2>&1; then
    warnings="$(MANWIDTH=80 man --warnings=w -l "$page" 2>&1 >/dev/null)"
    if [ -n "$warnings" ]; then
        printf 'man -l warns about %s:\n%s\n' "$page" "$warnings"
        fail=1
    fi
fi

text="$(groff -t -man -Tutf8 -P-cbou "$page" 2>/dev/null)"
if [ "$(basename "$page")" != novu.1 ]; then
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" "SEE ALSO"; do
        if ! printf '%s\n' "$text" | grep -qx "$section"; then
            echo "the manual has no section $section"
            fail=1
        fi
    done
    exit "$fail"
fi
for section in NAME SYNOPSIS DESCRIPTION OPTIONS CONFIGURATION KEYS FILES "EXIT STATUS" ENVIRONMENT NOTES "SEE ALSO"; do
    if ! printf '%s\n' "$text" | grep -qx "$section"; then
        echo "the manual has no section $section"
        fail=1
    fi
done
statuses="$(printf '%s\n' "$text" | sed -n '/^EXIT STATUS$/,/^[A-Z][A-Z ]*$/p' |
            sed -n 's/^ \{7\}\([0-9][0-9]*\) .*/\1/p' | tr '\n' ' ')"
if [ "$statuses" != "0 1 2 3 4 5 6 7 8 49 " ]; then
    echo "EXIT STATUS lists: $statuses"
    fail=1
fi
for option in --help -h --version --recount --search; do
    if ! printf '%s\n' "$text" | grep -q -- "$option"; then
        echo "the manual does not mention $option"
        fail=1
    fi
done
exit "$fail"
