#include "ui/accessibility/atspi_connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ui/accessibility/atspi_interfaces.h"
#include "ui/accessibility/atspi_names.h"
#include "ui/accessibility/bus_owner.h"
#include "utils/log.h"
#include "utils/sd_bus_handles.h"

namespace SkinUI {
namespace {

uint64_t MonotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

// The registry answers Embed with the desktop the application now belongs to.
int OnEmbedded(sd_bus_message* reply, void* data, sd_bus_error*) {
  auto* connection = static_cast<AtspiConnection*>(data);
  if (sd_bus_message_is_method_error(reply, nullptr)) {
    Utils::LogText("accessibility: the registry refused the application");
    return 0;
  }
  const char* name = nullptr;
  const char* path = nullptr;
  if (sd_bus_message_read(reply, "(so)", &name, &path) >= 0 && name && path) connection->SetDesktop(name, path);
  return 0;
}

// Records the answer to a call: 1 a reply, -1 an error (sd-bus's own when the time ran out).
int OnAnswered(sd_bus_message* reply, void* data, sd_bus_error*) {
  *static_cast<int*>(data) = sd_bus_message_is_method_error(reply, nullptr) ? -1 : 1;
  return 0;
}

}  // namespace

std::unique_ptr<AtspiConnection> AtspiConnection::Start(AccessibilityRequest request, std::string applicationName,
                                                        ActionSink actions, StateSink stateChanged) {
  const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd < 0) return nullptr;
  std::unique_ptr<AtspiConnection> connection(
      new AtspiConnection(request, wakeFd, std::move(applicationName), std::move(actions), std::move(stateChanged)));
  connection->thread_ = std::thread([raw = connection.get()] { raw->Run(); });
  return connection;
}

AtspiConnection::AtspiConnection(AccessibilityRequest request, int wakeFd, std::string applicationName,
                                 ActionSink actions, StateSink stateChanged)
    : request_(request),
      wakeFd_(wakeFd),
      applicationName_(std::move(applicationName)),
      actions_(std::move(actions)),
      stateChanged_(std::move(stateChanged)),
      desktopName_(Atspi::kRegistryName),
      desktopPath_(Atspi::kRootPath),
      nodes_(std::make_shared<AccessibleNodes>()) {}

AtspiConnection::~AtspiConnection() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  Wake();
  if (thread_.joinable()) thread_.join();
  while (!replies_.empty()) Answer(replies_.begin()->first, false);
  for (sd_bus_slot* slot : slots_) sd_bus_slot_unref(slot);
  if (bus_) {
    // Flushing waits for the bus to take what is queued, which a bus that never welcomed us never
    // does.
    if (welcomed_) {
      sd_bus_flush_close_unref(bus_);
    } else {
      sd_bus_close_unref(bus_);
    }
  }
  close(wakeFd_);
}

void AtspiConnection::Run() {
  const std::optional<std::string> address = AskSession();
  // The registry is told of the application only once the window thread has published a copy
  // of the tree: a reader that asks at once gets the windows, not an empty application.
  if (address && Join(*address) &&
      ServeUntil(bus_, "the accessibility bus",
                 [this] {
                   std::lock_guard<std::mutex> hold(lock_);
                   return published_;
                 }) &&
      Export()) {
    serving_ = true;
    Utils::LogFormat("accessibility: the windows are exposed on %s\r\n", address->c_str());
    ServeUntil(bus_, "the accessibility bus", [] { return false; });
  }
  // Nobody can hear a verdict any more: the actions still waiting for one never run.
  tickets_.WithdrawAll();
  SetState(State::Down);
}

std::optional<std::string> AtspiConnection::AskSession() {
  if (request_ == AccessibilityRequest::Off) return std::nullopt;
  sd_bus* raw = nullptr;
  if (sd_bus_open_user(&raw) < 0) return std::nullopt;
  // Closed without flushing: a session bus that never answered doesn't read either.
  const Utils::SdBusPtr session(raw);
  SessionAccessibilityQuestion question(request_);
  if (!question.Ask(session.get()) ||
      !ServeUntil(session.get(), "the session bus", [&question] { return question.Answered(); })) {
    return std::nullopt;
  }
  if (!question.Address() || !IsOwnUsersBus(session.get(), "session bus")) return std::nullopt;
  return question.Address();
}

