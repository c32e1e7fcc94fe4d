/*
 * Builds and edits the tree from which a designer marks the route of a reference choice.
 * LoadControls deletes the old items and creates new ones from the reference address, the depth
 * and the stored steps; from then on each item holds its own editable copy of a step. MarkRoute
 * and FormChosen change only those copies, and ApplyChanges gathers the marked ones into a new
 * step list. Setting the options or the address does not refresh the tree, so LoadControls has to
 * follow. The form choice is optional and comes from a factory held for the whole process.
 */
#include "dataparts/SettingDialogs.h"

#include <algorithm>

#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnToolBar.h"
#include "controls/images/ZnImageContainer.h"
#include "controls/lists/ZnAction.h"
#include "controls/lists/ZnTree.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "controls/widgets/ZnSpinEdit.h"
#include "controls/widgets/ZnTextContainer.h"
#include "foundation/Errors.h"
#include "foundation/Lists.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omEntityView.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/access/omRefValSelector.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {

namespace {

// The standard superclass type: never offered as a step.
constexpr int32_t kSuperclassIDT = 30;
// The images of an item's route mark.
constexpr const char* kMarkedImage = "checkbox#1";
constexpr const char* kUnmarkedImage = "res>ctl_checkbox#0";
// The value images of an item: the route mark, then the class's icon.
constexpr int32_t kMarkImage = 0;
constexpr int32_t kIconImage = 1;

// The factory is constructed on the first call, so it can be installed during start-up whatever
// the order in which units are initialised.
TSettingFormChoiceFactory& FormChoiceFactory() {
  static TSettingFormChoiceFactory factory;
  return factory;
}

// Works for types that have a default constructor and an Assign from the same type.
template <typename T>
std::unique_ptr<T> CopyOf(const T& value) {
  auto copy = std::make_unique<T>();
  copy->Assign(value);
  return copy;
}

// The given access object wins over the process-wide one; with neither, the caller gets an
// exception instead of a null reference.
TOMGlobal& GlobalOr(TOMGlobal* global) {
  if (global != nullptr) return *global;
  TOMGlobal* process = OMGlobal();
  if (process == nullptr) RaiseError("Объектная модель не запущена"_cp);
  return *process;
}

}  // namespace

void SetSettingFormChoiceFactory(TSettingFormChoiceFactory factory) { FormChoiceFactory() = std::move(factory); }

bool HasSettingFormChoiceFactory() { return static_cast<bool>(FormChoiceFactory()); }

// --- TSettingTreeItem ------------------------------------------------------------------------

void TSettingTreeItem::UpdateMark() {
  // An item without a step is drawn as unmarked.
  const bool marked = Option != nullptr && Option->Included;
  GetValue(0).GetImage(kMarkImage).SetImageName(marked ? kMarkedImage : kUnmarkedImage);
}

// --- TSettingPropPanel -----------------------------------------------------------------------

TSettingPropPanel::TSettingPropPanel(TComponent* owner, TOMGlobal* global)
    : TZnPropPanelCustom(owner), global_(global) {
  Caption = "Сценарий выбора ссылки"_cp;
  ImageName = "ref16::::configure";
  routeAction_ = TZnAction::CreateInCategory(this, "", "Выбор маршрута"_cp, "Выбор маршрута"_cp, kMarkedImage,
                                             [this](TObject*) { MarkRoute(); });
  routeAction_->SetEnabled(false);

  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  column->SetSpacing(4);
  TBuilderTarget target(*column);
  TZnToolBar* bar = AddToolBar(0, 1, 0);
  bar->AddActionButton(routeAction_);
  depthEdit_ = AddSpinEdit("Глубина обхода"_cp, ckLeft);
  depthEdit_->MinValue = 1;
  depthEdit_->MaxValue = kMaxDepth;
  depthEdit_->SetValueSilently(depth_);
  // User edits go to SetDepth, which writes a corrected value back silently, so the handler is not
  // entered again by its own correction.
  depthEdit_->OnChange = [this](TObject*) { SetDepth(static_cast<int32_t>(depthEdit_->Value)); };
  tree_ = AddTree(false, "Шаги выбора ссылки"_cp, ckTop);
  tree_->SetHeightMode(0);
  tree_->SetLayoutHeight(200);
  tree_->OnSelectionChange = [this](TZnCustomTree&) { SelectionChanged(); };

  auto* menu = new TZnPopupMenu(this);
  TZnMenuItem::CreateForAction(menu, routeAction_);
  // The factory is asked once, here. One installed later affects only panels made after it, and a
  // factory may also answer nil.
  if (const TSettingFormChoiceFactory& factory = FormChoiceFactory()) {
    formChoice_ = factory(this);
    if (formChoice_ != nullptr) {
      formLabel_ = AddLabel("Форма"_cp, "", tsHorizAlignLeft | tsVertAlignCenter);
      if (TZnCustomPanel* control = formChoice_->Control()) {
        control->SetParent(this);
        control->SetLayout(column);
      }
      if (TZnCustomAction* action = formChoice_->Action()) TZnMenuItem::CreateForAction(menu, action);
      // Showing a step's forms can itself report a change. The filling_ flag keeps such a report
      // from being written into the step as if the user had picked the form.
      formChoice_->OnChange = [this]() {
        if (!filling_) FormChosen();
      };
    }
  }
  tree_->SetPopupMenu(menu);
}

