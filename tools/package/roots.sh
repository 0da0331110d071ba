# Debian 11 (bullseye) roots for the single file, sourced by the other scripts of this folder.
#
#   minbase  `debootstrap --variant=minbase bullseye` and nothing else: the oldest system the file
#            must start on, where the tests run it (copies of it, so the cached one stays pristine)
#   x11      minbase plus libx11-6 and libxext6: what a desktop has, for the window tests
#   build    minbase plus the C library's and a few libraries' development files: the file is
#            compiled and linked against its glibc 2.31, so it needs nothing newer from any machine
#
# Both live in the dependency cache and are made once; debootstrap and apt-get reach Debian's
# archive only.

deps_cache=${LUMETRAVOX_DEPS_CACHE:-$HOME/.cache/lumetravox-deps}
debian_mirror=${LUMETRAVOX_DEBIAN_MIRROR:-http://deb.debian.org/debian}
minbase_root=$deps_cache/bullseye-minbase
build_root=$deps_cache/bullseye-build
x11_root=$deps_cache/bullseye-x11

# What the build root adds: glibc's headers and crt files, the static libraries Debian ships and
# that we link as they are (OpenSSL, zlib, xz), and the headers of the libraries that the file
# loads at run time when the machine has them (libsystemd, fontconfig, Xlib and Xext).
build_root_packages=(
  libc6-dev linux-libc-dev libssl-dev zlib1g-dev liblzma-dev
  libsystemd-dev libfontconfig1-dev libx11-dev libxext-dev
  dpkg-dev xz-utils
)

# The sources of the libraries built here come from the current stable release (the same versions
# as the Debian build of the installer); the build root only fetches and unpacks them.
build_root_sources="deb http://deb.debian.org/debian bullseye main
deb http://deb.debian.org/debian-security bullseye-security main
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian-security bookworm-security main"

in_root() { # root, command... (as root, with the host's name service for apt)
  local root=$1; shift
  chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C DEBIAN_FRONTEND=noninteractive "$@"
}

ensure_minbase_root() {
  [ -f "$minbase_root/.complete" ] && return 0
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
  local stamp="${build_root_packages[*]}|$build_root_sources"
  [ -f "$build_root/.complete" ] && [ "$(cat "$build_root/.complete")" = "$stamp" ] && return 0
  echo "package: making the build root (minbase + development files, once)"
  rm -rf "$build_root.tmp"
  cp -a "$minbase_root" "$build_root.tmp"
  rm -f "$build_root.tmp/.complete"
  cp /etc/resolv.conf "$build_root.tmp/etc/resolv.conf"
  printf '%s\n' "$build_root_sources" >"$build_root.tmp/etc/apt/sources.list"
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
