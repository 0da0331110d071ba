// The installer program itself against the demo service, unattended, as an administrator's script
// runs it: with each downloader and either form of the demo package it downloads, verifies the
// package against the demo key, runs it and records the product.
#include <gtest/gtest.h>

#include <string>

#include "demo_fixture.h"
#include "support/program_output.h"
#include "support/scratch.h"
#include "utils/user_store.h"

namespace {

using namespace demo_fixture;

class DemoUnattendedTest : public testing::TestWithParam<Delivery> {};

TEST_P(DemoUnattendedTest, InstallsAndRecordsTheProduct) {
  WithoutProxies();
  DemoService service(PackageIn(GetParam().form));
  const std::string parent = testsupport::NewFolder("apps") + "/Vemra Apps";
  testsupport::ChildProgram installer({LUMETRAVOX_INSTALLER, "-silent=true", "-downloadurl=" + service.Url(),
                                       "-downloadtype=" + std::to_string(GetParam().downloadType),
                                       "-signaturekey=" + PublicKeyLine(), "-installdir=" + parent,
                                       "-isenableappsensors=false", "-instcmd=-pace=0"},
                                      "");
  const std::string result = installer.WaitFor("result ", 90);
  EXPECT_EQ(installer.Finish(30), 0) << installer.Output();
  EXPECT_EQ(result.rfind("result 0 ", 0), 0u) << installer.Output();

  const std::string folder = parent + "/lumetravox";
  uint32_t type = 0;
  std::string recorded;
  EXPECT_TRUE(Utils::ReadProductRegString("InstallPath", type, recorded));
  EXPECT_EQ(recorded, folder);
  EXPECT_FALSE(testsupport::Exists(folder + "/__Package_lumetravox.exe"));
  ExpectProductRuns(folder + "/lumetravox.exe");
}

INSTANTIATE_TEST_SUITE_P(Deliveries, DemoUnattendedTest, testing::ValuesIn(kEveryDelivery), NameOfDelivery);

}  // namespace
