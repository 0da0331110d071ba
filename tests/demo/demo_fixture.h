#pragma once
// What the demo's tests share: the demo link service as its own process, the two forms of the demo
// package the build makes (the compiled program and the same program as the payload of a
// self-extracting shell script, both signed with the build's demo key), and the installed product.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/program_output.h"
#include "support/scratch.h"

namespace demo_fixture {

inline const std::string kLinkService = LUMETRAVOX_DEMO_LINK_SERVICE;
inline const std::string kPackage = LUMETRAVOX_DEMO_PACKAGE;
inline const std::string kScriptPackage = LUMETRAVOX_DEMO_SCRIPT_PACKAGE;
inline const std::string kPublicKey = LUMETRAVOX_DEMO_PUBLIC_KEY;
inline constexpr char kServedName[] = "lumetravox_setup.exe";

enum class Form { kProgram, kScript };

inline const std::string& PackageIn(Form form) { return form == Form::kProgram ? kPackage : kScriptPackage; }
inline const char* NameOf(Form form) { return form == Form::kProgram ? "Program" : "Script"; }

// A download type and the form of the package the service serves.
struct Delivery {
  friend void PrintTo(const Delivery& delivery, std::ostream* out) { *out << delivery.Name(); }
  std::string Name() const { return "Type" + std::to_string(downloadType) + "_" + NameOf(form); }
  int downloadType;
  Form form;
};

inline const std::vector<Delivery> kEveryDelivery = {{1, Form::kProgram}, {2, Form::kProgram}, {3, Form::kProgram},
                                                     {1, Form::kScript},  {2, Form::kScript},  {3, Form::kScript}};

inline std::string NameOfDelivery(const testing::TestParamInfo<Delivery>& info) { return info.param.Name(); }

// The base64 line of the demo key's public half, as `./run demo` passes it.
inline std::string PublicKeyLine() {
  const std::string publicKey = testsupport::ReadFile(kPublicKey);
  const size_t line = publicKey.find('\n') + 1;
  return publicKey.substr(line, publicKey.find('\n', line) - line);
}

// Loopback only: a proxy of the machine must not see the downloads.
inline void WithoutProxies() {
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
    unsetenv(name);
  unsetenv("WAYLAND_DISPLAY");
}

// The demo link service serving a demo package, as `./run demo` starts it.
class DemoService {
 public:
  explicit DemoService(const std::string& package = kPackage)
      : program_({kLinkService, "--file", package, "--name", kServedName}, "") {
    const std::string line = program_.WaitFor("listening ", 30);
    if (line.empty()) ADD_FAILURE() << "the service did not start:\n" << program_.Output();
    url_ = line.substr(std::string("listening ").size());
  }
  const std::string& Url() const { return url_; }
  std::string Origin() const { return url_.substr(0, url_.find("/software/")); }
  testsupport::ChildProgram& Program() { return program_; }

 private:
  testsupport::ChildProgram program_;
  std::string url_;
};

// Runs the installed product without a display: it says that it is installed and ends with 0.
inline void ExpectProductRuns(const std::string& product) {
  testsupport::ChildProgram run({product}, "");
  EXPECT_EQ(run.WaitFor("澜音工坊 已安装"), "澜音工坊 已安装") << run.Output();
  EXPECT_EQ(run.Finish(10), 0);
}

}  // namespace demo_fixture
