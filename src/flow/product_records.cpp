#include "flow/product_records.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/installer_settings.h"
#include "utils/accounts.h"
#include "utils/guid.h"
#include "utils/ini_file.h"
#include "utils/log.h"
#include "utils/special_folders.h"
#include "utils/user_store.h"
#include "utils/wall_clock.h"
#include "utils/work_folder.h"

namespace {

constexpr char kVendorKey[] = "Software\\VemraSoft\\";
// The folder under the application data folder that an administrator's default installation uses.
constexpr char kAdminInstallBase[] = "lumetra";
constexpr char kDataFolderBase[] = "VemraData";

const std::string& ProductId() { return Settings().ProductId; }

std::string ReadProductValue(const char* name) {
  uint32_t type = 0;
  std::string text;
  Utils::ReadUserStoreString(ProductRegistryKey(), name, type, text);
  return text;
}

// A folder written with a trailing slash, "." or ".." parts or doubled slashes is still the same folder.
std::string NormalFolder(const std::string& folder) {
  std::string normal = std::filesystem::path(folder).lexically_normal().generic_string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

// The profile file as it is, or an empty one when it doesn't exist yet. Nothing when it exists but
// can't be read: a file we could not read must never be replaced by one holding only our keys.
std::optional<Utils::IniFile> LoadForUpdate(const std::string& path) {
  if (!Utils::PathExists(path)) return Utils::IniFile();
  return Utils::IniFile::Load(path);
}

std::string LocalTimeText() {
  const Utils::LocalTime now = Utils::ReadLocalTime();
  char text[128];
  std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day, now.hour, now.minute,
                now.second);
  return text;
}

}  // namespace

std::string ProductRegistryKey() { return kVendorKey + ProductId(); }
std::string ProductProgramName() { return ProductId() + ".exe"; }
std::string RunningUninstallerName() { return ProductId() + "_un_asa.exe"; }

std::string ProductDataFolder() {
  // The application data folder always answers here; the shared folder stays as the last resort.
  std::string base = Utils::AppDataDir();
  if (base.empty()) base = Utils::CommonDocumentsDir();
  return Utils::JoinPath(Utils::JoinPath(base, kDataFolderBase), ProductId());
}

InstalledProduct ReadInstalledProduct() {
  InstalledProduct installed;
  installed.InstalledDir = ReadProductValue(kInstallPathValue);
  installed.OldUninstaller = ReadProductValue(kUninstallerValue);
  if (installed.OldUninstaller.empty() && !installed.InstalledDir.empty())
    installed.OldUninstaller = Utils::JoinPath(installed.InstalledDir, kUninstallerRecordName);
  return installed;
}

InstallRights ReadInstallRights() {
  InstallRights rights;
  std::string consoleUser;
  rights.AdminAct = Utils::GetConsoleUserName(consoleUser) && Utils::IsUserAdmin(consoleUser);
  rights.AuthAct = Utils::IsRunAsAdmin();
  return rights;
}

std::string DefaultInstallDir(const InstalledProduct& installed, InstallRights& rights) {
  rights = ReadInstallRights();
  return DefaultInstallDirFor(installed, rights);
}

std::string DefaultInstallDirFor(const InstalledProduct& installed, const InstallRights& rights) {
  // An installation whose uninstaller is gone can't be removed first, so it no longer decides the folder.
  if (!installed.InstalledDir.empty() && !installed.OldUninstaller.empty() &&
      Utils::PathExists(installed.OldUninstaller))
    return installed.InstalledDir;
  std::string base;
  if (rights.AdminAct && rights.AuthAct) {
    const std::string appData = Utils::AppDataDir();
    if (!appData.empty()) base = Utils::JoinPath(appData, kAdminInstallBase);
  }
  if (base.empty()) base = Utils::ProgramFilesDir();
  return Utils::JoinPath(base, ProductId());
}

bool IsSameFolder(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  return NormalFolder(a) == NormalFolder(b);
}

bool IsDefaultInstallDir(const std::string& folder, const std::string& defaultDir) {
  return IsSameFolder(folder, defaultDir);
}

bool IsCarryableFolder(const std::string& folder) {
  if (folder.empty()) return false;
  for (const char c : folder) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

std::string CustomInstallDir(const std::string& fieldText, const std::string& defaultDir) {
  // An empty field names no folder; "lumetravox" alone would install wherever the installer was
  // started from. Empty fails the folder check with the message for an invalid path instead.
  if (fieldText.empty()) return {};
  if (IsDefaultInstallDir(fieldText, defaultDir)) return defaultDir;
  return Utils::JoinPath(fieldText, ProductId());
}

bool KeepOldVersion(const std::string& folder, const std::string& installedDir) {
  if (!IsSameFolder(installedDir, folder)) return false;
  const std::string settingsFile = Utils::JoinPath(folder, kProductSettingsFileName);
  return Utils::ReadProfileString(settingsFile, "Uninstall", "IsOverride", "true") == "false";
}

bool RecordInstallation(const std::string& installDir, std::string& uninstEp) {
  // Without a folder there is nothing to record; a relative "uninst.ep" would name a file
  // wherever the installer happens to run.
  if (installDir.empty()) return false;
  if (uninstEp.empty()) uninstEp = Utils::JoinPath(installDir, kUninstallerRecordName);
  // Both values in one replacement: a later run never finds the folder without its uninstaller.
  std::vector<std::pair<std::string_view, std::string_view>> values = {{kInstallPathValue, installDir}};
  if (Utils::PathExists(uninstEp)) values.emplace_back(kUninstallerValue, uninstEp);
  if (Utils::WriteUserStoreStrings(ProductRegistryKey(), values)) return true;
  Utils::LogFormat("RECORD_FAILED %s\r\n", Utils::UserStorePath().c_str());
  return false;
}

bool WriteInstallInfo(const std::string& installDir, const std::string& installerFileName) {
  if (installDir.empty()) return false;
  // The keys of set.ini go into the file in one replacement, so the product never reads a
  // half-updated file.
  const std::string settingsPath = Utils::JoinPath(installDir, kProductSettingsFileName);
  std::optional<Utils::IniFile> settings = LoadForUpdate(settingsPath);
  bool ok = settings.has_value();
  if (settings) {
    ok = settings->Set("Install", "APPStore", installerFileName) && ok;
    ok = settings->Set("Install", "AppName", ProductId()) && ok;
    ok = settings->Set("Install", "DeviceID", Utils::NewGuidString()) && ok;
  }

  const std::string dataFolder = ProductDataFolder();
  const bool haveDataFolder = Utils::CreateDirectories(dataFolder);
  const std::string analyticsPath = Utils::JoinPath(dataFolder, kAnalyticsSettingsFileName);
  if (settings && haveDataFolder) ok = settings->Set("Install", "QZAnalyticsIni", analyticsPath) && ok;
  if (settings && !settings->Save(settingsPath)) ok = false;
  if (!ok) Utils::LogFormat("INSTALL_INFO_FAILED %s\r\n", settingsPath.c_str());

  if (!haveDataFolder) {
    Utils::LogFormat("DATA_FOLDER_FAILED %s\r\n", dataFolder.c_str());
    return false;
  }
  if (!Utils::WriteProfileString(analyticsPath, "Init", "UpdateTime", LocalTimeText())) {
    Utils::LogFormat("INSTALL_INFO_FAILED %s\r\n", analyticsPath.c_str());
    return false;
  }
  return ok;
}
