/*
 * Checks the list, matrix, record array, line index and map containers by what they free, how they
 * number their places and which errors they raise. Ownership is followed from the outside:
 * TTracked objects add to a counter when destroyed, and CellHeapBlockCount is compared before and
 * after wherever cells are involved. Many tests put the container in an inner block, so that one
 * check sees the effect of a call and a second one, after the block, sees the effect of the
 * destructor. Repeated situations are tables of cases run through one loop, with the case printed
 * on failure. Error texts in Russian are compared as cp1251 bytes through the _cp literal.
 */
#include "foundation/Lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/tests/TestSupport.h"

namespace zn {
namespace {

using test::ErrorOf;

// An object that counts its destructions.
class TTracked : public TObject {
 public:
  // Keeps a reference to the counter, so the counter must be declared before the container that
  // will destroy the object; otherwise the destructor would write to a dead variable.
  explicit TTracked(int& deaths) : deaths_(deaths) {}
  ~TTracked() override { ++deaths_; }

 private:
  int& deaths_;
};

// A pointer with every bit set, which is neither nil nor an address that could be freed. The lists
// have to recognise it by value.
void* AllBits() {
  return reinterpret_cast<void*>(~uintptr_t{0});
}

// Asks for an error of class EListError, whereas the imported ErrorOf names no class, so index
// errors are pinned by class as well as by text.
std::string ListErrorOf(const std::function<void()>& f) {
  return test::ErrorOfClass<EListError>(f);
}

// --- TObjList ----------------------------------------------------------------------

TEST(ObjList, FreeModeOneDestroysWhatIsDeletedAndNotWhatIsTakenOut) {
  // remove takes the item at position 1 out of the list and answers what the caller got.
  struct Case {
    const char* how;
    std::function<void*(TObjList&)> remove;
    // True when the caller becomes the owner. It sets the expected death count (0 instead of 1)
    // and tells the loop to delete the object itself.
    bool takenOut;
  } cases[] = {
      {"Delete",
       [](TObjList& l) {
         // The lambda's nullptr converts to the void* of the function type. The loop looks at the
         // answer only when takenOut is set, so here it is a filler.
         l.Delete(1);
         return nullptr;
       },
       false},
      {"Remove",
       [](TObjList& l) {
         l.Remove(l.Get(1));
         return nullptr;
       },
       false},
      {"Clear",
       [](TObjList& l) {
         l.Clear();
         return nullptr;
       },
       false},
      {"lowering Count",
       [](TObjList& l) {
         // Count goes from 2 to 1, which cuts off position 1 and leaves the nil at position 0.
         l.SetCount(1);
         return nullptr;
       },
       false},
      {"Put over it",
       [](TObjList& l) {
         // Overwriting counts as deletion of the old item, even when the new value is nil.
         l.Put(1, nullptr);
         return nullptr;
       },
       false},
      {"SetItemGrow over it",
       [](TObjList& l) {
         l.SetItemGrow(1, nullptr);
         return nullptr;
       },
       false},
      {"ExtractAt", [](TObjList& l) { return l.ExtractAt(1); }, true},
      {"TakeAt", [](TObjList& l) { return l.TakeAt(1); }, true},
  };
  for (const Case& c : cases) {
    int deaths = 0;
    void* item = AsItem(new TTracked(deaths));
    void* taken;
    {
      TObjList list(freeObject);
      // The nil in front puts the tracked item at position 1, where the cases expect it, and shows
      // that a nil adds no death when Clear or the destructor passes over it.
      list.Add(nullptr);
      list.Add(item);
      taken = c.remove(list);
      // Checked while the list still lives, so a death seen here comes from the operation and not
      // from the list's destructor.
      EXPECT_EQ(deaths, c.takenOut ? 0 : 1) << c.how;
    }
    // The same numbers again after destruction: an item already freed is not freed twice, and an
    // item taken out is no longer reached by the list.
    EXPECT_EQ(deaths, c.takenOut ? 0 : 1) << c.how;
    if (c.takenOut) {
      EXPECT_EQ(taken, item) << c.how;
      delete ItemAs<TObject>(taken);
    }
  }
}

TEST(ObjList, DestructionFreesEveryItemAndExtractedPlacesAreGone) {
  int deaths = 0;
  TObject* kept = nullptr;
  {
    TObjList list(freeObject);
    for (int i = 0; i < 3; ++i) list.Add(AsItem(new TTracked(deaths)));
    // ExtractAt closes the gap, so 3 items become 2, while TakeAt below leaves a nil in the place
    // and the count stays 2.
    kept = ItemAs<TObject>(list.ExtractAt(0));
    EXPECT_EQ(list.Count(), 2);
    void* taken = list.TakeAt(0);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(0), nullptr);
    delete ItemAs<TObject>(taken);
    EXPECT_EQ(deaths, 1);
  }
  // Of the three objects one was deleted by the test, one is still held in kept, and the last was
  // freed by the list's destructor, which makes 2.
  EXPECT_EQ(deaths, 2);
  delete kept;
  EXPECT_EQ(deaths, 3);
}

TEST(ObjList, OnFreeItemThatTakesTheItemKeepsItAliveInEveryMode) {
  // Taken before the first case, so a cell that is leaked or freed twice in the cell modes shows
  // up as a difference at the end.
  const int64_t cells = CellHeapBlockCount();
  int deaths = 0;
  std::vector<void*> seen;
  struct Case {
    uint8_t mode;
    std::function<void*()> make;
    // Must undo exactly what make did, because after the handler took the item the list no longer
    // frees it.
    std::function<void(void*)> release;
  } cases[] = {
      {freeObject, [&] { return AsItem(new TTracked(deaths)); },
       [](void* p) { delete ItemAs<TObject>(p); }},
      {freeCell, [] { return static_cast<void*>(IntToCell(1)); },
       [](void* p) {
         PCell c = static_cast<PCell>(p);
         CellFree(c);
       }},
      {freeCellObject, [] { return static_cast<void*>(CellObjCreate(0)); },
       [](void* p) {
         PCell c = static_cast<PCell>(p);
         CellObjFree(c);
       }},
      {freeMemory, [] { return std::malloc(8); }, [](void* p) { std::free(p); }},
  };
  for (const Case& c : cases) {
    void* item = c.make();
    {
      TObjList list(c.mode);
      // The handler gets the pointer by reference. Setting it to nil leaves the list nothing to
      // free, and the item now belongs to the test.
      list.OnFreeItem = [&](void*& p) {
        seen.push_back(p);
        p = nullptr;
      };
      list.Add(item);
      list.Delete(0);
    }
    // The list is already gone here, so both Delete and the destructor had their chance to free
    // the item before release does it.
    ASSERT_EQ(seen.back(), item) << int(c.mode);
    c.release(item);
  }
  EXPECT_EQ(deaths, 1);  // by the test's own release only
  EXPECT_EQ(CellHeapBlockCount(), cells);
}

TEST(ObjList, CellModesFreeCellsAndTheAllBitsMarkerIsNeverFreed) {
  const int64_t cells = CellHeapBlockCount();
  {
    TObjList cellList(freeCell);
    cellList.Add(StrToCell("a"));
    TObjList objList(freeCellObject);
    objList.Add(CellObjCreate(4));
    TObjList memList(freeMemory);
    memList.Add(std::malloc(16));
    // Proves that the two cell lists really moved the counter; without it the equality below would
    // also hold if no cell had been counted.
    EXPECT_GT(CellHeapBlockCount(), cells);
  }
  EXPECT_EQ(CellHeapBlockCount(), cells);

  // Neither the marker nor nil may reach the handler. Treating the marker as an object in
  // freeObject mode would call a destructor at an address that holds none.
  int calls = 0;
  TObjList list(freeObject);
  list.OnFreeItem = [&](void*&) { ++calls; };
  list.Add(AllBits());
  list.Add(nullptr);
  list.Delete(0);
  list.Clear();
  EXPECT_EQ(calls, 0);
}

TEST(ObjList, TakeAtStillTellsOnFreeItemAndKeepsTheFreeMode) {
  int deaths = 0;
  TObjList list(freeObject);
  std::vector<void*> seen;
  // This handler only notes the pointer and leaves it as it is, so it is TakeAt itself that keeps
  // the object alive.
  list.OnFreeItem = [&](void*& p) { seen.push_back(p); };
  void* item = AsItem(new TTracked(deaths));
  list.Add(item);
  EXPECT_EQ(list.TakeAt(0), item);
  EXPECT_EQ(seen, std::vector<void*>{item});
  EXPECT_EQ(deaths, 0);
  EXPECT_EQ(list.FreeMode(), freeObject);
  // Puts the object back into the place TakeAt left nil. The following Delete must destroy it
  // again, which shows that the free mode is not just reported but still at work.
  list.Put(0, item);
  list.Delete(0);
  EXPECT_EQ(deaths, 1);
}

TEST(ObjList, GrowingAccessAndBadInput) {
  TObjList list;
  EXPECT_TRUE(list.IsEmpty());
  // ItemOrNil answers nil for places outside the list, where Get raises an error.
  EXPECT_EQ(list.ItemOrNil(0), nullptr);
  EXPECT_EQ(list.ItemOrNil(-1), nullptr);
  // Writing to position 3 of an empty list first fills it up to Count 4; positions 0 to 2 are only
  // padding.
  list.SetItemGrow(3, IntToItem(7));
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(ItemToInt(list.ItemOrNil(3)), 7);
  // EnsureCount raises the count but does not lower it: asking for 2 leaves the 4 places alone.
  list.EnsureCount(2);
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(ListErrorOf([&] { list.Get(4); }), "List index out of bounds (4)");
  EXPECT_EQ(ListErrorOf([&] { list.SetItemGrow(-1, nullptr); }), "List index out of bounds (-1)");
  EXPECT_EQ(ListErrorOf([&] { list.Insert(6, nullptr); }), "List index out of bounds (6)");
  // The refused mode must not be stored, so the list still reports the freeKeep it was created
  // with.
  EXPECT_EQ(ErrorOf([&] { list.SetFreeMode(5); }), "CASE OUT OF RANGE: FreeMode");
  EXPECT_EQ(list.FreeMode(), freeKeep);
}

TEST(List, ReordersWithoutNotificationsAndGrowsByTheListStep) {
  int deaths = 0;
  TObjList list(freeObject);
  std::vector<void*> items;
  for (int i = 0; i < 4; ++i) {
    items.push_back(AsItem(new TTracked(deaths)));
    list.Add(items.back());
  }
  // With the items numbered 0 to 3, Move(0, 3) gives 1 2 3 0, and Move(3, 0) restores 0 1 2 3.
  // Exchange(0, 1) then leaves 1 0 2 3 for the sort to repair.
  list.Move(0, 3);
  EXPECT_EQ(list.Get(3), items[0]);
  EXPECT_EQ(list.Get(0), items[1]);
  list.Move(3, 0);
  list.Exchange(0, 1);
  EXPECT_EQ(list.Get(0), items[1]);
  // Compares two items by their places in the items vector, so a negative result means that a was
  // created earlier. Sorting therefore has to bring back the order of creation.
  list.Sort([&](void* a, void* b) {
    return static_cast<int32_t>(std::find(items.begin(), items.end(), a) - items.begin()) -
           static_cast<int32_t>(std::find(items.begin(), items.end(), b) - items.begin());
  });
  for (int i = 0; i < 4; ++i) EXPECT_EQ(list.Get(i), items[static_cast<size_t>(i)]);
  // The list owns its items, so a reordering that went through deletion or overwriting would have
  // destroyed some of them.
  EXPECT_EQ(deaths, 0);

  TList plain;
  std::vector<int32_t> capacities;
  for (int i = 0; i < 70; ++i) {
    int32_t before = plain.Capacity();
    plain.Add(nullptr);
    if (plain.Capacity() != before) capacities.push_back(plain.Capacity());
  }
  // The step is 4 while the capacity is at most 8 and then 16: 8 becomes 12, 12 becomes 28, and 60
  // becomes 76, which covers the 70 items.
  EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76}));
}

