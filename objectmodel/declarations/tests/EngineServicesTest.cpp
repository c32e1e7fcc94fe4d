// What the declarations use of the engine and the control set: the engine's factory, the
// image source behind icons, functional and wave points, and the engine interfaces, each
// over a small fake.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omDataEngine.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omEngineFactory.h"
#include "objectmodel/declarations/omImageSource.h"
#include "objectmodel/declarations/omSessionContext.h"
#include "objectmodel/declarations/omTransactionEngine.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"

namespace zn {
namespace {

using test::AddAttr;
using test::AddType;
using test::ErrorOf;

// --- Fakes -------------------------------------------------------------------------

// A point that keeps its entries in memory; its block is a real cell object.
class TFakePoint : public HDSPPtr {
 public:
  // The flag decides who frees the block: NewPoint passes true and leaves the block to the point,
  // PointOver passes false and the caller keeps it.
  explicit TFakePoint(PCell block, bool owned) : block_(block), owned_(owned) {}
  // The entries are the point's own copies and go with it in either case; the block goes only when
  // it is owned.
  ~TFakePoint() override {
    for (auto& [index, cell] : entries_) CellFree(cell);
    if (owned_) CellObjFree(block_);
  }
  // The cell returned still belongs to the point. It is valid until the same index is written
  // again or the point is destroyed.
  PCell ReadData(int32_t index) const override {
    auto it = entries_.find(index);
    return it != entries_.end() ? it->second : nullptr;
  }
  // Copies the bytes into a new cell before the old one is freed, so the data may even come from
  // the entry being replaced. On the first write to an index, the map lookup inserts a null cell
  // and CellFree receives that null.
  void WriteData(int32_t index, const void* data, int32_t size) override {
    PCell cell = CellCreate(CELL_NONE, data, size);
    CellFree(entries_[index]);
    entries_[index] = cell;
  }
  // The size comes from the stored cell, not from the caller: the unnamed second argument is
  // ignored and the whole entry is returned.
  const void* ReadItem(int32_t index, int32_t, int32_t& size) const override {
    PCell cell = ReadData(index);
    size = CellGetDataSize(cell);
    return CellGetData(cell);
  }
  PCell GetCellObj() const override { return block_; }

 private:
  std::map<int32_t, PCell> entries_;
  PCell block_;
  bool owned_;
};

// An object reduced to its number, a fixed header buffer and one data cell. Opening only records
// the number and closing sets it back to 0.
class TFakeObject : public TDObjCustom {
 public:
  const void* GetHeader() override { return header_; }
  void* GetHeaderW() override { return header_; }
  void OpenObject(int32_t ido) override { ido_ = ido; }
  void CloseObject() override { ido_ = 0; }
  int32_t ido_ = 0;
  // Written through TFakeServicePoint. The object has no destructor to free it, so the test that
  // causes a write frees the cell itself.
  PCell data_ = nullptr;
  uint8_t header_[32] = {};
};

// Keeps its state in the object rather than in itself, so the object must outlive the point and
// two points over one object see the same data.
class TFakeServicePoint : public HDSPService {
 public:
  explicit TFakeServicePoint(TFakeObject& object) : object_(object) {}
  // Stores the first size bytes under the type of the given cell, so size may be less than the
  // cell holds but not more. The old data is freed before the argument is read; the cell passed
  // must therefore not be the one GetData returned.
  void WriteData(PCell cell, int32_t size) override {
    CellFree(object_.data_);
    object_.data_ = CellCreate(CellGetType(cell), CellGetData(cell), size);
  }
  PCell GetData() const override { return object_.data_; }

