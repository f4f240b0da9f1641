#!/usr/bin/env bash
# Fails when a lower library includes a higher one: model <- ink <- studio <- canvas <- interface.
set -euo pipefail
cd "$(dirname "$0")/../Tavlo"
status=0
check() {
    local folder=$1; shift
    for higher in "$@"; do
        if grep -rn "#include \"$higher/" "$folder" >/dev/null 2>&1; then
            grep -rn "#include \"$higher/" "$folder" >&2
            status=1
        fi
    done
}
check platform ink studio canvas interface
check model ink studio canvas interface
check ink studio canvas interface
check studio canvas interface
check canvas interface
for folder in platform model ink studio; do
    if grep -rln -E '#include <Q(Widget|Application|FileDialog|MessageBox|MainWindow|Dialog)>' "$folder" \
        | grep -v QtDialogs >/dev/null; then
        echo "$folder includes Qt Widgets" >&2
        status=1
    fi
done
exit $status
