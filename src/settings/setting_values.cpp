#include "settings/setting_values.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "utils/text.h"

namespace {

// A minisign public key is 2 bytes of algorithm ("Ed"), 8 of key id and 32 of Ed25519 key:
// 42 bytes, which base64 writes as 56 characters without padding.
constexpr size_t kKeyLineLength = 56;

bool IsBase64Character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool IsKeyLine(std::string_view line) {
  if (line.size() != kKeyLineLength) return false;
  for (const char c : line)
    if (!IsBase64Character(c)) return false;
  // "Ed" is 0x45 0x64: the first 12 bits give "RW", and the third character carries the last four
  // bits of 'd' (0100) with two bits of the key id, so it is one of Q, R, S or T.
  return line.starts_with("RW") && line[2] >= 'Q' && line[2] <= 'T';
}

}  // namespace

std::optional<int64_t> ParseMaxSpeed(std::string_view text) {
  int64_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K':
      case 'k':
        unit = 1024;
        break;
      case 'M':
      case 'm':
        unit = 1024 * 1024;
        break;
    }
    if (unit != 1) text.remove_suffix(1);
  }
  if (text.empty()) return std::nullopt;
  int64_t number = 0;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (number > (kMax - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  if (number > kMax / unit) return std::nullopt;
  return number * unit;
}

std::optional<std::string> SignatureKeyLine(std::string_view text) {
  // The .pub file is "untrusted comment: ..." and the key line; a text taken from it by a shell
  // ("$(cat maker.pub)") or a paste may keep the comment, and may end in a line break.
  std::optional<std::string> key;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = Utils::Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    if (key) return std::nullopt;  // nothing may follow the key
    if (line.starts_with("untrusted comment:")) continue;
    if (!IsKeyLine(line)) return std::nullopt;
    key = line;
  }
  return key;
}

std::optional<double> ParseWindowScale(std::string_view text) {
  // Digits and one point only: strtod would also take blanks, signs, hexadecimal and "inf".
  if (text.empty() || text.size() > 16 || text.find_first_not_of("0123456789.") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string number(text);
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  if (*end != '\0' || value < 1.0 || value > 3.0) return std::nullopt;
  // Quarters are exact in binary, so a value that is one compares equal to its rounding.
  if (std::round(value * 4) != value * 4) return std::nullopt;
  return value;
}
