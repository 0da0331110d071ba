// Xlib and its shape extension, for the window's drop shadow, loaded from the machine when the
// first window opens (the window host itself loads them too). The unattended mode never gets here,
// so it runs on servers without X libraries; a window can't open without them, so these stand-ins
// only answer "failed" if one is called anyway.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include "utils/single_file/runtime_library.h"

namespace {

// The library sits in a function-local static, so it is loaded on the first forwarded call rather
// than at program start; C++ runs that initialization once even if two threads reach it together.
Utils::RuntimeLibrary& X11() {
  static Utils::RuntimeLibrary library("libX11.so.6");
  return library;
}

// Kept apart from X11() so this library is opened only when one of the three XShape functions
// below is called.
Utils::RuntimeLibrary& Xext() {
  static Utils::RuntimeLibrary library("libXext.so.6");
  return library;
}

}  // namespace

extern "C" {

// These definitions carry C linkage and Xlib's own names, so the program's calls to these
// functions bind here rather than to a linked Xlib. In each forward, the value after the function
// name matches the return type: 0 for ids, counts and Status, nullptr for pointers.
int XChangeProperty(Display* display, Window window, Atom property, Atom type, int format, int mode,
                    const unsigned char* data, int count) {
  LUMETRAVOX_FORWARD(X11(), XChangeProperty, 0, display, window, property, type, format, mode, data, count);
}
Colormap XCreateColormap(Display* display, Window window, Visual* visual, int alloc) {
  LUMETRAVOX_FORWARD(X11(), XCreateColormap, 0, display, window, visual, alloc);
}
GC XCreateGC(Display* display, Drawable drawable, unsigned long mask, XGCValues* values) {
  LUMETRAVOX_FORWARD(X11(), XCreateGC, nullptr, display, drawable, mask, values);
}
Window XCreateWindow(Display* display, Window parent, int x, int y, unsigned int width, unsigned int height,
                     unsigned int border, int depth, unsigned int windowClass, Visual* visual, unsigned long mask,
                     XSetWindowAttributes* attributes) {
  LUMETRAVOX_FORWARD(X11(), XCreateWindow, 0, display, parent, x, y, width, height, border, depth, windowClass,
                     visual, mask, attributes);
}
int XDestroyWindow(Display* display, Window window) { LUMETRAVOX_FORWARD(X11(), XDestroyWindow, 0, display, window); }
int XFlush(Display* display) { LUMETRAVOX_FORWARD(X11(), XFlush, 0, display); }
// Frees memory Xlib itself handed out, such as the children array from XQueryTree below.
int XFree(void* data) { LUMETRAVOX_FORWARD(X11(), XFree, 0, data); }
int XFreeColormap(Display* display, Colormap colormap) {
  LUMETRAVOX_FORWARD(X11(), XFreeColormap, 0, display, colormap);
}
int XFreeGC(Display* display, GC gc) { LUMETRAVOX_FORWARD(X11(), XFreeGC, 0, display, gc); }
char* XResourceManagerString(Display* display) {
  LUMETRAVOX_FORWARD(X11(), XResourceManagerString, nullptr, display);
}
Window XGetSelectionOwner(Display* display, Atom selection) {
  LUMETRAVOX_FORWARD(X11(), XGetSelectionOwner, 0, display, selection);
}
Status XGetWindowAttributes(Display* display, Window window, XWindowAttributes* attributes) {
  LUMETRAVOX_FORWARD(X11(), XGetWindowAttributes, 0, display, window, attributes);
}
Status XInitImage(XImage* image) { LUMETRAVOX_FORWARD(X11(), XInitImage, 0, image); }
Atom XInternAtom(Display* display, const char* name, Bool onlyIfExists) {
  LUMETRAVOX_FORWARD(X11(), XInternAtom, 0, display, name, onlyIfExists);
}
int XMapWindow(Display* display, Window window) { LUMETRAVOX_FORWARD(X11(), XMapWindow, 0, display, window); }
Status XMatchVisualInfo(Display* display, int screen, int depth, int visualClass, XVisualInfo* info) {
  LUMETRAVOX_FORWARD(X11(), XMatchVisualInfo, 0, display, screen, depth, visualClass, info);
}
int XMoveResizeWindow(Display* display, Window window, int x, int y, unsigned int width, unsigned int height) {
  LUMETRAVOX_FORWARD(X11(), XMoveResizeWindow, 0, display, window, x, y, width, height);
}
int XMoveWindow(Display* display, Window window, int x, int y) {
  LUMETRAVOX_FORWARD(X11(), XMoveWindow, 0, display, window, x, y);
}
int XPutImage(Display* display, Drawable drawable, GC gc, XImage* image, int sourceX, int sourceY, int x, int y,
              unsigned int width, unsigned int height) {
  LUMETRAVOX_FORWARD(X11(), XPutImage, 0, display, drawable, gc, image, sourceX, sourceY, x, y, width, height);
}
// Fills root, parent, children and count; the children array belongs to Xlib and goes back through
// XFree.
Status XQueryTree(Display* display, Window window, Window* root, Window* parent, Window** children,
                  unsigned int* count) {
  LUMETRAVOX_FORWARD(X11(), XQueryTree, 0, display, window, root, parent, children, count);
}
int XRestackWindows(Display* display, Window* windows, int count) {
  LUMETRAVOX_FORWARD(X11(), XRestackWindows, 0, display, windows, count);
}
int XScreenNumberOfScreen(Screen* screen) { LUMETRAVOX_FORWARD(X11(), XScreenNumberOfScreen, 0, screen); }
int XSetClassHint(Display* display, Window window, XClassHint* hint) {
  LUMETRAVOX_FORWARD(X11(), XSetClassHint, 0, display, window, hint);
}
// The result is the previously installed handler, a pointer, hence nullptr beside it.
XErrorHandler XSetErrorHandler(XErrorHandler handler) { LUMETRAVOX_FORWARD(X11(), XSetErrorHandler, nullptr, handler); }
int XSync(Display* display, Bool discard) { LUMETRAVOX_FORWARD(X11(), XSync, 0, display, discard); }
int XUnmapWindow(Display* display, Window window) { LUMETRAVOX_FORWARD(X11(), XUnmapWindow, 0, display, window); }

// The three shape calls go to Xext(), not X11(); False is the Bool form of the zero used above.
Bool XShapeQueryExtension(Display* display, int* eventBase, int* errorBase) {
  LUMETRAVOX_FORWARD(Xext(), XShapeQueryExtension, False, display, eventBase, errorBase);
}
Status XShapeQueryVersion(Display* display, int* major, int* minor) {
  LUMETRAVOX_FORWARD(Xext(), XShapeQueryVersion, 0, display, major, minor);
}
// With no result to stand in for, the void form of the forward takes no value.
void XShapeCombineRectangles(Display* display, Window window, int kind, int x, int y, XRectangle* rectangles,
                             int count, int operation, int ordering) {
  LUMETRAVOX_FORWARD_VOID(Xext(), XShapeCombineRectangles, display, window, kind, x, y, rectangles, count, operation,
                          ordering);
}

}  // extern "C"
