#!/usr/bin/env bash
# Builds dist/lumetravox_setup, the one file users download: the installer with its skin, icon, a
# Chinese font subset and every library it uses linked in, needing only glibc 2.31 or newer from
# the machine (and, for the window, the machine's libX11 and libXext, loaded when it opens).
#
#   tools/package/package.sh [build-folder]     (./run package; the build folder defaults to build-pkg)
#
# Everything comes from Debian: a Debian 11 root for the C library, and every library built from
# the current stable release's source packages; all of it is cached under ~/.cache/lumetravox-deps
# (LUMETRAVOX_DEPS_CACHE), so only the first run fetches and builds them. Beside the file,
# lumetravox_setup.spdx.json lists what is inside it (SPDX 2.3).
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

# LUMETRAVOX_DIST_DIR: another folder for the file and its bill of materials (a second build to
# compare with the first, or one that must not replace the file others are testing).
dist_dir=${LUMETRAVOX_DIST_DIR:-$repo/dist}
mkdir -p "$dist_dir"
cp "$build_dir/lumetravox-installer" "$dist_dir/lumetravox_setup.tmp"
mv "$dist_dir/lumetravox_setup.tmp" "$dist_dir/lumetravox_setup"
"$here/check_single_file.sh" "$dist_dir/lumetravox_setup"

# The bill of materials beside it, dated by the commit it was built from (the same file, the same
# document).
revision=$(git -C "$repo" rev-parse HEAD 2>/dev/null || echo unknown)
created=${SOURCE_DATE_EPOCH:-$(git -C "$repo" log -1 --format=%ct 2>/dev/null || echo 0)}
/usr/bin/python3 "$here/spdx_document.py" --file "$dist_dir/lumetravox_setup" \
  --sources "$deps_prefix/sources.txt" --build-root "$build_root" --revision "$revision" --created "$created" \
  --font "$build_dir/font-subset.ttf" --skin "$build_dir/src/ui/skin.7z" --skin "$build_dir/src/ui/skin@2x.7z" \
  --out "$dist_dir/lumetravox_setup.spdx.json"
echo "package: $dist_dir/lumetravox_setup, $(stat -c %s "$dist_dir/lumetravox_setup") bytes, and its bill of materials" \
  "$dist_dir/lumetravox_setup.spdx.json"