 private:
  TFakeObject& object_;
};

// Points are the engine's: the fakes are never read from or written to one.
template <typename Base>
class TFakeNode : public Base {
 public:
  void ReadFromPoint(THDSPoint&, std::unique_ptr<THDSPoint>*) override {
    RaiseError("fake node: no storage point");
  }
  void WriteToPoint(THDSPoint&) override { RaiseError("fake node: no storage point"); }
};

// A list of (key, data) texts in insertion order.
class TFakeInnerList : public TFakeNode<TInnerListVal> {
 public:
  std::unique_ptr<TCustomVal> NewInstance() const override {
    return std::make_unique<TFakeInnerList>();
  }
  // Any list will do as the source, not just this class, because copying needs nothing but its
  // Count.
  void Assign(const TCustomVal& source, bool deep) override {
    TInnerListVal::Assign(source, deep);
    CopyElementsFrom(CheckedCast<TListVal>(source));
  }
  std::string GetText() const override { return "Count=" + std::to_string(items.size()); }
  int32_t Count() const override { return static_cast<int32_t>(items.size()); }
  // Key and data are ignored and the last item is dropped. Only the empty list counts as "not
  // found", and then mustExist chooses between an error and a silent return.
  void FindAndDelete(const TAtomValue*, const TAtomValue*, bool mustExist) override {
    if (items.empty()) {
      if (mustExist) RaiseError("элемент не найден"_cp);
      return;
    }
    items.pop_back();
  }
  // The arguments are not looked at, so nil atoms are fine; just the number of items matters.
  void Insert(const TAtomValue*, const TAtomValue*) override { items.push_back("item"); }
  // Appends one placeholder for each element of the source, keeping what is already here. The
  // source must be another list, since its Count is read again on each round.
  void CopyElementsFrom(const TListVal& source) override {
    for (int32_t i = 0; i < source.Count(); ++i) items.push_back("copy");
  }
  // No cursor: the services under test never walk the list.
  TAtomValue* GetValueAtom() override { NoCursor(); }
  TAtomValue* GetKeyAtom() override { NoCursor(); }
  int32_t GetPosition() const override { NoCursor(); }
  void Add(const TAtomValue*, const TAtomValue*) override { NoCursor(); }
  void DeleteCurrent() override { NoCursor(); }
  bool Find(uint8_t, const TAtomValue*, const TAtomValue*) override { NoCursor(); }
  int32_t Move(int32_t) override { NoCursor(); }
  void First() override { NoCursor(); }
  void Last() override { NoCursor(); }
  void PushPosition() override { NoCursor(); }
  void PopPosition() override { NoCursor(); }
  // Marked as not returning, so that the overrides with a result need no return statement after
  // the call.
  [[noreturn]] static void NoCursor() { RaiseError("fake list: no cursor"); }

