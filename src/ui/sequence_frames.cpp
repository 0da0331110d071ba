#include "ui/sequence_frames.h"

#include "ui/attribute_values.h"
#include "utils/text.h"

namespace SkinUI {
namespace {

// A frame file name is handed on as an image description; a name with "=" in it would read as
// key='value' pairs, so such a name is quoted as the file key.
std::string AsImageDescription(std::string name) {
  if (name.find('=') == std::string::npos) return name;
  return "file='" + name + "'";
}

}  // namespace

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
