#pragma once
// The report-line protocol that setup packages and uninstallers speak on their standard output:
// lines of the form Key=value. The pipe hands the output over in reads that may end anywhere, in
// the middle of a line or of a character, so the runners put the lines back together first and
// decode and interpret each one only once it is whole.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ReportLines {

// The longest text value, in characters; longer values are cut there.
constexpr size_t kMaxTextValue = 771;

// The most bytes kept of one line. Far more than the longest value the parser keeps in any code
// page, so cutting there changes nothing a package can say; it only keeps a package that writes
// without ever ending its line from filling the installer's memory.
constexpr size_t kMaxLineBytes = 8192;

// Puts output back together into lines, however the reads cut it:
//
//   ReportLines::LineAssembler lines;
//   while (read more) if (lines.Add(bytes, interpretLine)) break;  // a result line: done
//   lines.Finish(interpretLine);  // the output ended: its last line needs no line feed
//
// A line is handed on without its line feed (a carriage return before it stays) and without the
// bytes beyond kMaxLineBytes. `interpretLine` returns true when the line settles the run; nothing
// after it is handed on.
class LineAssembler {
 public:
  using LineHandler = std::function<bool(std::string_view line)>;

  // Adds the bytes of one read and hands on every line they complete. True when a handler call
  // returned true.
  bool Add(std::string_view bytes, const LineHandler& interpretLine);
  // The output has ended: hands on the unfinished last line, if there is one.
  bool Finish(const LineHandler& interpretLine);

 private:
  bool HandOn(const LineHandler& interpretLine);

  std::string pending_;
  // Set while the bytes of an over-long line are dropped until its line feed.
  bool cut_ = false;
};

// One line's bytes up to its first zero byte, as a C string would end, decoded from the code page
// to UTF-8 text; empty when they don't decode. A line cut at kMaxLineBytes may end inside a
// character: that character goes, the rest of the line stays.
std::string DecodeLine(std::string_view bytes, unsigned codePage);

// The lines of a text, split at line feeds; a carriage return before a line feed stays part of
// its line. The fragment after the last line feed is a line too.
std::vector<std::string_view> Split(std::string_view text);

// The whole number at the start of `text` (leading blanks skipped, optional sign), wrapped to 32
// bits as a C conversion would; 0 when none.
int32_t WholeNumber(std::string_view text);

// One line and the key it begins with:
//
//   ReportLines::Line line(text);
//   if (line.Is("Progress=")) Report(line.Number());
//   else if (line.Is("InstPath=")) Report(line.Text());
class Line {
 public:
  explicit Line(std::string_view text) : text_(text) {}

  // True when the line begins with `key`; the values below are then read after it.
  bool Is(std::string_view key);

  // Everything after the key to the end of the line, carriage return included, cut to
  // kMaxTextValue characters.
  std::string Text() const;
  // The text value without white space at either end.
  std::string Trimmed() const;
  // The floating-point number at the start of the value (leading blanks skipped); 0.0 when none.
  // "nan", "inf" and numbers beyond the range of a double count as none: the owners turn these
  // values into integers and bar widths, where they would be undefined.
  double Number() const;
  // The number read as a fraction done, held to 0.0 to 1.0; 0.0 when there is none.
  double Progress() const;
  // The whole number at the start of the value, as WholeNumber reads it.
  int32_t Whole() const;

 private:
  std::string_view Value() const { return text_.substr(keyLength_); }

  std::string_view text_;
  size_t keyLength_ = 0;
};

}  // namespace ReportLines
