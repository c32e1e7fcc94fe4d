// The data-version task of the mail-sending configuration (see PostSendingTaskDVAlt.h).
#include "objectmodel/access/PostSendingTaskDVAlt.h"

#include <cstdint>
#include <memory>

#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

constinit TUnitLog gLog("PostSendingTaskDVAlt");
std::unique_ptr<TPostSendingTaskDVAlt> gTask;

// One recalculation of the super-object: the list of ida, then nextIda in each of its
// elements; nextIda 0 recalculates ida alone. IDAs of the mail-sending metadata.
struct TSuperRecalc {
  int32_t Ida;
  int32_t NextIda;
};

// In the order in which the lists depend on each other.
constexpr TSuperRecalc kRebuild[] = {
    {12, 11}, {12, 12}, {12, 14}, {12, 15}, {12, 16}, {12, 25}, {16, 0},  {38, 0}, {37, 0}, {41, 0},
    {14, 17}, {14, 19}, {14, 15}, {14, 16}, {30, 14}, {30, 15}, {30, 17}, {4, 15}, {43, 9},
};

}  // namespace

TPostSendingTaskDVAlt::TPostSendingTaskDVAlt() {
  AddStep(std::make_unique<TTaskDVAltFunc>(
      "Подготовка к работе с пользователями"_cp, 0, 1,
      [](TTaskDVAlt& task) { PrepareBuiltinUsers(*task.Engine(), gLog); }, true, true));
  AddStep(std::make_unique<TTaskDVAltFunc>(
      "Пересборка списков 2"_cp, 0, 4,
      [](TTaskDVAlt& task) { static_cast<TPostSendingTaskDVAlt&>(task).RebuildLists(); }, true,
      false));
  RegisterTask();
}

void TPostSendingTaskDVAlt::RebuildLists() {
  // The results are not looked at: the list recalculation logs what fails in it.
  for (const TSuperRecalc& recalc : kRebuild) {
    if (recalc.NextIda == 0) {
      RecalcSuperAttr(recalc.Ida);
    } else {
      RecalcSuperList(recalc.Ida, recalc.NextIda);
    }
  }
}

void RegisterPostSendingTaskDVAlt() {
  gLog.Open();
  gTask = std::make_unique<TPostSendingTaskDVAlt>();
}

void UnregisterPostSendingTaskDVAlt() {
  gTask.reset();
  gLog.Close();
}

}  // namespace zn
