/*
 * Returns the key text the build defines; without LUMETRAVOX_SIGNATURE_KEY, compiling stops.
 */
#include "settings/built_in_key.h"

#ifndef LUMETRAVOX_SIGNATURE_KEY
#error "LUMETRAVOX_SIGNATURE_KEY comes from the build (empty for no built-in key)"
#endif

const char* BuiltInSignatureKey() { return LUMETRAVOX_SIGNATURE_KEY; }
