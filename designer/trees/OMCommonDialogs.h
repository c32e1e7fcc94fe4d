// Tree managers that show the object model in the designer's trees: all types with
// their attributes, paths through references and lists down to single elements, the
// subclass hierarchy of a class and the ancestors of a type; the small dialogs that pick
// an entity, a class, an ancestor or the entities to place on a form from such trees;
// the combo boxes of classes, value types and precisions.
//
// A manager fills one tree (not owned) through the access object it was made with (nil:
// the process-wide one). Every item it makes carries a copy of its entity's address, and
// items are found again by that address; a manager keeps no declaration pointers, only
// addresses. A refill reuses the items whose address is still listed (found by a key of
// the address, so a refill costs per item what a first fill does), keeps their children
// and expanded state, appends new ones at the end and frees the rest.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnPropPanels.h"
#include "controls/lists/ZnTree.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "foundation/Signals.h"
#include "foundation/Values.h"
#include "foundation/platform/Component.h"
#include "objectmodel/access/omAddrs.h"

namespace zn {

class TConfigStore;
class TCustomDataSource;
class TDSList;
class TOMAttr;
class TOMGlobal;
class TOMType;
class TZnGroupBox;

// --- The common manager ------------------------------------------------------------------

class TCustomTreeManager : public TComponent {
  ZN_CLASS(TCustomTreeManager, TComponent)

 public:
  explicit TCustomTreeManager(TComponent* owner = nullptr, TOMGlobal* global = nullptr);
  ~TCustomTreeManager() override;

  TZnCustomTree* Tree() const { return tree_; }
  // A tree other than the current one is kept and TreeChanged hears the old one.
  void SetTree(TZnCustomTree* tree);
  // Fill(item) inside the tree's update bracket, which closes on failure too; nil fills
  // the whole tree. "Не указано дерево" without a tree.
  void Refresh(TZnCustomTreeItem* item);
  // Selects the item that shows the entity or address; nothing when none shows it.
  // Another object raises "Неизвестный тип сущности".
  void SelectEntity(TObject* entity);
  // Made on first use.
  TSignalConnections& Connections();

  virtual void Fill(TZnCustomTreeItem* item) = 0;
  virtual void TreeChanged(TZnCustomTree* oldTree);
  // The address attached to the tree's first selected item; nil when none is selected.
  // The caller does not free it.
  virtual TOMAddr* GetSelectedAddr();
  // The access object given at creation, else the process-wide one.
  TOMGlobal& Global() const;

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;
  // The list of children of an item (made when missing), or the tree's top level.
  TZnTreeItemList& ListOf(TZnCustomTreeItem* item);
  TObject* OwnerObject(TZnCustomTreeItem* item);

 private:
  TZnCustomTree* tree_ = nullptr;          // not owned
  TSignalConnections* connections_ = nullptr;  // owned as a component
  TOMGlobal* global_;                      // nil: the process-wide one
};

// --- The object-model manager ------------------------------------------------------------

// Bits of a manager's option set; bit 11 and bits 17 to 31 have no effect.
enum TOMTreeOption : uint8_t {
  otRelationDetails = 0,
  otStandardAttrs = 1,
  otServiceAttrs = 2,
  otSuperClassRefs = 3,
  otAtomAttrs = 4,
  otRefAttrs = 5,
  otListAttrs = 6,
  otElements = 7,
  otEmbeddedRefs = 8,
  otEmbeddedLists = 9,
  otClassAttrs = 10,
  otSortingAttrs = 12,
  otExpandRefs = 13,
  otExpandLists = 14,
  otExpandEmbeddedRefs = 15,
  otExpandEmbeddedLists = 16,
};
using TOMTreeOptions = uint32_t;
constexpr TOMTreeOptions OptionBit(TOMTreeOption option) { return 1u << option; }

// The option sets of the entity selection and the entity placement.
inline constexpr TOMTreeOptions kSelectEntityOptions = 34296;
inline constexpr TOMTreeOptions kPlaceEntityOptions = 34800;

// The caption of the flip element.
extern const std::string& kFlipElementCaption;

// Two nil addresses are equal, nil and another are not; else SameAs (class, values,
// path and element).
bool SameAddr(const TOMAddr* a, const TOMAddr* b);

class TOMTreeManager;
using TOMAddrFilterEvent = std::function<bool(TOMTreeManager& manager, const TOMAddr& addr)>;
using TOMItemSelectableEvent = std::function<bool(TZnCustomTreeItem& item)>;
using TOMManagerEvent = std::function<void(TOMTreeManager& manager)>;

class TOMTreeManager : public TCustomTreeManager {
  ZN_CLASS(TOMTreeManager, TCustomTreeManager)

