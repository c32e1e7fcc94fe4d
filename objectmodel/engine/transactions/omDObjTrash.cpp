/*
 * Keeps deleted objects in an outer list on the root object and later destroys them in batches.
 * Each operation runs inside WithOpen, where the first Open reads the list into the session
 * context's state and the last Close lets it go, storing it only when this use created it. Nested
 * operations, such as Release within Clean, therefore share one list and one open count. An
 * object's bin flag and its entry in the list are changed together by Put and TakeOut.
 */
#include "objectmodel/engine/transactions/omDObjTrash.h"

#include <exception>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaConstructorStdSupport.h"
#include "objectmodel/engine/OuterListValues.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/storage/DataObjects.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {

constinit TUnitLog gDObjTrashLog("omDObjTrash");

namespace {

TDObjTrashState& ThreadState() {
  return ThreadContextImpl().TrashState();
}

// The bin attribute of the current declaration's superclass.
const TAttr& BinAttr() {
  const TDeclaration* declaration = ThreadContextImpl().GetDeclaration();
  const TType* super = declaration != nullptr ? declaration->Types().SuperClassType() : nullptr;
  const TAttr* attr = super != nullptr ? super->FindAttrByGUID(metastd::kRecycleBinGUID) : nullptr;
  if (attr == nullptr) RaiseError("в метаданных нет атрибута корзины"_cp);
  return *attr;
}

// Sets or clears the in-recycle-bin flag in the object's record (the writable block).
void SetInBinFlag(TStructValImpl& object, uint8_t value) {
  // The object's own point is used while it is open; otherwise a temporary one is made by IDO and
  // dropped on return.
  if (auto* point = dynamic_cast<HDSPServiceImpl*>(object.Point());
      point != nullptr && point->IsOpen()) {
    point->RecordForWrite().SetFlag(kObjRecInRecycleBin, value);
    return;
  }
  std::unique_ptr<HDSPServiceImpl> point = HDSPServiceImpl::CreateByIdo(object.GetIdo());
  point->RecordForWrite().SetFlag(kObjRecInRecycleBin, value);
}

// Runs the work with the bin open, closing it after the work also when the work fails
// (a failure of that close is logged, the work's failure passes on).
template <typename TWork>
auto WithOpen(TDObjTrash& bin, TWork&& work) {
  bin.Open();
  try {
    auto result = work(*ThreadState().List);
    bin.Close();
    return result;
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    try {
      bin.Close();
    } catch (const std::exception& e) {
      gDObjTrashLog.Write("Ошибка закрытия корзины: "_cp + e.what());
    }
    std::rethrow_exception(failure);
  }
}

}  // namespace

// Both are defined here, where TOuterListValImpl is complete, because the List member must be able
// to delete it.
TDObjTrashState::TDObjTrashState() = default;
TDObjTrashState::~TDObjTrashState() = default;

void TDObjTrashState::BeforeReset() {
  if (List == nullptr) return;
  // Id 0 makes the final Close skip its write, which would otherwise store the id of a list
  // discarded with the changes. NewList stays true, so a list created afterwards is still written.
  if (NewList)
    List->SetListId(0);
  else
    List->Refresh();
}

void TDObjTrash::Open() {
  TDObjTrashState& state = ThreadState();
  if (state.OpenCount == 0) {
    const TAttr& attr = BinAttr();
    std::unique_ptr<TStructValImpl> root = TStructValImpl::CreateByIdo(kRootObjectIdo);
    std::unique_ptr<TCustomVal> node = root->GetAttrVal(attr.IDA, 0);
    auto* list = dynamic_cast<TOuterListValImpl*>(node.get());
    if (list == nullptr) RaiseError("атрибут корзины - не внешний список"_cp);
    // Ownership moves only after the cast has succeeded; on the error above, node still frees the
    // value.
    node.release();
    state.List.reset(list);
    state.NewList = list->GetListId() == 0;
  }
  // Counted last, so a failure while reading the attribute leaves the bin closed.
  ++state.OpenCount;
}

void TDObjTrash::Close() {
  TDObjTrashState& state = ThreadState();
  if (state.OpenCount == 0) RaiseError("алгоритмическая ошибка"_cp);
  if (--state.OpenCount > 0) return;
  // The state is cleared before the write below, so a failing write still leaves the bin closed. A
  // new list that received no id, for example after a mere count of an empty bin, is not written.
  std::unique_ptr<TOuterListValImpl> list = std::move(state.List);
  const bool made = state.NewList && list != nullptr && list->GetListId() != 0;
  state.NewList = false;
  if (!made) return;
  std::unique_ptr<TStructValImpl> root = TStructValImpl::CreateByIdo(kRootObjectIdo);
  root->WriteValue(BinAttr().IDA, 0, list.get());
}

