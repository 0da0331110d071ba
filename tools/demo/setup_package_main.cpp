// The demo setup package: a real package for the installer, built from our sources.
//
//   demo_setup_package /S -console=show -version=1.0.0 -adminact=<b> -authorizationact=<b>
//                      -dsc=<b> -ssc=<b> [extra arguments] -instdir="<folder>" /D=<folder>
//
// It installs the demo product ("lumetravox.exe") and its uninstaller ("uninst.ep"), both carried
// inside this program, into the folder, and tells the installer how it goes through report lines
// on standard output: "Progress=" as it copies, then where the product and its uninstaller are,
// how the product wants to be started, and "State=Success" - or "Error=" and "State=Fail" when it
// can't install. Each file is written under a temporary name and renamed into place, so a failed
// run never leaves half a program behind.
//
// One extra argument is understood: "-pace=<ms>" waits that long after each progress line, so a
// person watching the demo sees the bar move (40 ms by default).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "package_protocol.h"
#include "utils/resources.h"
#include "utils/sys_calls.h"

namespace {

constexpr int kDefaultPaceMs = 40;
constexpr size_t kChunkBytes = 256 * 1024;
// Progress lines go out at most this often (as fractions of all bytes), so a big product does not
// flood the installer with lines.
constexpr double kProgressStep = 0.1;

struct CarriedFile {
  const char* name;
  int resourceId;
  std::span<const std::byte> bytes;
};

// Copies the carried files and reports progress by bytes written.
class Copier {
 public:
  Copier(size_t totalBytes, std::chrono::milliseconds pace) : total_(totalBytes), pace_(pace) {}

  // Writes the file as `path` through a temporary file; false (nothing left behind) on failure.
  bool Write(const std::string& path, std::span<const std::byte> bytes) {
    const std::string partial = path + ".part";
    const int fd = Utils::Sys::Open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (fd < 0) return false;
    bool ok = true;
    for (size_t at = 0; ok && at < bytes.size(); at += kChunkBytes) {
      const size_t n = std::min(kChunkBytes, bytes.size() - at);
      ok = Utils::Sys::WriteAll(fd, bytes.data() + at, n);
      if (ok) Advance(n);
    }
    // The mode asked at creation is cut by the umask; a program must stay runnable by its owner.
    ok = ok && fchmod(fd, 0755) == 0 && fsync(fd) == 0;
    ok = Utils::Sys::Close(fd) == 0 && ok;
    ok = ok && Utils::Sys::Rename(partial.c_str(), path.c_str()) == 0;
    if (!ok) unlink(partial.c_str());
    return ok;
  }

 private:
  void Advance(size_t bytes) {
    written_ += bytes;
    const double fraction = total_ ? static_cast<double>(written_) / static_cast<double>(total_) : 1.0;
    if (fraction - reported_ < kProgressStep && written_ < total_) return;
    reported_ = fraction;
    demo::ReportProgress(fraction);
    std::this_thread::sleep_for(pace_);
  }

  size_t total_;
  size_t written_ = 0;
  double reported_ = 0.0;
  std::chrono::milliseconds pace_;
};

// The folder of "-instdir=", or, when that switch is missing, the rest of the line from "/D=".
std::string InstallFolder(const demo::Arguments& arguments) {
  std::string folder = demo::ValueOf(arguments, "-instdir=");
  if (folder.empty()) folder = demo::RestFrom(arguments, "/D=");
  return folder;
}

std::chrono::milliseconds Pace(const demo::Arguments& arguments) {
  const std::string value = demo::ValueOf(arguments, "-pace=");
  char* end = nullptr;
  const long ms = value.empty() ? kDefaultPaceMs : std::strtol(value.c_str(), &end, 10);
  if (!value.empty() && (*end != '\0' || ms < 0 || ms > 10000)) return std::chrono::milliseconds(kDefaultPaceMs);
  return std::chrono::milliseconds(ms);
}

// 0 after a successful installation, 1 when it failed (and said why).
int Install(const std::string& folder, std::chrono::milliseconds pace) {
  std::vector<CarriedFile> files = {{demo::kProductFile, 1, {}}, {demo::kUninstallerFile, 2, {}}};
  size_t total = 0;
  for (CarriedFile& file : files) {
    file.bytes = Utils::FindResource("DEMOFILE", file.resourceId);
    if (file.bytes.empty()) {
      demo::ReportFailure("安装包已损坏，缺少文件 " + std::string(file.name));
      return 1;
    }
    total += file.bytes.size();
  }
  demo::ReportProgress(0.0);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder)) {
    demo::ReportFailure("无法创建安装目录 " + folder);
    return 1;
  }
  Copier copier(total, pace);
  for (const CarriedFile& file : files) {
    const std::string path = demo::JoinPath(folder, file.name);
    if (!copier.Write(path, file.bytes)) {
      demo::ReportFailure("无法写入文件 " + path);
      return 1;
    }
  }
  const std::string product = demo::JoinPath(folder, demo::kProductFile);
  const std::string uninstaller = demo::JoinPath(folder, demo::kUninstallerFile);
  demo::Report("InstPath=" + folder);
  demo::Report("ExePath=" + product);
  demo::Report("UninstExePath=" + uninstaller);
  demo::Report("UninstEp=" + uninstaller);
  // The installer offers to open the product on its finished page rather than starting it itself.
  demo::Report("StartupStyle=UserStartup");
  demo::ReportSuccess();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const demo::Arguments arguments = demo::ArgumentsOf(argc, argv);
  if (!demo::OpenReport(arguments,
                        {"/S", "-console=show", "-version=1.0.0", "-adminact=", "-authorizationact=", "-dsc=", "-ssc="},
                        "安装参数不完整，请通过澜音工坊安装程序运行"))
    return 2;
  const std::string folder = InstallFolder(arguments);
  if (folder.empty()) {
    demo::ReportFailure("没有指定安装目录");
    return 2;
  }
  // A relative folder would land wherever the installer happens to run.
  if (folder.front() != '/') {
    demo::ReportFailure("安装目录必须是完整路径：" + folder);
    return 2;
  }
  return Install(folder, Pace(arguments));
}
