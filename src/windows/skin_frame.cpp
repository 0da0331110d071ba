#include "windows/skin_frame.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "ui/accessibility/accessibility_bridge.h"
#include "ui/skin_package.h"
#include "utils/log.h"
#include "utils/text.h"
#include "windows/frame_hosts.h"

namespace SkinUI {
namespace {

// A decimal number as the skins write them: leading blanks and a sign allowed, reading stops at
// the first other character, nothing readable gives 0. Values beyond int are pinned to its ends,
// where every setter refuses them.
int ReadInt(const char* text, const char** end) {
  char* stop = nullptr;
  const long value = std::strtol(text, &stop, 10);
  if (end) *end = stop;
  return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

// `count` decimal numbers, each followed by one separator character ("1,1", "4,4,4,4"); the ones
// the text doesn't have are 0.
std::vector<int> ReadNumbers(const std::string& text, size_t count) {
  std::vector<int> numbers(count, 0);
  const char* p = text.c_str();
  for (size_t i = 0; i < count && *p; ++i) {
    const char* end = nullptr;
    numbers[i] = ReadInt(p, &end);
    if (end == p || *end == '\0') break;
    p = end + 1;
  }
  return numbers;
}

Rect ReadRect(const std::string* text) {
  if (!text) return {};
  const std::vector<int> n = ReadNumbers(*text, 4);
  return {n[0], n[1], n[2], n[3]};
}

// "#26003B76": an optional "#", then an unsigned hexadecimal number.
uint32_t ReadColor(const std::string& text) {
  const char* p = text.c_str();
  if (*p == '#') ++p;
  return static_cast<uint32_t>(std::strtoul(p, nullptr, 16));
}

}  // namespace

FrameSkinInfo FrameSkinInfo::ForMarkup(std::string_view skinFile) {
  FrameSkinInfo info;
  info.skinFile = std::string(skinFile);
  const size_t dot = skinFile.rfind('.');
  info.windowClassName = std::string(skinFile.substr(0, dot));
  return info;
}

CSkinFrame::CSkinFrame(FrameSkinInfo info) : info_(std::move(info)) {}

CSkinFrame::~CSkinFrame() {
  if (AccessibilityBridge* accessibility = AccessibilityBridge::Current()) accessibility->RemoveWindow(*this);
  // The system window goes before the shadow it carries and before the tree it shows.
  host_.reset();
}

CSkinFrame::CreateResult CSkinFrame::Create(SkinWindowBase* owner) {
  SkinPackage* package =
      GetResourceKind() == kSkinResourceKindPackage ? SkinPackage::Embedded(GetResourceId()) : nullptr;
  if (!package) {
    Utils::LogFormat("skin %s: no skin package %d/%d\r\n", GetSkinFile().c_str(), GetResourceKind(), GetResourceId());
    return CreateResult::SkinFailed;
  }
  const std::string& folder = GetSkinFolder();
  const std::string markup = folder.empty() ? GetSkinFile() : folder + "/" + GetSkinFile();
  if (!LoadSkin(*package, markup)) return CreateResult::SkinFailed;
  IFrameHostFactory* factory = ScopedFrameHostFactory::Current();
  if (!factory) return CreateResult::NoWindow;
  // A dialog is drawn at its owner's scale, so the two look like one application; the host
  // decides the scale of a window of its own.
  if (owner) SetScale(owner->Scale());
  host_ = factory->CreateHost(*this, owner);
  if (!host_) return CreateResult::NoWindow;
  if (AccessibilityBridge* accessibility = AccessibilityBridge::Current())
    accessibility->AddWindow(*this, owner != nullptr);
  AttachShadowToHost();
  return CreateResult::Created;
}

void CSkinFrame::OnWindowReady() {
  // Skinned frames draw their own caption and have no maximise box: there are no system styles
  // to take away here, only the shadow to read.
  ReadShadowAttributes();
  AttachShadowToHost();
}

void CSkinFrame::ReadShadowAttributes() {
  const std::string* show = GetCustomAttribute("showshadow");
  wantsShadow_ = show && Utils::EqualsIgnoreCase(*show, "true");
  if (!wantsShadow_) return;
  // The values go in before the shadow window exists, so it is rendered once, with all of them.
  if (const std::string* image = GetCustomAttribute("shadowimage")) {
    shadow_.SetShadowImage(Images(), *image, ReadRect(GetCustomAttribute("shadowcorner")),
                           ReadRect(GetCustomAttribute("shadowholeoffset")));
  }
  if (const std::string* size = GetCustomAttribute("shadowsize"))
    shadow_.SetShadowSize(ReadInt(size->c_str(), nullptr));
  if (const std::string* sharpness = GetCustomAttribute("shadowsharpness")) {
    shadow_.SetShadowSharpness(ReadInt(sharpness->c_str(), nullptr));
  }
  if (const std::string* darkness = GetCustomAttribute("shadowdarkness")) {
    shadow_.SetShadowDarkness(ReadInt(darkness->c_str(), nullptr));
  }
  if (const std::string* position = GetCustomAttribute("shadowposition")) {
    const std::vector<int> xy = ReadNumbers(*position, 2);
    shadow_.SetShadowOffset(xy[0], xy[1]);
  }
  if (const std::string* color = GetCustomAttribute("shadowcolor")) shadow_.SetShadowColor(ReadColor(*color));
}

void CSkinFrame::AttachShadowToHost() {
  // A host that can't show shadow windows leaves it unattached, and the frame works without it.
  if (wantsShadow_ && Host()) Host()->AttachShadow(shadow_);
}

bool CSkinFrame::FilterKey(Key key, unsigned modifiers) {
  if (key == Key::Escape) return true;
  return SkinWindowBase::FilterKey(key, modifiers);
}

}  // namespace SkinUI
