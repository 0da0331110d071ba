#pragma once
// The folder chooser of the custom page: the desktop portal's FileChooser over the user's D-Bus
// when the session has one, else zenity. Either runs the owner window's messages while it waits,
// so the window keeps drawing and handling what workers post.
#include <functional>
#include <optional>
#include <string>

#include "ui/skin_window.h"

// Picks a folder for the custom page; nullopt when the user cancelled or no picker is available.
using FolderPicker = std::function<std::optional<std::string>(SkinUI::SkinWindowBase& owner)>;

// The folder picker of a desktop: the portal's FileChooser over D-Bus, else zenity; nullopt when
// the user cancelled or neither is there.
std::optional<std::string> PickFolderFromDesktop(SkinUI::SkinWindowBase& owner);
