// The window thread's loop: modal loops nested inside handlers, the owner's input while its dialog
// runs, WaitWithMessages, timers that set the loop's wait, and posts delivered in order through
// nested loops.
#include "ui/event_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ui/edit.h"
#include "ui_fixtures.h"

namespace {

using SkinUI::EventLoop;
using SkinUI::Key;
using uitest::Markup;
using uitest::TestWindow;

constexpr uint32_t kMessage = 0x7E8;

// The headless clock, with a record of every wait the loop asks for. A wait without a deadline
// blocks the window thread until something is posted; where a test expects no such wait, one
// fails the test and ends the loop instead of hanging it.
class RecordingBackend : public SkinUI::ILoopBackend {
 public:
  uint32_t Now() override { return inner_.Now(); }
  void Wait(std::optional<uint32_t> deadline) override {
    waits.push_back(deadline);
    if (!deadline) {
      if (onIdle) {
        onIdle();
      } else {
        ADD_FAILURE() << "the loop waits without a deadline and nothing will wake it";
        loop->Quit(-1);
      }
    }
    inner_.Wait(deadline);
  }
  void Wake() override { inner_.Wake(); }

  EventLoop* loop = nullptr;
  std::vector<std::optional<uint32_t>> waits;
  std::function<void()> onIdle;

 private:
  SkinUI::HeadlessBackend inner_;
};

// Logs what the loop asks of the system window besides painting.
class RecordingHost : public SkinUI::HeadlessHost {
 public:
  RecordingHost(SkinUI::SkinWindowBase& window, std::string name, std::vector<std::string>& log)
      : HeadlessHost(window), name_(std::move(name)), log_(log) {}
  void ShowWindow() override { log_.push_back("show " + name_); }
  void ActivateWindow() override { log_.push_back("activate " + name_); }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

class LoopWindow : public TestWindow {
 public:
  LoopWindow(std::string name, std::vector<std::string>& log) : host(*this, std::move(name), log) {}
  void Load(const std::string& body) {
    ASSERT_TRUE(LoadMarkup(Markup(200, 40, body))) << LastError();
    host.Show();
    seen.clear();
  }
  void OnClick(SkinUI::UiNotification& n) override {
    if (onClick) onClick(n.sender->GetName());
    SkinWindowBase::OnClick(n);
  }
  void Notify(SkinUI::UiNotification& n) override {
    TestWindow::Notify(n);
    if (n.type == "timer" && onTick) onTick(seen.back());
  }
  // Clicks the named control where it was laid out, without a pass of the loop first.
  void ClickInPlace(const char* name) {
    const SkinUI::Rect& r = LookupControl(name)->GetPos();
    host.Click(r.left + r.Width() / 2, r.top + r.Height() / 2);
  }
  std::vector<std::string> Clicks() const {
    std::vector<std::string> out;
    for (const Seen& s : seen) {
      if (s.type == "click") out.push_back(s.sender);
    }
    return out;
  }

  RecordingHost host;
  std::function<void(const std::string&)> onClick;
  std::function<void(const Seen&)> onTick;
};

class EventLoopTest : public ::testing::Test {
 protected:
  EventLoopTest() : backend_(new RecordingBackend), loop_(std::unique_ptr<SkinUI::ILoopBackend>(backend_)) {
    backend_->loop = &loop_;
  }
  ~EventLoopTest() override {
    if (worker_.joinable()) worker_.join();
  }

