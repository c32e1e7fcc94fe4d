/*
 * Computes MD5 digests and converts them to and from hexadecimal text. MD5Calc, MD5Buffer and
 * MD5Stream each feed a local TMD5Context, which cuts the input into 64-byte blocks for
 * MD5Transform and pads the end in Final; MD5String goes through MD5Buffer and MD5File through
 * MD5Stream. No state is shared between calls.
 */
#include "foundation/MD5.h"

#include <cstring>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Streams.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

constexpr uint32_t kInit[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};

// The sine table of RFC 1321: floor(abs(sin(i + 1)) x 2^32).
constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// n must stay within 1 to 31, since a shift by 32 is undefined; kShift holds 4 to 23.
uint32_t Rotl(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

// Incremental form: whole blocks are transformed as they fill; Final pads the rest.
class TMD5Context {
 public:
  TMD5Context() { std::memcpy(state_, kInit, sizeof state_); }

  void Update(const uint8_t* data, std::size_t size) {
    total_ += size;
    if (fill_ > 0) {
      // Tops up the partial block first: with 60 bytes held and 10 arriving, 4 complete the block
      // and the other 6 become the new remainder.
      std::size_t take = std::min<std::size_t>(64 - fill_, size);
      std::memcpy(block_ + fill_, data, take);
      fill_ += take;
      data += take;
      size -= take;
      // Still not full: going on would let the copy at the end overwrite the start of block_.
      if (fill_ < 64) return;
      MD5Transform(state_, block_);
      fill_ = 0;
    }
    while (size >= 64) {
      MD5Transform(state_, data);
      data += 64;
      size -= 64;
    }
    std::memcpy(block_, data, size);
    fill_ = size;
  }

  TDigest Final() {
    // Taken before padding, because Update adds the padding to total_ as well. Final may run only
    // once per context, as state_ has then absorbed the padding.
    const uint64_t bits = static_cast<uint64_t>(total_) * 8;
    uint8_t pad[72] = {0x80};
    // Zero bytes up to 56 bytes of the block (a whole extra block when 56 or more are
    // filled), then the length in bits, least significant byte first.
    std::size_t padLen = fill_ < 56 ? 56 - fill_ : 120 - fill_;
    uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (8 * i));
    const uint64_t keep = total_;
    // With 3 bytes held, 53 bytes of padding and 8 of length make 64; with 60 held, 60 and 8 make
    // 128. Either way the last Update ends on a block boundary, so state_ is complete.
    Update(pad, padLen);
    Update(length, 8);
    total_ = keep;
    TDigest d{};
    for (int w = 0; w < 4; ++w)
      for (int i = 0; i < 4; ++i) d[4 * w + i] = static_cast<uint8_t>(state_[w] >> (8 * i));
    return d;
  }

 private:
  uint32_t state_[4];
  uint8_t block_[64];
  std::size_t fill_ = 0;
  uint64_t total_ = 0;
};

}  // namespace

void MD5Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  // Words are built from bytes, least significant first, so the result depends on neither the
  // host's byte order nor the block's alignment.
  for (int i = 0; i < 16; ++i)
    x[i] = static_cast<uint32_t>(block[4 * i]) | static_cast<uint32_t>(block[4 * i + 1]) << 8 |
           static_cast<uint32_t>(block[4 * i + 2]) << 16 |
           static_cast<uint32_t>(block[4 * i + 3]) << 24;
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    // Each group of 16 steps has its own mixing function and its own order of visiting the 16
    // words: step 17 reads word 86 % 16 = 6, step 33 word 104 % 16 = 8, step 49 word 343 % 16 = 7.
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    // Computed before the shuffle below overwrites a and b; the sums rely on unsigned wrap-around
    // modulo 2^32.
    const uint32_t next = b + Rotl(a + f + kT[i] + x[g], kShift[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  // Adding to the incoming state, not replacing it, chains this block to those before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

TDigest MD5Calc(void* source, TMD5ReadProc readProc, int64_t size) {
  TMD5Context ctx;
  uint8_t piece[64];
  while (size > 0) {
    // A size of 130 is read as 64, 64 and 2; zero or a negative size reads nothing and gives the
    // digest of empty input.
    const int32_t n = size >= 64 ? 64 : static_cast<int32_t>(size);
    readProc(source, piece, n);
    ctx.Update(piece, static_cast<std::size_t>(n));
    size -= n;
  }
  return ctx.Final();
}

TDigest MD5Buffer(const void* buffer, int64_t size) {
  TMD5Context ctx;
  if (size > 0) ctx.Update(static_cast<const uint8_t*>(buffer), static_cast<std::size_t>(size));
  return ctx.Final();
}

TDigest MD5Stream(TStream& stream, int64_t size) {
  // Large reads (a multiple of the block size) instead of 64-byte pieces: the digest is
  // the same and a big file is read in far fewer calls.
  TMD5Context ctx;
  // 65536 is a multiple of 64, so full reads leave no remainder and are transformed straight from
  // this buffer.
  std::vector<uint8_t> buffer(1 << 16);
  while (size > 0) {
    const int32_t n = size >= static_cast<int64_t>(buffer.size())
                          ? static_cast<int32_t>(buffer.size())
                          : static_cast<int32_t>(size);
    stream.ReadBuffer(buffer.data(), n);
    ctx.Update(buffer.data(), static_cast<std::size_t>(n));
    size -= n;
  }
  return ctx.Final();
}

TDigest MD5String(std::string_view text) {
  return MD5Buffer(text.data(), static_cast<int64_t>(text.size()));
}

TDigest MD5File(std::string_view fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
  return MD5Stream(file, file.Size());
}

std::string MD5ToHex(const TDigest& digest) {
  return BinToHex(digest.data(), digest.size());
}

TDigest HexToMD5(std::string_view text) {
  // Checked first, so that the index 2 * i + 1, at most 31, stays inside the text.
  if (text.size() != 32) RaiseError("Неверная длина входной строки"_cp);
  TDigest d{};
  for (int i = 0; i < 16; ++i) {
    const int hi = HexDigitValue(text[2 * i]), lo = HexDigitValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) RaiseError("Неверные символы во входной строке"_cp);
    d[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return d;
}

bool MD5Equal(const TDigest& a, const TDigest& b) {
  return a == b;
}

bool MD5IsEmpty(const TDigest& digest) {
  // Empty means all bytes zero, as in a digest never filled in; the digest of empty input is not
  // empty in this sense.
  return digest == TDigest{};
}

}  // namespace zn
