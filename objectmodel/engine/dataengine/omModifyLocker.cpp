/*
 * Refuses changes to objects whose date falls on or before a closed-period cut-off. Prepare builds
 * a record for one declaration and metadata stamp, mapping type IDTs to the attribute that holds
 * their date, and publishes it through the atomic marks_ while lock_ serialises builders. Check
 * then tests the date already held by the object an action runs on, and CheckModify tests a new
 * value about to be put into a date attribute. Both end in CheckDate, which reports a refusal by
 * throwing ETransactError.
 */
#include "objectmodel/engine/dataengine/omModifyLocker.h"

#include <exception>
#include <string>

#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/declarations/omFuncs.h"
#include "objectmodel/declarations/omTransactionAction.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/dataengine/omModifyPoints.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/transactions/omAccessLayer.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {

namespace {

constexpr int32_t kDateTypeIdt = 11;

// The date atom of a value node; nil for no value, another atom or an empty date.
const TAtomDate* DateOf(const TCustomVal* value) {
  // dynamic_cast on a null pointer gives null, so a missing value needs no test of its own. The
  // result points into the value node, which the caller must keep alive while using the date.
  const auto* atomValue = dynamic_cast<const TAtomVal*>(value);
  if (atomValue == nullptr) return nullptr;
  const auto* date = dynamic_cast<const TAtomDate*>(atomValue->GetAtom());
  if (date == nullptr || date->IsNull() || date->GetIsEmpty()) return nullptr;
  return date;
}

// A single, non-array attribute whose value type inherits the standard date type.
bool IsSingleDate(const TDeclaration& declaration, const TAttr* attr) {
  if (attr == nullptr || !attr->isSingle() || attr->isArray() || attr->AType == nullptr) return false;
  if (!declaration.Types().HasIDT(kDateTypeIdt)) return false;
  return attr->AType->GetISA(declaration.Types().GetType(kDateTypeIdt));
}

// The first live type, in IDT order, whose attribute map holds the attribute at its IDA;
// nil when none. Most maps are shorter than the IDA (the standard types come first and
// hold few attributes): those types do not hold it.
TType* HolderOf(const TDeclaration& declaration, const TAttr* attr) {
  const TTypes& types = declaration.Types();
  for (int32_t idt = 1; idt <= types.Count(); ++idt) {
    TType* type = types.GetType(idt);
    if (type == nullptr || type->isDeleted || !type->HasIDA(attr->IDA)) continue;
    if (type->Attrs()->GetAttr(attr->IDA) == attr) return type;
  }
  return nullptr;
}

bool IsExempt() {
  const TSessionContextImpl& context = ThreadContextImpl();
  return context.IsInNestedAction();
}

std::string LockMessage(const TDataEngineImpl& engine) {
  const std::string& text = engine.Params().LockMessage();
  return text.empty() ? "Запрещено модифицировать объекты прошлых периодов."_cp : text;
}

}  // namespace

const TModifyLocker::TMarks* TModifyLocker::PreparedFor(const TDataEngineImpl& engine,
                                                        const TDeclaration* declaration) const {
  // The acquire load pairs with the release stores in Prepare, so a reader that sees the pointer
  // also sees the filled record. A record for another declaration or an older stamp counts as
  // none, which makes Prepare build a new one.
  const TMarks* marks = marks_.load(std::memory_order_acquire);
  if (marks == nullptr || marks->declaration != declaration ||
      marks->stamp != engine.MetadataStamp())
    return nullptr;
  return marks;
}

bool TModifyLocker::IsActive(const TDataEngineImpl& engine) const {
  const TMarks* marks = PreparedFor(engine, engine.GetDeclaration());
  return marks != nullptr && marks->active;
}

int32_t TModifyLocker::LockAttrOf(const TDataEngineImpl& engine, int32_t idt) const {
  const TMarks* marks = PreparedFor(engine, engine.GetDeclaration());
  // 0 stands for "no lock on this type", so callers can stop on it without asking whether the lock
  // is active.
  if (marks == nullptr || !marks->active) return 0;
  const auto found = marks->lockAttrs.find(idt);
  return found == marks->lockAttrs.end() ? 0 : found->second;
}

void TModifyLocker::Reset() {
  std::lock_guard<std::mutex> guard(lock_);
  // Only the published pointer is dropped. The records stay in records_, so a thread that has
  // already fetched one through PreparedFor can go on reading it.
  marks_.store(nullptr, std::memory_order_release);
}

