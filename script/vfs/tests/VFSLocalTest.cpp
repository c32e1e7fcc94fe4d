// The store inside a cell object: its exact layout, lookups that ignore case, the
// refusals, the cursor left in place after errors, and who frees the image.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "script/vfs/VFS.h"
#include "script/vfs/tests/VFSTestSupport.h"

namespace zn {
namespace {

using test::CellBytes;
using test::ErrorOf;
using test::HexBytes;
using test::ListOf;
using test::ReadText;
using test::WriteText;

// The packed form of the store's image.
std::vector<uint8_t> Packed(TVFSLocal& store) {
  TCellPtr copy(CellObjCopy(store.GetImage()));
  return CellBytes(copy.get());
}

class VFSLocalTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(CellHeapBlockCount(), base_); }
  int64_t base_ = CellHeapBlockCount();
};

TEST_F(VFSLocalTest, WritingANestedFileMakesTheFoldersInTheStoredLayout) {
  TVFSLocal store;
  WriteText(store, "\\a\\b\\c.znl", "x");

  // root NODE -> entry "a" (name, no data, contents) -> entry "b" -> file entry "c.znl"
  // with the data cell "x" and its zero.
  EXPECT_EQ(Packed(store), HexBytes("6C 00 00 64 0C 00 00 00 04 00 00 00"
                                    " 08 00 00 FE 14 00 00 00"
                                    " 10 00 00 FE 24 00 00 00 00 00 00 00 2A 00 00 00"
                                    " 06 00 00 08 61 00"
                                    " 08 00 00 FE 32 00 00 00"
                                    " 10 00 00 FE 42 00 00 00 00 00 00 00 48 00 00 00"
                                    " 06 00 00 08 62 00"
                                    " 08 00 00 FE 50 00 00 00"
                                    " 0C 00 00 FE 5C 00 00 00 66 00 00 00"
                                    " 0A 00 00 08 63 2E 7A 6E 6C 00"
                                    " 06 00 00 08 78 00"));

  EXPECT_TRUE(store.DirectoryExists("\\a"));
  EXPECT_TRUE(store.DirectoryExists("a\\B"));
  EXPECT_FALSE(store.DirectoryExists("\\a\\b\\c.znl"));
  EXPECT_TRUE(store.FileExists("\\A\\B\\C.ZNL"));
  EXPECT_TRUE(store.FileExists("\\a\\b"));  // a folder is an entry too
  EXPECT_FALSE(store.FileExists("\\a\\x"));
  EXPECT_FALSE(store.FileExists("\\x\\c.znl"));
  TCellPtr data = store.ReadFile("\\a\\B\\c.ZNL");
  EXPECT_EQ(CellBytes(data.get()), HexBytes("06 00 00 08 78 00"));
  EXPECT_EQ(store.ReadFile("\\a\\b"), nullptr);  // a folder has no data
  EXPECT_EQ(ListOf(store, "\\a\\b"), std::vector<std::string>{"c.znl"});
}

TEST_F(VFSLocalTest, ReadsAStoredImageWithoutOwningIt) {
  // The layout written by hand: root entry "s.znl" holding "ok".
  auto maker = TObjMaker::CreateNew();
  maker->Enter(1);
  maker->WriteStr(1, "s.znl");
  maker->WriteStr(2, "ok");
  maker->Leave();
  PCell image = maker->Obj();

  {
    TVFSLocal store(image, false);
    EXPECT_EQ(ReadText(store, "\\S.ZNL"), "ok");
    WriteText(store, "\\t.znl", "new");
    EXPECT_EQ(store.GetImage(), image);
  }
  // The store is gone, the image stays with its owner and holds the new file.
  EXPECT_EQ(maker->ChildCount(0), 2);
  maker->Enter(2);
  EXPECT_EQ(maker->ReadStr(1), "t.znl");
  EXPECT_EQ(maker->ReadStr(2), "new");
  maker->Leave();
}

