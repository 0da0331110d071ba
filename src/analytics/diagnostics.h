#pragma once
// Where the analytics code says what went wrong. Record checks and failed posts go to standard
// error as the SDK has always written them; a data folder that can't hold the identity, the track
// log or the unsent records is named once per run in the installer's log.
#include <string>

namespace qz_analytics {

// Writes the finished line (it carries its own line end) to standard error in one write, so the
// lines of different threads never interleave.
void WriteDiagnostic(const std::string& line);

// Starts a new run: the next data folder problem is logged again.
void BeginDataFolderReports();

// Logs, once per run, that `folder` can't be created or written and why. Later problems of the
// same run stay silent: one line says enough, and a broken folder would otherwise repeat it at
// every save.
void ReportDataFolderProblem(const std::string& folder, const std::string& reason);

// Checks that `folder` exists and takes a new file; on failure reports it (once per run) with the
// system's reason. True when the folder is usable.
bool CheckDataFolder(const std::string& folder);

}  // namespace qz_analytics