// --- TIndexList --------------------------------------------------------------------

TEST(IndexList, CountsFromOne) {
  TIndexList list;
  // On an empty list First and Last answer nil instead of raising an error.
  EXPECT_EQ(list.First(), nullptr);
  EXPECT_EQ(list.Last(), nullptr);
  EXPECT_EQ(list.Add(IntToItem(10)), 1);
  EXPECT_EQ(list.Add(IntToItem(30)), 2);
  // Goes in front of the 30 at position 2, which gives 10 20 30.
  list.Insert(2, IntToItem(20));
  list.Insert(4, IntToItem(40));  // Count + 1 appends
  EXPECT_EQ(list.LowIndex(), 1);
  EXPECT_EQ(list.HighIndex(), 4);
  for (int32_t p = 1; p <= 4; ++p) EXPECT_EQ(ItemToInt(list.GetItem(p)), 10 * p);
  EXPECT_EQ(ItemToInt(list.First()), 10);
  EXPECT_EQ(ItemToInt(list.Last()), 40);
  EXPECT_EQ(list.IndexOf(IntToItem(30)), 3);
  EXPECT_EQ(list.IndexOf(IntToItem(99)), NO_INDEX);
  // Remove answers the position the item had. What is left is 10 30 40, and extracting position 1
  // leaves 30 40.
  EXPECT_EQ(list.Remove(IntToItem(20)), 2);
  EXPECT_EQ(list.Remove(IntToItem(20)), NO_INDEX);
  EXPECT_EQ(ItemToInt(list.Extract(1)), 10);
  EXPECT_EQ(list.Count(), 2);
  list.SetItem(2, IntToItem(5));
  EXPECT_EQ(ItemToInt(list.ItemOrNil(2)), 5);
  EXPECT_EQ(list.ItemOrNil(3), nullptr);
  EXPECT_EQ(list.ItemOrNil(0), nullptr);
  // Fills the list with nil up to position 5, so that position can be read right away.
  list.EnsureIndex(5);
  EXPECT_EQ(list.Count(), 5);
  EXPECT_EQ(list.GetItem(5), nullptr);
}

