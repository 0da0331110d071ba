# The single file users download (LUMETRAVOX_SINGLE_FILE, made by tools/package/package.sh): the
# same sources as the Debian build, linked against the static libraries of LUMETRAVOX_DEPS_PREFIX
# and the Debian 11 root of LUMETRAVOX_SYSROOT, with a Chinese font subset built in.
#
# Every pkg-config module the source folders ask for resolves here to header paths only; the
# archives themselves are linked once, in a fixed order, under the bottom library (utils), so that
# every library above finds them. libsystemd, fontconfig, Xlib and Xext are not linked at all: the
# file carries small stand-ins (src/utils/single_file/) that load them when the machine has them.
foreach(required LUMETRAVOX_SYSROOT LUMETRAVOX_DEPS_PREFIX)
  if(NOT ${required})
    message(FATAL_ERROR "the single file needs ${required} (see tools/package/package.sh)")
  endif()
endforeach()
set(lumetravox_deps_include ${LUMETRAVOX_DEPS_PREFIX}/include)

# pkg-config module -> compile flags.
set(lumetravox_single_file_modules
    "libcurl|-I${lumetravox_deps_include}"
    "libarchive|-I${lumetravox_deps_include}"
    "pugixml|-I${lumetravox_deps_include}"
    "stb|-I${lumetravox_deps_include}"
    "freetype2|-I${lumetravox_deps_include}/freetype2"
    "sdl2|-I${lumetravox_deps_include}/SDL2 -D_REENTRANT"
    "libsystemd|"
    "fontconfig|"
    "x11|"
    "xext|"
    # Debian's cpp-httplib is a shared library only, so the demo service can't be built here; the
    # package tests run the Debian build's service, with the demo package built here.
    "cpp-httplib|")
set(lumetravox_pc_dir ${CMAKE_BINARY_DIR}/single-file-pkgconfig)
foreach(entry ${lumetravox_single_file_modules})
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 module)
  list(LENGTH entry fields)
  set(cflags "")
  if(fields GREATER 1)
    list(GET entry 1 cflags)
  endif()
  file(WRITE ${lumetravox_pc_dir}/${module}.pc
       "Name: ${module}\nDescription: ${module} for the single file\nVersion: 0\nCflags: ${cflags}\nLibs:\n")
endforeach()
set(ENV{PKG_CONFIG_LIBDIR} ${lumetravox_pc_dir})
set(ENV{PKG_CONFIG_PATH} "")

# zlib and OpenSSL of the prefix too (never the root's or the machine's).
set(lumetravox_deps_lib ${LUMETRAVOX_DEPS_PREFIX}/lib)
set(ZLIB_INCLUDE_DIR ${lumetravox_deps_include} CACHE PATH "" FORCE)
set(ZLIB_LIBRARY ${lumetravox_deps_lib}/libz.a CACHE FILEPATH "" FORCE)
set(ZLIB_LIBRARY_RELEASE ${lumetravox_deps_lib}/libz.a CACHE FILEPATH "" FORCE)
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(OPENSSL_ROOT_DIR ${LUMETRAVOX_DEPS_PREFIX})
set(OPENSSL_INCLUDE_DIR ${lumetravox_deps_include} CACHE PATH "" FORCE)
set(OPENSSL_CRYPTO_LIBRARY ${lumetravox_deps_lib}/libcrypto.a CACHE FILEPATH "" FORCE)
set(OPENSSL_SSL_LIBRARY ${lumetravox_deps_lib}/libssl.a CACHE FILEPATH "" FORCE)

# What is inside the file besides our own code, users first: each archive may call the ones after it.
set(lumetravox_static_archives
    ${lumetravox_deps_lib}/libSDL2.a
    ${lumetravox_deps_lib}/libcurl.a
    ${lumetravox_deps_lib}/libssl.a
    ${lumetravox_deps_lib}/libcrypto.a
    ${lumetravox_deps_lib}/libarchive.a
    ${lumetravox_deps_lib}/liblzma.a
    ${lumetravox_deps_lib}/libfreetype.a
    ${lumetravox_deps_lib}/libpugixml.a
    ${lumetravox_deps_lib}/libstb.a
    ${lumetravox_deps_lib}/libz.a)

# "package version" of every Debian source package built into the prefix (tools/package/build_deps.sh),
# named on the last line of -help.
file(STRINGS ${LUMETRAVOX_DEPS_PREFIX}/sources.txt lumetravox_dep_sources)
list(JOIN lumetravox_dep_sources ", " LUMETRAVOX_LIBRARY_VERSIONS)

# The Chinese font subset: every character of the skin's markup and of the program's messages,
# cut from Debian's WenQuanYi Micro Hei (Apache 2.0), whose outlines the Debian build also draws.
set(LUMETRAVOX_SUBSET_FONT_SOURCE /usr/share/fonts/truetype/wqy/wqy-microhei.ttc
    CACHE FILEPATH "the font the embedded subset is cut from")

function(lumetravox_single_file_finish)
  add_library(lumetravox_static_deps INTERFACE)
  target_link_libraries(lumetravox_static_deps INTERFACE ${lumetravox_static_archives} dl pthread m rt)
  target_link_libraries(utils PUBLIC lumetravox_static_deps)

  # The stand-ins for the libraries loaded at run time and the few newer-glibc functions of the
  # C++ runtime go whole into every program of this build: the C++ runtime is linked last, after
  # any archive that could still offer them.
  file(GLOB runtime_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/utils/single_file/*.cpp)
  add_library(single_file_runtime STATIC ${runtime_sources})
  target_include_directories(single_file_runtime PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(utils PUBLIC "$<LINK_LIBRARY:WHOLE_ARCHIVE,single_file_runtime>")

  file(GLOB_RECURSE text_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/skin/*.xml ${PROJECT_SOURCE_DIR}/src/*.cpp
       ${PROJECT_SOURCE_DIR}/src/*.h)
  set(subset ${CMAKE_BINARY_DIR}/font-subset.ttf)
  add_custom_command(
    OUTPUT ${subset}
    COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tools/package/font_subset.py ${LUMETRAVOX_SUBSET_FONT_SOURCE}
            ${subset} ${PROJECT_SOURCE_DIR}/skin ${PROJECT_SOURCE_DIR}/src
    DEPENDS ${text_sources} ${PROJECT_SOURCE_DIR}/tools/package/font_subset.py
    COMMENT "Cutting the embedded font subset"
    VERBATIM)
  add_custom_target(font_subset DEPENDS ${subset})
  embedded_resource(font_resource FONT 146 ${subset})
  add_dependencies(font_resource font_subset)

  target_link_libraries(lumetravox-installer PRIVATE font_resource)
  # The link map shows which archives the file took code from: the bill of materials is checked
  # against it.
  target_link_options(lumetravox-installer PRIVATE "LINKER:-Map=${CMAKE_BINARY_DIR}/lumetravox-installer.map")
endfunction()
cmake_language(DEFER CALL lumetravox_single_file_finish)