void TModifyLocker::Check(TDataEngineImpl& engine, TDeclaration* declaration,
                          TOMDataAction& action) {
  if (declaration == nullptr || ThreadContextImpl().IsReexecMode() || IsExempt()) return;
  try {
    Prepare(engine, *declaration);
  } catch (const ETransactError&) {
    // Transaction errors pass through unchanged. In the second block this lets a CheckDate refusal
    // keep its own text and object address.
    throw;
  } catch (const std::exception& error) {
    // A misconfiguration leaves the lock off.
    gDataEngineLog.Write("Ошибка в блокераторе модификации: "_cp + error.what());
    return;
  }
  // After a failed Prepare the inactive record is already published, so later actions stop here
  // and the failure is not logged again for the same stamp.
  if (!IsActive(engine)) return;
  try {
    CheckAction(engine, action);
  } catch (const ETransactError&) {
    throw;
  } catch (const std::exception& error) {
    // The period must stay closed while its date or cut-off cannot be read.
    gDataEngineLog.Write("Ошибка в блокераторе модификации: "_cp + error.what());
    throw ETransactError(LockMessage(engine) + " / " + error.what(), 0, 0, nullptr, nullptr);
  }
}

void TModifyLocker::Prepare(TDataEngineImpl& engine, TDeclaration& declaration) {
  if (PreparedFor(engine, &declaration) != nullptr) return;
  std::lock_guard<std::mutex> guard(lock_);
  // Another thread may have published the record while this one waited for the mutex.
  if (PreparedFor(engine, &declaration) != nullptr) return;
  auto marks = std::make_unique<TMarks>();
  marks->declaration = &declaration;
  marks->stamp = engine.MetadataStamp();
  const TDataEngineParams& params = engine.Params();
  // The lock needs a class, an attribute and at least one source of the cut-off. Without them an
  // inactive record is still published, which spares later calls this work.
  if (params.LockClass() != 0 && params.LockAttr() != 0 &&
      (params.LockDate() != nullptr || params.LockDatePath() != nullptr)) {
    // A failure publishes the record without the lock.
    try {
      MarkTypes(declaration, *marks, params.LockClass(), params.LockAttr());
    } catch (...) {
      // MarkTypes may have thrown halfway, so the partial map is thrown away.
      marks->lockAttrs.clear();
      marks->active = false;
      records_.push_back(std::move(marks));
      marks_.store(records_.back().get(), std::memory_order_release);
      throw;
    }
  }
  records_.push_back(std::move(marks));
  marks_.store(records_.back().get(), std::memory_order_release);
}

void TModifyLocker::MarkTypes(TDeclaration& declaration, TMarks& marks, int32_t lockClass,
                              int32_t lockAttr) {
  const TTypes& types = declaration.Types();
  TType* type = types.HasIDT(lockClass) ? types.GetType(lockClass) : nullptr;
  // Returning early leaves active false: an unknown class or an unsuitable attribute turns the
  // lock off without an error.
  if (type == nullptr || type->isDeleted) return;
  TAttr* attr = AttrOfType(type, lockAttr);
  if (!IsSingleDate(declaration, attr)) return;
  marks.lockAttrs[type->IDT] = lockAttr;
  // Repeats until a pass adds nothing, since a mark may enable others already passed over. With
  // type 3 marked, type 9 descending from 3 and type 5 listing only 9 as ancestor, the first pass
  // skips 5 and marks 9, and the second marks 5. Marked types are never marked again, so the loop
  // ends.
  for (bool grew = true; grew;) {
    grew = false;
    for (int32_t idt = 1; idt <= types.Count(); ++idt) {
      TType* child = types.GetType(idt);
      if (child == nullptr || child->isDeleted || marks.lockAttrs.contains(idt)) continue;
      for (int32_t i = 1; i <= child->Ancestors().Count(); ++i) {
        const auto found = marks.lockAttrs.find(IDTOf(child->Ancestors().GetItem(i)));
        if (found == marks.lockAttrs.end()) continue;
        marks.lockAttrs[idt] = found->second;
        grew = true;
        // The first marked ancestor in list order decides which date attribute the type uses.
        break;
      }
    }
    // Iterates over a copy, because inserting into the map inside the loop could rehash it and
    // invalidate the iterators.
    for (const auto& [markedIdt, markedIda] : std::unordered_map<int32_t, int32_t>(marks.lockAttrs)) {
      TAttr* dateAttr = AttrOfType(types.GetType(markedIdt), markedIda);
      if (dateAttr == nullptr) continue;
      TSocket* socket = nullptr;
      while (dateAttr->NextSocket(socket, 0)) {
        // The mark follows the date along outgoing main links into other single date attributes,
        // and only where the receiving function is a date-forwarding one.
        if (!socket->isOut() || !socket->isMain() || !IsSingleDate(declaration, socket->SetA)) continue;
        const auto* target = dynamic_cast<const TIncomingFunc*>(socket->SetA->GetInFunc(socket->InFuncKind));
        if (target == nullptr || !HasFuncManager() || !FuncManager().IsDateForwarding(target->GetInDecl()))
          continue;
        TType* holder = HolderOf(declaration, socket->SetA);
        if (holder == nullptr || marks.lockAttrs.contains(holder->IDT)) continue;
        // The holder is marked with its own attribute's IDA, which may differ from that of the
        // source type. Its descendants get the mark on the next pass.
        marks.lockAttrs[holder->IDT] = socket->SetA->IDA;
        grew = true;
      }
    }
  }
  gDataEngineLog.Write(Format("Дата отсечки событий: %s.%s"_cp, {type->Name, NameOf(attr)}));
  marks.active = true;
}

