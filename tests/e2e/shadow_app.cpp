// A small program for the shadow tests: the main window of the skin as a backdrop, and on it
// "MessageBox2Wnd.xml" with the drop shadow the installer's skins ask for, run modally. It reports
// on standard output, one flushed line at a time, where both windows and the dialog's close button are,
// whether the dialog got a shadow window, every mouse press the system delivers to either window
// ("press backdrop 12 34", window coordinates), and the dialog's answer.
#include <SDL.h>

#include <cstdio>
#include <map>
#include <string>

#include "ui/frame_shadow.h"
#include "ui/host/sdl_host.h"
#include "ui/skin_package.h"

namespace {

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

class AppWindow : public SkinUI::SkinWindowBase {
 public:
  AppWindow(SkinUI::SdlBackend& backend, std::string name) : host_(backend, *this), name_(std::move(name)) {}

  bool Open(const char* markup, SkinUI::SkinWindowBase* owner) {
    SkinUI::SkinPackage* package = SkinUI::SkinPackage::Embedded();
    if (!package || !LoadSkin(*package, markup)) return false;
    return host_.Create(owner);
  }
  // The installer's skins all ask for this shadow ("shadowsize" 6, "shadowsharpness" 10,
  // "shadowdarkness" 20, "shadowposition" 1,1, "shadowcolor" #26003B76).
  void AttachShadow() {
    shadow_.SetShadowSize(6);
    shadow_.SetShadowSharpness(10);
    shadow_.SetShadowDarkness(20);
    shadow_.SetShadowOffset(1, 1);
    shadow_.SetShadowColor(0x26003B76);
    host_.AttachShadow(shadow_);
  }
  const SkinUI::CFrameShadow& Shadow() const { return shadow_; }
  SkinUI::SdlWindowHost& Host() { return host_; }
  const std::string& Name() const { return name_; }

  void ReportLayout() {
    Paint();  // lays the tree out
    const SkinUI::Rect r = host_.ScreenRect();
    Say(name_ + " window " + std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.Width()) +
        " " + std::to_string(r.Height()));
    if (SkinUI::CControl* close = LookupControl("closebtn")) {
      const SkinUI::Rect& p = close->GetPos();
      Say(name_ + " closebtn " + std::to_string(p.left + p.Width() / 2) + " " + std::to_string(p.top + p.Height() / 2));
    }
  }

  // The message dialogs answer their close button with 2.
  void OnClick(SkinUI::UiNotification& n) override {
    if (n.sender->GetName() == "closebtn") {
      Close(2);
    } else {
      SkinWindowBase::OnClick(n);
    }
  }

 private:
  // The shadow outlives the host (members go in reverse order), as a frame's shadow does.
  SkinUI::CFrameShadow shadow_;
  SkinUI::SdlWindowHost host_;
  std::string name_;
};

// Reports presses as the system delivers them, whether or not the window takes input then: the
// tests ask where a click landed, not what the window made of it.
int ReportPress(void* data, SDL_Event* event) {
  if (event->type != SDL_MOUSEBUTTONDOWN) return 1;
  const auto& names = *static_cast<std::map<uint32_t, std::string>*>(data);
  const auto it = names.find(event->button.windowID);
  if (it != names.end()) {
    Say("press " + it->second + " " + std::to_string(event->button.x) + " " + std::to_string(event->button.y));
  }
  return 1;
}

}  // namespace

// The display libraries SDL loads keep allocations until the process ends; the toolkit's own
// leaks are checked by its headless tests.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

int main() {
  std::unique_ptr<SkinUI::SdlBackend> owned = SkinUI::SdlBackend::Create();
  if (!owned) return 4;
  SkinUI::SdlBackend& backend = *owned;
  SkinUI::EventLoop loop(std::move(owned));

  AppWindow backdrop(backend, "backdrop");
  if (!backdrop.Open("mainWnd.xml", nullptr)) return 3;
  AppWindow dialog(backend, "dialog");
  if (!dialog.Open("MessageBox2Wnd.xml", &backdrop)) return 3;
  dialog.AttachShadow();

  std::map<uint32_t, std::string> names = {{backdrop.Host().NativeId(), backdrop.Name()},
                                           {dialog.Host().NativeId(), dialog.Name()}};
  SDL_AddEventWatch(&ReportPress, &names);

  backdrop.ShowWindow();
  backdrop.ReportLayout();
  dialog.ShowWindow();
  dialog.ReportLayout();
  Say(std::string("shadow ") + (dialog.Shadow().IsEnabled() ? "window" : "none"));
  const int result = loop.RunModal(dialog, &backdrop);
  Say("result " + std::to_string(result));
  SDL_DelEventWatch(&ReportPress, &names);
  return 0;
}
