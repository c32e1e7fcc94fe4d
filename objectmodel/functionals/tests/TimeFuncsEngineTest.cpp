// The time functionals driven by the data engine: a shift written back into its source,
// and the date loop, which replaces the objects a list holds by one new object per step,
// each referring back to the owner and holding its step's date.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ValuePhysic.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/functionals/tests/RegistryWaveFixture.h"

namespace zn {
namespace {

// Over the real registry: the shift is incoming 54.
using TimeEngineTest = test::RegistryWaveTest;

TEST_F(TimeEngineTest, AShiftWrittenBackChangesItsValueSource) {
  TAttr& value = Attr("A");
  TAttr& hours = Attr("H");
  TAttr& shifted = Attr("R", 54);
  Feed(value, shifted, 1, true);
  Feed(hours, shifted, 5);
  CalcAndInstall();
  TStructValImpl& object = Begin();
  Set(object, value, 5);
  Set(object, hours, 2);
  EXPECT_EQ(Get(object, shifted), 205);
  Set(object, shifted, 508);
  EXPECT_EQ(Get(object, value), 308);
  EXPECT_EQ(Get(object, shifted), 508);
}

// A recycle bin that takes nothing: deleted objects only get their deleted flag.
class TNoBin final : public TObjectBin {
 public:
  void Put(TStructValImpl&) override {}
  void TakeOut(TStructValImpl&) override {}
};

// The data engine itself, noting the objects it deletes, in order.
class TNotingDataEngine final : public TDataEngineImpl {
 public:
  using TDataEngineImpl::TDataEngineImpl;
  void DeleteObject(const TAtomDataAddr& address, uint8_t mode) override {
    Deletes.push_back(address.GetIdo());
    TDataEngineImpl::DeleteObject(address, mode);
  }
  std::vector<uint32_t> Deletes;
};

// A holder W lists objects of V in L; the loop (incoming 41) on the date attribute Loop
// reads its dates, its day step and the UIDs of L and of V's Day from attributes of W.
class DateLoopEngineTest : public test::RegistryWaveTest {
 protected:
  std::unique_ptr<TDataEngineImpl> MakeDataEngine() override {
    auto engine = std::make_unique<TNotingDataEngine>(nullptr);
    engine->SetObjectBin(std::make_unique<TNoBin>());
    noting_ = engine.get();
    return engine;
  }
  void SetUp() override {
    RegistryWaveTest::SetUp();
    date_ = declaration_->GetType(11);
    date_->SetAtomClass(&TAtomDate::StaticClass());
    item_ = test::AddType(*declaration_, "V", tkClass, {31});
    test::AddAttr(*item_, "Тип"_cp, number_);
    test::AddAttr(*item_, "Удален"_cp, declaration_->GetType(4));
    test::AddAttr(*item_, "Сам"_cp, item_, PhysOuter);
    owner_ = test::AddAttr(*item_, "Owner", type_, PhysOuter);
    day_ = DateAttr(*item_, "Day");
    list_ = test::AddAttr(*type_, "L", item_, MakePhysics(false, 1, false, false));
    first_ = DateAttr(*type_, "First");
    last_ = DateAttr(*type_, "Last");
    step_ = &Attr("Step");
    listUid_ = &Attr("ListUID");
    dayUid_ = &Attr("DayUID");
    TAttr& loop = *DateAttr(*type_, "Loop");
    loop.SetCalcFunc(FuncManager().CreateFunc(fkIncoming, 41));
    for (auto [source, n] : std::initializer_list<std::pair<TAttr*, int32_t>>{
             {first_, 1}, {last_, 2}, {step_, 5}, {listUid_, 9}, {dayUid_, 11}})
      Feed(*source, loop, n);
    for (auto [attr, uid] : std::initializer_list<std::pair<TAttr*, int32_t>>{{list_, 501}, {day_, 502}}) {
      attr->UID = uid;
      declaration_->RegisterEntity(attr, uid);
    }
    CalcAndInstall();
    // The pair as the metadata's relation would make it.
    list_->SetOppositeAttr(owner_);
  }
  // A date attribute kept in days.
  TAttr* DateAttr(TType& type, std::string_view name) {
    TAttr* attr = test::AddAttr(type, name, date_);
    attr->Exactness = 3;
    return attr;
  }
  void SetDate(TStructValImpl& object, TAttr& attr, const TPackedDate& date) {
    std::unique_ptr<TAtomDate> atom = TAtomDate::CreatePacked(date);
    Data().SetValue(object, attr, nullptr, 0, 0, nullptr, atom.get(), 0);
  }
  // "<owner IDO> <day>" of each live V object after the IDO, in IDO order.
  std::vector<std::string> MadeAfter(uint32_t after) {
    std::vector<std::string> made;
    for (uint32_t ido = after + 1; ido < after + 200; ++ido) {
      if (!Context().IsObjectAlive(ido)) continue;
      std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(ido);
      if (object->GetType() != item_) continue;
      std::unique_ptr<TCustomVal> back = object->GetAttrVal(owner_->IDA, 0);
      const auto* address = dynamic_cast<const TAtomDataAddr*>(GetAtomOfOrNil(back.get()));
      std::unique_ptr<TCustomVal> date = object->GetAttrVal(day_->IDA, 0);
      made.push_back(std::to_string(address != nullptr ? address->GetIdo() : 0) + " " +
                     PackedDateToText(TAtomValue::GetPackedDate(GetAtomOfOrNil(date.get()))));
    }
    return made;
  }

