// The bridge's connection to the accessibility bus on real buses (a private session bus with
// at-spi2-core's launcher), the window thread's side played by the test: whose buses it joins, how
// a reader's action waits for the window thread's verdict, and that nothing piles up once the bus
// is gone.
#include "ui/accessibility/atspi_connection.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/a11y/private_session.h"
#include "support/stderr_capture.h"
#include "ui/accessibility/atspi_names.h"

namespace SkinUI {
namespace {

using namespace std::chrono_literals;
using State = AtspiConnection::State;

// The application and one button a reader may press, as the window thread publishes them.
AccessibleNodes OneButton() {
  AccessibleNode application;
  application.role = Atspi::kRoleApplication;
  application.name = "lumetravox-installer";
  application.children = {1};
  AccessibleNode button;
  button.id = 1;
  button.role = Atspi::kRolePushButton;
  button.name = "立即安装";
  button.action = "press";
  button.states = Atspi::StateBit(Atspi::kStateEnabled) | Atspi::StateBit(Atspi::kStateShowing);
  button.windowId = 1;
  return {{kApplicationId, application}, {1, button}};
}

// A connection started as the bridge starts it. The test is its window thread: it hears the
// state changes and receives the tickets of the actions handed on (or refuses them at once).
class Connection {
 public:
  explicit Connection(bool handsActionsOn = true) {
    connection_ = AtspiConnection::Start(
        AccessibilityRequest::On, "lumetravox-installer",
        [this, handsActionsOn](const AccessibleNode&, uint64_t ticket) {
          std::lock_guard<std::mutex> hold(lock_);
          if (handsActionsOn) tickets_.push_back(ticket);
          changed_.notify_all();
          return handsActionsOn;
        },
        [this] {
          std::lock_guard<std::mutex> hold(lock_);
          changed_.notify_all();
        });
  }

  AtspiConnection& operator*() { return *connection_; }
  AtspiConnection* operator->() { return connection_.get(); }

  // Waits until the connection has left Asking; its state then.
  State Settled() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, 30s, [this] { return connection_->CurrentState() != State::Asking; });
    return connection_->CurrentState();
  }

  bool WaitFor(State state) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, 30s, [&] { return connection_->CurrentState() == state; });
  }

  std::optional<uint64_t> NextTicket() {
    std::unique_lock<std::mutex> hold(lock_);
    if (!changed_.wait_for(hold, 30s, [this] { return !tickets_.empty(); })) return std::nullopt;
    const uint64_t ticket = tickets_.front();
    tickets_.erase(tickets_.begin());
    return ticket;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<uint64_t> tickets_;
  std::unique_ptr<AtspiConnection> connection_;
};

// DoAction on the button, as a reader calls it on the accessibility bus: "true", "false", or the
// error that came instead of an answer.
std::string PressButton(const std::string& address, const std::string& application) {
  const Utils::SdBusPtr bus = testsupport::ConnectToBus(address);
  if (!bus) return "error: no bus";
  sd_bus_message* raw = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const int r = sd_bus_call_method(bus.get(), application.c_str(), "/org/a11y/atspi/accessible/1",
                                   "org.a11y.atspi.Action", "DoAction", &error, &raw, "i", 0);
  const Utils::SdBusMessagePtr reply(raw);
  std::string answer = error.name ? std::string("error ") + error.name : "error " + std::to_string(r);
  sd_bus_error_free(&error);
  int done = 0;
  if (r >= 0 && sd_bus_message_read(reply.get(), "b", &done) >= 0) answer = done ? "true" : "false";
  return answer;
}

class AtspiConnectionTest : public ::testing::Test {
 protected:
  // A session of the given user, named by the environment as a desktop names it.
  void StartSession(const std::string& user = "") {
    ASSERT_TRUE(session_.Start(user)) << session_.Error();
    setenv("DBUS_SESSION_BUS_ADDRESS", session_.Address().c_str(), 1);
    unsetenv("AT_SPI_BUS_ADDRESS");
  }

  testsupport::PrivateSession session_;
};

