// The frame fixture with value nodes of the other atomic kinds: logic, operation, text
// and date values of the tiny declaration's standard types, sources of any node, and a
// target attribute of any of those types.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/functionals/tests/FrameFixture.h"

namespace zn::test {

// A bound instance of the registry's outgoing class of that name; "not built" when the
// registry holds none.
inline std::unique_ptr<TOutgoingFunc> MakeOutgoing(std::string_view name) {
  std::unique_ptr<TFuncEx> func = FunctionalRegistry()->CreateFuncByName(fkOutgoing, name);
  auto* outgoing = dynamic_cast<TOutgoingFunc*>(func.get());
  if (outgoing == nullptr) throw std::logic_error("not built");
  func.release();
  return std::unique_ptr<TOutgoingFunc>(outgoing);
}

class NodeTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    decl_.GetType(6)->SetAtomClass(&TAtomOperation::StaticClass());
    decl_.GetType(10)->SetAtomClass(&TAtomString::StaticClass());
    decl_.GetType(11)->SetAtomClass(&TAtomDate::StaticClass());
    decl_.GetType(12)->SetAtomClass(&TAtomTime::StaticClass());
    decl_.GetType(13)->SetAtomClass(&TAtomEvent::StaticClass());
  }
  TType* Type(int32_t idt) { return decl_.GetType(idt); }
  // The target attribute takes the standard type IDT.
  void Target(int32_t idt) { attr_->AType = Type(idt); }

  // A logic node: nullopt a null atom.
  std::unique_ptr<TCustomVal> Logic(std::optional<bool> value) {
    std::unique_ptr<TAtomValue> atom = TAtomLogic::CreateValue(value.value_or(false));
    if (!value) TAtomValue::SetNull(atom.get());
    return CreateAtomValOf(Type(4), std::move(atom), vcSimple);
  }
  std::unique_ptr<TCustomVal> Op(uint8_t code) {
    return CreateAtomValOf(Type(6), TAtomOperation::CreateValue(code), vcSimple);
  }
  std::unique_ptr<TCustomVal> Text(std::string_view text) {
    return CreateAtomValOf(Type(10), TAtomString::CreateValue(text), vcSimple);
  }
  // A date node: nullopt a null (empty) date.
  std::unique_ptr<TCustomVal> Date(std::optional<uint32_t> day) {
    std::unique_ptr<TAtomValue> atom = TAtomDate::CreateValue(day.value_or(0));
    if (!day) TAtomValue::SetNull(atom.get());
    return CreateAtomValOf(Type(11), std::move(atom), vcSimple);
  }
  // A source node of parameter n (nil: a source without value).
  void Source(int32_t n, std::unique_ptr<TCustomVal> node) { frame_->sources[n].push_back(std::move(node)); }
  void Current(std::unique_ptr<TCustomVal> node) { exec_->single.SetOldValue(std::move(node)); }
  const TCustomVal* NewValue() const { return exec_->single.GetNewValue(); }
  // The new value's text; "<none>" without a value, "<null>" for a null atom.
  std::string NewText() const {
    const TAtomValue* atom = GetAtomOfOrNil(NewValue());
    if (atom == nullptr) return "<none>";
    if (atom->IsNull()) return "<null>";
    return Cp1251ToUtf8(atom->GetAsString());
  }
  // How often the functional opened a parameter's sources.
  size_t Opened() const { return frame_->kinds.size(); }
};

}  // namespace zn::test
