// Data editing operations and the recalculation of lists (see the head of omQActions.h).
#include "objectmodel/access/omQActions.h"

#include <exception>
#include <string>

#include "foundation/Errors.h"
#include "foundation/LongJobs.h"
#include "foundation/TimeEngine.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omDObjValues.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {

// Constant initialisation makes the channel object usable before any dynamic initialiser runs;
// RegisterQActions opens it and UnregisterQActions closes it.
constinit TUnitLog gQActionsLog("omQActions");

namespace {

// The number of targets RecalcList puts in a transaction at first. The run copies it to a local
// variable, because a failure lowers it to 1 for the rest of that run only.
constexpr int32_t kRecalcBatch = 10;

// Executes the action on the thread's session context.
bool Execute(TOMDataAction& action) {
  // The context belongs to the calling thread, so an edit acts on the current object of the thread
  // that makes it, not on a selection shared between threads.
  return ThreadContextImpl().ExecuteAction(action);
}

// The typed setters meet here: they wrap their value in an atom, go through SetAtomValueAt for the
// path, and end in this one action. The path is handed over, while the atom is only read for its
// raw bytes and their size.
bool SetAtomAtPath(const TAtomValue& atom, std::unique_ptr<TAtomPath> path) {
  TActionSetAtomValue action;
  action.SetPath(std::move(path));
  action.SetData(TAtomValue::SafeData(&atom), TAtomValue::SafeDataSize(&atom));
  return Execute(action);
}

}  // namespace

std::unique_ptr<TAtomPath> MakeAttrPath(const std::vector<int32_t>& idas,
                                        const std::vector<int32_t>& elements) {
  return AtomPathFromArrays(idas, elements);
}

// --- Actions ----------------------------------------------------------------------------

bool CreateObjectOfType(const TType& type, uint32_t* ido) {
  TActionCreateNewObject action;
  action.SetTypeId(type.IDT);
  const bool executed = Execute(action);
  // The IDO is written only after a successful execution, so a caller that wants 0 on refusal sets
  // its variable beforehand, as CreateObjectById does.
  if (executed && ido != nullptr) *ido = action.Ido();
  return executed;
}

bool DeleteDataObject(uint32_t ido) {
  TActionDObjDelete action;
  action.SetObjAddr(TAtomDataAddr::CreateIdo(ido));
  return Execute(action);
}

bool SetCurrentObject(uint32_t ido) {
  // The temporary address lives until the end of the full expression, and the callee clones it for
  // its action, so no reference to it outlives the call.
  return SetCurrentObjectAt(*TAtomDataAddr::CreateIdo(ido));
}

bool SetCurrentObjectAt(const TAtomDataAddr& address) {
  TActionDObjSetCurrent action;
  action.SetObjAddr(CloneAsDataAddr(&address));
  return Execute(action);
}

bool SetAtomValueAt(const TAtomValue& atom, const std::vector<int32_t>& idas,
                    const std::vector<int32_t>& elements) {
  return SetAtomAtPath(atom, MakeAttrPath(idas, elements));
}

bool SetAtomValue(int32_t ida, int32_t element, const TAtomValue& atom) {
  return SetAtomValueAt(atom, {ida}, {element});
}

bool SetFloatValue(int32_t ida, int32_t element, long double value) {
  return SetAtomValue(ida, element, *TAtomFloat::CreateValue(value));
}

bool SetLogicValue(int32_t ida, int32_t element, bool value) {
  return SetAtomValue(ida, element, *TAtomLogic::CreateValue(value));
}

bool SetDateValue(int32_t ida, int32_t element, uint32_t dayNumber) {
  return SetAtomValue(ida, element, *TAtomDate::CreateValue(dayNumber));
}

bool SetDateFromParts(int32_t year, int32_t month, int32_t day, const std::vector<int32_t>& idas,
                      const std::vector<int32_t>& elements) {
  // Unlike SetDateFromText nothing is caught here: an exception from the conversion of the three
  // numbers reaches the caller.
  const auto dayNumber =
      static_cast<uint32_t>(DayNumberOfDate(MakePackedDate(year, month, day)));
  return SetAtomValueAt(*TAtomDate::CreateValue(dayNumber), idas, elements);
}

