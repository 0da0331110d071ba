"""The package at its digest addresses, with its signature beside each copy.

Everything is made in a staging folder inside the published folder first and renamed into place
afterwards, so a reader (nginx, an upload to a static host) never sees half a file, and a maker
who mistypes the key's password leaves the published folder as it was.
"""
import hashlib
import os
import re
import shutil
import subprocess
import tempfile

DIGEST_FOLDER = re.compile(r"^(?:[0-9a-f]{32}|[0-9a-f]{64})$")
_CHUNK = 1 << 20
# Readable by the web server's own user whatever the maker's umask is: a release nginx can't read
# answers 403 to every installer.
_FILE_MODE = 0o644
_FOLDER_MODE = 0o755


class PublishError(Exception):
    """A step that failed; its text says what and why, and nothing was switched."""


class Release:
    """The staged copy of the package, its digests and its signature."""

    def __init__(self, staged, md5, sha256, size):
        self.staged = staged
        self.md5 = md5
        self.sha256 = sha256
        self.size = size
        self.signature = staged + ".minisig"
        self.trusted_comment = ""


def file_digests(path):
    """(MD5, SHA-256, length) of the file, read once."""
    md5, sha256, size = hashlib.md5(), hashlib.sha256(), 0
    with open(path, "rb") as file:
        while chunk := file.read(_CHUNK):
            md5.update(chunk)
            sha256.update(chunk)
            size += len(chunk)
    return md5.hexdigest(), sha256.hexdigest(), size


def stage(package, out, name):
    """Copies the package into a fresh staging folder in `out` under its published name.

    The digests are taken of the copy, not of the maker's file: what is named is what is served,
    even when the maker's file changes while this runs.
    """
    staging = tempfile.mkdtemp(prefix=".publish-", dir=out)
    staged = os.path.join(staging, name)
    shutil.copyfile(package, staged)
    os.chmod(staged, _FILE_MODE)
    return staging, Release(staged, *file_digests(staged))


def sign(release, key, name):
    """Signs the staged copy with minisign and its default trusted comment.

    minisign runs on this terminal: it asks for the key's password itself when the key has one.
    The comment names the file being signed, so it is signed under the name it is served with.
    """
    if shutil.which("minisign") is None:
        raise PublishError("minisign is not installed (apt-get install minisign, or ./run deps)")
    done = subprocess.run(["minisign", "-S", "-s", key, "-m", release.staged, "-x", release.signature], check=False)
    if done.returncode != 0 or not os.path.isfile(release.signature):
        raise PublishError(f"minisign could not sign the package (exit {done.returncode}); nothing was published")
    os.chmod(release.signature, _FILE_MODE)
    release.trusted_comment = _checked_trusted_comment(release.signature, name)


def _checked_trusted_comment(signature, name):
    # Installers that hold the maker's key take a signature only when its trusted comment names
    # this file and the time of signing; a minisign that wrote anything else must not be published.
    with open(signature, encoding="utf-8", errors="replace") as file:
        lines = file.read().split("\n")
    mark = "trusted comment: "
    comment = lines[2][len(mark):] if len(lines) > 2 and lines[2].startswith(mark) else ""
    fields = comment.split("\t")
    timestamp = fields[0][len("timestamp:"):] if fields[0].startswith("timestamp:") else ""
    if not (timestamp.isdigit() and f"file:{name}" in fields):
        raise PublishError(f"minisign wrote the trusted comment \"{comment}\", not timestamp:N<TAB>file:{name}; "
                           "nothing was published")
    return comment


def _replace_with(source, target, link):
    # A new name in the target's folder, renamed over the target: readers see the old file or the
    # new one, never a partial one. A hard link saves a second copy of a large package.
    temporary = os.path.join(os.path.dirname(target), f".{os.path.basename(target)}.{os.urandom(6).hex()}")
    try:
        if link:
            try:
                os.link(source, temporary)
            except OSError:
                shutil.copyfile(source, temporary)
        else:
            shutil.copyfile(source, temporary)
        os.chmod(temporary, _FILE_MODE)
        os.replace(temporary, target)
    except BaseException:
        if os.path.lexists(temporary):
            os.unlink(temporary)
        raise


def _holds(path, release):
    return os.path.isfile(path) and not os.path.islink(path) and \
        file_digests(path) == (release.md5, release.sha256, release.size)


def place(release, out, name):
    """Puts the package and its signature at both digest addresses; the addresses' paths."""
    addresses = []
    for digest in (release.md5, release.sha256):
        folder = os.path.join(out, digest)
        if not os.path.isdir(folder):
            os.mkdir(folder)
            os.chmod(folder, _FOLDER_MODE)
        package = os.path.join(folder, name)
        # A release published before keeps its file (and the caches' copies of it stay right); only
        # its signature is made anew, as a roll-back needs.
        if not _holds(package, release):
            _replace_with(release.staged, package, link=True)
        _replace_with(release.signature, package + ".minisig", link=False)
        addresses.append(f"/{digest}/{name}")
    return addresses
