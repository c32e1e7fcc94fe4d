// The plain data tree entity with its own tree control, the designer plug-in that places
// one on a designed data form, and the action mapper that offers the placing.
//
// Main thread only.
#pragma once

#include <string>

#include "dataparts/tree/TreeCustom.h"
#include "session/client/DesignContext.h"
#include "session/core/SC_Plugins.h"

namespace zn {

class TZnTree;

// The control's panel options the tree adds: sizeable through the size editor, a dotted
// outline in design mode, a full repaint on resize.
inline constexpr uint32_t kTreeControlOptions = 0x08 | 0x20 | 0x80;

class TDPTree : public TDPTreeCustom {
  ZN_CLASS(TDPTree, TDPTreeCustom)

 public:
  explicit TDPTree(TComponent* owner = nullptr) : TDPTreeCustom(owner) {}
  ~TDPTree() override;

  void CreateControl() override;
  void DestroyControl() override;
  bool IsEditable() const override { return true; }
  void GetPropPanelClasses(TPropPanelClasses& list) override;
  std::string GetKindCaption() override;

 private:
  TZnTree* control_ = nullptr;  // owned by the entity (component)
};

// The designer action "PlaceTreeAction".
class TTreePlugin : public TCoreClientPlugin {
  ZN_CLASS(TTreePlugin, TCoreClientPlugin)

 public:
  TTreePlugin();
  std::string Caption() const;
  TDesignAction& PlaceTreeAction() const { return *action_; }
  void SessionStarted() override;
  // A new tree in the selected component at the selection's point, realised, shown and
  // focused; a failure before the focusing frees it.
  void PlaceTree();

 private:
  TDesignAction* action_ = nullptr;  // owned by the plug-in
};

// Allows "PlaceTreeAction" for a selected component of a designed data form whose layout
// kind is a desktop, a form, a page or a line.
class TActionTreeMapper : public TCustomActionMapper {
  ZN_CLASS(TActionTreeMapper, TCustomActionMapper)

 public:
  TActionTreeMapper() = default;
  void MapActions() override;
};

// Start-up: the kind classes (RegisterTreeCustom), the plug-in, the mapper and the
// entity in their registries. Nested calls count.
void RegisterDPTree();
void UnregisterDPTree();

}  // namespace zn
