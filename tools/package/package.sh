#!/usr/bin/env bash
# Builds dist/lumetravox_setup, the one file users download: the installer with its skin, icon, a
# Chinese font subset and every library it uses linked in, needing only glibc 2.31 or newer from
# the machine (and, for the window, the machine's libX11 and libXext, loaded when it opens).
#
#   tools/package/package.sh [build-folder]     (./run package; the build folder defaults to build-pkg)
#
# Everything comes from Debian: a Debian 11 root for the C library, Debian's static OpenSSL, zlib
# and xz, and the other libraries built from Debian's source packages; all of it is cached under
# ~/.cache/lumetravox-deps (LUMETRAVOX_DEPS_CACHE), so only the first run fetches and builds them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build_dir="$repo/${1:-build-pkg}"

# shellcheck source=roots.sh
source "$here/roots.sh"
# shellcheck source=toolchain.sh
source "$here/toolchain.sh"
# shellcheck source=build_deps.sh
source "$here/build_deps.sh"

ensure_build_root
ensure_deps

echo "package: building the installer against the Debian 11 root"
# A fresh configure each time: pkg-config answers are cached, and the prefix moves with every new
# version of a library (the compile commands stay the same, so nothing is rebuilt for it).
cmake --fresh -S "$repo" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/SingleFileToolchain.cmake" \
  -DLUMETRAVOX_SINGLE_FILE=ON -DLUMETRAVOX_TESTS=OFF \
  -DLUMETRAVOX_SYSROOT="$build_root" -DLUMETRAVOX_DEPS_PREFIX="$deps_prefix" >/dev/null
cmake --build "$build_dir" --target lumetravox-installer

mkdir -p "$repo/dist"
cp "$build_dir/lumetravox-installer" "$repo/dist/lumetravox_setup.tmp"
mv "$repo/dist/lumetravox_setup.tmp" "$repo/dist/lumetravox_setup"
"$here/check_single_file.sh" "$repo/dist/lumetravox_setup"
echo "package: dist/lumetravox_setup, $(stat -c %s "$repo/dist/lumetravox_setup") bytes"
