// The readers of object values over the real engine on the memory store: the query tree
// and the layouts it refuses, the cortege block a read writes and the column values read
// back from it (also in another reader), failing functionals, the current element, and
// single values by path with the cached reader.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Foundation.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/Declarations.h"
#include "objectmodel/engine/Engine.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/storage/StoragePoints.h"
#include "objectmodel/engine/tests/ValueFixture.h"
#include "objectmodel/engine/values/EngineValues.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/omDataReader.h"
#include "store/Store.h"

namespace zn {
namespace {

using test::ErrorOf;

// IDAs of the fixture's "Item".
enum : int32_t { kDeleted = 2, kA3 = 3, kA4 = 4, kRef = 5, kPrice = 6, kArr = 9 };
// The outgoing functionals of the test registry.
enum : int32_t { kPass = 1, kFail = 2, kSource = 3 };

// Expected texts are kept in code page 1251, because ErrorOf hands back the message bytes
// unconverted and the comparison is made on those bytes.
std::string RouteError() { return "некорректный индекс для маршрута (для Route)"_cp; }

// Passes the stored value on.
class TPassOut : public test::TTestOutFunc {
  ZN_CLASS(TPassOut, TOutgoingFunc)

 public:
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override {
    auto result = std::make_unique<TOutResult>();
    result->Value = std::make_unique<TValRef>(call.Value, false);
    return result;
  }
};

// Raises on every calculation. A block read logs the failure and leaves the column empty, while a
// read of a single value passes the error to the caller.
class TFailOut : public test::TTestOutFunc {
  ZN_CLASS(TFailOut, TOutgoingFunc)

 public:
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec&) override {
    RaiseError("сбой функционала"_cp);
  }
};

// Presents the source parameter value it is given.
class TSourceOut : public test::TTestOutFunc {
  ZN_CLASS(TSourceOut, TOutgoingFunc)

 public:
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override {
    auto result = std::make_unique<TOutResult>();
    result->Value = std::make_unique<TValRef>(call.SourceValue, false);
    return result;
  }
};

// Puts its own three functionals in place of the base list of outgoing declarations, keyed by the
// same ids the queries use. Other kinds still come from the base manager.
class TReaderFuncManager : public test::TTestFuncManager {
 public:
  TReaderFuncManager() {
    out_.Put(kPass, std::make_unique<test::TTestOutFuncDecl>(TPassOut::StaticClass(), kPass));
    out_.Put(kFail, std::make_unique<test::TTestOutFuncDecl>(TFailOut::StaticClass(), kFail));
    out_.Put(kSource,
             std::make_unique<test::TTestOutFuncDecl>(TSourceOut::StaticClass(), kSource));
  }
  // Gives out a reference to a member, so the manager must outlive whoever keeps the list.
  const TFuncDelcList& GetDecls(int32_t kind) const override {
    return kind == fkOutgoing ? out_ : TTestFuncManager::GetDecls(kind);
  }
  int32_t GetEqualFunc(bool, bool) const override { return kPass; }

