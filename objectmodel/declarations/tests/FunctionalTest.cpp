// The functional root, copies of functionals and the registry as the declarations reach
// it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/tests/FuncTestRegistry.h"

namespace zn {
namespace {

using test::ErrorOf;
using test::FuncRegistryTest;

// A functional without a default constructor: its class cannot make a new instance.
class TBoundFunc : public TFunctional {
  ZN_CLASS(TBoundFunc, TFunctional)

 public:
  explicit TBoundFunc(int value) : value_(value) {}
  int value_;
};

// A functional with a setting of its own, copied by Assign.
class TSettingFunc : public TFunctional {
  ZN_CLASS(TSettingFunc, TFunctional)

 public:
  // The cast yields null for a source of another class, so the setting stays as it was and no
  // error is raised. The receiver is returned in both cases.
  TFunctional& Assign(const TFunctional& source) override {
    if (const auto* func = dynamic_cast<const TSettingFunc*>(&source)) setting = func->setting;
    return *this;
  }
  int setting = 0;
};

TEST(FunctionalTest, TheRootAnswersItsClassNameAndCopiesNothing) {
  TFunctional root;
  EXPECT_EQ(root.GetText(), "TFunctional");
  EXPECT_EQ(TextOf(&root), "TFunctional");
  EXPECT_EQ(TextOf(nullptr), "[nil]");
  EXPECT_EQ(root.GetCompareKind(), 0);
  EXPECT_FALSE(root.isSelfDependent());
  TSettingFunc setting;
  // The source is of an unrelated class here, and the root still returns itself without complaint.
  EXPECT_EQ(&root.Assign(setting), &root);
  EXPECT_EQ(TextOf(&setting), "TSettingFunc");

  EXPECT_EQ(CloneFunctional(nullptr), nullptr);
  setting.setting = 5;
  // A new TSettingFunc starts with 0, so finding 5 in the copy shows that cloning carries the
  // state over as well as the class.
  std::unique_ptr<TFunctional> copy = CloneFunctional(&setting);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy.get(), &setting);
  EXPECT_EQ(copy->ClassType(), TSettingFunc::StaticClass());
  EXPECT_EQ(static_cast<TSettingFunc&>(*copy).setting, 5);
  EXPECT_EQ(CloneFunctional(&root)->ClassType(), TFunctional::StaticClass());

