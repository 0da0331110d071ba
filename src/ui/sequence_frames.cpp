#include "ui/sequence_frames.h"

#include "ui/attribute_values.h"
#include "utils/text.h"

namespace SkinUI {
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

// A decimal number of the conversion (width or precision); false when it is longer than any
// frame name could be.
bool ReadBound(std::string_view pattern, size_t& at, int& out) {
  out = 0;
  while (at < pattern.size() && IsDigit(pattern[at])) {
    out = out * 10 + (pattern[at++] - '0');
    if (out > static_cast<int>(FramePattern::kMaxName)) return false;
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

// A frame file name is handed on as an image description; a name with "=" in it would read as
// key='value' pairs, so such a name is quoted as the file key.
std::string AsImageDescription(std::string name) {
  if (name.find('=') == std::string::npos) return name;
  return "file='" + name + "'";
}

}  // namespace

std::optional<FramePattern> FramePattern::Parse(std::string_view pattern) {
  FramePattern p;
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
  if (!ReadBound(pattern, at, p.width_)) return std::nullopt;
  if (at < pattern.size() && pattern[at] == '.') {
    ++at;
    if (!ReadBound(pattern, at, p.precision_)) return std::nullopt;
  }
  // "h" and "hh" still take the promoted int the frame number is; every other length modifier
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

std::string FramePattern::FormatNumber(uint32_t frame) const {
  const bool isSigned = conversion_ == 'd' || conversion_ == 'i';
  // The frame number narrowed the way printf narrows the argument for the conversion.
  int64_t value;
  if (isSigned) {
    value = lengthBits_ == 8    ? static_cast<int64_t>(static_cast<int8_t>(frame))
            : lengthBits_ == 16 ? static_cast<int64_t>(static_cast<int16_t>(frame))
                                : static_cast<int64_t>(static_cast<int32_t>(frame));
  } else {
    value = lengthBits_ == 8    ? static_cast<int64_t>(static_cast<uint8_t>(frame))
            : lengthBits_ == 16 ? static_cast<int64_t>(static_cast<uint16_t>(frame))
                                : static_cast<int64_t>(frame);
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

std::string FramePattern::Format(uint32_t frame) const {
  return Utils::CutToCodePoints(before_ + FormatNumber(frame) + after_, kMaxName);
}

void SequenceFrames::SetPattern(std::string_view pattern) {
  pattern_ = pattern;
  checked_ = FramePattern::Parse(pattern);
}

bool SequenceFrames::SetAttribute(std::string_view name, std::string_view value) {
  // Only the pattern's name is compared exactly; the others ignore case, and every flag is
  // false only for the exact text "false".
  if (name == "sequencebkimage") {
    SetPattern(value);
  } else if (EqualsIgnoreCase(name, "sequencecount")) {
    SetCount(static_cast<uint32_t>(ParseInt(value)));
  } else if (EqualsIgnoreCase(name, "sequencespan")) {
    SetSpan(ParseInt(value));
  } else if (EqualsIgnoreCase(name, "sequenceloop")) {
    SetLoop(value != "false");
  } else if (EqualsIgnoreCase(name, "autostart")) {
    SetAutoStart(value != "false");
  } else if (EqualsIgnoreCase(name, "sequenceround")) {
    SetPingPong(value != "false");
  } else {
    return false;
  }
  return true;
}

SequenceFrames::Tick SequenceFrames::Step() {
  Tick tick;
  // An empty or unusable pattern names no frames; the timer goes on ticking all the same.
  if (!checked_) return tick;
  if (forward_ && current_ > count_ - 1) {
    if (pingPong_) {
      forward_ = false;
      // A sequence of one frame has no frame before its last: it turns back at frame 0 rather
      // than wrapping round to frame 4294967295.
      current_ = count_ >= 2 ? count_ - 2 : 0;
    } else {
      current_ = 0;
      if (!loop_) {
        tick.stopTimer = true;
        return tick;
      }
    }
  }
  if (!forward_ && current_ == 0) {
    if (pingPong_) forward_ = true;
    current_ = 0;
    if (!loop_) {
      tick.stopTimer = true;
      return tick;
    }
  }
  const uint32_t frame = current_;
  current_ = forward_ ? current_ + 1 : current_ - 1;
  tick.image = AsImageDescription(checked_->Format(frame));
  return tick;
}

}  // namespace SkinUI
