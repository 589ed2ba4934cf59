// The bytes of the window's library, as the build prepared them (see
// cli/WindowModule.h), between quillon_window_image and
// quillon_window_image_end. The assembler reads the file in; a C array of
// the same bytes would cost the compiler minutes and gigabytes.

#ifndef QUILLON_WINDOW_IMAGE
#error "QUILLON_WINDOW_IMAGE names the prepared library"
#endif

asm(".section .rodata.quillon_window_image,\"a\",@progbits\n"
    ".balign 64\n"
    ".globl quillon_window_image\n"
    ".hidden quillon_window_image\n"
    ".type quillon_window_image, @object\n"
    "quillon_window_image:\n"
    ".incbin \"" QUILLON_WINDOW_IMAGE "\"\n"
    ".size quillon_window_image, . - quillon_window_image\n"
    ".globl quillon_window_image_end\n"
    ".hidden quillon_window_image_end\n"
    "quillon_window_image_end:\n"
    ".previous\n");
