/*
 * Backs the publish tests: it computes a package's MD5, SHA-256 and size, runs the publishing tool
 * to its end, reads the trusted comment and signing time out of a minisign signature, asks
 * minisign itself to verify, and snapshots a folder. PublishTest::SetUp makes the key pair and the
 * output path that PublishRun passes to the tool on every run. Publish computes the returned
 * Release from the package's own bytes, not from what the tool wrote.
 */
#include "publish_fixture.h"

#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>

#include "support/scratch.h"

namespace publishtest {

namespace {

// Each digest byte becomes two lower-case characters, high nibble first, so 0xA7 gives "a7". MD5
// gives 32 characters and SHA-256 gives 64. length starts at 0 and is set by EVP_Digest.
std::string HexDigest(const EVP_MD* type, const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, type, nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) text += {kHex[digest[i] >> 4], kHex[digest[i] & 0xF]};
  return text;
}

}  // namespace

Release ReleaseOf(const std::string& packagePath) {
  const std::string bytes = testsupport::ReadFile(packagePath);
  return {HexDigest(EVP_md5(), bytes), HexDigest(EVP_sha256(), bytes), static_cast<int64_t>(bytes.size())};
}

std::unique_ptr<ProgramRun> RunPublish(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> command = {kPublishTool};
  command.insert(command.end(), args.begin(), args.end());
  auto run = std::make_unique<ProgramRun>(command, options);
  run->Finish();
  return run;
}

std::string TrustedComment(const std::string& signaturePath) {
  const std::string text = testsupport::ReadFile(signaturePath);
  constexpr char kMark[] = "\ntrusted comment: ";
  const size_t start = text.find(kMark);
  if (start == std::string::npos) return "";
  // sizeof counts the terminating null, so subtracting 1 puts `from` just past "trusted comment:
  // ". If no newline follows, find gives npos and substr takes the rest of the file.
  const size_t from = start + sizeof kMark - 1;
  return text.substr(from, text.find('\n', from) - from);
}

uint64_t SignedAt(const std::string& signaturePath) {
  const std::string comment = TrustedComment(signaturePath);
  // A missing comment, or one without the prefix, gives 0. stoull stops at the first non-digit, so
  // "timestamp:42\tfile:x" gives 42.
  if (!comment.starts_with("timestamp:")) return 0;
  return std::stoull(comment.substr(std::string("timestamp:").size()));
}

bool MinisignVerifies(const std::string& publicKeyPath, const std::string& file, const std::string& signaturePath) {
  ProgramRun verify({"minisign", "-V", "-p", publicKeyPath, "-m", file, "-x", signaturePath});
  return verify.Finish() == 0;
}

std::vector<std::pair<std::string, std::string>> FolderContents(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string relative = std::filesystem::relative(entry.path(), folder).string();
    // A folder gets the "<folder>" mark in place of bytes, so a new empty folder also changes the
    // snapshot. Sorting by path makes two snapshots of the same state compare equal whatever order
    // the iterator walked in.
    files.emplace_back(relative, entry.is_regular_file() ? testsupport::ReadFile(entry.path()) : "<folder>");
  }
  std::sort(files.begin(), files.end());
  return files;
}

void PublishTest::SetUp() {
  ASSERT_TRUE(downloadtest::MinisignAvailable()) << "minisign is not installed (./run deps installs it)";
  key_ = downloadtest::MakeMinisignKey();
  ASSERT_FALSE(key_.publicLine.empty());
  // The path is only computed here; the releases folder itself does not exist until the tool
  // creates it.
  out_ = testsupport::NewFolder("www") + "/releases";
}

std::unique_ptr<ProgramRun> PublishTest::PublishRun(const std::string& package, const std::vector<std::string>& extra,
                                                    const RunOptions& options) const {
  std::vector<std::string> args = {package, "--key", key_.secretPath, "--out", out_};
  args.insert(args.end(), extra.begin(), extra.end());
  return RunPublish(args, options);
}

Release PublishTest::Publish(const std::string& package) const {
  const auto run = PublishRun(package);
  // EXPECT rather than ASSERT: a failed run is reported but the test goes on, and the Release
  // still comes from the package bytes.
  EXPECT_EQ(run->Finish(), 0) << run->Both();
  return ReleaseOf(package);
}

}  // namespace publishtest
