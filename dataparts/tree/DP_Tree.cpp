/*
 * Supplies a tree entity with a TZnTree control of its own and the means to place one from the
 * designer. At start-up RegisterDPTree puts the plug-in, the mapper and the entity into their
 * registries. When a session starts the plug-in registers its action, MapActions allows it for a
 * fitting selection, and PlaceTree then builds the entity. The entity owns the control, while the
 * base class works on it through the pointer given to AttachTree.
 */
#include "dataparts/tree/DP_Tree.h"

#include <memory>

#include "dataparts/DP_Common.h"
#include "controls/lists/ZnTree.h"
#include "dataparts/tree/TreePages.h"
#include "foundation/ClassList.h"
#include "foundation/platform/Cp1251.h"
#include "session/client/ClientSession.h"
#include "shell/DP_ScenarioCommon.h"

namespace zn {

namespace {

int gStarts = 0;

}  // namespace

// --- TDPTree ------------------------------------------------------------------------------

TDPTree::~TDPTree() {
  // Detaching first takes the handlers off the control while it still exists; the base destructor
  // then finds no tree left to unhook.
  AttachTree(nullptr);
  delete control_;
  control_ = nullptr;
}

void TDPTree::CreateControl() {
  TDPTreeCustom::CreateControl();
  auto tree = std::make_unique<TZnTree>(this);
  AttachTree(tree.get());
  tree->SetVisible(false);
  tree->SetOptions(tree->Options() | kTreeControlOptions);
  if (!IsLoading()) tree->SetBounds(0, 0, 150, 100);
  tree->SetParent(GetOwnerPanel());
  SetControl(tree.get());
  // Until this point the unique_ptr owns the control; from here control_ does, and DestroyControl
  // or the destructor deletes it.
  control_ = tree.release();
}

void TDPTree::DestroyControl() {
  TDPTreeCustom::DestroyControl();
  AttachTree(nullptr);
  delete control_;
  control_ = nullptr;
}

void TDPTree::GetPropPanelClasses(TPropPanelClasses& list) {
  TDPTreeCustom::GetPropPanelClasses(list);
  list.push_back(&TTreePropPanel::StaticClass());
}

std::string TDPTree::GetKindCaption() { return "Дерево данных"_cp; }

// --- Plug-in and mapper ---------------------------------------------------------------------

TTreePlugin::TTreePlugin() {
  action_ = TDesignAction::Create(this, "PlaceTreeAction", "Разместить дерево"_cp, "Разместить дерево"_cp, "tree", 0,
                                  [this](TObject*) { PlaceTree(); }, {4});
}

std::string TTreePlugin::Caption() const { return "Дерево данных"_cp; }

void TTreePlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  if (TClientSession* session = SessionOf(*this)) session->RegisterAction(action_);
}

void TTreePlugin::PlaceTree() {
  TClientSession* session = SessionOf(*this);
  if (session == nullptr) return;
  auto* owner = dynamic_cast<TScenarioEntity*>(session->Selection().Primary());
  if (owner == nullptr) return;
  TCustomDataSource* source = session->GetSelectionDataSource();
  const TPoint point = session->Selection().ClickPoint;
  auto* tree = new TDPTree(owner);
  try {
    SetUpPlacedEntity(*tree, *owner, *session, source, point);
  } catch (...) {
    // Covers a failed set-up only: once FocusControl is reached, an exception leaves the placed
    // tree in its owner.
    tree->Release();
    throw;
  }
  tree->FocusControl();
}

void TActionTreeMapper::MapActions() {
  TClientSession* session = Session();
  if (session == nullptr) return;
  TCustomScenarioEntity* selected = session->Selection().Primary();
  if (selected == nullptr || TCustomScenarioEntity::GetEntityFormKind(selected) != 2) return;
  const int32_t layout = selected->GetLayoutKind();
  if (layout != 1 && layout != 2) return;
  AllowAction(session->Actions().FindByName("PlaceTreeAction"));
}

// --- Start-up --------------------------------------------------------------------------------

void RegisterDPTree() {
  // The old count decides: the first call sees 0 and registers, a second sees 1 and just raises
  // the count to 2.
  if (gStarts++ > 0) return;
  RegisterTreeCustom();
  RegisterTreePages();
  RegisterOnce(GetPluginClasses(), TTreePlugin::StaticClass());
  RegisterOnce(GetActionMapperClasses(), TActionTreeMapper::StaticClass());
  RegisterOnce(GetScenarioEntityClasses(), TDPTree::StaticClass());
}

void UnregisterDPTree() {
  if (gStarts == 0 || --gStarts > 0) return;
  UnregisterTreePages();
  UnregisterTreeCustom();
}

}  // namespace zn