 private:
  test::TTestDeclList out_;
};

// The two lists run in parallel, one attribute and one element number per step: {kArr}, {2} is
// element 2 of attribute 9. With no attributes at all the path has no steps, which the refusal
// tests rely on.
std::unique_ptr<TAtomPath> Path(std::vector<uint16_t> attrs, std::vector<int32_t> elems = {}) {
  return TAtomPath::CreateSteps(attrs, elems);
}

// Gives each test two fresh objects, the first referring to the second, inside a modification that
// stays open until TearDown.
class DataReaderTest : public test::ValueTest {
 protected:
  // The layers are brought up from the foundation to the engine, and TearDownTestSuite takes them
  // down in exactly the reverse order.
  static void SetUpTestSuite() {
    InitializeFoundation();
    InitializeEngineValues();
    InitializeDeclarations();
    InitializeStore();
    InitializeEngine();
  }
  static void TearDownTestSuite() {
    FinalizeEngine();
    FinalizeStore();
    FinalizeDeclarations();
    FinalizeEngineValues();
    FinalizeFoundation();
  }
  void SetUp() override {
    ValueTest::SetUp();
    // The manager is passed by address. Being a member of the fixture, it lives on until after
    // TearDown.
    SetFuncManager(&functionals_);
    Engine().BeginModify(0, false, 0.0);
    // first: not deleted, A3 10, A4 4, Price 6, Ref -> second, Arr 1, 2, 3; second: A3 20.
    std::unique_ptr<TStructValImpl> second = NewObject(*item_);
    // This object is made before the other one because Ref of the first needs its ido.
    second->WriteValue(kA3, 0, Number(20).get());
    std::unique_ptr<TStructValImpl> first = NewObject(*item_);
    first->WriteValue(kDeleted, 0, TAtomValImpl::Create(TAtomLogic::CreateValue(false), logic_).get());
    first->WriteValue(kA3, 0, Number(10).get());
    first->WriteValue(kA4, 0, Number(4).get());
    first->WriteValue(kPrice, 0, Number(6).get());
    first->WriteValue(kRef, 0, Address(second->GetIdo()).get());
    // Each element holds its own number, so a value read back tells which element it came from.
    for (int32_t e = 1; e <= 3; ++e) first->WriteValue(kArr, e, Number(e).get());
    first_ = std::move(first);
    second_ = std::move(second);
  }
  // The objects are released before the modification ends, and EndModify is called only while a
  // session context still exists.
  void TearDown() override {
    first_.reset();
    second_.reset();
    if (CurrentSessionContext() != nullptr) Engine().EndModify(false);
    ValueTest::TearDown();
  }

  // The number a column of the current block holds; nil atom: -1.
  static long double Column(TCortegeReader& reader, const TAtomPath& path, int32_t funcId = 0,
                            int32_t tag = 0) {
    // The node starts as the number 0 rather than nil, so -1 can only come from ReadValue having
    // set it to nil. No value stored by these tests is -1.
    std::unique_ptr<TAtomValImpl> node = TAtomValImpl::Create(TAtomFloat::CreateValue(0), nullptr);
    reader.ReadValue(nullptr, *node, tag, funcId, path);
    return node->IsNull() ? -1 : ValAsFloat(node.get(), 0);
  }
  // The state of the block's node at the route (0: nothing there).
  static uint8_t StateAt(PCell block, std::initializer_list<int32_t> route) {
    HDSPPtrImpl point(block, false);
    point.SetRoute(RouteMake(route));
    return point.GetState();
  }
  // Converts the recorded lines to UTF-8, so that tests can compare them with plain literals of
  // this source.
  std::vector<std::string> Lines(std::string_view channel) {
    std::vector<std::string> lines;
    for (const std::string& line : rec_.Lines(channel)) lines.push_back(Cp1251ToUtf8(line));
    return lines;
  }

