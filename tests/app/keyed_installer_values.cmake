# Writes the C++ file that gives the keyed test installer its built-in values: the demo key pair's
# public key (made at build time, so its line is known only then) as the maker's key, and a floor
# for the time of signing.
#   cmake -DPUBLIC_KEY=<.pub file> -DNOT_BEFORE=<seconds> -DOUTPUT=<.cpp> -P keyed_installer_values.cmake
file(STRINGS "${PUBLIC_KEY}" lines)
list(LENGTH lines count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "${PUBLIC_KEY} is not a minisign public key file")
endif()
list(GET lines 1 key)
if(NOT key MATCHES "^RW[QRST][A-Za-z0-9+/]+$")
  message(FATAL_ERROR "${PUBLIC_KEY} holds no minisign public key line")
endif()
file(WRITE "${OUTPUT}.new" "// Made by tests/app/keyed_installer_values.cmake from ${PUBLIC_KEY}.
#include \"download/signature_floor.h\"
#include \"settings/built_in_key.h\"

const char* BuiltInSignatureKey() { return \"${key}\"; }
uint64_t SignatureNotBefore() { return ${NOT_BEFORE}; }
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
