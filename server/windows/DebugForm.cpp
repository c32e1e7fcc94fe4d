/*
 * Fills and serves a debug window that shows live synchronisation objects as a three-level tree:
 * one root, the groups, the objects of each group. Tick leads to RefreshTree, which copies a
 * snapshot into the nodes and then has ShowSelection copy the selected node into the side panel.
 * The way back is LoggingClicked, which passes the check box on to the group or the table and
 * mirrors it in the node. The showing_ flag keeps these two directions apart.
 */
#include "server/windows/DebugForm.h"

#include <set>
#include <vector>

#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "session/transport/ZnSync.h"

namespace zn {

namespace {

// The comparison leaves an unchanged caption unwritten, since the refresh calls this for the
// objects it keeps on each pass.
void SetNodeText(TSyncNode& node, std::string_view text) {
  if (node.GetText().Text() != text) node.GetText().SetText(text);
}

// A new node starts with index 0, which is neither 1 nor 2, so its first call gets past the
// comparison and sets a picture. Later calls touch the image when the state has changed.
void SetStateIndex(TSyncNode& node, int32_t index) {
  if (node.StateIndex == index) return;
  node.StateIndex = index;
  node.GetImage().SetImageName(index == 2 ? "res>warning" : "res>ok");
}

// The owner passed to SetOwner decides the level: the tree itself for the root, the root for a
// group, a group node for an object. The caller fills in the pointers afterwards.
TSyncNode* MakeNode(TObject* owner, TSyncNode::TKind kind, std::string_view text) {
  auto* node = new TSyncNode();
  node->Kind = kind;
  node->GetText().SetText(text);
  node->SetOwner(owner);
  return node;
}

}  // namespace

TDebugForm::TDebugForm(TComponent* owner) : TZnStdForm(owner) {
  SetCaption("Окно отладки"_cp);
  SetBounds(0, 0, 640, 420);
  TZnLayout* column = TZnLayout::CreateFor(&GetClientPanel(), false, lkColumn);
  // The Add helpers put their controls where the current target points, so the order of these
  // targets and the scope below decide the nesting.
  TBuilderTarget target(*column);
  pages_ = AddControl<TZnTabControl>();
  TZnTab* tab = pages_->AddTab("Объекты синхронизации"_cp, "");
  auto* page = dynamic_cast<TZnCustomPanel*>(tab->Page());
  if (page == nullptr) RaiseError("Нет страницы окна отладки"_cp);
  TZnLayout* row = TZnLayout::CreateFor(page, false, lkRow);
  row->SetMargin(4);
  row->SetSpacing(4);
  TBuilderTarget inPage(*row);
  tree_ = AddTree(false, "", ckTop);
  tree_->Constraints().SetMinWidth(300);
  tree_->OnSelectionChange = [this](TZnCustomTree&) { ShowSelection(); };
  {
    TZnLayout* side = NewSubLayout(*row, lkColumn, 0, 4);
    TBuilderTarget inSide(*side);
    description_ = AddMemo(false, "Описание"_cp, ckTop);
    state_ = AddEdit("Текущее состояние"_cp, ckTop);
    state_->SetOptions(state_->Options() | opReadOnly);
    logging_ = AddCheckBox("Вкл. оповещение"_cp, [this](TObject*) { LoggingClicked(); });
  }
  timer_ = new TTimer(this);
  timer_->SetOnTimer([this](TTimer&) { Tick(); });
  // With nothing selected yet, this empties the side panel and disables the check box.
  ShowSelection();
}

// Both handlers capture this window, so they are cut off before its controls are torn down; a late
// selection change would otherwise run ShowSelection on a window being destroyed.
TDebugForm::~TDebugForm() {
  timer_->SetEnabled(false);
  tree_->OnSelectionChange = nullptr;
}

void TDebugForm::Tick() {
  if (!Visible() || pages_->TabIndex() != 0) return;
  RefreshTree();
}

// The key is compared by address and never dereferenced. The kind is tested first because an
// object node carries its group's pointer too and must not pass for the group.
TSyncNode* TDebugForm::FindChild(TZnTreeItemList& list, const void* key) const {
  for (int32_t i = 0; i < list.Count(); ++i) {
    auto* node = static_cast<TSyncNode*>(list.GetItem(i));
    if (node->Kind == TSyncNode::Group && node->SyncGroup == key) return node;
    if (node->Kind == TSyncNode::Object && node->Lock == key) return node;
  }
  return nullptr;
}

void TDebugForm::RefreshTree() {
  TSyncTable* table = SyncTable();
  if (table == nullptr) return;
  // The tree is built from this copy, so slow work on the nodes does not hold the table's lock.
  // The info pointers below point into it and end with this call.
  const std::vector<TSyncGroupInfo> groups = table->Snapshot();
  TZnTreeItemList& roots = tree_->Items();
  tree_->BeginUpdate();
  try {
    if (roots.Count() == 0) MakeNode(tree_, TSyncNode::Root, "Объекты синхронизации"_cp);
    auto* root = static_cast<TSyncNode*>(roots.GetItem(0));
    // Read before the loop adds groups, as afterwards the root would no longer look empty.
    const bool firstFill = root->ChildrenOrNil() == nullptr;
    for (const TSyncGroupInfo& group : groups) {
      TSyncNode* node = FindChild(root->Children(), group.Group);
      if (node == nullptr) {
        node = MakeNode(root, TSyncNode::Group, Format("[ %s ]", {group.Name}));
        node->SyncGroup = group.Group;
      }
      node->Trace = group.Trace;
      TZnTreeItemList& children = node->Children();
      for (const TSyncObjectInfo& object : group.Objects) {
        if (FindChild(children, object.Lock) != nullptr) continue;
        TSyncNode* made = MakeNode(node, TSyncNode::Object, object.Name);
        made->SyncGroup = group.Group;
        made->Lock = object.Lock;
      }
      // New objects were added just above, so this pass gives old and new nodes alike their state.
      // Going backwards keeps the indexes still to come valid: deleting item 2 of 0 to 4 moves
      // items 3 and 4, which are already done.
      for (int32_t i = children.Count() - 1; i >= 0; --i) {
        auto* child = static_cast<TSyncNode*>(children.GetItem(i));
        const TSyncObjectInfo* info = nullptr;
        for (const TSyncObjectInfo& object : group.Objects)
          if (object.Lock == child->Lock) info = &object;
        if (info == nullptr) {
          children.Delete(i);
          continue;
        }
        SetNodeText(*child, info->Name);
        SetStateIndex(*child, info->InUse ? 2 : 1);
        child->Description = info->Description;
        child->StateText = info->StateText;
        child->Quiet = info->Quiet;
      }
    }
    // The groups show at once; what the operator collapses later stays collapsed.
    if (firstFill) root->SetExpanded(true);
  } catch (...) {
    // Balances BeginUpdate on the failing path before the error goes on.
    tree_->EndUpdate();
    throw;
  }
  tree_->EndUpdate();
  // The selected node may have gone or changed its state without a selection event, so the panel
  // is filled again.
  ShowSelection();
}

void TDebugForm::ShowSelection() {
  const auto* node = static_cast<const TSyncNode*>(tree_->GetSelected());
  showing_ = true;
  const bool none = node == nullptr || node->Kind == TSyncNode::Root;
  const bool object = !none && node->Kind == TSyncNode::Object;
  const std::string description = object ? node->Description : std::string();
  const std::string state = object ? node->StateText : std::string();
  if (description_->Text().Text() != description) description_->SetTextNoEvent(description);
  if (state_->Text().Text() != state) state_->SetTextNoEvent(state);
  // Quiet is the inverse of the box and Trace is not: an object with Quiet set gives 0, a group
  // with Trace set gives 1, the root or no selection gives 0.
  const uint8_t checked = none ? 0 : object ? (node->Quiet ? 0 : 1) : (node->Trace ? 1 : 0);
  if (logging_->Checked() != checked) logging_->SetChecked(checked);
  logging_->SetEnabled(!none);
  showing_ = false;
}

void TDebugForm::LoggingClicked() {
  if (showing_) return;
  auto* node = static_cast<TSyncNode*>(tree_->GetSelected());
  if (node == nullptr || node->Kind == TSyncNode::Root) return;
  const bool on = logging_->Checked() != 0;
  if (node->Kind == TSyncNode::Group) {
    // The node's copy is set along with the group's flag, so the panel agrees before the next
    // snapshot arrives.
    node->SyncGroup->SetTrace(on);
    node->Trace = on;
  } else if (SyncTable() != nullptr && SyncTable()->SetQuietIfRegistered(node->Lock, !on)) {
    // Reached when the table still knew the object. The node holds its address as an identity, so
    // the change goes through the table; for an object already gone the node stays as it was.
    node->Quiet = !on;
  }
}

}  // namespace zn