 public:
  explicit TOMTreeManager(TComponent* owner = nullptr, TOMGlobal* global = nullptr);
  ~TOMTreeManager() override;

  // Unassigned: every candidate is accepted.
  TOMAddrFilterEvent OnFilter;
  // Set to the manager's own IsSelectableItem.
  TOMItemSelectableEvent OnItemSelectable;
  TOMTreeOptions Options = 0;
  // Lists the caller keeps (nil: empty).
  const TValueList* PlacedAddrs = nullptr;
  const TValueList* NoElementAttrs = nullptr;
  const TValueList* FlipElementAddrs = nullptr;
  bool SameTypeOnly = false;
  TOMManagerEvent OnSelectionChanged;

  const TOMAddr* RootAddr() const { return rootAddr_.get(); }
  // Frees the previous root; nil lists all types at the top.
  void SetRootAddr(std::unique_ptr<TOMAddr> addr);
  // Further top-level items after the root's children: copies of these addresses (the
  // caller's list; nil: none), each shown and expanded as an attribute node. Addresses
  // that the filter refuses or that name no attribute are left out.
  const TValueList* ExtraRootAddrs = nullptr;

  // Copies of the addresses of the selected items in selection order, a flip element
  // and path steps of element -1 read as element 0. Built on first request after each
  // selection change.
  const TValueList& SelectedAddrs();
  // The first of SelectedAddrs; nil when none.
  TOMAddr* GetSelectedAddr() override;

  // Appends copies of the accepted children of the address (nil: the invisible root) to
  // the list; without a list stops at the first. Whether any was accepted.
  bool CollectChildren(const TOMAddr* addr, std::vector<std::unique_ptr<TOMAddr>>* list);
  // False for an item whose address is one of PlacedAddrs.
  bool IsSelectableItem(TZnCustomTreeItem& item);

  void Fill(TZnCustomTreeItem* item) override;
  void TreeChanged(TZnCustomTree* oldTree) override;
  virtual void ItemExpanding(TZnCustomTreeItem& item, bool& allow);

 protected:
  void TreeSelecting(TZnCustomTreeItem& item, bool& selected);

 private:
  bool Has(TOMTreeOption option) const { return (Options & OptionBit(option)) != 0; }
  bool Accepts(const TOMAddr& addr);
  bool PassesPlacedFilter(const TOMAddr& addr);
  bool AttrPasses(const std::shared_ptr<TOMAttr>& attr) const;
  bool ShowsElements(TOMAttr& attr);
  bool InList(const TValueList* list, const TOMAddr& addr) const;
  // One accepted candidate found: stops the walk when there is no list.
  bool Offer(std::unique_ptr<TOMAddr> candidate, std::vector<std::unique_ptr<TOMAddr>>* list,
             bool& any);
  bool CollectTypes(std::vector<std::unique_ptr<TOMAddr>>* list);
  bool CollectAttrs(TOMType& type, const TOMAttrAddr* base,
                    std::vector<std::unique_ptr<TOMAddr>>* list);
  bool CollectElements(TOMAttr& attr, const TOMAttrAddr& addr,
                       std::vector<std::unique_ptr<TOMAddr>>* list);
  bool MayExpand(TOMAttr& attr, const TOMAttrAddr& addr) const;
  // Copies of the accepted ExtraRootAddrs, appended to the top level.
  void CollectExtraRoots(std::vector<std::unique_ptr<TOMAddr>>& list);
  void FillItems(TZnCustomTreeItem* parent, const TOMAddr* addr);
  void ShowItem(const TOMAddr& addr, TZnTreeItem& item);
  void ShowAttrItem(const TOMAttrAddr& addr, TOMAttr& attr, TZnTreeItem& item);
  void TreeSelectionChanged(TObject* sender, intptr_t param);

