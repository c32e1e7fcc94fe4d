/*
 * Checks MD5 digests made from a string, a buffer, a read callback, a stream and a file against
 * fixed hex values or against each other. MD5String is the reference: once the vectors tie it to
 * known digests, the other entry points are compared with it. The remaining tests cover a length
 * past 32 bits, conversion to and from hex, and the errors raised for bad input.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "foundation/Errors.h"
#include "foundation/MD5.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Streams.h"

namespace zn {
namespace {

TEST(MD5, StandardTestVectors) {
  struct Case {
    const char* text;
    const char* digest;
  };
  const Case cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  // The expected digests are in capitals, so this also fixes the letter case that MD5ToHex writes.
  for (const Case& c : cases) EXPECT_EQ(MD5ToHex(MD5String(c.text)), c.digest) << c.text;
}

TEST(MD5, PaddingAtBlockBoundaries) {
  // 55 bytes fit the padding into one block, 56 need a second one; 64 a whole extra one.
  struct Case {
    std::size_t length;
    const char* digest;
  };
  // Padding adds one marker byte and an 8-byte length: 55 + 1 + 8 = 64 fills one block exactly,
  // while 56 + 9 = 65 spills into a second.
  const Case cases[] = {
      {55, "EF1772B6DFF9A122358552954AD0DF65"}, {56, "3B0C8AC703F828B04C6C197006D17218"},
      {63, "B06521F39153D618550606BE297466D5"}, {64, "014842D480B571495A4A0363793F7367"},
      {65, "C743A45E0D2E6A95CB859ADAE0248435"},
  };
  for (const Case& c : cases) {
    const std::string text(c.length, 'a');
    EXPECT_EQ(MD5ToHex(MD5String(text)), c.digest) << c.length;
    EXPECT_EQ(MD5Buffer(text.data(), static_cast<int64_t>(text.size())), MD5String(text));
  }
}

TEST(MD5, ReadProcAndStreamAgreeWithTheBuffer) {
  std::string data;
  // The cast keeps the low 8 bits, and the pattern repeats only after 256 bytes. Neighbouring
  // 64-byte pieces therefore differ, and swapping or repeating one would change the input.
  for (int i = 0; i < 1000; ++i) data += static_cast<char>(i * 7);
  struct Source {
    const std::string* text;
    std::size_t at = 0;
    int calls = 0;
  } src{&data};
  const TDigest viaProc = MD5Calc(
      &src,
      [](void* s, void* buffer, int32_t count) {
        auto* source = static_cast<Source*>(s);
        // Copies count bytes without looking for the end, so it relies on MD5Calc asking for no
        // more in total than the size passed to it.
        std::memcpy(buffer, source->text->data() + source->at, static_cast<std::size_t>(count));
        source->at += static_cast<std::size_t>(count);
        ++source->calls;
      },
      static_cast<int64_t>(data.size()));
  EXPECT_EQ(src.calls, 16);  // 15 pieces of 64 bytes and one of 40
  EXPECT_EQ(viaProc, MD5String(data));

  TMemoryStream stream;
  // Two leading bytes that must stay out of the digest: MD5Stream has to start at the current
  // position, not at the stream's beginning.
  stream.WriteBuffer("xx", 2);
  stream.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  stream.SetPosition(2);
  EXPECT_EQ(MD5Stream(stream, static_cast<int64_t>(data.size())), MD5String(data));
  // The call before consumed the data, so the position goes back to 2. From there 1000 bytes
  // remain, and asking for 5000 must raise rather than give the digest of a shorter message.
  stream.SetPosition(2);
  EXPECT_THROW(MD5Stream(stream, 5000), EReadError);
}

TEST(MD5, MessageLengthBeyondThirtyTwoBits) {
  // 600,000,000 zero bytes: the length in bits (4.8e9) no longer fits in 32 bits.
  const std::string path = CreatePrivateTempFile("md5test", "big", ".bin");
  const int fd = ::open(ToOsPath(path).c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 600000000), 0);  // sparse: no disk space used
  ::close(fd);
  // A 32-bit bit count would keep only 4,800,000,000 - 4,294,967,296 = 505,032,704 and give
  // another digest.
  EXPECT_EQ(MD5ToHex(MD5File(path)), "539B3DAC17D1E1099443D607DC741BFE");
  DeleteFile(path);
}

TEST(MD5, HexFormAndItsRefusals) {
  const TDigest d = MD5String("abc");
  // Small letters are accepted as input although MD5ToHex writes capitals.
  EXPECT_EQ(HexToMD5("900150983cd24fb0d6963f7d28e17f72"), d);
  EXPECT_TRUE(MD5Equal(HexToMD5(MD5ToHex(d)), d));
  EXPECT_FALSE(MD5IsEmpty(d));
  EXPECT_TRUE(MD5IsEmpty(TDigest{}));
  try {
    // One digit short of the 32 that a digest needs. FAIL is reached only if nothing was thrown.
    HexToMD5(std::string(31, '0'));
    FAIL();
  } catch (const EZnException& e) {
    EXPECT_EQ(e.Message(), "Неверная длина входной строки"_cp);
  }
  try {
    // Exactly 32 characters, so the length is accepted and the two z's cause the refusal.
    HexToMD5("00000000000000zz0000000000000000");
    FAIL();
  } catch (const EZnException& e) {
    EXPECT_EQ(e.Message(), "Неверные символы во входной строке"_cp);
  }
  EXPECT_THROW(MD5File("/nonexistent/file"), EFOpenError);
}

}  // namespace
}  // namespace zn
