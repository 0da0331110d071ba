// The demo as a newcomer runs it, without the window: the demo link service as its own process,
// the real orchestrator downloading the demo setup package from it with each downloader, the
// package installing the demo product, and the product's uninstaller taking it away again. The
// package comes in both forms makers ship: the compiled program, and the same program as the
// payload of a self-extracting shell script.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "demo_fixture.h"
#include "setup/download_installer.h"
#include "setup/installer.h"
#include "setup/uninstaller.h"
#include "status_recorder.h"
#include "support/program_output.h"
#include "support/scratch.h"
#include "utils/md5.h"

namespace {

using namespace demo_fixture;

// The names in a folder.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

// The statuses of one family (e.g. 2001 to 3999), in order.
std::vector<Status> Between(const StatusRecorder& recorder, int32_t low, int32_t high) {
  std::vector<Status> kept;
  for (const Status& status : recorder.Statuses())
    if (status.code >= low && status.code <= high) kept.push_back(status);
  return kept;
}

// Where the service serves a package: its MD5 as the folder, the served name as the file.
std::string FinalPath(const std::string& package) {
  return std::string("/").append(Utils::FileMd5(package)).append("/").append(kServedName);
}

std::string Slice(const std::string& bytes, size_t first, size_t count) { return bytes.substr(first, count); }

TEST(DemoLinkServiceTest, RedirectsToTheMd5AddressAndServesRangesUntilStopped) {
  DemoService service;
  ASSERT_EQ(service.Url().rfind("http://127.0.0.1:", 0), 0u) << service.Url();
  ASSERT_TRUE(service.Url().ends_with("/software/226"));
  const std::string bytes = testsupport::ReadFile(kPackage);
  const std::string size = std::to_string(bytes.size());
  const std::string finalPath = FinalPath(kPackage);

  httplib::Client client(service.Origin());
  for (const char* link : {"/software/226", "/software/7"}) {
    const auto answer = client.Head(link);
    ASSERT_TRUE(answer) << link;
    EXPECT_EQ(answer->status, 302) << link;
    EXPECT_EQ(answer->get_header_value("Location"), finalPath) << link;
  }
  const auto head = client.Head(finalPath.c_str());
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->get_header_value("Content-Length"), size);

  struct Case {
    std::string range;
    int status;
    std::string contentRange;
    std::string body;
  };
  const size_t last = bytes.size() - 1;
  const std::vector<Case> cases = {
      {"", 200, "", bytes},
      {"bytes=1000-", 206, "bytes 1000-" + std::to_string(last) + "/" + size, bytes.substr(1000)},
      {"bytes=10-19", 206, "bytes 10-19/" + size, Slice(bytes, 10, 10)},
      {"bytes=" + std::to_string(last - 1) + "-99999999999", 206,
       "bytes " + std::to_string(last - 1) + "-" + std::to_string(last) + "/" + size, bytes.substr(last - 1)},
      {"bytes=-16", 206, "bytes " + std::to_string(bytes.size() - 16) + "-" + std::to_string(last) + "/" + size,
       bytes.substr(bytes.size() - 16)},
      // A resume beyond the end: refused, never a part with a nonsensical length.
      {"bytes=" + size + "-", 416, "bytes */" + size, ""},
  };
  for (const Case& c : cases) {
    httplib::Headers headers;
    if (!c.range.empty()) headers.emplace("Range", c.range);
    const auto answer = client.Get(finalPath.c_str(), headers);
    ASSERT_TRUE(answer) << c.range;
    EXPECT_EQ(answer->status, c.status) << c.range;
    EXPECT_EQ(answer->get_header_value("Content-Range"), c.contentRange) << c.range;
    EXPECT_EQ(answer->get_header_value("Content-Length"), std::to_string(c.body.size())) << c.range;
    EXPECT_TRUE(answer->body == c.body) << c.range << ": " << answer->body.size() << " bytes";
  }

  ASSERT_EQ(kill(service.Program().Pid(), SIGTERM), 0);
  EXPECT_EQ(service.Program().Finish(10), 0) << service.Program().Output();
}

