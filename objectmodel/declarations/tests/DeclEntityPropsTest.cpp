// Entity property records: reading an entity into a record, the change tests, applying
// a record back (functionals kept or rebuilt, steps found again, access records), and
// the functional records.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omDeclEntityProps.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/declarations/tests/FuncTestRegistry.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {
namespace {

using test::AddAttr;
using test::AddSocket;
using test::AddType;
using test::ErrorOf;
using test::ErrorOfClass;
using test::TInFunc_AtomBack;
using test::TInFunc_Deleted;
using test::TInFunc_Direct;
using test::TOutFunc_EqualWithKeyAndLogicLocker;

std::string ParamText(const TFunctional* func, int32_t n) {
  const auto* ex = dynamic_cast<const TFuncEx*>(func);
  const TAtomValue* param = ex != nullptr ? ex->GetParam(n) : nullptr;
  return param != nullptr ? param->GetAsString() : "<none>";
}

// Person (a class), Head (a structure with "who", a Person) and Doc (a class whose
// attributes are "head", a Head, "sum" and "note"), each with sockets; two roles. The
// test functional registry is installed.
class PropsTest : public test::FuncRegistryTest {
 protected:
  void SetUp() override {
    FuncRegistryTest::SetUp();
    // The count is taken before a test sets any icon and is compared in TearDown, once the
    // declaration is gone.
    cells_ = CellHeapBlockCount();
    // Types are numbered in order of creation: Person 1, Head 2, Doc 3 with Person as its
    // ancestor. Doc's slots follow the same way, head 1, sum 2, note 3, and records refer to
    // entities by these numbers.
    person_ = AddType(decl_, "Person", tkClass);
    person_->GUID = "{PERSON}";
    head_ = AddType(decl_, "Head", tkStruct);
    doc_ = AddType(decl_, "Doc", tkClass, {1});
    doc_->GUID = "{DOC}";
    who_ = AddAttr(*head_, "who", person_);
    whoSocket_ = AddSocket(*who_);
    headAttr_ = AddAttr(*doc_, "head", head_);
    sum_ = AddAttr(*doc_, "sum", person_);
    note_ = AddAttr(*doc_, "note", person_);
    AddSocket(*headAttr_);
    AddSocket(*sum_);
    // "sum" gets two sockets: the socket tests read their record from this second one and apply it
    // to the blank first one.
    sumSocket_ = AddSocket(*sum_);
    AddSocket(*note_);
    for (const char* name : {"Clerk", "Boss"}) {
      auto* role = new TRoleEntity(&decl_);
      role->Name = name;
      role->GUID = std::string("{") + name + "}";
      decl_.Roles().Add(role);
    }
  }
  // The declaration goes first, with the functionals and icons it holds.
  void TearDown() override {
    declaration_.reset();
    // This must follow the reset, because a type that still lived would still hold its icon cell.
    // Records made in a test body are already destroyed here.
    EXPECT_EQ(CellHeapBlockCount(), cells_) << "no icon is left behind";
    FuncRegistryTest::TearDown();
  }

