#!/usr/bin/python3
"""Publishes a release of the setup package into a folder that nginx or a static host serves.

The package goes to DIR/<md5>/NAME and DIR/<sha256>/NAME, signed beside each copy with the maker's
minisign key; then the link's answer switches to it, in one rename each: DIR/nginx/lumetravox.conf
for nginx, DIR/_redirects and DIR/_headers for static hosts. Releases published before stay where
they are, so installers already downloading one finish with it.
"""
import argparse
import os
import re
import shutil
import sys

# Running from the source tree: no compiled caches beside the sources.
sys.dont_write_bytecode = True

import link_answers  # noqa: E402
import release_copies  # noqa: E402
import secret_key  # noqa: E402
from release_copies import PublishError  # noqa: E402

DEFAULT_LINK = "/software/226"
DEFAULT_NAME = "lumetravox_setup.exe"
NGINX_CONF = os.path.join("nginx", "lumetravox.conf")

# The link and the name are written into nginx's configuration and the hosts' rules files: only
# characters that need no quoting in any of them.
LINK = re.compile(r"^/[A-Za-z0-9._~/-]*$")
NAME = re.compile(r"^[A-Za-z0-9][A-Za-z0-9._+-]*$")
# nginx reads "$" in a root as a variable and has no escape for it, nor for a line break.
ROOT_UNSAFE = re.compile(r"[\"\\$\x00-\x1f\x7f]")

USAGE_END = """\
what it writes (and replaces atomically at every publish):
  DIR/<md5>/NAME, DIR/<sha256>/NAME     the package at its digest addresses
  ...NAME.minisig beside each           its signature (minisign's default trusted comment)
  DIR/nginx/lumetravox.conf             locations to include in a server block; then reload nginx
  DIR/_redirects, DIR/_headers          the same answers for static hosts and CDNs

A key with a password: minisign asks for it on this terminal. To roll back, publish the older
package again (DIR/<md5>/NAME is fine as PACKAGE): it is signed anew with a fresh timestamp, which
installers that took a newer release require.

exit status: 0 published, 1 refused or failed (the message says which), 2 bad arguments"""


def arguments(argv):
    parser = argparse.ArgumentParser(
        prog="publish", formatter_class=argparse.RawDescriptionHelpFormatter,
        usage="%(prog)s PACKAGE --key maker.key --out DIR [--link /software/226] [--name lumetravox_setup.exe]",
        description="Publishes a release of the setup package for the installer's download link.",
        epilog=USAGE_END)
    parser.add_argument("package", metavar="PACKAGE", help="the setup package to publish")
    parser.add_argument("--key", required=True, help="the maker's minisign secret key (never copied into DIR)")
    parser.add_argument("--out", required=True, metavar="DIR", help="the folder the web server or host serves")
    parser.add_argument("--link", default=DEFAULT_LINK, help=f"the link path installers ask (default {DEFAULT_LINK})")
    parser.add_argument("--name", default=DEFAULT_NAME, help=f"the package's file name (default {DEFAULT_NAME})")
    return parser.parse_args(argv)


def _inside(path, folder):
    return os.path.commonpath([path, folder]) == folder


def check(args):
    """Refuses, before anything is written, what would publish the wrong thing or nothing."""
    if not os.path.exists(args.package):
        raise PublishError(f"{args.package}: no such file")
    if not os.path.isfile(args.package):
        raise PublishError(f"{args.package} is not a file")
    if not os.access(args.package, os.R_OK):
        raise PublishError(f"{args.package} can't be read")
    if problem := secret_key.problem(args.key):
        raise PublishError(problem)
    if os.path.exists(args.out) and not os.path.isdir(args.out):
        raise PublishError(f"{args.out} is a file, not a folder: --out names the folder to publish into")
    out = os.path.realpath(args.out)
    if _inside(os.path.realpath(args.key), out):
        raise PublishError(f"{args.key} is inside {args.out}, which is published: keep the secret key elsewhere")
    if ROOT_UNSAFE.search(out):
        raise PublishError(f"{out}: nginx can't be given a folder whose path holds '\"', '\\', '$' or a control "
                           "character; publish into another folder")
    if not LINK.match(args.link) or "//" in args.link:
        raise PublishError(f"--link {args.link}: a path beginning with / of letters, digits and . _ ~ - / only")
    if not NAME.match(args.name) or args.name.endswith(".minisig"):
        raise PublishError(f"--name {args.name}: a file name of letters, digits and . _ + - only")
    if release_copies.DIGEST_FOLDER.match(args.link.strip("/").split("/")[0]):
        raise PublishError(f"--link {args.link} would fall among the digest addresses")


def switch_link(out, link, name, current):
    """Writes the answers of the link for the current release; each file is replaced in one step."""
    digests = link_answers.releases(out, name)
    conf = os.path.join(out, NGINX_CONF)
    os.makedirs(os.path.dirname(conf), exist_ok=True)
    link_answers.write_whole(conf, link_answers.nginx_conf(out, link, name, current, digests))
    link_answers.write_whole(os.path.join(out, "_redirects"), link_answers.redirect_rules(link, name, current))
    link_answers.write_whole(os.path.join(out, "_headers"), link_answers.header_rules(link, name, digests))
    return conf


def publish(args):
    os.makedirs(args.out, exist_ok=True)
    out = os.path.realpath(args.out)
    staging, release = release_copies.stage(args.package, out, args.name)
    try:
        release_copies.sign(release, args.key, args.name)
        addresses = release_copies.place(release, out, args.name)
    finally:
        shutil.rmtree(staging, ignore_errors=True)
    conf = switch_link(out, args.link, args.name, release.md5)
    print(f"published {args.name} ({release.size} bytes), signed \"{release.trusted_comment}\"")
    for address in addresses:
        print(f"  {address} and {address}.minisig")
    print(f"link {args.link} -> {addresses[0]}")
    print(f"  nginx: {conf} (include it in a server block; reload nginx to switch: nginx -s reload)")
    print(f"  static hosts: {os.path.join(out, '_redirects')}, {os.path.join(out, '_headers')}")


def main(argv):
    args = arguments(argv)
    try:
        check(args)
        publish(args)
    except PublishError as error:
        print(f"publish: {error}", file=sys.stderr)
        return 1
    except OSError as error:
        print(f"publish: {error.filename or args.out}: {error.strerror}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("publish: interrupted; the link was not switched", file=sys.stderr)
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
