#include "settings/installer_settings.h"

#include "settings/built_in_key.h"
#include "settings/service_endpoints.h"
#include "settings/setting_values.h"
#include "settings/settings_file_text.h"
#include "utils/ini_file.h"
#include "utils/number_parsing.h"
#include "utils/special_folders.h"
#include "utils/system_info.h"
#include "utils/text.h"

namespace {

constexpr char kSettingsFileName[] = "VemraInstallerConfig.ini";
constexpr char kSection[] = "Install";
// Values longer than this are cut, as a 260-character read buffer with its terminator would.
constexpr size_t kMaxValueLength = 259;

// Products whose maker publishes 64-bit packages; this installer's number is not among them.
constexpr int kProductsWith64BitPackages[] = {267, 385, 257, 335, 318};

CommandLineArgs& ProcessCommandLineArgs() {
  static CommandLineArgs args;
  return args;
}

std::string ReadValue(const Utils::IniFile& file, const char* key, const char* fallback) {
  const auto value = file.Get(kSection, key);
  return Utils::CutToCodePoints(value ? *value : fallback, kMaxValueLength);
}

std::string FileProblem(const char* key, const std::string& value, const char* expected) {
  return std::string(kSettingsFileName) + ": bad value for " + key + ": \"" + value + "\" (expected " + expected + ")";
}

// A key that doesn't fit the key shape stays as it was written rather than falling back to the
// built-in key or to none: whoever set it asked for signed packages, and a download checked
// against it fails and says so, instead of installing an unchecked package.
std::string KeyLineOrAsWritten(const std::string& text) { return SignatureKeyLine(text).value_or(text); }

// The file's SignatureKey. A key built into the installer is the maker's own word, and a file
// beside the program may have been put there by anyone who could drop a file into that folder:
// it never replaces that key. Only -signaturekey=, given by whoever starts the program, does.
void ApplyFileSignatureKey(InstallerSettings& settings, const std::string& key) {
  if (key.empty()) return;  // an empty value is the same as none
  if (!settings.SignatureKey.empty()) {
    if (SignatureKeyLine(key) != settings.SignatureKey)
      settings.FileNotices.push_back(std::string(kSettingsFileName) +
                                     ": SignatureKey is ignored: this installer has its maker's key built in, which "
                                     "only -signaturekey= replaces");
    return;
  }
  settings.SignatureKey = KeyLineOrAsWritten(key);
  if (!SignatureKeyLine(key))
    settings.FileProblems.push_back(
        FileProblem("SignatureKey", key, "a minisign public key, the line beginning RW of the maker's .pub file"));
}

}  // namespace

InstallerSettings::InstallerSettings()
    : DownloadUrl(ResolveDownloadRoute(kDefaultDownloadUrl)), SignatureKey(BuiltInSignatureKey()) {}

InstallerSettings& Settings() {
  static InstallerSettings settings;
  return settings;
}

const CommandLineArgs& TheCommandLineArgs() { return ProcessCommandLineArgs(); }

void LoadSettingsFile(InstallerSettings& settings, const std::string& exePath) {
  settings.ExeName = Utils::FileNameOf(exePath);
  const std::string path = Utils::JoinPath(Utils::FolderOf(exePath), kSettingsFileName);
  SettingsFileText text = ReadSettingsFileText(path);
  if (text.state == SettingsFileText::State::kRefused)
    settings.FileNotices.push_back(path + " is not read (" + text.refusal + "): the built-in settings apply");
  if (text.state == SettingsFileText::State::kRead) {
    const Utils::IniFile file(std::move(text.text));
    settings.DownloadUrl = ResolveDownloadRoute(ReadValue(file, "DownloadUrl", kDefaultDownloadUrl));
    settings.DownloadType = file.Get(kSection, "DownloadType")
                                ? Utils::ParseLeadingInt(ReadValue(file, "DownloadType", "")).value_or(0)
                                : 1;
    settings.IsCheckNet = ReadValue(file, "IsCheckNet", "true") == "true";
    settings.IsEnableAppSensors = ReadValue(file, "IsEnableAppSensors", "true") == "true";
    settings.DlAppNameSuffix = ReadValue(file, "DlAppNameSuffix", ".downloader");
    settings.m_DlAppVersion = ReadValue(file, "m_DlAppVersion", "");
    settings.DownloadScale = Utils::ParseLeadingDouble(ReadValue(file, "DownloadScale", "0.7")).value_or(0.0);
    settings.InstCmd = ReadValue(file, "InstCmd", "");
    settings.CollectorUrl = ReadValue(file, "CollectorUrl", "");
    ApplyFileSignatureKey(settings, ReadValue(file, "SignatureKey", ""));
    // An empty value is the same as none: no speed limit.
    if (const std::string speed = ReadValue(file, "MaxSpeed", ""); !speed.empty()) {
      const std::optional<int64_t> bytesPerSecond = ParseMaxSpeed(speed);
      settings.MaxSpeed = bytesPerSecond.value_or(0);
      if (!bytesPerSecond)
        settings.FileProblems.push_back(
            FileProblem("MaxSpeed", speed, "bytes per second, N, NK or NM, 0 for no limit"));
    }
  }
  settings.ProductId = "lumetravox";
  settings.ProductVersion = "1.7.9";
}

