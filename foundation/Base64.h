// Base64 of binary data: the standard alphabet ("A"-"Z", "a"-"z", "0"-"9", "+", "/"),
// "=" padding to a multiple of four characters, no line breaks.
#pragma once

#include <cstddef>
#include <string>

namespace zn {

std::string EncodeBase64(const void* data, std::size_t size);

}  // namespace zn
