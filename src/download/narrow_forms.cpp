#include "download/narrow_forms.h"

#include "utils/text.h"

namespace {

// The conversion gives empty text for input it refuses; only empty input may become empty.
std::optional<std::string> Converted(const std::string& text, unsigned codePage) {
  std::string narrow = Utils::ToNarrow(text, codePage);
  if (narrow.empty() && !text.empty()) return std::nullopt;
  return narrow;
}

}  // namespace

std::optional<std::string> NarrowPath(const std::string& path) { return Converted(path, Utils::kCodePageAnsi); }

std::optional<std::string> NarrowUrl(const std::string& url) {
  const bool localFile = url.rfind("file:///", 0) == 0;
  return Converted(url, localFile ? Utils::kCodePageAnsi : Utils::kCodePageUtf8);
}
