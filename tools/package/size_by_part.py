#!/usr/bin/env python3
"""The bytes of the single file's sections by where they came from, read from the link map: the
program's own code, each library archive, the font subset and the skins. Sections the link dropped
are not counted; what the linker makes itself (relocations, symbol tables, the unwind index) is
"linker".

    size_by_part.py LINK-MAP
"""
import collections
import os
import re
import sys

# An input section: " .text.name  0xADDRESS  0xSIZE  file", the name on a line of its own when long.
INPUT = re.compile(r"^ (\.\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
NAME_ONLY = re.compile(r"^ (\.\S+)\s*$")
RESOURCE = re.compile(r"(font|skin)_resource_(\d+)\.cpp\.o$")
# Sections the linker writes itself; the map files them under the first input file.
LINKER_MADE = re.compile(r"^\.(rela?\.|got|plt|dyn|gnu\.hash|hash|eh_frame_hdr|interp|gnu\.version|note)")


def part_of(origin):
    archive = re.match(r"^(.*\.a)\(", origin)
    resource = RESOURCE.search(origin)
    if resource:
        return {"font": "font subset", "skin": "skins"}[resource.group(1)]
    if archive:
        path = archive.group(1)
        # Our own archives are named relative to the build folder; libraries by absolute paths.
        return os.path.basename(path) if os.path.isabs(path) else "program"
    if origin.endswith(".o") and not os.path.isabs(origin):
        return "program"
    return "start files"


def sizes(lines):
    totals = collections.Counter()
    in_memory_map = False
    name = None
    for line in lines:
        if line.startswith("Linker script and memory map"):
            in_memory_map = True
            continue
        if not in_memory_map or line.startswith(" *(") or "*fill*" in line:
            continue
        alone = NAME_ONLY.match(line)
        if alone:
            name = alone.group(1)
            continue
        match = INPUT.match(line.rstrip("\n"))
        if match and int(match.group(2), 16) != 0:
            origin = match.group(4)
            if origin.startswith("load address") or "=" in origin:
                continue
            section = match.group(1) or name
            part = "linker" if section and LINKER_MADE.match(section) else part_of(origin)
            totals[part] += int(match.group(3), 16)
        name = None
    return totals


def main():
    with open(sys.argv[1], encoding="utf-8", errors="replace") as handle:
        totals = sizes(handle)
    width = max(len(part) for part in totals)
    for part, size in totals.most_common():
        print(f"{part:<{width}}  {size:>9}")
    print(f"{'total':<{width}}  {sum(totals.values()):>9}")


if __name__ == "__main__":
    main()
