#pragma once
// The oldest time of signing the installer takes at all, given when it was built
// (LUMETRAVOX_SIGNATURE_NOT_BEFORE, seconds since 1970; 0 for none). On a machine that has never
// accepted a signature for the product, no record of an accepted one holds an older release back:
// this floor does, for the releases the maker knows to be unsafe.
//
// It sits alone in its own object, so that an executable may link a definition of its own in its
// place, as the installer the whole-program tests run does.
#include <cstdint>

uint64_t SignatureNotBefore();
