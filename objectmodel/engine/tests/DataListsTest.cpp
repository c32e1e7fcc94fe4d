// Data lists over the memory store: the bytes of new and split blocks, positioning by
// ordinal and by key, insertion and deletion through trees of several levels, drop,
// tags, saved paths, snapshots of locked cursors, and the cursor's borrowed cells when
// another cursor of the session changes the blocks under it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/engine/storage/DataLists.h"
#include "objectmodel/engine/tests/StoreContext.h"

namespace zn {
namespace {

using test::ErrorOf;
using test::ErrorOfClass;
using test::HexBytes;

// A stored block as the state holds it.
struct TBlock {
  std::vector<uint8_t> Record;
  std::vector<int32_t> Keys;  // INT keys
  // In a node the data are the ids of the child blocks, read as INT like the elements' data in a
  // leaf.
  std::vector<int32_t> Data;  // INT data
  std::vector<int32_t> Counts;
  bool Exists = false;
};

TBlock ReadBlock(TState2& state, uint32_t idl) {
  TBlock view;
  // The cells are read through the access, so everything is copied out before Release. An id
  // without a block gives Exists false and empty vectors.
  TObjAccess2Ptr access = state.GetObj(idl);
  PCell block = access->GetObj();
  if (block != nullptr) {
    view.Exists = true;
    const uint8_t* props = CellObjGetProps(block);
    view.Record.assign(props, props + CellObjGetPropsSize(block));
    for (int32_t i = 0; i < ListEntryCount(block); ++i) {
      TListEntry entry;
      ReadListEntry(block, i, lepKey | lepData | lepCount, entry);
      view.Keys.push_back(CellToInt(entry.Key));
      view.Data.push_back(CellToInt(entry.Data));
      view.Counts.push_back(entry.Count);
    }
  }
  access->Release();
  return view;
}

// The INT key of the element at the position.
int32_t KeyAt(TDataList& list, int32_t position) {
  // Leaves the cursor at the position. The answer -1 stands for no key, so the lists here use keys
  // from 0 up.
  list.SetPosition(position);
  PCell key = list.GetKey();
  return key != nullptr ? CellToInt(key) : -1;
}

// Reads by position, one element at a time, and leaves the cursor on the last element; callers
// that go on using the cursor have to reckon with that.
std::vector<int32_t> AllKeys(TDataList& list) {
  std::vector<int32_t> keys;
  for (int32_t i = 0; i < list.Count(); ++i) keys.push_back(KeyAt(list, i));
  return keys;
}

void Append(TDataList& list, int32_t key) {
  // Count() is the place behind the last element, so Insert adds there. No key is compared, so the
  // caller has to append in ascending order for Find to work.
  list.SetPosition(list.Count());
  list.Insert(TCellPtr(IntToCell(key)), TCellPtr(IntToCell(key * 10)));
}

// Inserts at the place of the key after its equals, as the list value does.
void InsertSorted(TDataList& list, int32_t key, int32_t data) {
  TCellPtr k(IntToCell(key));
  // The answer is ignored, because mode 3 puts the cursor at the right place for a missing key
  // too. Find borrows k, which is given away to Insert afterwards.
  list.Find(3, k.get(), nullptr);
  list.Insert(std::move(k), TCellPtr(IntToCell(data)));
}

std::vector<int32_t> Range(int32_t from, int32_t to) {
  std::vector<int32_t> values(static_cast<std::size_t>(to - from + 1));
  std::iota(values.begin(), values.end(), from);
  return values;
}

class DataListsTest : public test::StoreContextTest {
 protected:
  TDataListMan& Manager() { return Context().DataListMan(); }
  std::unique_ptr<TDataList> NewList() {
    return TDataList::CreateNew(Context().State(), Manager());
  }
};

TEST_F(DataListsTest, ANewListIsOneEmptyLeafUnderTheStatesFirstListId) {
  Context().OpenWrite();
  std::unique_ptr<TDataList> list = NewList();
  EXPECT_EQ(list->ListId(), 0x7FFFFFFFu);
  TBlock root = ReadBlock(Context().State(), list->ListId());
  // The id comes first, low byte first. The four FF bytes at offset 28 mark a leaf, and in an
  // empty list all the rest is zero.
  std::vector<uint8_t> expected = HexBytes("FF FF FF 7F");
  expected.resize(28, 0);
  for (uint8_t b : HexBytes("FF FF FF FF")) expected.push_back(b);
  expected.resize(kListRecordSize, 0);
  EXPECT_EQ(root.Record, expected);
  EXPECT_TRUE(root.Keys.empty());

  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->Position(), 0);
  EXPECT_EQ(list->GetKey(), nullptr);
  EXPECT_EQ(list->GetData(), nullptr);
  // In an empty list position 0 is already the end. Move reports 1 for going too far, while
  // MoveClamped reports the distance really moved, 0.
  EXPECT_EQ(list->Move(1), 1);
  EXPECT_EQ(list->Position(), 0);
  EXPECT_EQ(list->MoveClamped(1), 0);
  EXPECT_EQ(gOpenListAccessCount.load(), lists_ + 1);
}

TEST_F(DataListsTest, The32ndAppendSplitsTheRootLeafIntoTwoLeavesOf16) {
  TCustomWriteState2& state = Context().OpenWrite();
  std::unique_ptr<TDataList> list = NewList();
  for (int32_t key = 1; key <= 31; ++key) Append(*list, key);
  TBlock leaf = ReadBlock(state, list->ListId());
  EXPECT_EQ(leaf.Keys, Range(1, 31));
  EXPECT_EQ(leaf.Counts, Range(1, 31));
  for (int32_t i = 0; i < 31; ++i) {
    EXPECT_EQ(GetI32(leaf.Record.data() + 32 + 4 * i), i + 1) << "count " << i;
  }

  // The 32 elements are cut into keys 1 to 16 and 17 to 32. The root holds the largest key of each
  // child, 16 and 32, and the running counts 16 and 32, while the counts in each leaf start from 1
  // again.
  Append(*list, 32);
  TBlock root = ReadBlock(state, list->ListId());
  EXPECT_EQ(GetU32(root.Record.data()), 0x7FFFFFFFu) << "the root keeps its IDL";
  EXPECT_EQ(GetU32(root.Record.data() + 28), 0u) << "a node";
  EXPECT_EQ(root.Keys, (std::vector<int32_t>{16, 32}));
  EXPECT_EQ(root.Counts, (std::vector<int32_t>{16, 32}));
  // The upper half is stored first, the lower half's copy second.
  EXPECT_EQ(root.Data, (std::vector<int32_t>{0x7FFFFFFD, 0x7FFFFFFE}));
  // Ids are given downwards from 0x7FFFFFFF, so the block stored later has the lower id and the
  // last id is the lowest.
  EXPECT_EQ(state.GetLastListId(), 0x7FFFFFFDu);
  TBlock lower = ReadBlock(state, 0x7FFFFFFD);
  TBlock upper = ReadBlock(state, 0x7FFFFFFE);
  EXPECT_EQ(lower.Keys, Range(1, 16));
  EXPECT_EQ(upper.Keys, Range(17, 32));
  EXPECT_EQ(lower.Counts, Range(1, 16));
  EXPECT_EQ(upper.Counts, Range(1, 16));
  EXPECT_EQ(GetU32(lower.Record.data()), 0x7FFFFFFDu);
  EXPECT_EQ(GetU32(upper.Record.data() + 28), 0xFFFFFFFFu);
  EXPECT_EQ(list->Levels(), 2);
  EXPECT_EQ(list->Count(), 32);
  EXPECT_EQ(AllKeys(*list), Range(1, 32));
  EXPECT_EQ(CellToInt(list->GetData()), 320);
}

TEST_F(DataListsTest, FindPlacesTheCursorByModeOverEqualKeys) {
  Context().OpenWrite();
  std::unique_ptr<TDataList> list = NewList();
  for (int32_t key : {1, 5, 5, 5, 9}) Append(*list, key);
  struct TCase {
    uint8_t Mode;
    int32_t Key;
    int32_t Position;
    bool Found;
  };
  // Key 1 is at position 0, the fives at 1 to 3, key 9 at 4. For key 5 mode 0 finds the first
  // equal, 1 the last, 2 the place before the first and 3 the one after the last. For the missing
  // 6, mode 0 gives the next larger key and mode 1 the next smaller.
  const TCase cases[] = {
      {0, 5, 1, true},   {1, 5, 3, true},  {2, 5, 0, true},   {3, 5, 4, true},
      {1, 10, 5, false}, {1, 0, 0, false}, {0, 10, 5, false}, {0, 0, 0, false},
      {2, 1, 0, true},   {3, 9, 5, true},  {1, 9, 4, true},   {0, 6, 4, false},
      {1, 6, 3, false},  {7, 5, 2, false},
  };
  for (const TCase& c : cases) {
    // Starting from 2 shows that mode 7 finds nothing and leaves the cursor where it was.
    list->SetPosition(2);
    TCellPtr key(IntToCell(c.Key));
    EXPECT_EQ(list->Find(c.Mode, key.get(), nullptr), c.Found) << int(c.Mode) << " " << c.Key;
    EXPECT_EQ(list->Position(), c.Position) << int(c.Mode) << " " << c.Key;
  }
}

TEST_F(DataListsTest, FindWithDataScansTheEqualKeys) {
  Context().OpenWrite();
  std::unique_ptr<TDataList> list = NewList();
  // Forty equal keys do not fit one block, so the scan for the data has to go on across blocks.
  // With the 2 put in front, data 33 is at position 34; modes 2 and 3 give the places beside it,
  // 33 and 35.
  for (int32_t i = 0; i < 40; ++i) InsertSorted(*list, 5, i);
  InsertSorted(*list, 2, 0);
  InsertSorted(*list, 7, 0);
  TCellPtr five(IntToCell(5));
  TCellPtr data(IntToCell(33));
  EXPECT_TRUE(list->Find(0, five.get(), data.get()));
  EXPECT_EQ(list->Position(), 34);
  EXPECT_TRUE(list->Find(3, five.get(), data.get()));
  EXPECT_EQ(list->Position(), 35);
  EXPECT_TRUE(list->Find(2, five.get(), data.get()));
  EXPECT_EQ(list->Position(), 33);
  TCellPtr missing(IntToCell(99));
  EXPECT_FALSE(list->Find(0, five.get(), missing.get()));
  TCellPtr six(IntToCell(6));
  EXPECT_FALSE(list->Find(0, six.get(), data.get()));
}

TEST_F(DataListsTest, MovesLandOnTheRightElementAcrossBlocksAndStopAtTheEnds) {
  Context().OpenWrite();
  std::unique_ptr<TDataList> ten = NewList();
  for (int32_t key = 0; key < 10; ++key) Append(*ten, key);
  ten->SetPosition(5);
  EXPECT_EQ(ten->Move(-1000), -5);
  EXPECT_EQ(ten->Position(), 0);
  ten->SetPosition(5);
  // A move that would reach the end or pass it puts the cursor at the end and returns the old
  // position less that of the last element: 5 - 9 = -4, then 9 - 9 = 0 and 10 - 9 = 1. Past the
  // start, the distance really moved is returned, -5 above.
  EXPECT_EQ(ten->Move(1000), -4);
  EXPECT_EQ(ten->Position(), 10);
  ten->SetPosition(9);
  EXPECT_EQ(ten->Move(1), 0) << "a step forward from the last element";
  EXPECT_EQ(ten->Move(1), 1) << "a step forward from the end";
  EXPECT_EQ(ten->MoveClamped(100), -1) << "from the end back onto the last element";
  EXPECT_EQ(ten->Position(), 9);
  EXPECT_EQ(ten->MoveClamped(-100), -9);
  EXPECT_EQ(ten->Position(), 0);
  EXPECT_EQ(ten->Move(0), 0);

  std::unique_ptr<TDataList> big = NewList();
  for (int32_t key = 0; key < 1500; ++key) Append(*big, key);
  EXPECT_EQ(big->Levels(), 3);
  std::minstd_rand random(7);
  int32_t position = 0;
  big->SetPosition(0);
  for (int32_t i = 0; i < 300; ++i) {
    // Steps run from -600 to 600, long enough to leave a block and come back through the upper
    // levels. Targets off the list are skipped, as the ends are tested above. The key equals the
    // position, so a wrong landing shows.
    const int32_t delta = static_cast<int32_t>(random() % 1201) - 600;
    const int32_t target = position + delta;
    if (target < 0 || target > 1499) continue;
    EXPECT_EQ(big->Move(delta), delta);
    position = target;
    ASSERT_EQ(CellToInt(big->GetKey()), position) << "after moving by " << delta;
  }
  big->PushPath();
  big->Move(-std::min(position, 700));
  big->SetPosition(1499);
  big->PopPath();
  EXPECT_EQ(big->Position(), position);
  EXPECT_EQ(CellToInt(big->GetKey()), position);
  EXPECT_THROW(big->PopPath(), EListError);
}

TEST_F(DataListsTest, RandomInsertionsAndDeletionsKeepTheOrderAndDropEmptiedBlocks) {
  TCustomWriteState2& state = Context().OpenWrite();
  std::unique_ptr<TDataList> list = NewList();
  list->SetTag(0xABCD);
  std::vector<int32_t> keys = Range(1, 1200);
  std::shuffle(keys.begin(), keys.end(), std::minstd_rand(3));
  for (int32_t key : keys) InsertSorted(*list, key, key);
  EXPECT_EQ(list->Count(), 1200);
  EXPECT_EQ(list->Levels(), 3);
  EXPECT_EQ(AllKeys(*list), Range(1, 1200));
  EXPECT_EQ(list->GetTag(), 0xABCDu) << "the root keeps its tag through the splits";
  for (int32_t key : {1, 17, 600, 1200}) {
    TCellPtr k(IntToCell(key));
    for (uint8_t mode : {0, 1, 2, 3}) {
      EXPECT_TRUE(list->Find(mode, k.get(), nullptr));
      // Key k is at position k - 1 and has no equals, so modes 0 and 1 agree. For 17 the places
      // are 16, 16, 15 and 17; for 1 mode 2 stays at 0.
      const int32_t expected[] = {key - 1, key - 1, std::max(key - 2, 0), key};
      EXPECT_EQ(list->Position(), expected[mode]) << "key " << key << " mode " << int(mode);
    }
  }
  // Ids are given downwards, so those from the last one up to the root are the blocks made by the
  // splits. The root is left out, since it stays.
  std::set<uint32_t> blocks;
  for (uint32_t idl = state.GetLastListId(); idl < 0x7FFFFFFF; ++idl) blocks.insert(idl);

  // Deleting at random places; every block but the root goes with its last entry.
  std::vector<int32_t> left = Range(1, 1200);
  std::minstd_rand random(11);
  // The vector left mirrors the list. Comparing all the keys is slow, so it is done when the size
  // is a multiple of 97, the empty list included.
  while (!left.empty()) {
    const auto position = static_cast<int32_t>(random() % left.size());
    list->SetPosition(position);
    list->Delete();
    left.erase(left.begin() + position);
    if (left.size() % 97 == 0) {
      ASSERT_EQ(AllKeys(*list), left);
    }
  }
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->Levels(), 1);
  TBlock root = ReadBlock(state, list->ListId());
  EXPECT_TRUE(root.Keys.empty());
  EXPECT_NE(GetU32(root.Record.data() + 28), 0u) << "an empty root is a leaf again";
  for (uint32_t idl : blocks) EXPECT_FALSE(state.ObjExists(idl)) << idl;
  EXPECT_EQ(ErrorOfClass<EZnList>([&] { list->Delete(); }), "Удалять уже нечего"_cp);
}