  // The texts tell only how an element came in, "item" by Insert and "copy" by CopyElementsFrom;
  // the size is what the tests observe.
  std::vector<std::string> items;
};

class TFakeFactory : public TEngineFactory {
 public:
  std::unique_ptr<HDSPPtr> NewPoint() override {
    return std::make_unique<TFakePoint>(CellObjCreate(0), true);
  }
  std::unique_ptr<HDSPPtr> PointOver(PCell cellObject) override {
    return std::make_unique<TFakePoint>(cellObject, false);
  }
  // The cast is unchecked, so the factory may be given nothing but a TFakeObject.
  std::unique_ptr<HDSPService> ServicePoint(TDObjCustom& object) override {
    return std::make_unique<TFakeServicePoint>(static_cast<TFakeObject&>(object));
  }
  std::unique_ptr<TInnerListVal> NewInnerList() override {
    return std::make_unique<TFakeInnerList>();
  }
};

// Installs a factory for one test.
class EngineFactoryTest : public test::CellTempFolder {
 protected:
  void SetUp() override { SetEngineFactory(&factory_); }
  // The installed pointer refers to a member of this fixture, so it is withdrawn here, before the
  // fixture is destroyed. That also restores the state that the test without a factory expects.
  void TearDown() override {
    SetEngineFactory(nullptr);
    test::CellTempFolder::TearDown();
  }
  TFakeFactory factory_;
};

// --- The factory -------------------------------------------------------------------

TEST(EngineFactoryAbsentTest, WithoutAFactoryTheDeclarationsCannotMakeEngineObjects) {
  // Depends on no factory being installed when it starts, so a test that installs one has to
  // remove it again.
  EXPECT_FALSE(HasEngineFactory());
  EXPECT_EQ(ErrorOf([] { EngineFactory(); }), "Фабрика объектов движка данных не установлена"_cp);
}

TEST_F(EngineFactoryTest, PointsOverNewAndBorrowedBlocks) {
  ASSERT_TRUE(HasEngineFactory());
  {
    // The inner scope ends the point's life here, which frees its entry and its own block; the
    // pointer that ReadItem returns is not used after that.
    std::unique_ptr<HDSPPtr> point = EngineFactory().NewPoint();
    const uint8_t bytes[] = {7, 8};
    point->WriteData(1, bytes, 2);
    int32_t size = 0;
    const void* data = point->ReadItem(1, 1, size);
    ASSERT_EQ(size, 2);
    EXPECT_EQ(static_cast<const uint8_t*>(data)[1], 8);
    EXPECT_EQ(point->ReadData(2), nullptr);
    EXPECT_NE(point->GetCellObj(), nullptr);
  }
  PCell block = CellObjCreate(0);
  EngineFactory().PointOver(block).reset();  // the borrowed block stays
  // The block can still be measured after the point over it is gone, which shows that the point
  // did not free it.
  EXPECT_EQ(CellObjSize(block), 8 + 4);
  CellObjFree(block);

  TFakeObject object;
  auto service = EngineFactory().ServicePoint(object);
  TCellPtr cell(CellCreate(CELL_NONE, "abc", 3));
  // Writes two of the three bytes. The service makes its own cell, so this one stays with its
  // TCellPtr and the stored one is freed separately below.
  service->WriteData(cell.get(), 2);
  EXPECT_EQ(CellGetDataSize(service->GetData()), 2);
  CellFree(object.data_);
}

TEST_F(EngineFactoryTest, InnerListsCopyOtherLists) {
  auto source = EngineFactory().NewInnerList();
  source->Insert(nullptr, nullptr);
  source->Insert(nullptr, nullptr);
  auto copy = EngineFactory().NewInnerList();
  // The source has two elements, so the copy gets two placeholders; two deletions empty it and the
  // third has to raise.
  copy->CopyElementsFrom(*source);
  EXPECT_EQ(copy->Count(), 2);
  copy->FindAndDelete(nullptr, nullptr, true);
  copy->FindAndDelete(nullptr, nullptr, true);
  EXPECT_EQ(ErrorOf([&] { copy->FindAndDelete(nullptr, nullptr, true); }), "элемент не найден"_cp);
  // The deletions were made in the copy, so the source still has both elements and its clone
  // reports two.
  EXPECT_EQ(TCustomVal::Clone(source.get(), false)->GetText(), "Count=2");
}

// --- Icons -------------------------------------------------------------------------

class TFakeImages : public TImageSource {
 public:
  // Makes a new cell holding the name, which the caller has to free, and records the request as
  // name/mode so that a test can check both.
  PCell ImageCellByName(std::string_view name, int32_t layoutMode) override {
    calls.push_back(std::string(name) + "/" + std::to_string(layoutMode));
    return CellCreate(CELL_NONE, name.data(), static_cast<int32_t>(name.size()));
  }
  std::vector<std::string> calls;
};

TEST(IconTest, IconsComeFromTheInstalledImageSourceOrNotAtAll) {
  // The baseline for the block counts below: a lookup without a source must leave it unchanged.
  const int64_t cells = CellHeapBlockCount();
  EXPECT_EQ(ImageSource(), nullptr);
  EXPECT_EQ(IconFromImageName("types\\list"), nullptr);
  EXPECT_EQ(CellHeapBlockCount(), cells);

  TFakeImages images;
  SetImageSource(&images);
  TCellPtr icon(IconFromImageName("types\\date"));
  // Withdrawn before the assertion that follows: a failing ASSERT leaves the test at once, and the
  // global pointer would then refer to a destroyed local.
  SetImageSource(nullptr);
  ASSERT_NE(icon, nullptr);
  // The cell holds the bare characters without a terminating zero, so the length is given:
  // "types", one backslash and "date" make 10.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(CellGetData(icon.get())), 10), "types\\date");
  EXPECT_EQ(images.calls, (std::vector<std::string>{"types\\date/2"}));

  // A type takes the icon over.
  TDeclaration decl;
  TType* type = AddType(decl, "T", tkClass);
  // The release hands the cell to the type; without it both the type and the TCellPtr would free
  // it.
  type->SetIcon(icon.release());
  // Exactly one block above the baseline: the type keeps the very cell it was given and makes no
  // copy. Setting a null icon then has to free it.
  EXPECT_EQ(CellHeapBlockCount(), cells + 1);
  type->SetIcon(nullptr);
  EXPECT_EQ(CellHeapBlockCount(), cells);
}

// --- Points ------------------------------------------------------------------------

class TFakeStruct : public TFakeNode<TStructVal> {
 public:
  // The type is borrowed, and null is allowed, as NewInstance passes it.
  explicit TFakeStruct(TType* type) { SetType(type); }
  std::unique_ptr<TCustomVal> NewInstance() const override {
    return std::make_unique<TFakeStruct>(nullptr);
  }
  std::string GetText() const override { return "struct"; }
  const TAtomDataAddr* GetAddr() const override { return nullptr; }
};

TEST(PointTest, WavePointsFindTheirAttributeByIDA) {
  TDeclaration decl;
  TType* type = AddType(decl, "Order", tkClass);
  AddAttr(*type, "date");
  TAttr* sum = AddAttr(*type, "sum");
  TFakeStruct obj(type);
  // The third argument is the element and the last is the attribute's number within the type: 2
  // selects "sum", the second one added.
  TWavePnt wave(&obj, ifkCalculate, 3, 2);
  EXPECT_EQ(wave.GetObj(), &obj);
  EXPECT_EQ(wave.GetType(), type);
  EXPECT_EQ(wave.GetAttr(), sum);
  EXPECT_EQ(wave.GetKind(), ifkCalculate);
  EXPECT_EQ(wave.GetElem(), 3);
  EXPECT_EQ(wave.Declaration(), &decl);
  EXPECT_TRUE(wave.InheritsFrom(TFuncPnt::StaticClass()));
  // Number 0 matches no attribute, and a point without an object has no type even when a number is
  // given; both give null instead of an error.
  EXPECT_EQ(TWavePnt(&obj, ifkInit, 0, 0).GetAttr(), nullptr);
  EXPECT_EQ(TWavePnt(nullptr, ifkInit, 0, 1).GetType(), nullptr);

  TFuncPnt point;
  EXPECT_EQ(point.Declaration(), nullptr);
  // Init and SetKind return the point itself, so calls can be chained. The later SetKind replaces
  // the ifkLimit given to Init and leaves the attribute alone.
  EXPECT_EQ(&point.Init(type, sum, ifkLimit, 1).SetKind(ifkInit), &point);
  EXPECT_EQ(point.GetKind(), ifkInit);
  EXPECT_EQ(point.GetAttr(), sum);
}

// --- Engine interfaces -------------------------------------------------------------

class TFakeEngine : public TTransactionEngine {
 public:
  void BeginModify(uint32_t, bool, double, int32_t) override { ++depth; }
  void EndModify(bool) override { --depth; }
  // Takes the metadata over, which destroys what was held before. ExchangeMetadata therefore moves
  // the old one out first.
  void SetMetadata(std::unique_ptr<TMetaObj> metadata, bool byTransaction) override {
    meta = std::move(metadata);
    metaByTransaction = byTransaction;
  }
  void EnterReexecMode() override {}
  void LeaveReexecMode() override {}
  int32_t ApplyStoredTransaction(PCell, bool) override { return 0; }
  void ReloadMetadata() override {}
  TCustomObjService* ObjService() const override { return nullptr; }
  PCell CurrentTransaction() const override { return nullptr; }
  PCell GetScriptFileStore() const override { return image; }
  int depth = 0;
  PCell image = nullptr;
  std::unique_ptr<TMetaObj> meta;
  bool metaByTransaction = false;
};

// Stores nothing: the tests here run no metadata action.
class TIdleDataEngine : public TDataEngine {
 public:
  void StartNewMetadata(PCell, int32_t) override {}
  void AfterNewMetadata() override {}
};

// Holds no metadata itself: it reads and replaces what the engine holds, so the engine must
// outlive the context.
class TFakeContext : public TSessionContext {
 public:
  explicit TFakeContext(TFakeEngine& engine) : engine_(engine) {}
  bool ExecuteAction(TOMDataAction&) override { return false; }
  // Null until metadata is set. The cast is unchecked and relies on the tests wrapping nothing but
  // declarations.
  TDeclaration* GetDeclaration() const override {
    return engine_.meta ? static_cast<TDeclaration*>(engine_.meta->Obj()) : nullptr;
  }
  void SetMetadata(std::unique_ptr<TMetaObj> metadata, bool byTransaction) override {
    engine_.SetMetadata(std::move(metadata), byTransaction);
  }
  std::unique_ptr<TMetaObj> ExchangeMetadata(std::unique_ptr<TMetaObj> metadata,
                                             bool byTransaction,
                                             bool& previousByTransaction) override {
    // The old flag and the old metadata are both taken before SetMetadata overwrites them; in
    // another order the caller would get the new flag back or lose the old declaration.
    previousByTransaction = engine_.metaByTransaction;
    std::unique_ptr<TMetaObj> previous = std::move(engine_.meta);
    engine_.SetMetadata(std::move(metadata), byTransaction);
    return previous;
  }
  TDataEngine& DataEngine() const override { return data_; }
  bool IsStateNumberOne() const override { return true; }
  TCustomObjService& ObjService() const override {
    RaiseError("TFakeContext: нет сервиса объектов"_cp);
  }
  TState2* GetState() const override { return nullptr; }
  TDataListMan& DataListMan() const override {
    RaiseError("TFakeContext: нет менеджера списков"_cp);
  }

 private:
  TFakeEngine& engine_;
  // Mutable because DataEngine is const in the interface and yet returns a reference through which
  // the engine can be changed.
  mutable TIdleDataEngine data_;
};

TEST(EngineInterfaceTest, TheThreadsContextCarriesTheEnginesMetadata) {
  TFakeEngine engine;
  TFakeContext context(engine);
  SetCurrentSessionContext(&context);
  EXPECT_EQ(CurrentSessionContext()->GetDeclaration(), nullptr);
  auto* decl = new TDeclaration();
  CurrentSessionContext()->SetMetadata(std::make_unique<TMetaObj>(decl, true), true);
  EXPECT_EQ(CurrentSessionContext()->GetDeclaration(), decl);
  // The context is a local of this test, so the thread must not keep pointing to it.
  SetCurrentSessionContext(nullptr);

  // Only the address is compared, so a zeroed buffer stands in for a real cell object and nothing
  // is freed.
  uint8_t image[CELL_OBJ_MIN_SIZE] = {};
  engine.image = image;
  EXPECT_EQ(TTransactionEngine::ScriptFileStoreProvider(&engine), image);
}

}  // namespace
}  // namespace zn
