#!/usr/bin/env python3
"""The bash completion of tavlo, run in a real bash with the bash-completion library, over a
table of half-typed command lines in a folder of boards and other files.

Usage: check_completion.py COMPLETION_SCRIPT"""
import os
import subprocess
import sys
import tempfile

LIBRARY = "/usr/share/bash-completion/bash_completion"

# (command line up to the cursor, what must be offered, what must not)
CASES = [
    ("tavlo ", {"check", "export", "thumbnail", "a.tavlo", "sub/"}, {"notes.txt"}),
    ("tavlo ch", {"check"}, {"export"}),
    ("tavlo --", {"--help", "--version", "--"}, set()),
    ("tavlo check ", {"a.tavlo", "b.tavlo", "sub/"}, {"notes.txt", "check"}),
    ("tavlo check a.tavlo ", {"b.tavlo"}, {"notes.txt"}),
    ("tavlo check --", {"--help", "--"}, {"--version", "--size="}),
    ("tavlo export ", {"a.tavlo"}, {"out.png", "notes.txt"}),
    ("tavlo export a.tavlo ", {"out.png", "sheet.svg", "sheet.pdf"}, {"a.tavlo", "notes.txt"}),
    ("tavlo thumbnail -", {"-s", "--size=", "--help"}, set()),
    ("tavlo thumbnail -s ", {"64", "256"}, {"a.tavlo"}),
    ("tavlo thumbnail --size=", {"64", "256"}, {"a.tavlo"}),
    ("tavlo thumbnail -s 64 ", {"a.tavlo"}, {"64", "out.png"}),
    ("tavlo thumbnail -s 64 a.tavlo ", {"out.png"}, {"a.tavlo", "sheet.svg"}),
    ("tavlo check -- ", {"a.tavlo"}, set()),
]


def complete(script, folder, line):
    program = f"""
source {LIBRARY}
source {script}
COMP_LINE='{line}'
COMP_POINT=${{#COMP_LINE}}
read -r -a COMP_WORDS <<< "$COMP_LINE"
[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')
COMP_CWORD=$(( ${{#COMP_WORDS[@]}} - 1 ))
_tavlo tavlo "${{COMP_WORDS[COMP_CWORD]}}" "${{COMP_WORDS[COMP_CWORD-1]}}"
printf '%s\\n' "${{COMPREPLY[@]}}"
"""
    result = subprocess.run(["bash", "-c", program], cwd=folder, capture_output=True,
                            text=True, timeout=30)
    return set(word.strip() for word in result.stdout.splitlines() if word.strip()), result.stderr


def main(script):
    script = os.path.abspath(script)
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for name in ("a.tavlo", "b.tavlo", "notes.txt", "out.png", "sheet.svg", "sheet.pdf"):
            open(os.path.join(folder, name), "w").close()
        os.mkdir(os.path.join(folder, "sub"))
        for line, wanted, unwanted in CASES:
            offered, errors = complete(script, folder, line)
            # bash-completion offers folders bare and marks them later; either form will do.
            offered |= {word + "/" for word in offered if os.path.isdir(os.path.join(folder, word))}
            missing = wanted - offered
            extra = unwanted & offered
            if missing or extra or errors:
                failures.append(f"{line!r}: offered {sorted(offered)}, missing {sorted(missing)}, "
                                f"unwanted {sorted(extra)} {errors.strip()}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