  int64_t cells_ = 0;
  // decl_ is bound to the object behind declaration_, so it has to be declared after it; once
  // TearDown resets the pointer, decl_ and the entity pointers below refer to nothing.
  std::unique_ptr<TDeclaration> declaration_ = std::make_unique<TDeclaration>();
  TDeclaration& decl_ = *declaration_;
  TType* person_ = nullptr;
  TType* head_ = nullptr;
  TType* doc_ = nullptr;
  TAttr* who_ = nullptr;
  TSocket* whoSocket_ = nullptr;
  TAttr* headAttr_ = nullptr;
  TAttr* sum_ = nullptr;
  TAttr* note_ = nullptr;
  TSocket* sumSocket_ = nullptr;
};

// --- Common part -------------------------------------------------------------------

TEST_F(PropsTest, TheCommonPartDecidesChangedBeforeTheEntitysOwnFields) {
  TResourceProps props;
  auto* form = new TResource(&decl_);
  form->Name = "Card";
  doc_->Resources()->Add(rrsBase, form);
  // ReadCommon does not fill Name, so it is set by hand; the resource's own flags and value stay
  // at defaults that a new resource has too.
  props.ReadCommon(*form);
  props.Name = "Card";
  EXPECT_FALSE(props.Changed(*form));
  // isHidden belongs to the common part. Changed looks at that part and at the entity's own
  // fields, Differs at the own fields alone, which is why the two disagree here.
  props.isHidden = true;
  EXPECT_TRUE(props.Changed(*form));
  EXPECT_FALSE(props.Differs(*form));
  props.isHidden = false;
  for (auto change : std::vector<std::function<void(TResourceProps&)>>{
           [](TResourceProps& p) { p.Name = "List"; }, [](TResourceProps& p) { p.ResFlag1 = 1; },
           [](TResourceProps& p) { p.ResFlag2 = 1; }, [](TResourceProps& p) { p.ResValue = 1; }}) {
    TResourceProps changed;
    changed.ReadCommon(*form);
    changed.Name = "Card";
    change(changed);
    EXPECT_TRUE(changed.Changed(*form));
  }

  // ApplyCommon never replaces a UID.
  const int32_t uid = form->UID;
  // form has a UID already and keeps it, though isDeleted is written in the same call. fresh has
  // none yet and takes uid + 100.
  props.UID = uid + 100;
  props.isDeleted = true;
  props.ApplyCommon(*form);
  EXPECT_EQ(form->UID, uid);
  EXPECT_TRUE(form->isDeleted);
  TResource fresh;
  props.ApplyCommon(fresh);
  EXPECT_EQ(fresh.UID, uid + 100);
  EXPECT_EQ(ErrorOfClass<EInvalidCast>([&] { props.Differs(*doc_); }), "Invalid class typecast");
}

// --- Types -------------------------------------------------------------------------

TEST_F(PropsTest, ATypeRecordReadFromATypeAndAppliedToAnotherMakesItTheSame) {
  doc_->Exactness = 3;
  doc_->PriorAnc = 1;
  doc_->IOMask = "mask";
  doc_->Task = "task";
  // The type holds pointers to its attributes and the record holds slot numbers, so ReadFrom must
  // turn note_ into 3 and sum_ into 2.
  doc_->NameAttr = note_;
  doc_->PrimaryAttr = sum_;
  for (const char* name : {"Card", "List"}) {
    auto* form = new TResource(&decl_);
    form->Name = name;
    doc_->Resources()->Add(rrsBase, form);
  }
  // Form numbers are positions in the type's resources counted from 1: Card is 1, List is 2.
  doc_->FormCreate = 1;
  doc_->FormList = 2;
  const uint8_t iconBytes[] = {1, 2, 3};
  // The type takes the cell over; nothing here frees it, and TearDown's count relies on that.
  doc_->SetIcon(CellCreate(CELL_NONE, iconBytes, 3));

  TTypeProps props;
  props.ReadFrom(*doc_);
  EXPECT_FALSE(props.Changed(*doc_));
  EXPECT_EQ(props.NameAttr, 3);
  EXPECT_EQ(props.PrimaryAttr, 2);
  EXPECT_EQ(props.Ancestors->Count(), 1);
  props.isHidden = true;
  EXPECT_TRUE(props.Changed(*doc_));
  EXPECT_FALSE(props.Differs(*doc_));
  props.isHidden = false;

  // Another class with the same slots takes every property.
  TType* copy = AddType(decl_, "Copy", tkClass);
  // The record's numbers are looked up in the receiving type, so it needs at least three
  // attributes for NameAttr 3 and two resources for FormList 2.
  for (const char* name : {"a", "b", "c"}) AddAttr(*copy, name);
  for (int i = 0; i < 2; ++i) copy->Resources()->Add(rrsBase, new TResource(&decl_));
  props.ApplyTo(decl_, *copy);
  EXPECT_EQ(copy->Name, "Doc");
  EXPECT_EQ(copy->NameAttr, copy->Attrs()->GetAttr(3));
  EXPECT_EQ(copy->FormList, 2);
  EXPECT_NE(copy->Icon(), doc_->Icon());
  EXPECT_TRUE(CellEqual(copy->Icon(), props.GetIcon()));
  EXPECT_EQ(TTypeList::Text(&copy->Ancestors()), "1=Person  ");
  EXPECT_FALSE(props.Differs(*copy));

  // Every property counts in Differs.
  const std::vector<std::function<void(TTypeProps&)>> changes = {
      [](TTypeProps& p) { p.Name = "X"; },
      [](TTypeProps& p) { p.Kind = tkStruct; },
      [](TTypeProps& p) { p.Ancestors->AddIDT(2); },
      [](TTypeProps& p) { p.Exactness = 4; },
      [](TTypeProps& p) { p.SetIcon(nullptr); },
      [](TTypeProps& p) { p.NameAttr = 1; },
      [](TTypeProps& p) { p.PrimaryAttr = 0; },
      [](TTypeProps& p) { p.FormCreate = 0; },
      [](TTypeProps& p) { p.FormModify = 1; },
      [](TTypeProps& p) { p.FormList = 1; },
      [](TTypeProps& p) { p.FormSelect = 2; },
      [](TTypeProps& p) { p.IOMask = ""; },
      [](TTypeProps& p) { p.Task = ""; },
      [](TTypeProps& p) { p.GUID = "{X}"; },
      [](TTypeProps& p) { p.PriorAnc = 0; },
  };
  // Each round reads the record afresh, so exactly one field is off, and a field that Differs left
  // out would show up under its index.
  for (size_t i = 0; i < changes.size(); ++i) {
    TTypeProps changed;
    changed.ReadFrom(*doc_);
    changes[i](changed);
    EXPECT_TRUE(changed.Differs(*doc_)) << "change " << i;
  }
}

TEST_F(PropsTest, ATypeRecordNamingASlotTheTypeLacksLeavesTheTypeAsItWas) {
  TTypeProps props;
  props.SetMain("Renamed", tkStruct, person_, 2, 0);
  EXPECT_EQ(props.Ancestors->First()->IDT, 1);
  props.NameAttr = 9;
  // Doc has three slots, so 9 is out of range. The number is looked up before the name is written,
  // so the type is still called "Doc" after the error.
  EXPECT_NE(ErrorOfClass<EListError>([&] { props.ApplyTo(decl_, *doc_); }), "<no error>");
  EXPECT_EQ(doc_->Name, "Doc");
  props.NameAttr = 0;
  props.FormCreate = 1;
  EXPECT_NE(ErrorOfClass<EListError>([&] { props.ApplyTo(decl_, *doc_); }), "<no error>");
  props.FormCreate = 0;
  // With both numbers back at 0 the record goes through; 0 stands for no attribute and yields a
  // null NameAttr.
  props.ApplyTo(decl_, *doc_);
  EXPECT_EQ(doc_->Name, "Renamed");
  EXPECT_EQ(doc_->Kind, tkStruct);
  EXPECT_EQ(doc_->NameAttr, nullptr);
}

// --- Attributes --------------------------------------------------------------------

class AttrPropsTest : public PropsTest {
 protected:
  // Gives sum_ values other than the defaults in many properties, so that a field skipped while
  // reading, comparing or applying a record shows as a mismatch.
  void SetUp() override {
    PropsTest::SetUp();
    sum_->SetInitFunc(In(20));  // TInFunc_Direct: "=*" and a logic
    sum_->SetCalcFunc(In(80));  // TInFunc_Script: the script text
    static_cast<TFuncEx*>(sum_->CalcFunc())->GetParam(1)->SetAsString("x := 1");
    sum_->KeyType = head_;
    sum_->KeyComplex = 1;
    sum_->KeyEtn = 2;
    sum_->Physic = 0x10;
    sum_->Exactness = 5;
    sum_->ElementCount = 2;
    sum_->ElementNames.SetText("first\r\nsecond");
    sum_->RefDescr.RefCount = 1;
    sum_->RefDescr.Extra[3] = 7;
    sum_->VTL_LEGAL.Add(person_);
    sum_->VTL_TABOO.Add(head_);
    sum_->DelTrigger = dtRestrict;
    sum_->RstrDelTrgr = dtDelete;
    sum_->RstrLackTrgr = dtUndoing;
    sum_->IOMask = "9";
    sum_->Store = sf_dynamic;
    sum_->EVisibility = 1;
    sum_->GUID = "{SUM}";
    for (int32_t bit : {TAttr::isDynamic, TAttr::isLateFill, TAttr::KeyUnique, TAttr::isMount})
      sum_->SetOption(bit, true);
  }
};

TEST_F(AttrPropsTest, ARecordReadFromAnAttributeIsUnchangedUntilAFieldChanges) {
  TAttrProps props;
  props.ReadFrom(*sum_);
  EXPECT_FALSE(props.Changed(*sum_));
  EXPECT_EQ(props.InitFunc->DeclNo, 20);
  EXPECT_EQ(props.CalcFunc->ParamCount(), 1);
  // An attribute without a limiting functional reads as a record with DeclNo 0, not as null, so a
  // test can set its number directly, as one of the changes below does.
  EXPECT_EQ(props.LimitFunc->DeclNo, 0);
  EXPECT_EQ(props.KeyType->IDT, 2);
  // The text is read back from the list of names, which ends each line, hence the line break after
  // "second" that SetUp did not give.
  EXPECT_EQ(props.ElementNames, "first\r\nsecond\r\n");
  props.isHidden = !props.isHidden;
  EXPECT_TRUE(props.Changed(*sum_));

  const std::vector<std::function<void(TAttrProps&)>> changes = {
      [](TAttrProps& p) { p.Name = "X"; },
      [](TAttrProps& p) { p.Physic = 0; },
      [](TAttrProps& p) { p.AType->IDT = 2; },
      [](TAttrProps& p) { p.Exactness = 1; },
      [](TAttrProps& p) { p.isDynamic = false; },
      [](TAttrProps& p) { p.isAutoFill = true; },
      [](TAttrProps& p) { p.isLateFill = false; },
      [](TAttrProps& p) { p.isMount = false; },
      [](TAttrProps& p) { p.InitFunc->DeclNo = 21; },
      [](TAttrProps& p) { p.CalcFunc->GetParam(1)->SetAsString("x := 2"); },
      [](TAttrProps& p) { p.LimitFunc->DeclNo = 1; },
      [](TAttrProps& p) { p.ElementCount = 3; },
      [](TAttrProps& p) { p.ElementNames = "first"; },
      [](TAttrProps& p) { p.SetKeyType(nullptr); },
      [](TAttrProps& p) { p.KeyComplex = 0; },
      [](TAttrProps& p) { p.KeyEtn = 0; },
      [](TAttrProps& p) { p.KeyUnique = false; },
      [](TAttrProps& p) { p.X1.RefCount = 2; },
      [](TAttrProps& p) { p.X1.Extra[3] = 0; },
      [](TAttrProps& p) { p.VTL_LEGAL->Clear(); },
      [](TAttrProps& p) { p.VTL_TABOO->AddIDT(1); },
      [](TAttrProps& p) { p.DelTrigger = dtNothing; },
      [](TAttrProps& p) { p.RstrDelTrgr = dtNothing; },
      [](TAttrProps& p) { p.RstrLackTrgr = dtNothing; },
      [](TAttrProps& p) { p.IOMask = ""; },
      [](TAttrProps& p) { p.Store = sf_std; },
      [](TAttrProps& p) { p.EVisibility = 0; },
      [](TAttrProps& p) { p.isObjHEntry = true; },
      [](TAttrProps& p) { p.GUID = ""; },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    TAttrProps changed;
    changed.ReadFrom(*sum_);
    changes[i](changed);
    EXPECT_TRUE(changed.Changed(*sum_)) << "change " << i;
  }
}

TEST_F(AttrPropsTest, ApplyingARecordToAnotherAttributeCopiesItsProperties) {
  const int32_t uid = note_->UID;
  TAttrProps props;
  props.ReadFrom(*sum_);
  props.Name = "note";
  props.GUID = "{0123456789012345678901234567890123}XYZW";  // 40 characters
  props.ApplyTo(decl_, *note_);
  // The GUID is cut to 38 characters on the way in: the braces with 34 digits make 36, so two
  // letters of "XYZW" fit.
  EXPECT_EQ(note_->GUID, "{0123456789012345678901234567890123}XY");
  // The record still holds all 40 characters, so without taking over the shortened GUID Changed
  // would report a difference.
  props.GUID = note_->GUID;
  EXPECT_FALSE(props.Changed(*note_));
  EXPECT_EQ(note_->KeyType, head_);
  EXPECT_EQ(TTypeList::Text(&note_->VTL_LEGAL), "1=Person  ");
  // The line break at the end of the record's text does not make a third, empty name.
  EXPECT_EQ(note_->ElementNames.Count(), 2);
  EXPECT_NE(note_->InitFunc(), sum_->InitFunc()) << "a functional of its own";
  EXPECT_EQ(note_->InitFunc()->ClassType(), TInFunc_Direct::StaticClass());
  EXPECT_EQ(ParamText(note_->CalcFunc(), 1), "x := 1");
  EXPECT_EQ(note_->UID, uid) << "an attribute keeps its UID";
}

TEST_F(AttrPropsTest, AFunctionalOfTheSameDeclarationIsKeptAndGetsTheRecordsParameters) {
  TFunctional* init = sum_->InitFunc();
  TAttrProps props;
  props.ReadFrom(*sum_);
  props.InitFunc->GetParam(1)->SetAsString("=x");
  props.SetCalcFunc(nullptr);  // an empty record: no calculating functional
  props.SetFuncDecl(ifkLimit, 19);
  const int32_t live = test::LiveTestFunctionals();
  props.ApplyTo(decl_, *sum_);
  // Number 20 is unchanged, so the object stays and only its parameter is written, "=*" becoming
  // "=x".
  EXPECT_EQ(sum_->InitFunc(), init);
  EXPECT_EQ(ParamText(init, 1), "=x");
  EXPECT_EQ(sum_->CalcFunc(), nullptr);
  ASSERT_NE(sum_->LimitFunc(), nullptr);
  EXPECT_EQ(sum_->LimitFunc()->ClassType(), TInFunc_Deleted::StaticClass());
  EXPECT_EQ(test::LiveTestFunctionals(), live) << "one freed, one made";

  // Another declaration number replaces the functional.
  props.SetFuncDecl(ifkInit, 21);
  // Clear drops the parameters read from declaration 20 but keeps the new number 21, which decides
  // the class that is created.
  props.InitFunc->Clear();
  props.ApplyTo(decl_, *sum_);
  EXPECT_EQ(sum_->InitFunc()->ClassType(), TInFunc_AtomBack::StaticClass());
}

TEST_F(AttrPropsTest, FunctionalKindsOfTheRecord) {
  TAttrProps props;
  props.SetFuncDecl(ifkNone, 5);
  props.SetFuncDecl(ifkInit, 1);
  props.SetFuncDecl(ifkCalculate, 2);
  props.SetFuncDecl(ifkLimit, 3);
  // The setter refuses ifkCloseCtx, while FuncDeclOfKind answers null for it and refuses 5.
  // ifkNone is accepted by both and stores or finds nothing.
  EXPECT_EQ(ErrorOf([&] { props.SetFuncDecl(ifkCloseCtx, 4); }), "CASE OUT OF RANGE: AKind");
  EXPECT_EQ(TAttrProps::FuncDeclOfKind(props, ifkNone), nullptr);
  EXPECT_EQ(TAttrProps::FuncDeclOfKind(props, ifkCloseCtx), nullptr);
  EXPECT_EQ(TAttrProps::FuncDeclOfKind(props, ifkInit)->DeclNo, 1);
  EXPECT_EQ(TAttrProps::FuncDeclOfKind(props, ifkCalculate)->DeclNo, 2);
  EXPECT_EQ(TAttrProps::FuncDeclOfKind(props, ifkLimit)->DeclNo, 3);
  EXPECT_EQ(ErrorOf([&] { TAttrProps::FuncDeclOfKind(props, 5); }), "CASE OUT OF RANGE: AKind");

  props.SetMain("n", 0x84, head_, 2);
  EXPECT_EQ(props.AType->IDT, 2);
  // The answers come from the number given to SetMain: 0x84 reads as an array and an interval with
  // list kind 0, 0x28 as outer with list kind 2.
  EXPECT_TRUE(props.isArray());
  EXPECT_TRUE(props.isInterval());
  EXPECT_FALSE(props.isOuter());
  EXPECT_EQ(props.ListKind(), 0);
  props.SetMain("n", 0x28, nullptr, 2);
  EXPECT_EQ(props.AType->IDT, 0);
  EXPECT_EQ(props.ListKind(), 2);
  EXPECT_TRUE(props.isOuter());
}

TEST_F(AttrPropsTest, AnAttributeWithoutValueTypeReadsAsTypeZeroAndAppliesAsNone) {
  TAttr* bare = AddAttr(*doc_, "bare");
  TAttrProps props;
  props.ReadFrom(*bare);
  // A missing value type and a missing key type look different in the record: AType is an address
  // with IDT 0, KeyType is null. Applied, both clear the pointer in sum_, which had Person and
  // Head there.
  EXPECT_EQ(props.AType->IDT, 0);
  EXPECT_EQ(props.KeyType, nullptr);
  EXPECT_FALSE(props.Changed(*bare));
  props.ApplyTo(decl_, *sum_);
  EXPECT_EQ(sum_->AType, nullptr);
  EXPECT_EQ(sum_->KeyType, nullptr);
}

// --- Functional records ------------------------------------------------------------

TEST_F(PropsTest, AFunctionalRecordHoldsTheDeclarationNumberAndParameterCopies) {
  // A DeclNo of 0 is the record's form of "no functional": it equals null and creates nothing.
  TFuncProps none;
  EXPECT_TRUE(none.Equals(nullptr));
  none.DeclNo = 20;
  EXPECT_FALSE(none.Equals(nullptr));
  none.ReadFrom(nullptr);
  EXPECT_EQ(none.DeclNo, 0);
  EXPECT_EQ(none.GetFuncClass(), nullptr);
  std::unique_ptr<TFunctional> made;
  EXPECT_EQ(none.CreateFunc(nullptr, nullptr, ifkInit, fkIncoming, made), nullptr);

  std::unique_ptr<TFunctional> direct = In(20);
  TFuncProps props;
  props.ReadFrom(direct.get());
  EXPECT_EQ(props.DeclNo, 20);
  ASSERT_EQ(props.ParamCount(), 2);
  EXPECT_NE(props.GetParam(1), static_cast<TFuncEx*>(direct.get())->GetParam(1));
  EXPECT_TRUE(props.Equals(direct.get()));
  EXPECT_EQ(props.GetFuncClass(), &TInFunc_Direct::StaticClass());
  props.SetParam(2, TAtomLogic::CreateValue(false));
  EXPECT_FALSE(props.Equals(direct.get()));
  EXPECT_NE(ErrorOf([&] { props.SetParam(3, TAtomLogic::CreateValue(false)); }), "<no error>");

  TFuncProps copy;
  copy.Assign(props);
  EXPECT_EQ(copy.DeclNo, 20);
  EXPECT_EQ(copy.GetParam(2)->GetAsString(), props.GetParam(2)->GetAsString());
  EXPECT_NE(copy.GetParam(2), props.GetParam(2));
  copy.Clear();
  EXPECT_FALSE(copy.Equals(direct.get())) << "other parameter count";

  // A new functional from the registry, or the present one, with the record's values.
  TFunctional* result = props.CreateFunc(nullptr, nullptr, ifkInit, fkIncoming, made);
  // With no present functional CreateFunc makes one and leaves its ownership in made; the returned
  // pointer only refers to it.
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(result, made.get());
  EXPECT_TRUE(props.Equals(result));
  // The present functional has the same number, so it is returned itself, with its second
  // parameter overwritten by the record's false. made is emptied by the call, so result, which it
  // owned, is not used after this.
  TFunctional* kept = props.CreateFunc(direct.get(), nullptr, ifkInit, fkIncoming, made);
  EXPECT_EQ(kept, direct.get());
  EXPECT_EQ(made, nullptr);
  EXPECT_TRUE(props.Equals(direct.get()));
  props.DeclNo = 55;  // no such declaration in the registry
  // Number 55 does not match the present functional's 20, so that one cannot be reused, and the
  // registry has nothing to create.
  EXPECT_EQ(props.CreateFunc(direct.get(), nullptr, ifkInit, fkIncoming, made), nullptr);
}

// --- Roles -------------------------------------------------------------------------

TEST_F(PropsTest, ApplyingARoleRecordWritesEveryAccessEntryWithItsValue) {
  TRoleEntity& clerk = *decl_.Roles().GetRole(1);
  // This entry is there before the record is applied; the count of 3 afterwards shows that it was
  // dropped and not added to.
  clerk.AddAccess(new TAccessInfo(9, person_, 9));
  TRoleProps props;
  props.Name = "Clerk";
  props.GUID = "{Clerk}";
  props.AddAccess(std::make_unique<TRoleAccessRec>(1, 2, "{DOC}", 5));
  props.AddAccess(std::make_unique<TRoleAccessRec>(3, 4, "{Boss}", 0));
  props.AddAccess(std::make_unique<TRoleAccessRec>(5, 6, "{NOBODY}", 9));
  props.ApplyTo(decl_, clerk);
  ASSERT_EQ(clerk.AccessCount(), 3);
  // Subjects are found by GUID among types and roles alike. "{NOBODY}" matches neither; its entry
  // is still written, with a null subject.
  const TDeclEntity* subjects[] = {doc_, decl_.Roles().GetRole(2), nullptr};
  const int32_t values[] = {5, 0, 9};
  for (int32_t i = 1; i <= 3; ++i) {
    const TAccessInfo& info = *clerk.GetAccess(i);
    EXPECT_EQ(info.AccessKind, 2 * i - 1);
    EXPECT_EQ(info.AccessOption, 2 * i);
    EXPECT_EQ(info.Subject, subjects[i - 1]);
    EXPECT_EQ(info.AccessValue, values[i - 1]) << "entry " << i;
  }

  TRoleProps read;
  read.ReadFrom(*decl_.Roles().GetRole(1));
  EXPECT_EQ(read.AccessCount(), 3);
  EXPECT_EQ(read.GetAccess(1)->SubjectGUID, "{DOC}");
  EXPECT_EQ(read.GetAccess(3)->AccessValue, 9);
  read.GetAccess(3)->SubjectGUID = "";  // the subject that was not found has no GUID
  EXPECT_FALSE(read.Changed(clerk));
  const std::vector<std::function<void(TRoleProps&)>> changes = {
      [](TRoleProps& p) { p.Name = "X"; },
      [](TRoleProps& p) { p.GUID = "{X}"; },
      [](TRoleProps& p) { p.Access().Delete(3); },
      [](TRoleProps& p) { p.GetAccess(1)->AccessKind = 0; },
      [](TRoleProps& p) { p.GetAccess(2)->AccessOption = 0; },
      [](TRoleProps& p) { p.GetAccess(1)->SubjectGUID = "{PERSON}"; },
      [](TRoleProps& p) { p.GetAccess(2)->AccessValue = 1; },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    TRoleProps changed;
    changed.ReadFrom(clerk);
    changed.GetAccess(3)->SubjectGUID = "";
    changes[i](changed);
    EXPECT_TRUE(changed.Differs(clerk)) << "change " << i;
  }
  // A null list is taken as an empty one: applying it removes the three entries.
  props.SetAccessList(nullptr);
  props.ApplyTo(decl_, clerk);
  EXPECT_EQ(clerk.AccessCount(), 0);
}

// --- Sockets -----------------------------------------------------------------------

TEST_F(PropsTest, AConstantSocketKeepsItsConstantThroughAnEdit) {
  TSocket& constant = *AddSocket(*note_);
  constant.Kind = skConstant;
  // A constant socket has its value in parameter 1 of its source functional, so an edit of other
  // fields must leave that functional or its parameters intact.
  constant.SetSourceFunc(FuncManager().CreateFunc(fkSource, 1));
  TFunctional* source = constant.SourceFunc();
  static_cast<TFuncEx*>(source)->GetParam(1)->SetAsString("42");

  TSocketProps props;
  props.ReadFrom(constant);
  EXPECT_EQ(props.SourceFunc->DeclNo, 1);
  EXPECT_FALSE(props.Changed(constant));
  props.Element = 2;
  EXPECT_TRUE(props.Differs(constant));
  // Only Element was changed. The source keeps number 1, so the same object stays in place with
  // "42" in it.
  props.ApplyTo(nullptr, *doc_, false, constant, note_->IDA);
  EXPECT_EQ(constant.Element, 2);
  EXPECT_EQ(constant.SourceFunc(), source);
  EXPECT_EQ(ParamText(source, 1), "42");

  // A change of the constant alone is a change, and applying it writes it.
  props.SourceFunc->GetParam(1)->SetAsString("43");
  // DeclNo is the same on both sides, so Differs has to look into the parameters to notice 43
  // against 42.
  EXPECT_TRUE(props.Differs(constant));
  props.ApplyTo(nullptr, *doc_, false, constant, note_->IDA);
  EXPECT_EQ(constant.SourceFunc(), source);
  EXPECT_EQ(ParamText(source, 1), "43");
  EXPECT_FALSE(props.Changed(constant));
}

// The socket of Doc.sum reads through Doc.head (get step, socket 1), writes to Doc.note
// (set step), and has Doc.sum and Doc.head as its two contexts.
class SocketPropsTest : public PropsTest {
 protected:
  void SetUp() override {
    PropsTest::SetUp();
    TSocket& s = *sumSocket_;
    // The socket stores its steps as pointers to attributes and their sockets, which the record
    // has to turn into slot numbers and back. Get and set use two different attributes, so a
    // mix-up of the two would show.
    s.GetA = headAttr_;
    s.GetS = headAttr_->Sockets()->GetSocket(1);
    s.SetA = note_;
    s.SetS = note_->Sockets()->GetSocket(1);
    s.GetCtxA = sum_;
    s.GetCtxS = sum_->Sockets()->GetSocket(1);
    s.GetCtxA2 = headAttr_;
    s.SetGetCtxS2(headAttr_->Sockets()->GetSocket(1));
    s.Element = 3;
    s.INParam = 2;
    s.InFuncKind = ifkCalculate;
    s.ModifierGetKind = mgkOld;
    s.Vector = svIn;
    s.Mst = person_;
    s.SetFunc(Out(17));
    for (int32_t bit : {TSocket::PackageAccess, TSocket::SET, TSocket::RESET, TSocket::REVERSE,
                        TSocket::Ignore2dModify})
      s.SetOption(bit, true);
  }
};

TEST_F(SocketPropsTest, ASocketRecordNamesStepsByNumbersAndFindsThemAgain) {
  TSocketProps props;
  props.ReadFrom(*sumSocket_);
  EXPECT_EQ(props.GetStepIDA, 1);
  EXPECT_EQ(props.GetStepIDS, 1);
  EXPECT_EQ(props.SetStepIDA, 3);
  EXPECT_EQ(props.GetCtxStepIDA, 2);
  EXPECT_EQ(props.GetCtx2StepIDA, 1);
  EXPECT_EQ(props.Mst, 1);
  EXPECT_EQ(props.Func->DeclNo, 17);
  EXPECT_FALSE(props.Changed(*sumSocket_));

  // The blank first socket of the same attribute receives the record, so each pointer checked
  // below was found by its number, not left over from SetUp.
  TSocket& target = *sum_->Sockets()->GetSocket(1);
  props.ApplyTo(nullptr, *doc_, false, target, sum_->IDA);
  EXPECT_FALSE(props.Changed(target));
  EXPECT_EQ(target.GetA, headAttr_);
  EXPECT_EQ(target.GetS, headAttr_->Sockets()->GetSocket(1));
  EXPECT_EQ(target.SetA, note_);
  EXPECT_EQ(target.GetCtxS2, headAttr_->Sockets()->GetSocket(1));
  EXPECT_EQ(target.Mst, person_);
  EXPECT_NE(target.Func(), sumSocket_->Func());
  EXPECT_EQ(target.Func()->ClassType(), TOutFunc_EqualWithKeyAndLogicLocker::StaticClass());

  const std::vector<std::function<void(TSocketProps&)>> changes = {
      [](TSocketProps& p) { p.Kind = skParam; },
      [](TSocketProps& p) { p.Element = 0; },
      [](TSocketProps& p) { p.PackageAccess = false; },
      [](TSocketProps& p) { p.RecaclBacking = true; },
      [](TSocketProps& p) { p.SET = false; },
      [](TSocketProps& p) { p.UNSET = true; },
      [](TSocketProps& p) { p.RESET = false; },
      [](TSocketProps& p) { p.REVERSE = false; },
      [](TSocketProps& p) { p.Ignore2dModify = false; },
      [](TSocketProps& p) { p.GetStepIDA = 2; },
      [](TSocketProps& p) { p.SetStepIDA = 2; },
      [](TSocketProps& p) { p.GetCtxStepIDA = 0; },
      [](TSocketProps& p) { p.GetCtx2StepIDA = 0; },
      [](TSocketProps& p) { p.GetStepIDS = 0; },
      [](TSocketProps& p) { p.SetStepIDS = 0; },
      [](TSocketProps& p) { p.GetCtxStepIDS = 2; },
      [](TSocketProps& p) { p.GetCtx2StepIDS = 0; },
      [](TSocketProps& p) { p.vector = svOut; },
      [](TSocketProps& p) { p.InFuncKind = ifkInit; },
      [](TSocketProps& p) { p.INParam = 1; },
      [](TSocketProps& p) { p.Func->DeclNo = 1; },
      [](TSocketProps& p) { p.ModifierGetKind = mgkNormal; },
      [](TSocketProps& p) { p.Mst = 0; },
      [](TSocketProps& p) { p.SourceFunc->DeclNo = 1; },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    TSocketProps changed;
    changed.ReadFrom(*sumSocket_);
    changes[i](changed);
    EXPECT_TRUE(changed.Changed(*sumSocket_)) << "change " << i;
  }
}

TEST_F(SocketPropsTest, AGetTransportFindsItsStepInTheTypeItLandsIn) {
  TSocketProps props;
  props.SetMain(skTrpGet, 0, false, svIn, ifkNone, 0, nullptr, nullptr, false, true, false);
  props.GetStepIDA = 1;  // Head.who
  props.GetStepIDS = 1;
  // For skTrpGet the step belongs to the type the attribute leads to: the socket is on Doc.head,
  // whose value type is Head, so IDA 1 is Head.who and not Doc.head.
  TSocket& socket = *headAttr_->Sockets()->GetSocket(1);
  props.ApplyTo(nullptr, *doc_, false, socket, headAttr_->IDA);
  EXPECT_EQ(socket.GetA, who_) << "in Head, the attribute's value type";
  EXPECT_EQ(socket.GetS, whoSocket_);
  EXPECT_TRUE(socket.HasOption(TSocket::UNSET));
  // With Mst the step is looked up in the Mst type: Doc's slot 1.
  props.Mst = 3;
  // The same GetStepIDA 1 is now read in type 3, Doc, and gives Doc.head; Mst itself is turned
  // from the number into the type pointer.
  props.ApplyTo(nullptr, *doc_, false, socket, headAttr_->IDA);
  EXPECT_EQ(socket.GetA, headAttr_);
  EXPECT_EQ(socket.Mst, doc_);
}

// The redefinitions asked for, as (type, IDA).
std::vector<std::pair<std::string, int32_t>> gRedefined;

// Installed as the redefinition hook, it notes what was asked for and returns the attribute the
// type already has, so nothing is copied. The session argument is left unnamed because it is not
// used.
TAttr* RecordRedefinition(TMetaStructAlteration*, TType& type, int32_t ida, uint8_t state) {
  EXPECT_EQ(state, amrsRedefined);
  gRedefined.emplace_back(type.Name, ida);
  return type.Attrs()->GetAttr(ida);
}

TEST_F(SocketPropsTest, MakeOwnGivesTheAttributeAndItsStepsTheirOwnCopiesThroughTheSession) {
  TSocketProps props;
  props.ReadFrom(*sumSocket_);
  TSocket& target = *sum_->Sockets()->GetSocket(1);
  // Asking for own copies without a session is refused before the target is written, so it still
  // lacks REVERSE, which the record would have set.
  EXPECT_EQ(ErrorOf([&] { props.ApplyTo(nullptr, *doc_, true, target, sum_->IDA); }),
            "Алгоритмическая ошибка ... not assigned(Alteration)"_cp);
  EXPECT_FALSE(target.HasOption(TSocket::REVERSE)) << "nothing was applied";

  int marker = 0;
  // A non-null pointer is enough as a session here, since the hook ignores it. It really points to
  // an int and must not be dereferenced.
  auto* session = reinterpret_cast<TMetaStructAlteration*>(&marker);
  SetRedefineAttrFunc(&RecordRedefinition);
  // The vector and the hook outlive a single test, so the vector is emptied before the call and
  // the hook is removed right after it.
  gRedefined.clear();
  props.ApplyTo(session, *doc_, true, target, sum_->IDA);
  SetRedefineAttrFunc(nullptr);
  // sum_ in slot 2 comes first as the attribute itself, head 1 and note 3 follow for get and set,
  // then 2 and 1 again for the contexts: a repeated attribute is asked for again.
  const std::vector<std::pair<std::string, int32_t>> expected = {
      {"Doc", 2}, {"Doc", 1}, {"Doc", 3}, {"Doc", 2}, {"Doc", 1}};
  EXPECT_EQ(gRedefined, expected) << "the attribute, then get, set and the two contexts";
  // The hook returned the existing attributes, so the steps resolve as in an ordinary apply and
  // the target matches the record.
  EXPECT_FALSE(props.Changed(target));
}

}  // namespace
}  // namespace zn
