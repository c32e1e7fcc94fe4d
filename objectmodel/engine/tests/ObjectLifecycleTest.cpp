// The object lifecycle over the propagation fixture's class "W", with the engine's own
// data engine: creation, deletion and restoring with their triggers and checks, the
// record flags and the bin, destroying and dropping, the object actions, the bootstrap of
// a new store, and the path elements recalculated and cleared.
//
// W's attributes here: 3 SELF a reference to W, 4 "N" a number, 5 "S" the sum of N over
// the main socket, 6 "Ref" a reference to W that is its own inverse, 7 "Refs" an outer list
// of references to W, 8 "Pos" an embedded structure P with an outer list of its own. The
// root object's class lists the objects of the classes U and V.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/engine/OuterListValues.h"
#include "objectmodel/engine/storage/DataObjects.h"
#include "objectmodel/engine/tests/WaveFixture.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"

namespace zn {
namespace {

using test::AddAttr;
using test::ErrorOf;

// Marks the record and keeps the IDOs put in, in order.
class TTestBin final : public TObjectBin {
 public:
  void Put(TStructValImpl& object) override {
    // The flag goes on the record and the IDO in the list together, so a test can check the bin
    // from either side. Appending keeps the order in which objects were binned, which tests
    // compare, for example {a, b}.
    Record(object).SetFlag(kObjRecInRecycleBin, 1);
    Idos.push_back(object.GetIdo());
  }
  void TakeOut(TStructValImpl& object) override {
    Record(object).SetFlag(kObjRecInRecycleBin, 0);
    // Erasing by value does nothing for an IDO that was not put in, so taking out an object that
    // is not in the bin leaves the list unchanged.
    std::erase(Idos, object.GetIdo());
  }
  std::vector<uint32_t> Idos;

 private:
  static TObjRecord Record(TStructValImpl& object) {
    // The cast is to a reference, so a point of another class raises std::bad_cast instead of
    // giving a null record.
    return dynamic_cast<HDSPServiceImpl&>(*object.Point()).RecordForWrite();
  }
};

// A calculation that leaves its element as it is.
class TIdleCalc : public test::TTestCalcFunc {
  ZN_CLASS(TIdleCalc, TCalcIncomingFunc)

 public:
  // The body is empty on purpose: what counts for the fixture is that the attribute has a
  // calculation, and a list it never fills shows whether anything else wrote to it.
  void Execute(TInExec&, bool) override {}
};

// Notes every delete that reaches it.
class TWatchedDataEngine final : public TDataEngineImpl {
 public:
  using TDataEngineImpl::TDataEngineImpl;
  void DeleteObject(const TAtomDataAddr& address, uint8_t mode) override {
    // Noted before the base call, so a delete that fails is still listed, and one caused by a
    // trigger comes after the delete that set it off.
    Deletes.push_back(address.GetIdo());
    TDataEngineImpl::DeleteObject(address, mode);
  }
  std::vector<uint32_t> Deletes;
};

// A transaction error's message and kind; "<no error>" when none is raised.
std::string TransactErrorOf(const std::function<void()>& f, uint8_t* kind = nullptr) {
  // Only ETransactError is turned into text; other exceptions pass through to the test. The kind
  // is written only on such an error, so the caller sets a starting value that differs from the
  // one it expects.
  try {
    f();
  } catch (const ETransactError& e) {
    if (kind != nullptr) *kind = e.Code();
    return e.Message();
  }
  return "<no error>";
}

// NewW and Run go through the engine and its actions, while Link, LinkAll and AddToList write
// elements directly, so a test can set up references first and then watch what a single action
// does to them.
class ObjectLifecycleTest : public test::WaveTest {
 protected:
  std::unique_ptr<TDataEngineImpl> MakeDataEngine() override {
    auto engine = std::make_unique<TWatchedDataEngine>(nullptr);
    auto bin = std::make_unique<TTestBin>();
    // The raw pointer is taken before the bin is moved into the engine. The engine owns the bin
    // from then on, so bin_ and watched_ are valid only as long as the engine lives.
    bin_ = bin.get();
    engine->SetObjectBin(std::move(bin));
    watched_ = engine.get();
    return engine;
  }
  void SetUp() override {
    WaveTest::SetUp();
    // SELF refers to the object itself, as the initialisation writes it.
    TAttr* self = type_->Attrs()->GetAttr(3);
    self->AType = type_;
    self->Physic = PhysOuter;
    n_ = &Attr("N");
    s_ = &Attr("S", 1);
    // Makes S depend on N: setting N to 3 on an object gives it S = 3, which the path element test
    // relies on.
    Connect(*n_, *s_);
    ref_ = AddAttr(*type_, "Ref", type_, PhysOuter);
    ref_->SetOppositeAttr(ref_);
    refs_ = AddAttr(*type_, "Refs", type_, PhysExternalListOuter);
    // An embedded structure with an outer list of its own.
    pos_ = test::AddType(*declaration_, "P", tkStruct, {28});
    // The order of these four calls matters: the drop test addresses them by number, writing the
    // type number to attribute 1 and filling the outer list as attribute 4.
    AddAttr(*pos_, "Тип"_cp, number_);
    AddAttr(*pos_, "Удален"_cp, declaration_->GetType(4));
    AddAttr(*pos_, "Сам"_cp, pos_, PhysOuter);
    AddAttr(*pos_, "L", type_, PhysExternalListOuter);
    posAttr_ = AddAttr(*type_, "Pos", pos_, PhysPlain);
    type_->Attrs()->SetIDV(posAttr_->IDA, 1);  // embedded addresses step by IDV
    // The root object's class: a late-filled reference with an inverse, and a plain one.
    TType& super = *declaration_->GetType(30);
    AddAttr(super, "Тип"_cp, number_);
    AddAttr(super, "Удален"_cp, declaration_->GetType(4));
    AddAttr(super, "Сам"_cp, &super, PhysOuter);
    late_ = AddAttr(super, "Late", type_, PhysOuter);
    late_->SetOppositeAttr(ref_);
    // This option is what sets Late apart from Plain, which also refers to W and has the same
    // inverse. The new store test expects Late to be initialised after new metadata and Plain not.
    late_->SetOption(TAttr::isLateFill, true);
    AddAttr(super, "Plain", type_, PhysOuter)->SetOppositeAttr(ref_);
    // Two classes listed on the root object: U's list kept by the lifecycle, V's by a
    // calculation of the model.
    for (TType** listed : {&u_, &v_}) {
      // The loop runs over the addresses of the two members, so one body builds both classes and
      // the comparison with &u_ picks the names and the member to fill.
      TType& type = *test::AddType(*declaration_, listed == &u_ ? "U" : "V", tkClass, {31});
      AddAttr(type, "Тип"_cp, number_);
      AddAttr(type, "Удален"_cp, declaration_->GetType(4));
      AddAttr(type, "Сам"_cp, &type, PhysOuter);
      TAttr* up = AddAttr(type, "суперобъект"_cp, &super, PhysOuter);
      TAttr* list = AddAttr(super, listed == &u_ ? "Us" : "Vs", &type, PhysExternalListOuter);
      // The reference and the list are made inverses in both directions, which ties an object's
      // link to the root object to its entry in the root's list.
      up->SetOppositeAttr(list);
      list->SetOppositeAttr(up);
      *listed = &type;
      (listed == &u_ ? us_ : vs_) = list;
    }
    // A calculation on Vs makes it a list the model keeps, so the lifecycle must not add to it. As
    // this one does nothing, the list stays empty unless the lifecycle breaks that rule.
    vs_->SetCalcFunc(std::make_unique<TIdleCalc>());
    Connect(*n_, *vs_);
    Install();
  }

