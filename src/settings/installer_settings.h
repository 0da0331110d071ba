#pragma once
// The process-wide installer settings: built-in defaults, then the settings file beside the
// executable, then the command-line switches. Final before the main window exists; read-only
// afterwards except CurlReady, which start-up clears when libcurl can't be initialised.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// This installer's number in the maker's list of products; only the download route uses it.
constexpr int SoftwareNumber = 479;

struct InstallerSettings {
  std::string ProductId = "lumetravox";
  std::string ProductVersion = "1.7.9";
  std::string ExeName;
  std::string DlAppNameSuffix = ".downloader";
  std::string m_DlAppVersion;
  std::string InstCmd;
  // The download-link service, route-resolved; several addresses separated by blanks are tried in
  // order (see DownloadServices).
  std::string DownloadUrl;
  int32_t DownloadType = 1;
  bool IsCheckNet = false;
  bool IsEnableAppSensors = true;
  double DownloadScale = 0.7;
  bool CurlReady = true;
  std::string AbGroup = "IN";
  // Where analytics events go; empty means the collector built into the tracker. A maker who runs
  // its own collector (and the tests, with theirs) sets it in the file or with -collectorurl=.
  std::string CollectorUrl;
  // The maker's minisign public key (its "RWQ..." line): with one, a package counts only with a
  // valid signature beside it. Built in at configure time; only the switch replaces a built-in
  // key, the file only sets one where the build has none, and an empty value leaves it in force.
  std::string SignatureKey;
  // The most bytes per second the package download may take, all its transfers together; 0: no limit.
  int64_t MaxSpeed = 0;

  // For administrators and scripts; none of these changes what the window does.
  bool Silent = false;           // -silent=true: no window, fixed answers, progress on standard output
  std::string InstallDirSwitch;  // -installdir=: the folder of an unattended install (custom-folder rule)
  bool DesktopShortcut = true;   // -dsc=false: an unattended install asks the package for no desktop icon
  bool QuickLaunch = true;       // -ssc=false: ... and no quick-launch icon
  std::string Proxy;             // -proxy=: a proxy address, "direct", or empty for the environment's
  std::string LogFile;           // -logfile=: a file that receives every diagnostic line as well
  std::string A11y;              // -a11y=true|false: screen readers forced on or off; empty asks the desktop
  double WindowScale = 0;        // -scale=: pixels per unit of the window (1 to 3); 0 asks the desktop
  bool ShowHelp = false;         // -help, --help or -h

  // Values of the settings file that could not be used, one line each naming the key and the value.
  // Start-up decides what they cost: an unattended run starts nothing, the window logs them.
  std::vector<std::string> FileProblems;
  // What the settings file asked for and did not get (a file that is not read, a key it may not
  // replace), one line each: the run goes on, and start-up says them in the log and on standard
  // error.
  std::vector<std::string> FileNotices;

  InstallerSettings();
};

// The one record of the process.
InstallerSettings& Settings();

// Switches of the command line, key -> value; the first occurrence of a key wins.
using CommandLineArgs = std::map<std::string, std::string>;
const CommandLineArgs& TheCommandLineArgs();

// Splits the process arguments into switches (the program path included, as a key of its own).
CommandLineArgs ParseCommandLine(const std::vector<std::string>& arguments);

// Reads VemraInstallerConfig.ini beside `exePath` (default: the running executable), when it is
// a regular file of the user running or of root that no one else can write. A SignatureKey in it
// counts only when `settings` has no key yet (none was built in).
void LoadSettingsFile(InstallerSettings& settings, const std::string& exePath);
void LoadSettingsFile(InstallerSettings& settings);

// Applies the process arguments, the program path included.
void ApplyCommandLine(InstallerSettings& settings, const std::vector<std::string>& arguments,
                      CommandLineArgs& args);
void ApplyCommandLine(InstallerSettings& settings, const std::vector<std::string>& arguments);

// Replaces every "${ROUTE}" with the download route of this system.
std::string ResolveDownloadRoute(const std::string& url);
// The service addresses of a DownloadUrl in the order they are tried: the text split at runs of
// spaces and tabs, empty parts dropped.
std::vector<std::string> DownloadServices(const std::string& downloadUrl);
// The route for a system: "download_silent_xp" on any XP ("XP-", "XP", "XP+"), then
// "download_silent_64" for products with 64-bit packages on a 64-bit system, else "download_silent".
std::string DownloadRouteName(const std::string& versionName, bool is64BitSystem, int softwareNumber);
