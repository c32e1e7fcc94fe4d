// The bzip2 component: round trips through memory and files, cross-checks with the
// system's bzip2 program, the property ranges, the library's error texts, a missing or
// incomplete library, and the end call after a failed run (through a counting library).
#include "script/library/bzip2.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "foundation/platform/Exceptions.h"
#include "foundation/platform/Streams.h"
#include "foundation/tests/TestSupport.h"

namespace zn {
namespace {

// The fixed seed makes equal sizes give equal bytes on every call, so a test can build the
// expected text a second time instead of keeping it.
std::vector<uint8_t> Text(size_t size) {
  std::vector<uint8_t> bytes;
  bytes.reserve(size);
  std::mt19937 random(7);
  static const char* const kWords[] = {"order ", "client ", "sum ", "stock ", "date\r\n", "42 "};
  while (bytes.size() < size) {
    const char* word = kWords[random() % 6];
    // The second bound cuts the last word short, so the result has exactly the asked number of
    // bytes.
    for (const char* p = word; *p != 0 && bytes.size() < size; ++p) bytes.push_back(static_cast<uint8_t>(*p));
  }
  return bytes;
}

// Seeded like Text, but with one draw per byte, of which the low eight bits are kept. This is the
// input that compression cannot shrink, against Text's six repeated words.
std::vector<uint8_t> Random(size_t size) {
  std::vector<uint8_t> bytes(size);
  std::mt19937 random(11);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

std::vector<uint8_t> Bytes(TMemoryStream& stream) {
  std::vector<uint8_t> bytes(static_cast<size_t>(stream.Size()));
  // After writing, the position stands behind the last byte, so without going back to 0 there
  // would be nothing left to read.
  stream.SetPosition(0);
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

void Fill(TMemoryStream& stream, const std::vector<uint8_t>& bytes) {
  // The position stays at the end of what was written. The streams are handed to the component
  // like that, which relies on it starting from 0 by itself.
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// A fresh component for each call, so no setting or state carries over between runs. The default
// of 32 KB is also the component's own default.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& bytes, int32_t bufferKb = 32) {
  Tbzip2 bz;
  bz.SetBufferSize(bufferKb);
  TMemoryStream source, dest;
  Fill(source, bytes);
  bz.CompressStream(source, dest);
  return Bytes(dest);
}

// An error of the component leaves through here as an exception; the failure tests wrap this call
// in MessageOf to get its text.
std::vector<uint8_t> Decompress(const std::vector<uint8_t>& bytes, int32_t bufferKb = 32) {
  Tbzip2 bz;
  bz.SetBufferSize(bufferKb);
  TMemoryStream source, dest;
  Fill(source, bytes);
  bz.DecompressStream(source, dest);
  return Bytes(dest);
}

// Turns success into a text as well, so one comparison covers both outcomes. Only Exception is
// caught; anything else goes on to the test framework.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

class Bzip2Files : public test::TempFolder {
 protected:
  // Runs the system's bzip2 with the options over in, its standard output into out.
  void RunBzip2(const std::string& options, const std::string& in, const std::string& out) {
    // The single quotes let the paths hold spaces. The -c option sends the result to standard
    // output, so bzip2 leaves its input file in place and picks no output name itself.
    std::string command = "bzip2 " + options + " -c '" + in + "' > '" + out + "'";
    // A failed ASSERT returns from this helper only; the calling test goes on to its next check.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
};

TEST_F(Bzip2Files, EmptySourceGivesACompleteStreamThatBzip2Accepts) {
  std::vector<uint8_t> packed = Compress({});
  // Empty input must still give a header and an end mark. Zero bytes would not do: the component
  // refuses an empty source with BZ_UNEXPECTED_EOF.
  ASSERT_FALSE(packed.empty());
  test::WriteBytes(Path("empty.bz2"), packed);
  RunBzip2("-d", Path("empty.bz2"), Path("empty"));
  EXPECT_TRUE(test::FileBytes(Path("empty")).empty());
  EXPECT_TRUE(Decompress(packed).empty());
}

TEST_F(Bzip2Files, RoundTripsAndAgreesWithTheBzip2Program) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // At the default block size of 1, which is 100,000 bytes, the 5,242,880 bytes of text take many
  // blocks, and with 1 KB buffers both directions need many refills.
  const Case cases[] = {{"text", Text(5 * 1024 * 1024)}, {"random", Random(1024 * 1024)}};
  for (const Case& c : cases) {
    for (int32_t kb : {32, 1}) {
      SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(kb) + " KB buffers");
      std::vector<uint8_t> packed = Compress(c.bytes, kb);
      EXPECT_EQ(Decompress(packed, kb), c.bytes);
      test::WriteBytes(Path("ours.bz2"), packed);
      RunBzip2("-d", Path("ours.bz2"), Path("ours.out"));
      EXPECT_EQ(test::FileBytes(Path("ours.out")), c.bytes);
      test::WriteBytes(Path("plain"), c.bytes);
      // The other direction: the program packs the plain bytes and the component must read them.
      RunBzip2("-1", Path("plain"), Path("theirs.bz2"));
      EXPECT_EQ(Decompress(test::FileBytes(Path("theirs.bz2")), kb), c.bytes);
    }
  }
}

TEST_F(Bzip2Files, FileStreamsRoundTripFromTheirStartToTheDestinationsPosition) {
  std::vector<uint8_t> bytes = Text(300000);
  test::WriteBytes(Path("a.txt"), bytes);
  {
    TFileStream source(Path("a.txt"), fmOpenRead);
    source.SetPosition(1000);  // the component starts from 0 whatever the position
    TFileStream dest(Path("a.bz2"), fmCreate);
    dest.WriteBuffer("HEAD", 4);
    Tbzip2 bz;
    bz.CompressStream(source, dest);
  }
  std::vector<uint8_t> packed = test::FileBytes(Path("a.bz2"));
  // Guards the iterator arithmetic below and shows that something was written behind the four
  // bytes of "HEAD".
  ASSERT_GT(packed.size(), 4u);
  EXPECT_EQ(std::string(packed.begin(), packed.begin() + 4), "HEAD");
  // Had compression begun at the source's position, the first 1000 bytes would be missing here.
  EXPECT_EQ(Decompress(std::vector<uint8_t>(packed.begin() + 4, packed.end())), bytes);
}

TEST(Bzip2Properties, OutOfRangeValuesKeepThePreviousOne) {
  Tbzip2 bz;
  EXPECT_EQ(bz.BlockSize(), 1);
  EXPECT_EQ(bz.BufferSize(), 32);
  struct Case {
    int32_t value;
    int32_t block;
    int32_t buffer;
  };
  // The rows run in order on one object, so each expectation rests on the rows before it. With 10,
  // the block size stays at 5 because 9 is its limit, while the buffer size takes it; 5000 is too
  // large for both and leaves 9 and 4096.
  const Case cases[] = {{5, 5, 5}, {0, 5, 5}, {10, 5, 10}, {9, 9, 9}, {4096, 9, 4096},
                        {5000, 9, 4096}, {1, 1, 1}, {-1, 1, 1}};
  for (const Case& c : cases) {
    bz.SetBlockSize(c.value);
    bz.SetBufferSize(c.value);
    EXPECT_EQ(bz.BlockSize(), c.block) << c.value;
    EXPECT_EQ(bz.BufferSize(), c.buffer) << c.value;
  }
}

TEST(Bzip2Properties, BlockSizeReachesTheStreamHeader) {
  Tbzip2 bz;
  bz.SetBlockSize(9);
  TMemoryStream source, dest;
  Fill(source, Text(1000));
  bz.CompressStream(source, dest);
  std::vector<uint8_t> packed = Bytes(dest);
  ASSERT_GE(packed.size(), 4u);
  // The fourth header byte is the block size as a digit, so 9 gives "BZh9".
  EXPECT_EQ(std::string(packed.begin(), packed.begin() + 4), "BZh9");
}

TEST(Bzip2Results, EveryCodeMapsToItsText) {
  const std::pair<int32_t, const char*> cases[] = {
      {-1, "BZ_SEQUENCE_ERROR"},  {-2, "BZ_PARAM_ERROR"},      {-3, "BZ_MEM_ERROR"},
      {-4, "BZ_DATA_ERROR"},      {-5, "BZ_DATA_ERROR_MAGIC"}, {-6, "BZ_IO_ERROR"},
      {-7, "BZ_UNEXPECTED_EOF"},  {-8, "BZ_OUTBUFF_FULL"},     {-9, "BZ_UNKNOWN_ERROR"},
      {5, "BZ_UNKNOWN_ERROR"},    {-100, "BZ_UNKNOWN_ERROR"}};
  for (const auto& [code, text] : cases)
    EXPECT_EQ(MessageOf([&] { Tbzip2::CheckResult(code); }), text) << code;
  // Codes from 0 to 4 are no errors and come back unchanged, so a call's result can be passed
  // through CheckResult and still be used.
  for (int32_t code = 0; code <= 4; ++code) EXPECT_EQ(Tbzip2::CheckResult(code), code);
}

TEST(Bzip2Results, BadSourcesRaiseTheLibrarysError) {
  std::vector<uint8_t> packed = Compress(Text(200000));
  std::vector<uint8_t> cut(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
  std::vector<uint8_t> damaged = packed;
  // XOR with a nonzero value is sure to change the byte, and the middle of the stream lies in
  // packed data, well away from the header.
  damaged[packed.size() / 2] ^= 0x55;
  const std::string notBzip2 = "plain text, not compressed";
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  // The order of the library's checks shows here: the four header bytes alone pass as bzip2 and
  // fail only because the input ends, while plain text already fails on its first bytes.
  const Case cases[] = {
      {"not bzip2", std::vector<uint8_t>(notBzip2.begin(), notBzip2.end()), "BZ_DATA_ERROR_MAGIC"},
      {"cut short", cut, "BZ_UNEXPECTED_EOF"},
      {"header only", std::vector<uint8_t>(packed.begin(), packed.begin() + 4), "BZ_UNEXPECTED_EOF"},
      {"empty", {}, "BZ_UNEXPECTED_EOF"},
      {"damaged", damaged, "BZ_DATA_ERROR"}};
  for (const Case& c : cases)
    EXPECT_EQ(MessageOf([&] { Decompress(c.bytes); }), c.message) << c.name;
}

class Bzip2Library : public ::testing::Test {
 protected:
  // The name is set for the class, not for one object, so it would otherwise stay in force for the
  // tests that follow.
  void TearDown() override { Tbzip2::SetLibraryNameForTests(""); }
};

TEST_F(Bzip2Library, AMissingOrIncompleteLibraryFailsEveryCreation) {
  for (const char* name : {"/nonexistent/libbz2.so.1.0", "libbz2-missing.so.1.0", ZN_BZ2_LACKING}) {
    Tbzip2::SetLibraryNameForTests(name);
    // The second round makes sure that a failed load leaves nothing behind that would let the next
    // creation pass.
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(MessageOf([] { Tbzip2 bz; }), "Error load OCI dll !!!") << name;
  }
  // A failure must not be remembered either: with the name reset, creation works again.
  Tbzip2::SetLibraryNameForTests("");
  EXPECT_EQ(MessageOf([] { Tbzip2 bz; }), "(no error)");
}

TEST_F(Bzip2Library, TheEndCallRunsAfterEveryRunAlsoAFailedOne) {
  // Loading the same path again gives the same library instance, so this handle sees the counter
  // that the component's calls raise. Holding it also keeps the library, and so the count, alive
  // between the components' lifetimes.
  void* counting = ::dlopen(ZN_BZ2_COUNTING, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(counting, nullptr) << ::dlerror();
  auto ends = reinterpret_cast<int (*)()>(::dlsym(counting, "Bz2CountEnds"));
  ASSERT_NE(ends, nullptr);
  Tbzip2::SetLibraryNameForTests(ZN_BZ2_COUNTING);
  std::vector<uint8_t> packed = Compress(Text(5000));
  EXPECT_EQ(ends(), 1);
  EXPECT_EQ(MessageOf([] { Decompress({'B', 'Z', 'x'}); }), "BZ_DATA_ERROR_MAGIC");
  EXPECT_EQ(ends(), 2);
  // Eight bytes fewer cuts into the closing mark and checksum, so the run fails at its very end,
  // unlike the bad header above, which fails at its start.
  EXPECT_EQ(MessageOf([&] { Decompress(std::vector<uint8_t>(packed.begin(), packed.end() - 8)); }),
            "BZ_UNEXPECTED_EOF");
  EXPECT_EQ(ends(), 3);
  EXPECT_EQ(Decompress(packed), Text(5000));
  EXPECT_EQ(ends(), 4);
  ::dlclose(counting);
}

}  // namespace
}  // namespace zn
