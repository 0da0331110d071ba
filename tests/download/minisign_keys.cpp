/*
 * Runs the minisign tool as a child process to make key pairs and signatures. RunMinisign spawns
 * it through PATH with all three standard streams on /dev/null and reports only a clean zero exit.
 * Sign builds the argument list, and the three public signers differ only in the trusted comment:
 * the tool's own, one given as is, or one built from the key's signedAt and the file's base name.
 * MakeMinisignKey must run first, since it writes the secret key file every signer reads.
 */
#include "download/minisign_keys.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "support/scratch.h"

// posix_spawnp takes the child's environment explicitly; passing environ hands it this process's
// own.
extern char** environ;

namespace downloadtest {

namespace {

// Runs the tool with its standard input closed (it would ask for a password there) and its
// output discarded; true when it exits 0.
bool RunMinisign(std::vector<std::string> args) {
  args.insert(args.begin(), "minisign");
  std::vector<char*> argv;
  // The char pointers point into `args`, a by-value parameter that outlives the spawn; argv must
  // end with nullptr.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is read-only /dev/null, so a password prompt reads end of file instead of
  // waiting.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "minisign", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  pid_t waited = -1;
  // Retried on EINTR so a signal doesn't count as failure while the tool still runs.
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  // A tool killed by a signal, or exiting nonzero, gives false.
  return waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Signs with the tool; `trustedComment` empty leaves the tool to write its own.
bool Sign(const MinisignKey& key, const std::string& file, const std::string& signaturePath,
          const std::string& trustedComment, bool legacy) {
  std::vector<std::string> args{"-S", "-s", key.secretPath, "-m", file, "-x", signaturePath};
  if (!trustedComment.empty()) args.insert(args.end(), {"-t", trustedComment});
  if (legacy) args.push_back("-l");
  return RunMinisign(args);
}

}  // namespace

bool MinisignAvailable() { return RunMinisign({"-v"}); }

MinisignKey MakeMinisignKey() {
  const std::string folder = testsupport::NewFolder("minisign");
  MinisignKey key{folder + "/maker.pub", folder + "/maker.key", "", static_cast<uint64_t>(std::time(nullptr))};
  // On failure the key comes back with an empty publicLine.
  if (!RunMinisign({"-G", "-W", "-p", key.publicPath, "-s", key.secretPath})) return key;
  const std::string text = testsupport::ReadFile(key.publicPath);
  // The base64 key is the second line; trailing CR and LF are trimmed, e.g. "comment\nRW...\r\n"
  // gives "RW...".
  const size_t lineStart = text.find('\n');
  if (lineStart != std::string::npos) {
    key.publicLine = text.substr(lineStart + 1);
    while (!key.publicLine.empty() && (key.publicLine.back() == '\n' || key.publicLine.back() == '\r')) {
      key.publicLine.pop_back();
    }
  }
  return key;
}

std::string DefaultTrustedComment(uint64_t timestamp, const std::string& fileName, bool legacy) {
  // E.g. timestamp 42, "setup.exe", not legacy: "timestamp:42\tfile:setup.exe\thashed".
  return "timestamp:" + std::to_string(timestamp) + "\tfile:" + fileName + (legacy ? "" : "\thashed");
}

bool SignAsMinisignDoes(const MinisignKey& key, const std::string& file, const std::string& signaturePath,
                        bool legacy) {
  // An empty comment makes Sign leave out -t.
  return Sign(key, file, signaturePath, "", legacy);
}

bool SignWithTrustedComment(const MinisignKey& key, const std::string& file, const std::string& signaturePath,
                            const std::string& trustedComment, bool legacy) {
  return Sign(key, file, signaturePath, trustedComment, legacy);
}

bool SignWithMinisign(const MinisignKey& key, const std::string& file, const std::string& signaturePath,
                      bool legacy) {
  // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is the name;
  // "dir/setup.exe" gives "setup.exe".
  const std::string fileName = file.substr(file.rfind('/') + 1);
  return SignWithTrustedComment(key, file, signaturePath, DefaultTrustedComment(key.signedAt, fileName, legacy),
                                legacy);
}

}  // namespace downloadtest
