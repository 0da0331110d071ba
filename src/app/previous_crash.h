#pragma once
// Crash reports that outlive the crash. A crashing installer only leaves a record (crash_report.h);
// the next run with analytics on turns it into the reports "崩溃退出" and the crash, and opens its
// own record in turn.
#include <string>

namespace App {

// The file of the crash record: beside the tracker's own files, in its data folder.
std::string CrashRecordPath();

// Call once the tracker runs. Takes the record a crashed run left (a record that can't be read, or
// that is not a file of ours alone, is removed and logged, never sent), opens this run's record,
// then sends the earlier crash's reports.
// Without a tracker it does nothing: crashes are recorded and reported only while analytics are on,
// and a record waits for a run that has them.
void StartCrashRecord();

}  // namespace App
