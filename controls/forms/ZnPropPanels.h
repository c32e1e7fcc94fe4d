// Property panels and the dialogs that host them.
//
// A property panel edits the settings of one object: `LoadControls` fills its controls,
// `ApplyChanges` writes them back, `CancelChanges` drops pending edits. Its OK and Apply
// actions apply; any of its three actions then reports to `OnPanelAction`, and the panel
// itself never closes anything: its host decides. As a stored part of a form it stands for
// its extra controls, whose state the form keeps.
//
// A host dialog takes over one panel: the panel keeps its size in the dialog's content
// layout, the dialog's OK, Apply and Cancel buttons run the panel's actions, and the
// panel's report runs the dialog's own OK (result 1) or Cancel (result 2). Loading gives
// the panel back its own size modes and loads it; closing other than by OK or Apply
// cancels the panel's edits.
//
// A tree-page control shows a page tree at the left and the page of the selected item at
// the right; pages and items are linked both ways (the item's reference is the page, the
// page's tag the item), and a page takes part while its item is visible. A tree-page
// dialog loads, checks, applies and cancels its property-panel pages in the tree's
// pre-order.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnCustomDialog.h"

namespace zn {

class TZnCustomTreeItem;
class TZnToolBar;
class TZnTree;
class TZnTreeItem;

using TZnPanelActionEvent = std::function<void(TZnAction& action)>;

// --- TZnPropPanelCustom ----------------------------------------------------------------------

class TZnPropPanelCustom : public TZnPanel, public IZnStoredPart {
  ZN_CLASS(TZnPropPanelCustom, TZnPanel)

 public:
  explicit TZnPropPanelCustom(TComponent* owner = nullptr);
  ~TZnPropPanelCustom() override;

  TZnAction& OkAction() const { return *okAction_; }
  TZnAction& ApplyAction() const { return *applyAction_; }
  TZnAction& CancelAction() const { return *cancelAction_; }
  // "Редактор скрипта" at first.
  std::string Caption;
  std::string ImageName;
  TZnPanelActionEvent OnPanelAction;
  // The controls whose state a stored form keeps for the panel (not owned; forgotten
  // when they go).
  const std::vector<TControl*>& ExtraControls() const { return extraControls_; }
  void AddExtraControl(TControl* control);

  // LoadControls.
  void Reload() { LoadControls(); }
  // Executes the Apply action.
  void ExecuteApply();

  // --- Virtual operations ---
  virtual void ApplyChanges() {}
  virtual void CancelChanges() {}
  virtual void LoadControls() {}
  // OK and Apply apply; then the report for any of the three.
  virtual void PanelActionExecuted(TZnAction& action);

  // IZnStoredPart: the panel stores nothing itself and stands for its extra controls.
  PCell SaveStoredState() override { return nullptr; }
  void LoadStoredState(PCell) override {}
  bool StandsForParts(std::vector<TControl*>& parts) override;

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  TZnAction* okAction_ = nullptr;  // owned by the panel
  TZnAction* applyAction_ = nullptr;
  TZnAction* cancelAction_ = nullptr;
  std::vector<TControl*> extraControls_;
};

// --- TZnListPropPanel ------------------------------------------------------------------------

// Arrangements of the list and its tool bar.
inline constexpr uint8_t tlLeft = 0;
inline constexpr uint8_t tlTop = 1;
inline constexpr uint8_t tlRight = 2;
inline constexpr uint8_t tlBottom = 3;

// A property panel around one list with a tool bar; the list's column widths are stored
// with the panel.
class TZnListPropPanel : public TZnPropPanelCustom {
  ZN_CLASS(TZnListPropPanel, TZnPropPanelCustom)

 public:
  explicit TZnListPropPanel(TComponent* owner = nullptr);
  ~TZnListPropPanel() override;

  TZnTree& List() const { return *list_; }
  TZnToolBar& ToolBar() const { return *toolBar_; }
  uint8_t ToolBarLayout() const { return toolBarLayout_; }
  // Nothing when unchanged: 0 the tool bar at the left of the list, 1 above it, 2 at its
  // right, 3 below it; any other mode keeps the arrangement.
  void SetToolBarLayout(uint8_t mode);

 private:
  TZnTree* list_ = nullptr;  // children
  TZnToolBar* toolBar_ = nullptr;
  uint8_t toolBarLayout_ = tlTop;
};

// --- TZnCustomListDialog ---------------------------------------------------------------------

// A dialog around one list with a tool bar above it; the list is the focused control and
// a stored part.
class TZnCustomListDialog : public TZnCustomDialog {
  ZN_CLASS(TZnCustomListDialog, TZnCustomDialog)

 public:
  explicit TZnCustomListDialog(TComponent* owner = nullptr);
  ~TZnCustomListDialog() override;

  TZnTree& List() const { return *list_; }
  TZnToolBar& ToolBar() const { return *toolBar_; }

