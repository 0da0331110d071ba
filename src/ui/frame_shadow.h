#pragma once
// The soft drop shadow of a frame window: a separate, click-through window with per-pixel alpha
// that follows its parent and is drawn from the parent's visible shape. This part knows nothing of
// the window system: it computes the shadow's pixels and placement, and reacts to the parent's
// events by asking a presenter to show, hide, move or repaint the shadow window. A host that can
// show per-pixel-alpha windows supplies the presenter; one that can't gives none, and its frames
// simply have no shadow.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "ui/canvas.h"
#include "ui/geometry.h"
#include "ui/image.h"

namespace SkinUI {

class SkinWindowBase;

// Whether a point (window coordinates) lies inside a window's visible shape. An empty function
// means the window has no shape of its own.
using RegionTest = std::function<bool(Point)>;

// The shape a skin window shows: its rounded rectangle, or none when the markup gives it no
// rounded corners (the whole rectangle shows then, and it has no shape of its own).
RegionTest ShadowRegionOf(const SkinWindowBase& window);

// What the shadow needs to know about its parent window, asked at the moment it needs it.
class IShadowParent {
 public:
  enum class ShowState { Hidden, Normal, Minimized, Maximized };
  virtual ~IShadowParent() = default;
  // The parent's outer rectangle in screen coordinates.
  virtual Rect ScreenRect() const = 0;
  virtual RegionTest Region() const = 0;
  virtual ShowState State() const = 0;
  // Screen pixels per unit of the parent's skin: the shadow's size, sharpness and offsets are
  // units, drawn at this scale.
  virtual double Scale() const { return 1.0; }
};

// The shadow window itself, as the host shows it. Created hidden and empty with the presenter;
// it never takes focus or input.
class IShadowPresenter {
 public:
  virtual ~IShadowPresenter() = default;
  // Shows it without activating it (it stays stacked right above its parent).
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Moves it, keeping its size, its stacking and the active window.
  virtual void Move(Point screen) = 0;
  // Places it at `screen` with the bitmap's size and shows these premultiplied pixels, blended
  // over whatever lies below.
  virtual void Push(Point screen, const Canvas& pixels) = 0;
  virtual void Destroy() = 0;
};

class CFrameShadow {
 public:
  // Parent size changes, as the window system reports them.
  enum class SizeKind { Restored, Minimized, Maximized };

  CFrameShadow() = default;
  CFrameShadow(const CFrameShadow&) = delete;
  CFrameShadow& operator=(const CFrameShadow&) = delete;
  virtual ~CFrameShadow();

  // Creates the shadow for the parent and, when the parent shows normally, shows and renders it.
  // Without a presenter (the host can't show such windows) nothing happens and false comes back.
  // The parent must outlive the shadow's attachment (until OnParentDestroy).
  bool Attach(const IShadowParent& parent, std::unique_ptr<IShadowPresenter> presenter);

  // Each setter stores the value and re-renders a shown shadow; a value out of its range is
  // refused (false) and the previous value stays.
  bool SetShadowSize(int size);            // -20 to 20
  bool SetShadowSharpness(int sharpness);  // 0 to 20
  bool SetShadowDarkness(int darkness);    // 0 to 255
  bool SetShadowOffset(int x, int y);      // each -20 to 20
  // Red in bits 0 to 7, green 8 to 15, blue 16 to 23; the top byte plays no part. Any value is
  // taken (true).
  bool SetShadowColor(uint32_t color);
  // Switches to drawing an image as a nine-grid around the parent: `extents` say how far the
  // shadow reaches beyond each side, `cornerExtra` is added to them for the grid's corners. False,
  // and nothing changes, when the image can't be loaded or a side is negative or beyond kMaxSide.
  bool SetShadowImage(ImageCache& images, std::string_view name, const Rect& extents, const Rect& cornerExtra);

  int GetShadowSize() const { return size_; }
  int GetShadowSharpness() const { return sharpness_; }
  int GetShadowDarkness() const { return darkness_; }
  Point GetShadowOffset() const { return {xOffset_, yOffset_}; }
  uint32_t GetShadowColor() const { return color_; }
  bool HasShadowImage() const { return image_ != nullptr; }

  // Renders the shadow for the parent as it is now and pushes it to the shadow window.
  void Refresh();
  // The parent's scale (taken from the parent at Attach): positions, sizes and the bitmap below
  // are in pixels at this scale.
  void SetScale(double scale) { scale_ = scale > 0 ? scale : 1.0; }
  double Scale() const { return scale_; }

  // Where the shadow window goes for a parent at `parent` (screen coordinates), and its bitmap.
  Point ShadowPosition(const Rect& parent) const;
  Size ShadowSize(Size parent) const;
  Canvas RenderBitmap(Size parent, const RegionTest& region) const;

  // The pixels of the computed shadow (not image mode) for a parent of `parent` with the given
  // shape, into a transparent bitmap of ShadowSize(parent). Line i counts from the top and lands
  // in row i: the bitmap is right way up.
  void RenderShadow(Canvas& bitmap, Size parent, const RegionTest& region) const;

  // The parent's events, in the order the window system reports them.
  void OnParentMove();
  void OnParentSize(SizeKind kind, Size size);
  void OnParentActivate();
  void OnParentEndMoveSize();
  void OnParentPaint();
  void OnParentShow(bool shown);
  void OnParentDestroy();

  bool IsEnabled() const { return (status_ & kEnabled) != 0; }
  bool IsShown() const { return (status_ & kShown) != 0; }
  bool IsParentShown() const { return (status_ & kParentShown) != 0; }
  bool IsRefreshPending() const { return refreshPending_; }

 private:
  enum Status : uint8_t { kEnabled = 1, kShown = 2, kParentShown = 4 };
  // Pixel(a): the shadow colour at opacity a, premultiplied.
  uint32_t ShadowPixel(uint32_t alpha) const;
  void RefreshIfShown();
  int Scaled(int value) const;
  Rect ScaledExtents() const;

  const IShadowParent* parent_ = nullptr;
  std::unique_ptr<IShadowPresenter> presenter_;
  uint8_t status_ = 0;
  uint8_t darkness_ = 150;
  uint8_t sharpness_ = 5;
  int8_t size_ = 0;
  int8_t xOffset_ = 5;
  int8_t yOffset_ = 5;
  Size lastSize_;
  bool refreshPending_ = false;
  uint32_t color_ = 0;
  std::unique_ptr<Image> image_;
  Rect extents_;
  Rect cornerExtra_;
  double scale_ = 1.0;
};

}  // namespace SkinUI
