#pragma once
// Is a program of a given name running? The installer asks before it installs over the product or
// while the old version's uninstaller still runs.
#include <cstdint>
#include <string>

namespace Utils {

// The file name of the program a process runs: the target of /proc/<pid>/exe. Never the name
// the process gives itself (its argv[0], which "exec -a" sets to anything) nor the kernel's
// "comm", which is cut to 15 bytes ("lumetravox_un_asa.exe" is 21). Empty when the link can't be
// read (the process has ended, or belongs to someone we may not look at).
std::string ProcessProgramName(uint32_t pid);

// The id of the first process (by ascending id) of the user the installer runs as (its effective
// user: as root, root's processes only) whose program's file name equals `name` exactly
// (case-sensitive); 0 when none does. Other users' programs are theirs to run: a copy of any
// program named like ours, started by someone else on the machine, must not stop our install.
// Processes that end during the walk are skipped.
uint32_t FindProcessId(const std::string& name);
bool IsProcessRunning(const std::string& name);

}  // namespace Utils
