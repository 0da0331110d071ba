/*
 * Stands in for the installer's main window in flow tests without drawing anything. It keeps the
 * page and progress the flow sets and logs every call in order into public fields the tests
 * compare. Dialogs take their answers, in order, from `answers`. Statuses and notices posted from
 * any thread wait in a locked queue, and the test thread hands them to the flow through
 * `DeliverUntil` or `DeliverQueued`, as the window's loop would. The flow never receives a posted
 * item until the test delivers it, so a test can inspect what is queued with `Queued` and
 * `QueuedNotices` before anything runs.
 */
#pragma once
// A main window for the install flow without drawing: it keeps the state the flow sets, writes down
// everything it is told in order, answers dialogs from a script, and holds posted records and
// notifications in a queue that the test thread (standing in for the window thread) delivers.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "flow/install_flow.h"

// One dialog as the fake saw it. `Ask` leaves `text` and `caption` empty, while `ShowMessage`
// fills both; the defaulted `==` lets tests compare whole `dialogs` vectors.
struct ShownDialog {
  std::string markup;
  std::optional<std::string> text;
  std::optional<std::string> caption;
  bool operator==(const ShownDialog&) const = default;
};

// Lets googletest print a dialog in a failure message, with "(none)" for each empty optional,
// instead of dumping raw bytes.
inline void PrintTo(const ShownDialog& dialog, std::ostream* out) {
  *out << "{" << dialog.markup << ", " << dialog.text.value_or("(none)") << ", " << dialog.caption.value_or("(none)")
       << "}";
}

class FakeInstallWindow : public IInstallWindow {
 public:
  // An answer for the next dialog; `before` runs first (while the dialog would be open).
  struct Answer {
    int value;
    std::function<void()> before;
  };

  // The page last set, starting at 0. `pages` keeps the whole history, so a test can check the
  // order of pages as well as the last one.
  int CurrentPage() const override { return page_; }
  void SelectPage(int page) override {
    page_ = page;
    pages.push_back(page);
  }
  int ProgressValue() const override { return progress_; }
  void SetProgressValue(int percent) override {
    progress_ = percent;
    progressValues.push_back(percent);
  }
  void ShowCompletedBar() override { completedBar = true; }
  // A name in `missing` behaves as a control the skin lacks: the call fails and records nothing.
  bool SetControlText(const std::string& name, const std::string& text) override {
    if (missing.count(name)) return false;
    texts[name] = text;
    // Only the progress label's texts are kept as a history; every other name keeps just its
    // latest text in `texts`.
    if (name == kProgressLabel) progressTexts.push_back(text);
    return true;
  }
  std::string ControlText(const std::string& name) const override {
    auto it = texts.find(name);
    return it == texts.end() ? "" : it->second;
  }
  std::string ControlUserData(const std::string& name) const override {
    auto it = userData.find(name);
    return it == userData.end() ? "" : it->second;
  }
  // An unset name counts as selected, so every box is ticked unless a test stores false for it.
  bool IsControlSelected(const std::string& name) const override {
    auto it = selected.find(name);
    return it == selected.end() ? true : it->second;
  }
  // Logged as "name+" or "name-", so a disable followed by a re-enable reads "customeInstallBtn-",
  // "customeInstallBtn+".
  void EnableControl(const std::string& name, bool enabled) override {
    enabledLog.push_back(name + (enabled ? "+" : "-"));
  }
  bool ShowControl(const std::string& name, bool visible) override {
    if (missing.count(name)) return false;
    visibleLog.push_back(name + (visible ? "+" : "-"));
    return true;
  }
  // A question dialog is recorded with only the markup `QuestionMarkup` gives for it.
  int Ask(FlowQuestion question) override { return Show({QuestionMarkup(question), std::nullopt, std::nullopt}); }
  void ShowMessage(const std::string& markup, const std::string& text, const std::string& caption) override {
    Show({markup, text, caption});
  }
  // Records the dialog first, then takes the front answer. With no answers left it returns 2, the
  // value the tests use for a dialog closed with its close button.
  int Show(ShownDialog dialog) {
    dialogs.push_back(std::move(dialog));
    if (answers.empty()) return 2;
    Answer answer = std::move(answers.front());
    answers.pop_front();
    // `before` runs after the dialog is recorded and before the answer returns. A test can use it
    // to change the world while the dialog counts as open, such as mending the download service
    // before a retry.
    if (answer.before) answer.before();
    return answer.value;
  }
  void StartCarouselTimers() override { log.push_back("carousel start"); }
  void StopCarouselTimers() override { log.push_back("carousel stop"); }
  void StartTimer(int id, uint32_t periodMs) override {
    log.push_back("timer " + std::to_string(id) + " " + std::to_string(periodMs));
  }
  void StopTimer(int id) override { log.push_back("stop timer " + std::to_string(id)); }
  void BringToFront() override { log.push_back("front"); }
  void RequestClose(int code) override { closeRequests.push_back(code); }
  // Only logs the wait and returns at once; no messages are pumped.
  void WaitWithMessages(uint32_t ms) override { log.push_back("wait " + std::to_string(ms)); }
  void OpenAddress(const std::string& address) override { addresses.push_back(address); }

