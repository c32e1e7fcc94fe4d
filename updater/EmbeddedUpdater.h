// The bytes of the updater program, compiled into a program by zn_embed_updater
// (updater/CMakeLists.txt).
#pragma once

#include <span>

namespace zn {

std::span<const unsigned char> EmbeddedUpdaterBytes();

}  // namespace zn