bool AtspiConnection::Join(const std::string& address) {
  int r = sd_bus_new(&bus_);
  if (r >= 0) r = sd_bus_set_address(bus_, address.c_str());
  if (r >= 0) r = sd_bus_set_bus_client(bus_, 1);
  if (r >= 0) r = sd_bus_start(bus_);
  if (r < 0) {
    Utils::LogFormat("accessibility: no accessibility bus at %s: %s\r\n", address.c_str(), std::strerror(-r));
    return false;
  }
  // The bus names us in its answer to Hello. Any call sent after Hello is answered after it, so
  // once this one is answered the name is there without waiting on the bus again.
  int answer = 0;
  sd_bus_message* raw = nullptr;
  r = sd_bus_message_new_method_call(bus_, &raw, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "GetId");
  const Utils::SdBusMessagePtr call(raw);
  sd_bus_slot* pending = nullptr;
  if (r >= 0) r = sd_bus_call_async(bus_, &pending, call.get(), OnAnswered, &answer, 0);
  const Utils::SdBusSlotPtr slot(pending);
  if (r < 0 || !ServeUntil(bus_, "the accessibility bus", [&answer] { return answer != 0; })) return false;
  if (answer < 0) {
    Utils::LogFormat("accessibility: the accessibility bus at %s does not answer\r\n", address.c_str());
    return false;
  }
  welcomed_ = true;
  if (!IsOwnUsersBus(bus_, "accessibility bus")) return false;
  const char* unique = nullptr;
  if (sd_bus_get_unique_name(bus_, &unique) < 0 || !unique) return false;
  uniqueName_ = unique;
  SetState(State::Joined);
  return true;
}

bool AtspiConnection::Export() {
  if (!AddAtspiInterfaces(bus_, *this, slots_)) {
    Utils::LogText("accessibility: the objects could not be exported");
    return false;
  }
  // As Qt's and GTK's bridges do: the registry learns of the application by embedding its root.
  sd_bus_message* raw = nullptr;
  int r = sd_bus_message_new_method_call(bus_, &raw, Atspi::kRegistryName, Atspi::kRootPath, "org.a11y.atspi.Socket",
                                         "Embed");
  const Utils::SdBusMessagePtr call(raw);
  if (r >= 0) r = sd_bus_message_append(call.get(), "(so)", uniqueName_.c_str(), Atspi::kRootPath);
  // Asynchronous: the registry may call back before it answers, and the bus thread must be free to
  // serve it.
  if (r >= 0) r = sd_bus_call_async(bus_, nullptr, call.get(), OnEmbedded, this, 0);
  if (r < 0) {
    Utils::LogFormat("accessibility: could not embed with the registry: %s\r\n", std::strerror(-r));
    return false;
  }
  return true;
}

void AtspiConnection::Publish(AccessibleNodes nodes, std::vector<AccessibleEvent> events) {
  auto shared = std::make_shared<const AccessibleNodes>(std::move(nodes));
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (state_.load() == State::Down) return;
    nodes_ = std::move(shared);
    published_ = true;
    for (AccessibleEvent& event : events) pending_.push_back(std::move(event));
  }
  Wake();
}

size_t AtspiConnection::QueuedEvents() const {
  std::lock_guard<std::mutex> hold(lock_);
  return pending_.size();
}

bool AtspiConnection::Decide(uint64_t ticket, bool verdict) {
  if (!tickets_.Decide(ticket, verdict)) return false;
  Wake();
  return true;
}

std::shared_ptr<const AccessibleNodes> AtspiConnection::Nodes() {
  std::lock_guard<std::mutex> hold(lock_);
  return nodes_;
}

void AtspiConnection::SetDesktop(std::string name, std::string path) {
  desktopName_ = std::move(name);
  desktopPath_ = std::move(path);
}

const AccessibleNode* AtspiConnection::NodeAt(const AccessibleNodes& nodes, const char* path) const {
  if (!path) return nullptr;
  AccessibleId id = kApplicationId;
  if (std::strcmp(path, Atspi::kRootPath) != 0) {
    const size_t prefix = std::strlen(Atspi::kPathPrefix);
    if (std::strncmp(path, Atspi::kPathPrefix, prefix) != 0 || path[prefix] != '/') return nullptr;
    const char* digits = path + prefix + 1;
    char* end = nullptr;
    const unsigned long number = std::strtoul(digits, &end, 10);
    if (end == digits || *end != '\0' || number == 0 || number > UINT32_MAX) return nullptr;
    id = static_cast<AccessibleId>(number);
  }
  const auto found = nodes.find(id);
  return found == nodes.end() ? nullptr : &found->second;
}

std::string AtspiConnection::PathOf(AccessibleId id) const {
  if (id == kApplicationId) return Atspi::kRootPath;
  return std::string(Atspi::kPathPrefix) + "/" + std::to_string(id);
}

int AtspiConnection::AppendReference(sd_bus_message* message, AccessibleId id) const {
  return sd_bus_message_append(message, "(so)", uniqueName_.c_str(), PathOf(id).c_str());
}

int AtspiConnection::AppendNullReference(sd_bus_message* message) const {
  return sd_bus_message_append(message, "(so)", uniqueName_.c_str(), Atspi::kNullPath);
}

int AtspiConnection::RunAction(sd_bus_message* call, const AccessibleNode& node) {
  // The reply is made now, while the call is at hand; it is sent with the verdict.
  sd_bus_message* reply = nullptr;
  const int r = sd_bus_message_new_method_return(call, &reply);
  if (r < 0) return r;
  const uint64_t ticket = tickets_.Open();
  replies_[ticket] = {reply, MonotonicMicroseconds() + kVerdictWaitMicroseconds};
  if (!actions_(node, ticket) && tickets_.Withdraw(ticket)) Answer(ticket, false);
  return 1;
}

