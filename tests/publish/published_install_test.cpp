// The installer run unattended, as administrators' scripts run it, against nginx serving what the
// publishing tool published, with the maker's public key given on the command line: every download
// type installs a compiled and a script package from it, a cut line is resumed, a second release
// switches the link while a transfer of the first still finishes from its unchanged address, and
// a roll-back installs over a newer release because it is signed anew.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../setup/fixture_programs.h"
#include "http_fetch.h"
#include "interrupting_proxy.h"
#include "nginx_server.h"
#include "publish_fixture.h"
#include "support/scratch.h"

namespace publishtest {
namespace {

const std::string kInstaller = LUMETRAVOX_INSTALLER;
constexpr char kInstalled[] = "result 0 安装成功";
// nginx may hand the kernel no more than this ahead of what the line has taken, so that what it
// logs as sent is close to what arrived, and a held transfer stays in its hands.
constexpr char kSmallSendBuffer[] = "sndbuf=16k";
constexpr int64_t kInterruptAfter = 256 * 1024;

// One user's machine: home, data, runtime and temporary folders of its own, and a folder to
// install into. Two machines share nothing, as two users' computers don't.
struct Machine {
  std::vector<std::string> environment;
  std::string installParent;
  std::string InstallFolder() const { return installParent + "/lumetravox"; }
};

Machine NewMachine() {
  const std::string root = testsupport::NewFolder("machine");
  Machine machine;
  for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                               "XDG_RUNTIME_DIR", "APPDATA", "TMPDIR"}) {
    const std::string folder = root + "/" + variable;
    mkdir(folder.c_str(), 0700);
    machine.environment.push_back(std::string(variable) + "=" + folder);
  }
  machine.installParent = root + "/apps";
  return machine;
}

// The package GETs nginx has finished, of one release's address.
std::vector<AccessEntry> PackageGets(const NginxServer& nginx, const Release& release) {
  std::vector<AccessEntry> gets;
  for (const AccessEntry& entry : nginx.Requests())
    if (entry.method == "GET" && entry.uri == release.Address()) gets.push_back(entry);
  return gets;
}

int64_t BytesSent(const std::vector<AccessEntry>& entries) {
  int64_t bytes = 0;
  for (const AccessEntry& entry : entries) bytes += entry.bytes;
  return bytes;
}

class PublishedInstallTest : public PublishTest {
 protected:
  void SetUp() override {
    // The program needs no display, and a proxy of the machine must not see loopback requests.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                             "ALL_PROXY", "all_proxy"})
      unsetenv(name);
    PublishTest::SetUp();
  }

  std::unique_ptr<NginxServer> StartNginx() {
    return std::make_unique<NginxServer>(out_ + "/nginx/lumetravox.conf", kSmallSendBuffer);
  }

  // The installer on `machine`, asking the link at `origin` with download type `type`.
  std::unique_ptr<ProgramRun> StartInstaller(const Machine& machine, const std::string& origin, int type) const {
    return std::make_unique<ProgramRun>(
        std::vector<std::string>{kInstaller, "-silent=true", "-downloadurl=" + origin + kLink,
                                 "-signaturekey=" + key_.publicLine, "-downloadtype=" + std::to_string(type),
                                 "-installdir=" + machine.installParent, "-isenableappsensors=false"},
        RunOptions{.environment = machine.environment});
  }

  // The run ended with the product installed from `release`, whose signature at its digest address
  // the installer checked with the maker's key.
  static void ExpectInstalledFrom(ProgramRun& run, const Machine& machine, const std::string& origin,
                                  const Release& release) {
    ASSERT_EQ(run.Finish(90), 0) << run.Both();
    EXPECT_EQ(run.LastLine(), kInstalled);
    const std::string checked = "signature " + origin + release.Address() + ".minisig: valid";
    EXPECT_NE(run.Err().find(checked), std::string::npos) << checked << "\n" << run.Err();
    EXPECT_TRUE(testsupport::Exists(machine.InstallFolder() + "/lumetravox.exe"));
  }
};

// The same with each download type: 1 one stream, 2 system-style, 3 two ranges.
class PublishedInstallTypeTest : public PublishedInstallTest, public testing::WithParamInterface<int> {};

std::string TypeName(const testing::TestParamInfo<int>& info) { return "Type" + std::to_string(info.param); }

// Both forms makers ship, each published in turn: the link names the newest, and each download
// type fetches, verifies and runs it.
TEST_P(PublishedInstallTypeTest, InstallsACompiledAndAScriptPackage) {
  const int type = GetParam();
  std::unique_ptr<NginxServer> nginx;
  for (const std::string& package : {fixture_programs::ServedPackage(), fixture_programs::ScriptPackage()}) {
    SCOPED_TRACE(package);
    const Release release = Publish(package);
    if (!nginx) {
      nginx = StartNginx();
    } else {
      ASSERT_TRUE(nginx->Reload()) << nginx->ErrorLog();
    }
    const Machine machine = NewMachine();
    const auto run = StartInstaller(machine, nginx->Origin(), type);
    ExpectInstalledFrom(*run, machine, nginx->Origin(), release);
    EXPECT_EQ(BytesSent(PackageGets(*nginx, release)), release.size) << "the package was not fetched once, whole";
  }
}

