// Virtual meta objects: the precision and trigger rules, the refusals of Check and of
// the write (nothing is written), the lifecycle of new and existing objects, and the
// edits of existing types, attributes, sockets and roles through the meta constructor.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omVirtualMeta.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/declarations/tests/FuncTestRegistry.h"

namespace zn {
namespace {

using test::AddAttr;
using test::AddType;
using test::ErrorOf;
using test::InheritAttr;

// Type 15 stands under type 14, so it follows the rules of the numeric family. Both constants are
// positions in the standard types, and the expected messages depend on them.
constexpr int32_t kNumberIDT = 15;
constexpr int32_t kStringIDT = 10;
constexpr uint8_t kOuter = MakePhysics(false, 0, true, false);  // a single object reference

// --- Precision ---------------------------------------------------------------------

class PrecisionTest : public ::testing::Test {
 protected:
  void SetUp() override { test::AddStandardTypes(decl_); }
  // The message of a refusal, or "" when accepted.
  std::string Refusal(int32_t idt, int32_t precision) {
    // CheckPrecision reports through its result and fills the text by reference. The text is
    // passed on just for a refusal, so an accepted value compares equal to an empty string.
    std::string message;
    return CheckPrecision(decl_.GetType(idt), precision, message) ? "" : message;
  }
  TDeclaration decl_;
};

TEST_F(PrecisionTest, EachKindOfAtomHasItsRange) {
  const std::string numeric = "указана недопустимая точность значения для числового типа"_cp;
  const std::string date = "указана недопустимая точность значения для даты"_cp;
  const std::string time = "указана недопустимая точность значения для времени"_cp;
  const std::string event = "указана недопустимая точность значения для события"_cp;
  struct Case {
    int32_t IDT;
    int32_t Precision;
    std::string Refusal;
  };
  // The rows stand on both sides of each limit: -10 to 10 for numbers, 0 to 3 for dates, 4 to 6
  // for times, at most 6 for events. Dates and events look at one unsigned byte, so 259 counts as
  // 3 and passes, while numbers accept negative values.
  const std::vector<Case> cases = {
      {14, -10, ""},        {14, 10, ""},        {14, -11, numeric},
      {14, 11, numeric},    {kNumberIDT, 0, ""}, {21, 11, numeric},  // a time discrete is a number
      {11, 0, ""},          {11, 3, ""},         {11, 4, date},
      {11, -1, date},  // one byte: 255
      {12, 3, time},        {12, 4, ""},         {12, 5, ""},
      {12, 6, ""},          {12, 7, time},       {13, 6, ""},
      {13, 7, event},       {13, 256 + 3, ""},  // the low byte
      {kStringIDT, 99, ""},                     // no rule for strings
      {4, 99, ""},                              // an enumeration outside the four families
      {31, -50, ""},                            // classes take any precision
  };
  for (const Case& c : cases)
    EXPECT_EQ(Refusal(c.IDT, c.Precision), c.Refusal) << "IDT " << c.IDT << ", " << c.Precision;
  std::string message;
  // Without a type there is no rule to break, so even 99 passes. Callers need not test for a
  // missing value type first.
  EXPECT_TRUE(CheckPrecision(nullptr, 99, message));
}

// --- Trigger table -----------------------------------------------------------------

TEST(TriggerTableTest, LookupsReadTheCellOfKindAndDirection) {
  // Value 2 is missing from this set. The lookups take the relation kind and the inverse flag, and
  // the same kind may have another set in the other direction.
  EXPECT_EQ(AllowedDeleteTriggers(rkSingle, false), DelTriggerBit(0) | DelTriggerBit(1) |
                                                        DelTriggerBit(3) | DelTriggerBit(4) |
                                                        DelTriggerBit(5));
  EXPECT_EQ(AllowedRestoreOnDeletedTriggers(rkEmbedding, true),
            DelTriggerBit(0) | DelTriggerBit(3));
  EXPECT_EQ(AllowedRestoreOnDestroyedTriggers(rkAccordance, false), DelTriggerBit(1));
  // The three defaults are separate columns, one each for deletion, for a referenced object that
  // is deleted and for one that is destroyed. The asserts read them from inverse cells.
  EXPECT_EQ(DefaultDeleteTrigger(rkInternal, true), dtDeleteOwned);
  EXPECT_EQ(DefaultRestoreOnDeletedTrigger(rkInternal, true), dtRestrict);
  EXPECT_EQ(DefaultRestoreOnDestroyedTrigger(rkEmbedding, true), dtDelete);
  // A set holding just dtNothing still accepts that one value, unlike the empty set of rkBUNG
  // below, which accepts no trigger at all.
  for (uint8_t kind : {rkUnique, rkProjection, rkGroupByRef, rkGroupByKey})
    EXPECT_EQ(AllowedDeleteTriggers(kind, true), DelTriggerBit(dtNothing)) << int(kind);
  EXPECT_EQ(AllowedDeleteTriggers(rkBUNG, false), 0);
  EXPECT_EQ(AllowedDeleteTriggers(14, false), 0) << "a kind outside the table allows nothing";
  EXPECT_EQ(DefaultDeleteTrigger(255, true), dtNothing);
  // A set is one byte, so 0xFF holds the values 0 to 7. The membership test has to deal with
  // larger values itself, since trigger bytes come unfiltered from the edited properties.
  EXPECT_FALSE(InDelTriggerSet(0xFF, 8)) << "no value above 7 is ever in a set";
  EXPECT_FALSE(InDelTriggerSet(0xFF, 200));
}

// --- The constructor's objects -----------------------------------------------------

// The standard types; "Товар" (IDT 32, a user class) with four standard attributes (its
// SELF holds it), "Цена" (IDA 5, a number) and "note" (IDA 6, a string); "Услуга" (IDT
// 33) inherits all six and names "note" its class-name attribute. A constructor is bound to the
// declaration (without keeper) and a session is open; the test functional registry is
// installed.
class VirtualMetaTest : public test::FuncRegistryTest {
 protected:
  void SetUp() override {
    FuncRegistryTest::SetUp();
    test::AddStandardTypes(decl_);
    TType* number = decl_.GetType(kNumberIDT);
    TType* string = decl_.GetType(kStringIDT);
    goods_ = AddType(decl_, "Товар"_cp, tkClass, {31});
    // These four take IDA 1 to 4, which puts the two attributes added below at 5 and 6. Adding
    // another one here would shift the numbers that the tests and expected messages use.
    for (const char* name : {"TYPE", "DELETED", "SELF", "SUPER"}) AddAttr(*goods_, name);
    goods_->SelfAttr()->AType = goods_;
    price_ = AddAttr(*goods_, "Цена"_cp, number);
    note_ = AddAttr(*goods_, "note", string);
    service_ = AddType(decl_, "Услуга"_cp, tkClass, {goods_->IDT});
    // This has to follow the adding of all six, because the count is read now. An attribute added
    // to goods_ directly afterwards would be missing from service_.
    for (int32_t ida = 1; ida <= goods_->AttrCount(); ++ida) InheritAttr(*service_, *goods_, ida);
    // Only the descendant names a class-name attribute; goods_ has none. The tests of conflicts
    // and of setting it once build on that difference.
    service_->PrimaryAttr = note_;
    auto role = std::make_unique<TRoleEntity>(&decl_);
    role->Name = "Кладовщик"_cp;
    role->GUID = "{ROLE-1}";
    // The plain pointer is taken before release gives up the ownership below. Afterwards the tests
    // can still reach role number 1 through it.
    role_ = role.get();
    decl_.Roles().Add(role.release());

    constructor_ =
        std::make_unique<TMetaConstructor>(std::make_unique<TMetaConstructorParams>(true, true));
    constructor_->SetMetaRef(TMetaObjectRef::CreateNew(&decl_, true, false));
    // Everything above went straight into the declaration. The session opens last, so what runs
    // inside it is the work of the tests.
    constructor_->BeginAlteration();
  }
  void TearDown() override {
    // Ends the session that SetUp opened, but skips the call when none is open any more.
    if (constructor_->AlterationDeep() > 0) constructor_->EndAlteration(true);
    // The constructor is bound to the declaration and so goes first. After the next line decl_ and
    // the plain pointers of the fixture dangle and may not be used.
    constructor_.reset();
    declaration_.reset();
    FuncRegistryTest::TearDown();
  }

