#pragma once
// The publishing tool as a maker runs it, and what a release it published looks like from outside:
// its digests, its addresses, and what its signature says.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "download/minisign_keys.h"
#include "support/program_run.h"

namespace publishtest {

using testsupport::ProgramRun;
using testsupport::RunOptions;

inline const std::string kPublishTool = LUMETRAVOX_PUBLISH_TOOL;
inline constexpr char kPackageName[] = "lumetravox_setup.exe";
inline constexpr char kLink[] = "/software/226";

// A package's lower-case hexadecimal MD5 and SHA-256, and the addresses they give it.
struct Release {
  std::string md5;
  std::string sha256;
  int64_t size = 0;
  std::string Address(const std::string& name = kPackageName) const { return "/" + md5 + "/" + name; }
  std::string Sha256Address(const std::string& name = kPackageName) const { return "/" + sha256 + "/" + name; }
};
Release ReleaseOf(const std::string& packagePath);

// Runs the tool (args after the program) to its end.
std::unique_ptr<ProgramRun> RunPublish(const std::vector<std::string>& args, const RunOptions& options = {});

// The trusted comment of a minisign signature file ("" when it has none), and its time of signing.
std::string TrustedComment(const std::string& signaturePath);
uint64_t SignedAt(const std::string& signaturePath);

// Whether minisign itself accepts `signaturePath` for `file` under the public key file.
bool MinisignVerifies(const std::string& publicKeyPath, const std::string& file, const std::string& signaturePath);

// Every file under `folder` (relative paths, sorted) with its bytes: a folder's whole state.
std::vector<std::pair<std::string, std::string>> FolderContents(const std::string& folder);

// A maker's key pair, made by minisign, and a folder to publish into, which the tool creates.
class PublishTest : public testing::Test {
 protected:
  void SetUp() override;
  // The tool run on `package` with the maker's key into out_, `extra` arguments after.
  std::unique_ptr<ProgramRun> PublishRun(const std::string& package, const std::vector<std::string>& extra = {},
                                         const RunOptions& options = {}) const;
  // The same, expected to succeed: the release it published.
  Release Publish(const std::string& package) const;

  downloadtest::MinisignKey key_;
  std::string out_;
};

}  // namespace publishtest