void AtspiConnection::Answer(uint64_t ticket, bool verdict) {
  const auto found = replies_.find(ticket);
  if (found == replies_.end()) return;
  sd_bus_message* reply = found->second.reply;
  replies_.erase(found);
  int r = sd_bus_message_append(reply, "b", verdict ? 1 : 0);
  if (r >= 0) r = sd_bus_send(bus_, reply, nullptr);
  sd_bus_message_unref(reply);
  if (r < 0) Utils::LogFormat("accessibility: an action's answer was not sent: %s\r\n", std::strerror(-r));
}

void AtspiConnection::HandOut() {
  std::vector<AccessibleEvent> events;
  {
    std::lock_guard<std::mutex> hold(lock_);
    events.swap(pending_);
  }
  for (const AccessibleEvent& event : events) Send(event);
  for (const auto& [ticket, verdict] : tickets_.TakeDecided()) Answer(ticket, verdict);
  // A window thread that hasn't got to the action by now is busy or gone: the reader is told
  // "refused", and the withdrawn ticket keeps the action from running later.
  const uint64_t now = MonotonicMicroseconds();
  std::vector<uint64_t> overdue;
  for (const auto& [ticket, pending] : replies_)
    if (pending.deadline <= now) overdue.push_back(ticket);
  for (uint64_t ticket : overdue)
    if (tickets_.Withdraw(ticket)) Answer(ticket, false);
}

void AtspiConnection::Send(const AccessibleEvent& event) {
  sd_bus_message* signal = nullptr;
  int r = sd_bus_message_new_signal(bus_, &signal, PathOf(event.source).c_str(), event.interface, event.member);
  if (r >= 0) r = sd_bus_message_append(signal, "sii", event.kind.c_str(), event.detail1, event.detail2);
  if (r >= 0) {
    switch (event.data) {
      case AccessibleEvent::Data::Int:
        r = sd_bus_message_append(signal, "v", "i", 0);
        break;
      case AccessibleEvent::Data::Double:
        r = sd_bus_message_append(signal, "v", "d", event.number);
        break;
      case AccessibleEvent::Data::Text:
        r = sd_bus_message_append(signal, "v", "s", event.text.c_str());
        break;
      case AccessibleEvent::Data::Object:
        r = sd_bus_message_append(signal, "v", "(so)", uniqueName_.c_str(), PathOf(event.object).c_str());
        break;
    }
  }
  if (r >= 0) r = sd_bus_message_append(signal, "a{sv}", 0);
  if (r >= 0) r = sd_bus_send(bus_, signal, nullptr);
  if (signal) sd_bus_message_unref(signal);
  if (r < 0) Utils::LogFormat("accessibility: event %s not sent: %s\r\n", event.member, std::strerror(-r));
}

bool AtspiConnection::ServeUntil(sd_bus* bus, const char* what, const std::function<bool()>& done) {
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (stopping_) return false;
    }
    if (serving_) HandOut();
    int r = 0;
    while ((r = sd_bus_process(bus, nullptr)) > 0) {
    }
    if (r < 0) {
      // The session ended, the launcher died, or the bus never let us in: nobody is listening.
      Utils::LogFormat("accessibility: %s is gone: %s\r\n", what, std::strerror(-r));
      return false;
    }
    if (done()) return true;
    if (!Sleep(bus)) return false;
  }
}

bool AtspiConnection::Sleep(sd_bus* bus) {
  pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}, {wakeFd_, POLLIN, 0}};
  uint64_t due = UINT64_MAX;
  if (sd_bus_get_timeout(bus, &due) < 0) due = UINT64_MAX;
  for (const auto& [ticket, pending] : replies_) due = std::min(due, pending.deadline);
  int timeoutMs = -1;
  if (due != UINT64_MAX) {
    const uint64_t now = MonotonicMicroseconds();
    timeoutMs = due <= now ? 0 : static_cast<int>(std::min<uint64_t>((due - now + 999) / 1000, 60000));
  }
  if (poll(fds, 2, timeoutMs) < 0 && errno != EINTR) return false;
  if (fds[1].revents & POLLIN) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = read(wakeFd_, &count, sizeof count);
  }
  return true;
}

void AtspiConnection::SetState(State state) {
  {
    // Under the lock that Publish takes, so that nothing is queued after the bus is down.
    std::lock_guard<std::mutex> hold(lock_);
    if (state_.exchange(state) == state) return;
    if (state == State::Down) pending_.clear();
  }
  stateChanged_();
}

void AtspiConnection::Wake() {
  const uint64_t one = 1;
  // A full counter still wakes the thread, so a failed write loses nothing.
  [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
}

}  // namespace SkinUI
