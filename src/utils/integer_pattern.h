#pragma once
// A text pattern with exactly one integer conversion, such as a frame file name
// "res\mainWnd\installBtnAnimate\%.3d.png" or a progress text "正在安装中:%d%%，请稍候...". Such
// patterns come from skins, so they are checked before they are ever used and formatted here rather
// than by the C library: nothing a skin says can make the formatter read an argument that isn't there.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Utils {

// Literal text (where "%%" stands for "%"), one integer conversion with optional flags ("-+ #0"),
// width and precision, and more literal text.
class IntegerPattern {
 public:
  // The longest text a pattern produces unless the caller says otherwise, in code points.
  static constexpr size_t kDefaultMaxLength = 260;

  // Null for a pattern without exactly one integer conversion (d, i, u, o, x or X), with a
  // conversion that reads more than the one number ("%*d", "%1$d") or another type ("%s", "%ld",
  // "%n"), a "%" at the end, or a width or precision beyond `maxLength`.
  static std::optional<IntegerPattern> Parse(std::string_view pattern, size_t maxLength = kDefaultMaxLength);

  // The text for the number, as printf would make it, cut to the pattern's longest length.
  std::string Format(uint32_t number) const;

 private:
  IntegerPattern() = default;
  std::string FormatNumber(uint32_t number) const;

  std::string before_;
  std::string after_;
  size_t maxLength_ = kDefaultMaxLength;
  char conversion_ = 'd';
  bool leftAlign_ = false;
  bool plusSign_ = false;
  bool spaceSign_ = false;
  bool alternate_ = false;
  bool zeroPad_ = false;
  int width_ = 0;
  int precision_ = -1;   // none
  int lengthBits_ = 32;  // 16 for "h", 8 for "hh": the number is narrowed like printf does
};

}  // namespace Utils