bool SetDateFromText(int32_t ida, std::string_view text, int32_t element) {
  TPackedDate date;
  try {
    // Only the parsing stands inside the try. The day number and the action are computed after it,
    // so an engine exception is not mistaken for a text that is no date.
    date = StrToPackedDate(text);
  } catch (const std::exception&) {
    // The text is no date: nothing is set, and the caller learns it from the answer.
    return false;
  }
  return SetDateValue(ida, element, static_cast<uint32_t>(DayNumberOfDate(date)));
}

bool SetEventValue(int32_t ida, int32_t element, TDateTime value) {
  return SetAtomValue(ida, element, *TAtomEvent::CreateValue(DateTimeToSeconds(value)));
}

bool SetStringValueAt(std::string_view text, const std::vector<int32_t>& idas,
                      const std::vector<int32_t>& elements) {
  return SetAtomValueAt(*TAtomString::CreateValue(text), idas, elements);
}

bool SetStringValue(int32_t ida, int32_t element, std::string_view text) {
  return SetStringValueAt(text, {ida}, {element});
}

bool SetObjRefValueAt(uint32_t ido, const std::vector<int32_t>& idas,
                      const std::vector<int32_t>& elements) {
  return SetAtomValueAt(*TAtomDataAddr::CreateIdo(ido), idas, elements);
}

bool SetObjRefValue(int32_t ida, int32_t element, uint32_t ido) {
  return SetObjRefValueAt(ido, {ida}, {element});
}

bool RecalcPath(const TAtomPath& path) {
  TActionRecalc action;
  action.SetPath(CloneAsPath(&path));
  return Execute(action);
}

bool RecalcAttr(int32_t ida, int32_t element) {
  return RecalcPath(*MakeAttrPath({ida}, {element}));
}

bool RecalcObjectAttr(const TAtomDataAddr& address, const TAtomPath& path) {
  // The action takes the same address and path as the one in RecalcObjectPath but is a different
  // action. RecalcList uses this one for a single collected target and the other one for a short
  // path.
  TActionRecalc2 action;
  action.SetObjAddr(CloneAsDataAddr(&address));
  action.SetPath(CloneAsPath(&path));
  return Execute(action);
}

bool RecalcObjectPath(const TAtomDataAddr& address, const TAtomPath& path) {
  TActionRecalcPath action;
  action.SetObjAddr(CloneAsDataAddr(&address));
  action.SetPath(CloneAsPath(&path));
  return Execute(action);
}

// --- Further operations -----------------------------------------------------------------

std::unique_ptr<TCustomVal> TypeObjectList(const TType& type) {
  // The list is found from its far end: the type's reference to the super-object has an opposite
  // attribute, and that attribute, read on the root object at element 0, is the list.
  const TAttr* super = type.SuperObjectAttr();
  const TAttr* list = super != nullptr ? super->OppositeAttr : nullptr;
  if (list == nullptr) return nullptr;
  return GetObjAttrValue(kRootObjectIdo, list->IDA, 0);
}

std::unique_ptr<TStructValImpl> CreateObjectValue(const TType& type) {
  uint32_t ido = 0;
  if (!CreateObjectOfType(type, &ido)) RaiseError("not DoAction_CreateObject");
  return TStructValImpl::CreateByIdo(ido);
}

uint32_t CreateObjectById(int32_t idt) {
  TDeclaration* declaration = ThreadContextImpl().GetDeclaration();
  // A session without a declaration is treated like a declaration without the type: both raise, so
  // the answer 0 is left for a refusal by the engine.
  TType* type = declaration != nullptr ? declaration->GetType(idt) : nullptr;
  if (type == nullptr) RaiseError("тип не найден: idt="_cp + std::to_string(idt));
  uint32_t ido = 0;
  return CreateObjectOfType(*type, &ido) ? ido : 0;
}

