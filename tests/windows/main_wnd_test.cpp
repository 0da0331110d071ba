// The main window headless: its close rules (the exit dialog, the finished page, the progress page
// that swallows close requests), the backgrounds and title strip that follow the page, the
// carousel, the agreement boxes, the folder picker's result, and the posted status records that
// must not outlive the window.
#include "windows/main_wnd.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/button.h"
#include "ui/container.h"
#include "ui/event_loop.h"
#include "ui/host/headless_host.h"
#include "windows/frame_hosts.h"

namespace {

using SkinUI::HeadlessHost;
using SkinUI::SkinWindowBase;

class RecordingHosts : public SkinUI::IFrameHostFactory {
 public:
  std::unique_ptr<SkinUI::IWindowHost> CreateHost(SkinWindowBase& window, SkinWindowBase* owner) override {
    // As a screen of that density would ask for; dialogs come at their owner's scale.
    if (!owner) {
      EXPECT_TRUE(window.SetScale(screenScale));
    }
    auto host = std::make_unique<HeadlessHost>(window);
    sizes.push_back(window.DeviceSize());
    windows.push_back(&window);
    hosts.push_back(host.get());
    return host;
  }
  std::vector<SkinWindowBase*> windows;
  std::vector<HeadlessHost*> hosts;
  std::vector<SkinUI::Size> sizes;  // in pixels, as each window was shown first
  double screenScale = 1.0;
};

// Clicks the middle of a control where a window drawn at its scale shows it. Positions are those
// of the last render; nothing is delivered on the way, so a step queued before still waits.
void ClickMiddleOf(HeadlessHost& host, SkinWindowBase& window, const std::string& name) {
  SkinUI::CControl* control = window.LookupControl(name);
  ASSERT_NE(control, nullptr) << name;
  const SkinUI::Rect pos = window.Pixels().ToDevice(control->GetPos());
  host.Click(pos.left + pos.Width() / 2, pos.top + pos.Height() / 2);
}

// A window of the same thread that runs test steps from its posted messages, so a step queued
// before a dialog opens runs inside the dialog's own loop.
class Script : public SkinWindowBase {
 public:
  Script() { EXPECT_TRUE(LoadMarkup("<Window size=\"10,10\"><VerticalLayout/></Window>")) << LastError(); }
  void Then(std::function<void()> step) {
    steps_.push_back(std::move(step));
    PostMessage(kStep, steps_.size() - 1);
  }
  intptr_t HandleMessage(uint32_t message, uintptr_t index, intptr_t lParam) override {
    if (message == kStep && index < steps_.size()) steps_[index]();
    return SkinWindowBase::HandleMessage(message, index, lParam);
  }

 private:
  static constexpr uint32_t kStep = 0x7000;
  std::vector<std::function<void()>> steps_;
};

class MainWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<CMainWnd>(FlowProbes(), [this](SkinWindowBase&) { return pickedFolder_; });
    ASSERT_EQ(window_->Create(), SkinUI::CSkinFrame::CreateResult::Created);
    host_ = hosts_.hosts.back();
    host_->Show();
  }

  // Clicks a control of the dialog opened last, from inside its loop.
  void ThenAnswer(const std::string& button) {
    script_.Then([this, button] {
      ASSERT_GE(hosts_.windows.size(), 2u) << "no dialog opened";
      EXPECT_EQ(static_cast<SkinUI::CSkinFrame*>(hosts_.windows.back())->GetSkinFile(), "ExitTipWnd.xml");
      hosts_.hosts.back()->Render();
      ClickMiddleOf(*hosts_.hosts.back(), *hosts_.windows.back(), button);
    });
  }

  // Clicks the main window's close button and answers the dialog with `button`. The answer is
  // queued after the last render, so it waits for the dialog's loop.
  void ClickCloseButtonAnswering(const std::string& button) {
    host_->Render();
    ThenAnswer(button);
    ClickMiddleOf(*host_, *window_, "closebtn");
  }

  SkinUI::CControl* Control(const char* name) { return window_->LookupControl(name); }
  std::string Background() { return Control("winCtn")->GetBkImage(); }
  int TitleItem() { return static_cast<SkinUI::CTabLayout*>(Control("titleTabLt"))->GetCurSel(); }

  SkinUI::EventLoop loop_{std::make_unique<SkinUI::HeadlessBackend>()};
  RecordingHosts hosts_;
  SkinUI::ScopedFrameHostFactory scope_{hosts_};
  Script script_;
  std::optional<std::string> pickedFolder_;
  std::unique_ptr<CMainWnd> window_;
  HeadlessHost* host_ = nullptr;
};

