// Fixtures of the modification session's tests: a declaration with the standard types,
// bound to a session object whose session is open (as the meta constructor opens it),
// and small builders of user types, attributes and sockets that go through the session
// or, for the shapes a session would not build by itself, straight into the slot maps.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omDeclEntityProps.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaStructAlteration.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/declarations/tests/FuncTestRegistry.h"

namespace zn::test {

// Filler attributes of their own until the type has count slots (so that the numbers a
// test uses lie beyond the standard attributes).
inline void Fill(TType& type, int32_t count) {
  while (type.AttrCount() < count) AddAttr(type, "f" + std::to_string(type.AttrCount() + 1));
}

class AlterationTest : public FuncRegistryTest {
 protected:
  void SetUp() override {
    FuncRegistryTest::SetUp();
    decl_ = std::make_unique<TDeclaration>();
    AddStandardTypes(*decl_);
    alt_ = NewSession(*decl_);
  }
  void TearDown() override {
    alt_.reset();
    decl_.reset();
    FuncRegistryTest::TearDown();
  }

  // A session object bound to the declaration (not owning it), its session open.
  static std::unique_ptr<TMetaStructAlteration> NewSession(TDeclaration& decl) {
    auto alt = std::make_unique<TMetaStructAlteration>();
    alt->SetMetaRef(TMetaObjectRef::CreateNew(&decl, true, false));
    alt->AlterationDeep = 1;
    return alt;
  }

  std::vector<std::string> AltLines() { return rec_.Lines("omMetaStructAlteration"); }

  TType& Type(int32_t idt) const { return *decl_->GetType(idt); }
  TAttrs& Attrs(int32_t idt) const { return *Type(idt).Attrs(); }
  TAttr* Attr(int32_t idt, int32_t ida) const { return Attrs(idt).GetAttr(ida); }
  uint8_t State(int32_t idt, int32_t ida) const { return Attrs(idt).GetState(ida); }
  TSockets& Sockets(int32_t idt, int32_t ida) const { return *Attr(idt, ida)->Sockets(); }

  // A user type made by the session: the ancestors by IDT, the first one the priority
  // ancestor unless priorAnc says otherwise (-1: none). Answers the IDT.
  int32_t NewUserType(std::string_view name, uint8_t kind, std::vector<int32_t> ancestors,
                      int32_t priorAnc = 0) {
    TTypeProps props;
    props.Name = name;
    props.Kind = kind;
    for (int32_t idt : ancestors) props.Ancestors->AddIDT(idt);
    props.PriorAnc = priorAnc > 0 ? priorAnc : priorAnc < 0 || ancestors.empty() ? 0 : ancestors[0];
    return alt_->NewType(props)->IDT;
  }

  // An attribute made by the session in type IDT (IDA 0: the next one); answers the IDA.
  int32_t NewAttr(int32_t idt, std::string_view name, int32_t valueType = 10, uint8_t physic = 0,
                  int32_t ida = 0) {
    TAttrProps props;
    props.SetMain(name, physic, decl_->TypeOrNil(valueType), 0);
    std::unique_ptr<TAttrAddr> addr;
    alt_->AddAttr(idt, props, &addr, ida);
    return addr->IDA;
  }

  // The record of the attribute as it is now.
  static std::unique_ptr<TAttrProps> PropsOf(const TAttr& attr) {
    auto props = std::make_unique<TAttrProps>();
    props->ReadFrom(attr);
    return props;
  }
  static std::unique_ptr<TTypeProps> PropsOf(const TType& type) {
    auto props = std::make_unique<TTypeProps>();
    props->ReadFrom(type);
    return props;
  }

  std::unique_ptr<TDeclaration> decl_;
  std::unique_ptr<TMetaStructAlteration> alt_;
};

}  // namespace zn::test
