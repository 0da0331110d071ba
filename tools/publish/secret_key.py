"""Tells a minisign secret key from anything else a maker might pass by mistake.

minisign would say only "Wrong password" or "Unsupported format" much later, after asking for a
password; a maker who passed the public half, or a signature, deserves to hear what it was.
"""
import base64
import binascii

# The second line of a secret key file is the base64 of: the signature algorithm "Ed", the key
# derivation ("Sc" for scrypt when the key has a password, two zero bytes when it has none), the
# checksum algorithm "B2", then the salt, the scrypt limits and the encrypted key: 158 bytes.
_SECRET_KEY_LENGTH = 158
_PUBLIC_KEY_LENGTH = 42
_SIGNATURE_LENGTH = 74
# Far larger than any key file; a bigger file is certainly something else.
_MOST_BYTES_READ = 4096


def _decoded(line):
    try:
        return base64.b64decode(line.strip(), validate=True)
    except (binascii.Error, ValueError):
        return b""


def problem(path):
    """Why the file at `path` can't be a minisign secret key, or None when it is one."""
    try:
        with open(path, "rb") as file:
            head = file.read(_MOST_BYTES_READ + 1)
    except IsADirectoryError:
        return f"{path} is a folder, not a minisign secret key"
    except OSError as error:
        return f"{path} can't be read: {error.strerror}"
    if len(head) > _MOST_BYTES_READ:
        return f"{path} is not a minisign secret key (far too long for one)"
    lines = head.split(b"\n")
    if len(lines) < 2 or not lines[0].startswith(b"untrusted comment:"):
        return f"{path} is not a minisign secret key (it has no \"untrusted comment:\" line first)"
    key = _decoded(lines[1])
    if len(key) == _SECRET_KEY_LENGTH and key[:2] == b"Ed" and key[2:4] in (b"Sc", b"\0\0") and key[4:6] == b"B2":
        return None
    if len(key) == _PUBLIC_KEY_LENGTH and key[:2] == b"Ed":
        return f"{path} is a minisign public key: give the secret key (the file minisign -G wrote with -s)"
    if len(key) == _SIGNATURE_LENGTH and key[:2] in (b"Ed", b"ED"):
        return f"{path} is a minisign signature, not a secret key"
    return f"{path} is not a minisign secret key"