// The line drops in the middle of the package, and the run tries again. The single stream and
// the two ranges keep what arrived and ask nginx for the rest of the digest address only; the
// system-style download keeps nothing and fetches the package again, whole.
TEST_P(PublishedInstallTypeTest, ACutLineIsResumed) {
  const int type = GetParam();
  const Release release = Publish(fixture_programs::ServedPackage());
  const auto nginx = StartNginx();
  const Machine machine = NewMachine();
  InterruptingProxy line(nginx->Port(), "GET " + release.Address() + " HTTP/", kInterruptAfter,
                         InterruptingProxy::Action::kCut);
  const auto run = StartInstaller(machine, line.Origin(), type);
  ASSERT_TRUE(line.WaitUntilInterrupted(std::chrono::seconds(60))) << run->Both();
  ExpectInstalledFrom(*run, machine, line.Origin(), release);

  const std::vector<AccessEntry> gets = PackageGets(*nginx, release);
  ASSERT_GE(gets.size(), 2u) << "no second request after the cut";
  if (type == 2) {
    EXPECT_LT(gets.front().bytes, release.size);
    EXPECT_EQ(gets.back().range, "");
    EXPECT_EQ(gets.back().bytes, release.size);
  } else {
    // What nginx counts as sent runs ahead of what arrived by no more than the buffers between.
    EXPECT_LT(BytesSent(gets), release.size + kInterruptAfter / 2) << "what arrived before the cut was fetched again";
    EXPECT_FALSE(gets.back().range.empty());
  }
}

// A transfer of the first release is held on the line while the maker publishes a second one and
// reloads nginx. The link answers with the second release from then on; the held transfer goes on
// from the first release's address, which nothing changed, and installs it; a machine that asks
// afterwards gets the second.
TEST_P(PublishedInstallTypeTest, ASecondReleaseSwitchesTheLinkWhileATransferOfTheFirstFinishes) {
  const int type = GetParam();
  const Release first = Publish(fixture_programs::ServedPackage());
  const auto nginx = StartNginx();
  InterruptingProxy line(nginx->Port(), "GET " + first.Address() + " HTTP/", kInterruptAfter,
                         InterruptingProxy::Action::kHold);
  const Machine early = NewMachine();
  const auto inProgress = StartInstaller(early, line.Origin(), type);
  ASSERT_TRUE(line.WaitUntilInterrupted(std::chrono::seconds(60))) << inProgress->Both();
  // nginx logs a request when it ends: the held one is still in its hands (type 3's other range
  // may have ended).
  EXPECT_LE(PackageGets(*nginx, first).size(), type == 3 ? 1u : 0u);

  const Release second = Publish(fixture_programs::ScriptPackage());
  ASSERT_TRUE(nginx->Reload()) << nginx->ErrorLog();
  EXPECT_EQ(Fetch(nginx->Origin() + kLink, "HEAD").location, second.Address());
  line.Release();
  ExpectInstalledFrom(*inProgress, early, line.Origin(), first);
  EXPECT_GE(BytesSent(PackageGets(*nginx, first)), first.size);

  const Machine later = NewMachine();
  const auto fresh = StartInstaller(later, nginx->Origin(), type);
  ExpectInstalledFrom(*fresh, later, nginx->Origin(), second);
}

INSTANTIATE_TEST_SUITE_P(DownloadTypes, PublishedInstallTypeTest, testing::Values(1, 2, 3), TypeName);

// A machine that installed the second release refuses the first one's original signature, which
// is older; the maker rolls back by publishing the first package again, signed anew, and the same
// machine installs it.
TEST_F(PublishedInstallTest, ARollBackInstallsOverANewerReleaseOnlySignedAnew) {
  const Release first = Publish(fixture_programs::ServedPackage());
  const std::string firstSignature = out_ + first.Address() + ".minisig";
  const std::string original = testsupport::ReadFile(firstSignature);
  // Signatures count whole seconds: each release is signed in a later one than the one before.
  const auto nextSecond = [](uint64_t after) {
    while (static_cast<uint64_t>(std::time(nullptr)) <= after)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  nextSecond(SignedAt(firstSignature));
  const Release second = Publish(fixture_programs::ScriptPackage());
  const auto nginx = StartNginx();
  const Machine machine = NewMachine();
  ExpectInstalledFrom(*StartInstaller(machine, nginx->Origin(), 1), machine, nginx->Origin(), second);

  nextSecond(SignedAt(out_ + second.Address() + ".minisig"));
  const auto rolledBack = PublishRun(out_ + first.Address());
  ASSERT_EQ(rolledBack->Finish(), 0) << rolledBack->Both();
  ASSERT_TRUE(nginx->Reload()) << nginx->ErrorLog();
  const std::string resigned = testsupport::ReadFile(firstSignature);

  // The link back to the first release with its first signature, as a maker who only pointed the
  // link back would serve it.
  testsupport::WriteFile(firstSignature, original);
  const auto refused = StartInstaller(machine, nginx->Origin(), 1);
  EXPECT_EQ(refused->Finish(90), 3) << refused->Both();
  EXPECT_NE(refused->Err().find("signature " + nginx->Origin() + first.Address() +
                                ".minisig: older than one already accepted"),
            std::string::npos)
      << refused->Err();

  testsupport::WriteFile(firstSignature, resigned);
  ExpectInstalledFrom(*StartInstaller(machine, nginx->Origin(), 1), machine, nginx->Origin(), first);
}

}  // namespace
}  // namespace publishtest
