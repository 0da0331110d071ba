#pragma once
// The maker's minisign public key given when the installer was built (LUMETRAVOX_SIGNATURE_KEY),
// the "RW..." line of its .pub file; empty when the build gave none.
//
// It sits alone in its own object, so that an executable may link a definition of its own in its
// place: the installer the whole-program tests run has a key built in that way, while the rest of
// the build keeps the configured one.
const char* BuiltInSignatureKey();