TEST_F(DataListsTest, DeletingTheLastEntryOfALeafUpdatesTheLargestKeysAbove) {
  TCustomWriteState2& state = Context().OpenWrite();
  std::unique_ptr<TDataList> list = NewList();
  // The split at 32 leaves 1 to 16 in the lower leaf, and later appends go to the upper one, 17 to
  // 40. Losing key 16 must lower the root's first key and count to 15 and its second count to 39.
  for (int32_t key = 1; key <= 40; ++key) Append(*list, key);
  list->SetPosition(15);  // key 16, the last of the lower leaf
  list->Delete();
  EXPECT_EQ(ReadBlock(state, list->ListId()).Keys, (std::vector<int32_t>{15, 40}));
  EXPECT_EQ(ReadBlock(state, list->ListId()).Counts, (std::vector<int32_t>{15, 39}));
  // The position stays 15 while its element is now the first of the next leaf, key 17.
  EXPECT_EQ(list->Position(), 15);
  EXPECT_EQ(CellToInt(list->GetKey()), 17);
  list->SetPosition(38);
  list->Delete();
  EXPECT_EQ(ReadBlock(state, list->ListId()).Keys, (std::vector<int32_t>{15, 39}));
  EXPECT_EQ(list->Position(), 37) << "deleting the last element moves onto the new last";
}

