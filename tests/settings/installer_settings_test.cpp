#include "settings/installer_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "public_keys.h"
#include "settings/service_endpoints.h"
#include "support/scratch.h"
#include "utils/system_info.h"

namespace {

using namespace std::string_literals;

// An installer "executable" in its own folder, with or without a settings file beside it.
struct InstallerFolder {
  std::string dir = testsupport::NewFolder("installer");
  std::string exe = dir + "/lumetravox_setup.exe";

  InstallerSettings Load(const std::optional<std::string>& settingsFile) const {
    if (settingsFile) testsupport::WriteFile(dir + "/VemraInstallerConfig.ini", *settingsFile);
    InstallerSettings settings;
    LoadSettingsFile(settings, exe);
    return settings;
  }
};

TEST(SettingsFileTest, DefaultsWithoutAFile) {
  const InstallerSettings s = InstallerFolder().Load(std::nullopt);
  EXPECT_EQ(s.ExeName, "lumetravox_setup.exe");
  EXPECT_EQ(s.DownloadUrl, kDefaultDownloadUrl);
  EXPECT_EQ(s.DownloadType, 1);
  EXPECT_FALSE(s.IsCheckNet);
  EXPECT_TRUE(s.IsEnableAppSensors);
  EXPECT_DOUBLE_EQ(s.DownloadScale, 0.7);
  EXPECT_EQ(s.DlAppNameSuffix, ".downloader");
  EXPECT_EQ(s.m_DlAppVersion, "");
  EXPECT_EQ(s.InstCmd, "");
  EXPECT_EQ(s.ProductId, "lumetravox");
  EXPECT_EQ(s.ProductVersion, "1.7.9");
  EXPECT_TRUE(s.CurlReady);
  EXPECT_EQ(s.AbGroup, "IN");
  EXPECT_EQ(s.CollectorUrl, "");  // the tracker's built-in collector
  EXPECT_EQ(s.SignatureKey, LUMETRAVOX_BUILT_IN_SIGNATURE_KEY);
  EXPECT_EQ(s.MaxSpeed, 0);
  EXPECT_TRUE(s.FileProblems.empty());
  EXPECT_EQ(std::string(kDefaultDownloadUrl).rfind("http://", 0), 0u);
  EXPECT_EQ(std::string(kDefaultDownloadUrl).find("${ROUTE}"), std::string::npos);
  EXPECT_NE(std::string(kDefaultDownloadUrl).find("/software/226"), std::string::npos);
}

TEST(SettingsFileTest, FileValues) {
  struct Case {
    std::string file;
    std::function<void(const InstallerSettings&)> check;
    std::vector<std::string> problems = {};
  };
  const std::string longValue(300, 'x');
  const std::string longChinese = std::string(258, 'a') + "澜音";
  const Case cases[] = {
      {"[Install]\n",
       [](auto& s) {
         EXPECT_TRUE(s.IsCheckNet);  // the file's default differs from the built-in one
         EXPECT_EQ(s.DownloadType, 1);
         EXPECT_TRUE(s.IsEnableAppSensors);
         EXPECT_DOUBLE_EQ(s.DownloadScale, 0.7);
         EXPECT_EQ(s.DownloadUrl, kDefaultDownloadUrl);
       }},
      {"", [](auto& s) { EXPECT_TRUE(s.IsCheckNet); }},  // exists but holds nothing
      {"[Install]\nIsCheckNet=TRUE\nIsEnableAppSensors=1\n",
       [](auto& s) {
         EXPECT_FALSE(s.IsCheckNet);
         EXPECT_FALSE(s.IsEnableAppSensors);
       }},
      {"[Install]\nDownloadScale=abc\n", [](auto& s) { EXPECT_DOUBLE_EQ(s.DownloadScale, 0.0); }},
      {"[Install]\nDownloadScale=0.5x\n", [](auto& s) { EXPECT_DOUBLE_EQ(s.DownloadScale, 0.5); }},
      {"[Install]\nDownloadScale=1e999\nDownloadType=99999999999\n",
       [](auto& s) {
         EXPECT_TRUE(std::isfinite(s.DownloadScale));
         EXPECT_EQ(s.DownloadType, INT32_MAX);
       }},
      {"[Install]\nDownloadType=abc\n", [](auto& s) { EXPECT_EQ(s.DownloadType, 0); }},
      {"[Install]\nDownloadType= 3rd\n", [](auto& s) { EXPECT_EQ(s.DownloadType, 3); }},
      {"[install]\ndownloadtype=2\nDlAppNameSuffix=.x\nm_DlAppVersion=2.0\nInstCmd=-a=b\n",
       [](auto& s) {
         EXPECT_EQ(s.DownloadType, 2);
         EXPECT_EQ(s.DlAppNameSuffix, ".x");
         EXPECT_EQ(s.m_DlAppVersion, "2.0");
         EXPECT_EQ(s.InstCmd, "-a=b");
       }},
      {"[Install]\nInstCmd=" + longValue + "\n", [&](auto& s) { EXPECT_EQ(s.InstCmd, longValue.substr(0, 259)); }},
      {"[Install]\nInstCmd=" + longChinese + "\n",
       [&](auto& s) { EXPECT_EQ(s.InstCmd, std::string(258, 'a') + "澜"); }},  // 259 characters, not bytes
      {"[Other]\nDownloadType=3\n", [](auto& s) { EXPECT_EQ(s.DownloadType, 1); }},  // missing section
      {"[Install]\nCollectorUrl = http://127.0.0.1:8106/sa?project=我的 \n",
       [](auto& s) { EXPECT_EQ(s.CollectorUrl, "http://127.0.0.1:8106/sa?project=我的"); }},
      {"[Install]\nCollectorUrl=" + longChinese + "\n",
       [&](auto& s) { EXPECT_EQ(s.CollectorUrl, std::string(258, 'a') + "澜"); }},
      {"[Install]\nDownloadType=2\n", [](auto& s) { EXPECT_EQ(s.CollectorUrl, ""); }},
      {"\x00\x01\xFF\xFE garbage [[ ==\n\x89PNG\r\n"s, [](auto& s) {
         EXPECT_TRUE(s.IsCheckNet);
         EXPECT_EQ(s.DownloadType, 1);
       }},
      {"[Install]\nDownloadUrl=" + std::string(1 << 20, 'h') + "\nDownloadType=3\n",  // a huge line
       [](auto& s) {
         EXPECT_EQ(s.DownloadUrl.size(), 259u);
         EXPECT_EQ(s.DownloadType, 3);
       }},
      {"[Install]\nDownloadUrl=http://x/${ROUTE}/a/${ROUTE}\n",
       [](auto& s) { EXPECT_EQ(s.DownloadUrl, "http://x/download_silent/a/download_silent"); }},
      {"[Install]\nDownloadUrl=http://x/${ROUTE}  https://y/${ROUTE}\n",
       [](auto& s) { EXPECT_EQ(s.DownloadUrl, "http://x/download_silent  https://y/download_silent"); }},
      {"[Install]\nMaxSpeed=512K\n", [](auto& s) { EXPECT_EQ(s.MaxSpeed, 512 * 1024); }},
      {"[Install]\nmaxspeed = 2m \n", [](auto& s) { EXPECT_EQ(s.MaxSpeed, 2 * 1048576); }},
      {"[Install]\nMaxSpeed=300\n", [](auto& s) { EXPECT_EQ(s.MaxSpeed, 300); }},
      {"[Install]\nMaxSpeed=\n", [](auto& s) { EXPECT_EQ(s.MaxSpeed, 0); }},  // empty: no limit, no complaint
      // A speed that can't be read: no limit, and a problem for start-up to weigh.
      {"[Install]\nMaxSpeed=10x\n",
       [](auto& s) { EXPECT_EQ(s.MaxSpeed, 0); },
       {"VemraInstallerConfig.ini: bad value for MaxSpeed: \"10x\" (expected bytes per second, N, NK or NM, 0 for "
        "no limit)"}},
      {"[Install]\nMaxSpeed=-1\nDownloadType=3\n",
       [](auto& s) {
         EXPECT_EQ(s.MaxSpeed, 0);
         EXPECT_EQ(s.DownloadType, 3);  // the rest of the file still counts
       },
       {"VemraInstallerConfig.ini: bad value for MaxSpeed: \"-1\" (expected bytes per second, N, NK or NM, 0 for "
        "no limit)"}},
      {"[Install]\nSignatureKey=" + std::string(kMinisignKeyQ) + "\n",
       [](auto& s) { EXPECT_EQ(s.SignatureKey, kMinisignKeyQ); }},
      // A key that isn't one stays as written, so a package checked against it is refused.
      {"[Install]\nSignatureKey=RWQ-not-a-key\nMaxSpeed=1G\n",
       [](auto& s) { EXPECT_EQ(s.SignatureKey, "RWQ-not-a-key"); },
       {"VemraInstallerConfig.ini: bad value for SignatureKey: \"RWQ-not-a-key\" (expected a minisign public key, "
        "the line beginning RW of the maker's .pub file)",
        "VemraInstallerConfig.ini: bad value for MaxSpeed: \"1G\" (expected bytes per second, N, NK or NM, 0 for "
        "no limit)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.substr(0, 80));
    const InstallerSettings s = InstallerFolder().Load(c.file);
    c.check(s);
    EXPECT_EQ(s.FileProblems, c.problems);
  }
}

TEST(CommandLineTest, SwitchesOverrideAndFirstOccurrenceWins) {
  struct Case {
    std::vector<std::string> args;
    std::function<void(const InstallerSettings&)> check;
  };
  const Case cases[] = {
      {{"-downloadtype=2", "-downloadtype=3"}, [](auto& s) { EXPECT_EQ(s.DownloadType, 2); }},
      {{"-instcmd=-a=b"}, [](auto& s) { EXPECT_EQ(s.InstCmd, "-a=b"); }},
      {{"-ischecknet"}, [](auto& s) { EXPECT_FALSE(s.IsCheckNet); }},  // no '=': not this switch
      {{"-ischecknet=true", "-isenableappsensors=True"},
       [](auto& s) {
         EXPECT_TRUE(s.IsCheckNet);
         EXPECT_FALSE(s.IsEnableAppSensors);
       }},
      {{"-downloadtype", "3"}, [](auto& s) { EXPECT_EQ(s.DownloadType, 0); }},  // a key with an empty value
      {{"-downloadtype=", "3"}, [](auto& s) { EXPECT_EQ(s.DownloadType, 0); }},
      {{"-downloadtype=x7"}, [](auto& s) { EXPECT_EQ(s.DownloadType, 0); }},
      {{"-downloadurl="}, [](auto& s) { EXPECT_EQ(s.DownloadUrl, ""); }},
      {{"-downloadurl=http://h/${ROUTE}?x=1"}, [](auto& s) { EXPECT_EQ(s.DownloadUrl, "http://h/download_silent?x=1"); }},
      {{"-downloadscale=0.25"}, [](auto& s) { EXPECT_DOUBLE_EQ(s.DownloadScale, 0.25); }},
      {{"-downloadscale=abc"}, [](auto& s) { EXPECT_DOUBLE_EQ(s.DownloadScale, 0.7); }},
      {{"-dlappnamesuffix=", "-dlappversion=3.1"},
       [](auto& s) {
         EXPECT_EQ(s.DlAppNameSuffix, "");
         EXPECT_EQ(s.m_DlAppVersion, "3.1");
       }},
      {{"-DownloadType=3"}, [](auto& s) { EXPECT_EQ(s.DownloadType, 1); }},  // keys are case-sensitive
      {{"-collectorurl=http://127.0.0.1:1/sa?a=b", "-collectorurl=http://other/"},
       [](auto& s) { EXPECT_EQ(s.CollectorUrl, "http://127.0.0.1:1/sa?a=b"); }},
      {{"-collectorurl"}, [](auto& s) { EXPECT_EQ(s.CollectorUrl, ""); }},
      {{"-CollectorUrl=http://x/"}, [](auto& s) { EXPECT_EQ(s.CollectorUrl, ""); }},
      {{"-silent=true", "-installdir=/srv/apps", "-dsc=false", "-ssc=false", "-proxy=direct", "-logfile=/tmp/l"},
       [](auto& s) {
         EXPECT_TRUE(s.Silent);
         EXPECT_EQ(s.InstallDirSwitch, "/srv/apps");
         EXPECT_FALSE(s.DesktopShortcut);
         EXPECT_FALSE(s.QuickLaunch);
         EXPECT_EQ(s.Proxy, "direct");
         EXPECT_EQ(s.LogFile, "/tmp/l");
         EXPECT_FALSE(s.ShowHelp);
       }},
      {{"-maxspeed=1M"}, [](auto& s) { EXPECT_EQ(s.MaxSpeed, 1048576); }},
      {{"-maxspeed=0", "-maxspeed=5K"}, [](auto& s) { EXPECT_EQ(s.MaxSpeed, 0); }},
      {{"-maxspeed=fast"}, [](auto& s) { EXPECT_EQ(s.MaxSpeed, 0); }},
      {{"-scale=2.25"}, [](auto& s) { EXPECT_DOUBLE_EQ(s.WindowScale, 2.25); }},
      {{"-scale=1.3"}, [](auto& s) { EXPECT_DOUBLE_EQ(s.WindowScale, 0); }},  // the desktop's scale stays in force
      {{"-downloadurl=http://a/${ROUTE} http://b/${ROUTE}"},
       [](auto& s) { EXPECT_EQ(s.DownloadUrl, "http://a/download_silent http://b/download_silent"); }},
      {{"-silent=TRUE", "-dsc=true", "--help"},
       [](auto& s) {
         EXPECT_FALSE(s.Silent);  // exactly "true"
         EXPECT_TRUE(s.DesktopShortcut);
         EXPECT_TRUE(s.QuickLaunch);
         EXPECT_TRUE(s.ShowHelp);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    InstallerSettings s;
    CommandLineArgs args;
    std::vector<std::string> all = {"/opt/installer/lumetravox_setup.exe"};
    all.insert(all.end(), c.args.begin(), c.args.end());
    ApplyCommandLine(s, all, args);
    c.check(s);
  }
}

TEST(CommandLineTest, BuildsTheSwitchMapIncludingTheProgramPath) {
  InstallerSettings s;
  CommandLineArgs args;
  ApplyCommandLine(s, {"/opt/setup.exe", "-a=1=2", "-a=3", "plain", "x=y", "-b"}, args);
  const CommandLineArgs expected = {
      {"/opt/setup.exe", ""}, {"-a", "1=2"}, {"plain", ""}, {"x=y", ""}, {"-b", ""}};
  EXPECT_EQ(args, expected);
}

TEST(CommandLineTest, SwitchWinsOverTheSettingsFile) {
  InstallerSettings s = InstallerFolder().Load(
      "[Install]\nIsEnableAppSensors=false\nDownloadType=3\nCollectorUrl=http://file/sa\n");
  CommandLineArgs args;
  ApplyCommandLine(s, {"setup", "-isenableappsensors=true", "-downloadtype=2", "-collectorurl=http://switch/sa"}, args);
  EXPECT_TRUE(s.IsEnableAppSensors);
  EXPECT_EQ(s.DownloadType, 2);
  EXPECT_EQ(s.CollectorUrl, "http://switch/sa");
}

// What a maker built in stays unless the switch replaces it: the file beside the program may have
// been dropped there by anyone, so its key counts only in a build without one. An empty value
// anywhere leaves the key in force, and a text that is no key stays as written rather than
// turning the check off.
TEST(CommandLineTest, SignatureKeyOfTheBuildTheFileAndTheSwitch) {
  const std::string builtIn = kMinisignKeyQ, other = kMinisignKeyR;
  const std::string publicKeyFile = "untrusted comment: minisign public key 513A496B1A2E5D78\n" + other + "\n";
  const std::string ignored =
      "VemraInstallerConfig.ini: SignatureKey is ignored: this installer has its maker's key built in, which only "
      "-signaturekey= replaces";
  struct Case {
    std::string builtIn;
    std::optional<std::string> fileKey;
    std::vector<std::string> switches;
    std::string expected;
    std::vector<std::string> notices = {};
  };
  const Case cases[] = {
      {builtIn, std::nullopt, {}, builtIn},
      {builtIn, "", {}, builtIn},
      {builtIn, other, {}, builtIn, {ignored}},
      {builtIn, "RWQ-not-a-key", {}, builtIn, {ignored}},  // ignored, not a reason to stop
      {builtIn, builtIn, {}, builtIn},                      // the same key: nothing to say
      {builtIn, std::nullopt, {"-signaturekey="}, builtIn},
      {builtIn, std::nullopt, {"-signaturekey"}, builtIn},
      {builtIn, other, {"-signaturekey="}, builtIn, {ignored}},
      {builtIn, other, {"-signaturekey=" + other}, other, {ignored}},
      {builtIn, std::nullopt, {"-signaturekey=" + publicKeyFile}, other},  // -signaturekey="$(cat maker.pub)"
      {builtIn, std::nullopt, {"-signaturekey=" + other, "-signaturekey=" + builtIn}, other},
      {builtIn, std::nullopt, {"-signaturekey=RWQ-not-a-key"}, "RWQ-not-a-key"},
      // A build without a key: the file may ask for signed packages, and the switch wins over it.
      {"", other, {}, other},
      {"", other, {"-signaturekey=" + builtIn}, builtIn},
      {"", "", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.switches) + " file: " + c.fileKey.value_or("(none)") +
                 " built in: " + c.builtIn);
    InstallerFolder folder;
    if (c.fileKey) testsupport::WriteFile(folder.dir + "/VemraInstallerConfig.ini", "[Install]\nSignatureKey=" + *c.fileKey + "\n");
    InstallerSettings s;
    s.SignatureKey = c.builtIn;  // as a build with -DLUMETRAVOX_SIGNATURE_KEY=... starts
    LoadSettingsFile(s, folder.exe);
    std::vector<std::string> arguments = {folder.exe};
    arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
    CommandLineArgs args;
    ApplyCommandLine(s, arguments, args);
    EXPECT_EQ(s.SignatureKey, c.expected);
    EXPECT_EQ(s.FileNotices, c.notices);
    EXPECT_TRUE(s.FileProblems.empty());
  }
}

TEST(CommandLineTest, SpeedOfTheSwitchWinsOverTheFile) {
  struct Case {
    std::vector<std::string> switches;
    int64_t expected;
  };
  const Case cases[] = {
      {{}, 512 * 1024},
      {{"-maxspeed=2K"}, 2048},
      {{"-maxspeed=0"}, 0},
      {{"-maxspeed=2.5M"}, 512 * 1024},  // refused at start-up; the window keeps the file's
  };
  for (const Case& c : cases) {
    InstallerSettings s = InstallerFolder().Load("[Install]\nMaxSpeed=512k\n");
    std::vector<std::string> arguments = {"setup"};
    arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
    CommandLineArgs args;
    ApplyCommandLine(s, arguments, args);
    EXPECT_EQ(s.MaxSpeed, c.expected) << testing::PrintToString(c.switches);
  }
}

TEST(DownloadRouteTest, ServicesAreTheAddressesBetweenBlanks) {
  using List = std::vector<std::string>;
  EXPECT_EQ(DownloadServices(""), List{});
  EXPECT_EQ(DownloadServices(" \t "), List{});
  EXPECT_EQ(DownloadServices(kDefaultDownloadUrl), List{kDefaultDownloadUrl});
  EXPECT_EQ(DownloadServices("  http://a/226 \t\thttps://b:8080/x?y=1  http://c/ "),
            (List{"http://a/226", "https://b:8080/x?y=1", "http://c/"}));
}

TEST(DownloadRouteTest, RouteFollowsTheSystem) {
  struct Case {
    const char* version;
    bool is64;
    const char* url;
    const char* resolved;
  };
  const Case cases[] = {
      {"XP", false, "http://h/${ROUTE}/${ROUTE}", "http://h/download_silent_xp/download_silent_xp"},
      {"XP+", true, "http://h/${ROUTE}", "http://h/download_silent_xp"},
      {"2K", false, "http://h/${ROUTE}", "http://h/download_silent"},
      {"10", true, "http://h/${ROUTE}/${ROUTE}", "http://h/download_silent/download_silent"},  // 479 has no 64-bit package
      {"XP", false, "http://h/no-placeholder", "http://h/no-placeholder"},
  };
  for (const Case& c : cases) {
    Utils::SetSystemIdentityOverride(Utils::SystemIdentity{"Windows", c.version, c.is64});
    EXPECT_EQ(ResolveDownloadRoute(c.url), c.resolved) << c.version;
  }
  Utils::SetSystemIdentityOverride(std::nullopt);
  EXPECT_EQ(ResolveDownloadRoute("${ROUTE}"), "download_silent");  // this system

  EXPECT_EQ(DownloadRouteName("10", true, 267), "download_silent_64");
  EXPECT_EQ(DownloadRouteName("10", false, 267), "download_silent");
  EXPECT_EQ(DownloadRouteName("XP-", true, 267), "download_silent_xp");
  EXPECT_EQ(DownloadRouteName("10", true, SoftwareNumber), "download_silent");
}

}  // namespace
