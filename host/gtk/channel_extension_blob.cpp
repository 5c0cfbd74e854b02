// The channel extension's shared object, as bytes of this executable.
__asm__(
    ".section .rodata\n"
    ".global veldrane_channel_extension\n"
    ".balign 16\n"
    "veldrane_channel_extension:\n"
    ".incbin \"" VELDRANE_CHANNEL_SO "\"\n"
    ".global veldrane_channel_extension_end\n"
    "veldrane_channel_extension_end:\n"
    ".previous\n");

#include "channel_extension_blob.h"

// C linkage keeps these names equal to the assembler labels above.
extern "C" const char veldrane_channel_extension[];
extern "C" const char veldrane_channel_extension_end[];

namespace veldrane::gtk {
// The size is the distance between the two labels. The view points straight into read-only data,
// so it stays valid while the program runs.
std::string_view channel_extension_bytes() {
  return {veldrane_channel_extension, static_cast<std::size_t>(veldrane_channel_extension_end - veldrane_channel_extension)};
}
}  // namespace veldrane::gtk
