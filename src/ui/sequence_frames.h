#pragma once
// The stepping of a frame-sequence animation, apart from any control: which frame comes next
// (forward, looping, ping-pong), when a non-looping pass ends, and the file each frame number
// names. The file pattern comes from markup, so it is checked before it is ever used: only a
// pattern with exactly one integer conversion names frames.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/integer_pattern.h"

namespace SkinUI {

// A frame file pattern such as "res\mainWnd\installBtnAnimate\%.3d.png": the frame number is its one
// integer conversion, and a frame file name is at most 260 code points long.
using FramePattern = Utils::IntegerPattern;

// The state of one animation: the fields markup sets and the position it has reached.
class SequenceFrames {
 public:
  // What one timer tick asks of the control.
  struct Tick {
    bool stopTimer = false;            // a non-looping pass ended
    std::optional<std::string> image;  // the frame to show now, as a file path
  };

  const std::string& Pattern() const { return pattern_; }
  void SetPattern(std::string_view pattern);
  uint32_t Count() const { return count_; }
  void SetCount(uint32_t count) { count_ = count; }
  int Span() const { return span_; }
  void SetSpan(int span) { span_ = span; }
  bool AutoStart() const { return autoStart_; }
  void SetAutoStart(bool autoStart) { autoStart_ = autoStart; }
  bool Loop() const { return loop_; }
  void SetLoop(bool loop) { loop_ = loop; }
  bool PingPong() const { return pingPong_; }
  void SetPingPong(bool pingPong) { pingPong_ = pingPong; }
  bool Forward() const { return forward_; }
  uint32_t Current() const { return current_; }
  // Back to frame 0; the direction of travel stays.
  void Rewind() { current_ = 0; }

  // Reads the sequence attributes; false when the name isn't one of them.
  bool SetAttribute(std::string_view name, std::string_view value);

  // One timer tick: advances and says what to show, or that the pass is over.
  Tick Step();

 private:
  std::string pattern_;
  std::optional<FramePattern> checked_;  // the pattern, when it may be used
  bool autoStart_ = false;
  bool loop_ = true;
  bool forward_ = true;
  bool pingPong_ = false;
  uint32_t current_ = 0;
  uint32_t count_ = 0;
  int span_ = 30;
};

}  // namespace SkinUI
