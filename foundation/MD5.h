// MD5 digests (RFC 1321) of memory, streams, texts and files, and their hexadecimal
// form. The client updater compares files by digest.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/platform/Types.h"

namespace zn {

class TStream;

// Delivers exactly `count` bytes of the source into the buffer (or raises).
using TMD5ReadProc = void (*)(void* source, void* buffer, int32_t count);

// The digest of `size` bytes that the read procedure delivers in pieces of 64 bytes and
// one final shorter piece.
TDigest MD5Calc(void* source, TMD5ReadProc readProc, int64_t size);
TDigest MD5Buffer(const void* buffer, int64_t size);
// The next `size` bytes of the stream from its current position; a short stream raises
// EReadError.
TDigest MD5Stream(TStream& stream, int64_t size);
TDigest MD5String(std::string_view text);
// The whole file, opened for reading while other programs may read and write it.
TDigest MD5File(std::string_view fileName);
// The compression of one 64-byte block into the four state words.
void MD5Transform(uint32_t state[4], const uint8_t block[64]);
// 32 upper-case hexadecimal digits, bytes in order.
std::string MD5ToHex(const TDigest& digest);
// The reverse, either case. A length other than 32 raises EZnException "Неверная длина
// входной строки", a pair that is not hexadecimal "Неверные символы во входной строке".
TDigest HexToMD5(std::string_view text);
bool MD5Equal(const TDigest& a, const TDigest& b);
bool MD5IsEmpty(const TDigest& digest);

}  // namespace zn