  // Other sources may write to the same recorder, so just the lines under this name are compared.
  std::vector<std::string> Log() { return rec_.Lines("omMetaConstructor"); }
  std::unique_ptr<TTypeAddr> GoodsAddr() const { return std::make_unique<TTypeAddr>(goods_->IDT); }
  std::unique_ptr<TVAttr> NewAttr(std::string_view name, int32_t valueIDT, uint8_t physic = 0) {
    // The false leaves the object unapplied and new, for the test to edit and apply. With true, as
    // in the test of the next free slot, creation already writes the attribute. An IDT of 0 gives
    // no value type.
    return TVAttr::CreateNew(constructor_.get(), false, 0, decl_.TypeOrNil(valueIDT), physic, name,
                             GoodsAddr());
  }
  std::unique_ptr<TVAttr> Existing(const TAttr* attr, const TType* type = nullptr) {
    const TType* owner = type != nullptr ? type : goods_;
    // An attribute keeps its IDA in descendants, so the owner's IDT decides through which class it
    // is addressed. The true has the current properties read at once, ready for an edit.
    return TVAttr::CreateByAddr(constructor_.get(), true,
                                std::make_unique<TAttrAddr>(owner->IDT, attr->IDA));
  }
  // The error of applying the object, with the check that the declaration still has
  // the same types and attribute slots and that the object is still new as it was.
  std::string ApplyError(TVirtualMeta& object) {
    // Just the counts are compared, which catches anything added but not a changed property. Tests
    // that edit an existing entity check its fields themselves.
    const int32_t types = decl_.Types().Count();
    const int32_t slots = goods_->AttrCount();
    const int32_t roles = decl_.Roles().Count();
    // A refused new object must stay new so that it can be corrected and applied again as a
    // creation, and a refused existing one must stay existing.
    const bool wasNew = object.IsNew;
    std::string error = ErrorOf([&] { object.Apply(); });
    EXPECT_EQ(decl_.Types().Count(), types);
    EXPECT_EQ(goods_->AttrCount(), slots);
    EXPECT_EQ(decl_.Roles().Count(), roles);
    EXPECT_EQ(object.IsNew, wasNew);
    return error;
  }

  std::unique_ptr<TDeclaration> declaration_ = std::make_unique<TDeclaration>();
  // The reference is bound while the members are initialised in order, so declaration_ has to
  // stand above it.
  TDeclaration& decl_ = *declaration_;
  TType* goods_ = nullptr;
  TType* service_ = nullptr;
  TAttr* price_ = nullptr;
  TAttr* note_ = nullptr;
  TRoleEntity* role_ = nullptr;
  std::unique_ptr<TMetaConstructor> constructor_;
};

// --- The common base -----------------------------------------------------------------

TEST_F(VirtualMetaTest, ANewObjectCanBeNeitherDeletedNorRefreshed) {
  // One unapplied object of each kind goes through the same calls, since the rule belongs to their
  // common base. IsNew is checked after both refusals, as neither may change it.
  std::vector<std::unique_ptr<TVirtualMeta>> objects;
  objects.push_back(NewAttr("x", kNumberIDT));
  objects.push_back(TVType::CreateNew(constructor_.get(), false, 0, goods_, tkClass, "T"));
  objects.push_back(std::make_unique<TVSocket>(constructor_.get(), true));
  objects.push_back(std::make_unique<TVRole>(constructor_.get(), true));
  for (auto& object : objects) {
    SCOPED_TRACE(object->GetDescription());
    EXPECT_EQ(ErrorOf([&] { object->Delete(); }),
              "попытка удаления новой сущности (еще не примененной)"_cp);
    EXPECT_EQ(ErrorOf([&] { object->Refresh(); }),
              "виртуальная сущность не может быть обновлена, так как она не применена"_cp);
    EXPECT_TRUE(object->IsNew);
  }
  // 31 standard types and the two of the fixture. The refusals must leave the existing entities as
  // they were, too.
  EXPECT_EQ(decl_.Types().Count(), 33);
  EXPECT_EQ(goods_->AttrCount(), 6);
  EXPECT_FALSE(price_->isDeleted);
  EXPECT_EQ(decl_.Roles().Count(), 1);
}

// A role whose description runs the given failure.
class TFailingRole : public TVRole {
 public:
  // The role is made without the flag that marks a new object, so its plain description has no
  // isNew suffix.
  TFailingRole(TMetaConstructor* constructor, std::function<void()> fail)
      : TVRole(constructor), fail_(std::move(fail)) {}
  std::string GetDescription() const override {
    // When the function returns normally the description of the base follows, which the last case
    // of the test uses to show the untroubled path.
    fail_();
    return TVRole::GetDescription();
  }

