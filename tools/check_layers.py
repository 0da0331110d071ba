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
    "utils/single_file": {"utils"},
    "settings": {"utils"},
    "analytics": {"utils"},
    "download": {"utils"},
    "setup": {"download", "utils"},
    "ui": {"utils"},
    # The window hosts and the screen-reader bridge sit on the toolkit; the toolkit knows neither.
    "ui/host": {"ui", "utils"},
    "ui/accessibility": {"ui", "utils"},
    "flow": {"setup", "download", "analytics", "settings", "utils"},
    "windows": {"flow", "ui", "ui/host", "ui/accessibility", "setup", "download", "analytics", "settings", "utils"},
    "app": {"windows", "flow", "ui", "ui/host", "ui/accessibility", "setup", "download", "analytics", "settings",
            "utils"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def room(parts) -> str:
    """The layer a path (as folder parts, file name last) belongs to: a sub-folder of its own when
    the layers name it, else its top folder."""
    if len(parts) > 2 and "/".join(parts[:2]) in ALLOWED:
        return "/".join(parts[:2])
    return parts[0]


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent / "src")
    wrong = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        folder = room(path.relative_to(src).parts)
        if folder not in ALLOWED:
            wrong.append(f"{path}: folder '{folder}' has no place in the layers")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            included = match.group(1).split("/")
            if len(included) < 2:
                continue
            target = room(included)
            if target in ALLOWED and target != folder and target not in ALLOWED[folder]:
                wrong.append(f"{path}:{number}: {folder} must not include {target}: {line.strip()}")
    for text in wrong:
        print(text, file=sys.stderr)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
