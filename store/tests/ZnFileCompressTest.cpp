// Compressed file streams: a round trip after an offset, the empty stream, and the
// bounds of expanding damaged or oversized input.
#include "store/standard/ZnFileCompress.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "foundation/ZLIB2.h"
#include "foundation/tests/FoundationEnvironment.h"
#include "foundation/tests/TestSupport.h"

namespace zn {
namespace {

using test::FileBytes;
using test::WriteBytes;

using FileCompress = test::TempFolder;

// Packs files into zlib streams, expands them again and compares the bytes from a given offset on
// with the source. An offset tells how many bytes to skip at the front of both files taking part
// in a step, the one read and the one written. The skipped bytes come out as zeros and are not
// copied from the source. Further tests feed cut, altered and oversized streams to the expansion,
// which has to raise an error and keep within a given limit.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, std::size_t from) {
  return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
}

// A bank-like file: 1024 header bytes, then data that compresses but not to nothing.
std::vector<uint8_t> SampleFile(std::size_t dataSize) {
  // The header is made of blanks, not zeros, so a header copied by mistake would show against the
  // zeros expected in its place.
  std::vector<uint8_t> bytes(1024, ' ');
  for (std::size_t i = 0; i < dataSize; ++i)
    bytes.push_back(static_cast<uint8_t>((i * 7) ^ (i >> 5)));
  return bytes;
}

void Compress(const std::string& source, const std::string& target, uint16_t offset) {
  TZnFileCompress stream(target, zcDefault, offset);
  stream.AppendFile(source, offset);
  // Writes the end of the zlib stream; without it an expansion would find the data cut short.
  stream.Finish();
}

TEST_F(FileCompress, RoundTripAfterTheOffsetLeavesZerosBeforeIt) {
  // More than one copy buffer of data.
  const std::vector<uint8_t> source = SampleFile(0x100000 + 12345);
  WriteBytes(Path("bank"), source);
  Compress(Path("bank"), Path("packed"), 1024);
  const std::vector<uint8_t> packed = FileBytes(Path("packed"));
  EXPECT_EQ(std::vector<uint8_t>(packed.begin(), packed.begin() + 1024),
            std::vector<uint8_t>(1024, 0));

  TZnFileDecompress(Path("packed"), 1024).ExtractTo(Path("copy"), 1024);
  const std::vector<uint8_t> copy = FileBytes(Path("copy"));
  ASSERT_EQ(copy.size(), source.size());
  EXPECT_EQ(std::vector<uint8_t>(copy.begin(), copy.begin() + 1024), std::vector<uint8_t>(1024, 0));
  EXPECT_EQ(Slice(copy, 1024), Slice(source, 1024));
}

TEST_F(FileCompress, EmptySourceGivesAValidEmptyStream) {
  WriteBytes(Path("bank"), std::vector<uint8_t>(1024, ' '));
  Compress(Path("bank"), Path("packed"), 1024);
  const std::vector<uint8_t> stream = Slice(FileBytes(Path("packed")), 1024);
  uint8_t out[16];
  // uncompress takes outSize as the room in out and overwrites it with the length produced, so it
  // must be set first. An empty source still gives a complete stream that expands to 0 bytes,
  // unlike a file of 0 bytes, which raises "buffer error" in the next test.
  uLongf outSize = sizeof out;
  EXPECT_EQ(uncompress(out, &outSize, stream.data(), stream.size()), Z_OK);
  EXPECT_EQ(outSize, 0u);

  TZnFileDecompress(Path("packed"), 1024).ExtractTo(Path("copy"), 1024);
  EXPECT_EQ(FileBytes(Path("copy")), std::vector<uint8_t>(1024, 0));
}

TEST_F(FileCompress, DamagedOrOversizedInputRaisesInsteadOfFinishingQuietly) {
  const std::vector<uint8_t> source = SampleFile(5000);
  WriteBytes(Path("bank"), source);
  // Offset 0 packs the leading blanks too, 1024 + 5000 = 6024 bytes, so the limit one below the
  // size is 6023.
  Compress(Path("bank"), Path("packed"), 0);
  const std::vector<uint8_t> packed = FileBytes(Path("packed"));

  struct Case {
    const char* what;
    std::vector<uint8_t> stream;
    int64_t limit;
    std::string error;
  };
  // A zlib stream ends in a 4-byte checksum; dropping 5 bytes removes it together with the last
  // byte of compressed data.
  std::vector<uint8_t> truncated(packed.begin(), packed.end() - 5);
  std::vector<uint8_t> corrupt = packed;
  corrupt[packed.size() / 2] ^= 0xFF;
  // A zlib header that asks for a preset dictionary (FDICT set, check bits kept).
  std::vector<uint8_t> dictionary = {0x78, 0xBB, 0, 0, 0, 1, 0x4B, 0x04, 0x00};
  // A limit of -1 means no limit. The corrupt case accepts any message, because the message
  // depends on what the flipped byte meant to the expansion.
  const Case cases[] = {
      {"truncated", truncated, -1, "buffer error"},
      {"corrupt", corrupt, -1, "<any>"},
      {"empty", {}, -1, "buffer error"},
      {"dictionary", dictionary, -1, "need dictionary"},
      {"over the limit", packed, static_cast<int64_t>(source.size()) - 1, "data error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(Path("input"), c.stream);
    const std::string error = test::ErrorOfClass<EZDecompressionError>(
        [&] { TZnFileDecompress(Path("input"), 0).ExtractTo(Path("copy"), 0, c.limit); });
    if (c.error == "<any>") {
      EXPECT_NE(error, "<no error>");
    } else {
      EXPECT_EQ(error, c.error);
    }
    // Nothing beyond the limit reached the disk.
    if (c.limit >= 0) {
      // The output starts at offset 0, so the size of the file is the number of expanded bytes
      // written.
      EXPECT_LE(static_cast<int64_t>(FileBytes(Path("copy")).size()), c.limit);
    }
  }
  // Exactly at the limit is allowed.
  WriteBytes(Path("input"), packed);
  TZnFileDecompress(Path("input"), 0)
      .ExtractTo(Path("copy"), 0, static_cast<int64_t>(source.size()));
  EXPECT_EQ(FileBytes(Path("copy")), source);
}

TEST_F(FileCompress, MissingFilesRaiseTheFileErrors) {
  EXPECT_NE(test::ErrorOfClass<EFOpenError>([&] { TZnFileDecompress(Path("none"), 0); }),
            "<no error>");
  // The target can be created, so the error has to come from AppendFile, which opens the source.
  // When expanding, the constructor alone already raises it.
  TZnFileCompress stream(Path("packed"), zcDefault, 0);
  EXPECT_NE(test::ErrorOfClass<EFOpenError>([&] { stream.AppendFile(Path("none"), 0); }),
            "<no error>");
}

}  // namespace
}  // namespace zn
