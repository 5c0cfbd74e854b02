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
