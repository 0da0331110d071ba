#pragma once
// The installer's private working folder, and creating a folder path.
#include <cstddef>
#include <string>

namespace Utils {

// The working folder's own name, under the user's temporary folder.
constexpr const char kTempWorkDirName[] = "~VemraTemp.92482B06FB471E17";

// Paths longer than this many characters (code points) are refused.
constexpr size_t kMaxPathCharacters = 259;

// UserTempPath("~VemraTemp.92482B06FB471E17") + "/", ending in '/'. Creates the last level with
// mode 0700 when it is missing. The folder must be safe to run programs from: a real folder (not a
// link), owned by us, closed to group and others, in a folder where no one else can swap it. When
// the temporary folder offers none (another user planted the name, the folder is missing), the
// same name under UserCacheDir() serves instead and a log line says why; empty, with a log line,
// when neither can be had.
std::string GetTempWorkDir();

// Creates every missing folder along `path` (mode 0755 before the umask). True when all of them
// exist afterwards; false for an empty path, one over kMaxPathCharacters, or when a part of the
// path is not a folder or can't be created.
bool CreateDirectories(const std::string& path);

}  // namespace Utils
