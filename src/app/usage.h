#pragma once
// The text of -help: every switch with its value and meaning, then the exit codes.
#include <string>

namespace App {

std::string UsageText(const std::string& programName);

}  // namespace App