TEST(IndexList, CheckIndexAndNoIndex) {
  TIndexList list;
  list.Add(IntToItem(1));
  list.Add(nullptr);
  struct Case {
    int32_t position;
    bool notNil;
    bool ok;
  } cases[] = {{0, false, false}, {1, false, true},  {1, true, true},   {2, false, true},
               {2, true, false},  {3, false, false}, {-1, false, false}};
  for (const Case& c : cases)
    EXPECT_EQ(list.CheckIndex(c.position, c.notNil, false), c.ok) << c.position << c.notNil;
  // The last argument chooses between answering false, as in the loop above, and raising an error.
  EXPECT_EQ(ErrorOf([&] { list.CheckIndex(3, false, true); }),
            "TIndexList.CheckIndex: неверный индекс"_cp);
  EXPECT_EQ(ErrorOf([&] { list.EnsureIndex(NO_INDEX); }), "некорректный индекс (NO_INDEX)"_cp);
  // The position in the text counts from zero, so asking for position 0 is reported as -1.
  EXPECT_EQ(ListErrorOf([&] { list.GetItem(0); }), "List index out of bounds (-1)");
}

TEST(IndexList, PopHandsTheItemOverOnlyWhenTheListDoesNotOwnIt) {
  TIndexList keep;
  keep.Add(IntToItem(1));
  keep.Add(IntToItem(2));
  keep.Add(IntToItem(3));
  // The argument says what happens on an empty list: true answers nil, false raises an error. With
  // an item present it makes no difference here.
  EXPECT_EQ(ItemToInt(keep.PopLast(false)), 3);
  EXPECT_EQ(ItemToInt(keep.PopFirst(true)), 1);
  EXPECT_EQ(ItemToInt(keep.PopLast(true)), 2);
  EXPECT_EQ(keep.PopLast(true), nullptr);
  EXPECT_EQ(keep.PopFirst(true), nullptr);
  // On the empty list the last place, counted from zero, is 0 - 1 = -1, and the first place is 0,
  // hence the two different numbers.
  EXPECT_EQ(ListErrorOf([&] { keep.PopLast(false); }), "List index out of bounds (-1)");
  EXPECT_EQ(ListErrorOf([&] { keep.PopFirst(false); }), "List index out of bounds (0)");

  // An owning list frees the item as Delete does and never answers the freed pointer.
  int deaths = 0;
  TIndexList owning(freeObject);
  owning.Add(AsItem(new TTracked(deaths)));
  owning.Add(AsItem(new TTracked(deaths)));
  // The answer is nil although the list is not empty and false was passed. Only the death count
  // shows that an item was really removed.
  EXPECT_EQ(owning.PopLast(false), nullptr);
  EXPECT_EQ(owning.PopFirst(true), nullptr);
  EXPECT_EQ(deaths, 2);
  EXPECT_TRUE(owning.IsEmpty());
}