  std::unique_ptr<TOMAddr> rootAddr_;
  std::unique_ptr<TValueList> selectedAddrs_;  // nil until asked after a change
};

// --- The class hierarchy -----------------------------------------------------------------

class TOMTypeHierarchyTreeManager;
using TOMTypeFilterEvent = std::function<bool(TOMTypeHierarchyTreeManager& manager, TOMType& type)>;

class TOMTypeHierarchyTreeManager : public TCustomTreeManager {
  ZN_CLASS(TOMTypeHierarchyTreeManager, TCustomTreeManager)

 public:
  // Rooted at the standard type "Класс".
  explicit TOMTypeHierarchyTreeManager(TComponent* owner = nullptr, TOMGlobal* global = nullptr);
  ~TOMTypeHierarchyTreeManager() override;

  bool ShowRoot = false;
  // Unassigned: every type is shown.
  TOMTypeFilterEvent OnFilter;

  const TOMTypeAddr* RootAddr() const { return rootAddr_.get(); }
  void SetRootAddr(std::unique_ptr<TOMTypeAddr> addr);
  // The selected item's type address; nil when none. The caller does not free it.
  TOMTypeAddr* GetSelectedTypeAddr();
  // Expands the item's ancestors and selects it; nothing when the type is not shown.
  void SelectType(const TOMTypeAddr* addr);

  void Fill(TZnCustomTreeItem* item) override;
  // A new item of the type at the end of the parent's children (the top level for nil),
  // with the type's whole subclass hierarchy below it.
  TZnTreeItem* AddTypeItem(TZnCustomTreeItem* parent, TOMType& type);

 private:
  void AddSubclasses(TZnCustomTreeItem* parent, TOMType& type);
  void ShowType(TOMType& type, TZnTreeItem& item);

  std::unique_ptr<TOMTypeAddr> rootAddr_;
};

// --- The ancestors of a type -------------------------------------------------------------

class TOMAncestorsTreeManager : public TCustomTreeManager {
  ZN_CLASS(TOMAncestorsTreeManager, TCustomTreeManager)

 public:
  using TCustomTreeManager::TCustomTreeManager;
  ~TOMAncestorsTreeManager() override;

  const TOMTypeAddr* TypeAddr() const { return typeAddr_.get(); }
  void SetTypeAddr(std::unique_ptr<TOMTypeAddr> addr);

  // Only the whole tree: an item raises "Item <> nil".
  void Fill(TZnCustomTreeItem* item) override;

 private:
  void AddAncestors(TObject* owner, TOMType& type, int32_t depth);

  std::unique_ptr<TOMTypeAddr> typeAddr_;
};

// --- The type combo boxes -----------------------------------------------------------------

// A combo box whose drop-down is the class hierarchy under "Класс": no row select, the
// expand buttons indented by the image size from the root on, sorted by caption.
class TZnTypeHierarchyCombo : public TZnComboBox {
  ZN_CLASS(TZnTypeHierarchyCombo, TZnComboBox)

 public:
  explicit TZnTypeHierarchyCombo(TComponent* owner = nullptr, TOMGlobal* global = nullptr);

  TOMTypeHierarchyTreeManager& Manager() const { return *manager_; }
  // Nil when nothing is selected. The caller does not free it.
  TOMTypeAddr* SelectedTypeAddr() const;
  // Fills the list first when it is empty; nothing is selected when no item shows the
  // type.
  void SelectTypeAddr(const TOMTypeAddr* addr);
  // Refills the hierarchy and expands all of it.
  void Refresh();

 private:
  TOMTypeHierarchyTreeManager* manager_ = nullptr;  // owned as a component
};

// A combo box of value types: the drop-down tree (framed by one solid line at its bottom)
// over the check box "Показать все типы", 200 high. Unchecked it lists "строка",
// "Логика", "Дата" and "Число", each with its subclasses below; checked, the subclasses
// of "Атомарные" and then those of "Класс". Everything is expanded.
class TOMTypesCombo : public TZnComboBox {
  ZN_CLASS(TOMTypesCombo, TZnComboBox)

 public:
  explicit TOMTypesCombo(TComponent* owner = nullptr, TOMGlobal* global = nullptr);

  TZnCheckBox& ShowAllBox() const { return *showAll_; }
  TOMTypeAddr* SelectedTypeAddr() const;
  void SelectTypeAddr(const TOMTypeAddr* addr);
  void Refill();

  void GetPopupSize(TSize& size) override;

 private:
  void ShowAllChanged();

