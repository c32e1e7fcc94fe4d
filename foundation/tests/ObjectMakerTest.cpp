#include "foundation/ObjectMaker.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ObjectMoves.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "foundation/tests/TestSupport.h"

namespace zn {
namespace {

using test::CellBytes;
using test::ErrorOf;
using test::HexBytes;

// The tree at a place: NODEs as [..], empty places as -, INT as the number, STR quoted,
// BOOL as b and its stored value.
std::string Tree(PCell cell, PCell obj, PRoute at);

std::string Tree(const TObjMaker& maker, int32_t index) {
  PRoute at = RouteCopy(maker.Route());
  if (index != 0) RouteAdd(at, index);
  std::string text = Tree(CellObjFind(maker.Obj(), at), maker.Obj(), at);
  RouteFree(at);
  return text;
}

std::string Tree(PCell cell, PCell obj, PRoute at) {
  if (!cell) return "-";
  switch (CellGetType(cell)) {
    case CELL_INT:
      return std::to_string(CellToInt(cell));
    case CELL_STR:
      return "'" + CellToStr(cell) + "'";
    case CELL_BOOL:
      return "b" + std::to_string(GetI32(CellGetData(cell)));
    case CELL_NODE: {
      std::string text = "[";
      for (int32_t k = 1; k <= CellGetDataSize(cell) / 4; ++k) {
        PRoute child = RouteCopy(at);
        RouteAdd(child, k);
        if (k > 1) text += ", ";
        text += Tree(CellObjFind(obj, child), obj, child);
        RouteFree(child);
      }
      return text + "]";
    }
    default:
      return CellTypeName(cell);
  }
}

// A maker that records the calls of its virtual operations.
class TWatchingMaker : public TObjMaker {
  ZN_CLASS(TWatchingMaker, TObjMaker)

