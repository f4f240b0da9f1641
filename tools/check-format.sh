#!/usr/bin/env bash
# Fails when a C++ source differs from what clang-format makes of it (.clang-format at the
# top), or has a line over 100 characters: clang-format cannot break a long string literal.
# Fix the formatting with: tools/check-format.sh --fix
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
    clang-format -i --style=file "${files[@]}"
else
    clang-format --dry-run --Werror --style=file "${files[@]}"
fi
python3 - "${files[@]}" <<'PY'
import sys
long = [f"{name}:{number}: {len(line)} characters"
        for name in sys.argv[1:]
        for number, line in enumerate(open(name, encoding="utf-8").read().split("\n"), 1)
        if len(line) > 100]
print("\n".join(long), file=sys.stderr) if long else None
sys.exit(1 if long else 0)
PY
