#pragma once
// What the demo setup package and its uninstaller share: the names of the files they install and
// remove, the report lines they print for the installer, and how they read the installer's
// command line.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace demo {

// The product's program and the uninstaller the installer records ("uninst.ep"), both in the
// install folder.
inline constexpr char kProductFile[] = "lumetravox.exe";
inline constexpr char kUninstallerFile[] = "uninst.ep";
// Written into the install folder by the installer after setup; the uninstaller removes it too.
inline constexpr char kProductSettingsFile[] = "set.ini";

// The folder joined with a name by exactly one "/".
std::string JoinPath(const std::string& folder, std::string_view name);

// Prints one report line ("Key=value", followed by a line feed) with a single write, so the
// installer never reads half a line next to a later one.
void Report(std::string_view line);
// Switches the installer to UTF-8 for what follows. The installer applies an "Encode=" line from
// its next read on, so the line goes out alone and the next lines only after a pause.
void AnnounceUtf8();
// "Progress=" with a fraction from 0 to 1.
void ReportProgress(double fraction);
// "Error=" with the message, then "State=Fail".
void ReportFailure(std::string_view message);
// "State=Success".
void ReportSuccess();

using Arguments = std::vector<std::string_view>;

// The program's arguments without its own name.
Arguments ArgumentsOf(int argc, char** argv);
// Whether the arguments begin with these switches: a switch ending in "=" matches any value, any
// other must match exactly.
bool BeginsWithSwitches(const Arguments& arguments, std::initializer_list<std::string_view> switches);
// How both programs begin: UTF-8 announced, then the fixed switches checked (see
// BeginsWithSwitches). False after reporting `refusal` as the failure when they are missing.
bool OpenReport(const Arguments& arguments, std::initializer_list<std::string_view> switches, std::string_view refusal);
// The value of the first argument that starts with `prefix`; empty when there is none.
std::string ValueOf(const Arguments& arguments, std::string_view prefix);
// How both programs begin: UTF-8 announced, then the fixed switches checked (see
// BeginsWithSwitches). False after reporting `refusal` as the failure when they are missing.
bool OpenReport(const Arguments& arguments, std::initializer_list<std::string_view> switches, std::string_view refusal);
// The value of the first argument that starts with `prefix` and every argument after it, joined
// by blanks: the installer puts a folder last and unquoted, so a folder with blanks in it arrives
// in pieces.
std::string RestFrom(const Arguments& arguments, std::string_view prefix);

}  // namespace demo