TEST_F(VFSLocalTest, NamesIgnoreCaseByTheCyrillicTables) {
  TVFSLocal store;
  WriteText(store, "\\Скрипты\\Отчёт.znl"_cp, "1");
  WriteText(store, "\\ёж"_cp, "2");

  EXPECT_TRUE(store.FileExists("\\СКРИПТЫ\\ОТЧЁТ.ZNL"_cp));
  EXPECT_TRUE(store.DirectoryExists("\\скрипты"_cp));
  EXPECT_TRUE(store.FileExists("\\ЁЖ"_cp));
  // Е and Ё are different letters.
  EXPECT_FALSE(store.FileExists("\\еж"_cp));
  EXPECT_FALSE(store.FileExists("\\СКРИПТЫ\\ОТЧЕТ.ZNL"_cp));
}

TEST_F(VFSLocalTest, ListsEntriesInCreationOrderAndRewritesUnderTheNewSpelling) {
  TVFSLocal store;
  WriteText(store, "\\b.znl", "1");
  store.CreateDir("\\dir");
  WriteText(store, "\\a.znl", "2");
  EXPECT_EQ(ListOf(store, ""), (std::vector<std::string>{"b.znl", "dir", "a.znl"}));
  EXPECT_EQ(ListOf(store, "\\"), ListOf(store, ""));
  EXPECT_TRUE(ListOf(store, "\\dir").empty());

  WriteText(store, "\\B.ZNL", "3");
  EXPECT_EQ(ListOf(store, ""), (std::vector<std::string>{"B.ZNL", "dir", "a.znl"}));
  EXPECT_EQ(ReadText(store, "\\b.znl"), "3");
}

TEST_F(VFSLocalTest, DeletesAnEntryWithItsSubtreeAndMovesLaterOnesDown) {
  TVFSLocal store;
  WriteText(store, "\\one.znl", "1");
  WriteText(store, "\\dir\\sub\\deep.znl", "2");
  WriteText(store, "\\three.znl", "3");

  store.DeleteFile("\\DIR");
  EXPECT_EQ(ListOf(store, ""), (std::vector<std::string>{"one.znl", "three.znl"}));
  EXPECT_FALSE(store.FileExists("\\dir\\sub\\deep.znl"));
  EXPECT_EQ(ReadText(store, "\\three.znl"), "3");

  store.DeleteFile("\\one.znl");
  EXPECT_EQ(ListOf(store, ""), std::vector<std::string>{"three.znl"});
}

TEST_F(VFSLocalTest, RefusesWithTheStoresMessagesAndChangesNothing) {
  TVFSLocal store;
  WriteText(store, "\\a\\b\\c.znl", "x");
  std::vector<uint8_t> before = Packed(store);

  struct Case {
    std::function<void()> run;
    std::string message;
  } cases[] = {
      {[&] { store.ReadFile("\\x"); }, "Файл с именем \"x\" не найден"_cp},
      {[&] { store.DeleteFile("\\a\\y.znl"); }, "Файл с именем \"y.znl\" не найден"_cp},
      {[&] { store.CreateDir("\\a\\b\\c.znl"); }, "Папка с именем \"c.znl\" уже существует"_cp},
      {[&] { store.CreateDir("\\a\\B\\C.ZNL"); }, "Папка с именем \"C.ZNL\" уже существует"_cp},
      {[&] { store.CreateDir("\\A"); }, "Папка с именем \"A\" уже существует"_cp},
      {[&] { WriteText(store, "\\a\\B", "y"); }, "Папка с именем \"B\" уже существует"_cp},
      {[&] { store.CreateDir("\\x\\y"); }, "Путь не существует"_cp},
      {[&] { ListOf(store, "\\a\\x"); }, "Путь не существует"_cp},
      {[&] { store.ReadFile("\\x\\c.znl"); }, "Путь не существует"_cp},
      {[&] { store.DeleteFile("\\x\\c.znl"); }, "Путь не существует"_cp},
      // A file is no folder: nothing is stored below it.
      {[&] { WriteText(store, "\\a\\b\\c.znl\\d", "y"); }, "Путь не существует"_cp},
      {[&] { ListOf(store, "\\a\\b\\c.znl"); }, "Путь не существует"_cp},
      {[&] { store.CreateDir("\\a\\"); }, "Ошибка в имени пути"_cp},
      {[&] { WriteText(store, "\\a\\", "y"); }, "Ошибка в имени пути"_cp},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf(c.run), c.message);
    EXPECT_EQ(Packed(store), before) << c.message;
  }
  EXPECT_FALSE(store.FileExists("\\x"));
  EXPECT_FALSE(store.DirectoryExists("\\a\\b\\c.znl\\d"));

  // Every failed walk put the cursor back: a root entry still lands at the root.
  WriteText(store, "\\top.znl", "t");
  EXPECT_EQ(ListOf(store, ""), (std::vector<std::string>{"a", "top.znl"}));
}