  TOMTypeHierarchyTreeManager* manager_ = nullptr;  // owned as a component
  TZnCheckBox* showAll_ = nullptr;                  // owned as a component, in the popup
};

// --- The precision combo box --------------------------------------------------------------

// Offers the value precisions of the type TypeId; an item's data is its precision:
// decimal places for numbers (10 unlimited, negative rounds to tens, hundreds,
// thousands), and 0 century, 1 year, 2 month, 3 day, 4 hour, 5 minute, 6 second for dates,
// times and events. Other types offer none.
class TExactnessCombo : public TZnComboBox {
  ZN_CLASS(TExactnessCombo, TZnComboBox)

 public:
  explicit TExactnessCombo(TComponent* owner = nullptr, TOMGlobal* global = nullptr);

  int32_t TypeId = 0;
  // Clears the list and adds the type's precisions.
  void Fill();
  int32_t Exactness() const { return static_cast<int32_t>(SelectedData()); }
  void SetExactness(int32_t exactness) { SelectByData(exactness); }

 private:
  TOMGlobal* global_;  // nil: the process-wide one
};

// --- The selection dialogs ------------------------------------------------------------------
//
// Each stores its placement in the configuration store of its name when the caller gives
// one (SetName), else of its class name. OK is enabled exactly while an item is selected.
// In all but the ancestors dialog a double click on an item and Enter in the tree run OK.
// The results are owned by the dialog: valid while it lives and its selection stays.

// One of a list of entities or addresses (the caller's): a plain list sorted by caption,
// 300 wide; each item shows its entity's image and caption and carries a copy of its
// address. Loading refills the list and selects the first item shown.
class TOMSelectDialog : public TZnCustomListDialog {
  ZN_CLASS(TOMSelectDialog, TZnCustomListDialog)

 public:
  explicit TOMSelectDialog(TComponent* owner = nullptr, TOMGlobal* global = nullptr);
  ~TOMSelectDialog() override;

  // Addresses or entities, not owned; nil offers nothing.
  const TObjList* Entities = nullptr;
  // The copy of the address the selected item carries; nil when none is selected.
  TOMAddr* Result() const;

  void LoadControls() override;

 private:
  void UpdateOkState();

  TOMGlobal* global_;  // nil: the process-wide one
};

// An entity of the object model: a sorted tree of the types with their attributes
// (options kSelectEntityOptions until the caller sets others). A type item and an
// attribute item are selectable, except the whole of an array. Loading refreshes the
// tree, focuses it and selects the first item.
class TOMSelectEntityDialog : public TZnCustomListDialog {
  ZN_CLASS(TOMSelectEntityDialog, TZnCustomListDialog)

 public:
  explicit TOMSelectEntityDialog(TComponent* owner = nullptr, TOMGlobal* global = nullptr);
  ~TOMSelectEntityDialog() override;

  TOMTreeManager& Manager() const { return *manager_; }
  // The manager's further top-level addresses (the caller's list; nil: none).
  void SetExtraRootAddrs(const TValueList* list) { manager_->ExtraRootAddrs = list; }
  // A type address, or an attribute address other than an array's with element 0.
  bool IsSelectableItem(TZnCustomTreeItem& item);
  // The manager's selected address; nil when none.
  TOMAddr* Result() const;

  void LoadControls() override;

 private:
  void UpdateOkState();

  TOMTreeManager* manager_ = nullptr;  // owned as a component
};

// A class of the hierarchy under the manager's root ("Класс" at first), in an unsorted
// tree. Loading fills a tree that is still empty.
class TZnTypeHierarchySelectDialog : public TZnCustomListDialog {
  ZN_CLASS(TZnTypeHierarchySelectDialog, TZnCustomListDialog)

 public:
  explicit TZnTypeHierarchySelectDialog(TComponent* owner = nullptr, TOMGlobal* global = nullptr);
  ~TZnTypeHierarchySelectDialog() override;

  TOMTypeHierarchyTreeManager& Manager() const { return *manager_; }
  // Fills the tree first when it is empty, then selects the type's item with its
  // ancestors expanded; nothing is selected when the type is not shown.
  void SelectType(const TOMTypeAddr* addr);
  // The selected type address; nil when none.
  TOMTypeAddr* Result() const;

  void LoadControls() override;

 private:
  void UpdateOkState();

