// Data-version alteration tasks (see the head of DataVersionAlteration.h).
#include "objectmodel/access/DataVersionAlteration.h"

#include <algorithm>

#include "foundation/Errors.h"
#include "foundation/LongJobs.h"
#include "foundation/ScopeExit.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omQActions.h"
#include "objectmodel/access/omUsers.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaConstructorStdSupport.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"

namespace zn {

constinit TUnitLog gDataVersionLog("DP_DataVersionAlteration");

namespace {

// Filled and emptied by the start-up registrations; read at data start-up.
std::unique_ptr<std::vector<TTaskDVAlt*>> gTasks;
std::unique_ptr<TSysUserPasswVAlt> gSysUserTask;

// The super-object's data-version attribute; nil when the declaration has none.
const TAttr* DataVersionAttr(const TDeclaration& declaration) {
  // Both a missing super class and a missing attribute give nil, and Execute then leaves the data
  // alone.
  const TType* super = declaration.Types().SuperClassType();
  return super != nullptr ? super->FindAttrByGUID(metastd::kDataVersionGUID) : nullptr;
}

// Closes the thread's modify transaction, committing when it recorded an action.
void CloseRecorded(TTransactionEngineImpl& engine) {
  // A body that recorded nothing ends with EndModify(false), so no empty transaction is committed.
  engine.EndModify(ThreadContextImpl().HasRecordedActions());
}

// Runs the body in a modify transaction: rolled back when it raises, else closed by
// CloseRecorded.
template <typename F>
void InModify(TTransactionEngineImpl& engine, F&& body) {
  // Stands outside the try: if opening fails there is no transaction to roll back. CloseRecorded
  // is outside as well, so a failing commit is not followed by a second EndModify.
  engine.BeginModify(0, false, 0.0);
  try {
    body();
  } catch (...) {
    engine.EndModify(false);
    throw;
  }
  CloseRecorded(engine);
}

}  // namespace

// --- TTaskDVAlt -------------------------------------------------------------------------

TTaskDVAlt::~TTaskDVAlt() {
  // The list may already be gone, since UnregisterDataVersionAlteration drops it without regard to
  // tasks owned elsewhere. Erasing by pointer also suits a task that never registered.
  if (!gTasks) return;
  std::erase(*gTasks, this);
}

void TTaskDVAlt::RegisterTask() {
  if (!gTasks) RaiseError("список задач версий данных не создан"_cp);
  // The list does not own the task; its destructor takes the pointer out again. Duplicates are not
  // checked, so a task registered twice runs twice.
  gTasks->push_back(this);
}

void TTaskDVAlt::AddStep(std::unique_ptr<TTaskDVAltFunc> step) {
  steps_.push_back(std::move(step));
}

TTaskDVAltFunc& TTaskDVAlt::GetStep(int32_t index) const {
  // Indexes count from 1: index 1 is steps_[0], while 0 and StepCount() + 1 raise.
  if (index < 1 || index > StepCount())
    throw EListError(Format("List index out of bounds (%d)", {index}));
  return *steps_[static_cast<size_t>(index - 1)];
}

TDeclaration* TTaskDVAlt::Declaration() const {
  return engine_ != nullptr ? engine_->GetDeclaration() : nullptr;
}

bool TTaskDVAlt::RecalcSuperList(int32_t ida, int32_t nextIda) {
  // Callable only from within a running step, because Execute sets engine_ and clears it on
  // leaving.
  if (engine_ == nullptr) RaiseError("задача версии данных не запущена"_cp);
  return RecalcList(*engine_, *ReservedObjectAddr(kRootObjectIdo), *MakeAttrPath({ida, nextIda}, {0, 0}));
}

bool TTaskDVAlt::RecalcSuperAttr(int32_t ida) {
  if (engine_ == nullptr) RaiseError("задача версии данных не запущена"_cp);
  return RecalcList(*engine_, *ReservedObjectAddr(kRootObjectIdo), *MakeAttrPath({ida}, {0}));
}

void TTaskDVAlt::Execute(TTransactionEngineImpl& engine) {
  engine_ = &engine;
  // Clears the engine on each early return and on exceptions too, so no pointer outlives the call.
  TScopeExit forget([this] { engine_ = nullptr; });
  const TDeclaration* declaration = engine.GetDeclaration();
  if (declaration == nullptr || declaration->VersionNum == 0) return;
  const TAttr* versionAttr = DataVersionAttr(*declaration);
  if (versionAttr == nullptr) return;
  const auto metaVersion = static_cast<uint32_t>(declaration->VersionNum);

  // The version is read in a short read transaction that is closed on both paths before any step
  // opens a modify transaction.
  engine.BeginRead(0, 0);
  int32_t current = 0;
  try {
    current = engine.DataEngine().GetDataVersion();
  } catch (...) {
    engine.EndRead();
    throw;
  }
  engine.EndRead();

  int32_t target = current;
  bool ran = false;
  {
    TLongJob job("{A047CEB0-3C4F-47B0-B3FA-A99B117E477C}", "Переход БД в новую версию."_cp,
                 ljkCounted, 0, StepCount());
    for (int32_t i = 1; i <= StepCount(); ++i) {
      const TTaskDVAltFunc& step = GetStep(i);
      if (step.MinMetaVersion != 0 && metaVersion < step.MinMetaVersion) continue;
      // With current 3, a step for version 2 is skipped and steps for 4 and 5 run, giving target
      // 5. The comparison uses current, not target, so two steps for the same version both run. A
      // step with version 0 passes this test each time and never raises the target.
      if (step.DataVersion != 0 && current >= step.DataVersion) continue;
      target = std::max(target, step.DataVersion);
      ran = true;
      if (step.Log) gDataVersionLog.Write("Автоматическая корректировка данных: "_cp + step.Caption);
      TLongJob stepJob("{FAF6D75F-C0F2-4B6C-B28B-59228D2ACCE7}" + step.Caption, step.Caption,
                       ljkUncounted, 0, 0);
      // With the flag set the step runs inside a transaction opened here; without it, Method must
      // open one itself for any changes it makes.
      if (step.OwnTransaction) {
        InModify(engine, [&] { step.Method(*this); });
      } else {
        step.Method(*this);
      }
      job.SetProgress(i, "");
    }
  }
  // Steps with version 0 alone leave target equal to current, and then no version is written.
  if (!ran || target == current) return;
  // Written after all steps: if one raises, the old version stays and the versioned steps run
  // again next time. Steps whose own transactions were already committed must therefore bear
  // repetition.
  InModify(engine, [&] {
    SetCurrentObject(kRootObjectIdo);
    SetFloatValue(versionAttr->IDA, 0, target);
  });
  gDataVersionLog.Write("Версия данных переведена в "_cp + std::to_string(target));
}

const std::vector<TTaskDVAlt*>& DataVersionTasks() {
  // Gives callers a valid empty list to refer to before registration and after shutdown.
  static const std::vector<TTaskDVAlt*> none;
  return gTasks ? *gTasks : none;
}

// --- TSysUserPasswVAlt ------------------------------------------------------------------

TSysUserPasswVAlt::TSysUserPasswVAlt() {
  AddStep(std::make_unique<TTaskDVAltFunc>(
      "Подготовка к работе с пользователями"_cp, 0, 1,
      [](TTaskDVAlt& task) { PrepareBuiltinUsers(*task.Engine(), gDataVersionLog); }, true, true));
  RegisterTask();
}

void PrepareBuiltinUsers(TTransactionEngineImpl& engine, const TUnitLog& log) {
  for (std::string_view login : {"admin", "designer", "system"}) {
    const uint32_t user = FindUserByName(engine, login);
    // An absent login is logged and the remaining ones are still handled.
    if (user == 0) {
      log.Write(Format("Внимание! Пользователь \"%s\" не найден в базе."_cp, {login}));
      continue;
    }
    // The initial password, not an empty one: the built-in user then still matches what
    // the login check of the system user expects.
    SetCurrentObject(user);
    SetUserPassword(BuiltinUserPassword(BuiltinUserIndex(login)));
  }
}

// --- Runner and unit --------------------------------------------------------------------

void RunDataVersionTasks(TTransactionEngineImpl& engine) {
  const TDeclaration* declaration = engine.GetDeclaration();
  const std::string guid = declaration != nullptr ? declaration->GUID : std::string();
  // A copy: a task may not leave the list while it runs, but the walk need not rely on it.
  const std::vector<TTaskDVAlt*> tasks = DataVersionTasks();
  for (TTaskDVAlt* task : tasks) {
    const std::string key = task->GetMetaKey();
    // Without a declaration guid is empty, and the test for an empty key keeps a task without a
    // key from matching it.
    if (key == "ForAll" || (!key.empty() && key == guid)) task->Execute(engine);
  }
}

void RegisterDataVersionAlteration(bool builtinTask) {
  gDataVersionLog.Open();
  // The list must exist first, because the constructor of TSysUserPasswVAlt registers the task in
  // it.
  gTasks = std::make_unique<std::vector<TTaskDVAlt*>>();
  if (builtinTask) gSysUserTask = std::make_unique<TSysUserPasswVAlt>();
}

void UnregisterDataVersionAlteration() {
  // The task goes while the list still stands, so its destructor can remove its entry.
  gSysUserTask.reset();
  gTasks.reset();
  gDataVersionLog.Close();
}

}  // namespace zn