 private:
  std::function<void()> fail_;
};

TEST_F(VirtualMetaTest, TheSafeDescriptionTurnsTheSystemsErrorsIntoText) {
  EXPECT_EQ(NewAttr("x", kNumberIDT)->GetDescriptionSafe(), "TVAttr isNew");
  EXPECT_EQ(Existing(price_)->GetDescriptionSafe(), "TVAttr");

  // The error types of the foundation are caught and their text is put behind a fixed prefix.
  TFailingRole raisesOwn(constructor_.get(), [] { RaiseError("x"); });
  EXPECT_EQ(raisesOwn.GetDescriptionSafe(), "Ошибка при получении описания: x"_cp);
  TFailingRole raisesRuntime(constructor_.get(), [] { throw EConvertError("y"); });
  EXPECT_EQ(raisesRuntime.GetDescriptionSafe(), "Ошибка при получении описания: y"_cp);
  // An exception from outside that family passes through. A caller of the safe description must
  // still expect such exceptions.
  TFailingRole raisesForeign(constructor_.get(), [] { throw std::runtime_error("z"); });
  EXPECT_THROW(raisesForeign.GetDescriptionSafe(), std::runtime_error);
  TFailingRole fine(constructor_.get(), [] {});
  EXPECT_EQ(fine.GetDescriptionSafe(), "TVRole");
}

// --- Attributes: refusals before anything is written ---------------------------------

TEST_F(VirtualMetaTest, MultiplicityMustSuitTheRelationKind) {
  struct Case {
    uint8_t Kind;
    uint8_t Count;
    bool Inverse;
    int32_t Elements;
    std::string Error;
  };
  // A single reference needs a count of 1. A transfer needs 2 twice over: in the reference count
  // and in the element count. The last two rows break one of these each, 1 with 2 and 2 with 1, so
  // each message is reached on its own.
  const std::vector<Case> cases = {
      {rkSingle, 0, false, 0, "для унитарной ссылки кратность должна быть = 1"_cp},
      {rkSingle, 2, true, 0, "для унитарной ссылки кратность должна быть = 1"_cp},
      {rkTransfer, 1, false, 2, "для передаточной ссылки кратность должна быть = 2"_cp},
      {rkTransfer, 2, false, 1,
       "для передаточной ссылки размерность массива должна быть равна 2"_cp},
  };
  for (const Case& c : cases) {
    // The type, physics and place are the same valid ones for every row, which leaves the
    // multiplicity as the reason for the refusal.
    auto attr = NewAttr("ref", goods_->IDT, PhysExternalListOuter);
    attr->SetRefKind(c.Kind);
    attr->SetRefCount(c.Count);
    attr->SetRefInverse(c.Inverse);
    attr->Props->ElementCount = c.Elements;
    EXPECT_EQ(ApplyError(*attr), c.Error) << int(c.Kind) << "/" << int(c.Count);
  }
}

TEST_F(VirtualMetaTest, TriggersOutsideTheAllowedSetAreRefused) {
  struct Case {
    uint8_t Del, RstrDel, RstrLack;
    std::string Error;
  };
  // rkAccordance on the direct side allows {0..5}, {0, 1, 3} and {1}.
  const std::vector<Case> cases = {
      {6, 3, 1, "задано недопустимое значение триггера удаления"_cp},
      {200, 3, 1, "задано недопустимое значение триггера удаления"_cp},
      {5, 2, 1,
       "задано недопустимое значение триггера восстановления для случая, когда объект по ссылке удален"_cp},
      {5, 3, 2,
       "задано недопустимое значение триггера восстановления для случая, когда объект по ссылке уничтожен"_cp},
  };
  for (const Case& c : cases) {
    auto attr = NewAttr("ref", goods_->IDT, PhysExternalListOuter);
    attr->SetRefKind(rkAccordance);
    attr->SetRefCount(1);
    attr->Props->DelTrigger = c.Del;
    attr->Props->RstrDelTrgr = c.RstrDel;
    attr->Props->RstrLackTrgr = c.RstrLack;
    EXPECT_EQ(ApplyError(*attr), c.Error) << int(c.Del) << int(c.RstrDel) << int(c.RstrLack);
  }
}

TEST_F(VirtualMetaTest, ASortingTakesNoTriggersAndIsExemptFromTheTable) {
  // The triggers not set here stay at their defaults. The one set below is enough for the refusal.
  auto attr = NewAttr("sorting", goods_->IDT, PhysExternalListOuter);
  attr->SetRefKind(rkAccordance);
  attr->SetRefRole(rrSorting);
  EXPECT_TRUE(attr->IsSortingRole());
  attr->Props->RstrLackTrgr = dtDelete;  // allowed by the table, refused for a sorting
  EXPECT_EQ(ApplyError(*attr), "для сортировки запрещены триггера"_cp);
}

TEST_F(VirtualMetaTest, DefaultTriggersComeFromTheTableAndReferenceBytesKeepTheRest) {
  auto attr = NewAttr("ref", goods_->IDT);
  EXPECT_FALSE(attr->IsReference());
  // This byte belongs to no setter used below. It shows that any nonzero reference byte makes the
  // attribute a reference, and that the setters write their own fields without clearing the rest.
  attr->Props->X1.Extra[3] = 7;
  EXPECT_TRUE(attr->IsReference()) << "the second half counts too";
  attr->SetRefKind(rkEmbedding);
  attr->SetRefInverse(true);
  attr->SetRefCount(2);
  EXPECT_EQ(attr->Props->X1.Extra[3], 7);
  EXPECT_EQ(attr->GetRefKind(), rkEmbedding);
  EXPECT_TRUE(attr->GetRefInverse());
  EXPECT_EQ(attr->GetRefCount(), 2);
  EXPECT_EQ(attr->GetRefRole(), rrNone);
  // For the inverse side of an embedding the triggers become nothing, nothing and delete.
  attr->SetDefaultTriggers();
  EXPECT_EQ(attr->Props->DelTrigger, dtNothing);
  EXPECT_EQ(attr->Props->RstrDelTrgr, dtNothing);
  EXPECT_EQ(attr->Props->RstrLackTrgr, dtDelete);
  // The defaults depend on the direction, so they are taken again after the change. The direct
  // side has delete owned, restrict and delete owned.
  attr->SetRefInverse(false);
  attr->SetDefaultTriggers();
  EXPECT_EQ(attr->Props->DelTrigger, dtDeleteOwned);
  EXPECT_EQ(attr->Props->RstrDelTrgr, dtRestrict);
  EXPECT_EQ(attr->Props->RstrLackTrgr, dtDeleteOwned);
}

TEST_F(VirtualMetaTest, ANewAttributeIsRefusedWhereItsShapeOrPlaceIsWrong) {
  struct Case {
    const char* What;
    std::function<std::unique_ptr<TVAttr>()> Make;
    std::string Error;
  };
  // The rows hold functions and not objects, because each shape is built in its own way. The loop
  // makes an attribute right before applying it, so no row sees the edits of another.
  const std::vector<Case> cases = {
      {"numeric precision",
       [&] {
         auto a = NewAttr("x", kNumberIDT);
         // Type 15 shares the numeric range, which ends at 10.
         a->Props->Exactness = 11;
         return a;
       },
       "указана недопустимая точность значения для числового типа"_cp},
      {"key precision",
       [&] {
         auto a = NewAttr("x", kNumberIDT, PhysExternalList);
         // Type 12 takes 4 to 6 as a key just as it does as a value, so 3 is refused. The value
         // type has no fault here.
         a->Props->SetKeyType(std::make_unique<TTypeAddr>(12));
         a->Props->KeyEtn = 3;
         return a;
       },
       "ключуказана недопустимая точность значения для времени"_cp},
      {"VTL_LEGAL",
       [&] {
         auto a = NewAttr("x", goods_->IDT, kOuter);
         // service_ is a descendant of the value type and the string is unrelated to it. One entry
         // that does not fit is enough to refuse the list.
         a->Props->VTL_LEGAL->AddIDT(service_->IDT);
         a->Props->VTL_LEGAL->AddIDT(kStringIDT);
         return a;
       },
       "VTL_LEGAL содержит несовместмый тип данных"_cp},
      {"VTL_TABOO",
       [&] {
         auto a = NewAttr("x", service_->IDT, kOuter);
         // goods_ is the ancestor of the value type, not a descendant. Being related is therefore
         // not enough: the entries have to lie at or below the value type.
         a->Props->VTL_TABOO->AddIDT(goods_->IDT);
         return a;
       },
       "VTL_TABOO содержит несовместмый тип данных"_cp},
      {"inner list of objects", [&] { return NewAttr("x", goods_->IDT, PhysInnerList); },
       "запрещено строить списки вложенных объектов"_cp},
      {"interval of a class",
       [&] { return NewAttr("x", goods_->IDT, MakePhysics(false, 0, true, true)); },
       "интервал допустим только для атомарных типов"_cp},
      {"interval of strings",
       [&] { return NewAttr("x", kStringIDT, MakePhysics(false, 0, false, true)); },
       "тип не поддерживает работу с интервалами"_cp},
      {"dynamic external list",
       [&] {
         auto a = NewAttr("x", kNumberIDT, PhysExternalList);
         // The same list with the default store would pass this rule; the refusal comes from
         // combining an external list with the dynamic store.
         a->Props->Store = sf_dynamic;
         return a;
       },
       "внешний список не может быть динамическим"_cp},
      {"owner no class",
       [&] {
         // The owner is the string type here and the standard class 31 in the next row. The second
         // is a class but still no place for a user's attribute, so the two rules have separate
         // messages.
         return TVAttr::CreateNew(constructor_.get(), false, 0, decl_.GetType(kNumberIDT), 0, "x",
                                  std::make_unique<TTypeAddr>(kStringIDT));
       },
       "атрибут может быть создан только в классе"_cp},
      {"owner the standard class",
       [&] {
         return TVAttr::CreateNew(constructor_.get(), false, 0, decl_.GetType(kNumberIDT), 0, "x",
                                  std::make_unique<TTypeAddr>(31));
       },
       "атрибуты можно создавать только в суперклассе и пользовательском классе"_cp},
  };
  for (const Case& c : cases) {
    auto attr = c.Make();
    EXPECT_EQ(ApplyError(*attr), c.Error) << c.What;
  }
}

// --- Attributes: edits of existing ones --------------------------------------------------

TEST_F(VirtualMetaTest, AnExistingAttributeKeepsItsKeyComplexDirectionAndRole) {
  // The relation is set on the attribute itself before any object reads it. The edits below then
  // start from a direct accordance without a role, and each differs from it in one property.
  price_->RefDescr.RefKind = rkAccordance;
  price_->RefDescr.RefCount = 1;
  struct Case {
    std::function<void(TVAttr&)> Edit;
    std::string Error;
  };
  const std::vector<Case> cases = {
      {[](TVAttr& a) { a.Props->KeyComplex = 1; }, "запрещено менять комплекс ключа атрибута"_cp},
      {[](TVAttr& a) { a.SetRefInverse(true); }, "запрещено менять направление отношения"_cp},
      {[](TVAttr& a) { a.SetRefRole(rrBase); }, "запрещено менять роль атрибута в отношении"_cp},
  };
  for (const Case& c : cases) {
    // A fresh object for each row reads the unchanged attribute, so an edit refused before does
    // not carry over.
    auto attr = Existing(price_);
    c.Edit(*attr);
    EXPECT_EQ(ApplyError(*attr), c.Error);
  }
  EXPECT_EQ(price_->KeyComplex, 0);
  EXPECT_EQ(price_->RefDescr.RefInverse, 0);
}

TEST_F(VirtualMetaTest, DeletingTheClassNameAttributeIsRefused) {
  // goods_ has no class-name attribute in the fixture, and without this line price_ would be an
  // ordinary attribute that may be deleted.
  goods_->PrimaryAttr = price_;
  auto attr = Existing(price_);
  EXPECT_EQ(ErrorOf([&] { attr->Delete(); }),
            "Первичный атрибут класса можно удалить только вместе с классом."_cp);
  EXPECT_FALSE(price_->isDeleted);
}

TEST_F(VirtualMetaTest, ChangesTheDataMayNotSurviveAreLoggedAndTheCheckGoesOn) {
  // Earlier steps may have logged lines of their own. Remembering the length lets the test compare
  // just what Check adds.
  const size_t before = Log().size();
  auto attr = Existing(price_);
  attr->Props->Physic = PhysExternalList;
  attr->Props->SetAType(std::make_unique<TTypeAddr>(kStringIDT));
  attr->Props->SetKeyType(std::make_unique<TTypeAddr>(11));
  attr->SetRefKind(rkChain);
  // Check returns although four properties changed, so these are warnings and not refusals. Apply
  // is not called, and price_ itself keeps its old shape.
  attr->Check();
  const std::vector<std::string> log = Log();
  // The whole list is compared, so the order of the checks counts as well: physics, value type,
  // key type, relation kind. The old key type shows as (0) because price_ had none.
  EXPECT_EQ(
      std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(before), log.end()),
      (std::vector<std::string>{
          "Внимание! Изменена физика значения атрибута. Если есть данные, будут проблемы!"_cp,
          "Запрещено менять тип атрибута, но можно"_cp,
          "Внимание! Меняется тип ключа спискового атрибута: Товар(32).Цена(5) Старый тип=(0) Новый тип=Дата(11)"_cp,
          "Внимание! Изменение типа отношения."_cp,
      }));
}

TEST_F(VirtualMetaTest, TheNameIsMadeFreeInTheTypeAndItsDescendants) {
  // Added to the descendant alone and not to goods_, so a clash over this name can come just from
  // searching downwards.
  AddAttr(*service_, "Скидка"_cp);
  struct Case {
    std::string Name;
    int32_t ValueIDT;
    std::string Expected;
  };
  // A taken name gets a space and a number, surrounding blanks are cut, and an empty name is
  // filled in from an atomic value type. Without a value type, or with a class, it stays empty.
  const std::vector<Case> cases = {
      {"Цена"_cp, kNumberIDT, "Цена 1"_cp},
      {"Скидка"_cp, kNumberIDT, "Скидка 1"_cp},  // taken in a descendant
      {"  Вес "_cp, kNumberIDT, "Вес"_cp},
      {"", 11, "Дата"_cp},  // named after an atomic value type
      {"", 0, ""},
      {"", 33, ""},  // a class value keeps the empty name
  };
  for (const Case& c : cases) {
    // Types above 31 are the fixture's classes and need the physics of an object reference. The
    // smaller numbers here are plain values and take 0.
    auto attr = NewAttr(c.Name, c.ValueIDT, c.ValueIDT > 31 ? kOuter : 0);
    // Check writes the corrected name back into Props but adds nothing to the class, so one row
    // does not use up a name for the next.
    attr->Check();
    EXPECT_EQ(attr->Props->Name, c.Expected) << c.Name;
  }
  auto renamed = Existing(price_);
  renamed->Props->Name = "note";
  renamed->Check();
  EXPECT_EQ(renamed->Props->Name, "note 1");
  // The first Check left note 1 in Props while the attribute itself is still called Цена. Asking
  // for that name must not count the attribute as its own rival.
  renamed->Props->Name = "Цена"_cp;
  renamed->Check();
  EXPECT_EQ(renamed->Props->Name, "Цена"_cp) << "its own name is free for it";
}

TEST_F(VirtualMetaTest, TheCurrentUserIsAlwaysKeptPerUser) {
  const size_t before = Log().size();
  auto user = NewAttr("user", 33, kOuter);
  // The GUID marks the pointer to the current user. Store keeps its default here, so Check has
  // something to correct.
  user->Props->GUID = "{445D15E0-EB5B-4602-BB8C-BE4CDEA23F10}";
  user->Check();
  EXPECT_EQ(user->Props->Store, sf_user);
  ASSERT_EQ(Log().size(), before + 1);
  EXPECT_EQ(
      Log().back(),
      "Попытка присвоить недопустимый метод хранения указателю на текущего пользователя. Автоматически исправлено."_cp);
  // Props already holds sf_user from the first call, so checking twice is harmless and adds no
  // second line to the log.
  user->Check();
  EXPECT_EQ(Log().size(), before + 1) << "nothing to correct a second time";
}

TEST_F(VirtualMetaTest, FunctionalsOfStandardAndReferenceAttributesStay) {
  // price_ is made a reference attribute with functional 20 before it is read. The rule for
  // references is about replacing an existing main functional.
  price_->SetCalcFunc(In(20));
  price_->RefDescr.RefKind = rkAccordance;
  price_->RefDescr.RefCount = 1;
  struct Case {
    const TAttr* Attr;
    std::function<void(TAttrProps&)> Edit;
    std::string Error;
  };
  const std::string standard = "Недопустима смена функциональности стандартным атрибутам"_cp;
  const std::string reference =
      "Недопустима смена основного функционала для ссылочных атрибутов"_cp;
  // Number 0 means no functional, so the last row tries to remove one; that is refused like
  // replacing 20 by 21. For standard attributes the initial functional is protected as well as the
  // main one.
  const std::vector<Case> cases = {
      {goods_->TypeAttr(), [](TAttrProps& p) { p.CalcFunc->DeclNo = 19; }, standard},
      {goods_->SuperObjectAttr(), [](TAttrProps& p) { p.InitFunc->DeclNo = 19; }, standard},
      {price_, [](TAttrProps& p) { p.CalcFunc->DeclNo = 21; }, reference},
      {price_, [](TAttrProps& p) { p.CalcFunc->DeclNo = 0; }, reference},
  };
  for (const Case& c : cases) {
    auto attr = Existing(c.Attr);
    c.Edit(*attr->Props);
    EXPECT_EQ(ApplyError(*attr), c.Error) << c.Attr->Name;
  }
  EXPECT_EQ(GetFuncDeclIndex(price_->CalcFunc()), 20);
}

TEST_F(VirtualMetaTest, EachFunctionalOfAnExistingAttributeMustFitIt) {
  constexpr int32_t kEmptyNumber = 5;  // no declaration has it
  struct Case {
    std::function<void(TAttrProps&)> Edit;
    std::string Error;
  };
  // The initial, main and limiting functionals are checked separately and each has its own
  // message, so each row sets just one of them.
  const std::vector<Case> cases = {
      {[](TAttrProps& p) { p.InitFunc->DeclNo = kEmptyNumber; },
       "инициализационный функционал несовместим с атрибутом"_cp},
      {[](TAttrProps& p) { p.CalcFunc->DeclNo = kEmptyNumber; },
       "основной функционал несовместим с атрибутом"_cp},
      {[](TAttrProps& p) { p.LimitFunc->DeclNo = kEmptyNumber; },
       "ограничивающий функционал несовместим с атрибутом"_cp},
  };
  for (const Case& c : cases) {
    // note_ is neither a standard nor a reference attribute, so the bans on changing functionals
    // do not apply and the check of fitness is reached.
    auto attr = Existing(note_);
    c.Edit(*attr->Props);
    EXPECT_EQ(ApplyError(*attr), c.Error);
  }
  EXPECT_EQ(note_->CalcFunc(), nullptr);
}

// --- Types: refusals ----------------------------------------------------------------

TEST_F(VirtualMetaTest, ANewTypeNeedsAnAncestorThatUserTypesMayDeriveFrom) {
  struct Case {
    std::vector<int32_t> Ancestors;
    std::string Error;
  };
  // The variants of the message tell the ancestor rules apart. The last row takes two atomic
  // types, which reach the rule about several ancestors.
  const std::vector<Case> cases = {
      {{}, "недопустим такой предок"_cp},
      {{3}, "недопустим такой предок"_cp},   // the enumerations: kind 2
      {{28}, "недопустим такой предок"_cp},  // the structures: kind 4
      {{20}, "недопустим такой предок (2)"_cp},
      {{17}, "недопустим такой предок (2)"_cp},  // inherits from the model entities
      {{9}, "недопустим такой предок (3)"_cp},
      {{kStringIDT, 11}, "запрещено иметь более одного предка для атомарных типов"_cp},
  };
  for (const Case& c : cases) {
    auto type = TVType::CreateNew(constructor_.get(), false, 0, nullptr, tkClass, "T");
    // The ancestors are added to Props after creation, since the creating call was given no
    // ancestor. The first row adds none and shows that an empty list is refused.
    for (int32_t idt : c.Ancestors) type->Props->Ancestors->AddIDT(idt);
    EXPECT_EQ(ApplyError(*type), c.Error) << testing::PrintToString(c.Ancestors);
  }
}

TEST_F(VirtualMetaTest, AnExistingTypeKeepsItsKindAndAStandardOneItsAncestors) {
  auto number = TVType::CreateById(constructor_.get(), true, kNumberIDT);
  // The list is cleared first, so the edit replaces ancestor 14 by 10. The count of ancestors
  // stays 1, and the check has to compare the members.
  number->Props->Ancestors->Clear();
  number->Props->Ancestors->AddIDT(kStringIDT);
  EXPECT_EQ(ApplyError(*number), "запрещено менять список предков для стандартных типов"_cp);

  auto goods = TVType::CreateById(constructor_.get(), true, goods_->IDT);
  // goods_ is a user class, so the ban on changing the kind holds for every existing type and not
  // just for the standard ones.
  goods->Props->Kind = tkStruct;
  EXPECT_EQ(ApplyError(*goods), "запрещено менять свойтсво Kind"_cp);
  EXPECT_EQ(goods_->Kind, tkClass);
  EXPECT_EQ(TTypeList::First(&decl_.GetType(kNumberIDT)->Ancestors())->IDT, 14);
}

TEST_F(VirtualMetaTest, TheClassNameAttributeIsSetOnceAndMustAgreeDownTheHierarchy) {
  auto goods = TVType::CreateById(constructor_.get(), true, goods_->IDT);
  // goods_ has no class-name attribute, so setting one would be allowed for it alone. The refusal
  // comes from below: service_ already names IDA 6, and this asks for 5.
  goods->Props->PrimaryAttr = price_->IDA;
  EXPECT_EQ(
      ApplyError(*goods),
      "Ограничение строительства: конфликт атрибутов-имен классов: класс1=Товар(32) класс2=Услуга(33)"_cp);
  EXPECT_EQ(goods_->PrimaryAttr, nullptr);

  auto service = TVType::CreateById(constructor_.get(), true, service_->IDT);
  service->Props->PrimaryAttr = price_->IDA;
  EXPECT_EQ(ApplyError(*service),
            "Строительное ограничение: запрещено менять атрибут-имя класса."_cp);
  // The object keeps the IDA it read, 6, apart from the edited Props. Comparing the two is how a
  // change is noticed, while 0 stands for a class without such an attribute.
  EXPECT_EQ(service->OldClassNameAttr, note_->IDA);
  EXPECT_EQ(service_->PrimaryAttr, note_);
}

// --- Types: edits of existing ones --------------------------------------------------

TEST_F(VirtualMetaTest, AnAppliedTypeGetsAFreeNameAndAGUID) {
  ASSERT_TRUE(goods_->GUID.empty());
  auto goods = TVType::CreateById(constructor_.get(), true, goods_->IDT);
  EXPECT_EQ(goods->GetType(), goods_);
  // The name belongs to service_, so the type is written as Услуга 1. Names of types must be free
  // across the declaration, as names of attributes must be within a class and its descendants.
  goods->Props->Name = "Услуга"_cp;
  goods->Apply();
  EXPECT_EQ(goods_->Name, "Услуга 1"_cp);
  // A GUID in braces has 36 characters with its hyphens, and 38 with the braces. It is made for a
  // type that has none, and Props receives it too.
  EXPECT_EQ(goods_->GUID.size(), 38u);
  EXPECT_EQ(goods_->GUID, goods->Props->GUID);
  EXPECT_EQ(goods->OldClassNameAttr, 0);

  goods->Props->Name = "Товар"_cp;
  goods->Apply();
  EXPECT_EQ(goods_->Name, "Товар"_cp) << "applied again as an update";
  const std::string guid = goods_->GUID;
  // Reading the type again has to give the GUID made by the first Apply.
  goods->Refresh();
  EXPECT_EQ(goods->Props->GUID, guid);
}

TEST_F(VirtualMetaTest, AWrongPrecisionOfATypeIsFoundAfterTheWrite) {
  auto number = TVType::CreateById(constructor_.get(), true, kNumberIDT);
  number->Props->Exactness = 11;
  // The refused attributes above leave the metadata as it was, but here the type already holds 11
  // when the error is raised. The error alone does not undo the change.
  EXPECT_EQ(ErrorOf([&] { number->Apply(); }),
            "указана недопустимая точность значения для числового типа"_cp);
  EXPECT_EQ(decl_.GetType(kNumberIDT)->Exactness, 11) << "the caller rolls the session back";
}

TEST_F(VirtualMetaTest, DeletingAClassDeletesItsDescendantsAndItsClassNameAttribute) {
  // An attribute in this role cannot be deleted by itself. Deleting the class takes it along, so
  // the class has to go through a different path than a plain delete of each attribute.
  goods_->PrimaryAttr = price_;
  auto goods = TVType::CreateById(constructor_.get(), false, goods_->IDT);
  goods->Delete();
  EXPECT_TRUE(goods_->isDeleted);
  EXPECT_TRUE(price_->isDeleted);
  // service_ derives from goods_ and cannot outlive it, so a caller deleting a class loses the
  // whole branch below it.
  EXPECT_TRUE(service_->isDeleted);
  auto number = TVType::CreateById(constructor_.get(), false, kNumberIDT);
  EXPECT_EQ(ErrorOf([&] { number->Delete(); }), "запрещено удалять стандартные типы"_cp);
}

TEST_F(VirtualMetaTest, AnObjectWhoseEntityIsMissingSaysSo) {
  // With false the object is bound without being read. A missing entity therefore raises nothing
  // here, and the error comes with the first operation that needs it.
  auto type = TVType::CreateById(constructor_.get(), false, 0);
  EXPECT_EQ(type->GetType(), nullptr);
  EXPECT_EQ(ErrorOf([&] { type->Refresh(); }),
            "виртуальная сущность не найдена в метаданных: TVType"_cp);
  auto attr =
      TVAttr::CreateByAddr(constructor_.get(), false, std::make_unique<TAttrAddr>(goods_->IDT, 0));
  EXPECT_EQ(ErrorOf([&] { attr->Apply(); }),
            "виртуальная сущность не найдена в метаданных: TVAttr"_cp);
  // This role has no address at all, while the type and the attribute have one that leads nowhere.
  // Both end in the same message with the class name of the object.
  auto role = std::make_unique<TVRole>(constructor_.get());
  EXPECT_EQ(ErrorOf([&] { role->Delete(); }),
            "виртуальная сущность не найдена в метаданных: TVRole"_cp);
}

// --- Attributes: deletion -------------------------------------------------------------

TEST_F(VirtualMetaTest, DeletingAnAttributeDeletesItAlsoWhereItIsInherited) {
  auto note = Existing(note_);
  EXPECT_EQ(note->GetAttr(), note_);
  EXPECT_EQ(note->TypeAddr->IDT, goods_->IDT);
  note->Delete();
  // Descendants refer to the attribute of the class that declares it, so the one mark covers the
  // inherited slot in service_ as well.
  EXPECT_TRUE(note_->isDeleted);
  EXPECT_FALSE(price_->isDeleted);
}

// --- Sockets --------------------------------------------------------------------------

TEST_F(VirtualMetaTest, ABoundSocketReadsAndDeletesTheSocketOfItsAddress) {
  // Sockets are numbered from 1 in the order of adding, so IDS 2 in the address below is the
  // second one. Its changed INParam proves that the right socket was read.
  TSocket* first = test::AddSocket(*price_);
  TSocket* second = test::AddSocket(*price_);
  second->INParam = 7;
  auto socket = TVSocket::CreateByAddr(constructor_.get(), true,
                                       std::make_unique<TSocketAddr>(goods_->IDT, price_->IDA, 2));
  EXPECT_FALSE(socket->IsNew);
  EXPECT_EQ(socket->GetSocket(), second);
  EXPECT_EQ(socket->Props->INParam, 7);
  EXPECT_EQ(socket->AttrAddr->IDT, goods_->IDT);
  EXPECT_EQ(socket->AttrAddr->IDA, price_->IDA);
  // The address of the attribute is a plain attribute address cut from the longer socket address,
  // not the socket address itself seen through its base.
  EXPECT_EQ(socket->AttrAddr->ClassType(), TAttrAddr::StaticClass());

  auto fresh = std::make_unique<TVSocket>(constructor_.get(), true);
  EXPECT_EQ(fresh->GetSocket(), nullptr);
  // Binding turns an object made as new into one for an existing socket, so a later Apply would
  // update and not add.
  fresh->Bind(std::make_unique<TSocketAddr>(goods_->IDT, price_->IDA, 1), true);
  EXPECT_FALSE(fresh->IsNew);
  EXPECT_EQ(fresh->GetSocket(), first);

  socket->Delete();
  EXPECT_TRUE(second->isDeleted);
  EXPECT_FALSE(first->isDeleted);
}

// --- Roles ----------------------------------------------------------------------------

TEST_F(VirtualMetaTest, ARoleIsCreatedRenamedAndDeletedWithAUniqueName) {
  auto role = std::make_unique<TVRole>(constructor_.get(), true);
  // The name is that of the fixture's role, so the new one has to be made free by adding a number.
  role->Props->Name = "Кладовщик"_cp;
  role->Apply();
  EXPECT_FALSE(role->IsNew);
  ASSERT_NE(role->GetRole(), nullptr);
  // The reference is kept across the later calls. Seeing the new names through it shows that Apply
  // edits the same role and does not add another.
  TRoleEntity& made = *role->GetRole();
  EXPECT_EQ(made.RoleIndex, 2);
  EXPECT_EQ(made.Name, "Кладовщик 1"_cp);
  EXPECT_EQ(made.GUID.size(), 38u);

  role->Props->Name = "Кладовщик 1"_cp;
  role->Apply();
  EXPECT_EQ(made.Name, "Кладовщик 1"_cp) << "its own name is free for it";
  role->Props->Name = "Продавец"_cp;
  role->Apply();
  EXPECT_EQ(made.Name, "Продавец"_cp);

  auto existing = std::make_unique<TVRole>(constructor_.get());
  // Role number 1 is the fixture's. Setting the address just tells which role is meant; Props is
  // filled by the Refresh that follows.
  existing->SetRoleAddr(std::make_unique<TRoleAddr>(1));
  existing->Refresh();
  EXPECT_EQ(existing->Props->GUID, "{ROLE-1}");
  existing->Delete();
  EXPECT_TRUE(role_->isDeleted);
  EXPECT_FALSE(made.isDeleted);
}

// --- Writes through the meta constructor ------------------------------------------------

TEST_F(VirtualMetaTest, ANewAttributeIsAddedAtTheNextFreeSlotAndThenEditedInPlace) {
  // The true applies the attribute at once, so it is no longer new and already has an address. Its
  // name clashes with price_ and gets a number.
  auto weight = TVAttr::CreateNew(constructor_.get(), true, 2, decl_.GetType(kNumberIDT), 0,
                                  "Цена"_cp, GoodsAddr());
  EXPECT_FALSE(weight->IsNew);
  ASSERT_NE(weight->AttrAddr, nullptr);
  EXPECT_EQ(weight->AttrAddr->IDT, goods_->IDT);
  // The class had six attributes, so the next slot is 7. The address is filled in by the write.
  EXPECT_EQ(weight->AttrAddr->IDA, 7);
  TAttr* made = weight->GetAttr();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Name, "Цена 1"_cp);
  EXPECT_EQ(made->Exactness, 2);
  EXPECT_EQ(made->AType, decl_.GetType(kNumberIDT));
  EXPECT_EQ(service_->Attrs()->GetAttr(7), made) << "the descendant inherits it";