TSettingPropPanel::~TSettingPropPanel() {
  // The items own their steps; the tree goes with the children, its items first.
  if (tree_ != nullptr) tree_->OnSelectionChange = nullptr;
  // The handlers capture this panel, so they are detached before the members and children go; a
  // late notification would otherwise reach a panel being destroyed.
  if (formChoice_ != nullptr) formChoice_->OnChange = nullptr;
}

void TSettingPropPanel::SetOptions(std::unique_ptr<TSettingOptions> options) { options_ = std::move(options); }

void TSettingPropPanel::SetRefAddr(std::unique_ptr<TOMAttrAddr> addr) { refAddr_ = std::move(addr); }

void TSettingPropPanel::SetDepth(int32_t depth) {
  // Out-of-range values are pulled to the nearest bound: 0 becomes 1 and 25 becomes 10. The edit
  // then shows the value really used.
  depth = std::clamp(depth, 1, kMaxDepth);
  if (depthEdit_->Value != depth) depthEdit_->SetValueSilently(depth);
  if (depth == depth_) return;
  depth_ = depth;
  // The rebuild starts again from options_, so marks and forms changed since the last ApplyChanges
  // are not carried over.
  LoadControls();
}

TSettingTreeItem* TSettingPropPanel::SelectedItem() const {
  return dynamic_cast<TSettingTreeItem*>(tree_->GetSelected());
}

void TSettingPropPanel::LoadControls() {
  BuildTree();
  ShowSelectedForm();
  routeAction_->SetEnabled(SelectedItem() != nullptr);
}

void TSettingPropPanel::BuildTree() {
  tree_->BeginUpdate();
  try {
    // The selection is cleared before the items are deleted, so it does not refer to a dead one.
    // Deletion runs from the end until the count reaches zero, relying on each item leaving the
    // list as it dies.
    tree_->ClearSelection();
    while (tree_->Items().Count() > 0) delete tree_->Items().GetItem(tree_->Items().Count() - 1);
    if (refAddr_ != nullptr) {
      std::shared_ptr<TOMAttr> attr = GlobalOr(global_).GetAttr(*refAddr_);
      if (attr != nullptr && attr->Target() != nullptr) {
        // The target class of the reference comes first, so it is the root that gets selected by
        // default. An address that resolves to no attribute, or to one without a target, leaves
        // the tree empty.
        AddStepNode(*attr->Target(), *refAddr_, 0, 0, nullptr);
        AddDirectSourceRoots();
      }
    }
    // The last marked node is brought into view; the first root is selected by default.
    TSettingTreeItem* lastMarked = nullptr;
    for (TZnCustomTreeItem* item : tree_->GetAllItems()) {
      auto* step = dynamic_cast<TSettingTreeItem*>(item);
      if (step != nullptr && step->Option != nullptr && step->Option->Included) lastMarked = step;
    }
    if (lastMarked != nullptr) lastMarked->MakeVisible();
    if (tree_->GetSelected() == nullptr && tree_->Items().Count() > 0) {
      tree_->Items().GetItem(0)->SetSelected(true);
      tree_->SetFocusedItem(tree_->Items().GetItem(0));
    }
  } catch (...) {
    // Closes the update on failure as well; otherwise the tree would be left inside an open
    // BeginUpdate.
    tree_->EndUpdate();
    throw;
  }
  tree_->EndUpdate();
}

