#!/usr/bin/env python3
"""Checks the bill of materials of the single file against the file and the link that made it:

  - it is an SPDX 2.3 JSON document a scanner reads: the required fields of the document, of each
    package and file, unique identifiers of the right form, relationships between elements that
    exist, licence expressions of SPDX identifiers (LicenseRef- ones defined in the document)
  - it describes the file: its name and SHA-256
  - its libraries are exactly the archives the link map shows code was taken from (the program's
    own archives, in the build folder, aside), each with a version, its Debian source package and
    a package URL, and contained in the file
  - its data files are the font subset and skin packages of the build, their bytes inside the file
  - the last line of -help names every library's source package and version

    spdx_check.py DOCUMENT FILE LINK-MAP BUILD-FOLDER HELP-OUTPUT DATA-FILE...
"""
import hashlib
import json
import os
import re
import sys

ID = re.compile(r"^SPDXRef-[A-Za-z0-9.-]+$")
LICENCE_TOKEN = re.compile(r"\(|\)|[A-Za-z0-9.+-]+")
OPERATORS = {"AND", "OR", "WITH"}
# The licences and exceptions this document may use: SPDX list identifiers.
SPDX_IDS = {"Apache-2.0", "BSD-2-Clause", "curl", "FTL", "GPL-2.0-or-later", "GPL-3.0-only",
            "GPL-3.0-or-later", "LGPL-2.1-or-later", "MIT", "Unlicense", "Zlib", "CC0-1.0",
            "GCC-exception-3.1", "Font-exception-2.0"}
DATE = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")

problems = []


def problem(text):
    problems.append(text)


def require(element, fields, where):
    for field in fields:
        if field not in element or element[field] in ("", None, []):
            problem("%s has no %s" % (where, field))


def check_licence(expression, where, refs):
    if expression in ("NOASSERTION", "NONE"):
        return
    tokens = LICENCE_TOKEN.findall(expression)
    if "".join(tokens) != expression.replace(" ", ""):
        problem("%s: licence %r has characters no expression has" % (where, expression))
    depth, expect_term = 0, True
    for token in tokens:
        if token == "(":
            depth += 1
        elif token == ")":
            depth -= 1
            expect_term = False
        elif token in OPERATORS:
            if expect_term:
                problem("%s: licence %r has an operator where a licence belongs" % (where, expression))
            expect_term = True
        else:
            if not expect_term:
                problem("%s: licence %r has two licences without an operator" % (where, expression))
            if token not in SPDX_IDS and token not in refs:
                problem("%s: licence %r names %s, no SPDX identifier" % (where, expression, token))
            expect_term = False
        if depth < 0:
            problem("%s: licence %r closes a bracket it never opened" % (where, expression))
    if depth or expect_term:
        problem("%s: licence %r is incomplete" % (where, expression))


def check_structure(doc):
    require(doc, ["spdxVersion", "dataLicense", "SPDXID", "name", "documentNamespace", "creationInfo"], "document")
    if doc.get("spdxVersion") != "SPDX-2.3" or doc.get("dataLicense") != "CC0-1.0":
        problem("document is not SPDX-2.3 with data licence CC0-1.0")
    if doc.get("SPDXID") != "SPDXRef-DOCUMENT":
        problem("document's SPDXID is not SPDXRef-DOCUMENT")
    if "#" in doc.get("documentNamespace", "#") or not re.match(r"^[a-z]+:", doc.get("documentNamespace", "")):
        problem("documentNamespace is no URI without a fragment")
    info = doc.get("creationInfo", {})
    if not DATE.match(info.get("created", "")) or not info.get("creators"):
        problem("creationInfo needs a UTC 'created' and creators")
    refs = set()
    for extracted in doc.get("hasExtractedLicensingInfos", []):
        require(extracted, ["licenseId", "extractedText"], "extracted licence")
        if not extracted.get("licenseId", "").startswith("LicenseRef-"):
            problem("extracted licence %r is not a LicenseRef-" % extracted.get("licenseId"))
        refs.add(extracted.get("licenseId"))
    ids = ["SPDXRef-DOCUMENT"]
    for package in doc.get("packages", []):
        where = "package %s" % package.get("name")
        require(package, ["SPDXID", "name", "downloadLocation"], where)
        ids.append(package.get("SPDXID"))
        for field in ("licenseConcluded", "licenseDeclared"):
            if field in package:
                check_licence(package[field], where, refs)
        if package.get("filesAnalyzed", True):
            problem("%s: files analysed but no verification code" % where)
    for entry in doc.get("files", []):
        where = "file %s" % entry.get("fileName")
        require(entry, ["SPDXID", "fileName", "checksums"], where)
        ids.append(entry.get("SPDXID"))
        if "SHA1" not in {c.get("algorithm") for c in entry.get("checksums", [])}:
            problem("%s has no SHA1 checksum" % where)
        check_licence(entry.get("licenseConcluded", "NOASSERTION"), where, refs)
    for spdx_id in ids:
        if not ID.match(spdx_id or ""):
            problem("identifier %r is not of the form SPDXRef-[A-Za-z0-9.-]+" % spdx_id)
    if len(ids) != len(set(ids)):
        problem("identifiers are not unique")
    for relation in doc.get("relationships", []):
        require(relation, ["spdxElementId", "relationshipType", "relatedSpdxElement"], "relationship")
        for end in (relation.get("spdxElementId"), relation.get("relatedSpdxElement")):
            if end not in ids:
                problem("relationship names %s, which the document does not have" % end)