std::unique_ptr<TCustomVal> TModifyLocker::ReadCutoff(const TAtomPath& path) const {
  // A reader_ that is set replaces the access layer; otherwise the path is read from the root
  // object.
  if (reader_) return reader_(path);
  return RequireAccessLayerServices().GetObjValueByPath(kRootObjectIdo, path);
}

void TModifyLocker::CheckDate(TDataEngineImpl& engine, const TAtomDate& date,
                              const TStructValImpl& object, const std::string* pathMessage) const {
  const TDataEngineParams& params = engine.Params();
  const auto refuse = [&](const std::string& message, const TAtomDate& cutoff) {
    throw ETransactError(message + " / Ограничено датой = "_cp + cutoff.GetAsString(), 0, 0,
                         nullptr, CloneAsDataAddr(&object.Addr()));
  };
  const TAtomDate* fixed = params.LockDate();
  // The cut-off day itself is closed: with a cut-off value of 100, a date of 100 is refused and
  // 101 passes. The fixed date is tested first, so its message wins when both cut-offs apply.
  if (fixed != nullptr && !fixed->IsNull() && date.GetValue() <= fixed->GetValue())
    refuse(LockMessage(engine), *fixed);
  if (params.LockDatePath() == nullptr) return;
  std::unique_ptr<TCustomVal> cutoffValue = ReadCutoff(*params.LockDatePath());
  // cutoff points into cutoffValue, which therefore has to outlive the comparison. An empty
  // cut-off closes nothing.
  const TAtomDate* cutoff = DateOf(cutoffValue.get());
  if (cutoff != nullptr && date.GetValue() <= cutoff->GetValue())
    refuse(pathMessage != nullptr ? *pathMessage : LockMessage(engine), *cutoff);
}

void TModifyLocker::CheckAction(TDataEngineImpl& engine, TOMDataAction& action) {
  if (IsExempt()) return;
  TSessionContextImpl& context = ThreadContextImpl();
  std::unique_ptr<TStructValImpl> target;
  TStructValImpl* object = context.GetCurrentObject();
  if (object == nullptr) {
    const auto* transactAction = dynamic_cast<const TCustomTransactionAction*>(&action);
    const TAtomDataAddr* address = transactAction != nullptr ? transactAction->GetTargetObj() : nullptr;
    // A target that does not exist yet (the object an action creates) has no date.
    if (address == nullptr || !TryCreateByAddr(*address, target)) return;
    // target owns the temporary object and must live until CheckDate returns; a current object
    // from the context is only borrowed.
    object = target.get();
  }
  TType* type = object->GetType();
  const int32_t ida = LockAttrOf(engine, IDTOf(type));
  if (ida == 0) return;
  TAttr* attr = AttrOfType(type, ida);
  if (attr == nullptr) return;
  std::unique_ptr<TCustomVal> value = TDataEngineImpl::ReadValue(*object, *attr, nullptr, nullptr, 0);
  const TAtomDate* date = DateOf(value.get());
  if (date == nullptr) return;
  CheckDate(engine, *date, *object, nullptr);
}

void TModifyLocker::CheckModify(TDataEngineImpl& engine, TModifyCustom& point) {
  TDeclaration* declaration = engine.GetDeclaration();
  // A record prepared for this declaration without a lock answers for every point: the
  // tests below could only end in the same return.
  if (NothingToCheck(declaration, engine.MetadataStamp())) return;
  if (ThreadContextImpl().IsReexecMode() || IsExempt() || !point.HasModifier()) return;
  // A change made outside any action prepares the lock as an action would.
  Prepare(engine, *declaration);
  const int32_t ida = LockAttrOf(engine, IDTOf(point.GetType()));
  // Only a change to the date attribute itself is tested here; other attributes pass.
  if (ida == 0 || point.Attribute().IDA != ida) return;
  const TAtomDate* date = DateOf(point.GetModifier().GetNewValue());
  if (date == nullptr) return;
  // This message is used for the cut-off read by path, while a refusal by the fixed date still
  // carries LockMessage.
  CheckDate(engine, *date, point.Object(), &"Запрещено вводить документы прошлых периодов"_cp);
}

}  // namespace zn
