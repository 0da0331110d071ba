# Debian 11 (bullseye) roots for the single file, sourced by the other scripts of this folder.
#
#   minbase  `debootstrap --variant=minbase bullseye` and nothing else: the oldest system the file
#            must start on, where the tests run it (copies of it, so the cached one stays pristine)
#   x11      minbase plus libx11-6 and libxext6: what a desktop has, for the window tests
#   build    minbase plus the C library's and a few libraries' development files: the file is
#            compiled and linked against its glibc 2.31, so it needs nothing newer from any machine
#
# They live in the dependency cache and are made once; debootstrap and apt-get reach the Debian
# archive this machine's apt is configured with (LUMETRAVOX_DEBIAN_MIRROR and
# LUMETRAVOX_DEBIAN_SECURITY_MIRROR name others), and nothing else.

deps_cache=${LUMETRAVOX_DEPS_CACHE:-$HOME/.cache/lumetravox-deps}
roots_script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
minbase_root=$deps_cache/bullseye-minbase
build_root=$deps_cache/bullseye-build
x11_root=$deps_cache/bullseye-x11

# What the build root adds: glibc's headers and crt files, and the headers of the libraries that
# the file loads at run time when the machine has them (libsystemd, fontconfig, Xlib and Xext).
# Every library linked into the file is built from source (build_deps.sh).
build_root_packages=(
  libc6-dev linux-libc-dev
  libsystemd-dev libfontconfig1-dev libx11-dev libxext-dev
  dpkg-dev xz-utils
)

# Sets $debian_mirror and $debian_security_mirror: the overrides, else the archives of this
# machine's apt sources. Debian 11's security updates are on the security archive as long as it
# carries them; without one, the root has the main archive's Debian 11 only.
find_debian_archives() {
  [ -n "${debian_mirror:-}" ] && return 0
  local configured
  configured=$(/usr/bin/python3 "$roots_script_dir/debian_archives.py" "${LUMETRAVOX_APT_DIR:-/etc/apt}") || return 1
  debian_mirror=${LUMETRAVOX_DEBIAN_MIRROR:-$(sed -n 's/^main //p' <<<"$configured")}
  debian_security_mirror=${LUMETRAVOX_DEBIAN_SECURITY_MIRROR:-$(sed -n 's/^security //p' <<<"$configured")}
  if [ -z "$debian_mirror" ]; then
    echo "package: no Debian archive found in this machine's apt sources (${LUMETRAVOX_APT_DIR:-/etc/apt});" \
      "set LUMETRAVOX_DEBIAN_MIRROR to one (and LUMETRAVOX_DEBIAN_SECURITY_MIRROR to its security archive)" >&2
    return 1
  fi
}

# The sources of the libraries built here come from the current stable release with its security
# updates (the same versions as the Debian build of the installer); the build root only fetches
# and unpacks them.
build_root_sources() {
  echo "deb $debian_mirror bullseye main"
  [ -n "${debian_security_mirror:-}" ] && echo "deb $debian_security_mirror bullseye-security main"
  echo "deb-src $debian_mirror bookworm main"
  echo "deb-src $debian_mirror bookworm-updates main"
  [ -n "${debian_security_mirror:-}" ] && echo "deb-src $debian_security_mirror bookworm-security main"
  return 0
}

in_root() { # root, command... (as root, with the host's name service for apt)
  local root=$1; shift
  chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C DEBIAN_FRONTEND=noninteractive "$@"
}

ensure_minbase_root() {
  [ -f "$minbase_root/.complete" ] && return 0
  find_debian_archives || return 1
  echo "package: making the Debian 11 minbase root (debootstrap, once)"
  rm -rf "$minbase_root.tmp"
  mkdir -p "$deps_cache"
  nice -n 19 debootstrap --variant=minbase bullseye "$minbase_root.tmp" "$debian_mirror" >"$deps_cache/debootstrap.log" 2>&1 ||
    { tail -20 "$deps_cache/debootstrap.log" >&2; return 1; }
  rm -rf "$minbase_root"
  mv "$minbase_root.tmp" "$minbase_root"
  touch "$minbase_root/.complete"
}

ensure_build_root() {
  ensure_minbase_root
  find_debian_archives || return 1
  # The archive is not part of the stamp: another mirror serves the same packages, and the lists
  # are brought up to date on every run (refresh_build_root_sources).
  local stamp="${build_root_packages[*]}"
  [ -f "$build_root/.complete" ] && [ "$(cat "$build_root/.complete")" = "$stamp" ] && return 0
  echo "package: making the build root (minbase + development files, once)"
  rm -rf "$build_root.tmp"
  cp -a "$minbase_root" "$build_root.tmp"
  rm -f "$build_root.tmp/.complete"
  cp /etc/resolv.conf "$build_root.tmp/etc/resolv.conf"
  build_root_sources >"$build_root.tmp/etc/apt/sources.list"
  in_root "$build_root.tmp" apt-get update -q >"$deps_cache/build-root.log" 2>&1 &&
    in_root "$build_root.tmp" apt-get install -y -q --no-install-recommends "${build_root_packages[@]}" \
      >>"$deps_cache/build-root.log" 2>&1 ||
    { tail -20 "$deps_cache/build-root.log" >&2; return 1; }
  # The linker reads this root from outside: links that point at absolute paths would lead it into
  # the host's own /lib, so they are made relative.
  local link target
  while IFS= read -r link; do
    target=$(readlink "$link")
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$build_root.tmp$target")" "$link"
  done < <(find "$build_root.tmp/usr/lib64" "$build_root.tmp/usr/lib/x86_64-linux-gnu" -maxdepth 1 -type l -lname '/*')
  rm -rf "$build_root"
  mv "$build_root.tmp" "$build_root"
  printf '%s' "$stamp" >"$build_root/.complete"
}

# The build root's package lists as the archive has them now, so that a security update published
# since the root was made changes the versions asked for (and the dependency cache's key). Without
# the network, the lists of the last update stand.
refresh_build_root_sources() {
  find_debian_archives || return 1
  build_root_sources >"$build_root/etc/apt/sources.list"
  cp /etc/resolv.conf "$build_root/etc/resolv.conf"
  in_root "$build_root" apt-get update -q >"$deps_cache/build-root-update.log" 2>&1 ||
    echo "package: could not bring the build root's package lists up to date (see $deps_cache/build-root-update.log);" \
      "using the lists of the last update" >&2
}

ensure_x11_root() {
  ensure_minbase_root
  [ -f "$x11_root/.complete" ] && return 0
  echo "package: making the Debian 11 root with libX11 and libXext (once)"
  rm -rf "$x11_root.tmp"
  cp -a "$minbase_root" "$x11_root.tmp"
  rm -f "$x11_root.tmp/.complete"
  cp /etc/resolv.conf "$x11_root.tmp/etc/resolv.conf"
  in_root "$x11_root.tmp" apt-get update -q >"$deps_cache/x11-root.log" 2>&1 &&
    in_root "$x11_root.tmp" apt-get install -y -q --no-install-recommends libx11-6 libxext6 >>"$deps_cache/x11-root.log" 2>&1 ||
    { tail -20 "$deps_cache/x11-root.log" >&2; return 1; }
  in_root "$x11_root.tmp" apt-get clean
  rm -rf "$x11_root"
  mv "$x11_root.tmp" "$x11_root"
  touch "$x11_root/.complete"
}
