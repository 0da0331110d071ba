// The demo product's uninstaller, installed as "uninst.ep" next to the product. The installer
// copies it away and runs the copy before it installs over an older version:
//
//   uninst.ep /S -adminact=<b> -authorizationact=<b> -console=show _?=<install folder>
//
// The folder is the rest of the line (it may hold blanks). The uninstaller removes what the setup
// package installed and what the installer wrote next to it, then the folder itself when nothing
// else is left in it: files the user put there stay. It reports "Progress=" lines and
// "State=Success", or "Error=" and "State=Fail".
#include <filesystem>
#include <string>
#include <system_error>

#include "package_protocol.h"

namespace {

// Removes one file; a file that is already gone is fine.
bool RemoveFile(const std::string& path) {
  std::error_code error;
  std::filesystem::remove(path, error);
  return !error;
}

int Uninstall(const std::string& folder) {
  namespace fs = std::filesystem;
  demo::ReportProgress(0.1);
  std::error_code error;
  if (!fs::exists(folder, error)) {
    // Somebody removed it already; there is nothing left to do.
    demo::ReportProgress(1.0);
    demo::ReportSuccess();
    return 0;
  }
  // Never clear a folder that holds no installation of ours, whatever the command line says.
  if (!fs::is_directory(folder, error) || (!fs::exists(demo::JoinPath(folder, demo::kProductFile), error) &&
                                           !fs::exists(demo::JoinPath(folder, demo::kUninstallerFile), error))) {
    demo::ReportFailure("目录中没有澜音工坊：" + folder);
    return 1;
  }
  double progress = 0.1;
  for (const char* name : {demo::kProductFile, demo::kProductSettingsFile, demo::kUninstallerFile}) {
    const std::string path = demo::JoinPath(folder, name);
    if (!RemoveFile(path)) {
      demo::ReportFailure("无法删除文件 " + path);
      return 1;
    }
    progress += 0.25;
    demo::ReportProgress(progress);
  }
  // Only an empty folder goes: rmdir, not a recursive removal.
  fs::remove(folder, error);
  demo::ReportProgress(1.0);
  demo::ReportSuccess();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const demo::Arguments arguments = demo::ArgumentsOf(argc, argv);
  if (!demo::OpenReport(arguments, {"/S", "-adminact=", "-authorizationact=", "-console=show", "_?="},
                        "卸载参数不完整"))
    return 2;
  const std::string folder = demo::RestFrom(arguments, "_?=");
  if (folder.empty() || folder.front() != '/') {
    demo::ReportFailure("卸载目录必须是完整路径：" + folder);
    return 2;
  }
  return Uninstall(folder);
}
