#include "windows/folder_picker.h"

#include <systemd/sd-bus.h>

#include <cctype>
#include <cstdlib>
#include <string_view>

#include "ui/event_loop.h"
#include "utils/child_process.h"
#include "utils/sd_bus_handles.h"
#include "utils/utils_exception.h"

namespace {

constexpr char kPickerTitle[] = "选择一个文件夹";
constexpr uint32_t kPickerPollMs = 50;

// "file:///home/a%20b" -> "/home/a b"; empty for anything that is not a local file address.
std::string PathOfFileUri(const std::string& uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.rfind(kScheme, 0) != 0) return {};
  std::string path;
  for (size_t i = kScheme.size(); i < uri.size(); ++i) {
    if (uri[i] == '%' && i + 2 < uri.size() && std::isxdigit(static_cast<unsigned char>(uri[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(uri[i + 2]))) {
      path += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += uri[i];
    }
  }
  return path;
}

// What the portal's Response signal said about one request.
struct PortalAnswer {
  std::string requestPath;  // the request object the call returned; signals of others are ignored
  bool answered = false;
  std::optional<std::string> folder;
};

// Reads "uris" out of the results dictionary of a Response signal.
std::optional<std::string> FolderOfResults(sd_bus_message* message) {
  std::optional<std::string> folder;
  if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return folder;
  while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read(message, "s", &key) < 0) break;
    if (key && std::string_view(key) == "uris" && sd_bus_message_enter_container(message, 'v', "as") > 0) {
      char** uris = nullptr;
      if (sd_bus_message_read_strv(message, &uris) >= 0 && uris) {
        if (uris[0]) folder = PathOfFileUri(uris[0]);
        for (char** u = uris; *u; ++u) free(*u);
        free(uris);
      }
      sd_bus_message_exit_container(message);
    } else {
      sd_bus_message_skip(message, "v");
    }
    sd_bus_message_exit_container(message);
  }
  return folder;
}

int OnPortalResponse(sd_bus_message* message, void* data, sd_bus_error*) {
  auto* answer = static_cast<PortalAnswer*>(data);
  const char* path = sd_bus_message_get_path(message);
  if (!path || answer->requestPath != path) return 0;
  uint32_t response = 2;
  if (sd_bus_message_read(message, "u", &response) < 0) response = 2;
  // 0: chosen; 1: cancelled; 2: ended otherwise.
  if (response == 0) answer->folder = FolderOfResults(message);
  answer->answered = true;
  return 0;
}

// The desktop portal's folder chooser. The outer nullopt: no portal answered the call, try another
// picker; otherwise the user's choice (nullopt when cancelled).
std::optional<std::optional<std::string>> PickWithPortal(SkinUI::SkinWindowBase& owner) {
  sd_bus* rawBus = nullptr;
  if (sd_bus_open_user(&rawBus) < 0) return std::nullopt;
  Utils::SdBusPtr bus(rawBus);
  PortalAnswer answer;
  // The match goes in before the call, so an answer that comes at once is not missed.
  sd_bus_slot* rawSlot = nullptr;
  if (sd_bus_match_signal(bus.get(), &rawSlot, "org.freedesktop.portal.Desktop", nullptr,
                          "org.freedesktop.portal.Request", "Response", OnPortalResponse, &answer) < 0) {
    return std::nullopt;
  }
  Utils::SdBusSlotPtr slot(rawSlot);
  sd_bus_message* rawCall = nullptr;
  if (sd_bus_message_new_method_call(bus.get(), &rawCall, "org.freedesktop.portal.Desktop",
                                     "/org/freedesktop/portal/desktop", "org.freedesktop.portal.FileChooser",
                                     "OpenFile") < 0) {
    return std::nullopt;
  }
  Utils::SdBusMessagePtr call(rawCall);
  if (sd_bus_message_append(call.get(), "ss", "", kPickerTitle) < 0 ||
      sd_bus_message_append(call.get(), "a{sv}", 2, "directory", "b", 1, "modal", "b", 1) < 0) {
    return std::nullopt;
  }
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* rawReply = nullptr;
  const int called = sd_bus_call(bus.get(), call.get(), 5'000'000, &error, &rawReply);
  sd_bus_error_free(&error);
  if (called < 0) return std::nullopt;
  Utils::SdBusMessagePtr reply(rawReply);
  const char* handle = nullptr;
  if (sd_bus_message_read(reply.get(), "o", &handle) < 0 || !handle) return std::nullopt;
  answer.requestPath = handle;
  SkinUI::EventLoop* loop = owner.Loop();
  while (!answer.answered) {
    int processed = 0;
    while ((processed = sd_bus_process(bus.get(), nullptr)) > 0) {
    }
    if (processed < 0) return std::optional<std::string>();
    if (answer.answered) break;
    if (!loop || !loop->WaitWithMessages(&owner, kPickerPollMs)) return std::optional<std::string>();
  }
  return answer.folder;
}

// zenity's folder chooser; nullopt when cancelled or zenity can't be started.
std::optional<std::string> PickWithZenity(SkinUI::SkinWindowBase& owner) {
  try {
    Utils::ChildProcess child;
    child.Launch(std::string("zenity --file-selection --directory --title=") + kPickerTitle);
    SkinUI::EventLoop* loop = owner.Loop();
    // The window keeps drawing and handling its posted records while the chooser is open.
    while (child.IsRunning()) {
      if (!loop || !loop->WaitWithMessages(&owner, kPickerPollMs)) break;
    }
    std::string output;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = child.ReadOutputWhileRunning(buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
    child.Wait();
    uint32_t code = 1;
    if (!child.ExitCode(code) || code != 0) return std::nullopt;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    if (output.empty()) return std::nullopt;
    return output;
  } catch (const Utils::Exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> PickFolderFromDesktop(SkinUI::SkinWindowBase& owner) {
  if (std::optional<std::optional<std::string>> chosen = PickWithPortal(owner)) return *chosen;
  return PickWithZenity(owner);
}
