#!/usr/bin/python3
"""Cuts the font built into the single file: every character the installer can show.

    font_subset.py FONT OUTPUT FOLDER...

The characters are printable ASCII, the replacement character, and every other character found in
the files of the folders (the skin's markup and the program's sources: the sources are English
apart from the texts the windows and messages show, so this takes exactly those). The subset keeps
the outline of the missing-glyph box, which is drawn for a character that neither the subset nor
the machine's fonts have, and the font's names, licence included.
"""
import pathlib
import sys

from fontTools import subset

TEXT_SUFFIXES = {".xml", ".cpp", ".h"}


def characters(folders):
    found = {chr(c) for c in range(0x20, 0x7F)} | {"\ufffd"}
    for folder in folders:
        for path in sorted(pathlib.Path(folder).rglob("*")):
            if path.suffix in TEXT_SUFFIXES and path.is_file():
                found.update(ch for ch in path.read_text(encoding="utf-8") if ch.isprintable() and ord(ch) >= 0x80)
    return found


def main(argv):
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    font, output, folders = argv[1], argv[2], argv[3:]
    text = "".join(sorted(characters(folders)))
    options = subset.Options()
    options.font_number = 0  # the proportional face of the collection
    options.notdef_outline = True
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.glyph_names = False
    loaded = subset.load_font(font, options)
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=text)
    subsetter.subset(loaded)
    temporary = output + ".tmp"
    subset.save_font(loaded, temporary, options)
    pathlib.Path(temporary).replace(output)
    print(f"font subset: {len(text)} characters, {pathlib.Path(output).stat().st_size} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