TEST_F(DataListsTest, DropRemovesEveryBlockAndClosesTheCursor) {
  TCustomWriteState2& state = Context().OpenWrite();
  std::unique_ptr<TDataList> list = NewList();
  for (int32_t key = 0; key < 600; ++key) Append(*list, key);
  const uint32_t last = state.GetLastListId();
  list->Drop();
  EXPECT_FALSE(list->IsOpen());
  for (uint32_t idl = last; idl <= 0x7FFFFFFF; ++idl) {
    EXPECT_FALSE(state.ObjExists(idl)) << idl;
    if (idl == 0x7FFFFFFF) break;
  }
  EXPECT_EQ(gOpenListAccessCount.load(), lists_);
}

TEST_F(DataListsTest, ACommittedListReadsInAReadStateAndRefusesChanges) {
  uint32_t idl = 0;
  Context().OpenWrite();
  {
    std::unique_ptr<TDataList> list = NewList();
    for (int32_t key = 0; key < 100; ++key) Append(*list, key);
    idl = list->ListId();
  }
  // The inner scope has closed the writing cursor before the commit; the id is all that is kept.
  Context().Commit();
  TState2& reader = Context().OpenRead();
  std::unique_ptr<TDataList> list = TDataList::CreateOpen(reader, Manager(), idl);
  EXPECT_EQ(list->Count(), 100);
  TCellPtr key(IntToCell(64));
  EXPECT_TRUE(list->Find(0, key.get(), nullptr));
  EXPECT_EQ(list->Position(), 64);
  EXPECT_EQ(test::ServiceCodeOf([&] { Append(*list, 100); }), 92);
  EXPECT_EQ(list->Count(), 100);
  EXPECT_THROW(TDataList::CreateNew(reader, Manager()), EInvalidCast);
  // An object id is no list.
  EXPECT_EQ(ErrorOf([&] { TDataList::CreateOpen(reader, Manager(), 5); }),
            "Вместо списка получен объект 1"_cp);
}

