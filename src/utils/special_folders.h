#pragma once
// Where the installer finds and keeps things on this system. Each function reads the environment
// on every call (tests point HOME, XDG_* and APPDATA at scratch folders).
//
// Every per-user folder starts from HomeDir() or from one of the variables below, and a variable
// counts only when it holds an absolute path: an empty or relative value would put the user's
// records under whatever folder the installer happened to be started in, where no later run
// finds them.
#include <string>

namespace Utils {

std::string ExecutablePath();    // the running program (/proc/self/exe); empty when unreadable
std::string ExecutableFolder();  // its folder, without a trailing '/'

std::string HomeDir();             // $HOME, else the home directory of the real user's account
std::string UserConfigDir();       // ${XDG_CONFIG_HOME:-$HOME/.config}
std::string UserCacheDir();        // ${XDG_CACHE_HOME:-$HOME/.cache}
std::string AppDataDir();          // $APPDATA, else the local application data folder
std::string LocalAppDataDir();     // ${XDG_DATA_HOME:-$HOME/.local/share}
std::string ProgramFilesDir();     // /opt for root, else the local application data folder
std::string CommonDocumentsDir();  // /var/lib for root, else the local application data folder

// $XDG_RUNTIME_DIR when it is a folder of ours that no one else can enter (as the XDG rules require
// of it), else ${TMPDIR:-/tmp}; without a trailing '/'.
std::string UserTempDir();
// The place for a file or folder of ours called `name` in UserTempDir(). A temporary folder that
// other users share gets our user id appended to the name ("name-1000"): otherwise anyone could
// create the name first and so block, or take over, every installer run of every other user.
std::string UserTempPath(const std::string& name);

// Joins a folder and a name with exactly one '/'.
std::string JoinPath(const std::string& folder, const std::string& name);
std::string FileNameOf(const std::string& path);  // the part after the last '/'
std::string FolderOf(const std::string& path);    // the part before the last '/' ("" when none)
bool PathExists(const std::string& path);         // anything at all, links included
bool IsDirectory(const std::string& path);

}  // namespace Utils
