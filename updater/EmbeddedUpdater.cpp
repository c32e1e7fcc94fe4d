// The built updater program as bytes of the program that compiles this unit: the
// assembler includes the file named by ZN_UPDATER_FILE (zn_embed_updater).
#include "updater/EmbeddedUpdater.h"

#include <cstddef>

#ifndef ZN_UPDATER_FILE
#error "ZN_UPDATER_FILE names the updater program to embed"
#endif

asm(".section .rodata\n"
    ".balign 16\n"
    ".globl zn_embedded_updater_begin\n"
    "zn_embedded_updater_begin:\n"
    ".incbin \"" ZN_UPDATER_FILE "\"\n"
    ".globl zn_embedded_updater_end\n"
    "zn_embedded_updater_end:\n"
    ".previous\n");

extern "C" const unsigned char zn_embedded_updater_begin[];
extern "C" const unsigned char zn_embedded_updater_end[];

namespace zn {

std::span<const unsigned char> EmbeddedUpdaterBytes() {
  return {zn_embedded_updater_begin,
          static_cast<size_t>(zn_embedded_updater_end - zn_embedded_updater_begin)};
}

}  // namespace zn