TEST_F(DataListsTest, MisuseRaisesTheListErrors) {
  Context().OpenWrite();
  std::unique_ptr<TDataList> list = NewList();
  for (int32_t key = 0; key < 10; ++key) Append(*list, key);
  EXPECT_NO_THROW(list->SetPosition(10));
  // Position 10 is the end, open for insertion but without an element. The failed calls leave the
  // cursor there, and so Delete is refused.
  EXPECT_EQ(ErrorOfClass<EZnList>([&] { list->SetPosition(11); }),
            "Позиция выходит за допустимый диапазон"_cp);
  EXPECT_EQ(ErrorOfClass<EZnList>([&] { list->SetPosition(-1); }),
            "Позиция выходит за допустимый диапазон"_cp);
  EXPECT_EQ(ErrorOfClass<EZnList>([&] { list->Delete(); }), "Неверная позиция"_cp);
  EXPECT_EQ(ErrorOfClass<EZnList>([&] { list->Find(0, nullptr, nullptr); }),
            "Необходимо передать хотя бы один параметр для поиска!"_cp);
  EXPECT_EQ(ErrorOfClass<EZnList>([&] { list->NewList(Context().State()); }),
            "Сначала закройте старый список"_cp);

  TCellPtr data(IntToCell(30));
  EXPECT_EQ(ErrorOf([&] { list->Find(0, nullptr, data.get()); }), "Недопустимая операция !!!!"_cp);
  EXPECT_EQ(LogLines("DataLists"),
            std::vector<std::string>{"Внимание! Поиск по данным в списке."});

  // After Close the operations raise, while GetKey answers null.
  list->Close();
  EXPECT_EQ(ErrorOfClass<EZnList>([&] { list->Move(1); }), "Список не открыт"_cp);
  TCellPtr key(IntToCell(1));
  EXPECT_EQ(ErrorOfClass<EZnList>([&] { list->Find(0, key.get(), nullptr); }),
            "Список не открыт"_cp);
  EXPECT_EQ(ErrorOfClass<EZnList>([&] { list->Close(); }), "Список не открыт"_cp);
  EXPECT_EQ(ErrorOfClass<EZnList>([&] { list->Insert(nullptr, nullptr); }), "Список не открыт"_cp);
  EXPECT_EQ(list->GetKey(), nullptr);
}

