#pragma once
// Is a program of a given name running? The installer asks before it installs over the product or
// while the old version's uninstaller still runs.
#include <cstdint>
#include <string>
#include <string_view>

namespace Utils {

// The name a process runs under: the file name of the program in /proc/<pid>/exe. For another
// user's process that link can't be read, and the base name of the first word of its command line
// stands in. Never the kernel's "comm", which is cut to 15 bytes ("lumetravox_un_asa.exe" is 21).
std::string ProcessProgramName(uint32_t pid);

// The base name of the first NUL-terminated word of a /proc/<pid>/cmdline text; empty when none.
std::string ProgramNameFromCommandLine(std::string_view cmdline);

// The id of the first process (by ascending id) whose program name equals `name` exactly
// (case-sensitive); 0 when none does. Processes that end during the walk are skipped.
uint32_t FindProcessId(const std::string& name);
bool IsProcessRunning(const std::string& name);

}  // namespace Utils
