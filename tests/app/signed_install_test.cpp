// The installer as a maker builds it, with its key built in, run unattended as a script runs it
// against real loopback services: a settings file planted beside it can't swap that key for the
// planter's, and a signature of the maker's is taken only for the file it names and when it is no
// older than the newest one this account has accepted (nor than the build's floor). A newer
// release installs and moves that record; an uninstall does not reset it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "../setup/fixture_programs.h"
#include "download/accepted_signatures.h"
#include "download/minisign_keys.h"
#include "flow/product_records.h"
#include "installer_services.h"
#include "support/program_output.h"
#include "support/scratch.h"
#include "support/stderr_capture.h"
#include "utils/user_store.h"

namespace {

using downloadtest::DefaultTrustedComment;
using downloadtest::MinisignKey;
using testsupport::LinkService;

const std::string kKeyedInstaller = LUMETRAVOX_KEYED_INSTALLER;
constexpr uint64_t kFloor = LUMETRAVOX_SIGNATURE_FLOOR;
constexpr char kPackageName[] = "lumetravox_setup.exe";

// The maker's key pair the keyed installer was built with.
MinisignKey MakersKey() {
  const std::string prefix = LUMETRAVOX_MAKER_KEY;
  MinisignKey key{prefix + ".pub", prefix + ".key", "", static_cast<uint64_t>(std::time(nullptr))};
  const std::string text = testsupport::ReadFile(key.publicPath);
  const size_t line = text.find('\n') + 1;
  key.publicLine = text.substr(line, text.find('\n', line) - line);
  return key;
}

// The keyed installer under its own name in a folder of its own, with `settings` beside it as
// VemraInstallerConfig.ini (mode 0644: its owner's alone to write).
std::string KeyedInstallerWithSettingsFile(const std::string& settings) {
  const std::string folder = testsupport::NewFolder("downloads");
  const std::filesystem::path program = std::filesystem::path(folder) / "lumetravox_setup";
  std::error_code linked;
  std::filesystem::create_hard_link(kKeyedInstaller, program, linked);
  if (linked) std::filesystem::copy_file(kKeyedInstaller, program);
  const std::string file = folder + "/VemraInstallerConfig.ini";
  testsupport::WriteFile(file, settings);
  chmod(file.c_str(), 0644);
  return program;
}

struct Outcome {
  int code = -1;
  std::string result;  // the last line of standard output
  std::string log;     // the -logfile= file
  std::string err;     // standard error
  std::string Both() const { return result + "\nstandard error:\n" + err; }
};

class SignedInstallTest : public InstallerServices {
 protected:
  // One unattended run of `program` against the collector, its diagnostic lines in a file.
  Outcome Install(const std::string& program, const std::vector<std::string>& switches) {
    const std::string log = testsupport::NewFolder("log") + "/install.log";
    std::vector<std::string> args = {program, "-silent=true", "-collectorurl=" + collector_.Url(), "-logfile=" + log};
    args.insert(args.end(), switches.begin(), switches.end());
    Outcome run;
    testsupport::StderrCapture err;
    {
      testsupport::ChildProgram child(args, "");
      run.code = child.Finish(90);
      for (const std::string& line : child.Seen())
        if (line.starts_with("result ")) run.result = line;
    }
    run.err = err.Finish();
    run.log = testsupport::ReadFile(log);
    return run;
  }

