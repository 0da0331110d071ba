#pragma once
// The window's side of the system window that shows it: the host that carries out window-level
// requests, the title the system shows, whether the window takes input (a window whose modal
// dialog is open doesn't), and its close request with the close code.
#include <string>

#include "ui/window_host.h"

namespace SkinUI {

class CNativeWindow {
 public:
  void SetHost(IWindowHost* host) { host_ = host; }
  IWindowHost* Host() const { return host_; }

  // What the system shows as the window's name (task switching, accessibility), even where the
  // skin draws no title.
  const std::string& Title() const { return title_; }
  void SetTitle(std::string title);

  void ShowWindow();
  // Asks the window to end; the first code asked for reaches whoever runs it modally.
  void Close(int code = 0);
  bool IsClosing() const { return closing_; }
  int CloseCode() const { return closeCode_; }
  void Minimize();
  void Maximize();
  void Restore();

  // While disabled, the window's mouse and keys are ignored.
  void SetInputEnabled(bool enabled) { inputEnabled_ = enabled; }
  bool IsInputEnabled() const { return inputEnabled_; }
  // Raises the window and gives it the keyboard.
  void ActivateWindow();

 protected:
  ~CNativeWindow() = default;

 private:
  IWindowHost* host_ = nullptr;
  std::string title_;
  bool closing_ = false;
  int closeCode_ = 0;
  bool inputEnabled_ = true;
};

}  // namespace SkinUI
