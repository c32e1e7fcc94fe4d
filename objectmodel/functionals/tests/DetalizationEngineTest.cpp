// The detalization functionals run by the real data engine over a tiny metadata: an
// owner W whose list "Lines" of detail objects D is calculated from its list "Goods" of
// source objects G. A detail refers back to its owner through "Owner" (the pair of
// "Lines") and to its source through "Source". The data engine notes every action it
// executes (its action log) and every object it creates, in order; it runs over the
// standard store.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/FileUtils.h"
#include "objectmodel/engine/dataengine/omDataEngineParams.h"
#include "objectmodel/engine/transactions/omLateTransactions.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/functionals/omInFuncDetalization.h"
#include "objectmodel/functionals/tests/FrameFixture.h"
#include "objectmodel/functionals/tests/RegistryWaveFixture.h"

namespace zn {
namespace {

// The real data engine, noting the class and the IDO of every object it creates.
class TRecordingDataEngine final : public TDataEngineImpl {
 public:
  using TDataEngineImpl::TDataEngineImpl;
  uint32_t CreateNewObject(int32_t idt, uint32_t ido) override {
    const uint32_t made = TDataEngineImpl::CreateNewObject(idt, ido);
    Created.emplace_back(idt, made);
    return made;
  }
  std::vector<std::pair<int32_t, uint32_t>> Created;
};

constexpr int32_t kSimple = 24;
constexpr int32_t kEx = 25;
constexpr int32_t kExActive = 69;
constexpr int32_t kExActive2 = 70;

class DetalizationEngineTest : public test::StoredRegistryWaveTest {
 protected:
  std::unique_ptr<TDataEngineImpl> MakeDataEngine() override {
    auto params = std::make_unique<TDataEngineParams>();
    params->LogActions = true;
    auto engine = std::make_unique<TRecordingDataEngine>(std::move(params));
    recorder_ = engine.get();
    return engine;
  }
  void SetUp() override {
    StoredRegistryWaveTest::SetUp();
    for (const TTransactionActionClass* kind :
         {&TActionCreateNewObject::StaticClass(), &TActionSetAtomValue::StaticClass()})
      TransactionActionList()->Register(*kind);
    TDeclaration& decl = *declaration_;
    // SELF refers to the object itself, as the initialisation writes it.
    TAttr* self = type_->Attrs()->GetAttr(3);
    self->AType = type_;
    self->Physic = PhysOuter;
    goods_ = Class("G");
    kind_ = test::AddAttr(*goods_, "Kind", nullptr, PhysOuter);
    line_ = Class("D");
    owner_ = test::AddAttr(*line_, "Owner", type_, PhysOuter);
    source_ = test::AddAttr(*line_, "Source", goods_, PhysOuter);
    special_ = test::AddType(decl, "D2", tkClass, {line_->IDT});
    for (int32_t ida = 1; ida <= line_->AttrCount(); ++ida) test::InheritAttr(*special_, *line_, ida);
    other_ = Class("X");
    goodsList_ = test::AddAttr(*type_, "Goods", goods_, PhysExternalListOuter);
    lines_ = test::AddAttr(*type_, "Lines", line_, PhysExternalListOuter);
    done_ = test::AddAttr(*type_, "Done", goods_, PhysExternalListOuter);
    late_ = &Attr("Late");
    auto_ = test::AddAttr(*type_, "Auto", decl.GetType(4));
  }
  TType* Class(std::string_view name) {
    TType* type = test::AddType(*declaration_, name, tkClass, {31});
    test::AddAttr(*type, "Тип"_cp, number_);
    test::AddAttr(*type, "Удален"_cp, declaration_->GetType(4));
    test::AddAttr(*type, "Сам"_cp, type, PhysOuter);
    return type;
  }
  // Lines calculated by the functional of that number, from Goods as the source list.
  void Detalizer(int32_t number) {
    lines_->SetCalcFunc(FuncManager().CreateFunc(fkIncoming, number));
    Feed(*goodsList_, *lines_, number == kExActive2 ? 2 : 1);
  }
  // Parameter n names the attribute at the far end of its connection (fill or type).
  void Names(TAttr& far, int32_t n) {
    TSocket* in = test::AddSocket(*lines_);
    in->Vector = svIn;
    in->Kind = skMain;
    in->InFuncKind = ifkCalculate;
    in->INParam = n;
    in->GetA = &far;
  }
  void InstallPair() {
    Install();
    owner_->SetOppositeAttr(lines_);
    lines_->SetOppositeAttr(owner_);
  }

