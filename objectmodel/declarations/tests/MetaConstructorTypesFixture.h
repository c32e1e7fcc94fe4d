// Fixture of the tests of the constructor's type and attribute operations: the standard
// types 1 to 28 as built by hand, then the class root, the superclass and the standard
// class made by the constructor itself (as the standard metadata is built), a session
// open on them, and builders of user classes laid out as the constructor leaves them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ValuePhysic.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omVirtualMeta.h"
#include "objectmodel/declarations/tests/RelationTestSupport.h"
#include "objectmodel/declarations/tests/VirtualSourceFixture.h"

namespace zn::test {

inline constexpr uint8_t kOuterSingle = MakePhysics(false, 0, true, false);
inline constexpr uint8_t kOuterExternalList = MakePhysics(false, 2, true, false);

// An incoming declaration of the value sources' stand-ins whose shape mask fits every
// attribute but intervals (theirs excludes every attribute).
class TFitInDecl : public TInFuncDecl {
 public:
  explicit TFitInDecl(const TInFuncDecl& decl) : decl_(decl) {}
  const TClassInfo& GetFuncClass() const override { return decl_.GetFuncClass(); }
  int32_t Index() const override { return decl_.Index(); }
  std::string Caption() const override { return decl_.Caption(); }
  uint8_t TargetShapes() const override { return 0xBC; }
  const TInParamList& Params() const override { return decl_.Params(); }
  bool FitsTarget(const TFuncPnt& point) const override { return decl_.FitsTarget(point); }

 private:
  const TInFuncDecl& decl_;
};

// The stand-ins of the value sources' tests, whose shapes fit the connections built here;
// their atom back-reference stands for the deletion functional, and the lists' functional
// takes several objects.
class TTypesRegistry : public sources::TSourcesRegistry {
 public:
  TTypesRegistry() {
    InDecl(sources::kInListOfValues).params.Param(1)->acceptsSeveral = true;
    const TFuncDelcList& base = TSourcesRegistry::GetDecls(fkIncoming);
    for (int32_t n = 1; n <= base.Count(); ++n)
      in_.items.push_back(
          std::make_unique<TFitInDecl>(*static_cast<const TInFuncDecl*>(base.GetItem(n))));
  }
  const TFuncDelcList& GetDecls(int32_t kind) const override {
    return kind == fkIncoming ? in_ : TSourcesRegistry::GetDecls(kind);
  }
  const TInFuncDecl* GetDefaultInDecl(bool isList) const override {
    return in_.items[static_cast<size_t>(GetDefaultInFunc(isList) - 1)].get();
  }
  int32_t DeletedFuncIndex() const override { return sources::kInAtomBack; }

 private:
  struct TList : TFuncDelcList {
    int32_t Count() const override { return static_cast<int32_t>(items.size()); }
    const TFuncDecl* GetItem(int32_t n) const override {
      return n >= 1 && n <= Count() ? items[static_cast<size_t>(n - 1)].get() : nullptr;
    }
    std::vector<std::unique_ptr<TFitInDecl>> items;
  };
  TList in_;
};

class TypesFixture : public DeclarationLogTest {
 protected:
  void SetUp() override {
    DeclarationLogTest::SetUp();
    live_ = LiveTestFunctionals();
    SetFuncManager(&registry_);
    AddStandardTypes(decl_, standardCount_ < 28 ? standardCount_ : 28);
    // Metadata that has types carries conglomerate numbers.
    for (int32_t idt = 1; idt <= decl_.Types().Count(); ++idt) decl_.GetType(idt)->CID = idt;
    constructor_ =
        std::make_unique<TMetaConstructor>(std::make_unique<TMetaConstructorParams>(true, true));
    constructor_->SetMetaRef(TMetaObjectRef::CreateNew(&decl_, true, false));
    constructor_->BeginAlteration();
    decl_.isCreatingStandard = true;
    const auto& rows = StandardRows();
    for (int32_t idt = 29; idt <= standardCount_; ++idt) {
      const TStandardRow& row = rows[static_cast<size_t>(idt - 1)];
      TTypeProps props;
      props.SetMain(Cp(row.Name), row.Kind, decl_.GetType(row.Ancestor), 0, 0);
      props.GUID = row.GUID;
      MC().CreateType(props);
    }
    decl_.isCreatingStandard = false;
  }
  void TearDown() override {
    if (constructor_->AlterationDeep() > 0) constructor_->EndAlteration(false);
    constructor_.reset();
    declaration_.reset();
    SetFuncManager(nullptr);
    EXPECT_EQ(LiveTestFunctionals(), live_) << "every functional made is freed";
    DeclarationLogTest::TearDown();
  }

  TMetaConstructor& MC() { return *constructor_; }
  TType* T(int32_t idt) { return decl_.GetType(idt); }
  std::vector<std::string> Log() { return rec_.Lines("omMetaConstructor"); }

  // A user class under the parent as the constructor lays it out: every slot of the
  // parent inherited (holes stay holes), SELF redefined to hold the class, and, under the
  // standard class, an own super-object reference in slot 4 when the parent has none.
  TType* AddUserClass(std::string_view name, int32_t parentIDT) {
    TType* parent = decl_.GetType(parentIDT);
    TType* type = AddType(decl_, name, tkClass, {parentIDT});
    // Numbers far above those the session hands out here.
    type->CID = 1000 + type->IDT;
    for (int32_t ida = 1; ida <= parent->AttrCount(); ++ida) {
      if (parent->Attrs()->isHole(ida)) {
        type->Attrs()->Add(amrsHole, nullptr, 0);
        continue;
      }
      if (ida == 3) {
        std::unique_ptr<TAttr> self = parent->Attrs()->GetAttr(3)->CopyForRedefinition();
        self->VTL_LEGAL.Clear();
        self->VTL_LEGAL.Add(type);
        type->Attrs()->Add(amrsRedefined, self.release(), parentIDT);
        continue;
      }
      InheritAttr(*type, *parent, ida);
    }
    if (type->GetISA(decl_.GetType(31)) && type->AttrCount() < 4) {
      TAttr* super = AddRefAttr(*type, "суперобъект"_cp, decl_.GetType(30), kOuterSingle,
                                rkSingle, false);
      (void)super;
    }
    return type;
  }
  // Holes up to slot ida - 1, then an own string attribute at ida.
  TAttr* AddAttrAt(TType& type, int32_t ida, std::string_view name) {
    while (type.AttrCount() < ida - 1) type.Attrs()->Add(amrsHole, nullptr, 0);
    return AddAttr(type, name, decl_.GetType(10));
  }
  std::string NameAt(const TType* type, int32_t ida) {
    if (!type->HasIDA(ida) || type->Attrs()->isHole(ida)) return "<hole>";
    return type->Attrs()->GetAttr(ida)->Name;
  }

  // How many standard types the declaration gets (the ones above 28 through CreateType).
  int32_t standardCount_ = kStandardTypeCount;
  TTypesRegistry registry_;
  int32_t live_ = 0;
  std::unique_ptr<TDeclaration> declaration_ = std::make_unique<TDeclaration>();
  TDeclaration& decl_ = *declaration_;
  std::unique_ptr<TMetaConstructor> constructor_;
};

}  // namespace zn::test