// The build signs the package with its demo key; what the service hands out beside the package
// must verify over the bytes it serves, with minisign itself, in minisign's default pre-hashed form.
// A package without a signature beside it (as other services built from this tool serve) has no
// signature address.
TEST(DemoLinkServiceTest, ServesTheSignatureBesideThePackageWhenThereIsOne) {
  const std::string unsignedPackage = testsupport::NewFolder("unsigned") + "/package.exe";
  std::filesystem::copy_file(kPackage, unsignedPackage);
  struct Fetched {
    httplib::Result package;
    httplib::Result signature;
  };
  const auto fetch = [](const std::string& served) {
    DemoService service(served);
    httplib::Client client(service.Origin());
    return Fetched{client.Get(FinalPath(served).c_str()), client.Get((FinalPath(served) + ".minisig").c_str())};
  };
  const Fetched unsignedOne = fetch(unsignedPackage);
  ASSERT_TRUE(unsignedOne.package && unsignedOne.signature);
  EXPECT_EQ(unsignedOne.package->status, 200);
  EXPECT_EQ(unsignedOne.signature->status, 404);

  for (const Form form : {Form::kProgram, Form::kScript}) {
    SCOPED_TRACE(NameOf(form));
    const Fetched signedOne = fetch(PackageIn(form));
    ASSERT_TRUE(signedOne.package && signedOne.signature);
    ASSERT_EQ(signedOne.package->status, 200);
    ASSERT_EQ(signedOne.signature->status, 200);
    const std::string& signature = signedOne.signature->body;
    EXPECT_EQ(signature, testsupport::ReadFile(PackageIn(form) + ".minisig"));
    // The second line is the signature in base64; the form's two leading bytes, "ED" for the
    // pre-hashed one ("Ed" for the legacy one), begin it with "RU".
    const size_t line = signature.find('\n');
    ASSERT_NE(line, std::string::npos);
    EXPECT_EQ(signature.substr(line + 1, 2), "RU") << signature;

    const std::string downloaded = testsupport::NewFolder("downloaded") + "/" + kServedName;
    testsupport::WriteFile(downloaded, signedOne.package->body);
    testsupport::WriteFile(downloaded + ".minisig", signature);
    testsupport::ChildProgram verify({"minisign", "-V", "-q", "-p", kPublicKey, "-m", downloaded}, "");
    EXPECT_EQ(verify.Finish(10), 0) << verify.Output();
  }
}

TEST(DemoLinkServiceTest, RefusesAFileItCannotServe) {
  testsupport::ChildProgram missing({kLinkService, "--file", testsupport::NewFolder() + "/none.exe"}, "");
  EXPECT_EQ(missing.Finish(10), 2);
  testsupport::ChildProgram badName({kLinkService, "--file", kPackage, "--name", "a/../b"}, "");
  EXPECT_EQ(badName.Finish(10), 2);
}

// The facts and the result the package reports after the download, in the order it prints them;
// the progress values in between are checked on their own.
void ExpectInstalledReport(const std::vector<Status>& setup, const std::string& folder) {
  std::vector<Status> facts;
  std::vector<double> progress;
  for (const Status& status : setup) (status.code == 2002 ? progress.push_back(status.value) : facts.push_back(status));
  const std::vector<Status> expected = {
      {2001, 0.0, ""},
      {3000, 0.0, folder},
      {3001, 0.0, folder + "/lumetravox.exe"},
      {3002, 0.0, folder + "/uninst.ep"},
      {3003, 0.0, folder + "/uninst.ep"},
      {3005, 2.0, ""},
      {2003, 0.0, ""},
  };
  EXPECT_EQ(facts, expected);
  ASSERT_GE(progress.size(), 3u);
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1], progress[i]) << "at " << i;
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);
}

class DemoInstallationTest : public testing::TestWithParam<Delivery> {
 protected:
  DemoInstallationTest() : service_(PackageIn(GetParam().form)) {}
  void SetUp() override {
    WithoutProxies();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    options_.downloadType = GetParam().downloadType;
    options_.signatureKey = PublicKeyLine();
    folder_ = testsupport::NewFolder("apps") + "/Vemra Apps/lumetravox";
  }
  void TearDown() override { curl_global_cleanup(); }

  // One installation through the orchestrator; the orchestrator is destroyed afterwards, which
  // waits for every worker.
  void Install(StatusRecorder& recorder, const std::string& oldUninstaller, int32_t lastCode,
               const DemoService* service = nullptr) {
    CDownloadInstaller orchestrator(recorder.Callback(), options_, "", "", "", true, false, false);
    orchestrator.SetParams((service ? service : &service_)->Url(), "", oldUninstaller, folder_, true, false, false,
                           false);
    orchestrator.Start();
    ASSERT_TRUE(recorder.WaitFor(lastCode, std::chrono::seconds(60)))
        << "statuses: " << testing::PrintToString(recorder.Statuses());
  }

  DemoService service_;
  InstallOptions options_;
  std::string folder_;
};

