// The dialogs headless: every dialog of the skin is opened through CMessageBoxWnd::Show on an owner
// window, and a script posted to the owner beforehand acts on it from inside the dialog's own loop,
// the way the installer's statuses reach the main window while a dialog is open.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/stderr_capture.h"
#include "ui/event_loop.h"
#include "ui/host/headless_host.h"
#include "windows/fatal_message.h"
#include "windows/frame_hosts.h"
#include "windows/message_box_wnd.h"
#include "windows/skin_frame.h"

namespace {

using SkinUI::CSkinFrame;
using SkinUI::FrameSkinInfo;
using SkinUI::HeadlessHost;
using SkinUI::SkinWindowBase;

// Shows every frame through a headless host and remembers them, so a script can reach the dialog
// that Show made.
class RecordingHosts : public SkinUI::IFrameHostFactory {
 public:
  std::unique_ptr<SkinUI::IWindowHost> CreateHost(SkinWindowBase& window, SkinWindowBase* owner) override {
    auto host = std::make_unique<HeadlessHost>(window);
    windows.push_back(&window);
    owners.push_back(owner);
    hosts.push_back(host.get());
    return host;
  }
  std::vector<SkinWindowBase*> windows;
  std::vector<SkinWindowBase*> owners;
  std::vector<HeadlessHost*> hosts;
};

// The window a dialog is opened on. Steps queued with Then run one per posted message, in order,
// from whatever loop runs at the time (the dialog's, once Show runs it).
class ScriptedOwner : public CSkinFrame {
 public:
  ScriptedOwner() : CSkinFrame(FrameSkinInfo::ForMarkup("mainWnd.xml")) {}
  void Then(std::function<void()> step) {
    steps_.push_back(std::move(step));
    PostMessage(kStep, steps_.size() - 1);
  }
  intptr_t HandleMessage(uint32_t message, uintptr_t index, intptr_t lParam) override {
    if (message == kStep && index < steps_.size()) steps_[index]();
    return CSkinFrame::HandleMessage(message, index, lParam);
  }

 private:
  static constexpr uint32_t kStep = 0x7E8;
  std::vector<std::function<void()>> steps_;
};

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(owner_.Create(), CSkinFrame::CreateResult::Created); }

  // The dialog Show made last, and its host.
  SkinWindowBase& Dialog() { return *hosts_.windows.back(); }
  HeadlessHost& DialogHost() { return *hosts_.hosts.back(); }
  // Clicks a control of the newest dialog from inside its loop, at the middle of where the loop
  // last laid it out (the host's own click by name would first deliver the steps queued after
  // this one).
  void ThenClick(const std::string& name) {
    owner_.Then([this, name] {
      Dialog().Paint();  // lays the dialog out
      SkinUI::CControl* control = Dialog().LookupControl(name);
      if (!control || control->GetPos().IsEmpty()) {
        ADD_FAILURE() << "no " << name << " to click";
        Dialog().Close(-1);  // so the test ends
        return;
      }
      const SkinUI::Rect& pos = control->GetPos();
      DialogHost().Click(pos.left + pos.Width() / 2, pos.top + pos.Height() / 2);
    });
  }

  SkinUI::EventLoop loop_{std::make_unique<SkinUI::HeadlessBackend>()};
  RecordingHosts hosts_;
  SkinUI::ScopedFrameHostFactory scope_{hosts_};
  ScriptedOwner owner_;
};

struct Answer {
  const char* markup;
  const char* action;  // a control to click, or "" for a close request from outside
  int result;
};

TEST_F(MessageBoxTest, EveryDialogAnswersByTheControlThatEndedItAndIgnoresEscape) {
  const Answer answers[] = {
      {"MessageBox1Wnd.xml", "closebtn", 2},
      {"MessageBox1Wnd.xml", "", 1},
      {"MessageBox2Wnd.xml", "closebtn", 2},
      {"MessageBox2Wnd.xml", "", 1},
      {"InstalledPathTipWnd.xml", "okBtn", 0},
      {"InstalledPathTipWnd.xml", "cancelBtn", 1},
      {"InstalledPathTipWnd.xml", "closebtn", 2},
      {"InstalledPathTipWnd.xml", "", 1},
      {"NetworkTipWnd.xml", "okBtn", 0},
      {"NetworkTipWnd.xml", "cancelBtn", 1},
      {"NetworkTipWnd.xml", "closebtn", 2},
      {"NetworkTipWnd.xml", "", 1},
      {"ExitTipWnd.xml", "okBtn", 0},
      {"ExitTipWnd.xml", "cancelBtn", 1},
      {"ExitTipWnd.xml", "closebtn", 2},
      {"ExitTipWnd.xml", "", 1},
  };
  for (const Answer& a : answers) {
    SCOPED_TRACE(std::string(a.markup) + " " + a.action);
    const size_t opened = hosts_.windows.size();
    owner_.Then([&] {
      ASSERT_EQ(hosts_.windows.size(), opened + 1);
      EXPECT_EQ(hosts_.owners.back(), &owner_);
      EXPECT_EQ(Dialog().Title(), "消息框");
      EXPECT_EQ(Dialog().ClientSize().cx, 360);
      EXPECT_EQ(Dialog().ClientSize().cy, 180);
      EXPECT_FALSE(owner_.IsInputEnabled()) << "the owner takes input while its dialog is open";
      DialogHost().KeyDown(SkinUI::Key::Escape);
      EXPECT_FALSE(Dialog().IsClosing()) << "Escape closed the dialog";
    });
    if (*a.action) {
      ThenClick(a.action);
    } else {
      // The system's close command, or anyone else asking the window to end, with any code.
      owner_.Then([this] { Dialog().Close(7); });
    }
    EXPECT_EQ(CMessageBoxWnd::Show(&owner_, FrameSkinInfo::ForMarkup(a.markup), std::nullopt, std::nullopt), a.result);
    EXPECT_TRUE(owner_.IsInputEnabled());
  }
}

