#!/usr/bin/python3
"""Fails, naming the line, when a source file includes a header of a folder it must not depend on.

Dependencies point one way: utils at the bottom, the install flow and the windows on top. A folder
may include its own headers and those of the folders listed for it below; system and library
headers are not checked.
"""
import pathlib
import re
import sys

ALLOWED = {
    "utils": set(),
    "settings": {"utils"},
    "analytics": {"utils"},
    "download": {"utils"},
    "setup": {"download", "utils"},
    "ui": {"utils"},
    "flow": {"setup", "download", "analytics", "settings", "utils"},
    "windows": {"flow", "ui", "setup", "download", "analytics", "settings", "utils"},
    "app": {"windows", "flow", "ui", "setup", "download", "analytics", "settings", "utils"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^/"]+)/[^"]*"')


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent / "src")
    wrong = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in ALLOWED:
            wrong.append(f"{path}: folder '{folder}' has no place in the layers")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if target in ALLOWED and target != folder and target not in ALLOWED[folder]:
                wrong.append(f"{path}:{number}: {folder} must not include {target}: {line.strip()}")
    for text in wrong:
        print(text, file=sys.stderr)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