bool RecalcList(TTransactionEngineImpl& engine, const TAtomDataAddr& address,
                const TAtomPath& path) {
  // A path of fewer than two steps needs no collecting of targets, so it is recalculated as a
  // whole in one transaction. The commit stands outside the try: if it raises, the exception goes
  // to the caller and no second EndModify follows.
  if (path.GetCount() < 2) {
    engine.BeginModify(0, false, 0.0);
    bool result = false;
    try {
      result = RecalcObjectPath(address, path);
    } catch (const std::exception&) {
      // The session context logged the failure; the one transaction goes.
      engine.EndModify(false);
      return false;
    }
    engine.EndModify(true);
    return result;
  }
  // The path text becomes part of both job keys, so runs over different paths carry different
  // keys.
  const std::string pathText = path.GetAsString();
  std::vector<std::unique_ptr<TRecalcElem>> targets;
  {
    TLongJob job("{5925CDEC-70D2-45C3-803F-56EC918D3FEC}" + pathText, "Формирование списка"_cp,
                 ljkUncounted, 0, 0);
    // The targets are collected under a read that is closed before the first BeginModify, on the
    // exception route as well. The inner block also ends the first job before the second one
    // starts.
    engine.BeginRead(0, 0);
    try {
      targets = ThreadContextImpl().Engine().CollectPathTargets(address, path);
    } catch (...) {
      engine.EndRead();
      throw;
    }
    engine.EndRead();
  }
  // The target list is fixed from here on; elements that appear while the recalculation runs are
  // not added. With no targets the loop is skipped and the answer is true.
  const auto count = static_cast<int32_t>(targets.size());
  TLongJob job("{A97C02D5-2168-4945-8F3A-02C4B7226234}" + pathText, "Обработка списка"_cp,
               ljkCounted, 0, count);
  // Example with 23 targets: the batches are 1-10, 11-20 and 21-23. If target 14 fails, the batch
  // from 11 is rolled back, batch becomes 1 and i returns to 11; targets 11 to 13 then commit
  // singly, 14 fails alone, and 15 to 23 follow one by one.
  int32_t batch = kRecalcBatch;
  int32_t batchStart = 1;
  bool inTransaction = false;
  int32_t i = 1;
  while (i <= count) {
    try {
      if (!inTransaction) {
        engine.BeginModify(0, false, 0.0);
        inTransaction = true;
        batchStart = i;
      }
      const TRecalcElem& target = *targets[static_cast<size_t>(i - 1)];
      RecalcObjectAttr(*target.Address, *MakeAttrPath({target.Ida}, {target.Element}));
      // The second condition closes the last, incomplete batch. Once batch is 1 the first
      // condition holds for every i, so each target gets its own commit.
      if (i % batch == 0 || i == count) {
        // The engine closes the transaction whether or not its commit goes through.
        inTransaction = false;
        engine.EndModify(true);
      }
      job.SetProgress(i, "");
      ++i;
    } catch (const std::exception&) {
      gQActionsLog.Write("Внимание! При пересчете произошла ошибка."_cp);
      // A failed recalculation leaves the transaction open and it is rolled back here; a failed
      // commit has already cleared the flag, so EndModify is not called twice.
      if (inTransaction) {
        inTransaction = false;
        engine.EndModify(false);
      }
      if (batch > 1) {
        batch = 1;
        gQActionsLog.Write("Изменен режим пересчета. Теперь по-одному объекту."_cp);
        // The rollback also undid the targets of the batch that had succeeded, so the run must
        // return to the batch's first target and not just to the failed one.
        i = batchStart;
      } else {
        // Here the failed target was alone in its transaction; it is passed over, since trying it
        // again would keep the loop from ending.
        ++i;
      }
    }
  }
  return true;
}

void RegisterQActions() {
  gQActionsLog.Open();
}

void UnregisterQActions() {
  gQActionsLog.Close();
}

}  // namespace zn