  weight->Props->Name = "Вес"_cp;
  // The object now has an address, so this Apply changes slot 7 in place. made still points to the
  // same attribute.
  weight->Apply();
  EXPECT_EQ(made->Name, "Вес"_cp);
  EXPECT_EQ(goods_->AttrCount(), 7) << "an update adds no slot";
  weight->Delete();
  EXPECT_TRUE(made->isDeleted);
}

TEST_F(VirtualMetaTest, AnAppliedCurrentUserAttributeIsStoredPerUser) {
  auto user = NewAttr("user", 33, kOuter);
  user->Props->GUID = "{445D15E0-EB5B-4602-BB8C-BE4CDEA23F10}";
  // No separate Check is made, so the correction of the store must also happen on the way to the
  // write and reach the attribute itself.
  user->Apply();
  ASSERT_NE(user->GetAttr(), nullptr);
  EXPECT_EQ(user->GetAttr()->Store, sf_user);
}

TEST_F(VirtualMetaTest, ASocketIsAddedChangedOnItsBaseAndRefusedChangesWhereInherited) {
  auto socket = std::make_unique<TVSocket>(constructor_.get(), true);
  // A new socket has just the address of its attribute. Its own address, with the number it was
  // given, exists after Apply.
  socket->SetAttrAddr(std::make_unique<TAttrAddr>(goods_->IDT, price_->IDA));
  socket->Props->Kind = skParam;
  socket->Props->INParam = 2;
  socket->Apply();
  EXPECT_FALSE(socket->IsNew);
  ASSERT_NE(socket->SocketAddr, nullptr);
  TSocket* made = socket->GetSocket();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(price_->Sockets()->GetSocket(socket->SocketAddr->IDS), made);
  EXPECT_EQ(made->INParam, 2);

  // The pointer made stays valid over the second Apply, and the value changes through it from 2 to
  // 3.
  socket->Props->INParam = 3;
  socket->Apply();
  EXPECT_EQ(made->INParam, 3);

  // The same socket number is addressed through the descendant. It leads to the same socket
  // object, so an edit from here would change the base class too.
  auto inherited = TVSocket::CreateByAddr(
      constructor_.get(), true,
      std::make_unique<TSocketAddr>(service_->IDT, price_->IDA, socket->SocketAddr->IDS));
  EXPECT_EQ(inherited->GetSocket(), made);
  inherited->Props->INParam = 4;
  // The refusal comes before the write: INParam is still 3 afterwards, not the 4 that was asked
  // for.
  EXPECT_EQ(ErrorOf([&] { inherited->Apply(); }),
            "менять свойства можно только у базового сокета"_cp);
  EXPECT_EQ(made->INParam, 3);
}

}  // namespace
}  // namespace zn
