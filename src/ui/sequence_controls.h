#pragma once
// Frame-sequence animation controls: a label ("SequenceLabel") and a button ("SequenceButton")
// whose background image steps through numbered files on the window's timer 2100, such as the
// progress page's 100-frame animation. The window's control factory creates them by element name
// through CreateSequenceControl.
#include <memory>
#include <string>
#include <string_view>

#include "ui/button.h"
#include "ui/label.h"
#include "ui/sequence_frames.h"
#include "ui/skin_window.h"

namespace SkinUI {

inline constexpr uintptr_t kSequenceTimerId = 2100;

// The behaviour both controls share, on top of the toolkit control they extend.
template <class Base>
class SequenceControl : public Base {
 public:
  ~SequenceControl() override { StopTimer(); }

  bool SetAttribute(std::string_view name, std::string_view value) override {
    return frames_.SetAttribute(name, value) || Base::SetAttribute(name, value);
  }

  // Joined to a window: an autostart animation begins here.
  void DoInit() override {
    Base::DoInit();
    if (frames_.AutoStart()) StartTimer();
  }

  // From frame 0 again, with the current span; the direction of travel stays.
  void Start() {
    frames_.Rewind();
    StartTimer();
  }

  // Plain field access; a new span counts from the next start of the timer.
  void SetSequencePattern(std::string_view pattern) { frames_.SetPattern(pattern); }
  const std::string& GetSequencePattern() const { return frames_.Pattern(); }
  void SetSequenceCount(uint32_t count) { frames_.SetCount(count); }
  uint32_t GetSequenceCount() const { return frames_.Count(); }
  void SetSequenceSpan(int span) { frames_.SetSpan(span); }
  int GetSequenceSpan() const { return frames_.Span(); }

  const SequenceFrames& Frames() const { return frames_; }

 protected:
  // The base hears each tick first (so the window gets its "timer" notification for every frame);
  // then the tick moves the animation on.
  void OnTimer(ControlEvent& event) override {
    Base::OnTimer(event);
    const SequenceFrames::Tick tick = frames_.Step();
    if (tick.stopTimer) {
      StopTimer();
    } else if (tick.image) {
      this->SetBkImage(*tick.image);  // repaints when the frame changed
    }
  }

  SequenceFrames frames_;

 private:
  void StartTimer() {
    // A negative span reads as the longest interval, as the system's timers take it.
    if (this->window_) this->window_->StartControlTimer(this, kSequenceTimerId, static_cast<uint32_t>(frames_.Span()));
  }
  void StopTimer() {
    if (this->window_) this->window_->StopControlTimer(this, kSequenceTimerId);
  }
};

class CSequenceLabelUI : public SequenceControl<CLabelControl> {
 public:
  std::string_view GetClass() const override { return "SequenceLabel"; }
  void* GetInterface(std::string_view name) override {
    return name == "SequenceLabel" ? this : CLabelControl::GetInterface(name);
  }
};

class CSequenceButtonUI : public SequenceControl<CButtonControl> {
 public:
  // A button plays back and forth, at half the label's pace.
  CSequenceButtonUI() {
    frames_.SetPingPong(true);
    frames_.SetSpan(60);
  }
  std::string_view GetClass() const override { return "SequenceButton"; }
  void* GetInterface(std::string_view name) override {
    return name == "SequenceButton" ? this : CButtonControl::GetInterface(name);
  }
};

// "SequenceLabel" and "SequenceButton" make their controls; any other name is declined (null).
std::unique_ptr<CControl> CreateSequenceControl(std::string_view className);

}  // namespace SkinUI
