#!/usr/bin/env python3
"""Writes the bill of materials of the single file: an SPDX 2.3 JSON document that names the file
with its SHA-256, every library linked into it (the archive, the Debian source package and version
it was built from, its licence) and the data files inside (the font subset, the skin packages),
each contained in the file.

    spdx_document.py --file F --sources PREFIX/sources.txt --build-root ROOT --revision REV
                     --created EPOCH --font SUBSET --skin A.7z --skin B.7z --out F.spdx.json

The same inputs give the same bytes: no clock, no random identifiers, sorted keys.
"""
import argparse
import datetime
import hashlib
import json
import os
import re
import subprocess

# Every archive the file is linked from, with the source package it comes from and its licence.
# "prefix": built by build_deps.sh, version from sources.txt; "toolchain": the machine's compiler
# (static C++ runtime); "root": the Debian 11 build root's C library (its static part).
LIBRARIES = [
    ("libcurl.a", "curl", "prefix", "curl"),
    ("libssl.a", "openssl", "prefix", "Apache-2.0"),
    ("libcrypto.a", "openssl", "prefix", "Apache-2.0"),
    ("libz.a", "zlib", "prefix", "Zlib"),
    ("liblzma.a", "xz-utils", "prefix", "LicenseRef-public-domain"),
    ("libSDL2.a", "libsdl2", "prefix", "Zlib"),
    ("libfreetype.a", "freetype", "prefix", "FTL OR GPL-2.0-or-later"),
    ("libarchive.a", "libarchive", "prefix", "BSD-2-Clause"),
    ("libpugixml.a", "pugixml", "prefix", "MIT"),
    ("libstb.a", "stb", "prefix", "MIT OR Unlicense"),
    ("libstdc++.a", "gcc-12", "toolchain:libstdc++-12-dev", "GPL-3.0-or-later WITH GCC-exception-3.1"),
    ("libgcc.a", "gcc-12", "toolchain:libgcc-12-dev", "GPL-3.0-or-later WITH GCC-exception-3.1"),
    ("libgcc_eh.a", "gcc-12", "toolchain:libgcc-12-dev", "GPL-3.0-or-later WITH GCC-exception-3.1"),
    ("libc_nonshared.a", "glibc", "root:libc6-dev", "LGPL-2.1-or-later"),
]
FONT_PACKAGE = ("fonts-wqy-microhei", "Apache-2.0 OR GPL-3.0-only WITH Font-exception-2.0")
PUBLIC_DOMAIN = {
    "licenseId": "LicenseRef-public-domain",
    "name": "Public domain",
    "extractedText": "The authors have placed this software in the public domain.",
}


def digest(path, name):
    hasher = hashlib.new(name)
    with open(path, "rb") as handle:
        for block in iter(lambda: handle.read(1 << 20), b""):
            hasher.update(block)
    return hasher.hexdigest()


def installed_source(package, admin_dir=None):
    """(source package, source version) of an installed binary package."""
    command = ["dpkg-query", "-W", "-f=${source:Package} ${source:Version}", package]
    if admin_dir:
        command.insert(1, "--admindir=" + admin_dir)
    name, version = subprocess.run(command, check=True, capture_output=True, text=True).stdout.split()
    return name, version


def spdx_id(kind, name):
    return "SPDXRef-%s-%s" % (kind, re.sub(r"[^A-Za-z0-9.-]", "-", name.replace("+", "x")))


def source_package(name, source, version, licence, spdx, file_name=None):
    package = {
        "SPDXID": spdx,
        "name": name,
        "versionInfo": version,
        "supplier": "Organization: Debian",
        "downloadLocation": "NOASSERTION",
        "filesAnalyzed": False,
        "licenseConcluded": licence,
        "licenseDeclared": licence,
        "copyrightText": "NOASSERTION",
        "sourceInfo": "built from the Debian source package %s %s" % (source, version),
        "externalRefs": [{
            "referenceCategory": "PACKAGE-MANAGER",
            "referenceType": "purl",
            "referenceLocator": "pkg:deb/debian/%s@%s?arch=source" % (
                source, version.replace(":", "%3A").replace("+", "%2B")),
        }],
    }
    if file_name:
        package["packageFileName"] = file_name
    return package