// --- Two cursors of one session ------------------------------------------------------

TEST_F(DataListsTest, ALockedCursorReadsTheTreeAsItWasAtItsLock) {
  Context().OpenWrite();
  std::unique_ptr<TDataList> writer = NewList();
  for (int32_t key = 0; key < 100; ++key) Append(*writer, 2 * key);
  std::unique_ptr<TDataList> reader =
      TDataList::CreateOpen(Context().State(), Manager(), writer->ListId());
  const std::vector<int32_t> before = AllKeys(*reader);
  // The second lock raises a counter on the same slot, so two Unlocks are needed before the slot
  // is free.
  reader->Lock();
  reader->Lock();
  EXPECT_EQ(Manager().SlotsInUse(writer->ListId()), 1);

  // Inserting odd keys splits blocks and the root; deleting empties others.
  for (int32_t key = 0; key < 100; ++key) InsertSorted(*writer, 2 * key + 1, 0);
  // The writer now holds 0 to 199 and loses the first 150, so it ends with 150 to 199.
  for (int32_t i = 0; i < 150; ++i) {
    writer->SetPosition(0);
    writer->Delete();
  }
  EXPECT_EQ(writer->Count(), 50);
  EXPECT_EQ(AllKeys(*reader), before);
  EXPECT_EQ(reader->Count(), 100);

  // A change through the locked cursor is refused and changes nothing.
  reader->SetPosition(3);
  EXPECT_EQ(ErrorOf([&] { reader->Insert(TCellPtr(IntToCell(7)), TCellPtr(IntToCell(0))); }),
            "Нельзя модифицировать заблокированный на модификацию список"_cp);
  EXPECT_EQ(reader->Count(), 100);
  EXPECT_EQ(AllKeys(*reader), before);
  EXPECT_EQ(AllKeys(*writer), Range(150, 199));

  reader->Unlock();
  EXPECT_EQ(Manager().SlotsInUse(writer->ListId()), 1) << "the lock is counted";
  reader->Unlock();
  EXPECT_EQ(Manager().SlotsInUse(writer->ListId()), 0);
  EXPECT_EQ(KeyAt(*reader, 10), 160) << "the live tree again";
  // The reader keeps its own count of elements, so it is opened again to see the 50 left.
  reader->Close();
  reader->OpenList(Context().State(), writer->ListId());
  EXPECT_EQ(reader->Count(), 50);
  EXPECT_EQ(AllKeys(*reader), Range(150, 199));
}

