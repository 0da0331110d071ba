#include "ui/accessibility/atspi_connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ui/accessibility/atspi_interfaces.h"
#include "ui/accessibility/atspi_names.h"
#include "utils/log.h"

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
    Utils::LogText("accessibility: the registry refused the application\r\n");
    return 0;
  }
  const char* name = nullptr;
  const char* path = nullptr;
  if (sd_bus_message_read(reply, "(so)", &name, &path) >= 0 && name && path) connection->SetDesktop(name, path);
  return 0;
}

}  // namespace

std::unique_ptr<AtspiConnection> AtspiConnection::Open(const std::string& address, std::string applicationName,
                                                       ActionSink sink) {
  sd_bus* bus = nullptr;
  int r = sd_bus_new(&bus);
  if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
  if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
  if (r >= 0) r = sd_bus_start(bus);
  if (r < 0) {
    Utils::LogFormat("accessibility: no accessibility bus at %s: %s\r\n", address.c_str(), std::strerror(-r));
    if (bus) sd_bus_close_unref(bus);
    return nullptr;
  }
  const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd < 0) {
    sd_bus_close_unref(bus);
    return nullptr;
  }
  std::unique_ptr<AtspiConnection> connection(
      new AtspiConnection(bus, wakeFd, std::move(applicationName), std::move(sink)));
  if (!connection->Export()) return nullptr;
  connection->thread_ = std::thread([raw = connection.get()] { raw->Run(); });
  return connection;
}

AtspiConnection::AtspiConnection(sd_bus* bus, int wakeFd, std::string applicationName, ActionSink sink)
    : bus_(bus),
      wakeFd_(wakeFd),
      applicationName_(std::move(applicationName)),
      sink_(std::move(sink)),
      desktopName_(Atspi::kRegistryName),
      desktopPath_(Atspi::kRootPath),
      nodes_(std::make_shared<AccessibleNodes>()) {
  const char* unique = nullptr;
  if (sd_bus_get_unique_name(bus_, &unique) >= 0 && unique) uniqueName_ = unique;
}

AtspiConnection::~AtspiConnection() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  Wake();
  if (thread_.joinable()) thread_.join();
  for (sd_bus_slot* slot : slots_) sd_bus_slot_unref(slot);
  sd_bus_flush_close_unref(bus_);
  close(wakeFd_);
}

bool AtspiConnection::Export() {
  if (!AddAtspiInterfaces(bus_, *this, slots_)) {
    Utils::LogText("accessibility: the objects could not be exported\r\n");
    return false;
  }
  // As Qt's and GTK's bridges do: the registry learns of the application by embedding its root.
  sd_bus_message* call = nullptr;
  int r = sd_bus_message_new_method_call(bus_, &call, Atspi::kRegistryName, Atspi::kRootPath, "org.a11y.atspi.Socket",
                                         "Embed");
  if (r >= 0) r = sd_bus_message_append(call, "(so)", uniqueName_.c_str(), Atspi::kRootPath);
  // Asynchronous: the registry may call back before it answers, and the bus thread must be free to
  // serve it.
  if (r >= 0) r = sd_bus_call_async(bus_, nullptr, call, OnEmbedded, this, 0);
  if (call) sd_bus_message_unref(call);
  if (r < 0) {
    Utils::LogFormat("accessibility: could not embed with the registry: %s\r\n", std::strerror(-r));
    return false;
  }
  return true;
}

void AtspiConnection::Publish(AccessibleNodes nodes, std::vector<AccessibleEvent> events) {
  auto shared = std::make_shared<const AccessibleNodes>(std::move(nodes));
  bool wake = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    nodes_ = std::move(shared);
    wake = !events.empty();
    for (AccessibleEvent& event : events) pending_.push_back(std::move(event));
  }
  if (wake) Wake();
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

void AtspiConnection::Wake() {
  const uint64_t one = 1;
  // A full counter still wakes the thread, so a failed write loses nothing.
  [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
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

void AtspiConnection::Run() {
  for (;;) {
    std::vector<AccessibleEvent> events;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (stopping_) return;
      events.swap(pending_);
    }
    for (const AccessibleEvent& event : events) Send(event);
    int r = 0;
    while ((r = sd_bus_process(bus_, nullptr)) > 0) {
    }
    if (r < 0) {
      // The bus went away (the session ended, the launcher died): nobody is listening any more.
      Utils::LogFormat("accessibility: the accessibility bus is gone: %s\r\n", std::strerror(-r));
      return;
    }
    pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0}, {wakeFd_, POLLIN, 0}};
    uint64_t due = 0;
    int timeoutMs = -1;
    if (sd_bus_get_timeout(bus_, &due) >= 0 && due != UINT64_MAX) {
      const uint64_t now = MonotonicMicroseconds();
      timeoutMs = due <= now ? 0 : static_cast<int>(std::min<uint64_t>((due - now + 999) / 1000, 60000));
    }
    if (poll(fds, 2, timeoutMs) < 0 && errno != EINTR) return;
    if (fds[1].revents & POLLIN) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = read(wakeFd_, &count, sizeof count);
    }
  }
}

}  // namespace SkinUI
