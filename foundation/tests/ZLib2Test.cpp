/*
 * Checks the zlib wrappers from both ends, the one-shot buffer routines and the stream classes
 * laid over a memory or file stream. The usual path is to make repeatable sample bytes, deflate
 * them with one routine, then inflate with another or with zlib itself and compare, so a fault
 * shared by both directions of the wrapper would still show. Stream cases also depend on the
 * position of the underlying stream: a decompressor starts where its source stands when it is
 * constructed, and a compressor has written its whole output only after Finish or destruction.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ZLIB2.h"
#include "foundation/platform/Streams.h"
#include "foundation/tests/TestSupport.h"

namespace zn {
namespace {

using test::FileBytes;

// Bytes that compress but not trivially.
std::vector<uint8_t> Sample(std::size_t n) {
  // The fixed seed makes each call repeatable, so a shorter sample is a prefix of a longer one.
  // Four bits of each state pick one of 16 letters, 'a' to 'p', which leaves deflate roughly half
  // to save. The first state is 3554416254; shifted right by 16 it is 54236, modulo 16 it is 12,
  // so the first byte is 'm'.
  std::vector<uint8_t> v(n);
  uint32_t x = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245 + 12345;
    v[i] = static_cast<uint8_t>((x >> 16) % 16 + 'a');
  }
  return v;
}

// Goes to zlib directly, so the wrapper's output is judged independently of its own inflater. The
// one spare byte lets a result that is one byte too long appear as a size mismatch, and gives zlib
// a real buffer even when nothing is expected.
std::vector<uint8_t> Inflate(const uint8_t* data, std::size_t size, std::size_t expected) {
  std::vector<uint8_t> out(expected + 1);
  uLongf outSize = out.size();
  EXPECT_EQ(uncompress(out.data(), &outSize, data, size), Z_OK);
  out.resize(outSize);
  return out;
}

std::vector<uint8_t> Bytes(const TMemoryStream& m) {
  return m.Bytes();
}

template <typename E>
std::string ErrorOf(const std::function<void()>& f) {
  return test::ErrorOfClass<E>(f);
}

TEST(ZLibBuffers, RoundTripAndStandardStreams) {
  // Zero covers the empty input, which must still yield a complete zlib stream; 300000 is well
  // past deflate's 32 KiB window.
  for (std::size_t n : {0, 1, 1000, 300000}) {
    std::vector<uint8_t> data = Sample(n);
    for (TZCompressionLevel level : {zcNone, zcFastest, zcDefault, zcMax}) {
      std::vector<uint8_t> z = DeflateBuffer(data.data(), static_cast<int32_t>(n), level);
      EXPECT_EQ(Inflate(z.data(), z.size(), n), data) << n << " " << int(level);
      EXPECT_EQ(InflateBuffer(z.data(), static_cast<int32_t>(z.size())), data);
      // The third argument is only an estimate of the result size. Ten is too large for the
      // samples of 0 and 1 bytes and far too small for the others, so the result must be both
      // trimmed and grown to the exact length.
      EXPECT_EQ(InflateBuffer(z.data(), static_cast<int32_t>(z.size()), 10), data);
    }
  }
  // The levels are zlib's 1 and 9: the same bytes as zlib's own one-shot call.
  std::vector<uint8_t> data = Sample(5000);
  // Equal bytes need more than an equal level: window size, memory level and strategy must also be
  // the defaults that compress2 uses.
  for (auto [level, zlevel] : {std::pair{zcFastest, 1}, std::pair{zcMax, 9}}) {
    std::vector<uint8_t> ours = DeflateBuffer(data.data(), 5000, level);
    std::vector<uint8_t> theirs(compressBound(5000));
    uLongf size = theirs.size();
    ASSERT_EQ(compress2(theirs.data(), &size, data.data(), 5000, zlevel), Z_OK);
    theirs.resize(size);
    EXPECT_EQ(ours, theirs);
  }
}

TEST(ZLibBuffers, DamagedInputRaisesZlibsMessage) {
  std::vector<uint8_t> data = Sample(10000);
  std::vector<uint8_t> z = DeflateBuffer(data.data(), 10000);
  // Half a stream runs out of input before its end mark, which must be an error and not a short
  // result.
  EXPECT_EQ(ErrorOf<EZDecompressionError>(
                [&] { InflateBuffer(z.data(), static_cast<int32_t>(z.size() / 2)); }),
            "buffer error");
  // Bytes 5 and 6 lie behind the two-byte zlib header, so the header still passes and the fault is
  // met while the data is decoded.
  z[5] ^= 0xFF;
  z[6] ^= 0xFF;
  std::string damaged = ErrorOf<EZDecompressionError>(
      [&] { InflateBuffer(z.data(), static_cast<int32_t>(z.size())); });
  EXPECT_EQ(damaged, "data error");
  // The first two bytes, 0x68 and 0x65, form 26725, which leaves 3 when divided by 31; a zlib
  // header must leave 0. The length 11 omits the terminating zero.
  const char notZlib[] = "hello world";
  EXPECT_EQ(ErrorOf<EZLibError>([&] { InflateBuffer(notZlib, 11); }), "data error");
}

TEST(ZLibBuffers, LimitedInflationGivesUpPastTheLimit) {
  std::vector<uint8_t> data = Sample(1000);
  std::vector<uint8_t> z = DeflateBuffer(data.data(), 1000, zcMax);
  // Filled beforehand to show that old contents are replaced on success and cleared on refusal.
  std::vector<uint8_t> out{1, 2, 3};
  // The limit is inclusive: 1000 bytes pass with a limit of 1000 and are refused with 999.
  // Exceeding it is reported by the return value, while a broken stream raises.
  EXPECT_TRUE(InflateBufferLimited(z.data(), static_cast<int32_t>(z.size()), 1000, out));
  EXPECT_EQ(out, data);
  EXPECT_FALSE(InflateBufferLimited(z.data(), static_cast<int32_t>(z.size()), 999, out));
  EXPECT_TRUE(out.empty());
  // A null pointer is accepted with size 0, and the empty result fits even a limit of 0.
  std::vector<uint8_t> empty = DeflateBuffer(nullptr, 0);
  EXPECT_TRUE(InflateBufferLimited(empty.data(), static_cast<int32_t>(empty.size()), 0, out));
  EXPECT_TRUE(out.empty());
  // 16 MiB of zeros in a stream of some 16 KiB: refused with no more than the limit taken.
  std::vector<uint8_t> zeros(16 << 20);
  std::vector<uint8_t> bomb =
      DeflateBuffer(zeros.data(), static_cast<int32_t>(zeros.size()), zcMax);
  zeros = {};
  EXPECT_FALSE(InflateBufferLimited(bomb.data(), static_cast<int32_t>(bomb.size()), 1 << 20, out));
  // The size after a refusal is zero and would prove nothing, so the capacity is checked. One byte
  // past the limit, 1048577 in all, is enough to detect that the result is too long.
  EXPECT_LE(out.capacity(), std::size_t{(1 << 20) + 1});
  // A truncated stream is zlib's error, also when it stops at the limit.
  EXPECT_EQ(ErrorOf<EZDecompressionError>([&] {
              InflateBufferLimited(z.data(), static_cast<int32_t>(z.size() / 2), 1000, out);
            }),
            "buffer error");
  // Cutting four bytes removes just the checksum that ends a zlib stream. All 1000 bytes can then
  // be produced, exactly the limit, yet the stream is incomplete and must not count as a success.
  EXPECT_EQ(ErrorOf<EZDecompressionError>([&] {
              InflateBufferLimited(z.data(), static_cast<int32_t>(z.size() - 4), 1000, out);
            }),
            "buffer error");
}

// Two zlib streams that ask for the preset dictionary 1: the header alone, and the header
// followed by deflate data.
std::vector<std::vector<uint8_t>> DictionaryStreams() {
  return {{0x78, 0xBB, 0x00, 0x00, 0x00, 0x01},
          {0x78, 0xBB, 0x00, 0x00, 0x00, 0x01, 0x4B, 0x4C, 0x4A, 0x06, 0x00, 0x02, 0x4D, 0x01}};
}

// For such a stream inflate returns Z_NEED_DICT, a positive code that is neither an error nor the
// end, and repeats it until a dictionary is set. A loop that checks only for negative codes would
// never finish.
TEST(ZLibBuffers, AStreamThatAsksForADictionaryIsRefusedAtOnce) {
  using namespace std::chrono_literals;
  // With the header alone no input remains after the answer, with the second stream some does, so
  // loops that stop on exhausted input are tested as well.
  for (const std::vector<uint8_t>& z : DictionaryStreams()) {
    const int32_t size = static_cast<int32_t>(z.size());
    TMemoryStream m;
    m.WriteBuffer(z.data(), size);
    m.SetPosition(0);
    auto started = std::chrono::steady_clock::now();
    std::vector<std::string> errors = test::EndsWithin<std::vector<std::string>>(60s, [&] {
      std::vector<uint8_t> out{1, 2, 3};
      TZDecompressionStream d(m);
      uint8_t buffer[100];
      // Elements of a braced list are evaluated from left to right, so the last one sees the
      // vector after the limited call has raised. A capacity of 0 means its storage was given up,
      // not merely its size reset.
      return std::vector<std::string>{
          ErrorOf<EZDecompressionError>([&] { InflateBuffer(z.data(), size); }),
          ErrorOf<EZDecompressionError>([&] { InflateBuffer(z.data(), size, 1 << 20); }),
          ErrorOf<EZDecompressionError>([&] { InflateBufferLimited(z.data(), size, 1000, out); }),
          ErrorOf<EZDecompressionError>([&] { d.Read(buffer, sizeof buffer); }),
          out.empty() && out.capacity() == 0 ? "released" : "kept"};
    });
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_EQ(errors, (std::vector<std::string>{"need dictionary", "need dictionary",
                                                "need dictionary", "need dictionary", "released"}));
  }
}

TEST(ZLibBuffers, ResultsOfManyPiecesComeOutWhole) {
  // From a small first piece the output grows in many pieces; they join in order.
  std::vector<uint8_t> data = Sample(3 << 20);
  std::vector<uint8_t> z = DeflateBuffer(data.data(), static_cast<int32_t>(data.size()), zcMax);
  // The estimates run from none at all through far too small to the exact size, 3145728, and one
  // byte more. None of them may change the result.
  for (int32_t estimate : {0, 1, 300, 3 << 20, (3 << 20) + 1}) {
    EXPECT_EQ(InflateBuffer(z.data(), static_cast<int32_t>(z.size()), estimate), data) << estimate;
  }
  std::vector<uint8_t> out;
  EXPECT_TRUE(InflateBufferLimited(z.data(), static_cast<int32_t>(z.size()), 3 << 20, out));
  EXPECT_EQ(out, data);
  EXPECT_FALSE(InflateBufferLimited(z.data(), static_cast<int32_t>(z.size()), (3 << 20) - 1, out));
  // Zeros of four MiB from the repeated segment: the stream the memory tests use is sound.
  std::vector<uint8_t> zeros = test::ZerosStream(4);
  // Deflate shrinks zeros by at most about 1032 to 1, so a MiB needs a little over 1000 bytes and
  // 1100 for each leaves some room.
  EXPECT_LT(zeros.size(), std::size_t{4 * 1100});
  EXPECT_EQ(InflateBuffer(zeros.data(), static_cast<int32_t>(zeros.size())),
            std::vector<uint8_t>(4 << 20, 0));
}

TEST(ZDecompressionStream, ADictionaryStreamAmongOtherDataIsRefused) {
  // The stream class meets the same answer in its read loop, also after good data.
  std::vector<uint8_t> good = DeflateBuffer("abc", 3);
  TMemoryStream m;
  m.WriteBuffer(good.data(), static_cast<int32_t>(good.size()));
  std::vector<uint8_t> dict = DictionaryStreams()[1];
  m.WriteBuffer(dict.data(), static_cast<int32_t>(dict.size()));
  m.SetPosition(0);
  TZDecompressionStream first(m);
  char text[10] = {};
  EXPECT_EQ(first.Read(text, sizeof text), 3);
  // Set explicitly because the first decompressor may have read ahead, beyond the end of its own
  // stream.
  m.SetPosition(static_cast<int64_t>(good.size()));
  TZDecompressionStream second(m);
  EXPECT_EQ(ErrorOf<EZDecompressionError>([&] { second.Read(text, sizeof text); }),
            "need dictionary");
}

TEST(ZCompressionStream, WritesWhatTheBufferRoutineWrites) {
  std::vector<uint8_t> data = Sample(200000);
  for (TZCompressionLevel level : {zcFastest, zcDefault, zcMax}) {
    TMemoryStream m;
    int progress = 0;
    {
      TZCompressionStream z(m, level);
      z.OnProgress = [&](TCustomZStream&) { ++progress; };
      // In uneven pieces, checking the position on the way.
      std::size_t done = 0;
      // The pieces are 1, 4, 13, 40 and so on up to 88573, which makes 132854 bytes in eleven
      // writes; the twelfth is cut to the remaining 67146.
      for (std::size_t piece = 1; done < data.size(); piece = piece * 3 + 1) {
        std::size_t n = std::min(piece, data.size() - done);
        EXPECT_EQ(z.Write(data.data() + done, static_cast<int32_t>(n)), static_cast<int32_t>(n));
        done += n;
        // The position counts the bytes handed in, not the compressed bytes written to the
        // destination.
        EXPECT_EQ(z.Position(), static_cast<int64_t>(done));
      }
    }
    // Compared after the inner block, since destroying the compressor writes the rest of its
    // output. How the input was cut must leave no trace in the result.
    EXPECT_EQ(Bytes(m), DeflateBuffer(data.data(), 200000, level)) << int(level);
    EXPECT_EQ(Inflate(m.Memory(), static_cast<std::size_t>(m.Size()), 200000), data);
    if (level != zcMax) continue;
    // Progress is reported once for each full 65536 bytes of output; the remainder written at the
    // end adds no call. An output of 110000 bytes would therefore give 1.
    EXPECT_EQ(progress, static_cast<int>(m.Size() / 65536));
  }
  // Incompressible data fills whole buffers, and still inflates back.
  std::vector<uint8_t> noise(300000);
  uint32_t x = 7;
  for (auto& b : noise) b = static_cast<uint8_t>((x = x * 1664525 + 1013904223) >> 24);
  TMemoryStream m;
  {
    TZCompressionStream z(m, zcNone);
    z.WriteBuffer(noise.data(), static_cast<int32_t>(noise.size()));
    // Ends the stream ahead of destruction. From here on a write raises, and the destructor meets
    // a stream that is already finished.
    z.Finish();
    EXPECT_THROW(z.Write("x", 1), EZCompressionError);
  }
  EXPECT_EQ(Inflate(m.Memory(), static_cast<std::size_t>(m.Size()), noise.size()), noise);
}

TEST(ZCompressionStream, ReadingAndMovingAreRefused) {
  TMemoryStream m;
  TZCompressionStream z(m);
  z.Write("abc", 3);
  // A move by zero from the current place is how the position is asked for, so it is allowed where
  // real moves are refused.
  EXPECT_EQ(z.Seek(0, TSeekOrigin::soCurrent), 3);
  char b[4];
  std::string invalid = "Invalid ZStream operation!";
  EXPECT_EQ(ErrorOf<EZCompressionError>([&] { z.Read(b, 1); }), invalid);
  EXPECT_EQ(ErrorOf<EZCompressionError>([&] { z.Seek(1, TSeekOrigin::soCurrent); }), invalid);
  EXPECT_EQ(ErrorOf<EZCompressionError>([&] { z.SetPosition(0); }), invalid);
  EXPECT_EQ(ErrorOf<EZCompressionError>([&] { z.Seek(0, TSeekOrigin::soEnd); }), invalid);
}

TEST(ZCompressionStream, KeepsWritingWhereItLeftTheDestination) {
  std::vector<uint8_t> data = Sample(150000);
  TMemoryStream m;
  m.Write("head", 4);
  {
    TZCompressionStream z(m);
    z.Write(data.data(), 100000);
    // At least 4 because of the text before the stream. The compressor has to return to its own
    // place before it writes again, or it would overwrite that text.
    int64_t at = m.Position();
    m.SetPosition(0);  // other code moves the destination in between
    z.Write(data.data() + 100000, 50000);
    EXPECT_GE(m.Position(), at);
    // Moved once more so that the output written by the destructor must find its place too.
    m.SetPosition(1);
  }
  EXPECT_EQ(std::string(m.Bytes().begin(), m.Bytes().begin() + 4), "head");
  EXPECT_EQ(Inflate(m.Memory() + 4, static_cast<std::size_t>(m.Size() - 4), data.size()), data);
}

class CompressedFile : public test::TempFolder {};

TEST_F(CompressedFile, StartsWithTheSignatureThenAZlibStream) {
  std::vector<uint8_t> data = Sample(70000);
  {
    std::unique_ptr<TZCompressionStream> z = TZCompressionStream::CreateFile(Path("r.znz"));
    z->WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  }
  std::vector<uint8_t> file = FileBytes(Path("r.znz"));
  ASSERT_GT(file.size(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 4),
            (std::vector<uint8_t>{0x5A, 0x6E, 0x5A, 0x4C}));
  EXPECT_EQ(Inflate(file.data() + 4, file.size() - 4, data.size()), data);

  // Read back after the signature; a rewind starts again where the zlib stream begins.
  TFileStream in(Path("r.znz"), fmOpenRead);
  char signature[4];
  // The decompressor does not know the signature, so the caller has to read past it first;
  // otherwise those four bytes would be taken for the zlib header.
  in.ReadBuffer(signature, 4);
  TZDecompressionStream z(in);
  std::vector<uint8_t> first(1000);
  z.ReadBuffer(first.data(), 1000);
  EXPECT_EQ(z.Seek(0, TSeekOrigin::soBeginning), 0);
  std::vector<uint8_t> all(data.size());
  z.ReadBuffer(all.data(), static_cast<int32_t>(all.size()));
  EXPECT_EQ(all, data);
  EXPECT_THROW(TZCompressionStream::CreateFile(Path("no/such/folder/x")), EFCreateError);
}

TEST(ZDecompressionStream, DeliversExactlyTheInflatedBytesThenNothing) {
  std::vector<uint8_t> data = Sample(200000);
  std::vector<uint8_t> z = DeflateBuffer(data.data(), 200000);
  TMemoryStream m;
  m.Write(z.data(), static_cast<int32_t>(z.size()));
  // Bytes after the end mark belong to someone else and must not reach the reader, even though the
  // output buffer has room for 100 more.
  m.Write("TRAILER", 7);
  m.SetPosition(0);
  TZDecompressionStream d(m);
  int progress = 0;
  d.OnProgress = [&](TCustomZStream&) { ++progress; };
  std::vector<uint8_t> out(data.size() + 100);
  EXPECT_EQ(d.Read(out.data(), static_cast<int32_t>(out.size())), 200000);
  out.resize(200000);
  EXPECT_EQ(out, data);
  char b[8];
  EXPECT_EQ(d.Read(b, 8), 0);
  EXPECT_EQ(d.Read(b, 8), 0);
  EXPECT_EQ(d.Position(), 200000);
  EXPECT_GE(progress, 1);

  std::string invalid = "Invalid ZStream operation!";
  EXPECT_EQ(ErrorOf<EZDecompressionError>([&] { d.Seek(-1, TSeekOrigin::soCurrent); }), invalid);
  // An absolute target equal to the current position, 200000, is refused like a backward one,
  // whereas a relative move by 0 is a valid query.
  EXPECT_EQ(ErrorOf<EZDecompressionError>([&] { d.Seek(200000, TSeekOrigin::soBeginning); }),
            invalid);
  EXPECT_EQ(ErrorOf<EZDecompressionError>([&] { d.Seek(0, TSeekOrigin::soEnd); }), invalid);
  EXPECT_EQ(ErrorOf<EZDecompressionError>([&] { d.Write("x", 1); }), invalid);
}

TEST(ZDecompressionStream, SeeksForwardByReadingAndRewindsToItsStart) {
  std::vector<uint8_t> data = Sample(50000);
  std::vector<uint8_t> z = DeflateBuffer(data.data(), 50000);
  TMemoryStream m;
  m.Write("prefix!", 7);
  m.Write(z.data(), static_cast<int32_t>(z.size()));
  m.SetPosition(7);
  TZDecompressionStream d(m);
  EXPECT_EQ(d.Seek(10000, TSeekOrigin::soCurrent), 10000);
  // Goes on from 10000, so 4097 bytes are inflated and dropped.
  EXPECT_EQ(d.Seek(14097, TSeekOrigin::soBeginning), 14097);
  uint8_t b[3];
  d.ReadBuffer(b, 3);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 3), std::vector<uint8_t>(&data[14097], &data[14100]));
  EXPECT_EQ(d.Seek(0, TSeekOrigin::soCurrent), 14100);

  m.SetPosition(0);  // other code moves the source in between
  d.ReadBuffer(b, 3);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 3), std::vector<uint8_t>(&data[14100], &data[14103]));

  // The source returns to offset 7, where the zlib stream began, and not to the start of the
  // prefix.
  EXPECT_EQ(d.Seek(0, TSeekOrigin::soBeginning), 0);
  std::vector<uint8_t> all(50000);
  d.ReadBuffer(all.data(), 50000);
  EXPECT_EQ(all, data);
  // Skipping is done by reading, so running out of data gives the read error and not the invalid
  // operation error.
  EXPECT_THROW(d.Seek(1, TSeekOrigin::soCurrent), EReadError);  // past the end

  // A stream that starts at position 0 rewinds to 0.
  TMemoryStream plain;
  plain.Write(z.data(), static_cast<int32_t>(z.size()));
  plain.SetPosition(0);
  TZDecompressionStream p(plain);
  p.ReadBuffer(all.data(), 20000);
  p.Seek(0, TSeekOrigin::soBeginning);
  p.ReadBuffer(all.data(), 50000);
  EXPECT_EQ(all, data);
}

TEST(ZDecompressionStream, TruncatedAndDamagedInput) {
  std::vector<uint8_t> data = Sample(100000);
  std::vector<uint8_t> z = DeflateBuffer(data.data(), 100000);
  TMemoryStream cut;
  cut.Write(z.data(), static_cast<int32_t>(z.size() / 2));
  cut.SetPosition(0);
  TZDecompressionStream d(cut);
  std::vector<uint8_t> out(100000);
  // Unlike the buffer routine, which raises on a cut stream, Read hands over what could be
  // inflated and reports it by a short count.
  int32_t n = d.Read(out.data(), 100000);
  EXPECT_GT(n, 0);
  EXPECT_LT(n, 100000);

  TMemoryStream bad;
  bad.Write("\x78\x9c\xff\xff\xff\xff", 6);
  bad.SetPosition(0);
  TZDecompressionStream b(bad);
  EXPECT_EQ(ErrorOf<EZDecompressionError>([&] { b.Read(out.data(), 10); }), "data error");
}

}  // namespace
}  // namespace zn
