#pragma once
// The drop shadow of a frame as a real X window: an override-redirect window of the display's
// 32-bit ARGB visual, with an empty input shape so every click passes through it to whatever lies
// below, kept stacked right below its parent. Its pixels are the shadow's premultiplied ARGB
// bitmap, which a compositing manager blends over the windows and the desktop beneath. Without a
// compositor nobody blends them (the shadow would show as a dark box), so then there is no shadow
// window at all.
#include <memory>

#include "ui/frame_shadow.h"

struct SDL_Window;

namespace SkinUI {

// The shadow window for `parent`, hidden and empty, on the parent's own X connection. Null when
// the parent isn't an X11 window, no compositing manager owns the screen's _NET_WM_CM_S<n>
// selection, the screen has no 32-bit TrueColor visual in the ARGB layout of the shadow's
// bitmaps, or the server lacks input shapes. The presenter uses SDL's display connection: destroy
// it before the parent and before SDL's video ends.
std::unique_ptr<IShadowPresenter> CreateX11ShadowPresenter(SDL_Window* parent);

// X errors are asynchronous and mostly about windows that are already gone: SDL's wake-up message
// sent to a window destroyed a moment earlier, a shadow whose parent went away. Xlib's default
// handler (behind SDL's) ends the process for any of them; a window that vanished must never end
// an installation, so from this call on they are logged and otherwise ignored. Call it before
// SDL's video starts.
void LogX11ErrorsInsteadOfExiting();

}  // namespace SkinUI
