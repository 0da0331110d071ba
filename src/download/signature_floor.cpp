#include "download/signature_floor.h"

#ifndef LUMETRAVOX_SIGNATURE_NOT_BEFORE
#error "LUMETRAVOX_SIGNATURE_NOT_BEFORE comes from the build (0 for no floor)"
#endif

// Checked at configure time to be at most 18 decimal digits, which any 64-bit integer holds.
uint64_t SignatureNotBefore() { return static_cast<uint64_t>(LUMETRAVOX_SIGNATURE_NOT_BEFORE); }