def data_file(path, name, spdx, licence, comment):
    return {
        "SPDXID": spdx,
        "fileName": "./" + name,
        "checksums": [{"algorithm": "SHA1", "checksumValue": digest(path, "sha1")},
                      {"algorithm": "SHA256", "checksumValue": digest(path, "sha256")}],
        "licenseConcluded": licence,
        "copyrightText": "NOASSERTION",
        "comment": comment,
    }


def document(args):
    with open(args.sources, encoding="utf-8") as handle:
        built = dict(line.split(None, 1) for line in handle.read().splitlines() if line.strip())
    file_name = os.path.basename(args.file)
    file_sha256 = digest(args.file, "sha256")
    top = spdx_id("Package", file_name)
    packages = [{
        "SPDXID": top,
        "name": file_name,
        "versionInfo": args.revision,
        "packageFileName": file_name,
        "downloadLocation": "NOASSERTION",
        "filesAnalyzed": False,
        "checksums": [{"algorithm": "SHA256", "checksumValue": file_sha256}],
        "licenseConcluded": "NOASSERTION",
        "licenseDeclared": "NOASSERTION",
        "copyrightText": "NOASSERTION",
        "primaryPackagePurpose": "APPLICATION",
    }]
    relationships = [{"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
                      "relatedSpdxElement": top}]
    for archive, source, origin, licence in LIBRARIES:
        if origin == "prefix":
            version = built[source]
        else:
            where, binary = origin.split(":")
            admin = os.path.join(args.build_root, "var/lib/dpkg") if where == "root" else None
            source, version = installed_source(binary, admin)
        library = spdx_id("Library", archive[:-2])
        package = source_package(archive[:-2], source, version, licence, library, archive)
        package["primaryPackagePurpose"] = "LIBRARY"
        packages.append(package)
        relationships.append({"spdxElementId": top, "relationshipType": "CONTAINS", "relatedSpdxElement": library})

    font_source, font_version = installed_source(FONT_PACKAGE[0])
    font_package = spdx_id("Source", font_source)
    packages.append(source_package(font_source, font_source, font_version, FONT_PACKAGE[1], font_package))
    files = [data_file(args.font, "font-subset.ttf", "SPDXRef-File-font-subset", FONT_PACKAGE[1],
                       "the characters the program shows, cut from WenQuanYi Micro Hei")]
    relationships.append({"spdxElementId": "SPDXRef-File-font-subset", "relationshipType": "GENERATED_FROM",
                          "relatedSpdxElement": font_package})
    for skin in args.skin:
        name = os.path.basename(skin)
        files.append(data_file(skin, name, spdx_id("File", "skin-" + name.replace("@", "-at-")), "NOASSERTION",
                               "the window's skin: markup and images, a 7z archive"))
    for entry in files:
        relationships.append({"spdxElementId": top, "relationshipType": "CONTAINS",
                              "relatedSpdxElement": entry["SPDXID"]})

    created = datetime.datetime.fromtimestamp(int(args.created), datetime.timezone.utc)
    return {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": file_name,
        # Unique for every different file, the same for the same file.
        "documentNamespace": "https://spdx.org/spdxdocs/%s-%s" % (file_name, file_sha256),
        "creationInfo": {"created": created.strftime("%Y-%m-%dT%H:%M:%SZ"),
                         "creators": ["Tool: lumetravox-package"]},
        "hasExtractedLicensingInfos": [PUBLIC_DOMAIN],
        "packages": packages,
        "files": files,
        "relationships": relationships,
    }


def main():
    parser = argparse.ArgumentParser()
    for option in ("file", "sources", "build-root", "revision", "created", "font", "out"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--skin", action="append", required=True)
    args = parser.parse_args()
    text = json.dumps(document(args), indent=2, sort_keys=True, ensure_ascii=False) + "\n"
    with open(args.out + ".tmp", "w", encoding="utf-8") as handle:
        handle.write(text)
    os.replace(args.out + ".tmp", args.out)


if __name__ == "__main__":
    main()
