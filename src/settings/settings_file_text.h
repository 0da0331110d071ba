#pragma once
// Reading VemraInstallerConfig.ini only when it speaks for whoever runs the installer. The file
// sits beside the program, and a program is often started from a folder anyone can drop files
// into (a browser's download folder takes whatever a page sends): a file another user made, or
// one that others could have rewritten, would let them choose where the package comes from.
#include <string>

struct SettingsFileText {
  enum class State {
    kMissing,  // no file: the built-in defaults stay, silently
    kRead,     // `text` holds the file (empty for a file of ours that can't be read)
    kRefused,  // the file is not read at all; `refusal` says why in a few words
  };
  State state = State::kMissing;
  std::string text;
  std::string refusal;
};

// The file at `path`, opened without following a link and without waiting on a FIFO, and judged
// by the descriptor that is read, so that nothing swapped in between the check and the read is
// taken: it must be a regular file owned by the effective user or by root, which neither others
// nor a group with anyone else in it may write (a group-writable file in its owner's own group, as
// a umask of 002 makes them, is still the owner's alone). A file too large for a settings file
// reads as empty.
SettingsFileText ReadSettingsFileText(const std::string& path);
