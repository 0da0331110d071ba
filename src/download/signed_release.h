#pragma once
// Which release a maker's signature is for. A valid signature proves only that the maker signed
// those bytes once: whoever answers the link request could serve an older signed build with a
// known hole, or another of the maker's products signed with the same key. The trusted comment,
// which the global signature protects, names the file that was signed and when; the installer
// takes a package only when its signature was made for a file of the package's name and is not
// older than the newest one it has already accepted for the product (nor than the build's floor).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "download/package_signature.h"

struct SignedRelease {
  uint64_t timestamp = 0;  // when it was signed, in seconds since 1970
  std::string fileName;    // the name of the file that was signed, without its folder
};

// The release named by a trusted comment in the form minisign writes by default:
// "timestamp:<seconds>" and "file:<name>" separated by a tab, followed by a tab and "hashed" for
// the pre-hashed form ("timestamp:1700000000\tfile:lumetravox_setup.exe\thashed"). Fields may come
// in any order and others are passed over. Nothing when the timestamp or the file is missing or
// given twice, when the timestamp is not a decimal number or the file name is empty.
std::optional<SignedRelease> ParseTrustedComment(std::string_view comment);

// A time of signing as minisign writes it: decimal digits only (no sign, no blanks) that fit 64
// bits. Nothing for anything else.
std::optional<uint64_t> ParseSigningTime(std::string_view digits);

// The file name of the package at `url`: the last segment of its path, without query or fragment,
// with its %XX escapes decoded ("http://h/0f.../lumetravox%20setup.exe?t=1" gives
// "lumetravox setup.exe").
std::string PackageFileName(std::string_view url);

// The verdict on a signature, valid in itself, that names `release` (nothing: its comment names
// none), for the package called `fileName`: kValid, kUnnamed, kOtherFile, kOlder when it is older
// than `newestAccepted`, or kBeforeFloor when it is older than `notBefore`. Equal times pass: the
// same release may be installed again.
SignatureVerdict JudgeSignedRelease(const std::optional<SignedRelease>& release, std::string_view fileName,
                                    uint64_t notBefore, uint64_t newestAccepted);
