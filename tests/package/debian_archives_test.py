#!/usr/bin/env python3
"""The archives tools/package/debian_archives.py finds in apt configurations shaped like the ones
machines have: Debian's own deb822 file with a third-party repository beside it, an old-style
sources.list with options and a pre-bullseye security suite, a disabled stanza, none at all."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "package",
                      "debian_archives.py")

DEBIAN_12_SOURCES = """Types: deb
# http://snapshot.example/archive/debian/20250520T000000Z
URIs: http://mirror.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://security.example/debian-security
Suites: bookworm-security
Components: main
"""
NODE_SOURCES = """Types: deb
URIs: https://nodes.example/node_20.x
Suites: nodistro
Components: main
"""


def run(files):
    with tempfile.TemporaryDirectory() as apt:
        os.makedirs(os.path.join(apt, "sources.list.d"))
        for name, text in files.items():
            with open(os.path.join(apt, name), "w", encoding="utf-8") as handle:
                handle.write(text)
        return subprocess.run([sys.executable, SCRIPT, apt], check=True, capture_output=True,
                              text=True).stdout


class DebianArchives(unittest.TestCase):
    def test_configurations(self):
        cases = [
            ("deb822 with a third-party repository first",
             {"sources.list.d/a-node.sources": NODE_SOURCES, "sources.list.d/debian.sources": DEBIAN_12_SOURCES},
             "main http://mirror.example/debian\nsecurity http://security.example/debian-security\n"),
            ("one-line form with options, comments and a third-party line",
             {"sources.list": "# deb http://old.example/debian bullseye main\n"
                              "deb https://cloud.example/apt cloud-sdk-bookworm main\n"
                              "deb [arch=amd64 signed-by=/k.gpg] http://mirror.example/debian/ bullseye main\n"
                              "deb-src http://mirror.example/debian bullseye main\n"
                              "deb http://security.example/debian-security bullseye-security main contrib\n"},
             "main http://mirror.example/debian\nsecurity http://security.example/debian-security\n"),
            ("security suite as it was named before Debian 11, no main archive",
             {"sources.list": "deb http://security.example/ buster/updates main\n"},
             "security http://security.example\n"),
            ("a disabled stanza and a continuation line",
             {"sources.list.d/debian.sources": "Enabled: no\nTypes: deb\nURIs: http://off.example/debian\n"
                                               "Suites: bookworm\n\nTypes: deb\nURIs:\n http://on.example/debian\n"
                                               "Suites: trixie\n"},
             "main http://on.example/debian\n"),
            ("nothing configured", {}, ""),
            ("only repositories that are not Debian's", {"sources.list.d/node.sources": NODE_SOURCES}, ""),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                self.assertEqual(run(files), expected)


if __name__ == "__main__":
    unittest.main()
