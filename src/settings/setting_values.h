#pragma once
// The shapes of setting values that the file and the switches share: a transfer speed and the
// maker's signature key. Each is read the same way wherever it comes from, so a value that works
// on the command line works in VemraInstallerConfig.ini too.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Bytes per second from "N", "NK" or "NM" (K and M in either case: 1024 and 1048576, as curl's
// rate limit reads them); 0 means no limit. Nullopt for anything else: no digits, a sign, blanks,
// another suffix, or a number that doesn't fit 64 bits once multiplied.
std::optional<int64_t> ParseMaxSpeed(std::string_view text);

// The key line of a minisign public key ("RWQ..." : the base64 of 42 bytes beginning "Ed"), given
// as that line alone or as the whole .pub text (comment lines, then the key line). Nullopt when
// the text has neither shape.
std::optional<std::string> SignatureKeyLine(std::string_view text);

// The window's scale from "-scale=": the whole text a number from 1 to 3 in steps of 0.25 ("1",
// "1.5", "2.25"). Nullopt for anything else: other steps, out of range, blanks, trailing text.
std::optional<double> ParseWindowScale(std::string_view text);
