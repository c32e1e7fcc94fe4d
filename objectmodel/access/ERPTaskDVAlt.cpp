// The data-version task of the ERP configuration (see ERPTaskDVAlt.h).
#include "objectmodel/access/ERPTaskDVAlt.h"

#include <memory>

#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

constinit TUnitLog gLog("ERPTaskDVAlt");
std::unique_ptr<TERPTaskDVAlt> gTask;

}  // namespace

// The step logs to gLog when it runs, so the channel must be open by then.
TERPTaskDVAlt::TERPTaskDVAlt() {
  AddStep(std::make_unique<TTaskDVAltFunc>(
      "Подготовка к работе с пользователями"_cp, 0, 1,
      [](TTaskDVAlt& task) { PrepareBuiltinUsers(*task.Engine(), gLog); }, true, true));
  // Registration comes last, so DataVersionTasks does not get the task before its step is in
  // place.
  RegisterTask();
}

void RegisterERPTaskDVAlt() {
  gLog.Open();
  gTask = std::make_unique<TERPTaskDVAlt>();
}

void UnregisterERPTaskDVAlt() {
  gTask.reset();
  gLog.Close();
}

}  // namespace zn