  static std::unique_ptr<TStructValImpl> Obj(uint32_t ido) { return TStructValImpl::CreateByIdo(ido); }
  // Opens the transaction with the owner as the current object and makes the goods.
  std::vector<uint32_t> OwnerAndGoods(int32_t count) {
    owner_ido_ = Begin().GetIdo();
    std::vector<uint32_t> goods;
    for (int32_t i = 0; i < count; ++i) goods.push_back(TStructValImpl::CreateNewObject(*goods_, 0)->GetIdo());
    return goods;
  }
  // Writes the objects into the owner's list, without propagation.
  void WriteList(const TAttr& list, const std::vector<uint32_t>& idos) {
    std::unique_ptr<TStructValImpl> owner = Obj(owner_ido_);
    std::unique_ptr<TCustomVal> node = owner->GetAttrVal(list.IDA, 0);
    auto& values = dynamic_cast<TListVal&>(*node);
    for (uint32_t ido : idos) values.Add(nullptr, TAtomDataAddr::CreateIdo(ido).get());
    owner->WriteValue(list.IDA, 0, &values);
  }
  void WriteNumber(const TAttr& attr, long double value) {
    Obj(owner_ido_)->WriteValue(attr.IDA, 0, test::NumberNode(number_, value).get());
  }
  void WriteAuto(bool value) {
    Obj(owner_ido_)->WriteValue(auto_->IDA, 0,
                                CreateAtomValOf(auto_->AType, TAtomLogic::CreateValue(value), vcSimple).get());
  }
  void RecalcLines() { Data().Recalc(*Obj(owner_ido_), *lines_, 0); }
  // Inserts the object into an owner's list through the engine, so that it propagates.
  void InsertInto(const TAttr& list, uint32_t ido) {
    std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateIdo(ido);
    Data().ListInsert(*TAtomPath::CreateSteps({static_cast<uint16_t>(list.IDA)}, {0}), nullptr, 0,
                      TAtomValue::SafeData(address.get()), TAtomValue::SafeDataSize(address.get()), 0);
  }

  // The object a reference holds (0: none).
  static uint32_t RefOf(uint32_t ido, const TAttr& attr) {
    std::unique_ptr<TCustomVal> value = Obj(ido)->GetAttrVal(attr.IDA, 0);
    const auto* address = dynamic_cast<const TAtomDataAddr*>(GetAtomOfOrNil(value.get()));
    return address != nullptr && !address->IsNull() ? address->GetIdo() : 0;
  }
  std::vector<uint32_t> Created() const {
    std::vector<uint32_t> idos;
    for (const auto& [idt, ido] : recorder_->Created) idos.push_back(ido);
    return idos;
  }
  std::vector<int32_t> CreatedTypes() const {
    std::vector<int32_t> types;
    for (const auto& [idt, ido] : recorder_->Created) types.push_back(idt);
    return types;
  }
  std::vector<uint32_t> RefsOf(const std::vector<uint32_t>& idos, const TAttr& attr) {
    std::vector<uint32_t> refs;
    for (uint32_t ido : idos) refs.push_back(RefOf(ido, attr));
    return refs;
  }
  // The creations and settings the engine executed, in order: "new <IDT>", "set <IDA>".
  std::vector<std::string> Actions() {
    std::vector<std::string> actions;
    for (const std::string& line : LogLines("omDataEngine")) {
      if (line.starts_with("a: new: type=")) {
        actions.push_back("new " + line.substr(13, line.find(' ', 13) - 13));
      } else if (line.starts_with("a: set: path=")) {
        actions.push_back("set " + line.substr(13, line.find_first_of(". ", 13) - 13));
      }
    }
    return actions;
  }
  // The triple of actions of one detail: creation, link to the owner, fill when given.
  std::vector<std::string> Triples(TType& type, int32_t count, bool fill) {
    std::vector<std::string> actions;
    for (int32_t i = 0; i < count; ++i) {
      actions.push_back("new " + std::to_string(type.IDT));
      actions.push_back("set " + std::to_string(owner_->IDA));
      if (fill) actions.push_back("set " + std::to_string(source_->IDA));
    }
    return actions;
  }
  std::vector<uint32_t> Repeat(uint32_t ido, size_t count) { return std::vector<uint32_t>(count, ido); }