  RecordingBackend* backend_;  // owned by the loop
  EventLoop loop_;             // made before the windows, so they join it
  std::vector<std::string> log_;
  LoopWindow owner_{"owner", log_};
  LoopWindow first_{"first", log_};
  LoopWindow second_{"second", log_};
  std::thread worker_;
};

TEST_F(EventLoopTest, DialogsNestedInClickHandlersReturnTheirCodesToTheirCallers) {
  owner_.Load("<HorizontalLayout><Button name=\"open\" /></HorizontalLayout>");
  first_.Load("<HorizontalLayout><Button name=\"more\" /><Button name=\"ok\" /></HorizontalLayout>");
  second_.Load("<HorizontalLayout><Button name=\"cancel\" /></HorizontalLayout>");
  std::vector<std::string> states;
  auto inputStates = [&] {
    return std::string(owner_.IsInputEnabled() ? "owner on" : "owner off") +
           (first_.IsInputEnabled() ? ", first on" : ", first off");
  };
  owner_.onClick = [&](const std::string& name) {
    if (name == "open") log_.push_back("first returned " + std::to_string(loop_.RunModal(first_, &owner_)));
  };
  first_.onClick = [&](const std::string& name) {
    if (name == "more") {
      log_.push_back("second returned " + std::to_string(loop_.RunModal(second_, &first_)));
      states.push_back(inputStates());
      first_.ClickInPlace("ok");  // the first dialog takes clicks again
    } else if (name == "ok") {
      first_.Close(5);
    }
  };
  second_.onClick = [&](const std::string& name) {
    if (name == "cancel") second_.Close(2);
  };
  // The user's clicks in each dialog arrive through that dialog's own loop; posted messages
  // stand in for them here.
  first_.onMessage = [&](uint32_t, uintptr_t) {
    states.push_back(inputStates());
    first_.ClickInPlace("more");
  };
  second_.onMessage = [&](uint32_t, uintptr_t) {
    states.push_back(inputStates());
    second_.ClickInPlace("cancel");
  };
  first_.PostMessage(kMessage);
  second_.PostMessage(kMessage);

  owner_.ClickInPlace("open");

  EXPECT_EQ(log_, (std::vector<std::string>{"show first", "show second", "activate first", "second returned 2",
                                            "activate owner", "first returned 5"}));
  EXPECT_EQ(states, (std::vector<std::string>{"owner off, first on", "owner off, first off", "owner off, first on"}));
  EXPECT_TRUE(owner_.IsInputEnabled());
  EXPECT_TRUE(first_.IsInputEnabled());
  EXPECT_EQ(owner_.Clicks(), (std::vector<std::string>{"open"}));
  EXPECT_EQ(first_.Clicks(), (std::vector<std::string>{"more", "ok"}));
}

TEST_F(EventLoopTest, TheOwnerIgnoresMouseAndKeysWhileItsDialogRunsAndGetsThemAndTheFocusBack) {
  owner_.Load(
      "<HorizontalLayout><Edit name=\"field\" width=\"80\" /><Button name=\"other\" width=\"60\" />"
      "<Button name=\"closebtn\" /></HorizontalLayout>");
  first_.Load("<HorizontalLayout><Button name=\"ok\" /></HorizontalLayout>");
  owner_.host.Click("field");
  owner_.host.TypeText("a");
  auto* field = static_cast<SkinUI::CEditControl*>(owner_.LookupControl("field"));
  ASSERT_EQ(owner_.GetFocus(), field);
  int code = -1;
  // A status handler of the owner opens the dialog, as the installer's do.
  owner_.onMessage = [&](uint32_t, uintptr_t) { code = loop_.RunModal(first_, &owner_); };
  first_.onMessage = [&](uint32_t, uintptr_t) {
    // While the dialog runs, everything the user does to the owner is ignored.
    owner_.host.Click("other");
    owner_.host.Click("closebtn");
    owner_.host.KeyDown(Key::Tab);
    owner_.host.TypeText("zz");
    owner_.host.KeyDown(Key::Escape);  // would close the owner through the base key filter
    first_.ClickInPlace("ok");
  };
  first_.onClick = [&](const std::string&) { first_.Close(4); };
  owner_.PostMessage(kMessage);
  first_.PostMessage(kMessage);
  owner_.host.Render();

  EXPECT_EQ(code, 4);
  EXPECT_TRUE(owner_.Clicks().empty());
  EXPECT_FALSE(owner_.IsClosing());
  EXPECT_EQ(field->GetText(), "a");
  EXPECT_EQ(owner_.GetFocus(), field);
  EXPECT_EQ(log_.back(), "activate owner");
  // Afterwards the owner takes input again, and its focus is where the user left it.
  owner_.host.TypeText("b");
  EXPECT_EQ(field->GetText(), "ab");
  owner_.host.KeyDown(Key::Tab);
  EXPECT_EQ(owner_.GetFocus(), owner_.LookupControl("other"));
  owner_.host.Click("other");
  EXPECT_EQ(owner_.Clicks(), (std::vector<std::string>{"other"}));
}

TEST_F(EventLoopTest, ASecondDialogOfTheSameOwnerLeavesItDisabledWhileTheFirstStillRuns) {
  // The exit question is open when a failed install reports in and its message box opens on the
  // same window: closing the message box must not give the window its input back under the
  // question that is still open.
  constexpr uintptr_t kAsk = 1, kFailed = 2, kCloseQuestion = 3;
  owner_.Load("<HorizontalLayout><Button name=\"other\" /></HorizontalLayout>");
  first_.Load("<HorizontalLayout />");
  second_.Load("<HorizontalLayout />");
  std::vector<std::string> states;
  owner_.onMessage = [&](uint32_t, uintptr_t what) {
    if (what == kAsk) {
      log_.push_back("question returned " + std::to_string(loop_.RunModal(first_, &owner_)));
    } else if (what == kFailed) {
      log_.push_back("message returned " + std::to_string(loop_.RunModal(second_, &owner_)));
      states.push_back(owner_.IsInputEnabled() ? "on" : "off");
      owner_.host.Click("other");
      first_.PostMessage(kMessage, kCloseQuestion);
    }
  };
  second_.onMessage = [&](uint32_t, uintptr_t) { second_.Close(0); };
  first_.onMessage = [&](uint32_t, uintptr_t) { first_.Close(1); };
  owner_.PostMessage(kMessage, kAsk);
  owner_.PostMessage(kMessage, kFailed);
  second_.PostMessage(kMessage);
  owner_.host.Render();

  EXPECT_EQ(log_, (std::vector<std::string>{"show first", "show second", "message returned 0", "activate owner",
                                            "question returned 1"}));
  EXPECT_EQ(states, (std::vector<std::string>{"off"}));
  EXPECT_TRUE(owner_.Clicks().empty());
  EXPECT_TRUE(owner_.IsInputEnabled());
}

TEST_F(EventLoopTest, ADialogThatGoesAwayDuringItsLoopEndsItWithCodeZero) {
  owner_.Load("<HorizontalLayout />");
  auto dialog = std::make_unique<LoopWindow>("dialog", log_);
  dialog->Load("<HorizontalLayout />");
  constexpr uintptr_t kOpen = 1, kDestroy = 2;
  int code = -1;
  owner_.onMessage = [&](uint32_t, uintptr_t what) {
    if (what == kOpen) code = loop_.RunModal(*dialog, &owner_);
    if (what == kDestroy) dialog.reset();
  };
  owner_.PostMessage(kMessage, kOpen);
  owner_.PostMessage(kMessage, kDestroy);
  owner_.host.Render();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(dialog, nullptr);
  EXPECT_TRUE(owner_.IsInputEnabled());
}

TEST_F(EventLoopTest, WaitWithMessagesRunsTheLoopUntilTheTimeRunsOut) {
  owner_.Load("<HorizontalLayout><Label name=\"a\" /></HorizontalLayout>");
  ASSERT_TRUE(owner_.StartControlTimer(owner_.LookupControl("a"), 1, 30));
  EXPECT_TRUE(loop_.WaitWithMessages(&owner_, 100));
  EXPECT_EQ(loop_.Now(), 100u);
  EXPECT_EQ(owner_.Types(), (std::vector<std::string>{"timer", "timer", "timer"}));
  // It slept until the next tick or the end of the time, whichever came first, and no more often.
  EXPECT_EQ(backend_->waits, (std::vector<std::optional<uint32_t>>{30, 60, 90, 100}));
  EXPECT_TRUE(loop_.WaitWithMessages(nullptr, 100));
  EXPECT_EQ(loop_.Now(), 200u);
}

TEST_F(EventLoopTest, WaitWithMessagesIsFalseWhenItsWindowGoesAway) {
  owner_.Load("<HorizontalLayout />");
  auto victim = std::make_unique<LoopWindow>("victim", log_);
  victim->Load("<HorizontalLayout />");
  owner_.onMessage = [&](uint32_t, uintptr_t) { victim.reset(); };
  owner_.PostMessage(kMessage);
  const uint32_t start = loop_.Now();
  EXPECT_FALSE(loop_.WaitWithMessages(victim.get(), 100));
  EXPECT_EQ(loop_.Now(), start);  // in the pass after it went away, not at the end of the time
  EXPECT_EQ(victim, nullptr);
}

TEST_F(EventLoopTest, AQuitDuringWaitWithMessagesEndsTheWaitAndTheLoopOutsideIt) {
  owner_.Load("<HorizontalLayout />");
  constexpr uintptr_t kWait = 1, kQuit = 2;
  std::optional<bool> waited;
  owner_.onMessage = [&](uint32_t, uintptr_t what) {
    if (what == kWait) waited = loop_.WaitWithMessages(&owner_, 100);
    if (what == kQuit) loop_.Quit(7);
  };
  owner_.PostMessage(kMessage, kWait);
  owner_.PostMessage(kMessage, kQuit);
  EXPECT_EQ(loop_.RunModal(owner_), 7);
  ASSERT_TRUE(waited.has_value());
  EXPECT_FALSE(*waited);
  EXPECT_LT(loop_.Now(), 100u);
  EXPECT_FALSE(owner_.IsClosing());
  EXPECT_TRUE(loop_.IsQuitting());
  EXPECT_EQ(loop_.ExitCode(), 7);
}

TEST_F(EventLoopTest, TheLoopSleepsUntilTheNextTimerAndWithoutTimersUntilSomethingIsPosted) {
  owner_.Load("<HorizontalLayout><Label name=\"a\" /><Label name=\"b\" /></HorizontalLayout>");
  SkinUI::CControl* a = owner_.LookupControl("a");
  SkinUI::CControl* b = owner_.LookupControl("b");
  ASSERT_TRUE(owner_.StartControlTimer(a, 1, 50));
  ASSERT_TRUE(owner_.StartControlTimer(b, 2, 120));
  int ticksOfB = 0;
  owner_.onTick = [&](const TestWindow::Seen& tick) {
    if (tick.sender != "b" || ++ticksOfB < 3) return;
    owner_.StopControlTimer(a, 1);
    owner_.StopControlTimer(b, 2);
  };
  // Nothing is due any more: the loop must sleep until a post wakes it, here a worker's after a
  // while of real time.
  backend_->onIdle = [&] {
    if (worker_.joinable()) return;
    worker_ = std::thread([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      owner_.PostMessage(kMessage, 1);
    });
  };
  owner_.onMessage = [&](uint32_t, uintptr_t) { owner_.Close(3); };

  EXPECT_EQ(loop_.RunModal(owner_), 3);
  EXPECT_EQ(backend_->waits,
            (std::vector<std::optional<uint32_t>>{50, 100, 120, 150, 200, 240, 250, 300, 350, 360, std::nullopt}));
  EXPECT_EQ(loop_.Now(), 360u);
}

TEST_F(EventLoopTest, PostsReachTheirWindowsInPostingOrderThroughNestedLoops) {
  owner_.Load("<HorizontalLayout />");
  first_.Load("<HorizontalLayout />");
  constexpr uintptr_t kOpen = 100, kClose = 99999, kRecords = 1000;
  std::vector<std::pair<char, uintptr_t>> delivered, expected;
  for (uintptr_t i = 0; i < 10; ++i) expected.emplace_back('o', i);
  expected.emplace_back('o', kOpen);
  for (uintptr_t i = 0; i < kRecords; ++i) {
    expected.emplace_back('o', 1000 + i);
    if (i % 100 == 0) expected.emplace_back('f', 5000 + i);
  }
  expected.emplace_back('f', kClose);
  size_t recordsWhenTheDialogReturned = 0;
  owner_.onMessage = [&](uint32_t, uintptr_t what) {
    delivered.emplace_back('o', what);
    if (what != kOpen) return;
    // A worker reports to the owner and to the dialog while the dialog's loop runs.
    worker_ = std::thread([this] {
      for (uintptr_t i = 0; i < kRecords; ++i) {
        owner_.PostMessage(kMessage, 1000 + i);
        if (i % 100 == 0) first_.PostMessage(kMessage, 5000 + i);
      }
      first_.PostMessage(kMessage, kClose);
    });
    EXPECT_EQ(loop_.RunModal(first_, &owner_), 6);
    recordsWhenTheDialogReturned = owner_.messageParams.size();
    owner_.Close(0);
  };
  first_.onMessage = [&](uint32_t, uintptr_t what) {
    delivered.emplace_back('f', what);
    if (what == kClose) first_.Close(6);
  };
  backend_->onIdle = [] {};  // the worker's next post wakes the loop
  for (uintptr_t i = 0; i < 10; ++i) owner_.PostMessage(kMessage, i);
  owner_.PostMessage(kMessage, kOpen);

  EXPECT_EQ(loop_.RunModal(owner_), 0);
  EXPECT_EQ(recordsWhenTheDialogReturned, 11 + kRecords);
  ASSERT_EQ(delivered.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(delivered[i], expected[i]) << "position " << i;
  }
}

}  // namespace
