// The installer program started the way services, scripts and shared machines start it: from a
// parent that ignores SIGCHLD, without a usable HOME, and without a runtime folder of its own, so
// that its lock and working folder sit in a temporary folder that other users write to as well.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../setup/fixture_programs.h"
#include "../utils/planted_files.h"
#include "installer_services.h"
#include "support/scratch.h"
#include "utils/ini_file.h"

extern char** environ;

namespace {

using testsupport::NewFolder;

// How the parent of the installer sets it up before the program starts.
struct Surroundings {
  std::map<std::string, std::optional<std::string>> variables;  // changed (nullopt: removed)
  std::string startIn;                                          // the current folder ("" keeps the test's)
  bool sigchldIgnored = false;
  std::string accountsFile;  // mounted over /etc/passwd in a mount namespace of its own ("" for none)
};

// One run of the installer, forked and set up by hand, since a spawn can neither ignore a signal
// for the child nor give it a mount namespace. Between fork and exec the child makes only system
// calls: the test's servers run threads, and one of them may hold the allocator's lock.
class StartedInstaller {
 public:
  StartedInstaller(const std::vector<std::string>& switches, const Surroundings& surroundings)
      : folder_(NewFolder("run")) {
    std::vector<std::string> arguments = {LUMETRAVOX_INSTALLER};
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      if (!surroundings.variables.count(text.substr(0, text.find('=')))) environment.push_back(text);
    }
    for (const auto& [name, value] : surroundings.variables)
      if (value) environment.push_back(name + "=" + *value);
    const std::vector<char*> argv = Pointers(arguments), envp = Pointers(environment);
    const std::string out = folder_ + "/out", err = folder_ + "/err";
    const char* startIn = surroundings.startIn.empty() ? nullptr : surroundings.startIn.c_str();
    const char* accounts = surroundings.accountsFile.empty() ? nullptr : surroundings.accountsFile.c_str();

    pid_ = fork();
    if (pid_ != 0) return;
    if (accounts && (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                     mount(accounts, "/etc/passwd", nullptr, MS_BIND, nullptr) != 0))
      _exit(kNotStarted);
    // As a shell starts it, apart from what the test asks for: the test's servers ignore SIGPIPE.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGCHLD, surroundings.sigchldIgnored ? SIG_IGN : SIG_DFL);
    const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (outFd < 0 || errFd < 0 || dup2(outFd, STDOUT_FILENO) < 0 || dup2(errFd, STDERR_FILENO) < 0 ||
        (startIn && chdir(startIn) != 0))
      _exit(kNotStarted);
    execve(argv[0], argv.data(), envp.data());
    _exit(kNotStarted);
  }
  ~StartedInstaller() {
    if (!code_ && pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // The exit code (128 + signal when killed); nothing when it still runs after `limit`.
  std::optional<int> Finish(std::chrono::seconds limit = std::chrono::seconds(60)) {
    for (const auto deadline = std::chrono::steady_clock::now() + limit; !code_ && pid_ > 0;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_)
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      else if (std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      else
        break;
    }
    return code_;
  }
  std::string Out() const { return testsupport::ReadFile(folder_ + "/out"); }
  std::string Err() const { return testsupport::ReadFile(folder_ + "/err"); }
  std::string Both() const { return "stdout:\n" + Out() + "stderr:\n" + Err(); }

  static constexpr int kNotStarted = 120;

 private:
  static std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
  }

  std::string folder_;
  pid_t pid_ = -1;
  std::optional<int> code_;
};

class StartUpTest : public InstallerServices {
 protected:
  // Without a runtime folder, as under sudo, cron or ssh: the temporary folder is shared.
  Surroundings SharedTemp() {
    Surroundings surroundings;
    surroundings.variables = {{"XDG_RUNTIME_DIR", std::nullopt}, {"TMPDIR", sharedTemp_}};
    return surroundings;
  }

  std::string OursInSharedTemp(const std::string& name) const {
    return sharedTemp_ + "/" + name + "-" + std::to_string(geteuid());
  }