  TRecordingDataEngine* recorder_ = nullptr;  // the engine's
  TType* goods_ = nullptr;
  TAttr* kind_ = nullptr;
  TType* line_ = nullptr;
  TAttr* owner_ = nullptr;
  TAttr* source_ = nullptr;
  TType* special_ = nullptr;
  TType* other_ = nullptr;
  TAttr* goodsList_ = nullptr;
  TAttr* lines_ = nullptr;
  TAttr* done_ = nullptr;
  TAttr* late_ = nullptr;
  TAttr* auto_ = nullptr;
  uint32_t owner_ido_ = 0;
};

// Each source object gets a detail, in list order: created, linked to the owner and,
// with a fill attribute, pointed at the source; the current object is the owner again.
enum TAuto { aNone, aFalse, aTrue };
struct TFillCase {
  const char* name;
  int32_t func;
  TAuto autoFill;  // Simple's parameter 2
  bool fill;
};

class DetalizationFillTest : public DetalizationEngineTest, public ::testing::WithParamInterface<TFillCase> {};

TEST_P(DetalizationFillTest, EverySourceObjectGetsItsDetailInListOrder) {
  const TFillCase& row = GetParam();
  Detalizer(row.func);
  if (row.func == kEx && row.fill) Names(*source_, 2);
  if (row.autoFill != aNone) Feed(*auto_, *lines_, 2);
  InstallPair();
  const std::vector<uint32_t> goods = OwnerAndGoods(3);
  if (row.autoFill != aNone) WriteAuto(row.autoFill == aTrue);
  WriteList(*goodsList_, goods);
  RecalcLines();
  const std::vector<uint32_t> details = Created();
  ASSERT_EQ(details.size(), 3u);
  EXPECT_EQ(CreatedTypes(), std::vector<int32_t>(3, line_->IDT));
  EXPECT_EQ(Actions(), Triples(*line_, 3, row.fill));
  EXPECT_EQ(RefsOf(details, *owner_), Repeat(owner_ido_, 3));
  EXPECT_EQ(RefsOf(details, *source_), row.fill ? goods : Repeat(0, 3));
  ASSERT_NE(Context().GetCurrentObject(), nullptr);
  EXPECT_EQ(Context().GetCurrentObject()->GetIdo(), owner_ido_);
}

INSTANTIATE_TEST_SUITE_P(Variants, DetalizationFillTest,
                         ::testing::Values(TFillCase{"ExFilling", kEx, aNone, true},
                                           TFillCase{"ExNotFilling", kEx, aNone, false},
                                           TFillCase{"SimpleUnconnected", kSimple, aNone, false},
                                           TFillCase{"SimpleFalse", kSimple, aFalse, false},
                                           TFillCase{"SimpleTrue", kSimple, aTrue, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Parameter 5, rounded half to even, is the count of source objects from which the
// actions go to the late-transactions file, grouped by element number.
struct TLateCase {
  const char* name;
  long double threshold;
  bool late;
};

class DetalizationLateTest : public DetalizationEngineTest, public ::testing::WithParamInterface<TLateCase> {};

TEST_P(DetalizationLateTest, ALateThresholdReachedDefersTheActions) {
  const TLateCase& row = GetParam();
  Detalizer(kEx);
  Names(*source_, 2);
  Feed(*late_, *lines_, 5);
  InstallPair();
  const std::vector<uint32_t> goods = OwnerAndGoods(3);
  WriteNumber(*late_, row.threshold);
  WriteList(*goodsList_, goods);
  RecalcLines();
  std::unique_ptr<TLateTransactionsFile> file = Context().TakeLateFile();
  if (!row.late) {
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(Created().size(), 3u);
    EXPECT_EQ(Actions(), Triples(*line_, 3, true));
    return;
  }
  EXPECT_TRUE(Created().empty());
  EXPECT_TRUE(Actions().empty());
  ASSERT_NE(file, nullptr);
  std::vector<int32_t> groups;
  std::vector<std::string> classes;
  file->Rewind();
  while (file->ReadNext()) {
    groups.push_back(file->CurrentGroup());
    classes.emplace_back(file->CurrentAction()->ClassType().Name);
  }
  EXPECT_EQ(groups, (std::vector<int32_t>{1, 1, 1, 2, 2, 2, 3, 3, 3}));
  for (size_t i = 0; i < classes.size(); ++i)
    EXPECT_EQ(classes[i], i % 3 == 0 ? "TActionCreateNewObject" : "TActionSetAtomValue") << i;
  // The file stays on disk when its object goes: the test removes it (through the foundation,
  // which reads the name's backslashes as folder steps).
  const std::string name = file->FileName();
  file.reset();
  RemoveFileOrDir(name);
}

INSTANTIATE_TEST_SUITE_P(Thresholds, DetalizationLateTest,
                         ::testing::Values(TLateCase{"Two", 2, true}, TLateCase{"TwoAndAHalf", 2.5, true},
                                           TLateCase{"Three", 3, true}, TLateCase{"ThreeAndAHalf", 3.5, false},
                                           TLateCase{"Five", 5, false}),
                         [](const auto& info) { return std::string(info.param.name); });

class DetalizationByClassTest : public DetalizationEngineTest, public ::testing::WithParamInterface<int32_t> {
 public:
  static std::string NameOf(const ::testing::TestParamInfo<int32_t>& info) {
    return "Functional" + std::to_string(info.param);
  }
};

TEST_P(DetalizationByClassTest, ReExecutionCreatesNothing) {
  Detalizer(GetParam());
  InstallPair();
  Engine().EnterReexecMode();
  const std::vector<uint32_t> goods = OwnerAndGoods(3);
  WriteList(*goodsList_, goods);
  RecalcLines();
  EXPECT_TRUE(Created().empty());
  EXPECT_TRUE(Actions().empty());
  Engine().EndModify(false);
  Engine().LeaveReexecMode();
}

TEST_P(DetalizationByClassTest, ASortedListThatIsNoListIsLoggedAndSkipsNothing) {
  const int32_t func = GetParam() == kEx ? kExActive : GetParam();
  Detalizer(func);
  Feed(*late_, *lines_, func == kExActive ? 4 : 5);
  InstallPair();
  const std::vector<uint32_t> goods = OwnerAndGoods(2);
  WriteNumber(*late_, 1);
  WriteList(*goodsList_, goods);
  RecalcLines();
  EXPECT_EQ(Created().size(), 2u);
  const std::string name = func == kExActive ? "TInFunc_DetalizationExActive" : "TInFunc_DetalizationExActive2";
  EXPECT_EQ(LogLines("omInFuncDetalization"),
            std::vector<std::string>{
                name + ".GetObjSortedList: Ошибка в построеных метаданных. Источникм значения ожидался список."});
}

INSTANTIATE_TEST_SUITE_P(Generations, DetalizationByClassTest, ::testing::Values(kEx, kExActive2),
                         DetalizationByClassTest::NameOf);

// The class to create is the referenced class of the source's type attribute when that
// class is the element class or inherits from it; otherwise the element class.
class DetalizationTypeTest : public DetalizationEngineTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DetalizationTypeTest, TheTypeAttributeChoosesTheClassOnlyWhenItInheritsTheElementClass) {
  const bool descendant = GetParam();
  kind_->AType = descendant ? special_ : other_;
  Detalizer(kEx);
  Names(*kind_, 3);
  InstallPair();
  WriteList(*goodsList_, OwnerAndGoods(2));
  RecalcLines();
  EXPECT_EQ(CreatedTypes(), std::vector<int32_t>(2, (descendant ? special_ : line_)->IDT));
}

INSTANTIATE_TEST_SUITE_P(Classes, DetalizationTypeTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Descendant" : "Unrelated"); });

TEST_F(DetalizationEngineTest, TheActiveVariantSkipsSourcesAlreadyInItsSortedList) {
  Detalizer(kExActive);
  Names(*source_, 2);
  Feed(*done_, *lines_, 4);
  InstallPair();
  const std::vector<uint32_t> goods = OwnerAndGoods(3);
  WriteList(*done_, {goods[1]});
  WriteList(*goodsList_, goods);
  RecalcLines();
  EXPECT_EQ(RefsOf(Created(), *source_), (std::vector<uint32_t>{goods[0], goods[2]}));
  EXPECT_TRUE(LogLines("omInFuncDetalization").empty());
}

// A target list that was never calculated, or is stored empty, is calculated in full for
// any impulse; one that holds an element is not.
TEST_F(DetalizationEngineTest, AnEmptyTargetListAsksForAFullDetalization) {
  Detalizer(kEx);
  InstallPair();
  const std::vector<uint32_t> goods = OwnerAndGoods(1);
  const auto& calc = dynamic_cast<const TCalcIncomingFunc&>(*lines_->CalcFunc());
  auto needs = [&] { return calc.NeedsRecalculation(*Obj(owner_ido_), *lines_, 0, 1); };
  EXPECT_TRUE(needs()) << "never written";
  WriteList(*lines_, {TStructValImpl::CreateNewObject(*line_, 0)->GetIdo()});
  EXPECT_FALSE(needs()) << "holding an element";
  // The element removed: a stored list without elements.
  std::unique_ptr<TStructValImpl> owner = Obj(owner_ido_);
  std::unique_ptr<TCustomVal> node = owner->GetAttrVal(lines_->IDA, 0);
  auto& list = dynamic_cast<TListVal&>(*node);
  list.First();
  list.DeleteCurrent();
  owner->WriteValue(lines_->IDA, 0, &list);
  EXPECT_EQ(owner->GetState(lines_->IDA, 0), 1);
  EXPECT_TRUE(needs()) << "stored without elements";
  EXPECT_EQ(goods.size(), 1u);
}

TEST_F(DetalizationEngineTest, AnInsertionReachingTheEmptyTargetDetalizesTheWholeSourceList) {
  Detalizer(kEx);
  Names(*source_, 2);
  InstallPair();
  const std::vector<uint32_t> goods = OwnerAndGoods(3);
  WriteList(*goodsList_, {goods[0], goods[1]});
  InsertInto(*goodsList_, goods[2]);
  EXPECT_EQ(RefsOf(Created(), *source_), goods);
}

// Removing a source object leaves the detail made for it as it is.
TEST_F(DetalizationEngineTest, RemovingASourceKeepsItsDetail) {
  Detalizer(kEx);
  Names(*source_, 2);
  InstallPair();
  const std::vector<uint32_t> goods = OwnerAndGoods(2);
  WriteList(*goodsList_, goods);
  RecalcLines();
  ASSERT_EQ(Created().size(), 2u);
  const uint32_t detail = Created()[0];
  std::unique_ptr<TAtomDataAddr> removed = TAtomDataAddr::CreateIdo(goods[0]);
  Data().ListDelete(*TAtomPath::CreateSteps({static_cast<uint16_t>(goodsList_->IDA)}, {0}), nullptr, 0,
                    TAtomValue::SafeData(removed.get()), TAtomValue::SafeDataSize(removed.get()), 0);
  EXPECT_TRUE(Context().IsObjectAlive(detail));
  EXPECT_FALSE(Obj(detail)->IsDeleted());
  EXPECT_EQ(RefOf(detail, *owner_), owner_ido_);
  EXPECT_EQ(RefOf(detail, *source_), goods[0]);
}

// The second generation: parameter 2 is the source list, 3 the fill attribute, 5 the
// sorted list; parameter 1 collects its values as the list of values does.
TEST_F(DetalizationEngineTest, TheSecondGenerationDetailsTheSourceListAndSingleInsertions) {
  Detalizer(kExActive2);
  Names(*source_, 3);
  Feed(*done_, *lines_, 5);
  TAttr* extra = test::AddAttr(*type_, "Extra", line_, PhysOuter);
  Feed(*extra, *lines_, 1);
  InstallPair();
  const std::vector<uint32_t> goods = OwnerAndGoods(5);
  WriteList(*goodsList_, {goods[0], goods[1], goods[2]});
  RecalcLines();
  const std::vector<uint32_t> details = Created();
  ASSERT_EQ(details.size(), 3u);
  EXPECT_EQ(RefsOf(details, *owner_), Repeat(owner_ido_, 3));
  EXPECT_EQ(RefsOf(details, *source_), (std::vector<uint32_t>{goods[0], goods[1], goods[2]}));
  EXPECT_EQ(Actions(), Triples(*line_, 3, true));

  // An impulse of parameter 1 lists the value, as the list of values does.
  std::unique_ptr<TAtomDataAddr> first = TAtomDataAddr::CreateIdo(details[0]);
  Data().SetValue(*Obj(owner_ido_), *extra, nullptr, 0, 0, nullptr, first.get(), 0);
  std::unique_ptr<TCustomVal> lines = Obj(owner_ido_)->GetAttrVal(lines_->IDA, 0);
  auto& list = dynamic_cast<TListVal&>(*lines);
  ASSERT_EQ(list.Count(), 1);
  list.SetPosition(0);
  EXPECT_EQ(dynamic_cast<const TAtomDataAddr&>(*list.GetValueAtom()).GetIdo(), details[0]);
  EXPECT_EQ(Created().size(), 3u);

  // A change of the source list skips the objects already in the sorted list.
  WriteList(*done_, {goods[0], goods[1], goods[2]});
  InsertInto(*goodsList_, goods[3]);
  ASSERT_EQ(Created().size(), 4u);
  EXPECT_EQ(RefOf(Created()[3], *source_), goods[3]);
  EXPECT_TRUE(LogLines("omInFuncDetalization").empty());
}

// A single insertion through the source list details the inserted object alone, and
// nothing when the sorted list holds it. The frame double stands for the engine's point;
// the actions run in the engine's session.
TEST_F(DetalizationEngineTest, TheActiveSecondGenerationDetailsASingleInsertion) {
  Detalizer(kExActive2);
  InstallPair();
  const std::vector<uint32_t> goods = OwnerAndGoods(2);
  TStructValImpl::CreateNewObject(*type_, 7);  // the frame's object
  WriteList(*done_, {goods[1]});
  TInFunc_DetalizationExActive2 func;
  for (const uint32_t inserted : goods) {
    SCOPED_TRACE(inserted);
    test::TTestExec exec(type_, lines_);
    test::TTestFrame frame(exec);
    frame.sources[5].push_back(Obj(owner_ido_)->GetAttrVal(done_->IDA, 0));
    std::unique_ptr<TAtomDataAddr> object = TAtomDataAddr::CreateIdo(inserted);
    auto insert = std::make_unique<TListInsertIID>();
    insert->SetData(object.get());
    frame.impulse = std::move(insert);
    frame.impulseParam = 2;
    func.CalcResult(frame, 0);
  }
  ASSERT_EQ(Created().size(), 1u);
  EXPECT_EQ(CreatedTypes(), std::vector<int32_t>{line_->IDT});
  EXPECT_EQ(Actions(), Triples(*line_, 1, false));
  EXPECT_EQ(RefOf(Created()[0], *owner_), 7u) << "the frame's object";
}

// With the cached properties the meta constructor computes, the source list hands its
// insertions on one by one (the parameter takes lists): each committed insertion into it
// gets one detail, of the inserted object alone, and an object of the sorted list none.
// The target list holds an element from the start, so that no insertion asks for a full
// detalization.
TEST_F(DetalizationEngineTest, TheActiveSecondGenerationDetailsEachInsertionOfItsSourceAlone) {
  Detalizer(kExActive2);
  Names(*source_, 3);
  Feed(*done_, *lines_, 5);
  CalcAndInstall();
  owner_->SetOppositeAttr(lines_);
  lines_->SetOppositeAttr(owner_);
  TSocket* source = nullptr;
  while (goodsList_->NextSocket(source, 0))
    if (source->isOut()) break;
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(source->isListIterate);
  std::vector<uint32_t> goods;
  Committed([&] {
    owner_ido_ = TStructValImpl::CreateNewObject(*type_, 0)->GetIdo();
    for (int32_t i = 0; i < 3; ++i) goods.push_back(TStructValImpl::CreateNewObject(*goods_, 0)->GetIdo());
    WriteList(*lines_, {TStructValImpl::CreateNewObject(*line_, 0)->GetIdo()});
    WriteList(*done_, {goods[2]});
  });
  recorder_->Created.clear();
  for (const uint32_t inserted : goods)
    Committed([&] {
      Data().SetCurrentObject(Obj(owner_ido_));
      InsertInto(*goodsList_, inserted);
    });
  ASSERT_EQ(Created().size(), 2u);
  EXPECT_EQ(CreatedTypes(), std::vector<int32_t>(2, line_->IDT));
  Read([&] {
    EXPECT_EQ(RefsOf(Created(), *source_), (std::vector<uint32_t>{goods[0], goods[1]}));
    EXPECT_EQ(RefsOf(Created(), *owner_), Repeat(owner_ido_, 2));
  });
}

}  // namespace
}  // namespace zn
