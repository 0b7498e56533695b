#!/usr/bin/env bash
# Every option a tool's --help names is in its manual page, and every option
# the page names is one the tool has: a new option cannot be missed in either.
# usage: man-pages-match-help.sh BIN_DIR MAN_SOURCE_DIR MAN_BUILD_DIR
set -euo pipefail
bin="$1" sources="$2" built="$3"

options() { grep -oE -- '--[a-z][a-z0-9-]*' | grep -vx -- '--help' | sort -u; }

failed=0
for tool in halvorn-render halvorn-cab halvorn-irgen Dovedez_Halvorn; do
    help="$("$bin/$tool" --help 2>&1)" || true
    [ -n "$help" ] || { echo "$tool --help printed nothing"; failed=1; continue; }
    page="$sources/$tool.1.scd"
    only_help="$(comm -23 <(options <<<"$help") <(options <"$page"))"
    only_page="$(comm -13 <(options <<<"$help") <(options <"$page"))"
    if [ -n "$only_help" ]; then echo "$tool: in --help but not in its manual page:" $only_help; failed=1; fi
    if [ -n "$only_page" ]; then echo "$tool: in its manual page but not in --help:" $only_page; failed=1; fi
    # The page the build made is well-formed roff that man(1) can show.
    out="$(MANWIDTH=80 man -l "$built/man1/$tool.1" 2>&1 >/dev/null)" || { echo "$tool.1: man failed: $out"; failed=1; }
    [ -z "$out" ] || { echo "$tool.1: man warns: $out"; failed=1; }
done
[ "$failed" -eq 0 ] && echo "every tool's options are in its manual page and no other"
exit "$failed"
