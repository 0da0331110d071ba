// A small program that opens the installer's real windows for the end-to-end tests, one scenario
// per run:
//   window_app dialog      the main window, then the exit dialog on it, opened from a handler of the
//                          main window; while the dialog is open a worker posts 1000 statuses to
//                          the main window
//   window_app nested      a frame whose "okBtn" opens the exit dialog from inside its click handler
//   window_app edit        the main window on its custom-install page, for typing into the folder
//   window_app keys        the exit dialog driven by Tab, Shift+Tab and Space
//   window_app screenshot  "MessageBox2Wnd.xml" with a caption and a text, left open
// It reports on standard output, one line at a time (flushed), what the tests need: where each
// window and its buttons are, what arrived, and each dialog's answer.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ui/container.h"
#include "ui/host/sdl_host.h"
#include "ui/sequence_controls.h"
#include "window_app_texts.h"
#include "windows/message_box_wnd.h"
#include "windows/sdl_frame_hosts.h"
#include "windows/skin_frame.h"

namespace {

using SkinUI::CSkinFrame;
using SkinUI::FrameSkinInfo;
using SkinUI::SkinWindowBase;

constexpr uint32_t kStatusMessage = 0x7E8;
constexpr uint32_t kOpenDialogMessage = 0x7E9;
constexpr uint32_t kStartWorkerMessage = 0x7EA;
constexpr int kRecords = 1000;

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// "main okBtn 120 146": the middle of a control of a window, in window coordinates, as laid out
// last.
void ReportControl(SkinWindowBase& window, const std::string& windowName, const char* control) {
  if (SkinUI::CControl* c = window.LookupControl(control)) {
    const SkinUI::Rect& p = c->GetPos();
    Say(windowName + " " + control + " " + std::to_string(p.left + p.Width() / 2) + " " +
        std::to_string(p.top + p.Height() / 2));
  }
}

// Real windows, each reported as it is made, by the names the scenario gives them in order of
// making: its place on the screen and the middle of each of its buttons, in window coordinates.
class ReportingHosts : public SkinUI::IFrameHostFactory {
 public:
  ReportingHosts(SkinUI::SdlBackend& backend, std::vector<std::string> names)
      : sdl_(backend), names_(std::move(names)) {}

  std::unique_ptr<SkinUI::IWindowHost> CreateHost(SkinWindowBase& window, SkinWindowBase* owner) override {
    std::unique_ptr<SkinUI::IWindowHost> host = sdl_.CreateHost(window, owner);
    if (host) Report(window, static_cast<SkinUI::SdlWindowHost&>(*host));
    return host;
  }

 private:
  void Report(SkinWindowBase& window, const SkinUI::SdlWindowHost& host) {
    const std::string name = made_ < names_.size() ? names_[made_] : "window" + std::to_string(made_);
    ++made_;
    window.Paint();  // lays the tree out
    const SkinUI::Rect r = host.ScreenRect();
    Say(name + " window " + std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.Width()) +
        " " + std::to_string(r.Height()));
    for (const char* control : {"okBtn", "cancelBtn", "closebtn"}) ReportControl(window, name, control);
  }

  SkinUI::SdlFrameHostFactory sdl_;
  std::vector<std::string> names_;
  size_t made_ = 0;
};

// A frame of the scenarios, with hooks for what they do on clicks, "return" and messages. Clicks
// are reported ("main click closebtn") before the frame's own handling.
class TestFrame : public CSkinFrame {
 public:
  TestFrame(const char* markup, std::string name)
      : CSkinFrame(FrameSkinInfo::ForMarkup(markup)), name_(std::move(name)) {}

  std::unique_ptr<SkinUI::CControl> CreateControl(std::string_view className) override {
    return SkinUI::CreateSequenceControl(className);
  }
  void OnClick(SkinUI::UiNotification& n) override {
    const std::string& control = n.sender->GetName();
    Say(name_ + " click " + control);
    if (onClick && onClick(control)) return;
    if (control == "cancelBtn") {
      Close(1);
    } else {
      CSkinFrame::OnClick(n);
    }
  }
  void Notify(SkinUI::UiNotification& n) override {
    if (n.type == "return" && onReturn) onReturn(n);
    CSkinFrame::Notify(n);
  }
  intptr_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    if (onMessage) onMessage(message, wParam);
    return CSkinFrame::HandleMessage(message, wParam, lParam);
  }

  std::function<bool(const std::string&)> onClick;
  std::function<void(SkinUI::UiNotification&)> onReturn;
  std::function<void(uint32_t, uintptr_t)> onMessage;

 private:
  std::string name_;
};

