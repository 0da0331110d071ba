#pragma once
// Programs the installer starts and leaves to themselves: the installed product, and the desktop's
// opener for a web address. No shell is involved, so nothing in a path or an address is ever read
// as a command.
#include <sys/types.h>

#include <string>
#include <vector>

namespace Utils {

// Starts argv[0] (searched on PATH when it names no folder) with the arguments, in a session of
// its own so it outlives the installer and its terminal, with the installer's environment minus
// the loader variables, and in `workingFolder` (empty: the installer's own). Returns the child's
// id, or -1 when it could not be started (missing, not executable, the folder unusable). The
// caller reaps the child (waitpid) if it stays around long enough to care.
pid_t StartDetached(const std::vector<std::string>& argv, const std::string& workingFolder = {});

// True for an address the desktop's opener may be given: "http://" or "https://" (either case)
// followed by at least one character. Anything else (a file path, "file:", a "-" that an opener
// would read as an option) is refused.
bool IsWebAddress(const std::string& address);

// Opens a web address with xdg-open; -1 when it is not one or xdg-open can't be started.
pid_t OpenWebAddress(const std::string& address);

}  // namespace Utils
