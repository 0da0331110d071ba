#pragma once
// The newest signature this account's installer has accepted for the product: the time of
// signing its trusted comment names. A signature older than it is a replay of an earlier release
// and is refused. It is kept with the installer's own per-user data, not with the product's
// records: an uninstall may remove those, and must not open the door to an older package.
//
//   ${XDG_DATA_HOME:-~/.local/share}/QZLocal/lumetravox.downloader/lumetravox.downloader_Signatures.ini
//   [AcceptedSignatures]
//   lumetravox=<seconds since 1970>
#include <cstdint>
#include <string>

// Where the record is kept.
std::string AcceptedSignaturesPath();

// The newest time of signing accepted for the product; 0 when none is recorded. A record that is
// not a regular file of ours, or can't be read, counts as none, and the log says so.
uint64_t NewestAcceptedSignature();

// Records `timestamp` as accepted when it is newer than the recorded one, by replacing the
// record whole (a crash leaves the old one or the new one). False, logged, when it can't be
// written.
bool RecordAcceptedSignature(uint64_t timestamp);
