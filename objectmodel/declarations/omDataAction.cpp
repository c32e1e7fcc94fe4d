/*
 * Makes, copies and holds action objects, and keeps the stack of those that are executing. A copy
 * is built from the source's class descriptor and then filled through the virtual Assign, so it
 * has the source's real class. Owning pointers go into untyped lists that free their items, and a
 * pointer is released to such a list only after the insert has succeeded. The stack keeps two
 * parallel lists, so position i in one must belong to position i in the other.
 */
#include "objectmodel/declarations/omDataAction.h"

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"

namespace zn {

// --- TActionClass ------------------------------------------------------------------

std::unique_ptr<TOMDataAction> TActionClass::Create() const {
  if (Factory == nullptr) throw EAbstractError();
  return std::unique_ptr<TOMDataAction>(static_cast<TOMDataAction*>(Factory()));
}

// --- TOMDataAction -----------------------------------------------------------------

const TActionClass& TOMDataAction::StaticClass() {
  // The null factory is what makes Create raise EAbstractError for this class. The two function
  // pointers follow the order of TOps: caption, then hint.
  static const TActionClass info("TOMDataAction", &TObject::StaticClass(), nullptr,
                                 {&TOMDataAction::ClassGetCaption, &TOMDataAction::ClassGetHint});
  return info;
}

TOMDataAction::TOMDataAction() = default;

TOMDataAction::~TOMDataAction() = default;

std::string TOMDataAction::GetDescription() const {
  return "нет описания"_cp;
}

std::string TOMDataAction::ClassGetCaption() {
  throw EAbstractError();
}

std::string TOMDataAction::ClassGetHint() {
  throw EAbstractError();
}

void TOMDataAction::Assign(const TOMDataAction& source, bool deep) {
  if (!deep) RaiseError("данный тип клонирования не поддерживается"_cp);
  Flag = source.Flag;
}

std::unique_ptr<TOMDataAction> TOMDataAction::Clone(const TOMDataAction& action, bool deep) {
  // The copy is held by a unique_ptr from the start, so an Assign that raises frees it.
  std::unique_ptr<TOMDataAction> copy = action.ActionClass().Create();
  copy->Assign(action, deep);
  return copy;
}

TOMDataActionList& TOMDataAction::SubActions() {
  if (!subActions_) subActions_ = std::make_unique<TOMDataActionList>();
  return *subActions_;
}

int32_t TOMDataAction::SubActionCount() const {
  return subActions_ ? subActions_->Count() : 0;
}

std::unique_ptr<TOMDataActionList> TOMDataAction::TakeSubActions() {
  // The move leaves subActions_ null, so a later SubActions call starts a fresh list.
  return std::move(subActions_);
}

void TOMDataAction::SetSubActions(std::unique_ptr<TOMDataActionList> list) {
  subActions_ = std::move(list);
}

// --- TOMDataActionList -------------------------------------------------------------

TOMDataActionList::~TOMDataActionList() {
  Clear();
}

int32_t TOMDataActionList::Add(std::unique_ptr<TOMDataAction> action) {
  // The release comes after the insert: if Add throws, the unique_ptr still owns the action and
  // frees it.
  int32_t index = list_.Add(AsItem(action.get()));
  action.release();
  return index;
}

void TOMDataActionList::MoveAllFrom(std::unique_ptr<TOMDataActionList> list) {
  if (!list) return;
  while (list->Count() > 0) Add(list->Extract(1));
}

void TOMDataActionList::Clear() {
  list_.Clear();
}

void TOMDataActionList::Delete(int32_t i) {
  list_.Delete(i);
}

std::unique_ptr<TOMDataAction> TOMDataActionList::Extract(int32_t i) {
  return std::unique_ptr<TOMDataAction>(ItemAs<TOMDataAction>(list_.Extract(i)));
}

TOMDataAction* TOMDataActionList::Get(int32_t i) const {
  return ItemAs<TOMDataAction>(list_.GetItem(i));
}

// --- TDataActionStack --------------------------------------------------------------

TDataActionStack::~TDataActionStack() {
  Clear();
}

void TDataActionStack::Push(TOMDataAction* action) {
  auto list = std::make_unique<TOMDataActionList>();
  lists_.Add(AsItem(list.get()));
  list.release();
  try {
    actions_.Add(action);
  } catch (...) {
    lists_.Delete(lists_.Count());  // keep the two lists of equal length
    throw;
  }
}

TOMDataAction* TDataActionStack::Pop() {
  // Positions count from 1, so the count is the top position. On an empty stack it is 0, and
  // GetItem raises before either list is changed.
  const int32_t top = actions_.Count();
  auto* action = static_cast<TOMDataAction*>(actions_.GetItem(top));
  actions_.Delete(top);
  lists_.Delete(top);
  return action;
}

TOMDataAction* TDataActionStack::Top() const {
  return static_cast<TOMDataAction*>(actions_.Last());
}

TOMDataActionList* TDataActionStack::TopList() const {
  void* list = lists_.Last();
  return list != nullptr ? ItemAs<TOMDataActionList>(list) : nullptr;
}

void TDataActionStack::AddToTop(std::unique_ptr<TOMDataAction> action) {
  // GetItem with a count of 0 raises on an empty stack, where Last would give null.
  ItemAs<TOMDataActionList>(lists_.GetItem(lists_.Count()))->Add(std::move(action));
}

void TDataActionStack::Clear() {
  actions_.Clear();
  lists_.Clear();
}

}  // namespace zn
