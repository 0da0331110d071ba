#pragma once
// Every switch the installer knows, with what its value may be and what it does: one table that
// both the check of a command line and the help text read, so the two can never disagree.
#include <string>
#include <vector>

#include "settings/installer_settings.h"

enum class SwitchValue {
  kAny,                 // any text, empty included
  kTrueFalse,           // exactly "true" or "false"
  kDownloadType,        // 1, 2 or 3
  kScale,               // a number from 0 to 1
  kWindowScale,         // 1 to 3 in steps of 0.25
  kOptionalWebAddress,  // an http or https address, or empty
  kWebAddresses,        // one or more http or https addresses separated by blanks
  kSpeed,               // bytes per second: N, NK or NM
  kSignatureKey,        // a minisign public key, or empty for the built-in one
  kProxy,               // "direct" or a proxy address
  kPath,                // any text but empty
  kNone,                // written without a value
};

struct SwitchInfo {
  const char* name;
  const char* valueHint;  // as the help shows it, e.g. "=1|2|3"
  SwitchValue value;
  const char* meaning;
};

const std::vector<SwitchInfo>& KnownSwitches();

// What is wrong with the switches of a command line (the program path, its first key, excluded):
// one line per unknown switch, bare word or bad value, in the order of the keys.
std::vector<std::string> CommandLineProblems(const CommandLineArgs& args, const std::string& programPath);

// Whether `value` is a valid value of the switch `name` (false for unknown switches).
bool IsValidSwitchValue(const std::string& name, const std::string& value);
