// Which release a maker's signature is for: the trusted comment as minisign writes it, the file
// name of the package's final address, the record of the newest signature accepted on this
// account, and the check over loopback that refuses a signature for another file, a replay of an
// older one and an altered comment, and moves the record when a newer one is accepted.
#include "download/signed_release.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "download/accepted_signatures.h"
#include "download/download_fixture.h"
#include "download/minisign_keys.h"
#include "download/package_digest.h"
#include "download/signature_fetch.h"
#include "support/scratch.h"
#include "support/stderr_capture.h"
#include "utils/unique_fd.h"

namespace {

using downloadtest::DefaultTrustedComment;

// Each case pairs a trusted comment with the release it must yield, or with none. The cases show
// what the parser accepts: tab-separated fields with exactly one lowercase timestamp and one
// non-empty file, in either order. The timestamp must be plain unsigned decimal that fits in 64
// bits. Further fields such as a trailing word or a version are let through. A repeated field, a
// blank-joined pair or a signed, spaced or hex number gives no release.
TEST(TrustedCommentTest, ReadsTheReleaseAsMinisignWritesIt) {
  struct Case {
    std::string comment;
    std::optional<SignedRelease> release;
  };
  // The two timestamp cases at the top of the 64-bit range bound it: UINT64_MAX is read as is,
  // while the value one past it is refused rather than wrapped.
  const Case cases[] = {
      {"timestamp:1700000000\tfile:lumetravox_setup.exe\thashed", SignedRelease{1700000000, "lumetravox_setup.exe"}},
      {"timestamp:1700000000\tfile:lumetravox_setup.exe", SignedRelease{1700000000, "lumetravox_setup.exe"}},
      {"file:setup.exe\ttimestamp:0", SignedRelease{0, "setup.exe"}},
      {"timestamp:18446744073709551615\tfile:a", SignedRelease{UINT64_MAX, "a"}},
      // Names keep what minisign keeps: blanks, non-ASCII text, a colon.
      {"timestamp:5\tfile:澜音 setup:1.run\thashed", SignedRelease{5, "澜音 setup:1.run"}},
      {"timestamp:5\tfile:a.exe\tversion:1.7.9\thashed", SignedRelease{5, "a.exe"}},  // more words pass
      {"", std::nullopt},
      {"signature from minisign secret key", std::nullopt},
      {"timestamp:1700000000", std::nullopt},
      {"file:lumetravox_setup.exe\thashed", std::nullopt},
      {"timestamp:1700000000\tfile:", std::nullopt},
      {"timestamp:1700000000 file:lumetravox_setup.exe", std::nullopt},  // one field, not two
      {"timestamp:\tfile:a", std::nullopt},
      {"timestamp:-1\tfile:a", std::nullopt},
      {"timestamp: 1\tfile:a", std::nullopt},
      {"timestamp:0x10\tfile:a", std::nullopt},
      {"timestamp:18446744073709551616\tfile:a", std::nullopt},
      {"timestamp:1\tfile:a\ttimestamp:2", std::nullopt},
      {"timestamp:1\tfile:a\tfile:b", std::nullopt},
      {"Timestamp:1\tFile:a", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    const std::optional<SignedRelease> release = ParseTrustedComment(c.comment);
    // Presence is compared first so that the field checks below dereference only when both the
    // parsed and expected releases hold a value.
    ASSERT_EQ(release.has_value(), c.release.has_value());
    // A refused comment has nothing more to compare, so the loop moves on to the next case.
    if (!release) continue;
    EXPECT_EQ(release->timestamp, c.release->timestamp);
    EXPECT_EQ(release->fileName, c.release->fileName);
  }
}

// The cases show how the name is taken from the address's last path segment. Anything from a query
// or fragment on is dropped, and percent escapes are decoded. A malformed escape stays as written,
// an encoded slash becomes a literal one, and a trailing slash gives an empty name.
TEST(TrustedCommentTest, ThePackageIsNamedByTheLastSegmentOfItsAddress) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://127.0.0.1:8080/0123456789abcdef0123456789abcdef/lumetravox_setup.exe", "lumetravox_setup.exe"},
      {"https://h/a/setup.exe?token=1/2.exe#x", "setup.exe"},
      {"http://h/a/setup.exe#frag", "setup.exe"},
      {"http://h/a/lumetravox%20setup%2e%E6%BE%9C.exe", "lumetravox setup.澜.exe"},
      {"http://h/a/100%25.exe", "100%.exe"},
      {"http://h/a/bad%zz%4", "bad%zz%4"},
      {"http://h/a/..%2Fsetup.exe", "../setup.exe"},  // no name minisign writes: matches nothing
      {"http://h/a/", ""},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(PackageFileName(url), name) << url;
}

// The verdict combines three checks. File names must match exactly, case included. A release equal
// to the record or the floor still counts as valid, since the check is no older than, not strictly
// newer. When a release is under both the record and the floor, as in the last case, the record's
// verdict kOlder is the one reported.
TEST(TrustedCommentTest, AReleaseIsTakenForItsOwnFileWhenNoOlderThanTheRecordAndTheFloor) {
  struct Case {
    const char* what;
    std::optional<SignedRelease> release;
    const char* fileName;
    uint64_t notBefore;
    uint64_t newestAccepted;
    SignatureVerdict verdict;
  };
  // One release is shared by all cases; only the expected file name, the floor and the record
  // vary.
  const SignedRelease release{1700000000, "lumetravox_setup.exe"};
  const Case cases[] = {
      {"first install", release, "lumetravox_setup.exe", 0, 0, SignatureVerdict::kValid},
      {"newer than the record", release, "lumetravox_setup.exe", 0, 1699999999, SignatureVerdict::kValid},
      {"the same release again", release, "lumetravox_setup.exe", 1700000000, 1700000000, SignatureVerdict::kValid},
      {"no release named", std::nullopt, "lumetravox_setup.exe", 0, 0, SignatureVerdict::kUnnamed},
      {"another product", release, "otherproduct_setup.exe", 0, 0, SignatureVerdict::kOtherFile},
      {"names differ in case", release, "Lumetravox_Setup.exe", 0, 0, SignatureVerdict::kOtherFile},
      {"older than the record", release, "lumetravox_setup.exe", 0, 1700000001, SignatureVerdict::kOlder},
      {"under the floor", release, "lumetravox_setup.exe", 1700000001, 0, SignatureVerdict::kBeforeFloor},
      {"under both", release, "lumetravox_setup.exe", 1700000001, 1700000002, SignatureVerdict::kOlder},
  };
  for (const Case& c : cases)
    EXPECT_EQ(JudgeSignedRelease(c.release, c.fileName, c.notBefore, c.newestAccepted), c.verdict) << c.what;
}

// The test runs in order on one record file, so each step starts from the state the previous one
// left.
TEST(AcceptedSignaturesTest, KeepsTheNewestAndTrustsOnlyARecordOfOurs) {
  const std::string path = AcceptedSignaturesPath();
  // With the installer's own data, not with the product's records that an uninstall removes.
  EXPECT_EQ(path.rfind(std::string(getenv("XDG_DATA_HOME")) + "/QZLocal/lumetravox.downloader/", 0), 0u) << path;
  // A fresh test environment has no record, which reads as 0.
  EXPECT_EQ(NewestAcceptedSignature(), 0u);
  ASSERT_TRUE(RecordAcceptedSignature(1700000000));
  EXPECT_EQ(NewestAcceptedSignature(), 1700000000u);
  // Recording an older time still reports success, but the stored value stays at the newer one.
  EXPECT_TRUE(RecordAcceptedSignature(1600000000));
  EXPECT_EQ(NewestAcceptedSignature(), 1700000000u) << "an older time never replaces a newer one";
  // The stored file holds one section and one key, checked byte for byte.
  EXPECT_EQ(testsupport::ReadFile(path), "[AcceptedSignatures]\nlumetravox=1700000000\n");

  // A file planted elsewhere with a newer time is reached through a symlink at the record's path,
  // and it must not be believed.
  const std::string planted = testsupport::NewFolder("planted") + "/record.ini";
  testsupport::WriteFile(planted, "[AcceptedSignatures]\nlumetravox=1800000000\n");
  std::filesystem::remove(path);
  ASSERT_EQ(symlink(planted.c_str(), path.c_str()), 0);
  EXPECT_EQ(NewestAcceptedSignature(), 0u) << "a link is not our record";
  std::filesystem::remove(path);
  testsupport::WriteFile(path, "[AcceptedSignatures]\nlumetravox=1800000000\n");
  // With mode 0664 the record is group-writable and is ignored; going back to 0644 makes the same
  // contents readable again.
  ASSERT_EQ(chmod(path.c_str(), 0664), 0);
  EXPECT_EQ(NewestAcceptedSignature(), 0u) << "a record others can write is anyone's";
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  EXPECT_EQ(NewestAcceptedSignature(), 1800000000u);
  // A value that is not a number reads as 0, and recording afterwards replaces it.
  testsupport::WriteFile(path, "[AcceptedSignatures]\nlumetravox=soon\n");
  EXPECT_EQ(NewestAcceptedSignature(), 0u);
  EXPECT_TRUE(RecordAcceptedSignature(1700000000));
  EXPECT_EQ(NewestAcceptedSignature(), 1700000000u);
}

// The maker's key, a package served under the name it is published with, and the check the
// downloaders make, run again and again on one account as successive installations would.
class SignedReleaseCheckTest : public downloadtest::DownloadTest {
 protected:
  // Tests are skipped where the minisign tool is missing. The package is written and served under
  // the same file name, so the name taken from its address matches the file field of the trusted
  // comments.
  void SetUp() override {
    DownloadTest::SetUp();
    if (!downloadtest::MinisignAvailable()) GTEST_SKIP() << "minisign is not installed (./run deps installs it)";
    folder_ = testsupport::NewFolder("release");
    package_ = folder_ + "/lumetravox_setup.exe";
    testsupport::WriteFile(package_, downloadtest::PackageBytes(65536 + 7));
    maker_ = downloadtest::MakeMinisignKey();
    const auto key = ParseSignatureKey(maker_.publicLine);
    ASSERT_TRUE(key);
    key_ = *key;
    service_.ServeFile(package_, "lumetravox_setup.exe");
  }