TEST_F(DataListsTest, EachLockHasItsSlotAndABlockIsCopiedOnceAtItsFirstChange) {
  Context().OpenWrite();
  std::unique_ptr<TDataList> writer = NewList();
  for (int32_t key = 0; key < 10; ++key) Append(*writer, key);
  const uint32_t root = writer->ListId();
  auto first = TDataList::CreateOpen(Context().State(), Manager(), root);
  first->Lock();
  writer->SetPosition(0);
  writer->Delete();
  // The list is one leaf, so the root id names both the list and the block; the number between is
  // the slot of the lock, 1 for the first and 2 for the second.
  PCell copy = Manager().CopyOf(root, 1, root);
  ASSERT_NE(copy, nullptr);
  // This lock comes after one deletion, so its picture has 9 elements, keys 1 to 9, while the
  // first still has 10. Its copy is made at the next deletion.
  auto second = TDataList::CreateOpen(Context().State(), Manager(), root);
  second->Lock();
  writer->Delete();
  writer->Delete();
  EXPECT_EQ(Manager().CopyOf(root, 1, root), copy) << "copied once, at the first change";
  EXPECT_EQ(ListEntryCount(copy), 10);
  EXPECT_EQ(ListEntryCount(Manager().CopyOf(root, 2, root)), 9);
  // Unlocking gives up the slot's copies, so the pointer copy must not be used from here on.
  first->Unlock();
  EXPECT_EQ(Manager().CopyOf(root, 1, root), nullptr);
  EXPECT_EQ(AllKeys(*second), Range(1, 9));
  EXPECT_EQ(AllKeys(*writer), Range(3, 9));
  EXPECT_EQ(Manager().CopyOf(0, 2, root), nullptr);
}

