// Where the per-user folders come from: variables count only with absolute paths, the runtime
// folder only when it is ours alone, and names in a shared temporary folder carry our user id.
#include "utils/special_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>

#include "support/scratch.h"
#include "utils/user_store.h"

namespace {

using testsupport::NewFolder;

// Sets variables (nullopt: unset) for its lifetime and puts the old values back afterwards.
class ScopedVariables {
 public:
  explicit ScopedVariables(const std::map<std::string, std::optional<std::string>>& values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      Set(name, value);
    }
  }
  ~ScopedVariables() {
    for (const auto& [name, value] : saved_) Set(name, value);
  }

 private:
  static void Set(const std::string& name, const std::optional<std::string>& value) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(SpecialFoldersTest, EmptyOrRelativeFolderVariablesAreIgnored) {
  const std::string home = NewFolder("home");
  const std::string config = NewFolder("config"), data = NewFolder("data"), cache = NewFolder("cache");
  const std::string appData = NewFolder("appdata");
  struct Case {
    const char* what;
    std::optional<std::string> configVar, dataVar, cacheVar, appDataVar;
    std::string configDir, dataDir, cacheDir, appDataDir;
  };
  const Case cases[] = {
      {"absolute values, a trailing '/' dropped", config + "/", data, cache + "//", appData, config, data, cache,
       appData},
      {"unset", std::nullopt, std::nullopt, std::nullopt, std::nullopt, home + "/.config", home + "/.local/share",
       home + "/.cache", home + "/.local/share"},
      {"empty", "", "", "", "", home + "/.config", home + "/.local/share", home + "/.cache", home + "/.local/share"},
      {"relative", "config", "./data", "cache", "appdata", home + "/.config", home + "/.local/share", home + "/.cache",
       home + "/.local/share"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedVariables variables({{"HOME", home},
                               {"XDG_CONFIG_HOME", c.configVar},
                               {"XDG_DATA_HOME", c.dataVar},
                               {"XDG_CACHE_HOME", c.cacheVar},
                               {"APPDATA", c.appDataVar}});
    EXPECT_EQ(Utils::HomeDir(), home);
    EXPECT_EQ(Utils::UserConfigDir(), c.configDir);
    EXPECT_EQ(Utils::UserStorePath(), c.configDir + "/VemraSoft/registry.ini");
    EXPECT_EQ(Utils::LocalAppDataDir(), c.dataDir);
    EXPECT_EQ(Utils::UserCacheDir(), c.cacheDir);
    EXPECT_EQ(Utils::AppDataDir(), c.appDataDir);
  }
}

// Without a runtime folder of our own (sudo, cron, ssh), the temporary folder is shared with every
// other user, and our names there carry our user id.
TEST(SpecialFoldersTest, TheRuntimeFolderCountsOnlyWhenItIsOursAlone) {
  const std::string shared = NewFolder("shared-tmp");
  const std::string uid = std::to_string(geteuid());
  const std::string privateRuntime = NewFolder("runtime");
  const std::string openRuntime = NewFolder("open-runtime");
  ASSERT_EQ(chmod(openRuntime.c_str(), 0755), 0);
  const std::string otherUsers = NewFolder("other-runtime");
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(otherUsers.c_str(), 65534, 65534), 0);
  }
  const std::string aFile = NewFolder("file") + "/runtime";
  testsupport::WriteFile(aFile, "");

  struct Case {
    const char* what;
    std::optional<std::string> runtime, tmpdir;
    std::string tempDir, lockPath;
    bool needsRoot = false;
  };
  const Case cases[] = {
      {"ours, 0700", privateRuntime, shared, privateRuntime, privateRuntime + "/name.lock"},
      {"ours, with a trailing '/'", privateRuntime + "/", shared, privateRuntime, privateRuntime + "/name.lock"},
      {"unset", std::nullopt, shared, shared, shared + "/name-" + uid + ".lock"},
      {"empty", "", shared, shared, shared + "/name-" + uid + ".lock"},
      {"relative", "runtime", shared, shared, shared + "/name-" + uid + ".lock"},
      {"missing", privateRuntime + "/gone", shared, shared, shared + "/name-" + uid + ".lock"},
      {"open to others", openRuntime, shared, shared, shared + "/name-" + uid + ".lock"},
      {"a file", aFile, shared, shared, shared + "/name-" + uid + ".lock"},
      {"another user's", otherUsers, shared, shared, shared + "/name-" + uid + ".lock", true},
      {"no TMPDIR either", std::nullopt, std::nullopt, "/tmp", "/tmp/name-" + uid + ".lock"},
      {"a relative TMPDIR", std::nullopt, "tmp", "/tmp", "/tmp/name-" + uid + ".lock"},
  };
  for (const Case& c : cases) {
    if (c.needsRoot && !root) continue;  // only root can give a folder away
    SCOPED_TRACE(c.what);
    ScopedVariables variables({{"XDG_RUNTIME_DIR", c.runtime}, {"TMPDIR", c.tmpdir}});
    EXPECT_EQ(Utils::UserTempDir(), c.tempDir);
    EXPECT_EQ(Utils::UserTempPath("name") + ".lock", c.lockPath);
  }
}

}  // namespace
