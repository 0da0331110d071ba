#!/usr/bin/env python3
"""Prints the Debian archives this machine's apt fetches from, as two lines:

    main <uri>        the archive of the releases themselves (bookworm, bookworm-updates, ...)
    security <uri>    the archive of their security updates (bookworm-security, ...)

read from /etc/apt/sources.list, sources.list.d/*.list (one-line form) and sources.list.d/*.sources
(deb822 form). Entries that are disabled, and repositories that are not Debian's (their suites are
no Debian release), are passed over. A line is left out when no such archive is configured.

    debian_archives.py [apt-config-dir]     (the folder defaults to /etc/apt)
"""
import glob
import os
import re
import sys

# Release names and their aliases as the Debian archive serves them; a suite is one of these,
# optionally followed by -updates, -backports, -proposed-updates or -security.
RELEASES = {
    "buzz", "rex", "bo", "hamm", "slink", "potato", "woody", "sarge", "etch", "lenny", "squeeze",
    "wheezy", "jessie", "stretch", "buster", "bullseye", "bookworm", "trixie", "forky", "duke",
    "sid", "oldoldstable", "oldstable", "stable", "testing", "unstable",
}
SUITE = re.compile(r"^([a-z]+)(?:-(updates|backports|proposed-updates|security))?/?$")
SECURITY_BEFORE_BULLSEYE = re.compile(r"^([a-z]+)/updates$")


def classify(suite):
    """'main', 'security' or None for a suite name."""
    old = SECURITY_BEFORE_BULLSEYE.match(suite)
    if old and old.group(1) in RELEASES:
        return "security"
    match = SUITE.match(suite)
    if not match or match.group(1) not in RELEASES:
        return None
    return "security" if match.group(2) == "security" else "main"


def one_line_entries(path):
    """(types, uri, suites) of every line of a sources.list file."""
    with open(path, encoding="utf-8", errors="replace") as handle:
        for line in handle:
            words = line.split("#", 1)[0].split()
            if len(words) < 3 or words[0] not in ("deb", "deb-src"):
                continue
            rest = words[1:]
            if rest[0].startswith("["):  # options: [arch=amd64 signed-by=...]
                while rest and not rest[0].endswith("]"):
                    rest = rest[1:]
                rest = rest[1:]
            if len(rest) >= 2:
                yield [words[0]], rest[0], [rest[1]]


def deb822_entries(path):
    """(types, uri, suites) of every enabled stanza of a .sources file, one per URI."""
    with open(path, encoding="utf-8", errors="replace") as handle:
        text = handle.read()
    for stanza in re.split(r"\n\s*\n", text):
        fields, key = {}, None
        for line in stanza.splitlines():
            if line.startswith("#") or not line.strip():
                continue
            if line[0] in " \t" and key:  # a continuation of the field before
                fields[key] += " " + line.strip()
                continue
            if ":" not in line:
                continue
            key, value = line.split(":", 1)
            key = key.strip().lower()
            fields[key] = value.strip()
        if fields.get("enabled", "yes").lower() == "no":
            continue
        types = fields.get("types", "").split()
        for uri in fields.get("uris", "").split():
            yield types, uri, fields.get("suites", "").split()


def archives(apt_dir):
    found = {}
    files = [os.path.join(apt_dir, "sources.list")]
    files += sorted(glob.glob(os.path.join(apt_dir, "sources.list.d", "*.list")))
    files += sorted(glob.glob(os.path.join(apt_dir, "sources.list.d", "*.sources")))
    for path in files:
        if not os.path.isfile(path):
            continue
        entries = deb822_entries(path) if path.endswith(".sources") else one_line_entries(path)
        for types, uri, suites in entries:
            if not {"deb", "deb-src"} & set(types):
                continue
            for suite in suites:
                kind = classify(suite)
                # The first one configured wins, as it would for apt when versions tie.
                if kind and kind not in found:
                    found[kind] = uri.rstrip("/")
    return found


def main():
    found = archives(sys.argv[1] if len(sys.argv) > 1 else "/etc/apt")
    for kind in ("main", "security"):
        if kind in found:
            print(kind, found[kind])


if __name__ == "__main__":
    main()
