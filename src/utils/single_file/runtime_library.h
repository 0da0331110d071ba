#pragma once
// A system library that the single file uses when the machine has it and does without otherwise
// (libsystemd's D-Bus, fontconfig, Xlib). The file carries stand-ins with the library's own C
// functions; each looks its real function up here on first use and, when the library or the
// function is missing, answers as the library would for "not available".
#include <dlfcn.h>

#include <mutex>

namespace Utils {

class RuntimeLibrary {
 public:
  explicit RuntimeLibrary(const char* soname) : soname_(soname) {}
  RuntimeLibrary(const RuntimeLibrary&) = delete;
  RuntimeLibrary& operator=(const RuntimeLibrary&) = delete;

  // The library's function of that name as the given pointer type; null when either is missing.
  template <typename Function>
  Function Find(const char* name) {
    std::call_once(opened_, [this] { handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL); });
    return handle_ ? reinterpret_cast<Function>(dlsym(handle_, name)) : nullptr;
  }

 private:
  const char* soname_;
  std::once_flag opened_;
  void* handle_ = nullptr;  // kept open for the rest of the run: its functions stay in use
};

}  // namespace Utils

// Inside a stand-in: calls the real function with the same arguments, or returns the fallback.
#define LUMETRAVOX_FORWARD(library, function, fallback, ...)                                    \
  do {                                                                                            \
    static const auto real = (library).Find<decltype(&::function)>(#function);                   \
    return real ? real(__VA_ARGS__) : (fallback);                                                 \
  } while (false)

// The same for a function without a result: without the library there is nothing to do.
#define LUMETRAVOX_FORWARD_VOID(library, function, ...)                                          \
  do {                                                                                            \
    static const auto real = (library).Find<decltype(&::function)>(#function);                   \
    if (real) real(__VA_ARGS__);                                                                  \
  } while (false)
