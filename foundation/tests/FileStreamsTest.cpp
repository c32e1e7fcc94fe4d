/*
 * Tests three file streams against real files in a temporary folder. The first keeps a fixed-size
 * text header of blanks in front of its data, so it has two ways of counting: sizes and positions
 * of the data, and those of the whole file. The second remembers how much was written since the
 * last flush and skips flushes that have nothing to do. The third reads a file through fixed-size
 * windows and splits it into lines. Where bytes on disk are compared, the stream is closed first
 * by the end of its block.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/FileStreams.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestSupport.h"

namespace zn {
namespace {

using test::FileBytes;
using test::WriteBytes;

// The expected content of a header that nobody has written to.
std::vector<uint8_t> Blanks(std::size_t n) {
  return std::vector<uint8_t>(n, 0x20);
}

// A literal passed here ends at its first zero byte, so content with zeros has to be built another
// way.
std::vector<uint8_t> Bytes(std::string_view text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

class TextHeaderFile : public test::TempFolder {};

TEST_F(TextHeaderFile, ANewFileIsAHeaderOfBlanks) {
  const std::string name = Path("sub/dir/store.dat");  // the folders are made
  {
    TFileStreamWithTextHeader f(name, fmCreate, 256);
    // Size and Position start after the header, so a new file is empty to its user while FullSize
    // reports 256.
    EXPECT_EQ(f.Size(), 0);
    EXPECT_EQ(f.Position(), 0);
    EXPECT_EQ(f.FullSize(), 256);
  }
  EXPECT_EQ(FileBytes(name), Blanks(256));
}

TEST_F(TextHeaderFile, FieldsSitAtTheirOffsetsAndDataAfterTheHeader) {
  const std::string name = Path("store.dat");
  {
    TFileStreamWithTextHeader f(name, fmCreate, 256);
    // Numbers are stored as text padded with blanks to the field width, so 42 fills eight places.
    f.WriteHeaderInt(10, 42, 8);
    // Text longer than its field is cut, here to "TITL", so it cannot run into the next field.
    f.WriteHeaderText(0, "TITLE-TOO-LONG", 4);
    EXPECT_EQ(f.ReadHeaderText(10, 8), "42      ");
    EXPECT_EQ(f.ReadHeaderInt(10, 8), 42);
    EXPECT_EQ(f.ReadHeaderInt(30, 8), 0);     // all blanks
    EXPECT_EQ(f.ReadHeaderText(250, 8), "");  // ends beyond the file
    f.WriteHeaderText(40, "abc", 3);
    // Text that is no number raises an error unless the third argument is true; then it reads as
    // 0.
    EXPECT_THROW(f.ReadHeaderInt(40, 3), EConvertError);
    EXPECT_EQ(f.ReadHeaderInt(40, 3, true), 0);
    f.SetPosition(0);
    f.Write("data", 4);
    EXPECT_EQ(f.Position(), 4);
    EXPECT_EQ(f.Size(), 4);
    // Seek returns the offset in the whole file, 256 + 1 = 257, although its argument, like
    // Position, counts from the end of the header.
    EXPECT_EQ(f.Seek(1, TSeekOrigin::soBeginning), 257);
    char two[2];
    EXPECT_EQ(f.Read(two, 2), 2);
    EXPECT_EQ(std::string(two, 2), "at");
    // The full size is 256 + 4 = 260, and one byte back from the end is 259.
    EXPECT_EQ(f.Seek(-1, TSeekOrigin::soEnd), 259);
    EXPECT_EQ(f.Seek(-3, TSeekOrigin::soCurrent), 256);
    // SetSize counts data only, so 2 leaves 258 bytes and cuts "ta" off; SetFullSize below
    // includes the header.
    f.SetSize(2);
    EXPECT_EQ(f.FullSize(), 258);
    f.SetFullSize(260);
    EXPECT_EQ(f.Size(), 4);
  }
  std::vector<uint8_t> expected = Blanks(260);
  std::copy_n("TITL", 4, expected.begin());
  std::copy_n("42", 2, expected.begin() + 10);
  std::copy_n("abc", 3, expected.begin() + 40);
  // The two bytes gained by growing from 258 to 260 are zeros, not blanks. copy_n takes a count,
  // so the zeros in the literal are copied too.
  std::copy_n("da\0\0", 4, expected.begin() + 256);
  EXPECT_EQ(FileBytes(name), expected);
}

TEST_F(TextHeaderFile, AFieldBeyondTheEndEnlargesTheFile) {
  const std::string name = Path("store.dat");
  TFileStreamWithTextHeader f(name, fmCreate, 16);
  f.WriteHeaderText(20, "xy", 4);
  // The field starts at 20 and is 4 wide, so the file of 16 bytes grows to 24.
  EXPECT_EQ(f.FullSize(), 24);
  EXPECT_EQ(f.ReadHeaderText(20, 4), "xy  ");
}

TEST_F(TextHeaderFile, OpeningAShortFileEnlargesItToTheHeader) {
  struct Case {
    // Modes that only read are included: opening completes the header in those as well.
    uint16_t mode;
    const char* title;
  } cases[] = {{fmOpenRead, "read"},
               {fmOpenRead | fmShareDenyWrite, "read, shared"},
               {fmOpenReadWrite, "read and write"},
               {fmOpenWrite, "write"}};
  for (const Case& c : cases) {
    const std::string name = Path("short.dat");
    WriteBytes(name, Bytes("ABCD"));
    {
      TFileStreamWithTextHeader f(name, c.mode, 16);
      EXPECT_EQ(f.FullSize(), 16) << c.title;
      // The 16 bytes all belong to the header, so there is no data yet.
      EXPECT_EQ(f.Size(), 0) << c.title;
    }
    // An existing file keeps its bytes; only the added part is new.
    std::vector<uint8_t> bytes = FileBytes(name);
    // Fatal on failure, because the next check takes four bytes from the vector.
    ASSERT_EQ(bytes.size(), 16u) << c.title;
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "ABCD") << c.title;
  }
}

TEST_F(TextHeaderFile, ReplacingAFileBlanksItsHeaderAgain) {
  const std::string name = Path("store.dat");
  WriteBytes(name, Bytes("old content that is longer than the header"));
  { TFileStreamWithTextHeader f(name, fmCreate, 8); }
  // The old file was longer than 8 bytes, so this also shows that its tail is gone.
  EXPECT_EQ(FileBytes(name), Blanks(8));
}

TEST_F(TextHeaderFile, AMissingFileCannotBeOpenedForReading) {
  EXPECT_THROW(TFileStreamWithTextHeader(Path("none.dat"), fmOpenRead, 16), EFOpenError);
}

// Counts how often the system's flush is asked for.
class TCountingFlushStream : public TFlushFileStream {
 public:
  using TFlushFileStream::TFlushFileStream;
  int Flushes = 0;

 protected:
  // Counts the call and then does the real flush, so the stream behaves as usual.
  void FlushBuffers() override {
    ++Flushes;
    TFlushFileStream::FlushBuffers();
  }
};

TEST_F(TextHeaderFile, FlushReachesTheDiskOnlyAfterWrites) {
  TCountingFlushStream f(Path("f.dat"), fmCreate);
  f.Flush();
  EXPECT_EQ(f.Flushes, 0);
  f.Write("abc", 3);
  // Counts bytes, not calls. A flush sets it back to zero, which is why the second of the two
  // flushes below never reaches FlushBuffers.
  EXPECT_EQ(f.Unflushed, 3);
  f.Flush();
  f.Flush();
  EXPECT_EQ(f.Flushes, 1);
  EXPECT_EQ(f.Unflushed, 0);
}

class ReadFileStream : public test::TempFolder {};

TEST_F(ReadFileStream, LinesSkipEveryRunOfBreaks) {
  struct Case {
    const char* text;
    // Adjacent CR and LF characters, in whatever mix, make one break, so blank lines vanish, and a
    // break at the end of the file adds no empty line.
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\n\r\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"\r\n\nx\ry", {"", "x", "y"}},  // a break at the start ends an empty first line
      {"only", {"only"}},
  };
  for (const Case& c : cases) {
    WriteBytes(Path("t.txt"), Bytes(c.text));
    TReadFileStream s(Path("t.txt"));
    std::vector<std::string> lines;
    std::string line;
    while (s.ReadLine(line)) lines.push_back(line);
    EXPECT_EQ(lines, c.lines) << c.text;
    // Once the end is reached, a further call keeps returning false.
    EXPECT_FALSE(s.ReadLine(line));
  }
}

TEST_F(ReadFileStream, ReadsAndLinesCrossWindows) {
  // Line 1 ends 3 bytes before the first window's end, its break runs into the second
  // window, and line 2 runs into the third.
  const int64_t w = TReadFileStream::kWindowSize;
  // With w as the window size, the letters a fill 0 to w - 4, the six break characters w - 3 to w
  // + 2, and the letters b run from w + 3 to 2w + 2.
  std::string text(w - 3, 'a');
  text += "\r\n\r\n\r\n";
  text += std::string(w, 'b');
  text += "\nc";
  WriteBytes(Path("big.txt"), Bytes(text));
  TReadFileStream s(Path("big.txt"));
  EXPECT_EQ(s.Size(), static_cast<int64_t>(text.size()));
  std::string line;
  ASSERT_TRUE(s.ReadLine(line));
  EXPECT_EQ(line, std::string(w - 3, 'a'));
  // The whole run of breaks is consumed along with the line, across the window border.
  EXPECT_EQ(s.Position(), w + 3);
  ASSERT_TRUE(s.ReadLine(line));
  EXPECT_EQ(line, std::string(w, 'b'));
  ASSERT_TRUE(s.ReadLine(line));
  EXPECT_EQ(line, "c");
  EXPECT_FALSE(s.ReadLine(line));

  // Starts on the last a, so eight bytes take in the six break characters and the first b.
  s.Seek(w - 4, TSeekOrigin::soBeginning);
  std::vector<char> buf(8);
  EXPECT_EQ(s.Read(buf.data(), 8), 8);
  EXPECT_EQ(std::string(buf.begin(), buf.end()), "a\r\n\r\n\r\nb");
  // Windows count from 0; the read ended in the second one.
  EXPECT_EQ(s.Window, 1);
  // An offset from the end is given as a positive distance backwards, unlike in the header stream
  // above.
  s.Seek(3, TSeekOrigin::soEnd);
  EXPECT_EQ(s.Read(buf.data(), 8), 3);  // clamped to what is left
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 3), "b\nc");
  EXPECT_EQ(s.Read(buf.data(), 8), 0);
}

TEST_F(ReadFileStream, SeekFromTheEndCountsBackwards) {
  WriteBytes(Path("t.bin"), std::vector<uint8_t>(100, 7));
  TReadFileStream s(Path("t.bin"));
  EXPECT_EQ(s.Seek(0, TSeekOrigin::soEnd), 100);
  EXPECT_EQ(s.Seek(10, TSeekOrigin::soEnd), 90);
  EXPECT_EQ(s.Seek(5, TSeekOrigin::soCurrent), 95);
  EXPECT_EQ(s.Seek(-500, TSeekOrigin::soCurrent), 0);     // never before the start
  EXPECT_EQ(s.Seek(500, TSeekOrigin::soBeginning), 100);  // nor past the end
}

TEST_F(ReadFileStream, WritingAndUnmappableFilesAreRefused) {
  WriteBytes(Path("t.bin"), Bytes("x"));
  TReadFileStream s(Path("t.bin"));
  EXPECT_EQ(test::ErrorOfClass<EWriteError>([&] { s.Write("y", 1); }),
            "Поток работает только на чтение"_cp);
  WriteBytes(Path("empty.bin"), {});
  // An empty file cannot be mapped, so it fails with the same class as a missing one.
  EXPECT_THROW(TReadFileStream(Path("empty.bin")), EOSError);
  EXPECT_THROW(TReadFileStream(Path("missing.bin")), EOSError);
}

}  // namespace
}  // namespace zn