def linked_archives(link_map, build_folder):
    """Basenames of the archives the link took members from, outside the build folder."""
    archives = set()
    build_folder = os.path.realpath(build_folder)
    with open(link_map, encoding="utf-8", errors="replace") as handle:
        for line in handle:
            if line.startswith("Allocating common symbols") or line.startswith("Discarded input sections"):
                break
            match = re.match(r"^(\S+\.a)\(", line)
            # The program's own archives are named relative to the build folder, where the link ran.
            if match and not os.path.realpath(os.path.join(build_folder, match.group(1))).startswith(
                    build_folder + os.sep):
                archives.add(os.path.basename(match.group(1)))
    return archives


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def main():
    document_path, file_path, link_map, build_folder, help_path = sys.argv[1:6]
    data_paths = sys.argv[6:]
    with open(document_path, encoding="utf-8") as handle:
        doc = json.load(handle)
    with open(file_path, "rb") as handle:
        file_bytes = handle.read()
    check_structure(doc)

    by_id = {p["SPDXID"]: p for p in doc.get("packages", []) if "SPDXID" in p}
    described = [r["relatedSpdxElement"] for r in doc.get("relationships", [])
                 if r.get("relationshipType") == "DESCRIBES" and r.get("spdxElementId") == "SPDXRef-DOCUMENT"]
    top = by_id.get(described[0]) if len(described) == 1 else None
    if not top:
        problem("the document describes no one package")
        top = {}
    if top.get("packageFileName") != os.path.basename(file_path):
        problem("the described package is %r, not the file" % top.get("packageFileName"))
    if {"algorithm": "SHA256", "checksumValue": sha256(file_bytes)} not in top.get("checksums", []):
        problem("the described package's SHA-256 is not the file's")
    contained = {r["relatedSpdxElement"] for r in doc.get("relationships", [])
                 if r.get("relationshipType") == "CONTAINS" and r.get("spdxElementId") == top.get("SPDXID")}

    libraries = [p for p in doc.get("packages", []) if p.get("primaryPackagePurpose") == "LIBRARY"]
    listed = {p.get("packageFileName") for p in libraries}
    linked = linked_archives(link_map, build_folder)
    if not linked:
        problem("the link map shows no archive: is it the single file's?")
    for name in sorted(linked - listed):
        problem("the link took code from %s, which the bill of materials does not name" % name)
    for name in sorted(listed - linked):
        problem("the bill of materials names %s, from which the link took nothing" % name)
    with open(help_path, encoding="utf-8") as handle:
        help_lines = handle.read().rstrip("\n").splitlines()
    version_line = help_lines[-1] if help_lines else ""
    for library in libraries:
        where = "library %s" % library.get("name")
        require(library, ["versionInfo", "sourceInfo", "externalRefs"], where)
        if library.get("SPDXID") not in contained:
            problem("%s is not contained in the file" % where)
        purls = [r.get("referenceLocator", "") for r in library.get("externalRefs", [])
                 if r.get("referenceType") == "purl"]
        match = re.match(r"^pkg:deb/debian/([^@]+)@", purls[0]) if purls else None
        if not match:
            problem("%s has no Debian package URL" % where)
            continue
        source = match.group(1)
        if "%s %s" % (source, library.get("versionInfo")) not in library.get("sourceInfo", ""):
            problem("%s: its source %s and version do not agree with %r" % (where, source, library.get("sourceInfo")))
        # The libraries built from Debian's sources are on the version line; the compiler's and
        # the C library's own parts are the toolchain's.
        if source not in ("gcc-12", "glibc") and "%s %s" % (source, library.get("versionInfo")) not in version_line:
            problem("the last line of -help (%r) does not name %s %s" % (version_line, source, library.get("versionInfo")))

    files = {os.path.basename(f.get("fileName", "")): f for f in doc.get("files", [])}
    for path in data_paths:
        with open(path, "rb") as handle:
            data = handle.read()
        entry = files.pop(os.path.basename(path), None)
        if entry is None:
            problem("the bill of materials does not name %s" % os.path.basename(path))
            continue
        if {"algorithm": "SHA256", "checksumValue": sha256(data)} not in entry.get("checksums", []):
            problem("%s: its SHA-256 is not the build's" % entry["fileName"])
        if data not in file_bytes:
            problem("%s is not inside the file" % entry["fileName"])
        if entry["SPDXID"] not in contained:
            problem("%s is not contained in the file" % entry["fileName"])
    for name in files:
        problem("the bill of materials names %s, which is not a data file of the build" % name)

    for text in problems:
        print("spdx_check: " + text, file=sys.stderr)
    if not problems:
        print("spdx_check: %d libraries as linked, %d data files, SPDX 2.3" % (len(libraries), len(data_paths)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
