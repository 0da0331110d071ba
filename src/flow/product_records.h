#pragma once
// What the installer knows and leaves behind about the product on this machine: the per-user record
// of an earlier installation (its folder and its uninstaller), the folder offered for a new
// installation, whether an installation over the old one keeps it, and after success the record of
// the new installation with the product's "set.ini" and its analytics settings file.
//
// The record lives in the per-user store under "Software\VemraSoft\<product id>"; every file is
// written atomically, and a failed write is logged and otherwise ignored: the installation itself
// has succeeded by then. The product id is the settings' ProductId. Window thread only.
#include <string>

// The fixed names of the product's files and values.
constexpr char kInstallPathValue[] = "InstallPath";
constexpr char kUninstallerValue[] = "UnInstallEp";
constexpr char kUninstallerRecordName[] = "uninst.ep";
constexpr char kProductSettingsFileName[] = "set.ini";
constexpr char kAnalyticsSettingsFileName[] = "QZAnalytics.ini";

std::string ProductRegistryKey();      // "Software\VemraSoft\lumetravox"
std::string ProductProgramName();      // "lumetravox.exe": the product's own program
std::string RunningUninstallerName();  // "lumetravox_un_asa.exe": the uninstaller copy while it runs
// The product's data folder, <application data>/VemraData/lumetravox (its analytics settings live there).
std::string ProductDataFolder();

// The earlier installation as recorded; both empty when none is.
struct InstalledProduct {
  std::string InstalledDir;
  // The old version's uninstaller: the recorded one, or <InstalledDir>/uninst.ep when none is.
  std::string OldUninstaller;
};

InstalledProduct ReadInstalledProduct();

// The rights that decide where a new installation goes by default.
struct InstallRights {
  bool AdminAct = false;  // the user at the machine is an administrator
  bool AuthAct = false;   // the installer itself runs with administrator rights
};

InstallRights ReadInstallRights();

// The folder offered for the installation: the installed folder while its uninstaller is still
// there; otherwise <application data>/lumetra/lumetravox when both rights hold, else
// <program files>/lumetravox. The first form reads the rights into `rights` first.
std::string DefaultInstallDir(const InstalledProduct& installed, InstallRights& rights);
std::string DefaultInstallDirFor(const InstalledProduct& installed, const InstallRights& rights);

// True when the two texts name the same folder, compared as written (trailing slashes, "." and ".."
// components and doubled slashes don't count; links are not followed). Empty texts name no folder.
bool IsSameFolder(const std::string& a, const std::string& b);
bool IsDefaultInstallDir(const std::string& folder, const std::string& defaultDir);

// True for a folder an installation can go to as written: not empty, and without a double quote or a
// control character (a line break, a tab), which the package's command line can't carry and the
// records would store as another folder; the original platform doesn't allow them in paths either.
bool IsCarryableFolder(const std::string& folder);

// The install folder for the text of the folder field: the default folder as it is, any other
// folder with a product subfolder "lumetravox"; empty for an empty field.
std::string CustomInstallDir(const std::string& fieldText, const std::string& defaultDir);

// True when installing into `folder` keeps the installed version: it is the installed folder and
// its "set.ini" says [Uninstall] IsOverride=false (exactly). Then the old uninstaller is not run.
bool KeepOldVersion(const std::string& folder, const std::string& installedDir);

// After a successful installation: records `installDir` as InstallPath, completes an empty
// `uninstEp` to <installDir>/uninst.ep, and records it as UnInstallEp when that file exists.
// False when a value that should have been written wasn't.
bool RecordInstallation(const std::string& installDir, std::string& uninstEp);

// Leaves the install information for the product: in <installDir>/set.ini, [Install] APPStore (the
// installer's file name), AppName (the product id), a fresh DeviceID on every call and
// QZAnalyticsIni (the analytics settings file); in that file, [Init] UpdateTime (local time,
// "YYYY-MM-DD hh:mm:ss"). False when any of it could not be written.
bool WriteInstallInfo(const std::string& installDir, const std::string& installerFileName);