TEST_P(DemoInstallationTest, DownloadsVerifiesAndInstallsTheProduct) {
  StatusRecorder recorder;
  Install(recorder, "", 2003);

  const std::vector<Status> download = Between(recorder, 1001, 1006);
  ASSERT_FALSE(download.empty());
  EXPECT_EQ(download.front().code, 1001);
  EXPECT_EQ(download.back().code, 1003);
  // The MD5 and the signature were checked: either would have sent a notice.
  for (const Status& status : download) EXPECT_NE(status.code, 1006) << status.text;
  ExpectInstalledReport(Between(recorder, 2001, 3999), folder_);

  struct stat info {};
  ASSERT_EQ(stat((folder_ + "/lumetravox.exe").c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IXUSR);
  EXPECT_FALSE(testsupport::Exists(folder_ + "/__Package_lumetravox.exe"));
  ExpectProductRuns(folder_ + "/lumetravox.exe");
}

// A second installation over the first: the orchestrator runs the first one's uninstaller, which
// removes the old product, then downloads and installs again.
TEST_P(DemoInstallationTest, ReinstallRunsTheOldUninstallerFirst) {
  StatusRecorder first;
  Install(first, "", 2003);
  testsupport::WriteFile(folder_ + "/set.ini", "[Install]\nAppName=lumetravox\n");

  StatusRecorder second;
  Install(second, folder_ + "/uninst.ep", 2003);
  const std::vector<Status> uninstall = Between(second, 5001, 5005);
  ASSERT_FALSE(uninstall.empty());
  EXPECT_EQ(uninstall.front(), (Status{5002, 0.0, ""}));
  EXPECT_EQ(uninstall.back(), (Status{5003, 0.0, ""}));
  ExpectInstalledReport(Between(second, 2001, 3999), folder_);
  // The settings the installer had written went with the old version.
  EXPECT_FALSE(testsupport::Exists(folder_ + "/set.ini"));
  ExpectProductRuns(folder_ + "/lumetravox.exe");
}

// Someone on the path swaps the package for one of their own and serves it at an address with its
// correct MD5: with the genuine package's signature beside it, or with none. Only the signature
// can tell, and the package is refused before it runs.
TEST_P(DemoInstallationTest, RefusesASwappedPackage) {
  const std::string folder = testsupport::NewFolder("swapped");
  const std::string swapped = folder + "/lumetravox_setup.exe";
  const std::string& genuine = PackageIn(GetParam().form);
  // Bytes after a program's end don't change what it does (a script carries them along with its
  // payload): the swapped package would install.
  testsupport::WriteFile(swapped, testsupport::ReadFile(genuine) + "swapped");
  for (const bool withGenuineSignature : {true, false}) {
    std::filesystem::remove(swapped + ".minisig");
    if (withGenuineSignature) std::filesystem::copy_file(genuine + ".minisig", swapped + ".minisig");
    DemoService service(swapped);
    StatusRecorder recorder;
    Install(recorder, "", 1004, &service);
    EXPECT_EQ(Between(recorder, 1004, 1004), (std::vector<Status>{{1004, -990.0, "安装包签名校验失败"}}))
        << withGenuineSignature;
    const std::vector<int32_t> codes = recorder.Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 2001), 0) << "the swapped package ran";
    EXPECT_FALSE(testsupport::Exists(folder_ + "/__Package_lumetravox.exe"));
    EXPECT_FALSE(testsupport::Exists(folder_ + "/lumetravox.exe"));
  }
}

INSTANTIATE_TEST_SUITE_P(Deliveries, DemoInstallationTest, testing::ValuesIn(kEveryDelivery), NameOfDelivery);

// The package run directly by the setup runner, as after a download.
std::vector<Status> RunPackage(const std::string& folder, int32_t lastCode, const std::string& package = kPackage) {
  StatusRecorder recorder;
  {
    CInstaller installer(recorder.Callback(), "\"" + package + "\"", folder, true, false, false);
    installer.SetExtraArguments("-pace=0");
    installer.Start();
    EXPECT_TRUE(recorder.WaitFor(lastCode));
  }
  return recorder.Statuses();
}

class DemoPackageTest : public testing::TestWithParam<Form> {};

TEST_P(DemoPackageTest, ReportsWhyItCannotInstall) {
  const std::string blocked = testsupport::NewFolder("blocked");
  testsupport::WriteFile(blocked + "/file", "a file where a folder should go");
  struct Case {
    std::string folder;
    std::string reason;
  };
  const Case cases[] = {
      {blocked + "/file/lumetravox", "无法创建安装目录 " + blocked + "/file/lumetravox"},
      {"relative/lumetravox", "安装目录必须是完整路径：relative/lumetravox"},
  };
  for (const Case& c : cases) {
    const std::vector<Status> statuses = RunPackage(c.folder, 2004, PackageIn(GetParam()));
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), (Status{2004, 1000.0, c.reason})) << c.folder;
    for (const Status& status : statuses) EXPECT_NE(status.code, 2003) << c.folder;
  }
  EXPECT_FALSE(testsupport::Exists(blocked + "/file/lumetravox"));
}

INSTANTIATE_TEST_SUITE_P(Forms, DemoPackageTest, testing::Values(Form::kProgram, Form::kScript),
                         [](const testing::TestParamInfo<Form>& info) { return std::string(NameOf(info.param)); });

