// The updater's shared half: the list block both ends read, the check of relative names,
// and round trips through the real delta tool.
#include "shell/login/FileUpdater.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/FileUtils.h"
#include "foundation/ObjectMaker.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestSupport.h"

namespace zn::test {
namespace {

// Sixteen consecutive byte values from first on: Digest(200) is C8 to D7 in hex. Different starts
// give digests that are easy to tell apart in a failure.
TDigest Digest(uint8_t first) {
  TDigest d{};
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(first + i);
  return d;
}

TEST(FileUpdaterTest, TheRecordKeepsNameSizeAndDigestAndSkipsLinesOfOtherForms) {
  const std::string hex = "000102030405060708090A0B0C0D0E0F";
  struct Case {
    std::string line;
    bool read;
    std::string name;
    uint32_t size;
  };
  // Each refused line fails a different way. One digit too many shifts the 32-character window, so
  // a "0" stands where the blank should be. The size 99999999999 passes the limit of 2147483647. "
  // 12 <hex>" is long enough but has no name character, and "12 <hex>" is one character under the
  // minimum of 36.
  const Case cases[] = {{"sub dir\\a b.dll 12 " + hex, true, "sub dir\\a b.dll", 12},
                        {"x 0 " + hex + "\r", true, "x", 0},
                        {"x 12 000102030405060708090a0b0c0d0e0f", false, "", 0},
                        {"x 1 2", false, "", 0},
                        {"x 12 " + hex + "0", false, "", 0},
                        {"x 99999999999 " + hex, false, "", 0},
                        {" 12 " + hex, false, "", 0},
                        {"12 " + hex, false, "", 0},
                        {"", false, "", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string line = c.line;
    // ParseRecordLine expects the CR already removed; this does what LoadFromFile does before its
    // call.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    TFileInfo info;
    ASSERT_EQ(TFileList::ParseRecordLine(line, info), c.read);
    if (!c.read) continue;
    EXPECT_EQ(info.Name, c.name);
    EXPECT_EQ(info.Size, c.size);
    // The hex text runs from 00 to 0F, which is Digest(0).
    EXPECT_EQ(info.Digest, Digest(0));
  }
}

TEST_F(TempFolder, TheRecordFileRoundTripsInOrderAndAppendsOnRead) {
  TFileList list;
  list.Items = {{"b\\c.bin", Digest(1), 10240, true}, {"a.txt", Digest(200), 0, false}};
  list.SaveToFile(Path("files.lst"));
  const std::vector<uint8_t> bytes = FileBytes(Path("files.lst"));
  // Compares the exact bytes, so a change of line ending, digit case or field order fails here
  // even if reading were changed along with it.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "b\\c.bin 10240 0102030405060708090A0B0C0D0E0F10\r\n"
            "a.txt 0 C8C9CACBCCCDCECFD0D1D2D3D4D5D6D7\r\n");
  TFileList back;
  // An entry present before the load, to show that reading appends behind it instead of clearing
  // the list.
  back.Items.push_back({"kept", Digest(9), 1, false});
  back.LoadFromFile(Path("files.lst"));
  ASSERT_EQ(back.Count(), 3);
  EXPECT_EQ(back.Items[0].Name, "kept");
  EXPECT_TRUE(back.Items[1].SameFile(list.Items[0]));
  // Saved as true and read back as false, because the record form has no place for the flag.
  // SameFile above still holds, since it ignores Init.
  EXPECT_FALSE(back.Items[1].Init);
  ASSERT_NE(back.FindByName("a.txt"), nullptr);
  EXPECT_TRUE(back.FindByName("a.txt")->SameFile(list.Items[1]));
  // Lookup is by exact letter case, on every platform.
  EXPECT_EQ(back.FindByName("A.TXT"), nullptr);
  EXPECT_NE(ErrorOf([&] { back.LoadFromFile(Path("missing.lst")); }), "");
}

TEST(FileUpdaterTest, AListWithoutDigestReadsAsDigestZero) {
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  // Written by hand because SaveToBlock writes a digest for every entry. The literal child numbers
  // 1, 3 and 4 also pin the block's format independently of the constants in the unit.
  maker->Enter(1);
  maker->WriteStr(1, "a.bin");
  maker->WriteInt(3, 5);
  maker->WriteBool(4, true);
  maker->Leave();
  TCellPtr block(maker->ExtractObj(true));
  TFileList list;
  list.LoadFromBlock(block.get());
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Items[0].Name, "a.bin");
  EXPECT_EQ(list.Items[0].Digest, TDigest{});
  EXPECT_EQ(list.Items[0].Size, 5u);
  EXPECT_TRUE(list.Items[0].Init);
}

TEST(FileUpdaterTest, TheListBlockCarriesEveryEntryInOrder) {
  TFileList list;
  // The size is above the largest int32_t, so it crosses the block as a negative INT; reading it
  // back unchanged checks both casts.
  list.Items = {{"bin\\app.exe", Digest(1), 4000000000u, true}, {"readme.txt", Digest(50), 0, false}};
  TCellPtr block(list.SaveToBlock());
  ASSERT_EQ(CellGetType(block.get()), CELL_OBJECT);
  TFileList back;
  back.LoadFromBlock(block.get());
  ASSERT_EQ(back.Count(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(back.Items[i].Name, list.Items[i].Name);
    EXPECT_EQ(back.Items[i].Digest, list.Items[i].Digest);
    EXPECT_EQ(back.Items[i].Size, list.Items[i].Size);
    EXPECT_EQ(back.Items[i].Init, list.Items[i].Init);
  }
  // A child without a proper digest, or that is no NODE, is skipped.
  auto maker = TObjMaker::CreateNew();
  // Child 1 is an INT and not a NODE, child 2 has a digest one byte short, child 3 is whole.
  // Getting only "good" shows that a skipped child does not end the loop, and that the entries of
  // the earlier load are dropped.
  maker->WriteInt(1, 5);
  maker->Enter(2);
  maker->WriteStr(1, "short");
  maker->WriteCell(2, CellCreate(CELL_NONE, Digest(0).data(), 15));
  maker->Leave();
  maker->Enter(3);
  maker->WriteStr(1, "good");
  maker->WriteCell(2, DigestToCell(Digest(9)));
  maker->Leave();
  TCellPtr mixed(maker->ExtractObj(true));
  back.LoadFromBlock(mixed.get());
  ASSERT_EQ(back.Count(), 1);
  EXPECT_EQ(back.Items[0].Name, "good");
  // A null block empties the list, which still held one entry.
  back.LoadFromBlock(nullptr);
  EXPECT_EQ(back.Count(), 0);
}

TEST(FileUpdaterTest, DigestCellsMustBeSixteenUntypedBytes) {
  EXPECT_EQ(CheckedCellToDigest(TCellPtr(DigestToCell(Digest(3))).get()), Digest(3));
  const std::string refused = "Неверная контрольная сумма файла обновления"_cp;
  EXPECT_EQ(ErrorOf([] { CheckedCellToDigest(nullptr); }), refused);
  // The string has exactly 16 characters, to aim at the type test; the next line has the right
  // type and 17 bytes, so there the size test refuses.
  EXPECT_EQ(ErrorOf([] { CheckedCellToDigest(TCellPtr(StrToCell("0123456789abcdef")).get()); }), refused);
  EXPECT_EQ(ErrorOf([] { CheckedCellToDigest(TCellPtr(CellCreate(CELL_NONE, nullptr, 17)).get()); }), refused);
}

TEST(FileUpdaterTest, SoundNamesStayInsideTheirFolder) {
  // The names marked sound include dots inside a step, which are allowed. The literal with \x01 is
  // split in two because a hex escape would otherwise take the following "b" as a further digit.
  struct TCase {
    std::string name;
    bool sound;
  } cases[] = {{"app.exe", true},     {"bin\\app.exe", true}, {"a.b\\c..d", true},
               {"", false},           {"\\x", false},         {"..\\x", false},
               {"a\\..\\b", false},   {"a\\.\\b", false},     {"a\\\\b", false},
               {"a\\", false},        {"C:\\x", false},       {"a/b", false},
               {"a\x01" "b", false},  {"a\x7f", false},       {"..", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsSoundRelativeName(c.name), c.sound);
    // CheckRelativeName must agree with IsSoundRelativeName in every case: no message for a sound
    // name, some message for the others.
    EXPECT_EQ(Raised([&] { CheckRelativeName(c.name); }).Message.empty(), c.sound);
  }
  // The newline is replaced only in the message; the name was refused because of it.
  EXPECT_EQ(ErrorOf([] { CheckRelativeName("a\nb"); }), "Недопустимое имя файла обновления \"a?b\""_cp);
}

TEST(FileUpdaterTest, TheDeltaToolRebuildsTheInputAndReportsItsExitCode) {
  // Needs the real program on the machine: without it the test fails rather than being skipped.
  ASSERT_TRUE(DeltaToolExists());
  // The temporary file serves to obtain an unused name; it is deleted and a folder is made under
  // the same name.
  const std::string dir = CreatePrivateTempFile("", "fu", "");
  ASSERT_TRUE(DeleteFile(dir));
  ASSERT_TRUE(CreateDir(dir));
  std::vector<uint8_t> newer(100000), older;
  for (size_t i = 0; i < newer.size(); ++i) newer[i] = static_cast<uint8_t>(i * 7 + i / 300);
  older = newer;
  // The two versions share all bytes outside positions 500 to 899, so the delta has little to
  // carry.
  for (size_t i = 500; i < 900; ++i) older[i] = static_cast<uint8_t>(i);
  // A name with a blank and a quote reaches the tool as one argument.
  const std::string source = dir + "/new \"file\"", input = dir + "/old", delta = dir + "/delta",
                    out = dir + "/out";
  WriteBytes(source, newer);
  WriteBytes(input, older);
  // The newer content is the source and the older one the input, so this delta leads from the new
  // version back to the old.
  DeltaEncode(source, input, delta);
  // The input has 100000 bytes; a delta near that size would mean the shared content was not used.
  EXPECT_LT(FileSizeOf(delta), 5000);
  DeltaDecode(source, delta, out);
  EXPECT_EQ(FileBytes(out), older);

  // Three bytes that form no valid delta, to make the tool exit with an error.
  WriteBytes(delta, {1, 2, 3});
  const std::string error = Raised([&] { DeltaDecode(source, delta, out); }).Message;
  // rfind with position 0 tests for a prefix, so the exit code at the end of the message is left
  // open.
  EXPECT_EQ(error.rfind("Приложение \"xdelta3\" вернуло ошибку "_cp, 0), 0u) << error;
  RemoveDirEx(dir);
}

}  // namespace
}  // namespace zn::test