  // A new object of W created by the engine: the IDO given, else the next from 100 up
  // (clear of the reserved objects).
  uint32_t NewW(uint32_t ido = 0) {
    // Zero asks for the next number, and the counter moves only then. Explicit IDOs used beside it
    // must therefore stay out of its range, as 5 and 57 do.
    return Data().CreateNewObject(type_->IDT, ido != 0 ? ido : nextIdo_++);
  }
  static std::unique_ptr<TStructValImpl> Obj(uint32_t ido) { return TStructValImpl::CreateByIdo(ido); }
  static std::unique_ptr<TAtomDataAddr> Addr(uint32_t ido) { return TAtomDataAddr::CreateIdo(ido); }
  // The IDL of the outer list after adding the references to it, written back.
  static uint32_t AddToList(TStructValImpl& object, int32_t ida, const std::vector<uint32_t>& to) {
    std::unique_ptr<TCustomVal> node = object.GetAttrVal(ida, 0);
    auto& list = dynamic_cast<TOuterListValImpl&>(*node);
    for (uint32_t ido : to) list.Add(nullptr, Addr(ido).get());
    // The references were added only to the node in memory; without this write the object's
    // element would not get them. The list's id is read afterwards from the same node.
    object.WriteValue(ida, 0, &list);
    return list.GetListId();
  }
  // Writes the reference straight into the element, without propagation.
  void Link(uint32_t from, uint32_t to) {
    // Only the element of the first object is written, though Ref is its own inverse. A pair that
    // refers to each other needs two calls.
    Obj(from)->WriteValue(ref_->IDA, 0, TAtomValImpl::Create(Addr(to), type_).get());
  }
  uint32_t LinkAll(uint32_t from, const std::vector<uint32_t>& to) {
    return AddToList(*Obj(from), refs_->IDA, to);
  }
  // Gives 0 for an element without a value, for a null address and for a value that is no address,
  // so a test can compare with 0 to say that there is no reference.
  uint32_t RefOf(uint32_t ido) {
    std::unique_ptr<TCustomVal> node = Obj(ido)->GetAttrVal(ref_->IDA, 0);
    const auto* address = dynamic_cast<const TAtomDataAddr*>(GetAtomOfOrNil(node.get()));
    return address != nullptr && !address->IsNull() ? address->GetIdo() : 0;
  }
  static uint8_t Flag(uint32_t ido, int32_t offset) {
    // The object is held in a local so that it lives while its record is read.
    std::unique_ptr<TStructValImpl> object = Obj(ido);
    return TObjRecord(object->GetRecordPtr()).Flag(offset);
  }
  static bool Deleted(uint32_t ido) { return Obj(ido)->IsDeleted(); }