  // Cloning needs a fresh instance to assign into. This class can only be built from an int, so
  // the clone ends in EInvalidCast, not in null.
  TBoundFunc bound(1);
  EXPECT_THROW(CloneFunctional(&bound), EInvalidCast);
}

// Walks the lookups in a circle: kind and number give the declaration, its class gives the number
// back, and the class name gives a new functional that must point to that same declaration.
TEST_F(FuncRegistryTest, TheTestRegistryGivesTheRealNumbers) {
  const TFuncManager& registry = FuncManager();
  // Numbers are counted per kind: 1 stands for a different class under fkOutgoing, fkIncoming and
  // fkSource, so a number means nothing without its kind.
  const struct {
    int32_t kind;
    int32_t number;
    const char* name;
  } cases[] = {
      {fkOutgoing, 1, "TOutFunc_AtomEqual"},
      {fkOutgoing, 17, "TOutFunc_EqualWithKeyAndLogicLocker"},
      {fkIncoming, 1, "TInFunc_AnySimpleEqualWithoutUnset"},
      {fkIncoming, 19, "TInFunc_Deleted"},
      {fkIncoming, 20, "TInFunc_Direct"},
      {fkIncoming, 21, "TInFunc_AtomBack"},
      {fkIncoming, 80, "TInFunc_Script"},
      {fkSource, 1, "TAtomConstSourceFunc"},
  };
  for (const auto& c : cases) {
    const TFuncDecl* decl = registry.GetDecls(c.kind).GetItem(c.number);
    ASSERT_NE(decl, nullptr) << c.name;
    EXPECT_EQ(decl->Index(), c.number);
    EXPECT_EQ(decl->GetFuncClass().Name, c.name);
    EXPECT_EQ(registry.IndexOfClass(&decl->GetFuncClass(), c.kind), c.number);
    std::unique_ptr<TFuncEx> func = registry.CreateFuncByName(c.kind, c.name);
    ASSERT_NE(func, nullptr) << c.name;
    EXPECT_EQ(func->GetText(), c.name);
    EXPECT_EQ(GetFuncDeclIndex(func.get()), c.number);
    EXPECT_EQ(func->GetDecl(), decl);
  }
  EXPECT_EQ(registry.DeletedFuncIndex(), 19);
  EXPECT_EQ(registry.KeyEqualFuncIndex(), 17);
  // 0 is the "not found" answer of the index lookups and never a valid number, so creating from it
  // gives null.
  EXPECT_EQ(registry.CreateFunc(fkIncoming, 0), nullptr);
  // The name is registered, but as incoming number 80. The search stays within the kind asked for,
  // so the outgoing lookup finds nothing.
  EXPECT_EQ(registry.CreateFuncByName(fkOutgoing, "TInFunc_Script"), nullptr);
  EXPECT_EQ(registry.IndexOfClass(nullptr, fkIncoming), 0);
  EXPECT_EQ(registry.IndexOfClassAnyKind(&test::TOutFunc_AtomEqual::StaticClass()), 1);
  EXPECT_EQ(registry.InDecls().Count(), 80);
  EXPECT_EQ(registry.OutDecls().Count(), 17);
  EXPECT_EQ(registry.SourceDecls().Count(), 1);
  EXPECT_EQ(ErrorOf([&] { registry.CreatePlaceholder("TX", nullptr, ifkNone, 3); }),
            "CASE OUT OF RANGE: AKind");
}

TEST_F(FuncRegistryTest, DeclarationNumbersAndCopiesOfRegisteredFunctionals) {
  EXPECT_EQ(GetFuncDeclIndex(nullptr), 0);
  TFunctional root;
  EXPECT_EQ(GetFuncDeclIndex(&root), 0) << "no TFuncEx";
  // A placeholder keeps the name of a class as text and has no declaration behind it. Its number
  // is therefore 0, the same answer as for null and for a functional that is no TFuncEx.
  std::unique_ptr<TFuncEx> placeholder =
      FuncManager().CreatePlaceholder("TInFunc_Gone", nullptr, ifkCalculate, fkIncoming);
  EXPECT_EQ(GetFuncDeclIndex(placeholder.get()), 0) << "no declaration";
  EXPECT_EQ(placeholder->PlaceholderClassName(), "TInFunc_Gone");
  EXPECT_TRUE(FuncManager().IsBaseFunc(placeholder.get()));

  std::unique_ptr<TFuncEx> direct = FuncManager().CreateFunc(fkIncoming, 20);
  ASSERT_EQ(direct->GetParamCount(), 2);
  // Changed before the copy is made, so the copy can show that it takes current parameter values
  // along.
  direct->GetParam(1)->SetAsString("=*");
  auto* in = dynamic_cast<TIncomingFunc*>(direct.get());
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->GetInDecl()->Params().Count(), 2);
  EXPECT_TRUE(in->GetParamDecl(1)->AcceptsSeveral());
  // Parameters are counted from 1 and there are two, so 3 is the first number past the end and
  // answers null instead of raising.
  EXPECT_EQ(in->GetParamDecl(3), nullptr);

  std::unique_ptr<TFunctional> copy = CloneFunctional(direct.get());
  auto& copied = static_cast<TFuncEx&>(*copy);
  EXPECT_EQ(copied.ClassType(), direct->ClassType());
  EXPECT_EQ(copied.GetDecl(), direct->GetDecl()) << "the declaration is shared";
  ASSERT_EQ(copied.GetParamCount(), 2);
  EXPECT_EQ(copied.GetParam(1)->GetAsString(), "=*");
  // Equal contents behind different pointers: the copy has parameter objects of its own, while the
  // declaration is one object for both.
  EXPECT_NE(copied.GetParam(1), direct->GetParam(1));
  EXPECT_TRUE(copied.GetParam(2)->IsEqual(direct->GetParam(2)));
}

TEST(FuncManagerTest, WithoutARegistryTheAccessRaises) {
  // The registry is process-wide state that an earlier test may have set, so it is cleared before
  // its absence is checked.
  SetFuncManager(nullptr);
  EXPECT_FALSE(HasFuncManager());
  EXPECT_EQ(ErrorOf([] { FuncManager(); }), "Реестр функционалов не установлен"_cp);
  test::TTestFuncManager registry;
  SetFuncManager(&registry);
  EXPECT_TRUE(HasFuncManager());
  EXPECT_EQ(&FuncManager(), &registry);
  // The registry is a local object and the global access refers to it by address, so it must be
  // unset before the scope ends or a dangling pointer would remain.
  SetFuncManager(nullptr);
}

}  // namespace
}  // namespace zn
