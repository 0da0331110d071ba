// The installer's window icon, linked into the executable and registered as icon resource 145: the
// product logo of the skin, as a PNG. Like the skin package this object must be linked directly.
#include <cstddef>

#include "utils/resources.h"

#ifndef LUMETRAVOX_ICON_PNG
#error "LUMETRAVOX_ICON_PNG must name the icon's PNG file"
#endif

asm(".section .rodata.lumetravox_icon,\"a\",@progbits\n"
    ".balign 16\n"
    "lumetravox_icon_begin:\n"
    ".incbin \"" LUMETRAVOX_ICON_PNG
    "\"\n"
    "lumetravox_icon_end:\n"
    ".previous\n");

extern "C" const std::byte lumetravox_icon_begin[] asm("lumetravox_icon_begin");
extern "C" const std::byte lumetravox_icon_end[] asm("lumetravox_icon_end");

namespace {

const bool registered = Utils::RegisterResource(
    "ICON", 145, {lumetravox_icon_begin, static_cast<size_t>(lumetravox_icon_end - lumetravox_icon_begin)});

}  // namespace