void TSettingPropPanel::AddDirectSourceRoots() {
  TOMGlobal& global = GlobalOr(global_);
  TDeclaration* declaration = global.GetDeclaration();
  TType* holder = global.GetMetaTypeOf(*refAddr_);
  if (declaration == nullptr || holder == nullptr) return;
  std::unique_ptr<TIndexList> sources =
      TRefValSelector::CollectDirectSources(*declaration, holder, refAddr_->Elem, refAddr_->IDA);
  // This list is numbered from 1 to Count inclusive, unlike the tree item and step lists here,
  // which start at 0.
  for (int32_t i = 1; i <= sources->Count(); ++i) {
    const auto* path = ItemAs<TAtomPath>(sources->GetItem(i));
    if (path == nullptr || path->GetCount() < 1) continue;
    // A one-step path on the reference's class: (attribute, element).
    const TPathStep last = path->GetLastStep();
    // The attribute belongs to the reference's own class, so that class is combined with the
    // path's last element and attribute.
    TOMAttrAddr addr(refAddr_->IDT, last.Elem, last.Attr);
    std::shared_ptr<TOMAttr> attr = global.GetAttr(addr);
    if (attr == nullptr || attr->Target() == nullptr) continue;
    // These roots also start at level 0, so each is compared with the first stored step, just like
    // the main root.
    AddStepNode(*attr->Target(), addr, 0, 0, nullptr);
  }
}

void TSettingPropPanel::AddStepNode(const TOMType& type, const TOMAttrAddr& addr, int32_t depth, int32_t level,
                                    TSettingTreeItem* parent) {
  auto* item = CreateTreeItem<TSettingTreeItem>(parent != nullptr ? static_cast<TObject*>(parent)
                                                                  : static_cast<TObject*>(tree_));
  // Levels past the end of the stored route have no step to restore.
  const TSettingOption* stored =
      options_ != nullptr && level < options_->Count() ? &options_->GetItem(level) : nullptr;
  // The match is by level and class alone. With stored classes 12 and 15, a level 1 node of class
  // 15 takes a copy of the second step with its mark and forms, while a node of class 18 gets a
  // new step made from its own class and address.
  if (stored != nullptr && stored->TypeAddr != nullptr && stored->TypeAddr->IDT == type.Id) {
    item->Option = CopyOf(*stored);
  } else {
    item->Option = std::make_unique<TSettingOption>();
    item->Option->TypeAddr = std::make_unique<TOMTypeAddr>(type.Id);
    item->Option->AttrAddr = CopyOf(addr);
  }
  std::string caption = GetEntityCaption(const_cast<TOMType*>(&type), &GlobalOr(global_));
  if (addr.Elem != 0) caption += " elem=" + IntToStr(addr.Elem);
  item->GetText().SetText(caption);
  item->GetValue(0).GetImage(kIconImage).SetImage(TypeImage(type));
  item->UpdateMark();
  // Limits the tree to depth_ rows of nodes. With depth_ 3, nodes at depth 0 and 1 are expanded
  // and those at depth 2 are not; with depth_ 1 only roots appear. This bound also ends the
  // recursion when classes refer to each other in a circle.
  if (depth <= depth_ - 2) AddStepsOf(type, depth, level, item);
}

void TSettingPropPanel::AddStepsOf(const TOMType& type, int32_t depth, int32_t level, TSettingTreeItem* item) {
  // NextAttr is called on a non-const type, hence the cast; the loop here only reads attributes.
  auto& mutableType = const_cast<TOMType&>(type);
  std::shared_ptr<TOMAttr> attr;
  while (mutableType.NextAttr(attr)) {
    // Live attributes only: the type, deletion and self attributes are no steps.
    if (attr->IsDeleted() || !attr->IsOrdinaryAttr() || !attr->IsSelectableRef()) continue;
    TOMType* target = attr->Target();
    if (target == nullptr || target->Id == kSuperclassIDT) continue;
    // Element 0 means that items below the roots get no element suffix in their caption.
    TOMAttrAddr addr(type.Id, 0, attr->Id);
    // Depth limits the recursion and level picks the stored step. Both start at 0 and grow
    // together here.
    AddStepNode(*target, addr, depth + 1, level + 1, item);
  }
}