TEST_F(VFSLocalTest, StoresCopiesOfTheCellsItIsGiven) {
  TVFSLocal store;
  TCellPtr number(IntToCell(42));
  store.WriteFile("\\n", number.get());
  number.reset();  // the caller's cell goes; the stored copy stays
  EXPECT_EQ(CellToInt(store.ReadFile("\\n").get()), 42);

  // No cell is an empty text.
  store.WriteFile("\\empty", nullptr);
  EXPECT_EQ(CellBytes(store.ReadFile("\\empty").get()), HexBytes("05 00 00 08 00"));
  EXPECT_FALSE(store.DirectoryExists("\\empty"));

  // A cell object that is being built is stored packed.
  auto nested = TObjMaker::CreateNew();
  nested->WriteStr(1, "inner");
  store.WriteFile("\\obj", nested->Obj());
  TCellPtr read = store.ReadFile("\\obj");
  ASSERT_TRUE(CellObjIsPacked(read.get()));
  auto reader = TObjMaker::CreateOn(read.release(), true);
  EXPECT_EQ(reader->ReadStr(1), "inner");
}

TEST_F(VFSLocalTest, TheStoreFreesOnlyImagesItOwns) {
  PCell borrowed = CellObjCreate(0);
  {
    TVFSLocal store(nullptr, false);
    EXPECT_EQ(store.GetImage(), nullptr);
    EXPECT_FALSE(store.FileExists("\\a"));
    store.SetImage(borrowed);
    WriteText(store, "\\a", "1");
    store.SetImage(nullptr);  // detached, not freed
    EXPECT_EQ(store.GetImage(), nullptr);
  }
  {
    TVFSLocal reader(borrowed, false);
    EXPECT_EQ(ReadText(reader, "\\a"), "1");
  }
  CellObjFree(borrowed);

  // An owning store frees the image it replaces and the one it holds at the end; the
  // heap count of the fixture shows both.
  TVFSLocal owner(CellObjCreate(0), true);
  WriteText(owner, "\\a", "1");
  owner.SetImage(CellObjCreate(0));
  EXPECT_FALSE(owner.FileExists("\\a"));
}

TEST_F(VFSLocalTest, ClearEmptiesTheStore) {
  TVFSLocal store;
  WriteText(store, "\\a\\b.znl", "1");
  store.Clear();
  EXPECT_TRUE(ListOf(store, "").empty());
  EXPECT_FALSE(store.DirectoryExists("\\a"));
  EXPECT_EQ(Packed(store), HexBytes("0C 00 00 64 00 00 00 00 04 00 00 00"));
  WriteText(store, "\\c.znl", "2");
  EXPECT_EQ(ReadText(store, "\\c.znl"), "2");
}

TEST_F(VFSLocalTest, HasFilesOnlyForAFolderWithEntries) {
  TVFSLocal store;
  WriteText(store, "\\full\\f.znl", "1");
  store.CreateDir("\\empty");
  EXPECT_TRUE(VFSHasFiles(store, "\\full"));
  EXPECT_FALSE(VFSHasFiles(store, "\\empty"));
  EXPECT_FALSE(VFSHasFiles(store, "\\missing"));
  EXPECT_FALSE(VFSHasFiles(store, "\\full\\f.znl"));
}

}  // namespace
}  // namespace zn
