/*
 * Converts text between UTF-8 and other code pages with iconv, and supplies small string helpers.
 * ToWide and ToNarrow first cut the input at any NUL, then CharsetOf picks the charset: an empty
 * name means the bytes only need checking as UTF-8, otherwise Convert runs iconv over the whole
 * input. Empty input and refused input both give empty text. The UTF-8 helpers step by
 * utf8::SequenceLength, where 0 marks an invalid sequence.
 */
#include "utils/text.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "utils/utf8.h"

namespace Utils {

namespace {

// Bytes after an embedded NUL are dropped: "ab\0cd" gives "ab".
std::string_view UpToNul(std::string_view text) {
  const size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// The iconv name of a code page; empty for UTF-8, which needs no conversion. The plain C locale
// reports ASCII, which would refuse every non-ASCII path: UTF-8 is its superset and what the
// files of this system hold, so it is used instead.
std::string CharsetOf(unsigned codePage) {
  if (codePage == kCodePageUtf8) return {};
  if (codePage == kCodePageAnsi) {
    const std::string codeset = nl_langinfo(CODESET);
    // ANSI_X3.4-1968 is how the C locale names ASCII; an empty codeset is treated the same way.
    if (codeset == "UTF-8" || codeset == "utf8" || codeset == "ANSI_X3.4-1968" || codeset.empty()) return {};
    return codeset;
  }
  // Any other number becomes a name like "CP1252"; a page iconv doesn't know makes iconv_open fail
  // in Convert, giving empty text.
  return "CP" + std::to_string(codePage);
}

// Converts the whole input or nothing: any invalid or unconvertible sequence gives empty text.
std::string Convert(std::string_view input, const std::string& to, const std::string& from) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  // Starts at four output bytes per input byte plus slack, e.g. 10 input bytes give 56; E2BIG
  // doubles it.
  std::string out(input.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  size_t produced = 0;
  bool ok = true;
  while (inLeft > 0) {
    // Recomputed from produced on every pass because resize may move the buffer, which would leave
    // an old pointer dangling.
    char* at = out.data() + produced;
    size_t outLeft = out.size() - produced;
    const size_t r = iconv(cd, &in, &inLeft, &at, &outLeft);
    produced = out.size() - outLeft;
    // A non-error return means all input was consumed, so the loop ends.
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    ok = false;  // EILSEQ or EINVAL (cut short)
    break;
  }
  if (ok) {
    // Flush shift state (for stateful encodings).
    char* at = out.data() + produced;
    size_t outLeft = out.size() - produced;
    // The null-input call writes any closing shift sequence; a failure here, lack of room
    // included, drops the whole result.
    if (iconv(cd, nullptr, nullptr, &at, &outLeft) == static_cast<size_t>(-1)) ok = false;
    produced = out.size() - outLeft;
  }
  iconv_close(cd);
  if (!ok) return {};
  out.resize(produced);
  return out;
}

}  // namespace

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string ToWide(std::string_view narrow, unsigned codePage) {
  narrow = UpToNul(narrow);
  const std::string charset = CharsetOf(codePage);
  // Valid UTF-8 passes through unchanged; invalid bytes give empty text, not a partial copy.
  if (charset.empty()) return IsValidUtf8(narrow) ? std::string(narrow) : std::string();
  return Convert(narrow, "UTF-8", charset);
}

std::string ToNarrow(std::string_view wide, unsigned codePage) {
  wide = UpToNul(wide);
  if (!IsValidUtf8(wide)) return {};
  const std::string charset = CharsetOf(codePage);
  if (charset.empty()) return std::string(wide);
  return Convert(wide, charset, "UTF-8");
}

std::string TrimLeft(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size() && IsBlank(text[begin])) ++begin;
  return std::string(text.substr(begin));
}

std::string TrimRight(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  return std::string(text.substr(0, end));
}

std::string Trim(std::string_view text) { return TrimLeft(TrimRight(text)); }

std::vector<std::string> SplitAtBlanks(std::string_view text) {
  std::vector<std::string> words;
  size_t start = 0;
  // Only space and tab separate words here, unlike IsBlank: "a \tb  c" gives "a", "b", "c", and a
  // newline stays inside a word.
  while ((start = text.find_first_not_of(" \t", start)) != std::string_view::npos) {
    const size_t end = std::min(text.find_first_of(" \t", start), text.size());
    words.emplace_back(text.substr(start, end - start));
    start = end;
  }
  return words;
}

std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement) {
  // An empty pattern would match at the same spot forever, so the text comes back unchanged.
  if (find.empty()) return std::string(text);
  std::string out;
  size_t at = 0;
  // Searching resumes after each match, so matches never overlap and inserted text is never
  // searched: "aaa" with "aa" → "b" gives "ba".
  for (size_t hit; (hit = text.find(find, at)) != std::string_view::npos; at = hit + find.size()) {
    out.append(text.substr(at, hit - at));
    out.append(replacement);
  }
  out.append(text.substr(at));
  return out;
}

bool IsSameText(std::string_view a, std::string_view b) { return a == b; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Only ASCII letters fold; bytes of multi-byte sequences must match exactly.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

const char* TrueFalse(bool value) { return value ? "true" : "false"; }

std::string ToDecimal(uint64_t value) { return std::to_string(value); }

bool IsValidUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const size_t length = utf8::SequenceLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

size_t CodePointCount(std::string_view text) {
  size_t count = 0;
  // A byte SequenceLength rejects still counts as one and advances one byte, so the loop always
  // ends.
  for (size_t at = 0; at < text.size(); ++count) at += std::max<size_t>(1, utf8::SequenceLength(text, at));
  return count;
}

std::string CutToCodePoints(std::string_view text, size_t limit) {
  size_t at = 0;
  for (size_t count = 0; at < text.size() && count < limit; ++count)
    at += std::max<size_t>(1, utf8::SequenceLength(text, at));
  return std::string(text.substr(0, at));
}

}  // namespace Utils