// --- TObjMatrix --------------------------------------------------------------------

TEST(ObjMatrix, SizeBoundsAndFreeing) {
  int deaths = 0;
  TObjMatrix matrix(freeObject);
  // A new matrix has no places at all, so even (0, 0) lies outside it.
  EXPECT_EQ(ErrorOf([&] { matrix.GetItem(0, 0); }), "Обращение за пределы матрицы"_cp);
  matrix.SetSize(2, 2);
  void* x = AsItem(new TTracked(deaths));
  matrix.SetItem(1, 1, x);
  EXPECT_EQ(matrix.GetItem(1, 1), x);
  // Places not yet set read as nil. Checking both (0, 1) and (1, 0) also shows that the item
  // landed in one place only.
  EXPECT_EQ(matrix.GetItem(0, 1), nullptr);
  EXPECT_EQ(matrix.GetItem(1, 0), nullptr);
  // The first element names std::pair, which lets the bare braces after it be read as pairs. The
  // cases are one column too far, one row too far and a negative column in a 2 by 2 matrix.
  for (auto [col, row] : {std::pair{2, 0}, {0, 2}, {-1, 0}}) {
    EXPECT_EQ(ErrorOf([&] { matrix.GetItem(col, row); }), "Обращение за пределы матрицы"_cp);
    EXPECT_EQ(ErrorOf([&] { matrix.SetItem(col, row, nullptr); }),
              "Обращение за пределы матрицы"_cp);
  }
  matrix.SetItem(1, 1, AsItem(new TTracked(deaths)));  // replaces and frees x
  EXPECT_EQ(deaths, 1);
  // Shrinking to 1 by 1 drops place (1, 1) and frees the object in it, the second death.
  matrix.SetSize(1, 1);
  EXPECT_EQ(deaths, 2);
  EXPECT_EQ(matrix.ColCount(), 1);
  EXPECT_EQ(matrix.RowCount(), 1);
  // Each dimension is only raised: columns go from 1 to 3, while a minimum of 0 leaves the single
  // row alone.
  matrix.SetMinSize(3, 0);
  EXPECT_EQ(matrix.ColCount(), 3);
  EXPECT_EQ(matrix.RowCount(), 1);

  void* y = AsItem(new TTracked(deaths));
  matrix.SetItem(2, 0, y);
  // Taking an item leaves nil in its place and passes the object to the caller, so the test has to
  // delete y itself.
  EXPECT_EQ(matrix.TakeItem(2, 0), y);
  EXPECT_EQ(matrix.TakeItem(0, 0), nullptr);
  EXPECT_EQ(matrix.GetItem(2, 0), nullptr);
  delete ItemAs<TObject>(y);
  EXPECT_EQ(deaths, 3);
}

