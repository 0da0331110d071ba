#include "app/usage.h"

#include <algorithm>
#include <cstring>
#include <string>

#ifndef LUMETRAVOX_LIBRARY_VERSIONS
#include <SDL.h>
#include <archive.h>
#include <curl/curl.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <pugixml.hpp>
#endif

#include "settings/switch_table.h"

namespace App {
namespace {

// The settings file holds the same settings under its own names; the switches win over it.
constexpr char kSettingsFile[] =
    "The file VemraInstallerConfig.ini beside the program, section [Install], may set DownloadUrl,\n"
    "DownloadType, DownloadScale, IsCheckNet, IsEnableAppSensors, CollectorUrl, InstCmd, DlAppNameSuffix,\n"
    "m_DlAppVersion, MaxSpeed (as -maxspeed) and SignatureKey (as -signaturekey); a switch wins over it.\n"
    "Its SignatureKey is ignored when the installer has its maker's key built in. The file is not read\n"
    "at all when it belongs to another user than the one running (or root), or its group or others can\n"
    "write it.\n"
    "DownloadUrl, like -downloadurl, may name several services separated by spaces: each is asked\n"
    "in turn while the ones before it fail.\n";

constexpr char kExitCodes[] =
    "Exit codes:\n"
    "  0    installed (or updated)\n"
    "  2    a check refused: the product or its uninstaller runs, the folder is invalid, less than 1 GiB\n"
    "       is free, or the network check objected\n"
    "  3    the download failed (the reason on standard error)\n"
    "  4    the setup package reported failure or crashed\n"
    "  5    the old version's uninstaller failed\n"
    "  6    cancelled (SIGINT or SIGTERM); a second one while the package runs ends the package\n"
    "  7    installed, but the record of the installation could not be written\n"
    "  64   an unknown switch, a bad value, or a bad MaxSpeed or SignatureKey in the settings file;\n"
    "       nothing was started (no result line)\n"
    "  73   the lock can't be had, and not because another installer runs (a link or another\n"
    "       user's file in its place); nothing was started (no result line)\n"
    "  255  another installer is running (no result line)\n";

// The libraries the program runs with, on one line as `curl -V` has it, for whoever has to tell
// whether a security fix is in. The single file has them inside: its build names the Debian source
// packages and versions they were made from. Otherwise they are the machine's, asked where the
// library can tell its own version and as compiled against where it can't.
std::string LibraryVersions() {
#ifdef LUMETRAVOX_LIBRARY_VERSIONS
  return "Libraries (Debian sources): " LUMETRAVOX_LIBRARY_VERSIONS;
#else
  SDL_version sdl;
  SDL_GetVersion(&sdl);
  const int archive = archive_version_number();
  const char* lzma = archive_liblzma_version();
  return std::string("Libraries: ") + curl_version() + " SDL/" + std::to_string(sdl.major) + "." +
         std::to_string(sdl.minor) + "." + std::to_string(sdl.patch) + " FreeType/" +
         std::to_string(FREETYPE_MAJOR) + "." + std::to_string(FREETYPE_MINOR) + "." +
         std::to_string(FREETYPE_PATCH) + " libarchive/" + std::to_string(archive / 1000000) + "." +
         std::to_string(archive / 1000 % 1000) + "." + std::to_string(archive % 1000) +
         (lzma ? std::string(" liblzma/") + lzma : std::string()) + " pugixml/" +
         std::to_string(PUGIXML_VERSION / 1000) + "." + std::to_string(PUGIXML_VERSION / 10 % 100);
#endif
}

}  // namespace

std::string UsageText(const std::string& programName) {
  std::string text = "Usage: " + programName + " [switches]\n\n" +
                     "Installs 澜音工坊. With -silent=true it runs without a window and prints\n"
                     "  progress <percent> <download|setup>\n"
                     "  result <code> <text>\n"
                     "on standard output; messages go to standard error.\n\nSwitches:\n";
  size_t width = 0;
  for (const SwitchInfo& info : KnownSwitches())
    if (info.meaning) width = std::max(width, std::strlen(info.name) + std::strlen(info.valueHint));
  for (const SwitchInfo& info : KnownSwitches()) {
    if (!info.meaning) continue;
    const std::string form = std::string(info.name) + info.valueHint;
    text += "  " + form + std::string(width + 2 - form.size(), ' ') + info.meaning + "\n";
  }
  return text + "\n" + kSettingsFile + "\n" + kExitCodes + "\n" + LibraryVersions() + "\n";
}

}  // namespace App
