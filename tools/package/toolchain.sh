# The compiler setup of the single file, sourced by the other scripts of this folder: the machine's
# g++ (for C++20), with the C library, its start files and every system header taken from the
# Debian 11 build root instead of the machine. -B puts the root's crt files first and -L its
# libraries, so that nothing of the machine's newer glibc is linked in.
# Needs $build_root (roots.sh).

sysroot_flags="--sysroot=$build_root -B$build_root/usr/lib/x86_64-linux-gnu/"
sysroot_libs="$build_root/usr/lib/x86_64-linux-gnu"
# Sections per function and per object, so that the final link drops what the file never calls.
dep_cflags="-O2 -fPIC -ffunction-sections -fdata-sections"

export_dep_toolchain() { # prefix: for building one dependency into the prefix
  local prefix=$1
  export CC="gcc $sysroot_flags" CXX="g++ $sysroot_flags"
  export CFLAGS="$dep_cflags" CXXFLAGS="$dep_cflags"
  export CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib -L$sysroot_libs"
  # pkg-config sees the root's modules and ours only, with the root's paths put under the root.
  export PKG_CONFIG_LIBDIR="$build_root/usr/lib/x86_64-linux-gnu/pkgconfig:$build_root/usr/share/pkgconfig"
  export PKG_CONFIG_SYSROOT_DIR="$build_root" PKG_CONFIG_PATH=""
}
