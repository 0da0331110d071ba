/*
 * Runs a program with fork and execve. Its standard input is a file holding `options.input`, its
 * standard output and error go to files in a new scratch folder, and its environment is the test's
 * with the overrides set over it. The program path, argv and envp are all built before the fork,
 * so the child makes only system calls until exec. Finish polls waitpid and caches the exit code
 * in `code_`; Stop and the destructor check that cache to decide whether the child still needs a
 * signal. Out, Err and LastLine read the files back.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/scratch.h"

extern char** environ;

namespace testsupport {

namespace {

// The test's environment with `overrides` set over it.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides) {
  // The name is everything before the first '='; an entry without '=' is its own name.
  const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) {
    bool overridden = false;
    // Each override removes every inherited entry of the same name. Overrides are then appended in
    // their given order, so two overrides with one name are both kept.
    for (const std::string& override : overrides) overridden |= nameOf(override) == nameOf(*entry);
    if (!overridden) entries.push_back(*entry);
  }
  entries.insert(entries.end(), overrides.begin(), overrides.end());
  return entries;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  // The pointers point into `texts`, which must outlive them and must not be resized meanwhile.
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Where args[0] is: as given with a slash, else the first match on PATH (looked up before the
// fork, where nothing but async-signal-safe calls may run).
std::string ProgramPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  // With PATH unset, "/usr/bin:/bin" is searched.
  std::string folders = path ? path : "/usr/bin:/bin";
  // Using `<=` means an empty last element, as in "a:", is also tried: "a:" tries "a/name" and
  // then "/name".
  for (size_t start = 0; start <= folders.size();) {
    const size_t end = std::min(folders.find(':', start), folders.size());
    const std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  // When nothing matches, the name is returned as it is; execve then fails and the child exits
  // with 127.
  return name;
}

}  // namespace

ProgramRun::ProgramRun(const std::vector<std::string>& args, const RunOptions& options) {
  const std::string folder = testsupport::NewFolder("run");
  outPath_ = folder + "/out";
  errPath_ = folder + "/err";
  const std::string inPath = folder + "/in";
  testsupport::WriteFile(inPath, options.input);

  // at(0) throws std::out_of_range when `args` is empty.
  const std::string program = ProgramPath(args.at(0));
  std::vector<std::string> argTexts = args;
  std::vector<std::string> envTexts = EnvironmentWith(options.environment);
  std::vector<char*> argv = Pointers(argTexts);
  std::vector<char*> envp = Pointers(envTexts);
  int closedPipe[2] = {-1, -1};
  // The read end is closed at once, so writes to the write end get EPIPE or SIGPIPE. If pipe2
  // fails, standard output goes to the file as usual.
  if (options.closedOutput && pipe2(closedPipe, O_CLOEXEC) == 0) close(closedPipe[0]);
  // This is taken before the fork for the getppid check in the child.
  const pid_t parent = getpid();
  pid_ = fork();
  // A failed fork (-1) also returns here, with `pid_` -1, so Finish then gives kRunning.
  if (pid_ != 0) {
    // The parent drops its copy so that the child holds the only write end.
    if (closedPipe[1] >= 0) close(closedPipe[1]);
    return;
  }
  // A program outlives nothing of the test's: should the test die, its programs (nginx, an
  // installer) are ended too.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // If the parent died before prctl took effect, no death signal will come, so the child gives up.
  if (getppid() != parent) _exit(127);
  const int in = open(inPath.c_str(), O_RDONLY);
  const int out =
      closedPipe[1] >= 0 ? closedPipe[1] : open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Any failure to open, redirect or change folder ends the child with 127, the same code as a
  // failed exec.
  if (in < 0 || out < 0 || err < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
      dup2(err, STDERR_FILENO) < 0 || (!options.folder.empty() && chdir(options.folder.c_str()) != 0))
    _exit(127);
  // As a shell starts it: default signal actions and nothing blocked, whatever the test's threads do.
  for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGQUIT}) ::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(program.c_str(), argv.data(), envp.data());
  // This is reached only when execve failed.
  _exit(127);
}

ProgramRun::~ProgramRun() {
  // Checking `code_` keeps a reaped process id, which may since belong to another process, from
  // being killed.
  if (pid_ > 0 && code_ == kRunning) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

int ProgramRun::Finish(int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (code_ == kRunning && pid_ > 0) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // A child ended by a signal gives 128 plus its number.
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else if (std::chrono::steady_clock::now() >= deadline) {
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return code_;
}

void ProgramRun::Stop(int seconds) {
  if (pid_ <= 0 || code_ != kRunning) return;
  kill(pid_, SIGTERM);
  // SIGKILL cannot be caught, so the second Finish only waits for the kernel to end the child.
  if (Finish(seconds) == kRunning) {
    kill(pid_, SIGKILL);
    Finish(seconds);
  }
}

std::string ProgramRun::Out() const { return testsupport::ReadFile(outPath_); }

std::string ProgramRun::Err() const { return testsupport::ReadFile(errPath_); }

std::string ProgramRun::LastLine() const {
  std::string out = Out();
  while (!out.empty() && out.back() == '\n') out.pop_back();
  const size_t start = out.rfind('\n');
  return start == std::string::npos ? out : out.substr(start + 1);
}

}  // namespace testsupport
