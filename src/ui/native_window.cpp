/*
 * Keeps the window's title and close state and forwards window-level requests to the host. With no
 * host set, only the local state changes.
 */
#include "ui/native_window.h"

#include <utility>

namespace SkinUI {

void CNativeWindow::SetTitle(std::string title) {
  title_ = std::move(title);
  if (host_) host_->SetTitle(title_);
}

void CNativeWindow::ShowWindow() {
  if (host_) host_->ShowWindow();
}

void CNativeWindow::Close(int code) {
  // Later calls are ignored, so the first code is the one kept.
  if (closing_) return;
  closing_ = true;
  closeCode_ = code;
  if (host_) host_->CloseWindow(code);
}

void CNativeWindow::Minimize() {
  if (host_) host_->MinimizeWindow();
}

void CNativeWindow::Maximize() {
  if (host_) host_->MaximizeWindow();
}

void CNativeWindow::Restore() {
  if (host_) host_->RestoreWindow();
}

void CNativeWindow::ActivateWindow() {
  if (host_) host_->ActivateWindow();
}

}  // namespace SkinUI
