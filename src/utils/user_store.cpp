#include "utils/user_store.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "utils/ini_file.h"
#include "utils/special_folders.h"

namespace Utils {

std::string UserStorePath() { return JoinPath(JoinPath(UserConfigDir(), "VemraSoft"), "registry.ini"); }

bool WriteUserStoreString(std::string_view keyPath, std::string_view name, std::string_view text) {
  return WriteUserStoreStrings(keyPath, {{name, text}});
}

bool WriteUserStoreStrings(std::string_view keyPath,
                           const std::vector<std::pair<std::string_view, std::string_view>>& values) {
  const std::string path = UserStorePath();
  std::error_code error;
  std::filesystem::create_directories(FolderOf(path), error);
  if (error) return false;
  IniFile store;
  if (PathExists(path)) {
    std::optional<IniFile> loaded = IniFile::Load(path);
    if (!loaded) return false;  // never replace a store we could not read
    store = std::move(*loaded);
  }
  for (const auto& [name, text] : values)
    if (!store.Set(keyPath, name, text)) return false;
  return store.Save(path);
}

bool ReadUserStoreString(std::string_view keyPath, std::string_view name, uint32_t& type, std::string& text) {
  const auto store = IniFile::Load(UserStorePath());
  if (!store) return false;
  const auto value = store->Get(keyPath, name);
  if (!value) return false;
  type = kRegSz;
  text = *value;
  return true;
}

bool WriteProductRegString(std::string_view name, std::string_view text) {
  return WriteUserStoreString(kProductRegKey, name, text);
}

bool ReadProductRegString(std::string_view name, uint32_t& type, std::string& text) {
  return ReadUserStoreString(kProductRegKey, name, type, text);
}

}  // namespace Utils