 public:
  void ChildCreated(int32_t index, TObjMaker* child) override { created.push_back({index, child}); }
  void SetCell(int32_t index, PCell cell) override {
    ++sets;
    TObjMaker::SetCell(index, cell);
  }
  std::vector<std::pair<int32_t, TObjMaker*>> created;
  int sets = 0;
};

class ObjectMaker : public test::CellTempFolder {};

TEST_F(ObjectMaker, RecordOfTwoFieldsPacksToTheDefinedBytes) {
  auto m = TObjMaker::CreateNew();
  m->WriteInt(1, 7);
  m->WriteStr(2, "x");
  EXPECT_EQ(m->ChildCount(0), 2);
  EXPECT_EQ(ErrorOf([&] { m->ReadStr(1); }), "Ячейка не является строкой"_cp);
  EXPECT_EQ(m->ReadInt(3), 0);
  EXPECT_EQ(m->ReadStr(5), "");
  EXPECT_FALSE(m->ReadBool(4));
  EXPECT_EQ(m->ReadFloat(4), 0.0);
  EXPECT_EQ(m->GetCell(4), nullptr);
  EXPECT_EQ(m->ReadStr(2), "x");
  EXPECT_EQ(Tree(*m, 0), "[7, 'x']");

  TCellPtr block(m->ExtractObj(true));
  EXPECT_EQ(CellBytes(block.get()),
            HexBytes("26 00 00 64 0C 00 00 00 04 00 00 00 0C 00 00 FE 18 00 00 00 20 00 00 00 "
                     "08 00 00 06 07 00 00 00 06 00 00 08 78 00"));
  EXPECT_EQ(m->Obj(), nullptr);
  EXPECT_TRUE(m->OwnsObj);
  EXPECT_EQ(m->ChildCount(0), 0);
  EXPECT_EQ(m->ReadInt(1), 0);
}

TEST_F(ObjectMaker, EnteredLevelPacksToTheDefinedBytes) {
  auto m = TObjMaker::CreateNew();
  m->Enter(3);
  m->WriteBool(1, true);
  m->Leave();
  EXPECT_EQ(RouteLength(m->Route()), 0);
  EXPECT_EQ(Tree(*m, 0), "[-, -, [b-1]]");
  TCellPtr block(m->ExtractObj(true));
  EXPECT_EQ(CellBytes(block.get()),
            HexBytes("2C 00 00 64 0C 00 00 00 04 00 00 00 10 00 00 FE 00 00 00 00 00 00 00 00 "
                     "1C 00 00 00 08 00 00 FE 24 00 00 00 08 00 00 05 FF FF FF FF"));
  EXPECT_TRUE(CellObjIsPacked(block.get()));
}

TEST_F(ObjectMaker, FloatIsStoredAsAnExtendedValueAndReadBackExactly) {
  auto m = TObjMaker::CreateNew();
  m->WriteFloat(1, 0.1);
  EXPECT_EQ(CellBytes(m->GetCell(1)), HexBytes("0F 00 00 07 FF 00 D0 CC CC CC CC CC CC FB 3F"));
  EXPECT_EQ(m->ReadFloat(1), 0.1);
  m->WriteFloat(2, -1e300);
  EXPECT_EQ(m->ReadFloat(2), -1e300);
}

TEST_F(ObjectMaker, NamedEntries) {
  auto m = TObjMaker::CreateNew();
  PCell c1 = IntToCell(1);
  PCell c2 = IntToCell(2);
  m->AddNamed("a", c1);
  m->AddNamed("b", c2);
  EXPECT_EQ(Tree(*m, 0), "[['a', 1], ['b', 2]]");
  EXPECT_EQ(m->FindNamed("b"), 2);
  EXPECT_EQ(m->FindNamed("B"), 0);
  EXPECT_EQ(m->ReadNamed("a"), c1);
  EXPECT_EQ(m->ReadNamed("c"), nullptr);
  m->WriteNamed(1, "z", StrToCell("v"));
  EXPECT_EQ(Tree(*m, 1), "['z', 'v']");
  m->Enter(3);
  m->WriteInt(1, 5);  // an entry whose name is not a text
  m->Leave();
  EXPECT_EQ(ErrorOf([&] { m->FindNamed("nope"); }), "Ячейка не является строкой"_cp);
}

TEST_F(ObjectMaker, InsertAndDeletePlaces) {
  auto make = [] {
    auto m = TObjMaker::CreateNew();
    m->WriteStr(1, "A");
    m->WriteStr(2, "B");
    return m;
  };
  auto m = make();
  m->Insert(2, StrToCell("c"));
  EXPECT_EQ(Tree(*m, 0), "['A', 'c', 'B']");
  m = make();
  m->Insert(5, StrToCell("c"));
  EXPECT_EQ(Tree(*m, 0), "['A', 'B', -, -, 'c']");
  m = make();
  m->Insert(1, nullptr);
  EXPECT_EQ(Tree(*m, 0), "[-, 'A', 'B']");

  m = make();
  m->Delete(1, true);
  EXPECT_EQ(Tree(*m, 0), "['B']");
  m = make();
  m->Delete(1, false);
  EXPECT_EQ(Tree(*m, 0), "[-, 'B']");
  m->Delete(0, false);
  EXPECT_EQ(Tree(*m, 0), "-");

  // A refused insertion keeps the cell the caller's and the route as it was.
  m = make();
  m->Enter(2);
  TCellPtr c(StrToCell("c"));
  EXPECT_EQ(ErrorOf([&] { m->Insert(0, c.get()); }), "Pos = NO_INDEX");
  EXPECT_EQ(RouteToStr(m->Route()), "2");
}

TEST_F(ObjectMaker, CopyToDropsEmptyTailsAndEmptyNodes) {
  auto src = TObjMaker::CreateNew();
  src->Enter(2);
  src->WriteStr(1, "X");
  src->WriteStr(3, "Y");
  src->Enter(4);
  src->Enter(2);  // an empty NODE at 2.4.2: not copied
  src->Leave();
  src->WriteCell(2, NodeCellCreate(3));
  src->Leave();
  EXPECT_EQ(Tree(*src, 0), "['X', -, 'Y', [-, [-, -, -]]]");

  auto dest = TObjMaker::CreateNew();
  dest->WriteInt(1, 99);
  dest->WriteInt(2, 100);
  src->CopyTo(0, *dest, 1);
  EXPECT_EQ(Tree(*dest, 1), "['X', -, 'Y']");
  EXPECT_EQ(dest->ReadInt(2), 100);
  EXPECT_EQ(RouteToStr(src->Route()), "2");

  // A leaf is copied as it is; an empty source empties the destination.
  src->CopyTo(3, *dest, 2);
  EXPECT_EQ(dest->ReadStr(2), "Y");
  src->CopyTo(2, *dest, 2);
  EXPECT_EQ(dest->GetCell(2), nullptr);

  // The source may contain the destination: the source is read before anything is
  // written.
  src->Leave();
  src->CopyTo(0, *src, 5);
  EXPECT_EQ(Tree(*src, 0), "[-, ['X', -, 'Y', [-, [-, -, -]]], -, -, [-, ['X', -, 'Y']]]");

  // Without an object nothing is copied, but the destination is still emptied.
  TObjMaker none;
  none.CopyTo(0, *dest, 1);
  EXPECT_EQ(dest->GetCell(1), nullptr);
}

// MoveObjTree builds what CopyTo builds, down to the packed bytes, but hands the separately
// allocated leaves over and empties their places in the source.
TEST_F(ObjectMaker, MovingGivesTheSameTreeAndHandsLeavesOver) {
  auto make = [] {
    auto m = TObjMaker::CreateNew();
    m->WriteInt(1, 5);
    m->Enter(2);
    m->WriteStr(1, "X");
    m->WriteStr(3, "abcdef");
    m->Leave();
    return m;
  };
  auto packed = [](TObjMaker& m) {
    TCellPtr copy(CellObjCopy(m.Obj()));
    return std::vector<uint8_t>(copy.get(), copy.get() + CellGetSize(copy.get()));
  };
  auto copied = TObjMaker::CreateNew(), moved = TObjMaker::CreateNew();
  for (auto* dest : {copied.get(), moved.get()}) {
    dest->WriteStr(1, "channel");
    dest->WriteInt(2, 7);
  }
  auto source = make();
  make()->CopyTo(0, *copied, 3);
  source->Enter(2);
  PCell leaf = source->GetCell(3);
  source->Leave();
  ASSERT_NE(leaf, nullptr);
  {
    TMakerLevel level(*moved, 3);
    MoveObjTree(*source, 0, *moved, 0);
  }
  EXPECT_EQ(packed(*moved), packed(*copied));
  EXPECT_EQ(Tree(*moved, 3), "[5, ['X', -, 'abcdef']]");
  moved->Enter(3);
  moved->Enter(2);
  EXPECT_EQ(moved->GetCell(3), leaf) << "handed over, not copied";
  moved->Leave();
  moved->Leave();
  EXPECT_EQ(Tree(*source, 0), "[-, [-, -, -]]");

  // Within one object it copies, as CopyTo does.
  auto one = make();
  MoveObjTree(*one, 2, *one, 4);
  EXPECT_EQ(Tree(*one, 0), "[5, ['X', -, 'abcdef'], -, ['X', -, 'abcdef']]");
}

TEST_F(ObjectMaker, WriteFromArgs) {
  auto m = TObjMaker::CreateNew();
  m->WriteFromArgs(3, {5, true, "s"});
  EXPECT_EQ(Tree(*m, 3), "[5, b-1, 's']");
  EXPECT_EQ(RouteLength(m->Route()), 0);

  // Cells are taken over; other objects leave their place as it was.
  TObject other;
  m->WriteFromArgs(3, {IntToCell(8), &other, false, std::string("t")});
  EXPECT_EQ(Tree(*m, 3), "[8, b-1, b0, 't']");

  // A maker argument replaces the whole node; later arguments go into the copy.
  auto src = TObjMaker::CreateNew();
  src->Enter(1);
  src->WriteInt(1, 1);
  src->WriteInt(2, 2);
  src->WriteInt(3, 3);
  m->WriteFromArgs(3, {77, src.get(), std::string_view("u")});
  EXPECT_EQ(Tree(*m, 3), "[1, 2, 'u']");

  // Refused kinds: what came before stays, the route is restored, and every cell
  // argument that was not stored is freed (the fixture checks that nothing is left).
  m->Enter(4);
  for (const auto& bad : {TMakerArg(0.5), TMakerArg('c')}) {
    EXPECT_EQ(ErrorOf([&] {
                m->WriteFromArgs(3, {6, bad, IntToCell(9), StrToCell("w")});
              }),
              "Неподдерживаемый тип параметра"_cp);
    EXPECT_EQ(RouteToStr(m->Route()), "4");
  }
  EXPECT_EQ(Tree(*m, 3), "[6]");
  m->Leave();
  m->WriteFromArgs(0, {1});
  EXPECT_EQ(Tree(*m, 0), "[1, -, [1, 2, 'u'], [-, -, [6]]]");
}

TEST_F(ObjectMaker, IndexListsRoundTrip) {
  auto m = TObjMaker::CreateNew();
  TIndexList list;
  for (int32_t v : {3, -1, 2000000000}) list.Add(IntToItem(v));
  m->WriteStr(2, "old");
  m->WriteIndexList(2, &list);
  EXPECT_EQ(Tree(*m, 2), "[3, -1, 2000000000]");
  auto back = m->ReadIndexList(2);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->Count(), 3);
  EXPECT_EQ(ItemToInt(back->GetItem(3)), 2000000000);
  EXPECT_EQ(m->ReadIndexList(7)->Count(), 0);

