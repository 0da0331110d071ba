#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "ui_fixtures.h"

namespace {

using uitest::Markup;
using uitest::TestWindow;

constexpr uint32_t kStatus = 0x7E8;

class PostedMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window_.LoadMarkup(
        Markup(100, 40, "<HorizontalLayout><Label name=\"a\" /><Label name=\"b\" /></HorizontalLayout>")))
        << window_.LastError();
    host_.Show();
    window_.seen.clear();
  }
  // What a dialog's loop does on the window thread: dispatch until it has what it waits for.
  void RunNestedLoopUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      if (window_.Loop()->DispatchPosted() == 0) std::this_thread::yield();
    }
  }
  TestWindow window_;
  SkinUI::HeadlessHost host_{window_};
};

TEST_F(PostedMessagesTest, ANestedLoopKeepsThePostingOrderWhileWorkersPost) {
  constexpr uintptr_t kBefore = 10, kOpensDialog = 3, kWorkers = 3, kPerWorker = 200;
  auto fromWorker = [](uintptr_t worker, uintptr_t n) { return (worker + 1) * 1000 + n; };
  std::vector<std::thread> workers;
  size_t fromWorkers = 0;
  window_.onMessage = [&](uint32_t, uintptr_t wParam) {
    if (wParam >= 1000) ++fromWorkers;
    if (wParam != kOpensDialog) return;
    // The handler opens a dialog; the workers report while it is open.
    for (uintptr_t w = 0; w < kWorkers; ++w) {
      workers.emplace_back([this, w, &fromWorker] {
        for (uintptr_t n = 0; n < kPerWorker; ++n) window_.PostMessage(kStatus, fromWorker(w, n));
      });
    }
    RunNestedLoopUntil([&] { return fromWorkers == kWorkers * kPerWorker; });
  };
  for (uintptr_t i = 0; i < kBefore; ++i) window_.PostMessage(kStatus, i);
  host_.Render();
  for (std::thread& worker : workers) worker.join();
  host_.Render();

  const std::vector<uintptr_t>& got = window_.messageParams;
  ASSERT_EQ(got.size(), kBefore + kWorkers * kPerWorker);
  // Everything posted before the dialog opened arrives first, in order, though the dialog's loop
  // delivered most of it; each worker's statuses follow in the order that worker posted them.
  for (uintptr_t i = 0; i < kBefore; ++i) ASSERT_EQ(got[i], i) << "position " << i;
  std::map<uintptr_t, uintptr_t> next;
  for (size_t i = kBefore; i < got.size(); ++i) {
    const uintptr_t worker = got[i] / 1000 - 1;
    ASSERT_EQ(got[i], fromWorker(worker, next[worker]++)) << "position " << i;
  }
  EXPECT_EQ(window_.Loop()->DispatchPosted(), 0u);
}

TEST_F(PostedMessagesTest, AControlForgottenInAHandlerGetsNothingThatWasStillQueued) {
  SkinUI::CControl* a = window_.LookupControl("a");
  SkinUI::CControl* b = window_.LookupControl("b");
  constexpr uintptr_t kReplacesTree = 1, kOpensDialog = 2;
  window_.onMessage = [&](uint32_t, uintptr_t wParam) {
    if (wParam == kOpensDialog) {
      // The dialog's loop delivers the rest, the message that takes the controls away included.
      RunNestedLoopUntil([&] { return window_.messageParams.size() == 3; });
    } else if (wParam == kReplacesTree) {
      // The page's controls go away (here with the whole tree) while notifications from them wait.
      ASSERT_TRUE(window_.LoadMarkup(Markup(100, 40, "<HorizontalLayout><Label name=\"c\" /></HorizontalLayout>")));
      window_.PostNotify(window_.LookupControl("c"), "fresh");
    }
  };
  window_.PostNotify(a, "first");
  window_.PostMessage(kStatus, kOpensDialog);
  window_.PostNotify(b, "before");
  window_.PostMessage(kStatus, kReplacesTree);
  window_.PostNotify(a, "late");
  window_.PostNotify(b, "late");
  window_.PostMessage(kStatus, 3);
  host_.Render();
  host_.Render();

  std::vector<std::string> got;
  for (const TestWindow::Seen& seen : window_.seen) {
    if (seen.type != "windowinit") got.push_back(seen.type + ":" + seen.sender);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"first:a", "before:b", "fresh:c"}));
  EXPECT_EQ(window_.messageParams, (std::vector<uintptr_t>{kOpensDialog, kReplacesTree, 3}));
}

TEST_F(PostedMessagesTest, OneDispatchDeliversOnlyWhatWasQueuedWhenItStarted) {
  // A handler that posts again must not keep the loop from painting and running timers.
  window_.onMessage = [&](uint32_t, uintptr_t wParam) { window_.PostMessage(kStatus, wParam + 1); };
  window_.PostMessage(kStatus, 0);
  EXPECT_EQ(window_.Loop()->DispatchPosted(), 1u);
  EXPECT_EQ(window_.Loop()->DispatchPosted(), 1u);
  EXPECT_EQ(window_.messageParams, (std::vector<uintptr_t>{0, 1}));
}

}  // namespace