TEST(ObjMatrix, FreeModeReachesRowsMadeBefore) {
  int deaths = 0;
  TObjMatrix matrix;
  matrix.SetSize(2, 3);
  matrix.SetItem(0, 2, AsItem(new TTracked(deaths)));
  matrix.SetItem(1, 0, AsItem(new TTracked(deaths)));
  // The rows already exist and hold two objects at this point. If the mode were applied to later
  // rows only, those two would not be freed.
  matrix.SetFreeMode(freeObject);
  matrix.SetItem(0, 1, AsItem(new TTracked(deaths)));
  // The three objects lie in rows 2, 0 and 1, so three deaths mean that the new mode reached each
  // of the three rows.
  matrix.SetSize(0, 0);
  EXPECT_EQ(deaths, 3);
}

// --- Record arrays -----------------------------------------------------------------

struct TPair {
  // Two 4-byte fields make an 8-byte record without padding. The tests that write 8 as the record
  // size and the byte comparison in CellFormIsTheRecordBytes depend on this.
  int32_t a;
  int32_t b;
};

// Reduces an array to the a fields of its records, so that order can be compared at a glance. The
// array must hold TPair records, since the bytes are read as such.
std::vector<int32_t> Firsts(const TRecordArray& array) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < array.Count(); ++i) v.push_back(array.ItemAs<TPair>(i).a);
  return v;
}

TEST(RecordArray, CapacityGrowsByTheSharedStep) {
  TRecordArray array(4);
  std::vector<int32_t> capacities;
  for (int32_t i = 0; i < 100; ++i) {
    int32_t before = array.Capacity();
    // The record size is 4, so the bytes of the loop variable itself are the record.
    array.Add(&i);
    if (array.Capacity() != before) capacities.push_back(array.Capacity());
  }
  // Up to 76 these are the same steps as for TList. Above 64 the step is a quarter, rounded down:
  // 76 + 19 = 95 and 95 + 23 = 118.
  EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
  // Raising by more than one record allocates exactly that.
  TRecordArray exact(4);
  exact.SetCount(10);
  EXPECT_EQ(exact.Capacity(), 10);
  // The 10 records would not fit into 9 places, so the call is refused instead of dropping one.
  EXPECT_EQ(ErrorOf([&] { exact.SetCapacity(9); }),
            "Невозможно уменьшить вместимость массива меньше количества записей"_cp);
}

TEST(RecordArray, StorageAndIndexErrors) {
  TRecordArray array(8);
  EXPECT_EQ(ErrorOf([&] { array.GetItem(0); }), "Массив пуст"_cp);
  TPair p{1, 2};
  array.Add(&p);
  // Lowering the count to 0 keeps the storage. That is why the next read reports a bad index
  // rather than an empty array, and why the record size still cannot be changed.
  array.SetCount(0);
  EXPECT_EQ(ErrorOf([&] { array.GetItem(0); }), "Индекс выходит за пределы массива"_cp);
  EXPECT_EQ(ErrorOf([&] { array.SetRecordSize(4); }),
            "Недопустимо изменение размера записи когда уже есть элементы в массиве"_cp);
  array.SetRecordSize(8);  // the same size is no change
  // Clear gives the storage back as well, after which a new record size is accepted.
  array.Clear();
  EXPECT_EQ(array.Data(), nullptr);
  array.SetRecordSize(4);
  EXPECT_EQ(array.RecordSize(), 4);
  // Without storage, the empty array is reported before the index is looked at, so both indexes
  // give the same text.
  for (int32_t bad : {-1, 1}) {
    EXPECT_EQ(ErrorOf([&] { array.Delete(bad); }), "Массив пуст"_cp);
  }
  array.Add(nullptr);
  for (int32_t bad : {-1, 1}) {
    EXPECT_EQ(ErrorOf([&] { array.Cut(bad); }), "Индекс выходит за пределы массива"_cp);
    // Count is 1 here, so position 1 is the place right behind the last record. For Insert it is
    // replaced by 2, which lies beyond that too.
    EXPECT_EQ(ErrorOf([&] { array.Insert(bad == 1 ? 2 : bad, nullptr); }),
              "Индекс выходит за пределы массива"_cp);
  }
}

