// Measures the skin toolkit in real windows (run by bench/ui/run.sh on a private X display):
//   real_window_bench first-frame        opens "mainWnd.xml" in a real window and prints
//                                        "first-frame <ns>" (CLOCK_MONOTONIC) the moment its first
//                                        complete frame has gone to the display, then exits; the
//                                        script times it from before it starts the process
//   real_window_bench animation SECONDS  "mainWnd.xml" on its progress page with the 100-frame
//                                        animation running, for that long after the first frame
//   real_window_bench idle SECONDS       the message box "MessageBox2Wnd.xml" left alone
// The last two print the CPU time the process used over those seconds, what was presented, and the
// process's peak resident memory, one "key value" pair a line.
#include <time.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "process_usage.h"
#include "ui/container.h"
#include "ui/host/sdl_host.h"
#include "ui/sequence_controls.h"
#include "ui/skin_package.h"

namespace {

constexpr int kProgressPage = 2;

uint64_t MonotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// A real window host that counts what it presents and notes when a frame covering the whole
// window first went out.
class CountingHost : public SkinUI::SdlWindowHost {
 public:
  CountingHost(SkinUI::SdlBackend& backend, SkinUI::SkinWindowBase& window)
      : SdlWindowHost(backend, window), window_(window) {}

  void Present(const SkinUI::Canvas& pixels, const SkinUI::Rect& area) override {
    const double cpuBefore = ThreadCpuMs();
    SdlWindowHost::Present(pixels, area);
    presentCpuMs += ThreadCpuMs() - cpuBefore;
    ++presents;
    pixelsPresented += static_cast<uint64_t>(area.Width()) * static_cast<uint64_t>(area.Height());
    const SkinUI::Size size = window_.ClientSize();
    if (!firstFrameNs && area.left <= 0 && area.top <= 0 && area.right >= size.cx && area.bottom >= size.cy) {
      firstFrameNs = MonotonicNs();
    }
  }

  uint64_t presents = 0;
  uint64_t pixelsPresented = 0;
  uint64_t firstFrameNs = 0;
  double presentCpuMs = 0;  // handing frames to the display, the X server's round trip included

 private:
  SkinUI::SkinWindowBase& window_;
};

// The installer's windows make the frame-sequence controls through their control factory.
class BenchWindow : public SkinUI::SkinWindowBase {
 public:
  explicit BenchWindow(SkinUI::SdlBackend& backend) : host(backend, *this) {}
  std::unique_ptr<SkinUI::CControl> CreateControl(std::string_view className) override {
    return SkinUI::CreateSequenceControl(className);
  }
  void Notify(SkinUI::UiNotification& n) override {
    if (n.type == "timer") ++ticks;
    SkinWindowBase::Notify(n);
  }

  CountingHost host;
  uint64_t ticks = 0;
};

bool Open(BenchWindow& window, const char* markup, const char* title) {
  window.SetTitle(title);
  SkinUI::SkinPackage* package = SkinUI::SkinPackage::Embedded();
  if (!package || !window.LoadSkin(*package, markup)) {
    std::fprintf(stderr, "cannot load %s\n", markup);
    return false;
  }
  if (!window.host.Create()) {
    std::fprintf(stderr, "cannot create the window of %s\n", markup);
    return false;
  }
  window.ShowWindow();
  return true;
}

// Runs the loop until the window's first complete frame is on the display (at most 10 s).
bool WaitForFirstFrame(SkinUI::EventLoop& loop, BenchWindow& window) {
  loop.Run(loop.Now() + 10000, [&] { return window.host.firstFrameNs != 0; });
  return window.host.firstFrameNs != 0;
}

int FirstFrame(SkinUI::SdlBackend& backend, SkinUI::EventLoop& loop) {
  BenchWindow window(backend);
  if (!Open(window, "mainWnd.xml", "澜音工坊") || !WaitForFirstFrame(loop, window)) return 1;
  std::printf("first-frame %" PRIu64 "\n", window.host.firstFrameNs);
  std::fflush(stdout);
  return 0;
}

int Measure(SkinUI::SdlBackend& backend, SkinUI::EventLoop& loop, bool animation, int seconds) {
  BenchWindow window(backend);
  if (!Open(window, animation ? "mainWnd.xml" : "MessageBox2Wnd.xml", animation ? "澜音工坊" : "消息框")) return 1;
  if (animation) {
    // The progress page, with its animation started as the installer starts it.
    static_cast<SkinUI::CTabLayout*>(window.LookupControl("mainTabLt"))->SelectItem(kProgressPage);
    auto* frames =
        static_cast<SkinUI::CSequenceLabelUI*>(window.LookupControl("progressAnLb")->GetInterface("SequenceLabel"));
    if (!frames) {
      std::fprintf(stderr, "progressAnLb is no SequenceLabel\n");
      return 1;
    }
    frames->Start();
  }
  if (!WaitForFirstFrame(loop, window)) return 1;
  const uint64_t presentsBefore = window.host.presents, pixelsBefore = window.host.pixelsPresented;
  const uint64_t ticksBefore = window.ticks;
  const double presentCpuBefore = window.host.presentCpuMs;
  const double cpuBefore = uibench::ProcessCpuMs();
  const uint64_t wallBefore = MonotonicNs();
  loop.RunFor(static_cast<uint32_t>(seconds) * 1000);
  const double cpu = uibench::ProcessCpuMs() - cpuBefore;
  const double wallMs = (MonotonicNs() - wallBefore) / 1e6;
  const uint64_t presents = window.host.presents - presentsBefore;
  std::printf("wall_ms %.1f\ncpu_ms %.1f\ncpu_percent %.3f\n", wallMs, cpu, 100.0 * cpu / wallMs);
  std::printf("present_cpu_ms %.1f\n", window.host.presentCpuMs - presentCpuBefore);
  std::printf("ticks %" PRIu64 "\npresents %" PRIu64 "\n", window.ticks - ticksBefore, presents);
  std::printf("pixels_per_present %.0f\n",
              presents ? static_cast<double>(window.host.pixelsPresented - pixelsBefore) / presents : 0.0);
  std::printf("window_pixels %d\npeak_mib %.1f\n", window.ClientSize().cx * window.ClientSize().cy, uibench::PeakMiB());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc >= 2 ? argv[1] : "";
  const int seconds = argc >= 3 ? std::atoi(argv[2]) : 10;
  if (mode != "first-frame" && mode != "animation" && mode != "idle") {
    std::fprintf(stderr, "usage: %s first-frame | animation [seconds] | idle [seconds]\n", argv[0]);
    return 2;
  }
  std::unique_ptr<SkinUI::SdlBackend> owned = SkinUI::SdlBackend::Create();
  if (!owned) return 4;
  SkinUI::SdlBackend& backend = *owned;
  SkinUI::EventLoop loop(std::move(owned));
  if (mode == "first-frame") return FirstFrame(backend, loop);
  return Measure(backend, loop, mode == "animation", seconds > 0 ? seconds : 10);
}
