/*
 * Shows the process's traced values as a tree that is rebuilt from nothing on each refresh. The
 * button's action, the timer and the window's change from hidden to shown all end in RefreshTree.
 * It refreshes the global group, and Fill turns each value into a node, calling itself for groups.
 */
#include "server/windows/StatisticForm.h"

#include <algorithm>
#include <vector>

#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "controls/platform/Messages.h"
#include "foundation/platform/Cp1251.h"
#include "store/local/TracedValues.h"

namespace zn {

TfrmStatistic::TfrmStatistic(TComponent* owner) : TZnStdForm(owner) {
  SetCaption("Статистика"_cp);
  SetPosition(TFormPosition::ScreenCenter);
  SetBounds(0, 0, 400, 450);
  refreshAction_ = TZnAction::CreateShortCut(this, "Обновить"_cp, "res>apply", 0,
                                             [this](TObject*) { RefreshTree(); });
  GetClientPanel().GetActionList().AddActions({refreshAction_});
  TZnLayout* column = TZnLayout::CreateFor(&GetClientPanel(), false, lkColumn);
  column->SetMargin(4);
  column->SetSpacing(4);
  TBuilderTarget target(*column);
  {
    TZnLayout* row = NewSubLayout(*column, lkRow, 0, 4);
    row->SetHeightMode(1);  // the bar's height; the tree takes the rest
    TBuilderTarget inRow(*row);
    AddButton(1, "Обновить"_cp, "res>apply",
              [this](TObject*, const TZnClickRecord&) { refreshAction_->Execute(); }, "", ckTop);
    interval_ = AddSpinEdit("Автообновление (мсек)"_cp, ckHint);
    interval_->MinValue = 0;
    interval_->MaxValue = 20000;
    interval_->Increment = 100;
    interval_->SetValueSilently(kStatisticRefreshMs);
    interval_->SetWidthMode(1);
    AddSpacer(true);
  }
  tvMain_ = AddTree(false, "", ckTop);
  tUpdate_ = new TTimer(this);
  tUpdate_->SetInterval(kStatisticRefreshMs);
  tUpdate_->SetOnTimer([this](TTimer&) { RefreshTree(); });
  OnClose = [](TZnStdForm&, TCloseAction& action) { action = caFree; };
}

// Stops the ticks first, since the timer's handler calls RefreshTree on this window, which is now
// being taken apart.
TfrmStatistic::~TfrmStatistic() { tUpdate_->SetEnabled(false); }

void TfrmStatistic::CreateParams(TControlParams& params) {
  TZnStdForm::CreateParams(params);
  params.ExStyle |= WS_EX_TOPMOST;
}

void TfrmStatistic::SetVisible(bool visible) {
  // Taken before the base call changes Visible(), so that showing a window already on screen does
  // not rebuild the tree.
  const bool showing = visible && !Visible();
  TZnStdForm::SetVisible(visible);
  if (showing) RefreshTree();
}

// Writes one value into a node that the caller has already placed. A group becomes "G: name" with
// its items below it, anything else "name: text". Items are counted from 1.
void TfrmStatistic::Fill(TZnTreeItem& node, const TTracedValue& value) {
  std::string name;
  value.GetName(name);
  if (const auto* group = dynamic_cast<const TTracedValueGroup*>(&value)) {
    node.GetText().SetText("G: " + name);
    for (int32_t i = 1; i <= group->Count(); ++i)
      Fill(*TZnTreeItem::Create(&node, "", ""), group->Items(i));
    return;
  }
  std::string text;
  value.GetText(text);
  node.GetText().SetText(name + ": " + text);
}

void TfrmStatistic::RefreshTree() {
  TZnTree& tree = *tvMain_;
  tree.BeginUpdate();
  try {
    // The places in the tree's order of every node (parents before their children).
    const std::vector<TZnCustomTreeItem*>& before = tree.GetAllItems();
    // Places are kept rather than pointers, because the nodes are deleted below. With roots A
    // (expanded, two children) and B (selected), the places are 0 and 3.
    int32_t selected = -1;
    std::vector<int32_t> expanded;
    for (size_t i = 0; i < before.size(); ++i) {
      if (before[i]->Expanded()) expanded.push_back(static_cast<int32_t>(i));
      if (before[i] == tree.GetSelected()) selected = static_cast<int32_t>(i);
    }
    TTracedValueGroup& global = GlobalTracedGroup();
    global.Refresh();
    TZnTreeItemList& roots = tree.Items();
    while (roots.Count() > 0) roots.Delete(roots.Count() - 1);
    for (int32_t i = 1; i <= global.Count(); ++i)
      Fill(*TZnTreeItem::Create(&tree, "", ""), global.Items(i));
    const std::vector<TZnCustomTreeItem*>& after = tree.GetAllItems();
    const auto count = static_cast<int32_t>(after.size());
    // The new tree may be shorter than the old one, so a place past its end is dropped.
    for (int32_t index : expanded)
      if (index < count) after[static_cast<size_t>(index)]->SetExpanded(true);
    if (selected >= 0 && selected < count) tree.SetSelected(after[static_cast<size_t>(selected)]);
  } catch (...) {
    // Pairs with BeginUpdate when a refresh throws, so the tree does not stay in its updating
    // state.
    tree.EndUpdate();
    throw;
  }
  tree.EndUpdate();
}

}  // namespace zn
