// The digest a final address names (an MD5 or a SHA-256), and the downloaders' check against it.
#include "download/package_digest.h"

#include <gtest/gtest.h>

#include "download/download_fixture.h"
#include "download/downloader.h"
#include "download/win_downloader.h"
#include "support/scratch.h"

namespace {

using downloadtest::DownloadTest;
using downloadtest::MakePackage;
using downloadtest::RestartOnRetry;
using downloadtest::Status;
using downloadtest::StatusRecorder;
using testsupport::LinkService;

const std::string kSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";  // of "abc"
const std::string kMd5 = "900150983cd24fb0d6963f7d28e17f72";                                     // of "abc"
const std::string kBlake2b512 =  // of "abc", as RFC 7693 gives it
    "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab"
    "92386edd4009923";

// Each segment takes the folder place in an address. Its length and hex characters decide the
// kind: 64 hex digits for SHA-256, 32 for MD5, anything else none.
TEST(PackageDigestTest, TheFolderSegmentNamesTheKindAndTheCaseRuleFollowsIt) {
  struct Case {
    std::string segment;
    std::optional<DigestKind> kind;
    bool matchesAbc;
  };
  // Upper-case copies test the case rule: a SHA-256 matches in either case, an MD5 only as
  // written.
  std::string upperSha = kSha256;
  for (char& c : upperSha) c = static_cast<char>(toupper(c));
  std::string upperMd5 = kMd5;
  for (char& c : upperMd5) c = static_cast<char>(toupper(c));
  const Case cases[] = {
      {kSha256, DigestKind::kSha256, true},
      {upperSha, DigestKind::kSha256, true},
      {kMd5, DigestKind::kMd5, true},
      // An MD5 is compared exactly, as it always was.
      {upperMd5, DigestKind::kMd5, false},
      // 64 characters that are not all hexadecimal name no digest.
      {kSha256.substr(0, 63) + "g", std::nullopt, false},
      {kSha256.substr(1), std::nullopt, false},
      // An address never names a BLAKE2b-512: it is only what signatures are made over.
      {kBlake2b512, std::nullopt, false},
      {"packages", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.segment);
    const auto expected = ExpectedDigestOf("http://host/files/" + c.segment + "/setup.exe");
    ASSERT_EQ(expected.has_value(), c.kind.has_value());
    if (!expected) continue;
    EXPECT_EQ(expected->kind, *c.kind);
    // The digest is kept exactly as written, upper case included; case is settled only in
    // DigestMatches.
    EXPECT_EQ(expected->hex, c.segment);
    // The actual digest is always the lower-case one of "abc", so whether it matches depends on
    // the case rule alone.
    const std::string actual = expected->kind == DigestKind::kSha256 ? kSha256 : kMd5;
    EXPECT_EQ(DigestMatches(*expected, actual), c.matchesAbc);
  }
  // A digest that could not be computed never matches.
  EXPECT_FALSE(DigestMatches({DigestKind::kSha256, kSha256}, ""));
}

// Hashes the three-byte file "abc" whole and in pieces. A missing file gives an empty digest
// rather than an error.
TEST(PackageDigestTest, HashesFilesAndStreamsOfEitherKind) {
  const std::string path = testsupport::NewFolder() + "/abc";
  testsupport::WriteFile(path, "abc");
  EXPECT_EQ(FileDigest(path, DigestKind::kSha256), kSha256);
  EXPECT_EQ(FileDigest(path, DigestKind::kMd5), kMd5);
  EXPECT_EQ(FileDigest(path, DigestKind::kBlake2b512), kBlake2b512);
  EXPECT_EQ(FileDigest(path + ".missing", DigestKind::kSha256), "");
  for (const auto& [kind, expected] :
       {std::pair{DigestKind::kSha256, kSha256}, std::pair{DigestKind::kBlake2b512, kBlake2b512}}) {
    // Feeding "a" then "bc" must equal hashing "abc" at once. HexLength must equal the hex length:
    // 64 for SHA-256 and 128 for BLAKE2b-512.
    StreamDigest stream(kind);
    stream.Update("a", 1);
    stream.Update("bc", 2);
    EXPECT_EQ(stream.HexDigest(), expected);
    EXPECT_EQ(expected.size(), HexLength(kind));
    // It starts over after a digest.
    stream.Update("abc", 3);
    EXPECT_EQ(stream.HexDigest(), expected);
  }
}

// The parameter is the download type passed to CreateDownloader: 1, 2 or 3.
class Sha256DownloadTest : public DownloadTest, public testing::WithParamInterface<int> {};

// Each download type against an address with a SHA-256 segment: the right digest installs, in
// either case; a wrong one fails exactly as a wrong MD5 does for that type.
TEST_P(Sha256DownloadTest, ASha256InTheFinalAddressIsCheckedLikeAnMd5) {
  struct Expected {
    int32_t code;
    double value;
    std::string text;
  };
  // Statuses are compared in order by code, value and text, with progress left out.
  struct Case {
    int type;
    LinkService::Md5Segment segment;
    std::vector<Expected> statuses;  // without progress
  };
  const std::string mt = "mtcurl文件md5校验失败";
  const std::string curl = "curl文件md5校验失败";
  // Type 2 reports a mismatch with this value, once and without a retry.
  const double mismatch = static_cast<double>(CWinDownloader::kDigestMismatch);
  // Types 1 and 3 answer a wrong digest with a notice and a retry, then the same again and a
  // failure. Type 2 fails at once. Upper case passes for all three, since a SHA-256 matches in
  // either case.
  const Case cases[] = {
      {1, LinkService::Md5Segment::kCorrect, {{1001, 1.0, ""}, {1003, 0.0, "LibCurl"}}},
      {1, LinkService::Md5Segment::kUpperCase, {{1001, 1.0, ""}, {1003, 0.0, "LibCurl"}}},
      {1,
       LinkService::Md5Segment::kWrong,
       {{1001, 1.0, ""},
        {1006, 0.0, curl},
        {1005, 0.0, "LibCurl"},
        {1001, 1.0, ""},
        {1006, 0.0, curl},
        {1004, 0.0, "LibCurl"}}},
      {2, LinkService::Md5Segment::kCorrect, {{1001, 1.0, ""}, {1003, 0.0, "URLDownloadToFile"}}},
      {2, LinkService::Md5Segment::kUpperCase, {{1001, 1.0, ""}, {1003, 0.0, "URLDownloadToFile"}}},
      {2, LinkService::Md5Segment::kWrong, {{1001, 1.0, ""}, {1004, mismatch, "URLDownloadToFile"}}},
      {3, LinkService::Md5Segment::kCorrect, {{1001, 1.0, ""}, {1003, 0.0, "LibCurl"}}},
      {3, LinkService::Md5Segment::kUpperCase, {{1001, 1.0, ""}, {1003, 0.0, "LibCurl"}}},
      {3,
       LinkService::Md5Segment::kWrong,
       {{1001, 1.0, ""},
        {1006, 0.0, mt},
        {1005, 0.0, "LibCurl"},
        {1001, 1.0, ""},
        {1006, 0.0, mt},
        {1004, 0.0, "LibCurl"}}},
  };
  // 1 MiB + 12345 bytes, so the package is not a whole number of megabytes.
  const std::string package = MakePackage(1048576 + 12345);
  for (const Case& c : cases) {
    // Each instantiation runs only its own type's cases.
    if (c.type != GetParam()) continue;
    SCOPED_TRACE(testing::Message() << "type " << c.type << " segment " << static_cast<int>(c.segment));
    LinkService service;
    service.ServeFile(package, "setup.exe");
    LinkService::Faults faults;
    faults.sha256Segment = true;
    faults.md5 = c.segment;
    service.SetFaults(faults);
    // With the right digest, the package address must carry the file's SHA-256 as a folder
    // segment, so the check exercised is the SHA-256 one.
    if (c.segment == LinkService::Md5Segment::kCorrect) {
      ASSERT_NE(service.PackageUrl().find("/" + service.FileSha256() + "/"), std::string::npos);
    }
    const std::string target = NewTarget();
    StatusRecorder recorder;
    std::unique_ptr<CDownloader> downloader;
    RestartOnRetry(recorder, downloader);
    downloader = CreateDownloader(c.type, recorder.Callback(), service.Url(), target);

    downloader->Start();
    // Waits up to 60 seconds for the last expected code.
    ASSERT_TRUE(recorder.WaitFor(c.statuses.back().code, 1, std::chrono::seconds(60)));
    downloader.reset();

    std::vector<Status> statuses;
    for (const Status& status : recorder.All()) {
      if (status.code != DL_CODE_PROGRESS) statuses.push_back(status);
    }
    ASSERT_EQ(statuses.size(), c.statuses.size());
    for (size_t i = 0; i < statuses.size(); ++i) {
      EXPECT_EQ(statuses[i].code, c.statuses[i].code) << i;
      EXPECT_EQ(statuses[i].value, c.statuses[i].value) << i;
      EXPECT_EQ(statuses[i].text, c.statuses[i].text) << i;
    }
    if (c.statuses.back().code == DL_CODE_SUCCESS) {
      EXPECT_EQ(testsupport::ReadFile(target), testsupport::ReadFile(package));
    } else {
      EXPECT_FALSE(testsupport::Exists(target));
    }
    // In every case no part, partial or resume file is left beside the target.
    for (const char* suffix : {".part", "_0", "_1", ".resume"}) EXPECT_FALSE(testsupport::Exists(target + suffix));
  }
}

// Names the instances Type1, Type2 and Type3.
INSTANTIATE_TEST_SUITE_P(DownloadTypes, Sha256DownloadTest, testing::Values(1, 2, 3),
                         [](const testing::TestParamInfo<int>& info) { return "Type" + std::to_string(info.param); });

}  // namespace