TEST_F(MessageBoxTest, TheCallersCaptionAndTextAreShown) {
  // What the label areas look like without the caller's texts, to see that the texts are drawn.
  SkinUI::Canvas empty;
  SkinUI::Rect textArea, captionArea;
  owner_.Then([&] {
    Dialog().Paint();
    empty = DialogHost().Frame();
    textArea = Dialog().LookupControl("textLbl")->GetPos();
    captionArea = Dialog().LookupControl("captionLbl")->GetPos();
    Dialog().Close(1);
  });
  CMessageBoxWnd::Show(&owner_, FrameSkinInfo::ForMarkup("MessageBox2Wnd.xml"), "", "");

  const std::string text = "安装路径无效，请重新选择\n第二行";
  owner_.Then([&] {
    EXPECT_EQ(Dialog().LookupControl("textLbl")->GetText(), text);
    EXPECT_EQ(Dialog().LookupControl("captionLbl")->GetText(), "温馨提示");
    Dialog().Paint();
    const SkinUI::Canvas shown = DialogHost().Frame();
    auto differing = [&](const SkinUI::Rect& area) {
      int count = 0;
      for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) count += shown.At(x, y) != empty.At(x, y);
      }
      return count;
    };
    EXPECT_GT(differing(textArea), 50);
    EXPECT_GT(differing(captionArea), 20);
  });
  ThenClick("closebtn");
  EXPECT_EQ(CMessageBoxWnd::Show(&owner_, FrameSkinInfo::ForMarkup("MessageBox2Wnd.xml"), text, "温馨提示"),
            CMessageBoxWnd::kOther);
}

TEST_F(MessageBoxTest, AMarkupWithoutTheLabelsIgnoresTheTexts) {
  // The main window's markup has no "textLbl" or "captionLbl".
  owner_.Then([&] {
    EXPECT_EQ(Dialog().LookupControl("textLbl"), nullptr);
    EXPECT_EQ(Dialog().LookupControl("captionLbl"), nullptr);
  });
  ThenClick("closebtn");
  EXPECT_EQ(CMessageBoxWnd::Show(&owner_, FrameSkinInfo::ForMarkup("mainWnd.xml"), "文本", "标题"),
            CMessageBoxWnd::kOther);
}

// Answers a click on one dialog by opening another from inside the click's handling.
class OpensADialogOnClick : public SkinUI::INotifyListener {
 public:
  explicit OpensADialogOnClick(std::function<void()> open) : open_(std::move(open)) {}
  void Notify(SkinUI::UiNotification& n) override {
    if (n.type == "click" && n.sender->GetName() == "cancelBtn") open_();
  }

 private:
  std::function<void()> open_;
};

TEST_F(MessageBoxTest, ADialogOpensAnotherFromInsideItsClickHandler) {
  int inner = -1;
  SkinWindowBase* outer = nullptr;
  std::unique_ptr<OpensADialogOnClick> listener;
  owner_.Then([&] {
    outer = &Dialog();
    listener = std::make_unique<OpensADialogOnClick>([&] {
      // The inner dialog's own loop runs here, inside the outer dialog's click handling; the
      // script goes on from within it.
      inner = CMessageBoxWnd::Show(outer, FrameSkinInfo::ForMarkup("NetworkTipWnd.xml"), std::nullopt, std::nullopt);
    });
    outer->AddNotifier(listener.get());
  });
  ThenClick("cancelBtn");
  owner_.Then([&] {
    ASSERT_EQ(hosts_.windows.size(), 3u);
    EXPECT_EQ(hosts_.owners.back(), outer);
    EXPECT_FALSE(outer->IsInputEnabled());
    EXPECT_FALSE(owner_.IsInputEnabled());
  });
  ThenClick("okBtn");  // the inner dialog's
  EXPECT_EQ(CMessageBoxWnd::Show(&owner_, FrameSkinInfo::ForMarkup("ExitTipWnd.xml"), std::nullopt, std::nullopt),
            CMessageBoxWnd::kCancel);
  EXPECT_EQ(inner, CMessageBoxWnd::kOk);
  EXPECT_TRUE(owner_.IsInputEnabled());
}

TEST(FatalSkinMessageTest, WithoutADisplayTheTextGoesToStandardError) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  testsupport::StderrCapture capture;
  EXPECT_EQ(SkinUI::ReportSkinFailure(), 1);
  EXPECT_EQ(capture.Finish(), "SkinUI: 加载资源文件失败\n");
}

TEST(FatalSkinMessageTest, ADialogWhoseMarkupCantBeBuiltEndsTheProcessWithCodeOne) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SkinUI::EventLoop loop(std::make_unique<SkinUI::HeadlessBackend>());
        RecordingHosts hosts;
        SkinUI::ScopedFrameHostFactory scope(hosts);
        CMessageBoxWnd::Show(nullptr, FrameSkinInfo::ForMarkup("NoSuchWnd.xml"), std::nullopt, std::nullopt);
      },
      ::testing::ExitedWithCode(1), "加载资源文件失败");
}

}  // namespace
