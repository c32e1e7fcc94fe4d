/*
 * Gives stored transaction actions their common behaviour and numbers their classes for the whole
 * process. An action writes itself into a value point through a virtual call, and the point's cell
 * object is copied out as the stored form; loading takes the same path backwards on an action that
 * already exists. The list has to be started before classes are registered, since a class's number
 * is its place in it.
 */
#include "objectmodel/declarations/omTransactionAction.h"

#include <atomic>

#include "foundation/platform/Exceptions.h"
#include "objectmodel/declarations/omEngineFactory.h"
#include "objectmodel/engine/values/omAtomValues.h"

namespace zn {

// --- TTransactionActionClass -------------------------------------------------------

std::unique_ptr<TCustomTransactionAction> TTransactionActionClass::Create() const {
  // The descriptor of TCustomTransactionAction itself is built with a null factory, so Create on
  // it ends here.
  if (Factory == nullptr) throw EAbstractError();
  return std::unique_ptr<TCustomTransactionAction>(
      static_cast<TCustomTransactionAction*>(Factory()));
}

// --- TCustomTransactionAction ------------------------------------------------------

const TTransactionActionClass& TCustomTransactionAction::StaticClass() {
  static const TTransactionActionClass info(
      "TCustomTransactionAction", &TOMDataAction::StaticClass(), nullptr,
      {&TCustomTransactionAction::ClassGetCaption, &TCustomTransactionAction::ClassGetHint});
  return info;
}

void TCustomTransactionAction::Assign(const TOMDataAction& source, bool deep) {
  TOMDataAction::Assign(source, deep);
  const auto* other = dynamic_cast<const TCustomTransactionAction*>(&source);
  // Checked after the base copy, so the TOMDataAction state has already been assigned when a
  // source of another kind is refused.
  if (other == nullptr) throw EInvalidCast();
  NoEffect = other->NoEffect;
  Recorded = other->Recorded;
}

void TCustomTransactionAction::SaveToPoint(HDSPPtr&) const {}

void TCustomTransactionAction::LoadFromPoint(const HDSPPtr&) {}

TCellPtr TCustomTransactionAction::SaveToCellObj() const {
  std::unique_ptr<HDSPPtr> point = EngineFactory().NewPoint();
  SaveToPoint(*point);
  // The point is destroyed on return, so the result is a copy of its cell object and not the
  // object itself.
  return TCellPtr(CellObjCopy(point->GetCellObj()));
}

void TCustomTransactionAction::LoadFromCellObj(TCustomTransactionAction& action,
                                               PCell cellObject) {
  std::unique_ptr<HDSPPtr> point = EngineFactory().PointOver(cellObject);
  // The call is virtual, so the action must already be an instance of the class that wrote the
  // data.
  action.LoadFromPoint(*point);
}

std::unique_ptr<TAtomValue> TCustomTransactionAction::ReadAtom(const HDSPPtr& point,
                                                               const TAtomClass& atomClass,
                                                               int32_t index, int32_t item) {
  int32_t size = 0;
  const void* data = point.ReadItem(index, item, size);
  return atomClass.CreateWithData(data, size);
}

// --- TTransactionActionList --------------------------------------------------------

// Items are the descriptors' TClassInfo addresses, so that IndexOf compares like with
// like; the descriptors are constant and never written through the list.
int32_t TTransactionActionList::Register(const TTransactionActionClass& actionClass) {
  const TClassInfo* info = &actionClass;
  return classes_.Add(const_cast<TClassInfo*>(info));
}

const TTransactionActionClass& TTransactionActionList::GetClass(int32_t number) const {
  // Register stored a TClassInfo address as an untyped pointer, so it is cast back to that type
  // first and only then to the descriptor.
  const auto* info = static_cast<const TClassInfo*>(classes_.GetItem(number));
  return static_cast<const TTransactionActionClass&>(*info);
}

int32_t TTransactionActionList::IndexOf(const TClassInfo& actionClass) const {
  return classes_.IndexOf(&actionClass);
}

namespace {
// Written at start-up and shutdown only; atomic so that readers on other threads see
// the finished registry.
std::atomic<TTransactionActionList*> gTransactionActionList{nullptr};
}  // namespace

TTransactionActionList* TransactionActionList() {
  return gTransactionActionList.load();
}

TTransactionActionList& StartTransactionActionList() {
  TTransactionActionList* list = gTransactionActionList.load();
  if (list != nullptr) {
    // The same object is kept, so pointers taken earlier stay valid, while numbering starts again
    // from 1.
    list->Clear();
    return *list;
  }
  list = new TTransactionActionList();
  gTransactionActionList.store(list);
  return *list;
}

void FreeTransactionActionList() {
  // The pointer is cleared before the delete, so a second call deletes nil, which does nothing.
  delete gTransactionActionList.exchange(nullptr);
}

}  // namespace zn