TEST(RecordArray, MoveKeepsTheRecordAliveAndFinalizingFollowsWhatLeaves) {
  std::vector<int32_t> finalized;
  auto make = [&] {
    auto array = std::make_unique<TRecordArray>(static_cast<int32_t>(sizeof(TPair)));
    // Logs the a field of each record that is finalized, so the vector shows both which records
    // left and in what order.
    array->OnFinalizeRecord = [&](void* r) { finalized.push_back(static_cast<TPair*>(r)->a); };
    for (int32_t a : {'A', 'B', 'C'}) {
      TPair p{a, 0};
      array->Add(&p);
    }
    return array;
  };
  auto array = make();
  // The target is the place in front of which the record goes, counted before the move: A goes in
  // front of C, which gives B A C.
  array->Move(0, 2);
  EXPECT_EQ(Firsts(*array), (std::vector<int32_t>{'B', 'A', 'C'}));
  array = make();
  // Assigning the new array destroyed the old one, which finalized its three records. They are
  // cleared away so that only the moves below are judged.
  finalized.clear();
  array->Move(2, 0);
  EXPECT_EQ(Firsts(*array), (std::vector<int32_t>{'C', 'A', 'B'}));
  array->Move(1, 1);
  // A target equal to Count means the end: C A B becomes A B C. Move(1, 1) before it changes
  // nothing.
  array->Move(0, 3);
  EXPECT_EQ(Firsts(*array), (std::vector<int32_t>{'A', 'B', 'C'}));
  EXPECT_TRUE(finalized.empty());

  // Cut takes A out without finalizing it, where Delete does finalize B. C alone remains.
  array->Cut(0);
  EXPECT_TRUE(finalized.empty());
  array->Delete(0);
  EXPECT_EQ(finalized, (std::vector<int32_t>{'B'}));
  TPair d{'D', 0}, e{'E', 0};
  array->Add(&d);
  array->Add(&e);
  // ClearItem finalizes C but keeps its place as a zeroed record, so the array holds 0 D E.
  array->ClearItem(0);
  EXPECT_EQ(finalized.back(), 'C');
  EXPECT_EQ(array->ItemAs<TPair>(0).a, 0);
  EXPECT_EQ(array->Count(), 3);
  finalized.clear();
  array->SetCount(1);
  // Records are finalized from the end backwards when the count is lowered, so E comes before D.
  EXPECT_EQ(finalized, (std::vector<int32_t>{'E', 'D'}));
  array.reset();
  // The cleared record is still a record, and the destructor finalizes it too, with a now 0.
  EXPECT_EQ(finalized.back(), 0);
  EXPECT_EQ(finalized.size(), 3u);
}

TEST(RecordArray, NewRecordsAndSearch) {
  TRecordArray array(static_cast<int32_t>(sizeof(TPair)));
  TPair p{7, 8};
  array.Add(&p);
  array.Insert(0, nullptr);
  EXPECT_EQ(array.ItemAs<TPair>(0).a, 0);
  EXPECT_EQ(array.ItemAs<TPair>(0).b, 0);
  // The argument is the address of a separate variable, so the match has to be made by content and
  // not by address.
  EXPECT_EQ(array.IndexOf(&p), 1);
  TPair q{9, 9};
  EXPECT_EQ(array.IndexOf(&q), -1);
  // A record taken from the array itself survives the growth of the storage.
  for (int i = 0; i < 10; ++i) array.Add(array.GetItem(1));
  EXPECT_EQ(array.IndexOf(&p), 1);
  EXPECT_EQ(array.ItemAs<TPair>(11).b, 8);
  // Here the source record is itself shifted by the insertion, so its content must be secured
  // before the records move up.
  array.Insert(0, array.GetItem(11));
  EXPECT_EQ(array.ItemAs<TPair>(0).a, 7);

  // Without ZeroFill records are left as they lie (the moved-up record stays behind).
  TRecordArray raw(static_cast<int32_t>(sizeof(TPair)));
  raw.ZeroFill = false;
  raw.Add(&p);
  raw.Insert(0, nullptr);
  EXPECT_EQ(raw.ItemAs<TPair>(0).a, 7);
}

