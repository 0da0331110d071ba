# The libraries that the single file links in. Debian ships them in no form we can link as they
# are: Debian 11's static ones are versions that no longer get security fixes, and static builds
# bring every feature and their own dependencies (libcurl with Kerberos, LDAP and SSH, SDL with its
# audio stack). Each is built here from the newest source package of the current stable release
# (security updates included) with only what the installer uses, against the Debian 11 build root,
# and installed into a prefix that is kept in the dependency cache under a key of the source
# versions and this script: a second run, or CI on a machine that has the cache, builds nothing.
# Needs roots.sh and toolchain.sh; sets $deps_prefix.

# In build order: each may use the ones before it.
dep_sources=(zlib xz-utils openssl curl libsdl2 freetype libarchive pugixml)
deps_script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The newest version of a source package that the archive serves. Its lists may name a newer one
# whose files the mirror does not have (yet): that one is passed over, and said so, rather than
# failing the build or building from lists nobody can fetch.
dep_source_version() { # package
  local package=$1 version uri
  for version in $(in_root "$build_root" apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -urV); do
    uri=$(in_root "$build_root" apt-get source -q --print-uris "$package=$version" 2>/dev/null |
      sed -n "s/^'\([^']*\.dsc\)'.*/\1/p" | head -n 1)
    if [ -n "$uri" ] && curl -fsI -o /dev/null --max-time 60 "$uri"; then
      echo "$version"
      return 0
    fi
    echo "package: the archive lists $package $version but does not serve it; taking the version before it" >&2
  done
  echo "package: the archive serves no source of $package" >&2
  return 1
}

# The source versions to build, "package version" a line.
dep_source_versions() {
  local package version
  for package in "${dep_sources[@]}"; do
    version=$(dep_source_version "$package") || return 1
    printf '%s %s\n' "$package" "$version"
  done
}