void TSettingPropPanel::SelectionChanged() {
  routeAction_->SetEnabled(SelectedItem() != nullptr);
  ShowSelectedForm();
}

void TSettingPropPanel::ShowSelectedForm() {
  if (formChoice_ == nullptr) return;
  filling_ = true;
  try {
    TSettingTreeItem* item = SelectedItem();
    if (item == nullptr || item->Option == nullptr) {
      formChoice_->ShowForms(nullptr, nullptr);
      formChoice_->SetEnabled(false);
    } else {
      const TSettingOption& step = *item->Option;
      // Only the first form entry of a step is shown, the same one that FormChosen writes.
      const TOMFormAddr* form = step.FormCount() > 0 ? step.GetForm(0).FormAddr.get() : nullptr;
      formChoice_->ShowForms(step.TypeAddr.get(), form);
      formChoice_->SetEnabled(true);
    }
  } catch (...) {
    // The flag must also be reset on failure, or later picks by the user would be ignored.
    filling_ = false;
    throw;
  }
  filling_ = false;
}

void TSettingPropPanel::MarkRoute() {
  // All marks are cleared first, so an earlier route cannot remain beside the new one. If A has
  // children B and D, and B has child C, choosing B marks B and A and leaves C and D unmarked.
  // Without a selection the result is no marks at all.
  for (TZnCustomTreeItem* any : tree_->GetAllItems()) {
    if (auto* step = dynamic_cast<TSettingTreeItem*>(any); step != nullptr && step->Option != nullptr) {
      step->Option->Included = false;
      step->UpdateMark();
    }
  }
  for (TZnCustomTreeItem* at = SelectedItem(); at != nullptr; at = at->GetParentItem()) {
    if (auto* step = dynamic_cast<TSettingTreeItem*>(at); step != nullptr && step->Option != nullptr) {
      step->Option->Included = true;
      step->UpdateMark();
    }
  }
}

void TSettingPropPanel::FormChosen() {
  TSettingTreeItem* item = SelectedItem();
  if (item == nullptr || item->Option == nullptr || formChoice_ == nullptr) return;
  TSettingOption& step = *item->Option;
  // A step without forms first gets an entry carrying the step's class, so that entry 0 exists for
  // the assignment below.
  if (step.FormCount() == 0) {
    auto form = std::make_unique<TSettingForm>();
    if (step.TypeAddr != nullptr) form->TypeAddr = CopyOf(*step.TypeAddr);
    step.AddForm(std::move(form));
  }
  const TOMFormAddr* chosen = formChoice_->ChosenForm();
  // Choosing no form clears the address but keeps the entry. The choice keeps its own address, and
  // the step receives a copy.
  step.GetForm(0).FormAddr = chosen != nullptr ? CopyOf(*chosen) : nullptr;
}

void TSettingPropPanel::ApplyChanges() {
  // Collected into a separate list, so an exception on the way leaves the previous steps
  // untouched. With nothing marked the result is an empty list, not nil.
  auto result = std::make_unique<TSettingOptions>();
  CollectMarked(tree_->Items(), *result);
  options_ = std::move(result);
}

void TSettingPropPanel::CollectMarked(const TZnTreeItemList& items, TSettingOptions& result) const {
  for (int32_t i = 0; i < items.Count(); ++i) {
    auto* step = dynamic_cast<TSettingTreeItem*>(items.GetItem(i));
    // An unmarked item ends its branch: marked items below it are not collected, so the result has
    // no gaps.
    if (step == nullptr || step->Option == nullptr || !step->Option->Included) continue;
    // Parents are added before their children, so for a single chain the position equals the tree
    // level. Route A, B, C is stored as steps 0, 1, 2, which is how AddStepNode looks them up in
    // the next build.
    result.Add(CopyOf(*step->Option));
    if (const TZnTreeItemList* children = step->ChildrenOrNil()) CollectMarked(*children, result);
  }
}

}  // namespace zn