TEST(RecordArray, CellFormIsTheRecordBytes) {
  const int64_t cells = CellHeapBlockCount();
  TRecordArray array(static_cast<int32_t>(sizeof(TPair)));
  TPair a{1, -2}, b{0x01020304, 5};
  array.Add(&a);
  array.Add(&b);
  TCellPtr cell(array.SaveToCell());
  // The first word is 0x14 = 20, four bytes of header plus two records of 8. The fields follow
  // with the low byte first, so -2 reads FE FF FF FF.
  EXPECT_EQ(test::CellBytes(cell.get()),
            test::HexBytes("14 00 00 00 01 00 00 00 FE FF FF FF 04 03 02 01 05 00 00 00"));

  TRecordArray loaded(static_cast<int32_t>(sizeof(TPair)));
  // A rest shorter than a record is ignored.
  TCellPtr longer(CellCreate(CELL_NONE, nullptr, CellGetDataSize(cell.get()) + 3));
  std::memcpy(CellGetData(longer.get()), CellGetData(cell.get()), 16);
  loaded.LoadFromCell(longer.get());
  EXPECT_EQ(Firsts(loaded), (std::vector<int32_t>{1, 0x01020304}));
  // A nil cell stands for an empty array and replaces the two records loaded before.
  loaded.LoadFromCell(nullptr);
  EXPECT_EQ(loaded.Count(), 0);

  TRecordArray copy;
  // The target was made without a record size and has to take it over from the source together
  // with the records.
  copy.Assign(array);
  EXPECT_EQ(copy.RecordSize(), 8);
  EXPECT_EQ(Firsts(copy), Firsts(array));
  // Assigning an array to itself must not empty it first, as source and target are the same
  // storage.
  copy.Assign(copy);
  EXPECT_EQ(copy.Count(), 2);

  TRecordArray sizeless;
  EXPECT_EQ(ErrorOf([&] { sizeless.LoadFromCell(cell.get()); }),
            "Недопустимый размер записи массива"_cp);
  // Both cells are released by hand, because their holders live to the end of the test and would
  // still be counted below.
  cell.reset();
  longer.reset();
  EXPECT_EQ(CellHeapBlockCount(), cells);
}

// --- TSimpleStringList -------------------------------------------------------------

TEST(SimpleStringList, LineIndex) {
  struct Case {
    std::string text;
    // Each pair is a start counted from 1 and a length without the line end. CR, LF and CR LF each
    // end one line, so in "a\n\rb" an empty line starts at 3 and b at 4. A closing CR or CR LF
    // opens one more empty line, while a closing LF does not: "a\r\n" has a second line at 4,
    // "a\n" has none.
    std::vector<std::pair<int32_t, int32_t>> lines;
  } cases[] = {
      {"", {}},
      {"a\r\nb", {{1, 1}, {4, 1}}},
      {"a\r\n", {{1, 1}, {4, 0}}},
      {"a\n", {{1, 1}}},
      {"a\r", {{1, 1}, {3, 0}}},
      {"ab", {{1, 2}}},
      {"\n\n", {{1, 0}, {2, 0}}},
      {"a\n\rb", {{1, 1}, {3, 0}, {4, 1}}},
      {"\r\r\n", {{1, 0}, {2, 0}, {4, 0}}},
  };
  for (const Case& c : cases) {
    TSimpleStringList list(c.text);
    // Stops the test on a wrong count, since the loop below uses the list's count to index the
    // expected lines.
    ASSERT_EQ(list.Count(), static_cast<int32_t>(c.lines.size())) << c.text;
    for (int32_t i = 0; i < list.Count(); ++i) {
      EXPECT_EQ(list.GetLine(i).Start, c.lines[static_cast<size_t>(i)].first) << c.text << i;
      EXPECT_EQ(list.GetLine(i).Length, c.lines[static_cast<size_t>(i)].second) << c.text << i;
    }
  }
  TSimpleStringList list;
  EXPECT_EQ(list.Count(), 0);
  list.SetText("x\ny");
  EXPECT_EQ(list.Count(), 2);
  // A new text replaces the index of the old one, so the count falls from 2 to 1.
  list.SetText("z");
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Text(), "z");
  EXPECT_EQ(ErrorOf([&] { list.GetLine(1); }), "Индекс выходит за пределы массива"_cp);
}

// --- Maps --------------------------------------------------------------------------

TEST(StrMap, NamesAreCaseSensitiveBytesInOrder) {
  TStrMap map;
  map.Add("b", IntToItem(2));
  map.Add("B", IntToItem(3));
  map.Add("a", IntToItem(1));
  // In cp1251 this letter is the byte 0xFF. It comes last only if bytes are compared as unsigned;
  // as a signed char it would be -1 and come before B.
  map.Add("я"_cp, IntToItem(4));
  map.Add("", IntToItem(5));
  ASSERT_EQ(map.Count(), 5);
  std::vector<std::string> names;
  for (int32_t i = 0; i < map.Count(); ++i) names.push_back(map.GetRec(i)->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"", "B", "a", "b", "я"_cp}));
  EXPECT_EQ(ItemToInt(map.GetValue("B")), 3);
  EXPECT_EQ(ItemToInt(map.GetValue("b")), 2);
  EXPECT_EQ(map.GetValue("c"), nullptr);
  EXPECT_EQ(map.FindRec("c"), nullptr);
  EXPECT_EQ(map.FindRec("a")->Name, "a");

  // The first Add succeeds and only the second raises the error, so one "x" stays in the map for
  // the Delete below.
  EXPECT_EQ(ErrorOf([&] {
              map.Add("x", nullptr);
              map.Add("x", nullptr);
            }),
            "В словаре уже имеется запись с таким именем 'x'"_cp);
  map.Delete("x");
  EXPECT_EQ(ErrorOf([&] { map.Delete("x"); }), "Запись в словаре не найдена 'x'"_cp);
  EXPECT_EQ(map.Count(), 5);
}