  TOMTypeHierarchyTreeManager* manager_ = nullptr;  // owned as a component
};

// An ancestor of a type the caller sets: the direct ancestors at the top, each with its
// own below it, in an unsorted tree refilled on loading. The base's caption and image;
// a double click does not close it.
class TOMTypeAncestorSelectDialog : public TZnCustomListDialog {
  ZN_CLASS(TOMTypeAncestorSelectDialog, TZnCustomListDialog)

 public:
  explicit TOMTypeAncestorSelectDialog(TComponent* owner = nullptr, TOMGlobal* global = nullptr);
  ~TOMTypeAncestorSelectDialog() override;

  TOMAncestorsTreeManager& Manager() const { return *manager_; }
  void SetTypeAddr(std::unique_ptr<TOMTypeAddr> addr) { manager_->SetTypeAddr(std::move(addr)); }
  // The selected item's type address; nil when none.
  TOMTypeAddr* Result() const;

  void LoadControls() override;

 private:
  void UpdateOkState();

  TOMAncestorsTreeManager* manager_ = nullptr;  // owned as a component
};

// The entities to place on a form: the data source combo "Источник данных", the sorted
// multi-selection tree "Элементы для размещения" (options kPlaceEntityOptions) and the
// group "Опции размещения" whose two toggle buttons "Как кнопка" and "Как панель" have
// exactly one down. In own-type mode the combo is hidden and the tree is rooted at a copy
// of OwnType, listing only that type's attributes; otherwise the caller sets the
// manager's root. "AsButton" (a Boolean cell) is kept with the placement; without it
// "Как кнопка" is down.
class TOMPlaceEntityDialog : public TZnPropDialog {
  ZN_CLASS(TOMPlaceEntityDialog, TZnPropDialog)

 public:
  explicit TOMPlaceEntityDialog(TComponent* owner = nullptr, TOMGlobal* global = nullptr);
  // Stores "AsButton" before the placement goes.
  ~TOMPlaceEntityDialog() override;

  TOMTreeManager& Manager() const { return *manager_; }
  TZnComboBox& SourceCombo() const { return *sourceCombo_; }
  TZnTree& Tree() const { return *tree_; }
  TZnGroupBox& OptionsGroup() const { return *optionsGroup_; }
  TZnButton& AsButtonButton() const { return *asButton_; }
  TZnButton& AsPanelButton() const { return *asPanel_; }

  const TOMTypeAddr* OwnType() const { return ownType_.get(); }
  // Owned from now on; frees the previous one.
  void SetOwnType(std::unique_ptr<TOMTypeAddr> addr) { ownType_ = std::move(addr); }
  bool OwnTypeOnly() const { return ownTypeOnly_; }
  // Also the manager's SameTypeOnly.
  void SetOwnTypeOnly(bool flag);
  // Lists the caller keeps (nil: none), handed to the manager on loading.
  void SetPlacedAddrs(const TValueList* list) { placedAddrs_ = list; }
  void SetNoElementAttrs(const TValueList* list) { noElementAttrs_ = list; }
  // The sources offered (the caller's); nil offers none.
  void SetDataSources(const TDSList* sources) { sources_ = sources; }
  // The source chosen in the combo; nil when none.
  TCustomDataSource* SelectedSource() const;

  // In own-type mode the root becomes a copy of OwnType; the manager refreshes and the
  // first item is selected.
  void RefreshTree();
  // Copies of the addresses of every selected item (the manager's).
  const TValueList& SelectedAddrs() { return manager_->SelectedAddrs(); }
  // "Как кнопка" is down.
  bool AsButton() const;

  void LoadControls() override;
  void SavePlacement(TConfigStore& store) override;
  void LoadPlacement(TConfigStore& store) override;

 private:
  void UpdateOkState();
  void WriteAsButton(TConfigStore& store);

  TOMTreeManager* manager_ = nullptr;        // owned as a component
  TZnComboBox* sourceCombo_ = nullptr;       // children of the property area
  TZnTree* tree_ = nullptr;
  TZnGroupBox* optionsGroup_ = nullptr;
  TZnButton* asButton_ = nullptr;            // children of the group
  TZnButton* asPanel_ = nullptr;
  std::unique_ptr<TOMTypeAddr> ownType_;
  bool ownTypeOnly_ = false;
  const TValueList* placedAddrs_ = nullptr;  // the caller's
  const TValueList* noElementAttrs_ = nullptr;
  const TDSList* sources_ = nullptr;
};

}  // namespace zn