  template <typename TAction>
  bool Run(uint32_t ido) {
    TAction action;
    action.SetObjAddr(Addr(ido));
    // A refused action shows in one of two ways: in a tolerant transaction the call gives false
    // and the refusal is logged, otherwise the transaction error reaches the caller.
    return Context().ExecuteAction(action);
  }
  // Whether the session context logged a restore refused with the message.
  bool RefusalLogged(const std::string& message) {
    // Messages are held in Cp1251 but the log is compared as UTF-8, hence the conversion. Only the
    // start and the end of the line are matched, since the part between them depends on the
    // action.
    const std::string reason = "] не выполнено. Причина - [" + Cp1251ToUtf8(message) + "]";
    for (const std::string& line : LogLines("omSessionContext"))
      if (line.starts_with("Действие [восстановить: ") && line.ends_with(reason)) return true;
    return false;
  }
  // Commits (with a recorded action, so that the transaction is not discarded as empty)
  // and opens the next modify transaction.
  void Next(bool tolerant = false) {
    test::TTestAction mark("mark", 0, 0);
    Context().ExecuteAction(mark);
    Engine().EndModify(true);
    Engine().BeginModify(0, tolerant, 0.0);
  }

  TAttr* n_ = nullptr;
  TAttr* s_ = nullptr;
  TAttr* ref_ = nullptr;
  TAttr* refs_ = nullptr;
  TAttr* late_ = nullptr;  // of the root object
  TType* pos_ = nullptr;
  TAttr* posAttr_ = nullptr;
  TType* u_ = nullptr;
  TType* v_ = nullptr;
  TAttr* us_ = nullptr;  // of the root object
  TAttr* vs_ = nullptr;
  TTestBin* bin_ = nullptr;               // the engine's
  TWatchedDataEngine* watched_ = nullptr;  // the engine's
  uint32_t nextIdo_ = 100;
};

TEST_F(ObjectLifecycleTest, CreatingInitialisesTheObjectAndMakesItCurrent) {
  Engine().BeginModify(0, false, 0.0);
  // The count is kept on the type and not on the transaction, so it is compared with its value
  // just before the creation.
  const int32_t before = type_->CreatedCount();
  const uint32_t ido = NewW();
  ASSERT_NE(Context().GetCurrentObject(), nullptr);
  EXPECT_EQ(Context().GetCurrentObject()->GetIdo(), ido);
  std::unique_ptr<TStructValImpl> object = Obj(ido);
  EXPECT_EQ(object->GetState(n_->IDA, 0), vsEmpty) << "never written becomes empty";
  EXPECT_EQ(object->GetState(refs_->IDA, 0), vsEmpty);
  EXPECT_EQ(type_->CreatedCount(), before + 1);
  Data().SetTypeAttr(*object, *type_);
  EXPECT_EQ(Get(*object, *type_->TypeAttr()), type_->IDT);
  EXPECT_EQ(object->GetType(), type_);
  // No type 9999 is declared, so creation fails on looking up the type.
  EXPECT_EQ(ErrorOf([&] { Data().CreateNewObject(9999, 0); }), "тип не найден: idt=9999"_cp);
}

TEST_F(ObjectLifecycleTest, TheRootListsTheObjectsOfATypeUnlessTheModelKeepsTheList) {
  Engine().BeginModify(0, false, 0.0);
  // The root object must exist before the first U is created, because the list that the new object
  // joins is an element of it.
  TStructValImpl::CreateNewObject(*Engine().GetDeclaration()->GetType(30), kRootObjectIdo);
  auto listed = [&](const TAttr& list) {
    std::vector<uint32_t> idos;
    // The node is fetched afresh at each call, so the lambda shows the list as it stands after the
    // latest step.
    std::unique_ptr<TCustomVal> node = Obj(kRootObjectIdo)->GetAttrVal(list.IDA, 0);
    auto& values = dynamic_cast<TListVal&>(*node);
    for (int32_t i = 0; i < values.Count(); ++i) {
      values.SetPosition(i);
      idos.push_back(dynamic_cast<const TAtomDataAddr&>(*values.GetValueAtom()).GetIdo());
    }
    return idos;
  };
  const uint32_t first = Data().CreateNewObject(u_->IDT, 100);
  const uint32_t second = Data().CreateNewObject(u_->IDT, 101);
  Data().CreateNewObject(v_->IDT, 102);
  Run<TActionDObjDelete>(first);
  EXPECT_EQ(listed(*us_), (std::vector<uint32_t>{first, second})) << "a deleted object stays";
  EXPECT_TRUE(listed(*vs_).empty());
  // Dropping the object, unlike deleting it, takes it off the root's list: {100, 101} becomes
  // {101}.
  Data().DisappearObject(first);
  EXPECT_EQ(listed(*us_), (std::vector<uint32_t>{second}));
}

TEST_F(ObjectLifecycleTest, ObjectActionsCreateAgainAfterResetAndSkipASetCurrentWithoutEffect) {
  Engine().BeginModify(0, false, 0.0);
  TActionCreateNewObject stored;
  stored.SetTypeId(type_->IDT);
  stored.SetIdo(57);
  TCellPtr saved = stored.SaveToCellObj();
  TActionCreateNewObject create;
  // Executing the loaded copy must create exactly object 57, which shows that both the type and
  // the chosen IDO survive the round trip through a cell.
  TCustomTransactionAction::LoadFromCellObj(create, saved.get());
  Context().ExecuteAction(create);
  EXPECT_EQ(create.Ido(), 57u);
  EXPECT_TRUE(Context().IsObjectAlive(57));
  // Without the reset the action would still hold 57. After it the next execution picks an IDO of
  // its own.
  create.Reset();
  Context().ExecuteAction(create);
  EXPECT_NE(create.Ido(), 57u);
  EXPECT_TRUE(Context().IsObjectAlive(create.Ido()));

  const int32_t recorded = Context().Transaction()->MainList().Count();
  TActionDObjSetCurrent same;
  same.SetObjAddr(Addr(create.Ido()));
  // Creating the object has already made it current, so this action changes nothing and the main
  // list must keep its length.
  Context().ExecuteAction(same);
  EXPECT_TRUE(same.NoEffect);
  EXPECT_EQ(Context().Transaction()->MainList().Count(), recorded) << "not recorded";
}

TEST_F(ObjectLifecycleTest, ADeleteAndARestoreInsideOneActionCancelOut) {
  Engine().BeginModify(0, false, 0.0);
  const uint32_t ido = NewW();
  Next();
  int32_t left = -1;
  std::string twice;
  test::TTestAction action("both", 0, 0);
  test::TTestAction::OnExecute = [&](test::TTestAction&) {
    Data().DeleteObject(*Addr(ido), dmNormal);
    Data().RestoreObject(*Addr(ido));
    // Counted while the action is still running, when its own list is on top of the stack. The
    // restore must have removed the entry the delete put there, leaving 0.
    left = Context().CurrentBlock().ActionStack().TopList()->Count();
    std::unique_ptr<TStructValImpl> object = Obj(ido);
    Data().AddObjectStateChangeAction(*object, true);
    // Two state changes in the same direction for one object cannot follow each other, so the
    // second is an algorithmic error. The opposite change after it cancels the first, and the
    // action again ends with nothing to apply.
    twice = ErrorOf([&] { Data().AddObjectStateChangeAction(*object, true); });
    Data().AddObjectStateChangeAction(*object, false);
  };
  Context().ExecuteAction(action);
  EXPECT_EQ(left, 0);
  EXPECT_NE(twice.find("AddObjectStateChangeAction"), std::string::npos) << twice;
  EXPECT_NE(twice.find("Алгоритмическая ошибка"_cp), std::string::npos);
  EXPECT_FALSE(Deleted(ido));
  EXPECT_EQ(Flag(ido, kObjRecDeleted), 0);
  EXPECT_TRUE(bin_->Idos.empty());
}

TEST_F(ObjectLifecycleTest, TheUsersDeleteMarksTheRecordAndBinsTheObjectAndDestroyTakesItOut) {
  Engine().BeginModify(0, false, 0.0);
  const uint32_t a = NewW();
  const uint32_t b = NewW();
  // The reference from a to b, with dtDelete as its trigger, carries the deletion of a on to b, so
  // one user action yields both a user's delete and an automatic one.
  Link(a, b);
  ref_->DelTrigger = dtDelete;
  Next();
  Run<TActionDObjDelete>(a);
  EXPECT_TRUE(Deleted(a));
  EXPECT_EQ(Flag(a, kObjRecDeleted), 1);
  EXPECT_EQ(Flag(a, kObjRecAutoDeleted), 0) << "deleted by the user's action";
  EXPECT_EQ(Flag(a, kObjRecInRecycleBin), 1);
  EXPECT_TRUE(Deleted(b)) << "dtDelete";
  EXPECT_EQ(Flag(b, kObjRecAutoDeleted), 1) << "deleted by the triggers of another deletion";
  EXPECT_EQ(bin_->Idos, (std::vector<uint32_t>{a, b}));

  // Destroying a takes it out of the bin and marks it destroyed, but leaves b, which is only
  // deleted, in the bin.
  Run<TActionDObjDestroy>(a);
  EXPECT_EQ(Flag(a, kObjRecInRecycleBin), 0);
  EXPECT_EQ(Flag(a, kObjRecDestroyed), 1);
  EXPECT_EQ(bin_->Idos, (std::vector<uint32_t>{b}));
  // A live object is deleted on the way and never reaches the bin: it stays a tombstone.
  const uint32_t c = NewW();
  Run<TActionDObjDestroy>(c);
  EXPECT_TRUE(Deleted(c));
  EXPECT_EQ(Flag(c, kObjRecDestroyed), 1);
  EXPECT_EQ(bin_->Idos, (std::vector<uint32_t>{b}));

  std::unique_ptr<TAtomDataAddr> embedded = Addr(a);
  // A step into N turns the address of a whole object into one of a part of it, which cannot be
  // destroyed on its own.
  embedded->AddStepOf(static_cast<uint16_t>(n_->IDA), 0, 0);
  EXPECT_EQ(ErrorOf([&] { Data().DestroyObject(*embedded); }),
            "попытка перевести в состояние \"уничтожен\" вложенный объект"_cp);
  uint8_t kind = 0;
  // This transaction is not tolerant, so the refused restore arrives as an exception and its text
  // and kind can be checked directly.
  EXPECT_EQ(TransactErrorOf([&] { Run<TActionDObjRestore>(a); }, &kind),
            "попытка восстановления уничтоженного объекта"_cp);
  EXPECT_EQ(kind, 1);
}

TEST_F(ObjectLifecycleTest, TwoObjectsThatOwnEachOtherAreDeletedOnceEach) {
  Engine().BeginModify(0, false, 0.0);
  const uint32_t a = NewW();
  const uint32_t b = NewW();
  Link(a, b);
  // Closes the circle: deleting a leads to b, and b leads back to a, which is already being
  // deleted. The walk must stop there instead of running on.
  Link(b, a);
  ref_->DelTrigger = dtDeleteOwned;
  Next();
  watched_->Deletes.clear();
  Run<TActionDObjDelete>(a);
  // The list holds each call that reached the engine, so a repeated delete of a would show as a
  // third entry even if it had no effect.
  EXPECT_EQ(watched_->Deletes, (std::vector<uint32_t>{a, b}));
  EXPECT_TRUE(Deleted(a));
  EXPECT_TRUE(Deleted(b));
  EXPECT_EQ(bin_->Idos, (std::vector<uint32_t>{a, b}));
}

TEST_F(ObjectLifecycleTest, RestoringChecksReferencesToDestroyedAndDeletedObjects) {
  Engine().BeginModify(0, false, 0.0);
  const uint32_t a = NewW();
  const uint32_t gone = NewW();
  Link(a, gone);
  Next();
  // The object a is deleted first, so its reference stays in place while the target is destroyed,
  // which is the state the restore has to deal with.
  Run<TActionDObjDelete>(a);
  Run<TActionDObjDestroy>(gone);
  Next();
  // Next has committed the preparation and opened an empty transaction; ending it here lets each
  // case below open its own over the same stored state.
  Engine().EndModify(false);

  struct TCase {
    uint8_t lackTrigger;
    std::string error;  // empty: the restore goes through
  };
  const std::vector<TCase> cases = {
      {0, "объект по ссылке уничтожен, заданный триггер (Nothing) не обеспечивает ссылочной "
          "целостности => восстановление прервано"_cp},
      {1, "объект по ссылке уничтожен => восстановление прервано в соответствии с триггером"_cp},
      {2, ""},
      {3, "объект по ссылке уничтожен, заданный триггер (Restore) некорректен впринципе для "
          "данной ситуации => восстановление прервано"_cp},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.lackTrigger);
    // The trigger decides what a reference to a destroyed object does to the restore: 2 clears the
    // reference and goes on, while 0, 1 and 3 refuse, each with its own message.
    ref_->RstrLackTrgr = c.lackTrigger;
    // Tolerant, so that a refusal comes back as false with a log line and the loop can go on to
    // check the state left behind.
    Engine().BeginModify(0, true, 0.0);
    if (c.error.empty()) {
      EXPECT_TRUE(Run<TActionDObjRestore>(a));
      EXPECT_FALSE(Deleted(a));
      EXPECT_EQ(RefOf(a), 0u) << "the reference to the destroyed object is cleared";
      EXPECT_TRUE(std::find(bin_->Idos.begin(), bin_->Idos.end(), a) == bin_->Idos.end());
    } else {
      EXPECT_FALSE(Run<TActionDObjRestore>(a)) << "refused and rolled back";
      EXPECT_TRUE(Deleted(a));
      EXPECT_EQ(RefOf(a), gone);
      EXPECT_TRUE(RefusalLogged(c.error));
    }
    // The rollback undoes even a successful restore, so the next case again finds a deleted and
    // still referring to the destroyed object.
    Engine().EndModify(false);
  }