// The buses of the user the installer runs as are joined; another user's session bus is left
// alone (`sudo -E` keeps the desktop user's address), even though that bus would let root in.
TEST_F(AtspiConnectionTest, JoinsOnlyTheSessionOfItsOwnUser) {
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  if (geteuid() != 0) GTEST_SKIP() << "only root can run a session as another user";
  const struct {
    const char* user;
    bool joins;
  } cases[] = {{"", true}, {"nobody", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(*c.user ? c.user : "the test's own user");
    testsupport::PrivateSession session;
    ASSERT_TRUE(session.Start(c.user)) << session.Error();
    setenv("DBUS_SESSION_BUS_ADDRESS", session.Address().c_str(), 1);
    testsupport::StderrCapture log;
    Connection connection;
    const State state = connection.Settled();
    const std::string logged = log.Finish();
    const std::string accessibilityBus = session.AccessibilityBusAddress();
    ASSERT_FALSE(accessibilityBus.empty());
    const std::vector<std::string> ours = testsupport::ConnectionsOfProcess(accessibilityBus, getpid());
    if (c.joins) {
      EXPECT_EQ(state, State::Joined);
      EXPECT_EQ(ours.size(), 1u);
    } else {
      EXPECT_EQ(state, State::Down);
      EXPECT_TRUE(ours.empty()) << ours.front();
      EXPECT_NE(logged.find("accessibility: the session bus belongs to user " + std::to_string(nobody->pw_uid) +
                            ", not to user 0: its accessibility bus is not joined\r\n"),
                std::string::npos)
          << logged;
    }
  }
}

// A reader's DoAction is answered with the window thread's verdict. A window thread that never
// gets to it leaves the reader with "false" (not a timeout of its own), and the action can't run
// afterwards; an action refused before it is handed on is answered at once.
TEST_F(AtspiConnectionTest, ADoActionIsAnsweredWithTheWindowThreadsVerdict) {
  StartSession();
  const struct {
    const char* name;
    bool handedOn;
    std::optional<bool> verdict;
    const char* answer;
  } cases[] = {
      {"allowed", true, true, "true"},
      {"refused on the window thread", true, false, "false"},
      {"never decided", true, std::nullopt, "false"},
      {"refused before it was handed on", false, std::nullopt, "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Connection connection(c.handedOn);
    ASSERT_TRUE(connection.WaitFor(State::Joined));
    connection->Publish(OneButton(), {});
    std::optional<uint64_t> ticket;
    std::thread windowThread([&] {
      if (!c.handedOn) return;
      ticket = connection.NextTicket();
      if (ticket && c.verdict) {
        EXPECT_TRUE(connection->Decide(*ticket, *c.verdict));
      }
    });
    const std::string answer = PressButton(session_.AccessibilityBusAddress(), connection->UniqueName());
    windowThread.join();
    EXPECT_EQ(answer, c.answer);
    if (c.handedOn) {
      ASSERT_TRUE(ticket.has_value());
      if (!c.verdict) {
        EXPECT_FALSE(connection->Decide(*ticket, true)) << "an action answered false may still run";
      }
    }
  }
}

// Once the accessibility bus is gone, what the window thread publishes is dropped instead of
// waiting for a bus that will never come back.
TEST_F(AtspiConnectionTest, NothingPilesUpOnceTheBusIsGone) {
  StartSession();
  Connection connection;
  ASSERT_TRUE(connection.WaitFor(State::Joined));
  connection->Publish(OneButton(), {});
  ASSERT_TRUE(session_.StopAccessibilityBus());
  ASSERT_TRUE(connection.WaitFor(State::Down));
  AccessibleEvent progress;
  progress.source = 1;
  progress.interface = Atspi::kEventObject;
  progress.member = "PropertyChange";
  progress.kind = "accessible-value";
  progress.data = AccessibleEvent::Data::Double;
  for (int step = 0; step < 1000; ++step) {
    progress.number = step;
    connection->Publish(OneButton(), {progress});
  }
  EXPECT_EQ(connection->QueuedEvents(), 0u);
}

}  // namespace
}  // namespace SkinUI
