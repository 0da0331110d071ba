// Skin markup: any text either builds a window or is refused with an error text; loading never
// throws, never builds half a window, and never sizes anything beyond the toolkit's bounds. What
// is built then lays out and paints.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/geometry.h"
#include "ui/skin_window.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "markup_fuzz: %s\n", what);
  std::abort();
}

bool WithinBounds(SkinUI::Size size) {
  return size.cx >= 0 && size.cy >= 0 && size.cx <= SkinUI::kMaxSide && size.cy <= SkinUI::kMaxSide;
}

// Loading itself: exceptions escaping, a failure without a reason, a success with a reason or
// without a tree, and a window sized past the bounds are all faults.
bool CheckLoad(SkinUI::SkinWindowBase& window, const std::string& markup) {
  bool loaded = false;
  try {
    loaded = window.LoadMarkup(markup);
  } catch (...) {
    Fail("loading threw");
  }
  if (!loaded) {
    if (window.LastError().empty()) Fail("refused without an error text");
    if (window.Root() != nullptr) Fail("refused but kept a tree");
    return false;
  }
  if (!window.LastError().empty()) Fail("loaded with an error text");
  if (window.Root() == nullptr) Fail("loaded without a tree");
  if (!WithinBounds(window.InitialSize()) || !WithinBounds(window.ClientSize())) Fail("window size out of bounds");
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string markup(reinterpret_cast<const char*>(data), size);
  SkinUI::SkinWindowBase window;
  if (!CheckLoad(window, markup)) return 0;
  // Loading gave the canvas the markup's size; painting at up to 8192 × 8192 would make each run
  // take long, so paint at a small size: layout and drawing are the same at any size.
  if (!window.Resize(std::min(window.ClientSize().cx, 640), std::min(window.ClientSize().cy, 480))) {
    Fail("a size within the bounds was refused");
  }
  window.Paint();
  return 0;
}
