// The demo product, installed as "lumetravox.exe": a small window saying that the product is
// installed and where, drawn with the skin toolkit's fonts and canvas. It closes on its close
// button or Escape. Without a display it only prints the sentence and ends with 0, so a headless
// demo can still check that the installed program runs.
#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ui/canvas.h"
#include "ui/font.h"
#include "ui/text_layout.h"

namespace {

constexpr char kTitle[] = "澜音工坊";
constexpr char kSentence[] = "澜音工坊 已安装";
constexpr int kWidth = 420;
constexpr int kHeight = 170;
constexpr uint32_t kBackground = 0xFFF7F9FC;
constexpr uint32_t kAccent = 0xFF2F6FEB;
constexpr uint32_t kTextColour = 0xFF1F2937;
constexpr uint32_t kQuietColour = 0xFF6B7280;

bool HasDisplay() {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return true;
  }
  return false;
}

std::string InstalledFolder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.parent_path().string();
}

void Paint(SkinUI::Canvas& canvas, const std::string& folder) {
  using SkinUI::Rect;
  canvas.Clear(Rect{0, 0, kWidth, kHeight}, SkinUI::Premultiply(kBackground));
  canvas.FillRect(Rect{0, 0, kWidth, 6}, kAccent);
  SkinUI::FontLibrary& fonts = SkinUI::FontLibrary::Instance();
  SkinUI::Font* big = fonts.Get({.face = "微软雅黑", .size = 26, .bold = true});
  SkinUI::Font* small = fonts.Get({.face = "微软雅黑", .size = 13});
  SkinUI::DrawText(canvas, *big, Rect{20, 30, kWidth - 20, 90}, kSentence, kTextColour,
                   SkinUI::kTextCenter | SkinUI::kTextVCenter | SkinUI::kTextSingleLine);
  SkinUI::DrawText(canvas, *small, Rect{20, 96, kWidth - 20, 140}, folder, kQuietColour,
                   SkinUI::kTextCenter | SkinUI::kTextTop | SkinUI::kTextWordBreak);
  SkinUI::DrawText(canvas, *small, Rect{20, 140, kWidth - 20, kHeight - 6}, "按 Esc 关闭", kQuietColour,
                   SkinUI::kTextCenter | SkinUI::kTextVCenter | SkinUI::kTextSingleLine);
}

// Copies the canvas (opaque, so premultiplied equals straight colour) onto the window.
void Present(SDL_Window* window, SkinUI::Canvas& canvas) {
  SDL_Surface* target = SDL_GetWindowSurface(window);
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(canvas.Row(0), canvas.Width(), canvas.Height(), 32,
                                                           canvas.Width() * 4, SDL_PIXELFORMAT_ARGB8888);
  if (target && source) {
    SDL_BlitSurface(source, nullptr, target, nullptr);
    SDL_UpdateWindowSurface(window);
  }
  SDL_FreeSurface(source);
}

bool ClosesTheWindow(const SDL_Event& event) {
  return event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) ||
         (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE);
}

int ShowWindow(const std::string& folder) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "lumetravox: no window (%s)\n", SDL_GetError());
    return 0;
  }
  SDL_Window* window = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight, 0);
  if (!window) {
    std::fprintf(stderr, "lumetravox: no window (%s)\n", SDL_GetError());
    SDL_Quit();
    return 0;
  }
  SkinUI::Canvas canvas(kWidth, kHeight);
  Paint(canvas, folder);
  Present(window, canvas);
  SDL_Event event;
  while (SDL_WaitEvent(&event) && !ClosesTheWindow(event)) {
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) Present(window, canvas);
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}

}  // namespace

// The display libraries SDL loads keep allocations until the process ends and are unloaded before
// the leak check could name them; a sanitised build of the product must still end with 0 when its
// window closes.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

int main() {
  std::printf("%s\n", kSentence);
  std::fflush(stdout);
  if (!HasDisplay()) return 0;
  return ShowWindow(InstalledFolder());
}
