// The node fixture with a range target: the attribute "S" becomes a range of a standard
// type (dates, times, numbers) at a precision, and range and single values of that type
// are written as texts ("01.01.2023..01.03.2023", "1..5"; numbers with a decimal
// comma).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "foundation/ValuePhysic.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/functionals/tests/NodeFixture.h"

namespace zn::test {

class RangeTest : public NodeTest {
 protected:
  // S becomes a range of the standard type IDT at the precision; a frame is made over
  // it, the target's current value the range of the text (nullptr: none).
  TTestFrame& RangeFrame(int32_t idt, uint16_t precision, const char* current = nullptr) {
    NewFrame(std::nullopt, precision);
    Range(idt, precision);
    exec_->single.SetOldValue(current != nullptr ? R(current) : nullptr);
    return *frame_;
  }
  void Range(int32_t idt, uint16_t precision) {
    attr_->AType = Type(idt);
    attr_->Physic = PhysBit2;
    attr_->Exactness = precision;
    element_ = Type(idt);
  }
  // A range of the element type read from "first..second"; an empty half is a null end,
  // an empty text a null range.
  std::unique_ptr<TCustomVal> R(std::string_view text) const {
    return CreateAtomValOf(element_, RangeAtom(text), vcInterval);
  }
  std::unique_ptr<TAtomRange> RangeAtom(std::string_view text) const {
    std::unique_ptr<TAtomRange> range = TAtomRange::CreateOfClass(*element_->AtomClass());
    const size_t separator = text.find("..");
    if (separator == std::string_view::npos) return range;
    if (separator > 0) range->Low()->SetAsString(text.substr(0, separator));
    if (separator + 2 < text.size()) range->High()->SetAsString(text.substr(separator + 2));
    return range;
  }
  // A single value of the element type; an empty text is a null atom.
  std::unique_ptr<TCustomVal> V(std::string_view text) const { return ValueOf(element_, text); }
  static std::unique_ptr<TCustomVal> ValueOf(TType* type, std::string_view text) {
    std::unique_ptr<TAtomValue> atom = type->AtomClass()->Create();
    if (!text.empty()) atom->SetAsString(text);
    return CreateAtomValOf(type, std::move(atom), vcSimple);
  }
  std::unique_ptr<TCustomVal> Num(long double value) {
    return CreateAtomValOf(Type(15), TAtomFloat::CreateValue(value), vcSimple);
  }
  // The text of a value: "<none>" without an atom, "<null>" for a null one, "..x" and
  // "x.." for a range with a null end.
  static std::string TextOf(const TCustomVal* value) {
    const TAtomValue* atom = GetAtomOfOrNil(value);
    if (atom == nullptr) return "<none>";
    if (atom->IsNull()) return "<null>";
    if (const auto* range = dynamic_cast<const TAtomRange*>(atom)) {
      const auto end = [](const TAtomValue* e) { return e->IsNull() ? std::string() : e->GetAsString(); };
      return Cp1251ToUtf8(end(range->Low()) + ".." + end(range->High()));
    }
    return Cp1251ToUtf8(atom->GetAsString());
  }

  TType* element_ = nullptr;
};

}  // namespace zn::test