void LoadSettingsFile(InstallerSettings& settings) { LoadSettingsFile(settings, Utils::ExecutablePath()); }

CommandLineArgs ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLineArgs args;
  for (const std::string& argument : arguments) {
    const size_t equals = argument.find('=');
    if (!argument.empty() && argument.front() == '-' && equals != std::string::npos)
      args.emplace(argument.substr(0, equals), argument.substr(equals + 1));  // keeps the first one
    else
      args.emplace(argument, std::string());
  }
  return args;
}

void ApplyCommandLine(InstallerSettings& settings, const std::vector<std::string>& arguments,
                      CommandLineArgs& args) {
  // Keys already present (an earlier call) keep their values: the first occurrence wins.
  args.merge(ParseCommandLine(arguments));
  const auto value = [&](const char* key) -> const std::string* {
    const auto found = args.find(key);
    return found == args.end() ? nullptr : &found->second;
  };

  if (auto v = value("-downloadurl")) settings.DownloadUrl = ResolveDownloadRoute(*v);
  if (auto v = value("-downloadtype")) settings.DownloadType = Utils::ParseLeadingInt(*v).value_or(0);
  // A scale without a number keeps the value it had: the progress bar needs one.
  if (auto v = value("-downloadscale")) settings.DownloadScale = Utils::ParseLeadingDouble(*v).value_or(settings.DownloadScale);
  if (auto v = value("-ischecknet")) settings.IsCheckNet = *v == "true";
  if (auto v = value("-isenableappsensors")) settings.IsEnableAppSensors = *v == "true";
  if (auto v = value("-dlappnamesuffix")) settings.DlAppNameSuffix = *v;
  if (auto v = value("-dlappversion")) settings.m_DlAppVersion = *v;
  if (auto v = value("-instcmd")) settings.InstCmd = *v;
  if (auto v = value("-collectorurl")) settings.CollectorUrl = *v;
  // An empty key must not switch the check off; a bad speed keeps the one before it. Both are
  // refused at start-up when unattended.
  if (auto v = value("-signaturekey"); v && !v->empty()) settings.SignatureKey = KeyLineOrAsWritten(*v);
  if (auto v = value("-maxspeed")) settings.MaxSpeed = ParseMaxSpeed(*v).value_or(settings.MaxSpeed);
  if (auto v = value("-silent")) settings.Silent = *v == "true";
  if (auto v = value("-a11y")) settings.A11y = *v;
  // A bad scale leaves the desktop's in force; start-up refuses it when unattended.
  if (auto v = value("-scale")) settings.WindowScale = ParseWindowScale(*v).value_or(settings.WindowScale);
  if (auto v = value("-installdir")) settings.InstallDirSwitch = *v;
  if (auto v = value("-dsc")) settings.DesktopShortcut = *v != "false";
  if (auto v = value("-ssc")) settings.QuickLaunch = *v != "false";
  if (auto v = value("-proxy")) settings.Proxy = *v;
  if (auto v = value("-logfile")) settings.LogFile = *v;
  settings.ShowHelp = value("-help") || value("--help") || value("-h");
}

void ApplyCommandLine(InstallerSettings& settings, const std::vector<std::string>& arguments) {
  ApplyCommandLine(settings, arguments, ProcessCommandLineArgs());
}

std::string ResolveDownloadRoute(const std::string& url) {
  static constexpr char kPlaceholder[] = "${ROUTE}";
  if (url.find(kPlaceholder) == std::string::npos) return url;
  std::string platform, version;
  Utils::GetOSVersion(platform, version);
  // The 64-bit probe is asked only for products that have 64-bit packages, as the rule reads.
  bool has64BitPackages = false;
  for (const int product : kProductsWith64BitPackages) has64BitPackages |= product == SoftwareNumber;
  const bool is64Bit = has64BitPackages && Utils::Is64BitSystem();
  return Utils::ReplaceAll(url, kPlaceholder, DownloadRouteName(version, is64Bit, SoftwareNumber));
}

std::vector<std::string> DownloadServices(const std::string& downloadUrl) { return Utils::SplitAtBlanks(downloadUrl); }

std::string DownloadRouteName(const std::string& versionName, bool is64BitSystem, int softwareNumber) {
  if (versionName.find("XP") != std::string::npos) return "download_silent_xp";
  for (const int product : kProductsWith64BitPackages)
    if (product == softwareNumber && is64BitSystem) return "download_silent_64";
  return "download_silent";
}