  m->WriteIndexList(2, nullptr);
  EXPECT_EQ(m->GetCell(2), nullptr);
  m->Enter(2);
  m->WriteInt(1, 1);
  m->WriteStr(2, "no");
  m->Leave();
  EXPECT_EQ(m->ReadIndexList(2), nullptr);
  EXPECT_EQ(RouteLength(m->Route()), 0);
}

TEST_F(ObjectMaker, LinkedMakerViewsAPlaceWithoutOwningIt) {
  auto src = TObjMaker::CreateNew();
  src->StepInto(2);
  auto linked = TObjMaker::CreateLinked(src.get(), 4, 9);
  EXPECT_EQ(RouteToStr(linked->RootRoute()), "2.4");
  EXPECT_EQ(RouteToStr(linked->Route()), "2.4");
  EXPECT_EQ(RouteToStr(src->Route()), "2");
  EXPECT_EQ(linked->Obj(), src->Obj());
  EXPECT_FALSE(linked->OwnsObj);
  EXPECT_TRUE(linked->IsEmpty());
  linked->WriteInt(1, 5);
  EXPECT_FALSE(linked->IsEmpty());
  EXPECT_TRUE(src->IsNode(0));
  src->StepInto(4);
  EXPECT_EQ(src->ReadInt(1), 5);
  linked.reset();  // does not free the shared object
  EXPECT_EQ(src->ReadInt(1), 5);

  auto alt = TObjMaker::CreateLinked(src.get(), 0, 1);
  EXPECT_EQ(RouteToStr(alt->Route()), "2.4.1");
  EXPECT_EQ(alt->ReadInt(0), 5);

  TObjMaker m;
  EXPECT_EQ(ErrorOf([&] { m.LinkTo(nullptr, 1, 1); }), "Не передан Maker"_cp);
}

TEST_F(ObjectMaker, ObjectOwnershipFollowsOwnsObj) {
  const int64_t blocks = CellHeapBlockCount();
  PCell borrowed = CellObjCreate(0);
  {
    auto m = TObjMaker::CreateOn(borrowed, false);
    m->WriteInt(1, 1);
  }
  EXPECT_GT(CellHeapBlockCount(), blocks);  // still there: not owned
  {
    auto m = TObjMaker::CreateOn(borrowed, false);
    m->SetObjAt(CellObjCreate(0), nullptr, true);  // frees the old one although not owned
    EXPECT_EQ(CellHeapBlockCount(), blocks + 1);
    m->OwnsObj = true;
    m->NewObj(CELL_OBJECT, 8, false);  // owned: the replaced object is freed
    EXPECT_EQ(CellHeapBlockCount(), blocks + 1);
    m->WriteInt(1, 1);
    PRoute root = RouteMake({1});
    m->SetObjAt(m->Obj(), root, true);  // the current object is kept, only the root moves
    RouteFree(root);
    EXPECT_EQ(m->ReadInt(0), 1);
    EXPECT_EQ(CellHeapBlockCount(), blocks + 3);  // the object, its root NODE and the INT
    m->Reset();
    EXPECT_EQ(m->Obj(), nullptr);
    EXPECT_EQ(RouteLength(m->RootRoute()), 0);
    EXPECT_EQ(CellHeapBlockCount(), blocks);
  }
  auto typed = TObjMaker::CreateTyped(true, 77, true);
  EXPECT_EQ(CellGetType(typed->Obj()), 77);
  EXPECT_TRUE(typed->OwnsObj);
  auto none = TObjMaker::CreateTyped(false, 77, true);
  EXPECT_EQ(none->Obj(), nullptr);
}

TEST_F(ObjectMaker, LevelsNestAndRoutesAreCopies) {
  auto m = TObjMaker::CreateNew();
  m->Enter(1);
  m->Enter(0);  // saves a level without stepping
  m->Enter(2);
  EXPECT_EQ(RouteToStr(m->Route()), "1.2");
  m->LeaveLevels(2);
  EXPECT_EQ(RouteToStr(m->Route()), "1");
  m->LeaveLevels(0);
  EXPECT_EQ(RouteToStr(m->Route()), "1");
  m->EnterRoute({3, 4}, true);
  EXPECT_EQ(RouteToStr(m->Route()), "1.3.4");
  m->Leave();
  m->Leave();
  EXPECT_EQ(RouteLength(m->Route()), 0);
  EXPECT_EQ(ErrorOf([&] { m->Leave(); }).rfind("Алгоритмическая ошибка"_cp, 0), 0u);
  EXPECT_EQ(RouteLength(m->Route()), 0);

  PRoute r = RouteMake({2, 1});
  m->SetRootRoute(r);
  RouteAdd(r, 9);  // the maker keeps its own copy
  EXPECT_EQ(RouteToStr(m->RootRoute()), "2.1");
  EXPECT_EQ(RouteToStr(m->Route()), "2.1");
  m->StepInto(5);
  m->SetRootRoute(m->RootRoute());  // the same root: the route still returns to it
  EXPECT_EQ(RouteToStr(m->Route()), "2.1");
  m->SetRoute(r);
  EXPECT_EQ(RouteToStr(m->Route()), "2.1.9");
  m->SetRootRoute(nullptr);
  EXPECT_EQ(RouteLength(m->Route()), 0);
  RouteFree(r);

  m->Enter(1);
  m->WriteInt(2, 42);
  m->Leave();
  PRoute tail = RouteMake({1, 2});
  EXPECT_EQ(CellToInt(m->FindCell(tail)), 42);
  EXPECT_EQ(RouteLength(m->Route()), 0);
  TObjMaker none;
  EXPECT_EQ(none.FindCell(tail), nullptr);
  RouteFree(tail);
}

TEST_F(ObjectMaker, WithoutObjectReadsAreNeutralAndWritesRefused) {
  TObjMaker m;
  EXPECT_EQ(m.ReadInt(1), 0);
  EXPECT_EQ(m.ReadStr(0), "");
  EXPECT_FALSE(m.IsNode(0));
  EXPECT_EQ(m.ChildCount(0), 0);
  EXPECT_TRUE(m.IsEmpty());
  m.Delete(1, true);
  m.Pack();
  EXPECT_EQ(m.ExtractObj(true), nullptr);
  EXPECT_EQ(ErrorOf([&] { m.WriteInt(1, 1); }), "Передан пустой указатель"_cp);
  EXPECT_EQ(RouteLength(m.Route()), 0);
}

TEST_F(ObjectMaker, WriteProtectedObjectRefusesChangesAndPacking) {
  auto m = TObjMaker::CreateNew();
  m->WriteInt(1, 1);
  CellObjSetProtected(m->Obj(), true);
  EXPECT_EQ(ErrorOf([&] { m->WriteInt(2, 2); }), "Объект защищен от записи"_cp);
  EXPECT_EQ(ErrorOf([&] { m->ExtractObj(true); }), "Объект защищен от записи"_cp);
  EXPECT_NE(m->Obj(), nullptr);
  CellObjSetProtected(m->Obj(), false);
}

TEST_F(ObjectMaker, NestedObjectsAreStoredPackedAndFilesRoundTrip) {
  auto inner = TObjMaker::CreateNew();
  inner->WriteStr(1, "in");
  auto m = TObjMaker::CreateNew();
  m->WriteObj(1, inner->ExtractObj(false));  // not packed yet: packed on the way in
  EXPECT_TRUE(CellObjIsPacked(m->ReadObj(1)));
  m->SaveToFile(Path("a.zno"));

  auto loaded = TObjMaker::CreateNew();
  loaded->LoadFromFile(Path("a.zno"));
  auto view = TObjMaker::CreateOn(loaded->ReadObj(1), false);
  EXPECT_EQ(view->ReadStr(1), "in");
  EXPECT_EQ(test::FileBytes(Path("a.zno")), CellBytes(TCellPtr(m->ExtractObj(true)).get()));
}

// A block made by a cursor and never packed: its cells live apart from its own block, in
// the handle table the block's prefix names.
PCell UnpackedRecord() {
  auto maker = TObjMaker::CreateNew();
  maker->Enter(1);
  maker->WriteStr(1, "name");
  maker->WriteInt(2, 42);
  maker->Enter(3);
  maker->WriteStr(1, "deep");
  maker->Leave();
  maker->Leave();
  PCell block = maker->ExtractObj(false);
  EXPECT_FALSE(CellObjIsPacked(block));
  return block;
}

// Every way a cell gets into a block or is copied takes an unpacked object as its packed
// form: the copy holds exactly the bytes of a packed write, still reads once the original
// is gone, and, packed with the block that holds it, reads in place. A byte copy would keep
// handles into the original's table (the address sanitizer build reports the read).
TEST_F(ObjectMaker, UnpackedObjectsAreStoredAndCopiedAsTheirPackedForm) {
  struct TCase {
    const char* Name;
    // Puts the (unpacked) block at child 2 of the holder, taking it over.
    std::function<void(TObjMaker& holder, PCell block)> Put;
  };
  const TCase cases[] = {
      {"TObjMaker::SetCell", [](TObjMaker& holder, PCell block) { holder.SetCell(2, block); }},
      {"TObjMaker::WriteCell", [](TObjMaker& holder, PCell block) { holder.WriteCell(2, block); }},
      {"TObjMaker::WriteObj", [](TObjMaker& holder, PCell block) { holder.WriteObj(2, block); }},
      {"a cell argument of WriteFromArgs",
       [](TObjMaker& holder, PCell block) { holder.WriteFromArgs(0, {TMakerArg(7), TMakerArg(block)}); }},
      {"CellObjSetCell",
       [](TObjMaker& holder, PCell block) {
         PRoute route = RouteMake({2});
         CellObjSetCell(holder.Obj(), route, block);
         RouteFree(route);
       }},
      {"CellCopy",
       [](TObjMaker& holder, PCell block) {
         TCellPtr original(block);
         holder.SetCell(2, CellCopy(original.get()));
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> packed;
    {
      TCellPtr sample(UnpackedRecord());
      packed = CellBytes(TCellPtr(CellObjCopy(sample.get())).get());
    }
    // A subclass whose SetCell passes on to the base, as the replicated tree's does.
    auto holder = std::make_unique<TWatchingMaker>();
    holder->SetObj(CellObjCreate(0));
    holder->OwnsObj = true;
    c.Put(*holder, UnpackedRecord());
    PCell held = holder->GetCell(2);
    ASSERT_EQ(CellGetType(held), CELL_OBJECT);
    EXPECT_TRUE(CellObjIsPacked(held));
    EXPECT_EQ(CellBytes(held), packed) << "the bytes of a packed write";
    // Packed with its holder and the holder freed: the nested block is read where it lies.
    TCellPtr whole(holder->ExtractObj(true));
    holder.reset();
    auto outer = TObjMaker::CreateOn(whole.get(), false);
    PCell inPlace = outer->GetCell(2);
    ASSERT_NE(inPlace, nullptr);
    EXPECT_EQ(CellBytes(inPlace), packed);
    PRoute route = RouteMake({1, 3, 1});
    EXPECT_EQ(CellToStr(CellObjFind(inPlace, route)), "deep");
    RouteFree(route);
    auto reader = TObjMaker::CreateOn(inPlace, false);
    reader->Enter(1);
    EXPECT_EQ(reader->ReadStr(1), "name");
    EXPECT_EQ(reader->ReadInt(2), 42);
  }
}

// A packed object and plain cells are stored as the very block passed, as before.
TEST_F(ObjectMaker, PackedObjectsAndPlainCellsAreStoredAsTheyAre) {
  auto holder = TObjMaker::CreateNew();
  TCellPtr packed(CellObjCopy(TCellPtr(UnpackedRecord()).get()));
  PCell block = packed.release();
  holder->SetCell(1, block);
  EXPECT_EQ(holder->GetCell(1), block);
  PCell text = StrToCell("x");
  holder->SetCell(2, text);
  EXPECT_EQ(holder->GetCell(2), text);
  EXPECT_EQ(CellPackedCopy(text), nullptr);
  EXPECT_EQ(CellPackedCopy(block), nullptr);
  EXPECT_EQ(CellPackedCopy(nullptr), nullptr);
  // A cell of the object type too short for an object's layout is no object to walk.
  TCellPtr stub(CellCreate(CELL_OBJECT, nullptr, 0));
  EXPECT_EQ(CellPackedCopy(stub.get()), nullptr);
  TCellPtr stubCopy(CellCopy(stub.get()));
  EXPECT_EQ(CellBytes(stubCopy.get()), CellBytes(stub.get()));
}

TEST_F(ObjectMaker, ChildRecordsMakeCacheAndDropSubObjectMakers) {
  auto m = TObjMaker::CreateNew<TWatchingMaker>();
  for (int32_t i = 1; i <= 3; ++i) {
    m->Enter(2);
    m->Enter(i);
    m->WriteInt(1, 10 * i);
    m->Leave();
    m->Leave();
  }
  TChildRecords& records = m->ChildRecords();
  EXPECT_EQ(ErrorOf([&] { records.GetChild(2, 1); }), "Не задан класс для свойства"_cp);
  records.SetClass(2, TObjMaker::StaticClass());
  records.SetClass(2, TWatchingMaker::StaticClass());
  EXPECT_EQ(records.GetClass(2), &TWatchingMaker::StaticClass());
  EXPECT_EQ(records.GetClass(3), nullptr);

  TObjMaker* second = records.GetChild(2, 2);
  EXPECT_EQ(second->ClassType(), TWatchingMaker::StaticClass());
  EXPECT_EQ(RouteToStr(second->Route()), "2.2");
  EXPECT_EQ(second->ReadInt(1), 20);
  EXPECT_FALSE(second->OwnsObj);
  EXPECT_EQ(records.GetChild(2, 2), second);
  ASSERT_EQ(m->created.size(), 1u);
  EXPECT_EQ(m->created[0], std::make_pair(2, second));
  EXPECT_EQ(RouteLength(m->Route()), 0);

  // Packing moves the object, so the cached makers go.
  m->Pack();
  TObjMaker* again = records.GetChild(2, 2);
  EXPECT_EQ(again->Obj(), m->Obj());
  EXPECT_EQ(m->created.size(), 2u);
  m->ClearChild(3);
  EXPECT_EQ(records.GetChild(2, 1)->ReadInt(1), 10);
  EXPECT_EQ(m->created.size(), 3u);
  records.ClearItem(2, 7, false);  // nothing cached: nothing happens
  m->ClearChild(2);
  EXPECT_EQ(m->GetCell(2), nullptr);
  EXPECT_EQ(ErrorOf([&] {
              records.SetClass(1, TChildRecords::StaticClass());
            }).rfind("Алгоритмическая ошибка"_cp, 0),
            0u);
}

class ObjectMakerLog : public test::SysLogTest {
 protected:
  void SetUp() override {
    test::SysLogTest::SetUp();
    RegisterObjectMaker();
  }
  void TearDown() override {
    UnregisterObjectMaker();
    test::SysLogTest::TearDown();
  }
};

TEST_F(ObjectMakerLog, DeletingACachedItemIsLoggedAndDropsTheChildsMakers) {
  InitSysLog(slmMode0, "/tmp/x.log", "h:1");
  const int64_t blocks = CellHeapBlockCount();
  {
    auto m = TObjMaker::CreateNew<TWatchingMaker>();
    for (int32_t i = 1; i <= 3; ++i) {
      m->Enter(1);
      m->Enter(i);
      m->WriteInt(1, i);
      m->Leave();
      m->Leave();
    }
    m->ChildRecords().SetClass(1, TObjMaker::StaticClass());
    m->ChildRecords().GetChild(1, 1);
    m->ChildRecords().GetChild(1, 3);

    m->DeleteChildItem(1, 2, false);  // no maker cached for item 2: nothing logged
    EXPECT_EQ(Writes().size(), 0u);
    EXPECT_EQ(Tree(*m, 1), "[[1], [3]]");
    m->created.clear();
    m->ChildRecords().GetChild(1, 2);
    m->DeleteChildItem(1, 2, true);
    EXPECT_EQ(Tree(*m, 1), "[[1], -]");
    std::vector<test::TWrite> w = Writes();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].channel, "ObjectMaker");
    EXPECT_EQ(w[0].line, "TChildRecords.Clear... метода БЫЛ рассинхронизирован с Get методом"_cp);
    // All makers of child 1 were dropped: the next request makes a new one.
    m->ChildRecords().GetChild(1, 1);
    EXPECT_EQ(m->created.size(), 2u);
  }
  EXPECT_EQ(CellHeapBlockCount(), blocks);
}

}  // namespace
}  // namespace zn
