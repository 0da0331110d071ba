#pragma once
// The base of every installer window: a skin window that knows where its skin lives (the package
// inside the executable and the markup file in it), never closes on Escape, and wears the drop
// shadow its skin's Window element asks for.
#include <memory>
#include <string>
#include <string_view>

#include "ui/frame_shadow.h"
#include "ui/skin_window.h"
#include "ui/window_host.h"

namespace SkinUI {

// The skin is a package stored as a resource of the executable.
inline constexpr int kSkinResourceKindPackage = 4;

struct FrameSkinInfo {
  int resourceKind = kSkinResourceKindPackage;
  int resourceId = 147;
  std::string skinFolder;
  std::string skinFile;
  std::string windowClassName;

  // What every installer window uses: the embedded package, no folder, and the class named after
  // the markup file ("MessageBox2Wnd.xml" gives "MessageBox2Wnd").
  static FrameSkinInfo ForMarkup(std::string_view skinFile);
};

class CSkinFrame : public SkinWindowBase {
 public:
  // How Create ended.
  enum class CreateResult { Created, SkinFailed, NoWindow };

  explicit CSkinFrame(FrameSkinInfo info);
  ~CSkinFrame() override;

  // Builds the skin (running OnWindowReady) and makes the system window through the thread's host
  // factory, hidden, centred on `owner`. SkinFailed when no control tree came back (the caller
  // ends the process, see fatal_message.h); NoWindow when there is no factory or it made no window.
  CreateResult Create(SkinWindowBase* owner = nullptr);

  const FrameSkinInfo& SkinInfo() const { return info_; }
  virtual const std::string& GetWindowClassName() const { return info_.windowClassName; }
  virtual const std::string& GetSkinFolder() const { return info_.skinFolder; }
  virtual const std::string& GetSkinFile() const { return info_.skinFile; }
  virtual int GetResourceKind() const { return info_.resourceKind; }
  virtual int GetResourceId() const { return info_.resourceId; }

  CFrameShadow& Shadow() { return shadow_; }
  const CFrameShadow& Shadow() const { return shadow_; }
  // Whether the skin asked for a shadow ("showshadow" "true").
  bool WantsShadow() const { return wantsShadow_; }

  // Reads the shadow the skin's Window element describes. Windows that override it call it first.
  void OnWindowReady() override;
  // Escape is swallowed: no frame window closes on it. Every other key goes to the base filter.
  bool FilterKey(Key key, unsigned modifiers) override;

 private:
  void ReadShadowAttributes();
  void AttachShadowToHost();

  FrameSkinInfo info_;
  // Declared before the host: the host goes first and tells the shadow its parent is gone.
  CFrameShadow shadow_;
  bool wantsShadow_ = false;
  std::unique_ptr<IWindowHost> host_;
};

}  // namespace SkinUI
