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

TDigest Digest(uint8_t first) {
  TDigest d{};
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(first + i);
  return d;
}

TEST(FileUpdaterTest, TheListBlockCarriesEveryEntryInOrder) {
  TFileList list;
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
  back.LoadFromBlock(nullptr);
  EXPECT_EQ(back.Count(), 0);
}

TEST(FileUpdaterTest, DigestCellsMustBeSixteenUntypedBytes) {
  EXPECT_EQ(CheckedCellToDigest(TCellPtr(DigestToCell(Digest(3))).get()), Digest(3));
  const std::string refused = "Неверная контрольная сумма файла обновления"_cp;
  EXPECT_EQ(ErrorOf([] { CheckedCellToDigest(nullptr); }), refused);
  EXPECT_EQ(ErrorOf([] { CheckedCellToDigest(TCellPtr(StrToCell("0123456789abcdef")).get()); }), refused);
  EXPECT_EQ(ErrorOf([] { CheckedCellToDigest(TCellPtr(CellCreate(CELL_NONE, nullptr, 17)).get()); }), refused);
}

TEST(FileUpdaterTest, SoundNamesStayInsideTheirFolder) {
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
    EXPECT_EQ(Raised([&] { CheckRelativeName(c.name); }).Message.empty(), c.sound);
  }
  EXPECT_EQ(ErrorOf([] { CheckRelativeName("a\nb"); }), "Недопустимое имя файла обновления \"a?b\""_cp);
}

TEST(FileUpdaterTest, TheDeltaToolRebuildsTheInputAndReportsItsExitCode) {
  ASSERT_TRUE(DeltaToolExists());
  const std::string dir = CreatePrivateTempFile("", "fu", "");
  ASSERT_TRUE(DeleteFile(dir));
  ASSERT_TRUE(CreateDir(dir));
  std::vector<uint8_t> newer(100000), older;
  for (size_t i = 0; i < newer.size(); ++i) newer[i] = static_cast<uint8_t>(i * 7 + i / 300);
  older = newer;
  for (size_t i = 500; i < 900; ++i) older[i] = static_cast<uint8_t>(i);
  // A name with a blank and a quote reaches the tool as one argument.
  const std::string source = dir + "/new \"file\"", input = dir + "/old", delta = dir + "/delta",
                    out = dir + "/out";
  WriteBytes(source, newer);
  WriteBytes(input, older);
  DeltaEncode(source, input, delta);
  EXPECT_LT(FileSizeOf(delta), 5000);
  DeltaDecode(source, delta, out);
  EXPECT_EQ(FileBytes(out), older);

  WriteBytes(delta, {1, 2, 3});
  const std::string error = Raised([&] { DeltaDecode(source, delta, out); }).Message;
  EXPECT_EQ(error.rfind("Приложение \"xdelta3\" вернуло ошибку "_cp, 0), 0u) << error;
  RemoveDirEx(dir);
}

}  // namespace
}  // namespace zn::test
