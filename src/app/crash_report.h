#pragma once
// The last word of a crashing installer. On SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT the handler
// writes a crash record (see crash_record.h) into a file opened beforehand, then puts the signal's
// default action back and raises it again, so the process still ends by that signal and a core
// dump stays possible. The handler only writes: the thread that faulted may hold the allocator's
// lock or a tracker lock, and anything more (building an event, posting it, waiting) could hang
// the process for ever. The reports are sent from the record by the next run (previous_crash.h).
//
// The handler runs on an alternate signal stack, so a stack overflow is recorded too: the main
// thread gets one here, every Utils::Thread worker gets its own.
#include <string>

namespace App {

// Installs the handlers for the calling process. Safe to call more than once.
void InstallCrashHandlers();

// From now on a crash leaves its record in the file at `path`: created 0600 when missing, emptied
// otherwise. A link, anything but a regular file, or a file of another user is refused (false,
// and no record is kept). A second call replaces the first file.
bool ArmCrashRecord(const std::string& path);

}  // namespace App