TEST_F(DataListsTest, ALockedCursorStillReadsABlockDroppedAfterItsLock) {
  Context().OpenWrite();
  std::unique_ptr<TDataList> writer = NewList();
  for (int32_t key = 0; key < 40; ++key) Append(*writer, key);
  auto reader = TDataList::CreateOpen(Context().State(), Manager(), writer->ListId());
  reader->Lock();
  writer->SetPosition(0);
  for (int32_t i = 0; i < 16; ++i) writer->Delete();  // empties and drops the lower leaf
  EXPECT_EQ(AllKeys(*reader), Range(0, 39));
  // Now the root goes as well, and the reader has to take the whole tree from the copies.
  writer->Drop();
  EXPECT_EQ(AllKeys(*reader), Range(0, 39));
}

TEST_F(DataListsTest, ABorrowedKeyIsReadAgainWhenAnotherCursorChangedItsBlock) {
  Context().OpenWrite();
  std::unique_ptr<TDataList> writer = NewList();
  for (int32_t key = 0; key < 20; ++key) Append(*writer, key);
  auto reader = TDataList::CreateOpen(Context().State(), Manager(), writer->ListId());
  reader->SetPosition(1);
  EXPECT_EQ(CellToInt(reader->GetKey()), 1);
  // Deleting key 0 moves key 2 to index 1, where the reader stands.
  writer->SetPosition(0);
  writer->Delete();
  // The reader's count is its own, but the cell it gives is the block's present one.
  EXPECT_EQ(CellToInt(reader->GetKey()), 2);
  EXPECT_EQ(CellToInt(reader->GetData()), 20);

  // Opening again brings the reader's count down to 19, so position 18, with key 19, is the last
  // element.
  reader->Close();
  reader->OpenList(Context().State(), writer->ListId());
  reader->SetPosition(18);
  EXPECT_EQ(CellToInt(reader->GetKey()), 19);
  // Two deletions leave 17 entries, so the index 18 kept in the reader's path is past the last
  // one, 16.
  writer->SetPosition(10);
  writer->Delete();
  writer->Delete();
  // The leaf has fewer entries than the reader's path expects: an error, no stray read.
  EXPECT_EQ(ErrorOf([&] { reader->GetKey(); }), "Неверный индекс записи блока списка: 18"_cp);
}

}  // namespace
}  // namespace zn
