/*
 * Checks command-line switches against one static table, where each entry pairs a switch name with
 * a value rule, a hint and a help text. Find looks up an entry by its exact name, and Accepts
 * applies the entry's SwitchValue rule, mostly through the parsers the settings file also uses.
 * CommandLineProblems and IsValidSwitchValue combine those two steps. Messages show a value
 * through Shown, so a proxy value appears redacted.
 */
#include "settings/switch_table.h"

#include <cstdlib>

#include "settings/setting_values.h"
#include "utils/detached_process.h"
#include "utils/transfer_settings.h"

namespace {

// The whole text must be the number: "0.5" but not "0.5x" or "".
bool IsScale(const std::string& value) {
  // An empty text must be refused here: strtod would consume nothing, leave end on the terminator
  // and return 0, which would pass as in range.
  if (value.empty()) return false;
  char* end = nullptr;
  const double number = std::strtod(value.c_str(), &end);
  // The range is inclusive: "0" and "1" pass, "1.5" fails, and "nan" fails because comparisons
  // with NaN are false. Forms strtod reads, such as "+0.5" or "5e-1", pass too.
  return *end == '\0' && number >= 0.0 && number <= 1.0;
}

bool IsWebAddressList(const std::string& value) {
  const std::vector<std::string> services = DownloadServices(value);
  // A list with no entries fails, so the switch always names at least one service, and then every
  // entry must be an address.
  if (services.empty()) return false;
  for (const std::string& service : services)
    if (!Utils::IsWebAddress(service)) return false;
  return true;
}

bool Accepts(SwitchValue rule, const std::string& value) {
  switch (rule) {
    case SwitchValue::kAny:
      return true;
    case SwitchValue::kTrueFalse:
      return value == "true" || value == "false";
    case SwitchValue::kDownloadType:
      return value == "1" || value == "2" || value == "3";
    case SwitchValue::kScale:
      return IsScale(value);
    case SwitchValue::kWindowScale:
      return ParseWindowScale(value).has_value();
    case SwitchValue::kOptionalWebAddress:
      return value.empty() || Utils::IsWebAddress(value);
    case SwitchValue::kWebAddresses:
      return IsWebAddressList(value);
    case SwitchValue::kSpeed:
      return ParseMaxSpeed(value).has_value();
    case SwitchValue::kSignatureKey:
      // A pasted .pub text that keeps its comment line passes as well, since SignatureKeyLine
      // takes either shape.
      return value.empty() || SignatureKeyLine(value).has_value();
    case SwitchValue::kProxy:
      return !value.empty() && Utils::IsValidProxySwitch(value);
    case SwitchValue::kPath:
      return !value.empty();
    case SwitchValue::kNone:
      // A switch meant to stand alone fails with any value, so "-help=x" is reported as a bad
      // value.
      return value.empty();
  }
  // Reached only for a value outside the listed enumerators, such as one cast from an integer.
  return false;
}

// The search is linear and the name match is exact and case-sensitive. The returned pointer stays
// valid for the program's life because it points into the static table.
const SwitchInfo* Find(const std::string& name) {
  for (const SwitchInfo& info : KnownSwitches())
    if (name == info.name) return &info;
  return nullptr;
}

// A value as a message may show it: a proxy address can carry a password.
std::string Shown(const SwitchInfo& info, const std::string& value) {
  return info.value == SwitchValue::kProxy ? Utils::RedactProxyUrl(value) : value;
}

}  // namespace

const std::vector<SwitchInfo>& KnownSwitches() {
  // The table is built once, on the first call. The last two entries have a null meaning, so any
  // reader of meaning must allow for null.
  static const std::vector<SwitchInfo> table = {
      {"-silent", "=true", SwitchValue::kTrueFalse, "install without a window; progress and result on standard output"},
      {"-installdir", "=PATH", SwitchValue::kPath,
       "unattended: install into PATH/lumetravox (PATH itself when it is the default folder)"},
      {"-dsc", "=false", SwitchValue::kTrueFalse, "unattended: no desktop shortcut"},
      {"-ssc", "=false", SwitchValue::kTrueFalse, "unattended: no quick-launch shortcut"},
      {"-downloadurl", "=\"URL [URL...]\"", SwitchValue::kWebAddresses,
       "the download-link service; the next one is asked when one fails"},
      {"-downloadtype", "=1|2|3", SwitchValue::kDownloadType,
       "1 one stream with resume, 2 system-style download, 3 two parallel ranges"},
      {"-downloadscale", "=0..1", SwitchValue::kScale, "the share of the progress bar the download takes"},
      {"-ischecknet", "=true|false", SwitchValue::kTrueFalse, "ask the system about the network before installing"},
      {"-isenableappsensors", "=true|false", SwitchValue::kTrueFalse, "send analytics events"},
      {"-collectorurl", "=URL", SwitchValue::kOptionalWebAddress, "where analytics events go (empty: the default)"},
      {"-maxspeed", "=N[K|M]", SwitchValue::kSpeed,
       "at most N bytes a second for the package (K: KiB, M: MiB; 0: no limit)"},
      {"-signaturekey", "=KEY", SwitchValue::kSignatureKey,
       "the maker's minisign public key (RW...): packages need a valid .minisig"},
      {"-proxy", "=URL|direct", SwitchValue::kProxy,
       "the proxy for every transfer (default: http_proxy, https_proxy, no_proxy); direct: none"},
      {"-logfile", "=PATH", SwitchValue::kPath, "append every diagnostic line to PATH too"},
      {"-scale", "=1..3", SwitchValue::kWindowScale,
       "draw the window this many times larger, in steps of 0.25 (default: the desktop's scale)"},
      {"-a11y", "=true|false", SwitchValue::kTrueFalse,
       "expose the window to screen readers (default: when the desktop's accessibility is on)"},
      {"-instcmd", "=TEXT", SwitchValue::kAny, "extra switches for the setup package"},
      {"-dlappnamesuffix", "=TEXT", SwitchValue::kAny, "suffix of the downloader's name in analytics"},
      {"-dlappversion", "=TEXT", SwitchValue::kAny, "the downloader's version in analytics"},
      {"-help", "", SwitchValue::kNone, "this text (also --help, -h)"},
      {"--help", "", SwitchValue::kNone, nullptr},
      {"-h", "", SwitchValue::kNone, nullptr},
  };
  return table;
}

bool IsValidSwitchValue(const std::string& name, const std::string& value) {
  const SwitchInfo* info = Find(name);
  // An unknown name gives false without consulting any rule.
  return info && Accepts(info->value, value);
}

std::vector<std::string> CommandLineProblems(const CommandLineArgs& args, const std::string& programPath) {
  std::vector<std::string> problems;
  for (const auto& [name, value] : args) {
    // The program path sits among the keys and is not a switch.
    if (name == programPath) continue;
    const SwitchInfo* info = Find(name);
    if (!info)
      problems.push_back("unknown switch: " + name);
    else if (!Accepts(info->value, value))
      problems.push_back("bad value for " + name + ": \"" + Shown(*info, value) + "\" (expected " + name +
                         info->valueHint + ")");
  }
  return problems;
}
