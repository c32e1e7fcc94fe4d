// The debug window: the process's synchronisation objects (session/transport/ZnSync.h)
// as a tree of their groups, with the selected one's description, state and logging
// flag beside it.
//
// Its timer (1,000 ms) refreshes the tree from a snapshot of the table, taken under the
// table's lock, only while the window is visible and its page is the current one: new
// groups and objects are added, objects that are gone are removed from the last to the
// first, the others get their texts and state pictures (2 in use, 1 free). The check
// box sets a group's logging flag, or clears an object's logging-off flag; the window's
// own update of the box changes no flag.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "controls/lists/ZnTree.h"
#include "controls/platform/Timers.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "shell/core/znform.h"

namespace zn {

class TSyncGroup;
class TZnCustomSync;

// A node of the debug tree: the root, a group, or one object of a group.
class TSyncNode : public TZnTreeItem {
  ZN_CLASS(TSyncNode, TZnTreeItem)

 public:
  enum TKind : uint8_t { Root, Group, Object };
  TKind Kind = Root;
  TSyncGroup* SyncGroup = nullptr;          // a group's, and an object's group
  const TZnCustomSync* Lock = nullptr;      // an object's; identity only
  int32_t StateIndex = 0;                   // an object's: 2 in use, 1 free
  std::string Description;
  std::string StateText;
  bool Quiet = false;
  bool Trace = false;                       // a group's logging flag
};

class TDebugForm : public TZnStdForm {
  ZN_CLASS(TDebugForm, TZnStdForm)

 public:
  explicit TDebugForm(TComponent* owner = nullptr);
  ~TDebugForm() override;

  // One refresh when the window is visible and its page is current.
  void Tick();
  // The refresh itself.
  void RefreshTree();

  TZnTree& Tree() const { return *tree_; }
  TZnTabControl& Pages() const { return *pages_; }
  TZnMemo& DescriptionBox() const { return *description_; }
  TZnEdit& StateBox() const { return *state_; }
  TZnCheckBox& LoggingBox() const { return *logging_; }
  TTimer& Timer() const { return *timer_; }

 private:
  TSyncNode* FindChild(TZnTreeItemList& list, const void* key) const;
  void ShowSelection();
  void LoggingClicked();

  TZnTabControl* pages_ = nullptr;
  TZnTree* tree_ = nullptr;
  TZnMemo* description_ = nullptr;
  TZnEdit* state_ = nullptr;
  TZnCheckBox* logging_ = nullptr;
  TTimer* timer_ = nullptr;
  bool showing_ = false;  // the side panel is being filled: the box's change is ours
};

}  // namespace zn
