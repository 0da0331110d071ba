// The -proxy= value, as an administrator or a script types it: any text is judged without harm
// (libcurl's address parser included), and what the log shows of it never keeps credentials.
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz_failure.h"
#include "utils/transfer_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string value(reinterpret_cast<const char*>(data), size);
  const bool valid = Utils::IsValidProxySwitch(value);
  if ((value.empty() || value == "direct") && !valid) PropertyBroken("the switch's own words are refused");

  // Everything between the scheme and the last '@' counts as credentials and is replaced.
  const std::string shown = Utils::RedactProxyUrl(value);
  const size_t schemeEnd = value.find("://");
  const size_t hostStart = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
  const size_t at = value.rfind('@');
  if (at == std::string::npos || at < hostStart) {
    if (shown != value) PropertyBroken("text without credentials was changed");
  } else {
    if (!shown.ends_with(value.substr(at))) PropertyBroken("the host part was changed");
    if (std::count(shown.begin() + static_cast<long>(std::min(hostStart, shown.size())), shown.end(), '@') != 1)
      PropertyBroken("an '@' of the credentials is still shown");
  }
  return 0;
}
