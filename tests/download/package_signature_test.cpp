// The maker's signature of a package: keys and signatures made by the real minisign tool, in both
// of its forms, verified over real files; and every way a signature can be wrong.
#include "download/package_signature.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "download/download_fixture.h"
#include "download/minisign_keys.h"
#include "download/package_digest.h"
#include "download/signature_fetch.h"
#include "support/scratch.h"
#include "support/stderr_capture.h"
#include "utils/unique_fd.h"

namespace {

std::string Base64(const std::string& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(length));
  return text;
}

std::string Unbase64(const std::string& text) {
  std::string bytes(text.size() / 4 * 3, '\0');
  EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()), reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<int>(text.size()));
  size_t padding = 0;
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) ++padding;
  bytes.resize(bytes.size() - padding);
  return bytes;
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines, const std::string& end = "\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// Changes one character of line `index` at `at`, keeping it base64 when it was.
std::string FlipCharacter(const std::string& signature, size_t index, size_t at) {
  std::vector<std::string> lines = LinesOf(signature);
  char& c = lines.at(index).at(at);
  c = c == 'A' ? 'B' : 'A';
  return JoinLines(lines);
}

// A package, two key pairs made by minisign, and the package signed by the first key in both
// forms and by the second in the pre-hashed one.
class PackageSignatureTest : public downloadtest::DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    if (!downloadtest::MinisignAvailable()) GTEST_SKIP() << "minisign is not installed (./run deps installs it)";
    folder_ = testsupport::NewFolder("signature");
    package_ = folder_ + "/lumetravox_setup.exe";
    // Over a megabyte, so the digest taken from the descriptor reads it in more than one block.
    testsupport::WriteFile(package_, downloadtest::PackageBytes(1048576 + 4321));
    makerKey_ = downloadtest::MakeMinisignKey();
    const downloadtest::MinisignKey otherKey = downloadtest::MakeMinisignKey();
    ASSERT_TRUE(downloadtest::SignWithMinisign(makerKey_, package_, folder_ + "/prehashed.minisig"));
    ASSERT_TRUE(downloadtest::SignWithMinisign(makerKey_, package_, folder_ + "/legacy.minisig", true));
    ASSERT_TRUE(downloadtest::SignWithMinisign(otherKey, package_, folder_ + "/other.minisig"));
    makerPub_ = testsupport::ReadFile(makerKey_.publicPath);
    const auto maker = ParseSignatureKey(makerPub_);
    const auto other = ParseSignatureKey(testsupport::ReadFile(otherKey.publicPath));
    ASSERT_TRUE(maker && other);
    maker_ = *maker;
    other_ = *other;
  }

  std::string Signature(const std::string& name) const { return testsupport::ReadFile(folder_ + "/" + name); }

  std::string folder_;
  std::string package_;
  downloadtest::MinisignKey makerKey_;
  std::string makerPub_;
  SignatureKey maker_{};
  SignatureKey other_{};
};