  // Lists two objects on the holder, then runs the loop over three days and checks that
  // they were deleted in list order and replaced by one object per day.
  void RunLoopOn(TStructValImpl& holder) {
    const uint32_t holderIdo = holder.GetIdo();
    Set(holder, *listUid_, 501);
    Set(holder, *dayUid_, 502);
    Set(holder, *step_, 1);
    SetDate(holder, *first_, MakePackedDate(2020, 1, 1));
    // Two objects listed before the loop runs in full.
    std::unique_ptr<TAtomPath> path =
        TAtomPath::CreateSteps({static_cast<uint16_t>(list_->IDA)}, {});
    std::vector<uint32_t> before;
    for (int32_t i = 0; i < 2; ++i) {
      before.push_back(TStructValImpl::CreateNewObject(*item_, 0)->GetIdo());
      std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateIdo(before.back());
      Data().ListInsert(*path, nullptr, 0, address->GetData(), address->GetDataSize(), 0);
    }
    std::unique_ptr<TCustomVal> listed = holder.GetAttrVal(list_->IDA, 0);
    auto& elements = dynamic_cast<TListVal&>(*listed);
    std::vector<uint32_t> listOrder;
    for (int32_t i = 0; i < elements.Count(); ++i) {
      elements.SetPosition(i);
      listOrder.push_back(dynamic_cast<const TAtomDataAddr&>(*elements.GetValueAtom()).GetIdo());
    }
    ASSERT_EQ(listOrder.size(), 2u);
    noting_->Deletes.clear();

    SetDate(holder, *last_, MakePackedDate(2020, 1, 4));
    EXPECT_EQ(noting_->Deletes, listOrder) << "in list order";
    for (uint32_t ido : before) {
      std::unique_ptr<TCustomVal> deleted = TStructValImpl::CreateByIdo(ido)->GetAttrVal(2, 0);
      EXPECT_TRUE(ValAsLogic(deleted.get(), false)) << ido;
    }
    const std::string from = std::to_string(holderIdo) + " ";
    EXPECT_EQ(
        MadeAfter(std::max(before[0], before[1])),
        (std::vector<std::string>{from + "01.01.2020", from + "02.01.2020", from + "03.01.2020"}));
    EXPECT_EQ(Context().GetCurrentObject()->GetIdo(), holderIdo)
        << "the current object is given back";
    EXPECT_TRUE(LogLines("omIncomingTimeFunctionals").empty());
  }

  TNotingDataEngine* noting_ = nullptr;
  TType* date_ = nullptr;
  TType* item_ = nullptr;
  TAttr* owner_ = nullptr;
  TAttr* day_ = nullptr;
  TAttr* list_ = nullptr;
  TAttr* first_ = nullptr;
  TAttr* last_ = nullptr;
  TAttr* step_ = nullptr;
  TAttr* listUid_ = nullptr;
  TAttr* dayUid_ = nullptr;
};

TEST_F(DateLoopEngineTest, TheLoopReplacesTheListedObjectsByOnePerStep) {
  // The holder is changed through a value of its own.
  const uint32_t holderIdo = Begin().GetIdo();
  std::unique_ptr<TStructValImpl> holder = TStructValImpl::CreateByIdo(holderIdo);
  RunLoopOn(*holder);
}

TEST_F(DateLoopEngineTest, TheLoopRunsOnTheSessionsCurrentObjectItself) {
  // The wave runs on the object the session holds as current while the loop makes each
  // new object current for a moment; the wave goes on with the object it began on.
  RunLoopOn(Begin());
}

}  // namespace
}  // namespace zn
