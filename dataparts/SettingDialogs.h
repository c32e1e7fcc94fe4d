// The property panel on which a designer draws the route of a reference choice: the tree
// of classes reachable from the reference, the marked route through it and the form of
// each step.
//
// The tree's roots are the reference's target class and the classes of the attributes
// from which the reference takes its value through direct incoming functionals; under a
// node hang the targets of its class's single object references (the superclass type
// left out), down to the depth setting. Each item owns one step (`TSettingOption`):
// at level L a node whose class equals the class of the L-th handed-in step shows a copy
// of that step, so a stored route is restored level by level.
//
// Invariants: every step of the tree is owned by its item; the mark image of an item
// follows its step's route mark; at most one root-to-leaf chain is marked after the
// route action.
//
// The form choice is the designer's control; the designer installs a factory for it
// (`SetSettingFormChoiceFactory`). Without one the panel shows no form choice and the
// steps keep their forms.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/forms/ZnPropPanels.h"
#include "controls/lists/ZnTreeCtrl.h"
#include "objectmodel/access/omAddrs.h"
#include "session/datasource/SC_SettingStruct.h"

namespace zn {

class TOMGlobal;
class TOMType;
class TZnAction;
class TZnImagePanel;
class TZnSpinEdit;
class TZnTree;

// The form choice of the panel: offers the forms of one class and reports the form the
// user picks.
class ISettingFormChoice {
 public:
  virtual ~ISettingFormChoice() = default;
  // The control shown under the caption "Форма"; nil: the choice has none of its own.
  virtual TZnCustomPanel* Control() = 0;
  // Its own action, put into the tree's popup menu; nil: none.
  virtual TZnCustomAction* Action() = 0;
  virtual void SetEnabled(bool enabled) = 0;
  // Offers the forms of the class and shows the form (each may be nil: empty).
  virtual void ShowForms(const TOMTypeAddr* type, const TOMFormAddr* form) = 0;
  // The form picked last; nil for none.
  virtual const TOMFormAddr* ChosenForm() const = 0;
  // Called when the user picks a form.
  std::function<void()> OnChange;
};

using TSettingFormChoiceFactory = std::function<std::unique_ptr<ISettingFormChoice>(TComponent* owner)>;
// The designer's factory; an empty one removes it.
void SetSettingFormChoiceFactory(TSettingFormChoiceFactory factory);
bool HasSettingFormChoiceFactory();

// A tree item that owns one step.
class TSettingTreeItem : public TZnTreeItem {
  ZN_CLASS(TSettingTreeItem, TZnTreeItem)

 public:
  TSettingTreeItem() = default;
  std::unique_ptr<TSettingOption> Option;
  // The mark image follows the step's route mark.
  void UpdateMark();
};

class TSettingPropPanel : public TZnPropPanelCustom {
  ZN_CLASS(TSettingPropPanel, TZnPropPanelCustom)

 public:
  static constexpr int32_t kMaxDepth = 10;
  static constexpr int32_t kDefaultDepth = 3;

  // Nil global: the process-wide access object.
  explicit TSettingPropPanel(TComponent* owner = nullptr, TOMGlobal* global = nullptr);
  ~TSettingPropPanel() override;

  // Both taken over.
  void SetOptions(std::unique_ptr<TSettingOptions> options);
  void SetRefAddr(std::unique_ptr<TOMAttrAddr> addr);
  // The steps: those handed in, or the result of the last apply. Nil when none.
  TSettingOptions* Options() const { return options_.get(); }
  std::unique_ptr<TSettingOptions> TakeOptions() { return std::move(options_); }
  const TOMAttrAddr* RefAddr() const { return refAddr_.get(); }

  int32_t Depth() const { return depth_; }
  // Clamped to 1 .. 10; a change rebuilds the tree.
  void SetDepth(int32_t depth);

  TZnTree& Tree() const { return *tree_; }
  TZnSpinEdit& DepthEdit() const { return *depthEdit_; }
  TZnAction& RouteAction() const { return *routeAction_; }
  ISettingFormChoice* FormChoice() const { return formChoice_.get(); }
  TSettingTreeItem* SelectedItem() const;

  // Builds the tree and shows the selected step's form.
  void LoadControls() override;
  // The steps become the marked chain, roots first, depth first.
  void ApplyChanges() override;

  // The route action: only the selected item and its ancestors are marked.
  void MarkRoute();
  // The chosen form goes into the selected step's first form entry.
  void FormChosen();

 private:
  void BuildTree();
  void AddStepNode(const TOMType& type, const TOMAttrAddr& addr, int32_t depth, int32_t level,
                   TSettingTreeItem* parent);
  void AddStepsOf(const TOMType& type, int32_t depth, int32_t level, TSettingTreeItem* item);
  void AddDirectSourceRoots();
  void SelectionChanged();
  void ShowSelectedForm();
  void CollectMarked(const TZnTreeItemList& items, TSettingOptions& result) const;

  TOMGlobal* global_ = nullptr;  // not owned
  std::unique_ptr<TSettingOptions> options_;
  std::unique_ptr<TOMAttrAddr> refAddr_;
  int32_t depth_ = kDefaultDepth;
  TZnTree* tree_ = nullptr;            // children
  TZnSpinEdit* depthEdit_ = nullptr;
  TZnImagePanel* formLabel_ = nullptr;
  TZnAction* routeAction_ = nullptr;  // owned as a component
  std::unique_ptr<ISettingFormChoice> formChoice_;
  bool filling_ = false;
};

}  // namespace zn
