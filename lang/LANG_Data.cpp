// The language library's contents, as data only: the compiled dialog templates and icon (a Qt
// binary resource), and the string table. The program finds both by name. The files are put in
// by the assembler, so the library needs no code and no library of its own.
#include <cstdint>

#ifndef GB_LANG_RESOURCES
#error "GB_LANG_RESOURCES names the compiled resource file"
#endif
#ifndef GB_LANG_STRINGS
#error "GB_LANG_STRINGS names the string table"
#endif

#define GB_LANG_BLOB(name, file)                       \
    ".section .rodata." name ",\"a\"\n"                \
    ".balign 16\n"                                     \
    ".globl " name "\n"                                \
    ".type " name ", @object\n" name ":\n"             \
    ".incbin \"" file "\"\n" name "_end:\n"            \
    ".byte 0\n"                                        \
    ".balign 8\n"                                      \
    ".globl " name "_size\n"                           \
    ".type " name "_size, @object\n" name "_size:\n"   \
    ".quad " name "_end - " name "\n"                  \
    ".previous\n"

asm(GB_LANG_BLOB("glimmerbox_lang_resources", GB_LANG_RESOURCES));
asm(GB_LANG_BLOB("glimmerbox_lang_strings", GB_LANG_STRINGS));