  // A signature of the package with `comment` as its trusted comment.
  std::string Signed(const std::string& comment, bool legacy = false) {
    // The counter gives every signature its own file, so signatures made earlier and still named
    // by a case are never overwritten.
    const std::string path = folder_ + "/" + std::to_string(++count_) + ".minisig";
    EXPECT_TRUE(downloadtest::SignWithTrustedComment(maker_, package_, path, comment, legacy));
    return path;
  }

  // The verdict on the package with the signature at `signature` beside it, and the log's line.
  SignatureVerdict Check(const std::string& signature, std::string* log = nullptr) {
    // The signature is served beside the package at its address, while the check reads the local
    // package through an open descriptor.
    service_.ServeSignature(signature);
    const Utils::UniqueFd fd(open(package_.c_str(), O_RDONLY | O_CLOEXEC));
    // Standard error is captured around the check so a caller can assert on the line it logs.
    testsupport::StderrCapture capture;
    const SignatureVerdict verdict =
        CheckPackageSignature(key_, service_.PackageUrl(), fd.Get(), "", TransferLimits{}, nullptr);
    const std::string said = capture.Finish();
    if (log) *log = said;
    return verdict;
  }

  std::string folder_;
  std::string package_;
  downloadtest::MinisignKey maker_;
  // The key stays value-initialized until SetUp parses the maker's public line into it.
  SignatureKey key_{};
  int count_ = 0;
};

// The test runs for both signing modes. The signature's timestamp is bracketed by clock reads
// taken before and after signing.
TEST_F(SignedReleaseCheckTest, MinisignsOwnCommentIsTakenAndItsTimeRecorded) {
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const auto before = static_cast<uint64_t>(std::time(nullptr));
    const std::string signature = folder_ + "/own.minisig";
    ASSERT_TRUE(downloadtest::SignAsMinisignDoes(maker_, package_, signature, legacy));
    const auto after = static_cast<uint64_t>(std::time(nullptr));
    const std::optional<PackageSignature> parsed = ParsePackageSignature(testsupport::ReadFile(signature));
    ASSERT_TRUE(parsed);
    const std::optional<SignedRelease> release = ParseTrustedComment(parsed->trustedComment);
    ASSERT_TRUE(release) << parsed->trustedComment;
    EXPECT_EQ(release->fileName, "lumetravox_setup.exe");
    EXPECT_GE(release->timestamp, before);
    EXPECT_LE(release->timestamp, after);
    EXPECT_EQ(Check(signature), SignatureVerdict::kValid);
    // A valid check records the signature's own time. The second pass signs no earlier than the
    // first, so the record follows it.
    EXPECT_EQ(NewestAcceptedSignature(), release->timestamp);
  }
}

