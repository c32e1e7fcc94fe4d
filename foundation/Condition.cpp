/*
 * Evaluates, prints and copies conditions through free functions that handle a null condition and
 * the Not flag around the virtual methods. TCndList sends its items through these same functions,
 * so a list can hold other lists and each level applies its own negation. Copying makes an empty
 * object from the class reference and then lets Assign fill it.
 */
#include "foundation/Condition.h"

#include <typeinfo>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

std::string TCndCustom::GetText() const {
  return "CUSTOM";
}

void TCndCustom::Assign(const TCndCustom& source) {
  Not = source.Not;
}

bool CndCheck(const TCndCustom* condition, const void* data, bool defaultValue) {
  if (!condition) return defaultValue;
  // Inequality of two bools inverts the answer when Not is set: true with Not gives false, false
  // with Not gives true.
  return condition->Check(data) != condition->Not;
}

std::string CndText(const TCndCustom* condition) {
  if (!condition) return "nil";
  std::string text = condition->GetText();
  return condition->Not ? "NOT " + text : text;
}

std::unique_ptr<TCndCustom> CndClone(const TCndCustom* condition) {
  if (!condition) return nullptr;
  std::unique_ptr<TObject> made = condition->ClassType().CreateInstance();
  // A class without ZN_CLASS answers an ancestor's reference; its copy would be of
  // another class, so it is refused like a class that cannot be made.
  if (!made || typeid(*made) != typeid(*condition)) {
    RaiseErrorFmt("Условие класса %s не может быть скопировано"_cp, {condition->ClassName()});
  }
  std::unique_ptr<TCndCustom> copy(static_cast<TCndCustom*>(made.release()));
  copy->Assign(*condition);
  return copy;
}

void TCndList::Add(std::unique_ptr<TCndCustom> condition, bool notFlag) {
  // The index list is made with freeObject so that it deletes the conditions it holds.
  if (!Items) Items = std::make_unique<TIndexList>(freeObject);
  condition->SetNot(notFlag);
  Items->Add(AsItem(condition.get()));
  // Ownership is given up only after Items->Add has returned; if that call throws, the unique_ptr
  // still frees the condition.
  condition.release();
}

TCndCustom* TCndList::Item(int32_t i) const {
  // A list that never had items answers like an empty one.
  static const TIndexList noItems;
  const TIndexList& items = Items ? *Items : noItems;
  items.CheckIndex(i, false, true);
  return ItemAs<TCndCustom>(items.GetItem(i));
}

bool TCndList::Check(const void* data) const {
  // An empty list answers before Operation is looked at, so an invalid Operation raises only once
  // there are items.
  if (!Items || Items->Count() == 0) return true;
  bool result;
  switch (Operation) {
    case cndAnd:
      result = true;
      break;
    case cndOr:
      result = false;
      break;
    default:
      CaseOutOfRange("Operation");
  }
  for (int32_t i = 1; i <= Items->Count(); ++i) {
    const bool e = CndCheck(ItemAs<TCndCustom>(Items->GetItem(i)), data, true);
    if (Operation == cndAnd) {
      result = result && e;
      if (!result) break;
    } else {
      result = result || e;
      if (result) break;
    }
  }
  return result;
}

std::string TCndList::GetText() const {
  if (!Items) return "(nil)";
  std::string text;
  for (int32_t i = 1; i <= Items->Count(); ++i) {
    // The text is empty only before the first item, so a single-item list gets no operation word.
    if (!text.empty()) {
      switch (Operation) {
        case cndAnd:
          text += " AND";
          break;
        case cndOr:
          text += " OR";
          break;
        default:
          CaseOutOfRange("Operation");
      }
    }
    text += " [" + CndText(ItemAs<TCndCustom>(Items->GetItem(i))) + "]";
  }
  return "(" + text + ")";
}

void TCndList::Assign(const TCndCustom& source) {
  const auto* list = dynamic_cast<const TCndList*>(&source);
  if (!list) throw EInvalidCast("Invalid class typecast");
  TCndCustom::Assign(source);
  Operation = list->Operation;
  // The count is taken first: a list assigned from itself copies its items once.
  const int32_t count = list->LastIndex();
  for (int32_t i = 1; i <= count; ++i) {
    const TCndCustom* item = list->Item(i);
    // Add overwrites Not, so the item's flag is passed again; false here would drop the negation
    // that CndClone copied.
    Add(CndClone(item), item->Not);
  }
}

}  // namespace zn
