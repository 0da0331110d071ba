#include "download/accepted_signatures.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "download/signed_release.h"
#include "utils/descriptor_text.h"
#include "utils/ini_file.h"
#include "utils/log.h"
#include "utils/own_files.h"
#include "utils/special_folders.h"
#include "utils/sys_calls.h"
#include "utils/text.h"
#include "utils/unique_fd.h"

namespace {

// The product and the installer's own name, as its per-user data folder is called. Fixed here
// rather than taken from the settings: a settings file beside the program must not be able to
// point the installer at a record it has never written.
constexpr char kProduct[] = "lumetravox";
constexpr char kInstallerName[] = "lumetravox.downloader";
constexpr char kSection[] = "AcceptedSignatures";
// One line per product; anything much larger is not our record.
constexpr size_t kMaxRecordBytes = 64 * 1024;

enum class Record { kMissing, kRead, kUnusable };

// The record's text, read only from a regular file of ours that no one else can write.
Record ReadRecord(const std::string& path, std::string& text) {
  const Utils::UniqueFd file(Utils::Sys::Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!file) {
    if (errno == ENOENT) return Record::kMissing;
    Utils::LogFormat("accepted signatures %s: %s\r\n", path.c_str(), Utils::OpenProblem(errno).c_str());
    return Record::kUnusable;
  }
  struct stat info {};
  if (fstat(file.Get(), &info) != 0) return Record::kUnusable;
  if (const std::string why = Utils::WhyNotOurs(info, Utils::OwnKind::kFile, Utils::OwnAccess::kOnlyWeWrite);
      !why.empty()) {
    Utils::LogFormat("accepted signatures %s: not used, %s\r\n", path.c_str(), why.c_str());
    return Record::kUnusable;
  }
  std::optional<std::string> read = Utils::ReadTextUpTo(file.Get(), kMaxRecordBytes);
  if (!read) return Record::kUnusable;
  text = std::move(*read);
  return Record::kRead;
}

}  // namespace

std::string AcceptedSignaturesPath() {
  const std::string folder = Utils::JoinPath(Utils::JoinPath(Utils::LocalAppDataDir(), "QZLocal"), kInstallerName);
  return Utils::JoinPath(folder, std::string(kInstallerName) + "_Signatures.ini");
}

uint64_t NewestAcceptedSignature() {
  const std::string path = AcceptedSignaturesPath();
  std::string text;
  if (ReadRecord(path, text) != Record::kRead) return 0;
  const std::optional<std::string> value = Utils::IniFile(std::move(text)).Get(kSection, kProduct);
  if (!value) return 0;
  const std::optional<uint64_t> seconds = ParseSigningTime(*value);
  if (!seconds) Utils::LogFormat("accepted signatures %s: unreadable value \"%s\"\r\n", path.c_str(), value->c_str());
  return seconds.value_or(0);
}

bool RecordAcceptedSignature(uint64_t timestamp) {
  const std::string path = AcceptedSignaturesPath();
  std::string text;
  const Record record = ReadRecord(path, text);
  Utils::IniFile file(record == Record::kRead ? std::move(text) : std::string());
  if (const auto value = file.Get(kSection, kProduct)) {
    if (const std::optional<uint64_t> recorded = ParseSigningTime(*value); recorded && *recorded >= timestamp) return true;
  }
  std::error_code error;
  std::filesystem::create_directories(Utils::FolderOf(path), error);
  if (file.Set(kSection, kProduct, Utils::ToDecimal(timestamp)) && file.Save(path)) return true;
  Utils::LogFormat("accepted signatures %s: the signature of %llu could not be recorded\r\n", path.c_str(),
                   static_cast<unsigned long long>(timestamp));
  return false;
}
