// Patterns with one integer conversion, which come from skins: any text is either refused or
// formats any number exactly as printf formats it (cut to the pattern's longest length), and never
// longer than that.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "utils/integer_pattern.h"
#include "utils/text.h"

namespace {

[[noreturn]] void Fail(const std::string& pattern, const std::string& got, const std::string& expected) {
  std::fprintf(stderr, "integer_pattern_fuzz: pattern \"%s\" gave \"%s\", printf gives \"%s\"\n", pattern.c_str(),
               got.c_str(), expected.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const uint32_t number = input.ConsumeIntegral<uint32_t>();
  const size_t maxLength = input.ConsumeIntegralInRange<size_t>(0, 300);
  const std::string pattern = input.ConsumeRemainingBytesAsString();
  const auto parsed = Utils::IntegerPattern::Parse(pattern, maxLength);
  if (!parsed) return 0;
  const std::string text = parsed->Format(number);
  if (Utils::CodePointCount(text) > maxLength) Fail(pattern, text, "(at most maxLength characters)");

  // printf would stop at a zero byte; the pattern goes on after it.
  if (pattern.find('\0') != std::string::npos) return 0;
  // Width and precision are at most maxLength each, so this always holds printf's whole text.
  std::vector<char> buffer(pattern.size() + 2 * maxLength + 64);
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-nonliteral"
  const int length = std::snprintf(buffer.data(), buffer.size(), pattern.c_str(), number);
#pragma clang diagnostic pop
  if (length < 0 || static_cast<size_t>(length) >= buffer.size()) Fail(pattern, text, "(no text)");
  const std::string expected =
      Utils::CutToCodePoints(std::string(buffer.data(), static_cast<size_t>(length)), maxLength);
  if (text != expected) Fail(pattern, text, expected);
  return 0;
}