// The script form unpacks its program into a private temporary folder: it must take that folder
// away again however the program ends, and end with the program's own status.
class DemoScriptPackageTest : public testing::Test {
 protected:
  void SetUp() override {
    temporary_ = testsupport::NewFolder("tmp");
    setenv("TMPDIR", temporary_.c_str(), 1);
  }
  std::string temporary_;
};

TEST_F(DemoScriptPackageTest, LeavesNoTemporaryFolderBehind) {
  const std::string folder = testsupport::NewFolder("apps") + "/lumetravox";
  EXPECT_EQ(RunPackage(folder, 2003, kScriptPackage).back(), (Status{2003, 0.0, ""}));
  EXPECT_EQ(Entries(temporary_), std::vector<std::string>{}) << "after an installation";
  EXPECT_EQ(RunPackage("relative/lumetravox", 2004, kScriptPackage).back().code, 2004);
  EXPECT_EQ(Entries(temporary_), std::vector<std::string>{}) << "after a failure";

  // Ended by the installer's second cancel: SIGTERM to the package's whole process group.
  StatusRecorder recorder;
  {
    CInstaller installer(recorder.Callback(), "\"" + kScriptPackage + "\"", folder, true, false, false);
    installer.SetExtraArguments("-pace=5000");
    installer.Start();
    // The program's first step of progress: it runs, and waits the pace out before the next.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto running = [&recorder] {
      for (const Status& status : recorder.Statuses())
        if (status.code == 2002 && status.value > 0) return true;
      return false;
    };
    while (!running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(running()) << testing::PrintToString(recorder.Statuses());
    EXPECT_EQ(Entries(temporary_).size(), 1u) << "the program runs from a folder of its own";
    installer.Terminate();
  }
  EXPECT_EQ(Entries(temporary_), std::vector<std::string>{}) << "after a termination";
}

// What the program's status is, the script's is: the setup runner and a maker's own scripts read it.
TEST_F(DemoScriptPackageTest, EndsWithTheProgramsStatus) {
  for (const Form form : {Form::kProgram, Form::kScript}) {
    testsupport::ChildProgram incomplete({PackageIn(form), "/S"}, "");
    EXPECT_EQ(incomplete.Finish(10), 2) << NameOf(form) << "\n" << incomplete.Output();
  }
  EXPECT_EQ(Entries(temporary_), std::vector<std::string>{});
}

// Runs a copy of the installed uninstaller as the orchestrator does.
std::vector<Status> RunUninstaller(const std::string& uninstaller, const std::string& folder, int32_t lastCode) {
  const std::string copy = testsupport::NewFolder("work") + "/lumetravox_un_asa.exe";
  std::filesystem::copy_file(uninstaller, copy);
  StatusRecorder recorder;
  {
    CUnInstaller runner(recorder.Callback(), copy, folder);
    runner.Start();
    EXPECT_TRUE(recorder.WaitFor(lastCode));
  }
  return recorder.Statuses();
}

TEST(DemoUninstallerTest, RemovesWhatWasInstalledAndLeavesTheUsersFiles) {
  const std::string folder = testsupport::NewFolder("apps") + "/My Apps/lumetravox";
  ASSERT_EQ(RunPackage(folder, 2003).back(), (Status{2003, 0.0, ""}));
  const std::string keep = testsupport::NewFolder("keep") + "/uninst.ep";
  std::filesystem::copy_file(folder + "/uninst.ep", keep);

  // A file of the user's own: the folder stays for it, everything of ours goes.
  testsupport::WriteFile(folder + "/notes.txt", "mine");
  std::vector<Status> statuses = RunUninstaller(keep, folder, 5003);
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), (Status{5003, 0.0, ""}));
  EXPECT_FALSE(testsupport::Exists(folder + "/lumetravox.exe"));
  EXPECT_FALSE(testsupport::Exists(folder + "/uninst.ep"));
  EXPECT_EQ(testsupport::ReadFile(folder + "/notes.txt"), "mine");

  // Nothing of ours left there: the uninstaller refuses to touch the folder.
  statuses = RunUninstaller(keep, folder, 5005);
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), (Status{5005, 0.0, "目录中没有澜音工坊：" + folder}));
  EXPECT_TRUE(testsupport::Exists(folder + "/notes.txt"));

  // Installed again with nothing else there: the folder itself goes too.
  std::filesystem::remove(folder + "/notes.txt");
  ASSERT_EQ(RunPackage(folder, 2003).back(), (Status{2003, 0.0, ""}));
  statuses = RunUninstaller(keep, folder, 5003);
  EXPECT_EQ(statuses.back(), (Status{5003, 0.0, ""}));
  EXPECT_FALSE(testsupport::Exists(folder));
}

}  // namespace