TEST_F(MainWndTest, TheCloseButtonAsksFirstExceptOnTheFinishedPage) {
  // "否" keeps the window.
  ClickCloseButtonAnswering("cancelBtn");
  EXPECT_EQ(hosts_.windows.size(), 2u);
  EXPECT_FALSE(window_->IsClosing());
  EXPECT_TRUE(window_->IsInputEnabled());
  // The dialog's own close button keeps it too.
  ClickCloseButtonAnswering("closebtn");
  EXPECT_FALSE(window_->IsClosing());
  // "是" ends the installer.
  ClickCloseButtonAnswering("okBtn");
  EXPECT_TRUE(window_->IsClosing());
}

// The same window on a screen of twice the density: drawn twice as large, its clicks still land,
// and the dialogs it opens come at its scale.
class MainWndAtTwiceTheScaleTest : public MainWndTest {
 protected:
  void SetUp() override {
    hosts_.screenScale = 2.0;
    MainWndTest::SetUp();
  }
};

TEST_F(MainWndAtTwiceTheScaleTest, PagesAndTheExitDialogAnswerClicksWhereTheyAreDrawn) {
  EXPECT_EQ(window_->Scale(), 2.0);
  EXPECT_EQ(window_->DeviceSize().cx, 1200);
  EXPECT_EQ(window_->DeviceSize().cy, 800);
  host_->Render();
  ClickMiddleOf(*host_, *window_, "customeBtn");
  EXPECT_EQ(window_->CurrentPage(), kCustomPage);
  host_->Render();
  ClickMiddleOf(*host_, *window_, "backBtn");
  EXPECT_EQ(window_->CurrentPage(), kQuickPage);
  ClickCloseButtonAnswering("cancelBtn");
  ASSERT_EQ(hosts_.sizes.size(), 2u);
  EXPECT_EQ(hosts_.sizes.back().cx, 720);
  EXPECT_EQ(hosts_.sizes.back().cy, 360);
  EXPECT_FALSE(window_->IsClosing());
  ClickCloseButtonAnswering("okBtn");
  EXPECT_TRUE(window_->IsClosing());
}

TEST_F(MainWndTest, AnInstallationThatStartedWhileTheExitDialogWasOpenIsNotClosedByItsAnswer) {
  host_->Render();
  const SkinUI::Rect& pos = Control("closebtn")->GetPos();
  // The network check's answer arrives while the dialog runs its loop: the progress page shows.
  script_.Then([this] {
    ASSERT_EQ(hosts_.windows.size(), 2u) << "the exit dialog is not open";
    window_->SelectPage(kProgressPage);
  });
  ThenAnswer("okBtn");
  host_->Click(pos.left + pos.Width() / 2, pos.top + pos.Height() / 2);
  EXPECT_FALSE(window_->IsClosing());
  EXPECT_EQ(window_->CurrentPage(), kProgressPage);
}

TEST_F(MainWndTest, OnTheFinishedPageTheCloseButtonClosesAtOnce) {
  window_->SelectPage(kFinishedPage);
  ASSERT_TRUE(host_->Click("closebtn"));
  EXPECT_EQ(hosts_.windows.size(), 1u) << "a dialog opened on the finished page";
  EXPECT_TRUE(window_->IsClosing());
}

TEST_F(MainWndTest, TheProgressPageSwallowsCloseRequests) {
  window_->SelectPage(kProgressPage);
  window_->OnSystemClose(1);
  window_->RequestClose(1);
  loop_.RunFor(100);
  EXPECT_FALSE(window_->IsClosing());
  // Elsewhere both close the window; a request is decided when it is handled, not when asked for.
  window_->RequestClose(1);
  window_->SelectPage(kQuickPage);
  loop_.RunFor(100);
  EXPECT_TRUE(window_->IsClosing());
  EXPECT_EQ(window_->CloseCode(), 1);
}

TEST_F(MainWndTest, TheSystemCloseCommandClosesOutsideTheProgressPage) {
  window_->OnSystemClose(1);
  EXPECT_TRUE(window_->IsClosing());
}

TEST_F(MainWndTest, BackgroundTitleAndButtonsFollowThePage) {
  struct Expected {
    int page;
    const char* background;
    int titleItem;
    bool titleButtons;
    bool backButton;
  };
  // Page 2 keeps the title item the page before it left.
  const Expected pages[] = {
      {kCustomPage, "res\\mainWnd\\bg2.png", 1, true, true},
      {kProgressPage, "res\\mainWnd\\bg3.png", 1, false, false},
      {kFinishedPage, "res\\mainWnd\\bg4.png", 2, true, false},
      {kQuickPage, "res\\mainWnd\\bg1.png", 1, true, false},
  };
  for (const Expected& e : pages) {
    SCOPED_TRACE(e.page);
    window_->SelectPage(e.page);
    EXPECT_EQ(window_->CurrentPage(), e.page);
    EXPECT_EQ(Background(), e.background);
    EXPECT_EQ(TitleItem(), e.titleItem);
    EXPECT_EQ(Control("titleGrpCtn")->IsVisible(), e.titleButtons);
    EXPECT_EQ(Control("backBtn")->IsVisible(), e.backButton);
  }
}