  // A reference to a deleted object: the restore trigger decides.
  ref_->RstrLackTrgr = 2;
  Engine().BeginModify(0, true, 0.0);
  const uint32_t deleted = NewW();
  const uint32_t b = NewW();
  Link(b, deleted);
  Next(true);
  Run<TActionDObjDelete>(b);
  Run<TActionDObjDelete>(deleted);
  // Commits both deletions, so that the rollback after trigger 2 returns to this point, with b
  // still referring to the deleted object, before trigger 3 is tried.
  Next(true);
  ref_->RstrDelTrgr = 1;
  EXPECT_FALSE(Run<TActionDObjRestore>(b));
  EXPECT_TRUE(Deleted(b));
  EXPECT_TRUE(RefusalLogged(
      "объект по ссылке удален, восстановление прервано в соответствии с триггером"_cp));
  ref_->RstrDelTrgr = 2;
  // The refused attempt above undid only its own action, so the same transaction can try again
  // with another trigger.
  EXPECT_TRUE(Run<TActionDObjRestore>(b));
  EXPECT_EQ(RefOf(b), 0u) << "the reference to the deleted object is cleared";
  EXPECT_TRUE(Deleted(deleted));
  Engine().EndModify(false);
  Engine().BeginModify(0, true, 0.0);
  ref_->RstrDelTrgr = 3;
  // With trigger 3 the target is brought back as well, and the reference is kept instead of
  // cleared.
  EXPECT_TRUE(Run<TActionDObjRestore>(b));
  EXPECT_FALSE(Deleted(deleted)) << "restored with the referring object";
  EXPECT_EQ(RefOf(b), deleted);
  Engine().EndModify(false);
}

TEST_F(ObjectLifecycleTest, RestoringShowsAgainWhatUnhookingHid) {
  Engine().BeginModify(0, false, 0.0);
  const uint32_t a = NewW();
  const uint32_t b = NewW();
  Link(a, b);
  ref_->DelTrigger = dtUnhooking;
  Next();
  Run<TActionDObjDelete>(a);
  // Unhooking hides the reference but keeps its value: after the restore the flag is down and Ref
  // gives b again, with nothing having rewritten it.
  EXPECT_TRUE(Obj(a)->GetValueStateFlag(ref_->IDA, 0));
  EXPECT_FALSE(Deleted(b));
  Run<TActionDObjRestore>(a);
  EXPECT_FALSE(Obj(a)->GetValueStateFlag(ref_->IDA, 0));
  EXPECT_EQ(RefOf(a), b);

  // A hidden reference to an object deleted meanwhile is cleared without events.
  Run<TActionDObjDelete>(a);
  Run<TActionDObjDelete>(b);
  ref_->RstrDelTrgr = 2;
  // Restoring with trigger 2 both clears the reference and takes off the hidden flag, and b stays
  // deleted.
  Run<TActionDObjRestore>(a);
  EXPECT_EQ(RefOf(a), 0u);
  EXPECT_FALSE(Obj(a)->GetValueStateFlag(ref_->IDA, 0));
  EXPECT_TRUE(Deleted(b));
}

TEST_F(ObjectLifecycleTest, RestoringTakesAListsReferenceToADestroyedObjectOut) {
  Engine().BeginModify(0, false, 0.0);
  const uint32_t a = NewW();
  const uint32_t gone = NewW();
  const uint32_t kept = NewW();
  LinkAll(a, {gone, kept});
  refs_->RstrLackTrgr = 2;
  Next();
  Run<TActionDObjDelete>(a);
  Run<TActionDObjDestroy>(gone);
  // For a list, trigger 2 removes just the entry that points to the destroyed object: {gone, kept}
  // becomes {kept}, where a plain reference would be emptied.
  Run<TActionDObjRestore>(a);
  std::unique_ptr<TStructValImpl> object = Obj(a);
  std::unique_ptr<TCustomVal> node = object->GetAttrVal(refs_->IDA, 0);
  auto& list = dynamic_cast<TListVal&>(*node);
  ASSERT_EQ(list.Count(), 1);
  // The list reads its value at a current position, so it is set to the first entry before the
  // atom is taken.
  list.First();
  EXPECT_EQ(dynamic_cast<const TAtomDataAddr&>(*list.GetValueAtom()).GetIdo(), kept);
}

TEST_F(ObjectLifecycleTest, UndoingClearsTheReferencesOfTheDeletedObject) {
  Engine().BeginModify(0, false, 0.0);
  const uint32_t a = NewW();
  const uint32_t b = NewW();
  Link(a, b);
  ref_->DelTrigger = dtUndoing;
  Next();
  Run<TActionDObjDelete>(a);
  // Unlike unhooking, undoing removes the value itself. The object referred to is not deleted
  // along with a.
  EXPECT_EQ(RefOf(a), 0u);
  EXPECT_FALSE(Deleted(b));
}

TEST_F(ObjectLifecycleTest, DroppingTakesTheListsAlongAndASecondDropOnlyWarns) {
  Engine().BeginModify(0, false, 0.0);
  // The IDO is fixed because the warning checked at the end contains it.
  NewW(5);
  const uint32_t other = NewW();
  const uint32_t idl = LinkAll(5, {other});
  ASSERT_NE(idl, 0u);
  // The embedded structure's own list goes too.
  std::unique_ptr<TAtomDataAddr> inner = Addr(5);
  inner->AddStepOf(static_cast<uint16_t>(posAttr_->IDA), 0, 0);
  std::unique_ptr<TStructValImpl> embedded = TStructValImpl::CreateEmpty(std::move(inner), pos_);
  // The embedded value needs its type number before it is written into object 5 and stepped into;
  // the check on the stepped object's type confirms that it is seen as P.
  embedded->WriteValue(1, 0, test::NumberNode(number_, pos_->IDT).get());
  Obj(5)->WriteValue(posAttr_->IDA, 0, embedded.get());
  std::unique_ptr<TStructValImpl> stepped = Obj(5)->CreateStepInto(posAttr_->IDA, 0);
  ASSERT_EQ(stepped->GetType(), pos_);
  const uint32_t innerIdl = AddToList(*stepped, 4, {other});
  ASSERT_NE(innerIdl, 0u);
  // Lets go of the stepped object before Next ends the transaction it was read in.
  stepped.reset();
  Next();
  for (uint32_t list : {idl, innerIdl})
    ASSERT_TRUE(Engine().ObjService()->ObjExists(Context().CurrentBlock().State(), list)) << list;
  TDisappearObj drop;
  drop.SetIdo(5);
  Context().ExecuteAction(drop);
  EXPECT_FALSE(Context().IsObjectAlive(5));
  // Outer lists are stored as objects with their own ids, so dropping object 5 has to remove both,
  // while the object they refer to stays.
  EXPECT_FALSE(Engine().ObjService()->ObjExists(Context().CurrentBlock().State(), idl));
  EXPECT_FALSE(Engine().ObjService()->ObjExists(Context().CurrentBlock().State(), innerIdl));
  EXPECT_TRUE(Context().IsObjectAlive(other));
  // The same action is run again on an object that is already gone; it must not raise, and only
  // the log shows the repeat.
  Context().ExecuteAction(drop);
  EXPECT_TRUE(Logged("omDataEngine", "WARNING! Повторная команда на уничтожение объекта IDO = 5"));
}

TEST_F(ObjectLifecycleTest, FillEmptyCreatesAndLinksTheMissingObjectOnce) {
  Engine().BeginModify(0, false, 0.0);
  const uint32_t a = NewW();
  Next();
  // Recorded are only the actions of registered classes.
  for (const TTransactionActionClass* kind :
       {&TActionCreateNewObject::StaticClass(), &TActionDObjSetCurrent::StaticClass(),
        &TActionSetAtomValue::StaticClass(), &TActionFillEmpty::StaticClass()})
    TransactionActionList()->Register(*kind);
  TActionFillEmpty fill;
  fill.SetObjAddr(Addr(a));
  // The path has a single step into Ref; the two lists run in parallel, one index for each step.
  fill.SetPath(TAtomPath::CreateSteps({static_cast<uint16_t>(ref_->IDA)}, {0}));
  Context().ExecuteAction(fill);
  EXPECT_FALSE(fill.NoEffect);
  const uint32_t made = RefOf(a);
  EXPECT_NE(made, 0u);
  EXPECT_TRUE(Context().IsObjectAlive(made));
  const TActionList& main = Context().Transaction()->MainList();
  // Entries are numbered from 1, so Count() itself is the number of the last action, the fill. Its
  // nested list holds what it did on the way.
  ASSERT_TRUE(main.HasNested(main.Count()));
  EXPECT_EQ(main.NestedList(main.Count())->Count(), 3) << "create, set current, link";
  TActionFillEmpty again;
  again.SetObjAddr(Addr(a));
  again.SetPath(TAtomPath::CreateSteps({static_cast<uint16_t>(ref_->IDA)}, {0}));
  Context().ExecuteAction(again);
  // The reference is already filled, so the second fill creates nothing and Ref keeps the object
  // made by the first.
  EXPECT_TRUE(again.NoEffect);
  EXPECT_EQ(RefOf(a), made);
}

TEST_F(ObjectLifecycleTest, ANewStoreGetsTheRootTheMetadataAndTheReservedObject) {
  Engine().BeginModify(0, false, 0.0);
  ASSERT_TRUE(Context().IsStateNumberOne());
  TCellPtr meta(StrToCell("meta"));
  Data().StartNewMetadata(meta.get(), CellGetDataSize(meta.get()));
  for (uint32_t ido : {kRootObjectIdo, kMetadataObjectIdo, kReservedObjectIdo})
    EXPECT_TRUE(Context().IsObjectAlive(ido)) << ido;
  EXPECT_EQ(TObjRecord(Obj(kRootObjectIdo)->GetRecordPtr()).Idt(), 30u) << "the superclass";
  // The three bootstrap objects take the ids up to 3, so the last id shows that nothing else was
  // created.
  EXPECT_EQ(Context().CurrentBlock().State().GetLastObjId(), 3u);

  // After new metadata only the late-filled reference with an inverse is initialised.
  std::vector<int32_t> initialised;
  // The lambda captures nothing so that it can serve as a plain function pointer; the vector is
  // passed as the receiver and cast back inside.
  Data().SetDebugHandler(
      [](void* receiver, const TDEDebugEvent& event) {
        if (event.kind == 5 && event.begin == 1 && event.Address() != nullptr &&
            event.Address()->GetIdo() == kRootObjectIdo)
          static_cast<std::vector<int32_t>*>(receiver)->push_back(event.ida);
      },
      &initialised);
  Data().AfterNewMetadata();
  // The handler holds a pointer to a local vector, so it is removed before the test ends.
  Data().SetDebugHandler(nullptr, nullptr);
  EXPECT_EQ(initialised, (std::vector<int32_t>{late_->IDA}));
}

TEST_F(ObjectLifecycleTest, ThreadsCreateAndDeleteOnTheirOwnContextsAndEveryCreationCounts) {
  const int32_t before = type_->CreatedCount();
  constexpr int kThreads = 4;
  constexpr int kObjects = 25;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      try {
        for (int i = 0; i < kObjects; ++i) {
          // Each thread gets its own range: thread 0 uses 1000 to 1024 and thread 3 uses 1075 to
          // 1099. Passing the IDO also keeps the threads away from the fixture's unguarded
          // counter.
          const uint32_t ido = static_cast<uint32_t>(1000 + t * kObjects + i);
          Engine().BeginModify(0, false, 0.0);
          NewW(ido);
          TActionDObjDelete del;
          del.SetObjAddr(Addr(ido));
          ThreadContextImpl().ExecuteAction(del);
          if (!Deleted(ido) || Flag(ido, kObjRecDeleted) != 1) ++failures;
          test::TTestAction mark("mark", 0, 0);  // a recorded action: the commit is kept
          ThreadContextImpl().ExecuteAction(mark);
          Engine().EndModify(true);
        }
      } catch (const std::exception&) {
        ++failures;
        // A thread that failed in the middle still has its transaction open, so it is rolled back
        // here. The check is needed because the failure may have come with no transaction open.
        if (CurrentSessionContext() != nullptr) Engine().EndModify(false);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // Four threads with 25 objects each must add exactly 100; a lower number would mean that
  // increments were lost between threads.
  EXPECT_EQ(type_->CreatedCount(), before + kThreads * kObjects);
  // The check runs on the main thread in a read transaction of its own, so it sees what the
  // threads committed.
  Engine().BeginRead(0, 0);
  for (uint32_t ido = 1000; ido < 1000 + kThreads * kObjects; ++ido) EXPECT_TRUE(Deleted(ido)) << ido;
  Engine().EndRead();
}

// Object 10 lists 20 and 21; each has N = 3 and so S = 3.
TEST_F(ObjectLifecycleTest, PathElementsAreRecalculatedAndCleared) {
  Engine().BeginModify(0, false, 0.0);
  for (uint32_t ido : {10u, 20u, 21u}) NewW(ido);
  LinkAll(10, {20, 21});
  // Set goes through propagation, so each S becomes 3 without being written here.
  for (uint32_t ido : {20u, 21u}) Set(*Obj(ido), *n_, 3);
  for (uint32_t ido : {20u, 21u}) {
    EXPECT_EQ(Get(*Obj(ido), *s_), 3);
    // Writes 0 over the sum without propagation, so that S disagrees with N and a later 3 can only
    // come from the recalculation.
    Obj(ido)->WriteValue(s_->IDA, 0, test::NumberNode(number_, 0).get());
  }
  const std::unique_ptr<TAtomPath> toS =
      TAtomPath::CreateSteps({static_cast<uint16_t>(refs_->IDA), static_cast<uint16_t>(s_->IDA)}, {0, 0});
  // The last argument limits the call to elements of one type. Type 30 is the root object's class
  // and the listed objects are of W, so both sums stay 0.
  Data().RecalcPathElems(*Addr(10), *toS, 30);
  for (uint32_t ido : {20u, 21u}) EXPECT_EQ(Get(*Obj(ido), *s_), 0) << "W is no superclass";
  Data().RecalcPathElems(*Addr(10), *toS, type_->IDT);
  for (uint32_t ido : {20u, 21u}) EXPECT_EQ(Get(*Obj(ido), *s_), 3) << ido;

  const std::unique_ptr<TAtomPath> toN =
      TAtomPath::CreateSteps({static_cast<uint16_t>(refs_->IDA), static_cast<uint16_t>(n_->IDA)}, {0, 0});
  // With 0 as the type both listed objects are reached. Clearing N is a change that propagates, so
  // each S falls from 3 to 0 without a recalculation being asked for.
  Data().ClearPathElems(*Addr(10), *toN, 0);
  for (uint32_t ido : {20u, 21u}) {
    EXPECT_EQ(Obj(ido)->GetState(n_->IDA, 0), vsEmpty) << ido;
    EXPECT_EQ(Get(*Obj(ido), *s_), 0) << "the sum lost the cleared value";
  }
}

}  // namespace
}  // namespace zn
