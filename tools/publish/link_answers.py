"""What the link answers: an nginx configuration, and the rules files of static hosts.

The link is the one address every installer asks; it answers 302 with the current release's digest
address and is never cached, so a switch reaches every installer at once. A digest address names
its bytes, so it never changes and caches keep it for a year; the signature beside it is made anew
when a maker rolls back to that release, so caches must ask before they reuse it. Each release
still in the published folder keeps its addresses: installers that began with it finish with it.
"""
import os
import tempfile

from release_copies import DIGEST_FOLDER

IMMUTABLE = "public, max-age=31536000, immutable"
NEVER_STORED = "no-store"
REVALIDATED = "no-cache"


def releases(out, name):
    """The digest folders in `out` that hold the package `name`, sorted."""
    found = []
    for entry in os.listdir(out):
        path = os.path.join(out, entry, name)
        if DIGEST_FOLDER.match(entry) and os.path.isfile(path) and not os.path.islink(path):
            found.append(entry)
    return sorted(found)


def _address_lines(digests, name):
    for digest in digests:
        yield f"/{digest}/{name}", IMMUTABLE
        yield f"/{digest}/{name}.minisig", REVALIDATED


def nginx_conf(out, link, name, current, digests):
    """Locations for a server block: the link, and every release's package and signature.

    Exact locations take precedence over every other kind in the including server, so whatever
    else it serves can't shadow these answers.
    """
    root = os.path.abspath(out)
    lines = [
        f"# {name} as tools/publish made it: include this file in a server block and reload nginx.",
        "# The file is replaced whole at every publish; edit the publish instead.",
        f"# Current release: /{current}/{name}",
        "",
        "# The link answers with the current release and is never stored, so a switch reaches every",
        "# installer at once. The redirect is relative: it holds behind a proxy or TLS terminator.",
        f"location = {link} {{",
        "    absolute_redirect off;",
        f"    add_header Cache-Control \"{NEVER_STORED}\" always;",
        f"    return 302 /{current}/{name};",
        "}",
        "",
        "# Every release still published, by digest. The bytes at a digest address never change; the",
        "# signature beside them is made anew when a release is signed again, so caches ask first.",
        "# Packages go out as they are: a compressed answer could not honour a byte range.",
    ]
    for address, cache in _address_lines(digests, name):
        signature = address.endswith(".minisig")
        lines += [
            f"location = {address} {{",
            f"    root \"{root}\";",
            "    types { }",
            f"    default_type {'text/plain' if signature else 'application/octet-stream'};",
            "    gzip off;",
            f"    add_header Cache-Control \"{cache}\";",
            "}",
        ]
    return "\n".join(lines) + "\n"


def redirect_rules(link, name, current):
    """A `_redirects` file in the form static hosts and CDNs read: path, target, status."""
    return (f"# {name}: the link answers with the current release (made by tools/publish)\n"
            f"{link} /{current}/{name} 302\n")


def header_rules(link, name, digests):
    """A `_headers` file in the same hosts' form: each path, then its headers indented."""
    text = f"# {name}: how long caches may keep each address (made by tools/publish)\n"
    text += f"{link}\n  Cache-Control: {NEVER_STORED}\n"
    for address, cache in _address_lines(digests, name):
        text += f"{address}\n  Cache-Control: {cache}\n"
    return text


def write_whole(path, text):
    """Writes a temporary file beside `path` and renames it over: readers (nginx reloading, an
    upload) see the old answer or the new one, never a mixture."""
    folder = os.path.dirname(path)
    descriptor, temporary = tempfile.mkstemp(prefix=f".{os.path.basename(path)}.", dir=folder)
    try:
        with os.fdopen(descriptor, "w", encoding="utf-8") as file:
            file.write(text)
            file.flush()
            os.fsync(file.fileno())
        os.chmod(temporary, 0o644)
        os.replace(temporary, path)
    except BaseException:
        if os.path.lexists(temporary):
            os.unlink(temporary)
        raise
