#pragma once
// The last word of a crashing installer: on SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT the
// handler reports "崩溃退出" and the crash (each send waits a bounded time), then puts the signal's
// default action back and raises it again, so the process still ends by that signal and a core
// dump stays possible. The handler runs on a stack of its own, so a stack overflow is reported too.

namespace App {

// Installs the handlers for the calling process. Safe to call more than once.
void InstallCrashHandlers();

}  // namespace App
