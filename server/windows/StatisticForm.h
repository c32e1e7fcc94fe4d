// The statistics window: the tree of the process's traced values (store/local/
// TracedValues.h) refreshed on "Обновить", when the window shows and every 5,000 ms. A
// refresh keeps the expanded nodes and the selected one by their places in the tree.
// Stays on top, centred; Escape closes it, and a closed window frees itself.
//
// The interval edit is not bound to the timer: the refresh interval stays 5,000 ms.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "controls/lists/ZnAction.h"
#include "controls/lists/ZnTree.h"
#include "controls/platform/Timers.h"
#include "controls/widgets/ZnSpinEdit.h"
#include "shell/core/znform.h"

namespace zn {

class TTracedValue;

inline constexpr uint32_t kStatisticRefreshMs = 5000;

class TfrmStatistic : public TZnStdForm {
  ZN_CLASS(TfrmStatistic, TZnStdForm)

 public:
  explicit TfrmStatistic(TComponent* owner = nullptr);
  ~TfrmStatistic() override;

  // "Обновить".
  void RefreshTree();

  TZnTree& Tree() const { return *tvMain_; }
  TZnSpinEdit& Interval() const { return *interval_; }
  TTimer& UpdateTimer() const { return *tUpdate_; }
  TZnAction& RefreshAction() const { return *refreshAction_; }

  void SetVisible(bool visible) override;

 protected:
  void CreateParams(TControlParams& params) override;

 private:
  void Fill(TZnTreeItem& node, const TTracedValue& value);

  TZnTree* tvMain_ = nullptr;
  TZnSpinEdit* interval_ = nullptr;
  TTimer* tUpdate_ = nullptr;
  TZnAction* refreshAction_ = nullptr;
};

}  // namespace zn