TEST_F(MainWndTest, TheCarouselStepsThroughItsImagesOnItsTimers) {
  SkinUI::CControl* winCtn = Control("winCtn");
  const char* expected[] = {"res\\mainWnd\\ab1.png", "res\\mainWnd\\ab2.png", "res\\mainWnd\\ab3.png",
                            "res\\mainWnd\\bg3.png", "res\\mainWnd\\ab1.png"};
  for (const char* image : expected) {
    window_->SendNotify(winCtn, "timer", CMainWnd::kCarouselSlowTimer);
    EXPECT_EQ(Background(), image);
  }
  EXPECT_EQ(window_->CarouselCounter(), 132);
  // A timer of another id or control leaves the carousel alone.
  window_->SendNotify(winCtn, "timer", 7);
  window_->SendNotify(Control("mainTabLt"), "timer", CMainWnd::kCarouselFastTimer);
  EXPECT_EQ(window_->CarouselCounter(), 132);
}

TEST_F(MainWndTest, TheAgreementLinkFollowsTheConsentBox) {
  auto* consent = static_cast<SkinUI::CCheckBoxControl*>(Control("treatyCb"));
  auto* link = static_cast<SkinUI::CCheckBoxControl*>(Control("treatyBtn"));
  consent->Selected(false, true);
  EXPECT_FALSE(link->IsSelected());
  EXPECT_FALSE(Control("customeBtn")->IsEnabled());
  link->Selected(true, true);
  EXPECT_FALSE(link->IsSelected()) << "the link was toggled on its own";
  consent->Selected(true, true);
  EXPECT_TRUE(link->IsSelected());
  EXPECT_TRUE(Control("customeBtn")->IsEnabled());
}

TEST_F(MainWndTest, TheFolderPickersChoiceGoesIntoTheFolderField) {
  ASSERT_TRUE(host_->Click("customeBtn"));
  ASSERT_EQ(window_->CurrentPage(), kCustomPage);
  const std::string before = Control("installDirEdit")->GetText();
  EXPECT_FALSE(before.empty()) << "no default folder in the field";
  // Cancelled: the field keeps its text.
  ASSERT_TRUE(host_->Click("chDirBtn"));
  EXPECT_EQ(Control("installDirEdit")->GetText(), before);
  EXPECT_TRUE(window_->IsInputEnabled());
  pickedFolder_ = "/home/someone/我的程序";
  ASSERT_TRUE(host_->Click("chDirBtn"));
  EXPECT_EQ(Control("installDirEdit")->GetText(), "/home/someone/我的程序");
}

TEST_F(MainWndTest, TheProductNameLabelShowsTheNameAtItsMeasuredWidth) {
  auto* label = static_cast<SkinUI::CLabelControl*>(Control("bTitleLbl3"));
  EXPECT_EQ(label->GetText(), "澜音工坊");
  EXPECT_EQ(label->GetFixedWidth(), label->MeasureText("澜音工坊").cx);
  EXPECT_GT(label->GetFixedWidth(), 0);
}

TEST_F(MainWndTest, SequenceControlsAreMadeWhateverTheCaseOfTheirName) {
  for (const char* name : {"SequenceLabel", "sequencelabel", "SEQUENCEBUTTON"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<SkinUI::CControl> control = window_->CreateControl(name);
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->GetInterface("SequenceLabel") || control->GetInterface("SequenceButton"));
  }
  EXPECT_EQ(window_->CreateControl("Button"), nullptr);
  EXPECT_EQ(Control("progressAnLb")->GetClass(), "SequenceLabel");
}

TEST_F(MainWndTest, AStatusRecordStillQueuedWhenTheWindowGoesIsFreed) {
  // Nothing runs the loop: the records are still queued when the window is destroyed, and the
  // leak checker fails the test if they are not freed with it.
  for (int i = 0; i < 3; ++i) {
    auto status = std::make_unique<InstallStatus>();
    status->code = 12345;
    status->text = std::string(100, 'x');
    window_->PostStatus(std::move(status));
  }
  window_.reset();
  loop_.RunFor(10);  // and nothing delivers a freed record afterwards
}

}  // namespace
