#include "settings/settings_file_text.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "utils/descriptor_text.h"
#include "utils/own_files.h"
#include "utils/sys_calls.h"
#include "utils/unique_fd.h"

namespace {

// The profile reader's limit: a settings file is a few lines, and anything this large is not one.
constexpr off_t kMaxSettingsBytes = 16 * 1024 * 1024;

SettingsFileText Refused(std::string why) { return {SettingsFileText::State::kRefused, {}, std::move(why)}; }
SettingsFileText Read(std::string text) { return {SettingsFileText::State::kRead, std::move(text), {}}; }

// Whether the file's group is its owner's own: the group of the owner's name and number that no
// one else belongs to. Debian, Ubuntu and Fedora give every user such a group and a umask of 002,
// so every file a user makes is group-writable, and only by that user.
bool InOwnersPrivateGroup(const struct stat& info) {
  std::vector<char> buffer(16384);
  passwd account{};
  passwd* owner = nullptr;
  if (getpwuid_r(info.st_uid, &account, buffer.data(), buffer.size(), &owner) != 0 || !owner ||
      owner->pw_gid != info.st_gid)
    return false;
  const std::string ownerName = owner->pw_name;
  std::vector<char> groupBuffer(16384);
  group entry{};
  group* found = nullptr;
  if (getgrgid_r(info.st_gid, &entry, groupBuffer.data(), groupBuffer.size(), &found) != 0 || !found) return false;
  if (ownerName != found->gr_name) return false;
  for (char** member = found->gr_mem; member && *member; ++member) {
    if (ownerName != *member) return false;
  }
  return true;
}

// Why a file with these owner and mode bits does not speak for us; empty when it does. Root's
// files count as ours: root can replace anything of ours anyway.
std::string WhyNotTrusted(const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return "it is not a regular file";
  if (info.st_uid != geteuid() && info.st_uid != 0) return "it belongs to another user";
  if ((info.st_mode & S_IWOTH) != 0 || ((info.st_mode & S_IWGRP) != 0 && !InOwnersPrivateGroup(info)))
    return "its group or other users can write it";
  return {};
}

}  // namespace

SettingsFileText ReadSettingsFileText(const std::string& path) {
  // O_NONBLOCK: a FIFO planted at the name opens at once instead of waiting for a writer that
  // never comes, and is then refused as what it is.
  const Utils::UniqueFd file(
      Utils::Sys::Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!file) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return {};
    if (error != EACCES) return Refused(Utils::OpenProblem(error));
    // Nothing of it can be read, so looking at it by name risks nothing. A file of ours that we
    // can't read counts as empty, as the profile reader has always taken it: every key gets its
    // file default.
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return Refused(std::strerror(error));
    const std::string why = WhyNotTrusted(info);
    return why.empty() ? Read({}) : Refused(why);
  }
  struct stat info {};
  if (fstat(file.Get(), &info) != 0) return Refused(std::strerror(errno));
  if (std::string why = WhyNotTrusted(info); !why.empty()) return Refused(std::move(why));
  if (info.st_size > kMaxSettingsBytes) return Read({});

  // A file that grows past the limit while being read, or fails halfway, is no settings file.
  std::string text = Utils::ReadTextUpTo(file.Get(), kMaxSettingsBytes).value_or(std::string());
  // An editor on another system may have begun the file with a UTF-8 byte-order mark.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return Read(std::move(text));
}