  // Serves a signature of `package`, made with `key` for `fileName` at `timestamp`, beside it.
  static void ServeSignature(LinkService& service, const MinisignKey& key, const std::string& package,
                             uint64_t timestamp, const std::string& fileName) {
    const std::string signature = testsupport::NewFolder("signature") + "/" + kPackageName + ".minisig";
    ASSERT_TRUE(downloadtest::SignWithTrustedComment(key, package, signature,
                                                     DefaultTrustedComment(timestamp, fileName)));
    service.ServeSignature(signature);
  }
};

// A file dropped beside the downloaded installer names the planter's service and key. The service
// is asked (the file's DownloadUrl counts), but the planter's package is refused: the key built in
// stays. Whoever starts the program can still name another key, and then that package installs.
TEST_F(SignedInstallTest, APlantedSettingsFileCannotReplaceTheBuiltInKey) {
  if (!downloadtest::MinisignAvailable()) GTEST_SKIP() << "minisign is not installed (./run deps installs it)";
  const MinisignKey planter = downloadtest::MakeMinisignKey();
  ASSERT_FALSE(planter.publicLine.empty());
  LinkService planted;
  const std::string package = fixture_programs::ScriptPackage();
  planted.ServeFile(package, kPackageName);
  ServeSignature(planted, planter, package, planter.signedAt, kPackageName);
  const std::string program = KeyedInstallerWithSettingsFile("[Install]\nDownloadUrl=" + planted.Url() +
                                                             "\nSignatureKey=" + planter.publicLine + "\n");

  const Outcome refused = Install(program, {});
  EXPECT_EQ(refused.code, 3) << refused.Both();
  EXPECT_TRUE(refused.result.starts_with("result 3 ")) << refused.result;
  const std::string ignored =
      "VemraInstallerConfig.ini: SignatureKey is ignored: this installer has its maker's key built in, which only "
      "-signaturekey= replaces";
  EXPECT_NE(refused.log.find(ignored), std::string::npos) << refused.log;
  EXPECT_NE(refused.err.find("lumetravox-installer: " + ignored), std::string::npos) << refused.err;
  EXPECT_NE(refused.log.find(planted.PackageUrl() + ".minisig: wrong key"), std::string::npos) << refused.log;
  EXPECT_EQ(planted.CountRequests("GET"), 2) << "the file's DownloadUrl was not used: the package and its signature";
  EXPECT_TRUE(ReadInstalledProduct().InstalledDir.empty());
  EXPECT_EQ(NewestAcceptedSignature(), 0u);

  const Outcome allowed = Install(program, {"-signaturekey=" + planter.publicLine});
  EXPECT_EQ(allowed.code, 0) << allowed.Both();
  EXPECT_FALSE(ReadInstalledProduct().InstalledDir.empty());
}

// Successive runs on one account, each served one signature of the maker's for the package. The
// record of the newest signature accepted lives with the installer's own data: the product's
// records going away (as an uninstall takes them) does not let an older release back in.
TEST_F(SignedInstallTest, OnlyThisFileNoOlderThanTheNewestAcceptedAndTheFloorInstalls) {
  if (!downloadtest::MinisignAvailable()) GTEST_SKIP() << "minisign is not installed (./run deps installs it)";
  const MinisignKey maker = MakersKey();
  ASSERT_FALSE(maker.publicLine.empty());
  const uint64_t now = maker.signedAt;
  ASSERT_GT(now, kFloor + 3600);
  struct Case {
    const char* what;
    std::string package;
    uint64_t timestamp;
    std::string fileName;
    int code;
    const char* verdict;
    uint64_t record;  // the newest accepted afterwards
  };
  const std::string program = fixture_programs::ServedPackage();
  const std::string script = fixture_programs::ScriptPackage();
  const Case cases[] = {
      {"signed before the build's floor", program, kFloor - 1, kPackageName, 3, "older than this installer accepts", 0},
      {"the current release", program, now - 3600, kPackageName, 0, "valid", now - 3600},
      {"the release before it, replayed", program, now - 7200, kPackageName, 3, "older than one already accepted",
       now - 3600},
      {"another product of the maker's", program, now, "otherproduct_setup.exe", 3, "for another file", now - 3600},
      {"a newer release", script, now, kPackageName, 0, "valid", now},
      {"the same release again", script, now, kPackageName, 0, "valid", now},
      {"the current release, replayed", program, now - 3600, kPackageName, 3, "older than one already accepted", now},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.code != 0) {
      // As after an uninstall: the product's records are gone, and nothing is installed.
      std::filesystem::remove(Utils::UserStorePath());
    }
    LinkService service;
    service.ServeFile(c.package, kPackageName);
    ServeSignature(service, maker, c.package, c.timestamp, c.fileName);
    const Outcome run = Install(kKeyedInstaller, {"-downloadurl=" + service.Url()});
    EXPECT_EQ(run.code, c.code) << run.Both();
    EXPECT_NE(run.log.find(service.PackageUrl() + ".minisig: " + c.verdict), std::string::npos) << run.log;
    EXPECT_EQ(NewestAcceptedSignature(), c.record);
  }
}

}  // namespace
