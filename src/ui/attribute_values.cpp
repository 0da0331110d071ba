/*
 * Reads markup attribute text into numbers. ParseColor folds hex digits into one value, and
 * ParseIntList walks a terminated copy of the text with strtol. ParseRect, ParseInt and the
 * bounded readers are all built on ParseIntList; the bounded readers write `out` only after
 * AllWithin accepts every number.
 */
#include "ui/attribute_values.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

namespace SkinUI {

uint32_t ParseColor(std::string_view text) {
  if (!text.empty() && text.front() == '#') {
    text.remove_prefix(1);
  } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  }
  uint32_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      // Digits read so far are kept, so "#12zz" gives 0x12.
      break;
    }
    // Each digit shifts the earlier ones four bits left, so past eight digits the first ones fall
    // out: "#1FF303F56" reads as 0xFF303F56.
    value = (value << 4) | static_cast<uint32_t>(digit);
  }
  return value;
}

void ParseIntList(std::string_view text, int* out, int count) {
  // strtol wants a terminated string; markup values are short.
  const std::string copy(text);
  const char* p = copy.c_str();
  for (int i = 0; i < count; ++i) {
    // Once the text is used up, the remaining entries are 0.
    if (*p == '\0') {
      out[i] = 0;
      continue;
    }
    char* end = nullptr;
    // Saturate rather than wrap, so "4294967396" can't pass for 100 and a range check sees it.
    const long number = std::strtol(p, &end, 10);
    out[i] = static_cast<int>(std::clamp<long>(number, INT_MIN, INT_MAX));
    p = end;
    // When strtol finds no digits, end stays at p and the skip steps over that one character, so
    // "1,,3" gives 1, 0, 3.
    if (*p != '\0') ++p;
  }
}

Rect ParseRect(std::string_view text) {
  int v[4];
  ParseIntList(text, v, 4);
  // Missing numbers are 0: "10,20" gives {10, 20, 0, 0}.
  return {v[0], v[1], v[2], v[3]};
}

int ParseInt(std::string_view text) {
  int v = 0;
  ParseIntList(text, &v, 1);
  return v;
}

namespace {

bool AllWithin(const int* values, int count, int low, int high) {
  for (int i = 0; i < count; ++i) {
    if (values[i] < low || values[i] > high) return false;
  }
  return true;
}

}  // namespace

bool ReadLength(std::string_view text, int& out) {
  const int v = ParseInt(text);
  if (!AllWithin(&v, 1, 0, kMaxSide)) return false;
  out = v;
  return true;
}

bool ReadLengths(std::string_view text, Size& out) {
  int v[2];
  ParseIntList(text, v, 2);
  if (!AllWithin(v, 2, 0, kMaxSide)) return false;
  out = {v[0], v[1]};
  return true;
}

bool ReadLengths(std::string_view text, Rect& out) {
  int v[4];
  ParseIntList(text, v, 4);
  if (!AllWithin(v, 4, 0, kMaxSide)) return false;
  out = {v[0], v[1], v[2], v[3]};
  return true;
}

bool ReadOffsets(std::string_view text, Rect& out) {
  int v[4];
  ParseIntList(text, v, 4);
  // Offsets may be negative, so the lower bound is -kMaxSide, where lengths use 0.
  if (!AllWithin(v, 4, -kMaxSide, kMaxSide)) return false;
  out = {v[0], v[1], v[2], v[3]};
  return true;
}

bool ContainsText(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace SkinUI