TEST_F(SignedReleaseCheckTest, RefusesAnotherFileAReplayAndAnAlteredCommentAndMovesTheRecordOnlyForward) {
  const uint64_t t = 1700000000;
  const std::string current = Signed(DefaultTrustedComment(t, "lumetravox_setup.exe"));
  // The older release is signed in legacy mode with the matching comment flag, one second before
  // the current one.
  const std::string older = Signed(DefaultTrustedComment(t - 1, "lumetravox_setup.exe", true), true);
  // The older signature with the time in its comment moved past the current one: the comment is
  // plain text, but the global signature covers it.
  std::string forged = testsupport::ReadFile(older);
  const size_t at = forged.find("timestamp:" + std::to_string(t - 1));
  ASSERT_NE(at, std::string::npos);
  // Twenty characters are replaced: "timestamp:" is 10 and t - 1 = 1699999999 is 10 digits. Since
  // t + 100 also has 10 digits, the rest of the comment line keeps its place.
  forged.replace(at, 20, "timestamp:" + std::to_string(t + 100));
  const std::string altered = folder_ + "/altered.minisig";
  testsupport::WriteFile(altered, forged);

  struct Case {
    const char* what;
    std::string signature;
    SignatureVerdict verdict;
    uint64_t recordAfter;
  };
  // The cases share one record and must run in this order. The current release sets the record to
  // t. A valid release at t + 5 then moves it forward, so the current signature, valid twice
  // before, is refused as older at the end.
  const Case cases[] = {
      {"the current release", current, SignatureVerdict::kValid, t},
      {"the same release again", current, SignatureVerdict::kValid, t},
      {"the release before it", older, SignatureVerdict::kOlder, t},
      {"the release before it, its time altered", altered, SignatureVerdict::kInvalid, t},
      {"another product of the maker", Signed(DefaultTrustedComment(t + 10, "otherproduct_setup.exe")),
       SignatureVerdict::kOtherFile, t},
      {"a comment of the maker's own words", Signed("lumetravox 1.7.9 release"), SignatureVerdict::kUnnamed, t},
      {"a time but no file", Signed("timestamp:" + std::to_string(t + 10)), SignatureVerdict::kUnnamed, t},
      {"a newer release", Signed(DefaultTrustedComment(t + 5, "lumetravox_setup.exe")), SignatureVerdict::kValid,
       t + 5},
      {"the one before it, now replayed", current, SignatureVerdict::kOlder, t + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string log;
    // Each check must log the signature address followed by the verdict's name, and the record is
    // read after every case to see whether it moved.
    EXPECT_EQ(Check(c.signature, &log), c.verdict);
    EXPECT_NE(log.find(service_.PackageUrl() + ".minisig: " + SignatureVerdictName(c.verdict)), std::string::npos)
        << log;
    EXPECT_EQ(NewestAcceptedSignature(), c.recordAfter);
  }
}

}  // namespace