  TReaderFuncManager functionals_;
  std::unique_ptr<TStructValImpl> first_;
  std::unique_ptr<TStructValImpl> second_;
};

TEST_F(DataReaderTest, AddFuncKeepsOneFunctionalPerIdAndTag) {
  TCQuery query;
  query.AddFunc(*Path({kA3}), kSource, Number(1), nullptr, 0);
  query.AddFunc(*Path({kA3}), kSource, Number(2), Number(3), 0);
  TCElem* entry = query.FindElem(*Path({kA3}), false);
  ASSERT_NE(entry, nullptr);
  // The second call has the same id and tag as the first, so it replaces the values 1 and nil with
  // 2 and 3 instead of adding an entry.
  ASSERT_EQ(entry->Funcs().Count(), 1);
  EXPECT_EQ(ValAsFloat(entry->Funcs().Get(1).SourceValue.get(), 0), 2);
  EXPECT_EQ(ValAsFloat(entry->Funcs().Get(1).TargetValue.get(), 0), 3);
  query.AddFunc(*Path({kA3}), kSource, Number(4), nullptr, 7);
  EXPECT_EQ(entry->Funcs().Count(), 2);
  EXPECT_EQ(entry->Funcs().IndexOf(kSource, 7), 2);
  // Positions count from 1, so 0 means that no functional has this id and tag.
  EXPECT_EQ(entry->Funcs().IndexOf(kSource, 1), 0);

  // Lookups stop at the first step the query lacks and give the entry reached before.
  query.AddFunc(*Path({kRef, kA3}), 0, nullptr, nullptr, 0);
  TCElem* ref = query.FindElem(*Path({kRef}), false);
  // Ref is in the query but has only A3 below it, so the entry of Ref comes back. A non-null
  // result therefore does not prove that the whole path was found.
  EXPECT_EQ(query.FindElem(*Path({kRef, kPrice}), false), ref);
  EXPECT_EQ(query.FindElem(*Path({kPrice, kA3}), false), nullptr);
  EXPECT_EQ(query.FindElem(*Path({}), false), nullptr);
  query.MarkElement(*Path({kRef}), true);
  EXPECT_TRUE(ref->CurrentElement);
  query.MarkElement(*Path({kPrice}), true);  // not in the query: nothing
  EXPECT_EQ(query.Root().Get(kPrice), nullptr);
  // Only attributes 3 and 5 are present, yet Count gives 5: it is the highest attribute id, not
  // the number of entries. Had MarkElement created an entry for Price, it would be 6.
  EXPECT_EQ(query.Root().Count(), kRef);
  EXPECT_EQ(ErrorOf([&] { query.AddFunc(*Path({}), 0, nullptr, nullptr, 0); }),
            "пустой путь атрибута"_cp);
}

// The entries of a level as text: "ida.element(functionals)[sub-level]" each.
std::string Shape(const TCAttrs& level) {
  std::string text;
  auto add = [&](int32_t ida, int32_t e, const TCElem& entry) {
    text += std::to_string(ida) + "." + std::to_string(e) + "(" +
            std::to_string(entry.Funcs().Count()) + ")[" + Shape(entry.SubLevel()) + "]";
  };
  // Element 0 is the attribute entry itself and comes before its other elements. A query for
  // element 1 of attribute 9 alone reads "9.0(0)[]9.1(1)[]", and sub-levels are added by recursion
  // inside the brackets.
  for (const auto& [ida, attr] : level.Entries()) {
    add(ida, 0, *attr);
    for (const auto& [e, entry] : attr->Elements()) add(ida, e, *entry);
  }
  return text;
}

// In a block, element 0 gets no number of its own in the route. Its functionals lie at attribute,
// 1, j and its sub-level at attribute, 2, while element 1 lies at attribute, 1 and element 2 at
// attribute, 2. So element 1 collides with element 0's functionals and element 2 with its
// sub-level, whichever is added first; the other pairs can stand together.
TEST_F(DataReaderTest, AddFuncRefusesElementsThatWouldShareBlockNodes) {
  struct TStep {
    std::vector<uint16_t> attrs;
    std::vector<int32_t> elems;
  };
  const struct {
    const char* name;
    TStep before, added;
    int32_t named;  // the attribute the refusal names; 0: accepted
  } cases[] = {
      {"element 1 beside element 0's functionals", {{9}, {0}}, {{9}, {1}}, 9},
      {"element 0's functionals beside element 1", {{9}, {1}}, {{9}, {0}}, 9},
      {"element 2 beside element 0's sub-level", {{9, 3}, {0, 0}}, {{9}, {2}}, 9},
      {"element 0's sub-level beside element 2", {{9}, {2}}, {{9, 3}, {0, 0}}, 9},
      {"one level down", {{5, 9}, {0, 0}}, {{5, 9}, {0, 1}}, 9},
      {"element 1 beside element 0's sub-level", {{9, 3}, {0, 0}}, {{9}, {1}}, 0},
      {"element 2 beside element 0's functionals", {{9}, {0}}, {{9}, {2}}, 0},
      {"elements 1 and 2 without element 0", {{9}, {1}}, {{9}, {2}}, 0},
  };
  for (const auto& c : cases) {
    TCQuery query;
    query.AddFunc(*Path(c.before.attrs, c.before.elems), 0, nullptr, nullptr, 0);
    // Taken before the second AddFunc, so that a refusal can be shown to leave no half-added step
    // behind, also one level down.
    const std::string shape = Shape(query.Root());
    const std::string error = ErrorOf(
        [&] { query.AddFunc(*Path(c.added.attrs, c.added.elems), 0, Number(1), nullptr, 0); });
    if (c.named == 0) {
      EXPECT_EQ(error, "<no error>") << c.name;
      EXPECT_NE(Shape(query.Root()), shape) << c.name;
      continue;
    }
    // The space after the number keeps 9 from matching the start of a longer attribute id.
    EXPECT_NE(error.find("атрибута "_cp + std::to_string(c.named) + " "), std::string::npos)
        << c.name << ": " << Cp1251ToUtf8(error);
    EXPECT_EQ(Shape(query.Root()), shape) << c.name << ": the query is left as it was";
  }
}

TEST_F(DataReaderTest, ReadWritesOnlyTheColumnsOfTheQuery) {
  auto query = std::make_unique<TCQuery>();
  query->AddFunc(*Path({kDeleted}), 0, nullptr, nullptr, 0);
  query->AddFunc(*Path({kRef}), 0, nullptr, nullptr, 0);
  TCortegeReader reader;
  reader.SetQuery(std::move(query));
  reader.Read(*first_);
  PCell block = reader.Result();
  ASSERT_NE(block, nullptr);
  // A3 and A4 do hold values in the object, so nodes 3 and 4 are empty only because the query does
  // not ask for them.
  for (int32_t child : {1, 3, 4}) EXPECT_EQ(StateAt(block, {child}), 0) << child;
  // The route is the attribute, then 1 for the functionals of element 0, then 1 for the first
  // functional.
  EXPECT_NE(StateAt(block, {kDeleted, 1, 1}), 0);
  EXPECT_NE(StateAt(block, {kRef, 1, 1}), 0);
}

TEST_F(DataReaderTest, ColumnsReadBackAtTheirRoutes) {
  auto query = std::make_unique<TCQuery>();
  query->AddFunc(*Path({kA3}), 0, nullptr, nullptr, 0);
  query->AddFunc(*Path({kA4}), kFail, nullptr, nullptr, 0);  // fails: no value, read goes on
  query->AddFunc(*Path({kA4}), 0, nullptr, nullptr, 0);
  query->AddFunc(*Path({kRef, kA3}), 0, nullptr, nullptr, 0);
  // Price itself holds 6, so reading 42 proves that the value came through the functional from the
  // source parameter. The tag 3 is part of the column's key and must be given again when reading
  // it.
  query->AddFunc(*Path({kPrice}), kSource, Number(42), nullptr, 3);
  query->AddFunc(*Path({kArr}, {1}), 0, nullptr, nullptr, 0);
  // Marking ties this entry to the reader's CurrentElement; the unmarked entries keep reading the
  // element their path names.
  query->MarkElement(*Path({kArr}, {1}), true);
  TCortegeReader reader;
  reader.SetQuery(std::move(query));
  reader.CurrentElement = 3;
  reader.Read(*first_);

  EXPECT_EQ(Column(reader, *Path({kA3})), 10);
  EXPECT_EQ(Column(reader, *Path({kA4})), 4);
  // The column belongs to the query, so it has a route and reads as nil instead of raising an
  // error.
  EXPECT_EQ(Column(reader, *Path({kA4}), kFail), -1);
  // The failing functional was added first and owns position 1, so the value 4 of the plain column
  // lies at 4, 1, 2. A failure does not shift the positions of the others.
  EXPECT_EQ(StateAt(reader.Result(), {kA4, 1, 1}), 0) << "the failing functional wrote nothing";
  EXPECT_EQ(Lines("omDataReader"), std::vector<std::string>{"Ошибка при получении значения"});
  EXPECT_EQ(Column(reader, *Path({kRef, kA3})), 20);
  EXPECT_EQ(Column(reader, *Path({kPrice}), kSource, 3), 42);
  // The current element is read (element 3) and written at the entry's own element.
  EXPECT_EQ(Column(reader, *Path({kArr}, {1})), 3);
  EXPECT_EQ(StateAt(reader.Result(), {kArr, 3}), 0);

  // Columns the query does not hold: another functional or tag, an attribute or a first
  // step the query lacks, attribute id 0.
  const struct {
    std::vector<uint16_t> attrs;
    int32_t funcId, tag;
  } missing[] = {{{kA3}, kSource, 0}, {{kPrice}, kSource, 0}, {{kDeleted}, 0, 0},
                 {{kDeleted, kA3}, 0, 0}, {{0}, 0, 0}};
  // Asking for a column outside the query is an error, unlike a column whose value is merely
  // missing, which reads as nil.
  for (const auto& m : missing) {
    EXPECT_EQ(ErrorOf([&] { Column(reader, *Path(m.attrs), m.funcId, m.tag); }), RouteError())
        << Path(m.attrs)->GetAsString();
  }

  // A referenced object that is missing leaves the sub-level's node empty.
  reader.Read(*second_);
  // Ref was never written in the second object, so nothing is stored at 5, 2, where the sub-level
  // would start. This second Read also replaced the earlier block, which is why A3 now gives 20.
  EXPECT_EQ(StateAt(reader.Result(), {kRef, 2}), 0);
  EXPECT_EQ(Column(reader, *Path({kA3})), 20);
}

TEST_F(DataReaderTest, TheRouteOfAPathOfThreeSteps) {
  // A block written by hand at 3, 1, 2, 7, 2, 9, 2, 1, j for the second functional.
  auto query = std::make_unique<TCQuery>();
  std::unique_ptr<TAtomPath> path = Path({3, 7, 9}, {1, 0, 2});
  query->AddFunc(*path, 0, nullptr, nullptr, 0);
  query->AddFunc(*path, kPass, nullptr, nullptr, 0);
  std::unique_ptr<HDSPPtrImpl> made = HDSPPtrImpl::Create(false);
  // Step by step: attribute 3, its element 1, then 2 for the sub-level; attribute 7 at element 0,
  // which adds no number, then 2 again; attribute 9, its element 2, then 1 for the functionals and
  // 2 for kPass, the second one added.
  made->SetRoute(RouteMake({3, 1, 2, 7, 2, 9, 2, 1, 2}));
  Number(77)->WriteToPoint(*made);
  // The block is declared before the reader and so destroyed after it; SetResult only lends it.
  TCellPtr block(made->ExtractData());
  TCortegeReader reader;
  reader.SetQuery(std::move(query));
  reader.SetResult(block.get());
  EXPECT_EQ(Column(reader, *path, kPass), 77);
  // The place of the first functional was never written, so the column is known but nil.
  EXPECT_EQ(Column(reader, *path, 0), -1);
}

TEST_F(DataReaderTest, BlocksMoveBetweenReaders) {
  // A reader finds columns through its own query, so both sides need queries built alike, with the
  // functionals added in the same order.
  auto makeQuery = [&] {
    auto query = std::make_unique<TCQuery>();
    query->AddFunc(*Path({kA3}), 0, nullptr, nullptr, 0);
    query->AddFunc(*Path({kRef, kA3}), 0, nullptr, nullptr, 0);
    return query;
  };
  TCortegeReader server;
  server.SetQuery(makeQuery());
  server.Read(*first_);
  PCell current = server.Result();
  server.SetResult(current);  // already current: nothing is freed
  EXPECT_EQ(server.Result(), current);
  EXPECT_EQ(Column(server, *Path({kA3})), 10);

  // Ownership of the block passes to the caller, which leaves the server without a current result.
  TCellPtr sent(server.ReadAndTake(*first_));
  EXPECT_EQ(server.Result(), nullptr);
  TCortegeReader client;
  client.SetQuery(makeQuery());
  // The client only borrows the block, so it has to stay alive for as long as the client reads
  // from it.
  client.SetResult(sent.get());
  EXPECT_EQ(Column(client, *Path({kA3})), 10);
  EXPECT_EQ(Column(client, *Path({kRef, kA3})), 20);

  // A reader that has read once still leaves a block it was given to its keeper.
  server.SetResult(sent.get());
  // The server switches to a block of its own here. If it freed the borrowed one, the client's
  // next read would touch released cells.
  server.Read(*second_);
  EXPECT_EQ(Column(client, *Path({kRef, kA3})), 20);
  EXPECT_EQ(Column(server, *Path({kA3})), 20);
  client.SetResult(nullptr);
}

TEST_F(DataReaderTest, ValuesByPath) {
  std::unique_ptr<TCustomVal> value = ReadStructValueByPath(*first_, *Path({kRef, kA3}), 0,
                                                            nullptr, nullptr);
  EXPECT_EQ(ValAsFloat(value.get(), 0), 20);
  value = ReadStructValueByPath(*first_, *Path({kArr}, {2}), 0, nullptr, nullptr);
  EXPECT_EQ(ValAsFloat(value.get(), 0), 2);
  std::unique_ptr<TAtomValImpl> given = Number(5);
  // The functional answers with the given 5 rather than the stored 6.
  value = ReadStructValueByPath(*first_, *Path({kPrice}), kSource, given.get(), nullptr);
  EXPECT_EQ(ValAsFloat(value.get(), 0), 5);

  // A first step that leads nowhere: nothing, and nothing logged.
  EXPECT_EQ(ReadStructValueByPath(*second_, *Path({kRef, kA3}), 0, nullptr, nullptr), nullptr);
  EXPECT_TRUE(Lines(" ").empty());

  // A last step naming no attribute, and a failing functional: logged and passed on.
  EXPECT_EQ(ErrorOf([&] { ReadStructValueByPath(*first_, *Path({kRef, 99}), 0, nullptr, nullptr); }),
            "Attr = nil");
  // An empty path has no last step, so it fails just like an unknown attribute.
  EXPECT_EQ(ErrorOf([&] { ReadStructValueByPath(*first_, *Path({}), 0, nullptr, nullptr); }),
            "Attr = nil");
  EXPECT_EQ(ErrorOf([&] { ReadStructValueByPath(*first_, *Path({kA3}), kFail, nullptr, nullptr); }),
            "сбой функционала"_cp);
  // One line for each of the three failures above, in order, so the first belongs to the path
  // 5/99.
  const std::vector<std::string> lines = Lines(" ");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("Obj=", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(" Path=5/99"), std::string::npos) << lines[0];
}

TEST_F(DataReaderTest, TheCachedReaderKeepsItsValuesUntilCleared) {
  TCachedReader reader;
  // The reader owns the holder it returns, so the pointer must not be used after Clear.
  TSharedObj* held = reader.Read(first_->Addr(), *Path({kA3}), nullptr, nullptr, 0);
  ASSERT_NE(held->GetObj(), nullptr);
  std::unique_ptr<TSharedObj> kept = TSharedObj::CreateShared(*held);
  TSharedObj* none = reader.Read(second_->Addr(), *Path({kRef, kA3}), nullptr, nullptr, 0);
  // A missing value still gives a holder, one without an object, and the reader keeps it too:
  // hence a count of 2 below.
  EXPECT_EQ(none->GetObj(), nullptr);
  EXPECT_EQ(reader.KeptCount(), 2);
  reader.Clear();
  EXPECT_EQ(reader.KeptCount(), 0);
  EXPECT_EQ(ValAsFloat(dynamic_cast<TCustomVal*>(kept->GetObj()), 0), 10)
      << "a shared holder keeps the value beyond Clear";
}

}  // namespace
}  // namespace zn