 private:
  TZnToolBar* toolBar_ = nullptr;  // children of the client panel
  TZnTree* list_ = nullptr;
};

// --- TZnPropHostDialog -----------------------------------------------------------------------

class TZnPropHostDialog : public TZnCustomDialog {
  ZN_CLASS(TZnPropHostDialog, TZnCustomDialog)

 public:
  explicit TZnPropHostDialog(TComponent* owner = nullptr);
  ~TZnPropHostDialog() override;

  TZnPropPanelCustom* PropPanel() const { return panel_; }
  // Nothing for the hosted panel. A replaced panel leaves the stored parts, the layout
  // and the view and gets its own size modes back; the new one joins in its place.
  void SetPropPanel(TZnPropPanelCustom* panel);
  TZnSpacer& Spacer() const { return *spacer_; }
  void ShowSpacer(bool flag);

  void LoadControls() override;
  void CloseQuery(bool& canClose) override;

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  void PanelAction(TZnAction& action);
  void ReleasePanel();

  uint8_t savedWidthMode_ = 0;
  uint8_t savedHeightMode_ = 0;
  TZnPropPanelCustom* panel_ = nullptr;  // not owned
  TZnSpacer* spacer_ = nullptr;           // a child of the client panel
};

// --- TZnTreePageControl ----------------------------------------------------------------------

class TZnTreePageControl : public TZnCustomPanel {
  ZN_CLASS(TZnTreePageControl, TZnCustomPanel)

 public:
  explicit TZnTreePageControl(TComponent* owner = nullptr);
  ~TZnTreePageControl() override;

  TZnTree& Tree() const { return *tree_; }
  TZnPanel& PagesArea() const { return *pagesArea_; }
  TZnLayout& PagesLayout() const { return *pagesLayout_; }
  TZnSpacer& Spacer() const { return *spacer_; }
  TZnLabel& TitleLabel() const { return *titleLabel_; }

  // A hidden page of the property-panel class, owned by the control, with its item under
  // the parent item (at the top for nil); a non-empty caption becomes the page's.
  template <typename T>
  T* AddPage(TZnTreeItem* parent, std::string_view caption);
  // A hidden plain page whose item shows the text and the image.
  TZnPanel* AddPanelPage(std::string_view text, std::string_view imageName, TZnTreeItem* parent);
  // The page of the selected item; nil when none is selected.
  TZnCustomPanel* GetSelectedPage() const;
  void SelectFirstPage();
  // The pages in the pages area's order.
  std::vector<TZnCustomPanel*> Pages() const;
  // The page's item and the item's page; nil for strangers.
  static TZnTreeItem* ItemOf(const TControl& page);
  static TZnCustomPanel* PageOf(const TZnCustomTreeItem& item);
  bool IsPageVisible(const TControl& page) const;
  void SetPageVisible(TControl& page, bool flag);

  // Shows the selected item's page alone and refreshes the title.
  void ShowSelectedPage();
  void UpdateTitle();
  // The tree and the spacer show while there is more than one page.
  void UpdateTreeVisibility();

 private:
  void AddLinkedPage(TZnCustomPanel& page, std::string_view text, std::string_view imageName,
                     TZnTreeItem* parent);

  TZnTree* tree_ = nullptr;  // children
  TZnPanel* pagesArea_ = nullptr;
  TZnLayout* pagesLayout_ = nullptr;  // owned by the pages area
  TZnSpacer* spacer_ = nullptr;
  TZnLabel* titleLabel_ = nullptr;
};

// --- TZnTreePageDialog -----------------------------------------------------------------------

class TZnTreePageDialog : public TZnPropDialog {
  ZN_CLASS(TZnTreePageDialog, TZnPropDialog)

 public:
  explicit TZnTreePageDialog(TComponent* owner = nullptr);
  ~TZnTreePageDialog() override;

  TZnTreePageControl& PageControl() const { return *pageControl_; }
  // Reserved for subclasses; nothing in the base.
  virtual void PageNotify(intptr_t argument) { (void)argument; }

  // The property-panel pages in the tree's pre-order, collapsed branches included; with
  // visibleOnly those whose item is visible.
  std::vector<TZnPropPanelCustom*> PropPages(bool visibleOnly) const;

  void LoadControls() override;
  // "Применение пока запрещено" before anything applies while a visible page's Apply is
  // disabled or hidden; else every visible page applies in order.
  void ApplyChanges() override;
  void CloseQuery(bool& canClose) override;

 private:
  TZnTreePageControl* pageControl_ = nullptr;  // a child of the property area
};

// --- Template bodies -------------------------------------------------------------------------

template <typename T>
T* TZnTreePageControl::AddPage(TZnTreeItem* parent, std::string_view caption) {
  static_assert(std::is_base_of_v<TZnPropPanelCustom, T>, "a page is a property panel");
  auto* page = new T(this);
  if (!caption.empty()) page->Caption = caption;
  AddLinkedPage(*page, page->Caption, page->ImageName, parent);
  return page;
}

}  // namespace zn