  const std::string sharedTemp_ = NewFolder("shared-tmp");
};

// The kernel reaps the children of a process that ignores SIGCHLD, and the way a package ended
// would be lost: a package killed by a signal must still count as failed.
TEST_F(StartUpTest, AParentThatIgnoresSigchldDoesNotTurnACrashedPackageIntoSuccess) {
  fixture_programs::UseScenario("LUMETRAVOX_SETUP_SCENARIO", "write Progress=0.5\\r\\n\ncrash\n");
  Surroundings surroundings;
  surroundings.sigchldIgnored = true;
  StartedInstaller run(Switches(), surroundings);
  EXPECT_EQ(run.Finish(), 4) << run.Both();
  EXPECT_NE(run.Out().find("result 4 "), std::string::npos) << run.Both();
}

// A HOME that is empty or relative must not put the store under the folder the installer was
// started in, while the product's own records go elsewhere: a later run would not find the
// installation. Everything goes under the home the account database names.
TEST_F(StartUpTest, WithoutAUsableHomeEveryRecordGoesUnderTheAccountsHome) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace with accounts of the test's own";
  for (const char* home : {"", "relative/home"}) {
    SCOPED_TRACE(std::string("HOME=") + home);
    const std::string accountHome = NewFolder("account-home");
    const std::string accounts = NewFolder("etc") + "/passwd";
    testsupport::WriteFile(accounts, "root:x:0:0:root:" + accountHome + ":/bin/sh\n");
    Surroundings surroundings;
    surroundings.variables = {{"HOME", home},
                              {"XDG_CONFIG_HOME", std::nullopt},
                              {"XDG_DATA_HOME", "relative/data"},
                              {"XDG_CACHE_HOME", std::nullopt},
                              {"APPDATA", std::nullopt}};
    surroundings.startIn = NewFolder("started-in");
    surroundings.accountsFile = accounts;
    const std::string parent = NewFolder("apps");
    StartedInstaller run(Switches({"-installdir=" + parent}), surroundings);
    ASSERT_EQ(run.Finish(), 0) << run.Both();

    const std::string store = accountHome + "/.config/VemraSoft/registry.ini";
    EXPECT_EQ(Utils::ReadProfileString(store, "Software\\VemraSoft\\lumetravox", "InstallPath", ""),
              parent + "/lumetravox")
        << testsupport::ReadFile(store);
    const std::string analytics = accountHome + "/.local/share/VemraData/lumetravox/QZAnalytics.ini";
    EXPECT_EQ(Utils::ReadProfileString(parent + "/lumetravox/set.ini", "Install", "QZAnalyticsIni", ""), analytics);
    EXPECT_FALSE(Utils::ReadProfileString(analytics, "Init", "UpdateTime", "").empty());
    EXPECT_TRUE(std::filesystem::is_empty(surroundings.startIn)) << "something was written where it was started";
  }
}

// Run as root with -logfile= in a folder others can write to, the installer must not append to a
// file someone links there. It says so and installs all the same.
TEST_F(StartUpTest, ALogFileThatIsALinkIsRefusedAndTheInstallationGoesOn) {
  const std::string folder = NewFolder("shared-logs");
  const std::string target = NewFolder("elsewhere") + "/passwd";
  testsupport::WriteFile(target, "root:x:0:0::/root:/bin/sh\n");
  const std::string log = folder + "/install.log";
  ASSERT_EQ(symlink(target.c_str(), log.c_str()), 0);
  StartedInstaller run(Switches({"-logfile=" + log}), Surroundings());
  ASSERT_EQ(run.Finish(), 0) << run.Both();
  EXPECT_EQ(testsupport::ReadFile(target), "root:x:0:0::/root:/bin/sh\n");
  EXPECT_NE(run.Err().find("lumetravox-installer: the log file " + log +
                           " is not used (it is a symbolic link); the log goes to standard error only\n"),
            std::string::npos)
      << run.Err();
}

// Anyone can create files in a shared /tmp. A lock file there that is not ours to lock is said
// as what it is, with its own exit code, instead of passing for an installer that runs (255).
TEST_F(StartUpTest, ALockFileThatIsNotOursIsSaidAsSuchAndNotAsAnotherInstaller) {
  const std::string lock = OursInSharedTemp("D1A547DB89C0BC61_Installer_lumetravox") + ".lock";
  for (const planted::File& c : planted::Files()) {
    if (!c.CanPlant()) continue;
    SCOPED_TRACE(c.what);
    std::filesystem::remove(lock);
    c.plant(lock);
    StartedInstaller run(Switches(), SharedTemp());
    EXPECT_EQ(run.Finish(), 73) << run.Both();
    EXPECT_NE(run.Err().find("lumetravox-installer: the lock file " + lock + " can't be used: " + c.words + "\n"),
              std::string::npos)
        << run.Err();
  }
  EXPECT_TRUE(links_.Requests().empty()) << "an installer without its lock went ahead";
}

// The old version's uninstaller is copied into the working folder and run from there. Another
// user who plants that folder in a shared /tmp must neither get us to run their file nor stop the
// removal, which would end the installation with the "product running" message.
TEST_F(StartUpTest, APlantedWorkingFolderNeitherRunsNorStopsTheOldUninstaller) {
  const std::string cache = NewFolder("cache");
  Surroundings surroundings = SharedTemp();
  surroundings.variables["XDG_CACHE_HOME"] = cache;
  StartedInstaller earlier(Switches(), surroundings);
  ASSERT_EQ(earlier.Finish(), 0) << earlier.Both();

  const std::string theirs = NewFolder("theirs");
  for (const std::string& planted :
       {sharedTemp_ + "/~VemraTemp.92482B06FB471E17", OursInSharedTemp("~VemraTemp.92482B06FB471E17")}) {
    ASSERT_EQ(symlink(theirs.c_str(), planted.c_str()), 0);
  }
  const std::string record = fixture_programs::RecordInvocation("LUMETRAVOX_UNINSTALL_RECORD");
  StartedInstaller run(Switches(), surroundings);
  ASSERT_EQ(run.Finish(), 0) << run.Both();
  const std::vector<std::string> arguments = fixture_programs::ReadInvocation(record).arguments;
  ASSERT_FALSE(arguments.empty()) << "the old version's uninstaller did not run";
  EXPECT_EQ(arguments.front(), cache + "/~VemraTemp.92482B06FB471E17/lumetravox_un_asa.exe");
  EXPECT_TRUE(std::filesystem::is_empty(theirs));
  EXPECT_NE(run.Err().find("working folder " + OursInSharedTemp("~VemraTemp.92482B06FB471E17") +
                           " not used (it is a symbolic link)"),
            std::string::npos)
      << run.Err();
}

}  // namespace