  // May be called from the flow's worker threads. The lock covers only the queue, and the waiter
  // is woken after the lock is released.
  void PostStatus(std::unique_ptr<InstallStatus> status) override {
    {
      std::lock_guard lock(mutex_);
      queue_.emplace_back(std::move(status));
    }
    posted_.notify_all();
  }
  void PostNotice(FlowNotice notice, uint32_t value) override {
    {
      std::lock_guard lock(mutex_);
      queue_.emplace_back(Notice{notice, value});
    }
    posted_.notify_all();
  }

  // Delivers posted items to the flow, as the window's loop would, until `done` holds or the time
  // is up; true when `done` held.
  bool DeliverUntil(CInstallFlow& flow, const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    // The deadline is fixed once, so `limit` bounds the whole call however many items are
    // delivered.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      Item item;
      {
        std::unique_lock lock(mutex_);
        // On timeout with an empty queue, this returns a last check of `done`.
        if (!posted_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) return done();
        item = std::move(queue_.front());
        queue_.pop_front();
      }
      // Delivered outside the lock: the flow may post again from this thread while handling the
      // item, and holding the non-recursive mutex here would then deadlock.
      Deliver(flow, std::move(item));
    }
    return true;
  }

  // Everything queued now, delivered.
  void DeliverQueued(CInstallFlow& flow) {
    // Items posted while earlier ones are being delivered are delivered too; the loop ends only
    // when the queue is found empty.
    for (;;) {
      Item item;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        item = std::move(queue_.front());
        queue_.pop_front();
      }
      Deliver(flow, std::move(item));
    }
  }

  size_t Queued() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }
  // Reads the queue without delivering or removing anything, so a test can see what the flow asked
  // for without letting it run.
  std::vector<uint32_t> QueuedNotices(FlowNotice kind) const {
    std::lock_guard lock(mutex_);
    std::vector<uint32_t> values;
    for (const Item& item : queue_)
      if (const auto* notice = std::get_if<Notice>(&item); notice && notice->kind == kind)
        values.push_back(notice->value);
    return values;
  }

  std::vector<int> pages;
  std::vector<int> progressValues;
  std::vector<std::string> progressTexts;
  std::map<std::string, std::string> texts;
  std::map<std::string, std::string> userData;
  std::map<std::string, bool> selected;
  // Control names that `SetControlText` and `ShowControl` treat as absent.
  std::set<std::string> missing;
  std::vector<std::string> enabledLog;
  std::vector<std::string> visibleLog;
  std::vector<ShownDialog> dialogs;
  // Consumed front first, one per dialog shown.
  std::deque<Answer> answers;
  std::vector<std::string> log;
  std::vector<int> closeRequests;
  std::vector<std::string> addresses;
  // Filled by `Deliver` before the status is handed over, so a test can wait for a given code to
  // have reached the flow.
  std::vector<int32_t> statusCodes;  // every status delivered, in order
  bool completedBar = false;

 private:
  struct Notice {
    FlowNotice kind;
    uint32_t value;
  };
  using Item = std::variant<std::unique_ptr<InstallStatus>, Notice>;

  // The status code is read before `OnInstallStatus` takes ownership of the moved pointer.
  void Deliver(CInstallFlow& flow, Item item) {
    if (auto* status = std::get_if<std::unique_ptr<InstallStatus>>(&item)) {
      statusCodes.push_back((*status)->code);
      flow.OnInstallStatus(std::move(*status));
    } else {
      const Notice notice = std::get<Notice>(item);
      switch (notice.kind) {
        case FlowNotice::kCheckNet:
          flow.OnCheckNet(notice.value);
          break;
        case FlowNotice::kInstall:
          // Any nonzero value means true.
          flow.OnInstall(notice.value != 0);
          break;
        case FlowNotice::kFailureProbed:
          flow.OnFailureProbed();
          break;
      }
    }
  }

  int page_ = 0;
  int progress_ = 0;
  // Mutable so that the const readers `Queued` and `QueuedNotices` can lock it.
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Item> queue_;
};
