/*
 * Keeps an owned list of items that can be copied and stored without knowing their concrete
 * classes. Copying creates each object from the source's runtime class and lets it assign itself;
 * loading asks the derived list for new items instead. Assign and LoadFromCell build the new items
 * aside and swap them in at the end, so a failure never leaves a partly filled list.
 */
#include "dataparts/fields/StoredList.h"

#include <algorithm>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

// The most items a stored block may list.
constexpr int32_t kMaxStoredItems = 100000;

// A new object of the class as a T; "Неверное приведение типа" for another class.
template <typename T>
std::unique_ptr<T> CreateOfClass(const TClassInfo& cls) {
  std::unique_ptr<TObject> made = cls.CreateInstance();
  auto* typed = dynamic_cast<T*>(made.get());
  if (typed == nullptr) RaiseError("Неверное приведение типа"_cp);
  // Ownership passes over only after the cast succeeded; on a wrong class, made still frees the
  // object.
  made.release();
  return std::unique_ptr<T>(typed);
}

}  // namespace

void TStoredList::Assign(const TStoredList& source) {
  if (&source == this) return;
  std::vector<std::unique_ptr<TStoredListItem>> copies;
  copies.reserve(source.items_.size());
  for (const auto& item : source.items_) {
    std::unique_ptr<TStoredListItem> copy = CreateOfClass<TStoredListItem>(item->ClassType());
    copy->Assign(*item);
    copies.push_back(std::move(copy));
  }
  // Reached only when all copies succeeded; a raise earlier leaves the old items in place.
  items_ = std::move(copies);
}

TStoredListItem& TStoredList::Add(std::unique_ptr<TStoredListItem> item) {
  items_.push_back(std::move(item));
  return *items_.back();
}

void TStoredList::Remove(TStoredListItem* item) {
  auto it = std::find_if(items_.begin(), items_.end(), [item](const auto& own) { return own.get() == item; });
  if (it != items_.end()) items_.erase(it);
}

TStoredListItem* TStoredList::GetItem(int32_t index) const {
  if (index < 0 || index >= Count()) RaiseError("Индекс выходит за пределы"_cp);
  return items_[static_cast<size_t>(index)].get();
}

std::unique_ptr<TStoredList> TStoredList::Clone(const TStoredList* list) {
  if (list == nullptr) return nullptr;
  // Uses the runtime class of the list, so a derived list is cloned as itself.
  std::unique_ptr<TStoredList> copy = CreateOfClass<TStoredList>(list->ClassType());
  copy->Assign(*list);
  return copy;
}

void TStoredList::LoadFromCell(PCell block) {
  // Cleared first, so a raise further down leaves the list empty and not with its old items.
  items_.clear();
  if (block == nullptr) return;
  auto tree = TObjMaker::CreateOn(CellCopy(block), true);
  const int32_t count = tree->ChildCount(0);
  // Tested before any item is made; exactly 100000 still passes.
  if (count > kMaxStoredItems) RaiseError("Слишком много элементов списка"_cp);
  std::vector<std::unique_ptr<TStoredListItem>> read;
  for (int32_t i = 1; i <= count; ++i) {
    std::unique_ptr<TStoredListItem> item = CreateItem();
    tree->Enter(i);
    item->LoadFrom(*tree);
    // Returns to the root level, from which the next Enter counts its child.
    tree->Leave();
    read.push_back(std::move(item));
  }
  items_ = std::move(read);
}

PCell TStoredList::SaveToCell() const {
  auto tree = TObjMaker::CreateNew();
  for (size_t i = 0; i < items_.size(); ++i) {
    // Children count from 1, so item 0 goes to child 1, matching the loop in LoadFromCell.
    tree->Enter(static_cast<int32_t>(i) + 1);
    items_[i]->SaveTo(*tree);
    tree->Leave();
  }
  return tree->ExtractObj(true);
}

}  // namespace zn