int ShowDialog(SkinWindowBase* owner, const char* markup) {
  return CMessageBoxWnd::Show(owner, FrameSkinInfo::ForMarkup(markup), std::nullopt, std::nullopt);
}

int RunDialog(SkinUI::EventLoop& loop) {
  TestFrame main("mainWnd.xml", "main");
  main.SetTitle(kMainTitle);
  if (main.Create() != CSkinFrame::CreateResult::Created) return 3;
  int received = 0;
  bool inOrder = true;
  std::thread worker;
  main.onMessage = [&](uint32_t message, uintptr_t wParam) {
    if (message == kStatusMessage) {
      inOrder = inOrder && wParam == static_cast<uintptr_t>(received);
      if (++received == kRecords) {
        Say(std::string("records ") + std::to_string(received) + (inOrder ? " in-order" : " out-of-order"));
        // A slow handler: what the user does meanwhile piles up and is read in one batch after.
        Say("busy");
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      }
    } else if (message == kStartWorkerMessage) {
      worker = std::thread([&main] {
        for (int i = 0; i < kRecords; ++i) main.PostMessage(kStatusMessage, static_cast<uintptr_t>(i));
      });
    } else if (message == kOpenDialogMessage) {
      // The dialog opens from a handler of the main window, as the installer's do; the worker
      // starts from inside the dialog's loop, once the dialog is open.
      main.PostMessage(kStartWorkerMessage);
      const int result = ShowDialog(&main, "ExitTipWnd.xml");
      Say("result " + std::to_string(result) + " after " + std::to_string(received) + " records");
      main.Close(0);
    }
  };
  main.PostMessage(kOpenDialogMessage);
  loop.RunModal(main);
  if (worker.joinable()) worker.join();
  return 0;
}

int RunNested(SkinUI::EventLoop& loop) {
  TestFrame outer("InstalledPathTipWnd.xml", "outer");
  outer.SetTitle(CMessageBoxWnd::kTitle);
  if (outer.Create() != CSkinFrame::CreateResult::Created) return 3;
  outer.onClick = [&](const std::string& name) {
    if (name != "okBtn") return false;
    Say("inner result " + std::to_string(ShowDialog(&outer, "ExitTipWnd.xml")));
    return true;
  };
  Say("outer result " + std::to_string(loop.RunModal(outer)));
  return 0;
}

int RunEdit(SkinUI::EventLoop& loop) {
  TestFrame main("mainWnd.xml", "main");
  main.SetTitle(kMainTitle);
  if (main.Create() != CSkinFrame::CreateResult::Created) return 3;
  static_cast<SkinUI::CTabLayout*>(main.LookupControl("mainTabLt"))->SelectItem(1, false);
  main.LookupControl("installDirEdit")->SetText("");
  main.Paint();  // lays the page out
  ReportControl(main, "main", "installDirEdit");
  main.onReturn = [&](SkinUI::UiNotification& n) {
    Say("text " + n.sender->GetText());
    main.Close(0);
  };
  loop.RunModal(main);
  return 0;
}

int RunKeys() {
  Say("result " + std::to_string(ShowDialog(nullptr, "ExitTipWnd.xml")));
  return 0;
}

int RunScreenshot() {
  const int result = CMessageBoxWnd::Show(nullptr, FrameSkinInfo::ForMarkup("MessageBox2Wnd.xml"), kScreenshotText,
                                          kScreenshotCaption);
  Say("result " + std::to_string(result));
  return 0;
}

std::vector<std::string> WindowNames(const std::string& scenario) {
  if (scenario == "dialog") return {"main", "dialog"};
  if (scenario == "nested") return {"outer", "inner"};
  if (scenario == "edit") return {"main"};
  if (scenario == "keys") return {"dialog"};
  return {"box"};
}

}  // namespace

// The display libraries SDL loads keep allocations until the process ends, and are unloaded
// before the leak check could name them; the toolkit's own leaks are checked by its headless
// tests, so this driver program doesn't check leaks.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s dialog|nested|edit|keys|screenshot\n", argv[0]);
    return 2;
  }
  std::unique_ptr<SkinUI::SdlBackend> owned = SkinUI::SdlBackend::Create();
  if (!owned) return 4;
  SkinUI::SdlBackend& backend = *owned;
  SkinUI::EventLoop loop(std::move(owned));
  const std::string scenario = argv[1];
  ReportingHosts hosts(backend, WindowNames(scenario));
  SkinUI::ScopedFrameHostFactory scope(hosts);
  if (scenario == "dialog") return RunDialog(loop);
  if (scenario == "nested") return RunNested(loop);
  if (scenario == "edit") return RunEdit(loop);
  if (scenario == "keys") return RunKeys();
  if (scenario == "screenshot") return RunScreenshot();
  return 2;
}