TEST(StrMap, ValuesAreReleasedByTheFreeModeAfterOnFreeValue) {
  int deaths = 0;
  std::vector<void*> told;
  {
    TStrMap map(freeObject);
    // Only records the value and leaves it set, so the map still destroys it according to its free
    // mode.
    map.OnFreeValue = [&](void*& v) { told.push_back(v); };
    void* first = AsItem(new TTracked(deaths));
    map.SetValue("k", first);  // adds
    map.SetValue("k", first);  // the same value: nothing released
    EXPECT_EQ(deaths, 0);
    // A different value releases the old one, which is the first object; the handler was told of
    // it just once.
    map.SetValue("k", AsItem(new TTracked(deaths)));
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(told, std::vector<void*>{first});
    map.Add("m", AsItem(new TTracked(deaths)));
    map.Delete("m");
    EXPECT_EQ(deaths, 2);

    // A handler that sets the value to nil takes it over.
    TObject* keptAlive = nullptr;
    map.OnFreeValue = [&](void*& v) {
      keptAlive = ItemAs<TObject>(v);
      v = nullptr;
    };
    map.Delete("k");
    EXPECT_EQ(deaths, 2);
    delete keptAlive;
    EXPECT_EQ(deaths, 3);
    // keptAlive ends before the map does, as it was declared later. With the handler still set,
    // the map's destructor would write to a dead variable and leave p and q unfreed.
    map.OnFreeValue = nullptr;
    map.Add("p", AsItem(new TTracked(deaths)));
    map.Add("q", AsItem(new TTracked(deaths)));
  }
  // Three deaths happened inside the block, and the destructor adds those of p and q.
  EXPECT_EQ(deaths, 5);
}

TEST(IntMap, KeysAcrossTheWholeRangeAndFreeing) {
  // The extreme keys are added in both orders, so each of them is compared with the other from
  // either side.
  for (bool ascending : {true, false}) {
    TIntMap map;
    int32_t keys[] = {-2000000000, 2000000000, 0};
    if (!ascending) std::swap(keys[0], keys[1]);
    // The value is the key divided by 1000, which makes each easy to recognise. Key 0 gets 1, so
    // that its item is not zero.
    for (int32_t k : keys) map.Add(k, IntToItem(k == 0 ? 1 : k / 1000));
    EXPECT_EQ(ItemToInt(map.GetValue(-2000000000)), -2000000);
    EXPECT_EQ(ItemToInt(map.GetValue(2000000000)), 2000000);
    // The two keys are 4000000000 apart, more than an int32_t holds. A comparison by plain
    // subtraction would overflow and put them in the wrong order.
    EXPECT_EQ(map.GetRec(0)->Key, -2000000000);
    EXPECT_EQ(map.GetRec(2)->Key, 2000000000);
    EXPECT_EQ(map.FindRec(5), nullptr);
  }

  int deaths = 0;
  {
    TIntMap map(freeObject);
    EXPECT_EQ(ErrorOf([&] {
                map.Add(7, nullptr);
                map.Add(7, nullptr);
              }),
              "В словаре уже имеется запись с таким ключом '7'"_cp);
    map.SetValue(8, nullptr);  // a missing key: nothing
    // Unlike TStrMap, whose Delete raises an error for a name it does not have.
    map.Delete(9);             // ignored
    EXPECT_EQ(map.Count(), 1);
    void* first = AsItem(new TTracked(deaths));
    map.SetValue(7, first);  // the old value was nil
    map.SetValue(7, first);  // the same value
    EXPECT_EQ(deaths, 0);
    map.SetValue(7, AsItem(new TTracked(deaths)));
    EXPECT_EQ(deaths, 1);
    // Setting nil removes the whole record and releases its value, so Count drops to 0.
    map.SetValue(7, nullptr);  // deletes the key
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(map.Count(), 0);
    map.Add(1, AsItem(new TTracked(deaths)));
    map.Add(2, AsItem(new TTracked(deaths)));
    map.Delete(1);
    EXPECT_EQ(deaths, 3);
  }
  // Delete(1) brought the third death, and the map's destructor frees the object under key 2.
  EXPECT_EQ(deaths, 4);
}

}  // namespace
}  // namespace zn
