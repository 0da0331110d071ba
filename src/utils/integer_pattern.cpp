#include "utils/integer_pattern.h"

#include "utils/text.h"

namespace Utils {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Literal pattern text up to the next lone "%", with every "%%" turned into "%". `at` ends on
// that "%" (or at the end).
std::string ReadLiteral(std::string_view pattern, size_t& at) {
  std::string out;
  while (at < pattern.size()) {
    if (pattern[at] != '%') {
      out += pattern[at++];
    } else if (at + 1 < pattern.size() && pattern[at + 1] == '%') {
      out += '%';
      at += 2;
    } else {
      break;
    }
  }
  return out;
}

// A decimal number of the conversion (width or precision); false when it is beyond the longest
// text the pattern may produce.
bool ReadBound(std::string_view pattern, size_t& at, int limit, int& out) {
  out = 0;
  while (at < pattern.size() && IsDigit(pattern[at])) {
    out = out * 10 + (pattern[at++] - '0');
    if (out > limit) return false;
  }
  return true;
}

std::string Digits(uint64_t magnitude, int base, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  while (magnitude > 0) {
    out.insert(out.begin(), digits[magnitude % base]);
    magnitude /= base;
  }
  return out;
}

}  // namespace

std::optional<IntegerPattern> IntegerPattern::Parse(std::string_view pattern, size_t maxLength) {
  IntegerPattern p;
  p.maxLength_ = maxLength;
  const int limit = static_cast<int>(maxLength);
  size_t at = 0;
  p.before_ = ReadLiteral(pattern, at);
  if (at >= pattern.size()) return std::nullopt;  // no conversion at all
  ++at;                                           // the "%"
  for (; at < pattern.size(); ++at) {
    const char c = pattern[at];
    if (c == '-') {
      p.leftAlign_ = true;
    } else if (c == '+') {
      p.plusSign_ = true;
    } else if (c == ' ') {
      p.spaceSign_ = true;
    } else if (c == '#') {
      p.alternate_ = true;
    } else if (c == '0') {
      p.zeroPad_ = true;
    } else {
      break;
    }
  }
  if (!ReadBound(pattern, at, limit, p.width_)) return std::nullopt;
  if (at < pattern.size() && pattern[at] == '.') {
    ++at;
    if (!ReadBound(pattern, at, limit, p.precision_)) return std::nullopt;
  }
  // "h" and "hh" still take the promoted int the number is; every other length modifier
  // ("l", "ll", "j", "z", "t", "L", "q", "I64") would read a wider argument than is passed.
  if (pattern.substr(at, 2) == "hh") {
    p.lengthBits_ = 8;
    at += 2;
  } else if (pattern.substr(at, 1) == "h") {
    p.lengthBits_ = 16;
    at += 1;
  }
  if (at >= pattern.size()) return std::nullopt;  // a "%" at the end
  const char conversion = pattern[at++];
  if (std::string_view("diuoxX").find(conversion) == std::string_view::npos) return std::nullopt;
  p.conversion_ = conversion;
  p.after_ = ReadLiteral(pattern, at);
  if (at < pattern.size()) return std::nullopt;  // a second conversion
  return p;
}

std::string IntegerPattern::FormatNumber(uint32_t number) const {
  const bool isSigned = conversion_ == 'd' || conversion_ == 'i';
  // The number narrowed the way printf narrows the argument for the conversion.
  int64_t value;
  if (isSigned) {
    value = lengthBits_ == 8    ? static_cast<int64_t>(static_cast<int8_t>(number))
            : lengthBits_ == 16 ? static_cast<int64_t>(static_cast<int16_t>(number))
                                : static_cast<int64_t>(static_cast<int32_t>(number));
  } else {
    value = lengthBits_ == 8    ? static_cast<int64_t>(static_cast<uint8_t>(number))
            : lengthBits_ == 16 ? static_cast<int64_t>(static_cast<uint16_t>(number))
                                : static_cast<int64_t>(number);
  }
  const int base = conversion_ == 'o' ? 8 : (conversion_ == 'x' || conversion_ == 'X') ? 16 : 10;
  std::string digits = Digits(static_cast<uint64_t>(value < 0 ? -value : value), base, conversion_ == 'X');
  // Without a precision a zero still shows one digit; with precision 0 it shows none.
  const int minDigits = precision_ < 0 ? 1 : precision_;
  if (static_cast<int>(digits.size()) < minDigits) digits.insert(0, minDigits - digits.size(), '0');
  std::string prefix;
  if (isSigned) {
    if (value < 0) {
      prefix = "-";
    } else if (plusSign_) {
      prefix = "+";
    } else if (spaceSign_) {
      prefix = " ";
    }
  } else if (alternate_ && conversion_ == 'o' && (digits.empty() || digits[0] != '0')) {
    digits.insert(0, 1, '0');
  } else if (alternate_ && base == 16 && value != 0) {
    prefix = conversion_ == 'X' ? "0X" : "0x";
  }
  const int length = static_cast<int>(prefix.size() + digits.size());
  if (length >= width_) return prefix + digits;
  const size_t pad = width_ - length;
  if (leftAlign_) return prefix + digits + std::string(pad, ' ');
  if (zeroPad_ && precision_ < 0) return prefix + std::string(pad, '0') + digits;
  return std::string(pad, ' ') + prefix + digits;
}

std::string IntegerPattern::Format(uint32_t number) const {
  return CutToCodePoints(before_ + FormatNumber(number) + after_, maxLength_);
}

}  // namespace Utils
