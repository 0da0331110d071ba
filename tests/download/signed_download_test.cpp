// Packages signed by the maker: with a key set, every download type installs only a package whose
// detached minisign signature (made by the real tool) verifies with that key, whatever the link
// service or a man in the middle answers.
#include <gtest/gtest.h>


#include "download/download_fixture.h"
#include "download/downloader.h"
#include "download/minisign_keys.h"
#include "support/scratch.h"
#include "utils/md5.h"

namespace {

using downloadtest::DownloadTest;
using downloadtest::MakePackage;
using downloadtest::MinisignKey;
using downloadtest::RestartOnRetry;
using downloadtest::StatusRecorder;
using testsupport::LinkService;

constexpr size_t kPackageBytes = 1048576 + 4099;

class SignedDownloadTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    if (!downloadtest::MinisignAvailable()) GTEST_SKIP() << "minisign is not installed (./run deps installs it)";
    maker_ = downloadtest::MakeMinisignKey();
    ASSERT_FALSE(maker_.publicLine.empty());
  }

  // Downloads through `service` with the maker's key (or `keyText`); the codes of the run, progress left out.
  std::vector<int32_t> Download(int type, const std::string& url, const std::string& target, StatusRecorder& recorder,
                                const std::string& keyText) {
    DownloadOptions source(url);
    source.signatureKey = keyText;
    std::unique_ptr<CDownloader> downloader;
    RestartOnRetry(recorder, downloader);
    downloader = CreateDownloader(type, recorder.Callback(), source, target);
    downloader->Start();
    EXPECT_TRUE(recorder.WaitForOutcome());
    downloader.reset();
    return recorder.Codes();
  }


  MinisignKey maker_;
};

// What a refused package leaves: the run's end is the signature's own failure, and no file.
void ExpectRefused(const StatusRecorder& recorder, const std::string& target) {
  const auto statuses = recorder.All();
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back().code, DL_CODE_FAIL);
  EXPECT_EQ(statuses.back().value, kSignatureRefusedCode);
  EXPECT_EQ(statuses.back().text, kSignatureRefusedText);
  EXPECT_FALSE(testsupport::Exists(target));
}

TEST_F(SignedDownloadTest, EveryTypeInstallsOnlyAPackageTheMakersKeyVerifies) {
  const std::string package = MakePackage(kPackageBytes);
  const std::string folder = testsupport::NewFolder("signatures");
  ASSERT_TRUE(downloadtest::SignWithMinisign(maker_, package, folder + "/prehashed.minisig"));
  ASSERT_TRUE(downloadtest::SignWithMinisign(maker_, package, folder + "/legacy.minisig", true));
  // A package one byte off, signed with the original's signature.
  const std::string tampered = MakePackage(kPackageBytes);
  {
    std::string bytes = testsupport::ReadFile(tampered);
    bytes[bytes.size() / 2] ^= 0x01;
    testsupport::WriteFile(tampered, bytes);
  }
  const MinisignKey other = downloadtest::MakeMinisignKey();
  ASSERT_TRUE(downloadtest::SignWithMinisign(other, package, folder + "/other.minisig"));
  const std::string prehashed = testsupport::ReadFile(folder + "/prehashed.minisig");
  testsupport::WriteFile(folder + "/truncated.minisig", prehashed.substr(0, prehashed.size() / 2));
  // The signature line with one character changed: still base64, no longer the signature.
  std::string flipped = prehashed;
  const size_t line = flipped.find('\n') + 1;
  flipped[line + 20] = flipped[line + 20] == 'A' ? 'B' : 'A';
  testsupport::WriteFile(folder + "/flipped.minisig", flipped);

  struct Case {
    const char* name;
    std::string served;     // the package the service serves
    std::string signature;  // the .minisig beside it; empty: none
    LinkService::Faults faults;
    bool installs;
  };
  const Case cases[] = {
      {"pre-hashed", package, folder + "/prehashed.minisig", {}, true},
      {"legacy", package, folder + "/legacy.minisig", {}, true},
      {"SHA-256 address", package, folder + "/prehashed.minisig", {.sha256Segment = true}, true},
      {"no digest in the address", package, folder + "/prehashed.minisig", {.md5 = LinkService::Md5Segment::kMissing},
       true},
      {"a flipped byte in the package", tampered, folder + "/prehashed.minisig", {}, false},
      {"a flipped byte in the signature", package, folder + "/flipped.minisig", {}, false},
      {"another key", package, folder + "/other.minisig", {}, false},
      {"no signature", package, "", {}, false},
      {"a truncated signature", package, folder + "/truncated.minisig", {}, false},
      // A redirect to a package on another path, with no signature beside it.
      {"an unsigned package elsewhere", package, folder + "/prehashed.minisig", {.redirectTo = "/mirror/setup.exe"},
       false},
  };
  for (const int type : {1, 2, 3}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", type " + std::to_string(type));
      LinkService service;
      service.ServeFile(c.served, "setup.exe");
      service.ServeSignature(c.signature);
      service.SetFaults(c.faults);
      const std::string target = NewTarget();
      StatusRecorder recorder;
      const auto codes = Download(type, service.Url(), target, recorder, maker_.publicLine);
      if (c.installs) {
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.back(), DL_CODE_SUCCESS);
        EXPECT_EQ(Utils::FileMd5(target), Utils::FileMd5(c.served));
      } else {
        ExpectRefused(recorder, target);
      }
    }
  }
}

// A Location that hides the digest segment behind "..": the final address names no digest, which
// without a key is accepted unverified. With a key, the missing signature refuses it; and a key
// that can't be read refuses everything rather than checking nothing.
TEST_F(SignedDownloadTest, NeitherAHiddenPathNorAnUnreadableKeyGetsAPackageThrough) {
  const std::string package = MakePackage(kPackageBytes);
  const std::string signature = testsupport::NewFolder("signatures") + "/setup.exe.minisig";
  ASSERT_TRUE(downloadtest::SignWithMinisign(maker_, package, signature));
  for (const int type : {1, 2, 3}) {
    SCOPED_TRACE(type);
    LinkService service;
    service.ServeFile(package, "setup.exe");
    service.ServeSignature(signature);
    service.SetFaults({.redirectTo = "/" + service.FileMd5() + "/../../../../etc/passwd"});
    {
      const std::string target = NewTarget();
      StatusRecorder recorder;
      const auto codes = Download(type, service.Url(), target, recorder, "");
      ASSERT_FALSE(codes.empty());
      EXPECT_EQ(codes.back(), DL_CODE_SUCCESS) << "without a key, nothing changes";
    }
    {
      const std::string target = NewTarget();
      StatusRecorder recorder;
      Download(type, service.Url(), target, recorder, maker_.publicLine);
      ExpectRefused(recorder, target);
    }
    service.SetFaults({});
    {
      const std::string target = NewTarget();
      StatusRecorder recorder;
      Download(type, service.Url(), target, recorder, "RWQ-not-a-key");
      ExpectRefused(recorder, target);
    }
  }
}

}  // namespace