fetch_dep_source() { # package version -> unpacked, patched source folder under $build_root/src
  local package=$1 version=$2
  in_root "$build_root" sh -c "mkdir -p /src/$package && cd /src/$package && rm -rf ./* &&
    apt-get source -q $package=$version" >"$deps_log_dir/$package-source.log" 2>&1 ||
    { tail -5 "$deps_log_dir/$package-source.log" >&2; return 1; }
  local source_dir
  source_dir=$(find "$build_root/src/$package" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  # The packaging's patches touch configure.ac and Makefile.am (to add tests); one timestamp for
  # every file keeps make from regenerating the build system with autotools we don't install.
  find "$source_dir" -exec touch -h -d @946684800 {} +
  echo "$source_dir"
}

# zlib: the library only.
build_zlib() { # source prefix
  (cd "$1" && ./configure --prefix="$2" --static && make -j2 libz.a && make install)
}

# liblzma: the library only (libarchive reads the skin's 7z archive, LZMA2 inside, with it).
build_xz_utils() {
  (cd "$1" && ./configure --prefix="$2" --disable-shared --enable-static --with-pic \
    --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-lzma-links \
    --disable-scripts --disable-doc --disable-nls &&
    make -j2 -C src/liblzma && make -C src/liblzma install)
}

# OpenSSL 3: the TLS client of libcurl and the digests, Ed25519 and random numbers the installer
# calls, from the default provider (MD5 is there too, so no legacy provider). No engines, loadable
# modules or protocols nobody offers any more. The configuration file is looked for where Debian
# keeps it, so a machine's system-wide policy (protocol floor, cipher list) applies as it does to
# its own programs.
build_openssl() {
  (cd "$1" && ./Configure linux-x86_64 --prefix="$2" --libdir=lib --openssldir=/usr/lib/ssl \
    no-shared no-module no-engine no-dso no-legacy no-tests no-ssl3 no-ssl3-method no-comp \
    no-dtls no-srp no-gost no-idea no-seed no-mdc2 no-rc5 no-sm2 no-sm3 no-sm4 no-whirlpool \
    no-camellia no-aria no-ct no-srtp no-nextprotoneg no-ui-console no-cms no-ts &&
    make -j2 build_libs && make install_dev) || return 1
  # Its pkg-config files name the prefix, which the build root's pkg-config setup would put under
  # the root: curl is given the prefix instead.
  rm -f "$2"/lib/pkgconfig/openssl.pc "$2"/lib/pkgconfig/libssl.pc "$2"/lib/pkgconfig/libcrypto.pc
}

# libcurl: HTTP(S) and file:// only, TLS through the OpenSSL built here, no built-in certificate
# bundle (the installer finds the machine's at run time, see utils/transfer_settings.cpp).
build_curl() { # source prefix
  (cd "$1" && PKG_CONFIG=false ./configure --prefix="$2" --disable-shared --enable-static --with-pic \
    --with-openssl="$2" --with-zlib="$2" \
    --without-ca-bundle --without-ca-path --without-ca-fallback \
    --disable-ftp --disable-ldap --disable-ldaps --disable-rtsp --disable-dict --disable-telnet \
    --disable-tftp --disable-pop3 --disable-imap --disable-smb --disable-smtp --disable-gopher \
    --disable-mqtt --disable-manual --disable-docs --disable-ntlm-wb --disable-alt-svc --disable-hsts \
    --without-libidn2 --without-librtmp --without-libssh2 --without-libssh --without-libpsl \
    --without-nghttp2 --without-nghttp3 --without-ngtcp2 --without-brotli --without-zstd \
    --without-gssapi --without-libgsasl && make -j2 -C lib && make -C lib install && make -C include install)
}

# SDL2: video on X11 only, with libX11 and libXext loaded when a window is first opened (so the
# unattended mode runs where they are missing); no audio, input devices, renderers or D-Bus.
build_sdl2() {
  (cd "$1" && ./configure --prefix="$2" --disable-shared --enable-static --with-pic \
    --disable-audio --disable-joystick --disable-haptic --disable-hidapi --disable-sensor --disable-power \
    --disable-filesystem --disable-misc --disable-render --disable-video-opengl --disable-video-opengles \
    --disable-video-opengles1 --disable-video-opengles2 --disable-video-vulkan --disable-video-wayland \
    --disable-video-kmsdrm --disable-video-rpi --disable-video-vivante --disable-video-directfb \
    --disable-video-offscreen --disable-video-dummy \
    --enable-video-x11 --enable-x11-shared --enable-video-x11-xshape --disable-video-x11-xcursor \
    --disable-video-x11-xdbe --disable-video-x11-xinput --disable-video-x11-xfixes \
    --disable-video-x11-xrandr --disable-video-x11-scrnsaver \
    --disable-dbus --disable-ime --disable-ibus --disable-fcitx --disable-libudev --disable-libsamplerate \
    --disable-rpath --disable-sdl2-config &&
    make -j2 && make install)
}

# FreeType: TrueType and OpenType outlines with the auto-hinter; no PNG (colour emoji), bzip2,
# Brotli or HarfBuzz. Its gzip reader uses the zlib built here, which the file links anyway
# (without it, FreeType compiles in a copy of its own whose functions clash with zlib's).
build_freetype() {
  (cd "$1" && ZLIB_CFLAGS="-I$2/include" ZLIB_LIBS="-L$2/lib -lz" ./configure --prefix="$2" \
    --disable-shared --enable-static --with-pic \
    --with-zlib=yes --without-bzip2 --without-png --without-harfbuzz --without-brotli &&
    make -j2 && make install)
}

# libarchive: the reader only (the skin package is a 7z archive with LZMA2), with the liblzma and
# zlib built here.
build_archive() {
  (cd "$1" && ./configure --prefix="$2" --disable-shared --enable-static --with-pic \
    --disable-bsdtar --disable-bsdcat --disable-bsdcpio --disable-acl --disable-xattr \
    --with-lzma --with-zlib --without-bz2lib --without-libb2 --without-iconv --without-lz4 --without-zstd \
    --without-cng --without-openssl --without-nettle --without-mbedtls --without-xml2 --without-expat &&
    make -j2 libarchive.la && make install-libLTLIBRARIES install-includeHEADERS)
}

# pugixml: one source file.
build_pugixml() {
  mkdir -p "$2/lib" "$2/include"
  (cd "$1/src" && $CXX $CXXFLAGS -c pugixml.cpp -o pugixml.o && ar rcs "$2/lib/libpugixml.a" pugixml.o &&
    cp pugixml.hpp pugiconfig.hpp "$2/include/")
}

# stb_image and stb_image_write are headers; their code is compiled once from the headers of
# Debian's libstb-dev (installed for the Debian build).
build_stb() { # prefix
  mkdir -p "$1/lib" "$1/include"
  cp /usr/include/stb/stb_image.h /usr/include/stb/stb_image_write.h "$1/include/"
  printf '#define STB_IMAGE_IMPLEMENTATION\n#include "stb_image.h"\n#define STB_IMAGE_WRITE_IMPLEMENTATION\n#include "stb_image_write.h"\n' \
    >"$1/stb.c"
  (cd "$1" && $CC $CFLAGS -I"$1/include" -c stb.c -o stb.o && ar rcs lib/libstb.a stb.o && rm stb.c stb.o)
}

ensure_deps() {
  deps_log_dir="$deps_cache/logs"
  mkdir -p "$deps_log_dir"
  refresh_build_root_sources
  local key versions
  versions=$(dep_source_versions && dpkg-query -W -f='stb ${source:Version}\n' libstb-dev) || return 1
  key=$( (echo "$versions"; dpkg-query -W -f='${Version}\n' gcc-12;
    cat "$deps_script_dir/build_deps.sh" "$deps_script_dir/toolchain.sh") | sha256sum | cut -c1-16)
  deps_prefix="$deps_cache/prefix-$key"
  [ -f "$deps_prefix/.complete" ] && return 0
  echo "package: building the libraries from Debian sources (once per version, into $deps_prefix)"
  rm -rf "$deps_prefix"
  mkdir -p "$deps_prefix"
  (
    export_dep_toolchain "$deps_prefix"
    local builder
    for package in "${dep_sources[@]}"; do
      echo "package:   $package"
      source_dir=$(fetch_dep_source "$package" "$(sed -n "s/^$package //p" <<<"$versions")") || exit 1
      builder=${package#lib}
      "build_${builder//-/_}" "$source_dir" "$deps_prefix" >"$deps_log_dir/$package-build.log" 2>&1 ||
        { tail -30 "$deps_log_dir/$package-build.log" >&2; exit 1; }
    done
    build_stb "$deps_prefix" >"$deps_log_dir/stb-build.log" 2>&1 || { cat "$deps_log_dir/stb-build.log" >&2; exit 1; }
  ) || return 1
  rm -rf "$build_root/src"
  # What went in, for the version line of -help and the bill of materials: "package version" lines.
  echo "$versions" >"$deps_prefix/sources.txt"
  touch "$deps_prefix/.complete"
}
