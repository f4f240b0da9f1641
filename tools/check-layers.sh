#!/usr/bin/env bash
# Fails when a library includes one it must not: model <- ink <- studio <- canvas <- interface,
# with platform beside. model and platform share only base, and neither includes the other.
set -euo pipefail
cd "$(dirname "$0")/../Tavlo"
status=0
check() {
    local folder=$1; shift
    for forbidden in "$@"; do
        if grep -rn "#include \"$forbidden/" "$folder" >/dev/null 2>&1; then
            grep -rn "#include \"$forbidden/" "$folder" >&2
            status=1
        fi
    done
}
check base model platform ink studio canvas interface
check platform model ink studio canvas interface
check model platform ink studio canvas interface
check ink studio canvas interface
check studio canvas interface
check canvas interface
# The values and the file format are plain data: no Qt Gui, and no link to the services.
for folder in base model; do
    if grep -n -E 'Qt6::(Gui|Widgets)|tavlo_platform' "$folder/CMakeLists.txt" >&2; then
        echo "$folder links Qt Gui or platform" >&2
        status=1
    fi
done
for folder in platform model ink studio; do
    if grep -rln -E '#include <Q(Widget|Application|FileDialog|MessageBox|MainWindow|Dialog)>' "$folder" \
        | grep -v QtDialogs >/dev/null; then
        echo "$folder includes Qt Widgets" >&2
        status=1
    fi
done
exit $status