TEST_F(PackageSignatureTest, SignaturesOfBothFormsVerifyAndEveryAlterationIsRefused) {
  const std::string blake2b = FileDigest(package_, DigestKind::kBlake2b512);
  ASSERT_EQ(blake2b.size(), 128u);
  const std::string altered = folder_ + "/altered.exe";
  std::string bytes = testsupport::ReadFile(package_);
  bytes[bytes.size() / 2] ^= 0x01;
  testsupport::WriteFile(altered, bytes);
  const std::string otherSignature = Signature("other.minisig");
  // The second key's signature line, claiming the maker's key id: the id names a key, it proves
  // nothing.
  std::vector<std::string> forged = LinesOf(otherSignature);
  std::string line = Unbase64(forged[1]);
  line.replace(2, 8, reinterpret_cast<const char*>(maker_.keyId.data()), 8);
  forged[1] = Base64(line);

  for (const std::string form : {"prehashed", "legacy"}) {
    SCOPED_TRACE(form);
    const std::string signature = Signature(form + ".minisig");
    const std::optional<PackageSignature> parsed = ParsePackageSignature(signature);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->prehashed, form == "prehashed");
    // What minisign writes there: when, and which file.
    EXPECT_TRUE(parsed->trustedComment.starts_with("timestamp:")) << parsed->trustedComment;
    EXPECT_NE(parsed->trustedComment.find("\tfile:lumetravox_setup.exe"), std::string::npos);
    EXPECT_EQ(parsed->keyId, maker_.keyId);

    const std::vector<std::string> lines = LinesOf(signature);
    struct Case {
      std::string what;
      std::string signature;
      std::string package;
      const SignatureKey* key;
      std::string blake2b;  // the digest the caller took while writing
      SignatureVerdict verdict;
    };
    const Case cases[] = {
        {"valid, digest given", signature, package_, &maker_, blake2b, SignatureVerdict::kValid},
        {"valid, digest taken here", signature, package_, &maker_, "", SignatureVerdict::kValid},
        {"valid, CRLF lines", JoinLines(lines, "\r\n"), package_, &maker_, blake2b, SignatureVerdict::kValid},
        {"valid, a different untrusted comment", JoinLines({"untrusted comment: x", lines[1], lines[2], lines[3]}),
         package_, &maker_, blake2b, SignatureVerdict::kValid},
        // A digest that is none (of the wrong length) is taken again from the file.
        {"valid, digest not hexadecimal", signature, package_, &maker_, std::string(128, 'z'),
         SignatureVerdict::kValid},
        {"one byte of the package flipped", signature, altered, &maker_, "", SignatureVerdict::kInvalid},
        {"signature line flipped", FlipCharacter(signature, 1, 60), package_, &maker_, blake2b,
         SignatureVerdict::kInvalid},
        {"trusted comment altered", FlipCharacter(signature, 2, 20), package_, &maker_, blake2b,
         SignatureVerdict::kInvalid},
        {"global signature flipped", FlipCharacter(signature, 3, 40), package_, &maker_, blake2b,
         SignatureVerdict::kInvalid},
        {"another key's signature", otherSignature, package_, &maker_, blake2b, SignatureVerdict::kWrongKey},
        {"checked with another key", signature, package_, &other_, blake2b, SignatureVerdict::kWrongKey},
        {"another key's signature under the maker's key id", JoinLines(forged), package_, &maker_, blake2b,
         SignatureVerdict::kInvalid},
        {"truncated", signature.substr(0, signature.size() / 2), package_, &maker_, blake2b,
         SignatureVerdict::kMalformed},
        {"last line cut short", signature.substr(0, signature.size() - 6), package_, &maker_, blake2b,
         SignatureVerdict::kMalformed},
        {"no trusted comment", JoinLines({lines[0], lines[1]}), package_, &maker_, blake2b,
         SignatureVerdict::kMalformed},
        {"garbage", "<html><body>404 Not Found</body></html>\n", package_, &maker_, blake2b,
         SignatureVerdict::kMalformed},
        {"empty", "", package_, &maker_, blake2b, SignatureVerdict::kMalformed},
        {"the public key instead", makerPub_, package_, &maker_, blake2b, SignatureVerdict::kMalformed},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const Utils::UniqueFd fd(open(c.package.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_TRUE(fd);
      // The check reads with pread: wherever the descriptor stands, it stays.
      ASSERT_EQ(lseek(fd.Get(), 12345, SEEK_SET), 12345);
      EXPECT_EQ(VerifyPackageSignature(*c.key, c.signature, fd.Get(), c.blake2b), c.verdict);
      EXPECT_EQ(lseek(fd.Get(), 0, SEEK_CUR), 12345);
    }
  }
}

TEST_F(PackageSignatureTest, ThePreHashedFormTrustsTheDigestItIsGivenAndAnUnreadableFileIsSaidSo) {
  // The digest the download took is what is verified: a digest of other bytes fails even though
  // the file on disk is the signed one.
  std::string other = testsupport::ReadFile(package_);
  other[0] ^= 0x01;
  StreamDigest digest(DigestKind::kBlake2b512);
  digest.Update(other.data(), other.size());
  const Utils::UniqueFd readable(open(package_.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(VerifyPackageSignature(maker_, Signature("prehashed.minisig"), readable.Get(), digest.HexDigest()),
            SignatureVerdict::kInvalid);

  // A descriptor that can't be read (opened for writing only) gives no verdict on the package.
  const Utils::UniqueFd writeOnly(open(package_.c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(writeOnly);
  EXPECT_EQ(VerifyPackageSignature(maker_, Signature("prehashed.minisig"), writeOnly.Get(), ""),
            SignatureVerdict::kUnreadable);
  EXPECT_EQ(VerifyPackageSignature(maker_, Signature("legacy.minisig"), writeOnly.Get(), ""),
            SignatureVerdict::kUnreadable);
}

TEST_F(PackageSignatureTest, AnEmptyPackageIsSignedLikeAnyOther) {
  const std::string empty = folder_ + "/empty.exe";
  testsupport::WriteFile(empty, "");
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    ASSERT_TRUE(downloadtest::SignWithMinisign(makerKey_, empty, empty + ".minisig", legacy));
    const Utils::UniqueFd fd(open(empty.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(VerifyPackageSignature(maker_, testsupport::ReadFile(empty + ".minisig"), fd.Get(), ""),
              SignatureVerdict::kValid);
  }
}

TEST_F(PackageSignatureTest, KeysAreReadFromThePublicKeyFileOrItsBase64Line) {
  const std::vector<std::string> lines = LinesOf(makerPub_);
  ASSERT_EQ(lines.size(), 2u);
  const std::string base64 = lines[1];
  std::string wrongAlgorithm = Unbase64(base64);
  wrongAlgorithm[1] = 'X';
  struct Case {
    std::string what;
    std::string text;
    bool parses;
  };
  const Case cases[] = {
      {"the whole .pub file", makerPub_, true},
      {"the base64 line alone", base64, true},
      {"CRLF line ends", lines[0] + "\r\n" + lines[1] + "\r\n", true},
      {"surrounding white space", "  \n\t" + base64 + " \n\n", true},
      {"a first line that is no comment", "comment: x\n" + base64 + "\n", false},
      {"three lines", makerPub_ + base64 + "\n", false},
      {"another algorithm", Base64(wrongAlgorithm), false},
      {"one group short", base64.substr(0, base64.size() - 4), false},
      {"one group long", base64 + "AAAA", false},
      {"not base64", std::string(base64.size() - 1, '*') + "=", false},
      {"white space inside", base64.substr(0, 20) + " " + base64.substr(20), false},
      {"a signature instead", Signature("prehashed.minisig"), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<SignatureKey> key = ParseSignatureKey(c.text);
    ASSERT_EQ(key.has_value(), c.parses);
    if (!key) continue;
    EXPECT_EQ(key->keyId, maker_.keyId);
    EXPECT_EQ(key->publicKey, maker_.publicKey);
  }
  // The key is the one the signatures were made with.
  const Utils::UniqueFd fd(open(package_.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(VerifyPackageSignature(maker_, Signature("legacy.minisig"), fd.Get(), ""), SignatureVerdict::kValid);
}

// The check the downloaders make: the signature beside the package's final address, fetched and
// verified; none there is its own verdict, and the log says which address gave which verdict.
TEST_F(PackageSignatureTest, TheCheckFetchesTheSignatureBesideThePackageAndVerifiesIt) {
  service_.ServeFile(package_, "lumetravox_setup.exe");
  const std::string blake2b = FileDigest(package_, DigestKind::kBlake2b512);
  const Utils::UniqueFd fd(open(package_.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  struct Case {
    std::string served;  // empty: none
    SignatureVerdict verdict;
  };
  const Case cases[] = {
      {folder_ + "/prehashed.minisig", SignatureVerdict::kValid},
      {folder_ + "/legacy.minisig", SignatureVerdict::kValid},
      {folder_ + "/other.minisig", SignatureVerdict::kWrongKey},
      {makerKey_.publicPath, SignatureVerdict::kMalformed},
      {"", SignatureVerdict::kMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.served);
    service_.ServeSignature(c.served);
    testsupport::StderrCapture log;
    EXPECT_EQ(CheckPackageSignature(maker_, service_.PackageUrl(), fd.Get(), blake2b, TransferLimits{}, nullptr),
              c.verdict);
    EXPECT_NE(log.Finish().find(service_.PackageUrl() + ".minisig: " + SignatureVerdictName(c.verdict)),
              std::string::npos);
  }
}

}  // namespace