bool TDObjTrash::IsOpen() const {
  return ThreadState().OpenCount > 0;
}

void TDObjTrash::CheckOpen() const {
  if (!IsOpen()) RaiseError("некорректный доступ к корзине "_cp);
}

int32_t TDObjTrash::Count() const {
  CheckOpen();
  return ThreadState().List->Count();
}

void TDObjTrash::Put(TStructValImpl& object) {
  WithOpen(*this, [&object](TOuterListValImpl& list) {
    // All three refusals come before the first change, so a refused object keeps its flag and the
    // list stays as it was.
    if (object.HasSteps()) RaiseError("попытка поместить в корзину объект - часть конгломерата"_cp);
    const TObjRecord record(object.GetRecordPtr());
    if (record.Flag(kObjRecInRecycleBin) != 0)
      RaiseError("объект помечен, как уже присутствующий в корзине"_cp);
    if (record.Flag(kObjRecDeleted) == 0)
      RaiseError("попытка поместить в корзину действующий объект"_cp);
    SetInBinFlag(object, 1);
    list.Insert(nullptr, TAtomDataAddr::CreateIdo(object.GetIdo()).get());
    return 0;
  });
}

void TDObjTrash::TakeOut(TStructValImpl& object) {
  WithOpen(*this, [&object](TOuterListValImpl& list) {
    SetInBinFlag(object, 0);
    list.FindAndDelete(nullptr, TAtomDataAddr::CreateIdo(object.GetIdo()).get(), false);
    return 0;
  });
}

int32_t TDObjTrash::Release(int32_t count) {
  // A count below 1 (a script's, or a clean-up's from negative limits) destroys nothing.
  if (count < 1) return 0;
  return WithOpen(*this, [count](TOuterListValImpl& list) {
    int32_t destroyed = 0;
    // The count is read again on each pass, as a destruction may itself shorten the list. With
    // count 5 and three objects in the bin, the loop ends after three.
    while (destroyed < count && list.Count() > 0) {
      list.First();
      // A copy, because the address is needed after the action, when the list's cursor may stand
      // elsewhere.
      std::unique_ptr<TAtomValue> element = TAtomValue::Clone(list.GetValueAtom());
      const auto* address = dynamic_cast<const TAtomDataAddr*>(element.get());
      const uint32_t ido = address != nullptr ? address->GetIdo() : 0;
      TDisappearObj action;
      action.SetIdo(ido);
      // A tolerant context answers false for an action it rolled back.
      if (!ThreadContextImpl().ExecuteAction(action))
        RaiseError(Format("корзина: объект IDO = %d не уничтожен"_cp, {ido}));
      // By value: what the destruction ran may have moved the cursor or taken the
      // element out already.
      list.FindAndDelete(nullptr, element.get(), false);
      ++destroyed;
    }
    return destroyed;
  });
}

// Needs an open bin, as Count checks for it. With the default limits 1000 and 200, 1200 objects do
// not exceed them and 1201 do. The sum is taken in 64 bits so that large limits cannot overflow.
bool TDObjTrash::ExceedsLimits() const {
  return static_cast<int64_t>(Count()) >
         static_cast<int64_t>(params_.KeepMinimum) + params_.ClearMinimum;
}

bool TDObjTrash::NeedsCleaning() {
  return WithOpen(*this, [this](TOuterListValImpl&) { return ExceedsLimits(); });
}

int32_t TDObjTrash::Clean() {
  return WithOpen(*this, [this](TOuterListValImpl&) {
    if (!ExceedsLimits()) return 0;
    const int64_t excess = static_cast<int64_t>(Count()) - params_.KeepMinimum;
    // With a keep minimum of 1000, 1201 objects give 201 to release and leave 1000; 2500 give an
    // excess of 1500, cut to 1000, and the remaining 1500 wait for a later clean-up.
    const auto count = static_cast<int32_t>(excess < kMaxCleanBatch ? excess : kMaxCleanBatch);
    // A keep minimum above the count (a negative clear minimum) sends nothing.
    if (count < 1) return 0;
    // Release opens the bin a second time, but at this level it works on the list already held, so
    // the Count in the log line shows what is left.
    Release(count);
    gDObjTrashLog.Write(
        Format("Корзина. На зачистку отправлено %d объектов, осталось %d"_cp, {count, Count()}));
    return count;
  });
}

void RegisterDObjTrash() {
  gDObjTrashLog.Open();
}

void UnregisterDObjTrash() {
  gDObjTrashLog.Close();
}

}  // namespace zn
