# The compiler setup of the single file (tools/package/package.sh passes it as the toolchain):
# the machine's gcc and g++ for C++20, with the C library, its start files and every system
# header taken from the Debian 11 root in LUMETRAVOX_SYSROOT, so that the program needs nothing
# newer than glibc 2.31 from any machine. The C++ runtime is linked in.
if(NOT LUMETRAVOX_SYSROOT)
  message(FATAL_ERROR "LUMETRAVOX_SYSROOT must name the Debian 11 build root (see tools/package/roots.sh)")
endif()
# try_compile projects see the root too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LUMETRAVOX_SYSROOT)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(lumetravox_root_flags "--sysroot=${LUMETRAVOX_SYSROOT} -B${LUMETRAVOX_SYSROOT}/usr/lib/x86_64-linux-gnu/")
# The same commit gives the same bytes wherever it is checked out and built: the paths that
# __FILE__ and the like put into the program are relative to the checkout and the build folder.
string(APPEND lumetravox_root_flags " -ffile-prefix-map=${CMAKE_SOURCE_DIR}/= -ffile-prefix-map=${CMAKE_BINARY_DIR}/=")
# Sections per function and per object, so that the final link drops what the file never calls.
set(CMAKE_C_FLAGS_INIT "${lumetravox_root_flags} -ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "${lumetravox_root_flags} -ffunction-sections -fdata-sections")
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-L${LUMETRAVOX_SYSROOT}/usr/lib/x86_64-linux-gnu -static-libstdc++ -static-libgcc -Wl,--gc-sections -Wl,--as-needed -s")
