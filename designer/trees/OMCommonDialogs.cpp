/*
 * Fills the designer's trees, combo boxes and selection dialogs with types and attributes of an
 * object model. A manager is bound to a tree by SetTree; Refresh then runs the subclass's Fill
 * inside one tree update. Items carry the address of their entity, which serves to match them on a
 * refill and to read the selection back. The attribute tree is filled one level at a time as nodes
 * open, while the type and ancestor trees are filled in full at once. The dialogs let OK run only
 * while their tree has a selection.
 */
#include "designer/trees/OMCommonDialogs.h"

#include <string_view>
#include <unordered_map>
#include <utility>

#include "controls/images/ZnImageContainer.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "controls/widgets/ZnTextContainer.h"
#include "foundation/ConfigStore.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omEntityView.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "session/datasource/SC_ClientDS.h"

namespace zn {

// The string is never freed, so the reference stays valid even for code that runs while static
// objects are destroyed.
const std::string& kFlipElementCaption = *new std::string("[ Элемент-перевёртыш ]"_cp);

// Two nulls are equal and a null differs from every address, so only two real addresses reach
// SameAs.
bool SameAddr(const TOMAddr* a, const TOMAddr* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return SameAs(a, b);
}

namespace {

const TOMAttrAddr* AsAttrAddr(const TOMAddr* addr) { return dynamic_cast<const TOMAttrAddr*>(addr); }

// A type address that is no attribute address.
const TOMTypeAddr* AsTypeAddr(const TOMAddr* addr) {
  // The attribute test comes first because an attribute address passes the cast to a type address
  // as well.
  return AsAttrAddr(addr) != nullptr ? nullptr : dynamic_cast<const TOMTypeAddr*>(addr);
}

std::unique_ptr<TOMAddr> CloneAddr(const TOMAddr& addr) {
  // Ownership goes from one smart pointer to the other through release; the static cast holds
  // because the copy has the class of its source.
  std::unique_ptr<TCustomValue> copy = Clone(&addr);
  return std::unique_ptr<TOMAddr>(static_cast<TOMAddr*>(copy.release()));
}

// A key that equal addresses share (unequal ones may share it too: the finder compares
// the addresses themselves after the key).
std::string AddrKey(const TOMAddr* addr) {
  // Items without an address share the empty key.
  if (addr == nullptr) return {};
  std::string key(addr->ClassName());
  if (const auto* type = dynamic_cast<const TOMTypeAddr*>(addr)) {
    key += ':' + std::to_string(type->IDT);
    // Steps count from 1. For IDT 7, one step 3 with element 0, and the attribute 5 with element
    // 2, the class name is followed by ":7/3.0#5.2".
    for (int32_t n = 1; n <= type->StepCount(); ++n)
      key += '/' + std::to_string(type->GetStep(n).IDA) + '.' + std::to_string(type->GetStep(n).Elem);
    if (const auto* attr = AsAttrAddr(addr))
      key += '#' + std::to_string(attr->IDA) + '.' + std::to_string(attr->Elem);
  } else {
    key += ':' + addr->GetText();
  }
  return key;
}

// A single attribute that is no object attribute and whose value type is a user class.
bool IsClassTyped(const TOMAttr& attr) {
  const TAttr* decl = attr.Decl();
  return !attr.IsObjectAttr() && decl->isSingle() && !decl->isArray() && decl->AType != nullptr &&
         decl->AType->isUserClass();
}

// An array, or an object list of more than one unit.
bool HasElements(const TOMAttr& attr) {
  const TAttr* decl = attr.Decl();
  return decl->isArray() || (attr.IsObjectList() && decl->RefDescr.RefCount > 1);
}

// Frees the items of the list from the last one.
void FreeItems(TZnTreeItemList& list) {
  while (list.Count() > 0) delete list.GetItem(list.Count() - 1);
}

// The managers reuse items they find in the tree, and those need not be standard ones, so the cast
// is checked and a foreign item raises an error.
TZnTreeItem& AsStandardItem(TZnCustomTreeItem& item) {
  auto* standard = dynamic_cast<TZnTreeItem*>(&item);
  if (standard == nullptr) throw EInvalidCast("Элемент дерева не является стандартным"_cp);
  return *standard;
}

}  // namespace

// --- TCustomTreeManager --------------------------------------------------------------------

TCustomTreeManager::TCustomTreeManager(TComponent* owner, TOMGlobal* global)
    : TComponent(owner), global_(global) {}

// The tree may outlive the manager, so both its signals and its free notification have to be
// undone here, or it would call a destroyed object.
TCustomTreeManager::~TCustomTreeManager() {
  if (connections_ != nullptr) connections_->DisconnectAll();
  if (tree_ != nullptr) RemoveFreeNotification(tree_);
}

// The manager's own model wins over the application's. Callers get a reference and need no null
// check, since having neither raises an error.
TOMGlobal& TCustomTreeManager::Global() const {
  TOMGlobal* global = global_ != nullptr ? global_ : OMGlobal();
  if (global == nullptr) RaiseError("Нет объекта доступа к модели"_cp);
  return *global;
}

// Setting the same tree again does nothing, so nothing is subscribed twice. TreeChanged runs last:
// by then Tree() is the new tree and the old one is handed over as the argument.
void TCustomTreeManager::SetTree(TZnCustomTree* tree) {
  if (tree == tree_) return;
  TZnCustomTree* old = tree_;
  if (old != nullptr) RemoveFreeNotification(old);
  tree_ = tree;
  if (tree_ != nullptr) FreeNotification(tree_);
  TreeChanged(old);
}

// Runs when the tree is destroyed before the manager. The pointer is dropped here without SetTree,
// so TreeChanged is not called for a tree that is going away.
void TCustomTreeManager::Notification(TComponent* component, TComponentOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == tree_) {
    if (connections_ != nullptr) connections_->Disconnect(tree_->SelectionSignal());
    tree_ = nullptr;
  }
}

// A null item refills the whole tree, any other only what lies beneath it. EndUpdate has to match
// BeginUpdate on the error path too, after which the exception goes on to the caller.
void TCustomTreeManager::Refresh(TZnCustomTreeItem* item) {
  if (tree_ == nullptr) RaiseError("Не указано дерево"_cp);
  tree_->BeginUpdate();
  try {
    Fill(item);
  } catch (...) {
    tree_->EndUpdate();
    throw;
  }
  tree_->EndUpdate();
}

void TCustomTreeManager::SelectEntity(TObject* entity) {
  if (tree_ == nullptr) RaiseError("Не указано дерево"_cp);
  IZnCustomTreeItem* found = FindEntityTreeItem(*tree_, entity);
  // An entity that is not in the tree gives null here, which clears the selection.
  tree_->SetSelected(dynamic_cast<TZnCustomTreeItem*>(found));
}

// Made on first use with the manager as owner; the destructor and Notification therefore check the
// field for null instead of calling this.
TSignalConnections& TCustomTreeManager::Connections() {
  if (connections_ == nullptr) connections_ = new TSignalConnections(this);
  return *connections_;
}

// A hook for subclasses that attach handlers to the tree.
void TCustomTreeManager::TreeChanged(TZnCustomTree*) {}

TOMAddr* TCustomTreeManager::GetSelectedAddr() {
  TZnCustomTreeItem* selected = tree_ != nullptr ? tree_->GetSelected() : nullptr;
  return selected != nullptr ? GetControlEntityAddr(selected) : nullptr;
}

// A null item stands for the top level of the tree; in that case a tree must be set.
TZnTreeItemList& TCustomTreeManager::ListOf(TZnCustomTreeItem* item) {
  return item != nullptr ? item->Children() : tree_->Items();
}

// The owner decides where a new item appears: beneath the item, or at the top level when the tree
// itself is the owner.
TObject* TCustomTreeManager::OwnerObject(TZnCustomTreeItem* item) {
  return item != nullptr ? static_cast<TObject*>(item) : static_cast<TObject*>(tree_);
}

// --- TOMTreeManager ------------------------------------------------------------------------

TOMTreeManager::TOMTreeManager(TComponent* owner, TOMGlobal* global)
    : TCustomTreeManager(owner, global) {
  // Only the default rule; a user of the manager may put its own in place, as
  // TOMSelectEntityDialog does.
  OnItemSelectable = [this](TZnCustomTreeItem& item) { return IsSelectableItem(item); };
}

// The two handlers set in Fill capture this manager, so they must not stay on a tree that lives
// longer.
TOMTreeManager::~TOMTreeManager() {
  if (Tree() != nullptr) {
    Tree()->OnExpanding = nullptr;
    Tree()->OnSelecting = nullptr;
  }
}

// Takes effect at the next fill. A null root makes the top level list the types of the model.
void TOMTreeManager::SetRootAddr(std::unique_ptr<TOMAddr> addr) { rootAddr_ = std::move(addr); }

// A null list counts as empty. An entry that is no address turns into null in the cast and matches
// nothing.
bool TOMTreeManager::InList(const TValueList* list, const TOMAddr& addr) const {
  if (list == nullptr) return false;
  for (int32_t i = 0; i < list->Count(); ++i)
    if (SameAddr(dynamic_cast<const TOMAddr*>(list->GetItem(i)), &addr)) return true;
  return false;
}

// An item without an address can be selected; one whose address is already placed cannot, though
// it may still be shown for the sake of its children.
bool TOMTreeManager::IsSelectableItem(TZnCustomTreeItem& item) {
  const TOMAddr* addr = GetControlEntityAddr(&item);
  return addr == nullptr || !InList(PlacedAddrs, *addr);
}

// Step 2 of the listing: the rules that reject an attribute, in order, then the kinds
// the options list.
bool TOMTreeManager::AttrPasses(const std::shared_ptr<TOMAttr>& attr) const {
  if (!attr) return false;
  const TAttr* decl = attr->Decl();
  if (!Has(otSuperClassRefs) && attr->IsObjectAttr() && decl->isSuperClassValue()) return false;
  // Sorting attributes count as service ones, so otSortingAttrs alone shows none of them:
  // otServiceAttrs has to be on too.
  if (!Has(otServiceAttrs) && (decl->isHidden || attr->IsSortingAttr())) return false;
  if (attr->IsDeleted()) return false;
  if (!Has(otStandardAttrs) && !attr->IsOrdinaryAttr()) return false;
  // Embedded references and lists need their own option besides the general one tested below. With
  // otListAttrs on but otEmbeddedLists off, ordinary lists are shown and embedded ones are not.
  if (attr->GetRelKind() == rkEmbedding && attr->IsObjectAttr() &&
      ((attr->IsObjectRef() && !Has(otEmbeddedRefs)) || (attr->IsObjectList() && !Has(otEmbeddedLists))))
    return false;
  // Having passed the rejections is not enough: at least one kind that is switched on must fit the
  // attribute.
  return (Has(otAtomAttrs) && attr->IsAtomAttr()) || (Has(otListAttrs) && attr->IsObjectList()) ||
         (Has(otRefAttrs) && attr->IsObjectRef()) || (Has(otSortingAttrs) && attr->IsSortingAttr()) ||
         (Has(otClassAttrs) && IsClassTyped(*attr));
}

// Tells whether an attribute node opens onto numbered elements first. A null NoElementAttrs makes
// no exceptions.
bool TOMTreeManager::ShowsElements(TOMAttr& attr) {
  if (!Has(otElements) || !HasElements(attr)) return false;
  if (NoElementAttrs == nullptr) return true;
  for (int32_t i = 0; i < NoElementAttrs->Count(); ++i) {
    const auto* other = dynamic_cast<const TOMAttrAddr*>(NoElementAttrs->GetItem(i));
    // The entry is resolved and compared as an attribute object, not as an address, so the path by
    // which either was reached plays no part.
    if (other != nullptr && Global().GetAttr(*other).get() == &attr) return false;
  }
  return true;
}

// A placed address stays as long as something beneath it can still be offered. The question
// recurses: CollectChildren offers each child through this same filter, so a placed node whose
// children are all placed and have nothing left beneath them disappears as well.
bool TOMTreeManager::PassesPlacedFilter(const TOMAddr& addr) {
  return !InList(PlacedAddrs, addr) || CollectChildren(&addr, nullptr);
}

// OnFilter is asked last, and also while the code merely probes whether a node has children. A
// handler may thus see an address several times, or one for which no item is made.
bool TOMTreeManager::Accepts(const TOMAddr& addr) {
  return PassesPlacedFilter(addr) && (!OnFilter || OnFilter(*this, addr));
}

// The result means "stop looking", not "accepted". Without a list the first accepted candidate
// answers the question and ends the caller's loop; with a list the candidate is moved into it and
// the loop goes on. A rejected candidate is destroyed on return, and acceptance is reported
// through any.
bool TOMTreeManager::Offer(std::unique_ptr<TOMAddr> candidate,
                           std::vector<std::unique_ptr<TOMAddr>>* list, bool& any) {
  if (!Accepts(*candidate)) return false;
  any = true;
  if (list == nullptr) return true;
  list->push_back(std::move(candidate));
  return false;
}

bool TOMTreeManager::CollectTypes(std::vector<std::unique_ptr<TOMAddr>>* list) {
  bool any = false;
  TOMGlobal& global = Global();
  const int32_t count = global.TypeCount();
  for (int32_t idt = 1; idt <= count; ++idt) {
    std::shared_ptr<TOMType> type = global.GetType(idt);
    // Empty slots and deleted types are no types of the declaration.
    if (!type || type->IsDeleted()) continue;
    // The early return happens only when probing without a list; the attribute and element loops
    // below follow the same pattern.
    if (Offer(CloneAddr(type->CreateAddr()), list, any)) return true;
  }
  return any;
}

// Lists the attributes of a type. Without a base they get their own addresses, which suits
// children of a type node; with a base each address is extended from the attribute node through
// which the type was reached.
bool TOMTreeManager::CollectAttrs(TOMType& type, const TOMAttrAddr* base,
                                  std::vector<std::unique_ptr<TOMAddr>>* list) {
  // With none of these four kinds switched on the attributes are not even read.
  if ((Options & (OptionBit(otAtomAttrs) | OptionBit(otRefAttrs) | OptionBit(otListAttrs) |
                  OptionBit(otSortingAttrs))) == 0)
    return false;
  bool any = false;
  const int32_t count = type.AttrCount();
  for (int32_t ida = 1; ida <= count; ++ida) {
    std::shared_ptr<TOMAttr> attr = type.GetAttr(ida);
    if (!AttrPasses(attr)) continue;
    // This is a reference to the attribute's own address, so it is copied and never changed.
    const auto& own = static_cast<const TOMAttrAddr&>(attr->CreateAddr());
    std::unique_ptr<TOMAddr> candidate;
    if (base == nullptr) {
      candidate = CloneAddr(own);
    } else {
      // The node's path, the node's own step, then the child as the last step.
      auto path = std::unique_ptr<TOMAttrAddr>(static_cast<TOMAttrAddr*>(CloneAddr(*base).release()));
      // For a base of IDT 7, attribute 3, element 2 and a child 5 with element 0, the copy keeps
      // IDT 7, gains the step 3.2 and ends in attribute 5, element 0.
      path->AddStep(base->IDA, base->Elem);
      path->IDA = own.IDA;
      path->Elem = own.Elem;
      candidate = std::move(path);
    }
    if (Offer(std::move(candidate), list, any)) return true;
  }
  return any;
}

// Offers one address per element; they differ from the address of the whole attribute only in
// Elem.
bool TOMTreeManager::CollectElements(TOMAttr& attr, const TOMAttrAddr& addr,
                                     std::vector<std::unique_ptr<TOMAddr>>* list) {
  const TAttr* decl = attr.Decl();
  // The condition covers both tests: an array of atoms is counted by ElementCount, everything else
  // by RefCount.
  int32_t count = decl->isArray() && attr.IsAtomAttr() ? decl->ElementCount : decl->RefDescr.RefCount;
  const bool flip = InList(FlipElementAddrs, addr);
  if (flip) ++count;
  bool any = false;
  for (int32_t k = 1; k <= count; ++k) {
    std::unique_ptr<TOMAddr> candidate = CloneAddr(addr);
    // The flip element takes the first place under the number -1 and shifts the others by one.
    // With three elements the loop runs to 4 and gives -1, 1, 2, 3; without the flip it gives 1,
    // 2, 3.
    static_cast<TOMAttrAddr&>(*candidate).Elem = !flip ? k : (k == 1 ? -1 : k - 1);
    if (Offer(std::move(candidate), list, any)) return true;
  }
  return any;
}

// Decides whether an attribute node opens onto the attributes of its target type.
bool TOMTreeManager::MayExpand(TOMAttr& attr, const TOMAttrAddr& addr) const {
  // The root is a copy, so no target's own cached address is the very root object.
  if (SameTypeOnly && (attr.Target() == nullptr || &attr.Target()->CreateAddr() != rootAddr_.get()))
    return false;
  // As with listing, an embedded reference or list needs its own expand option and must then still
  // pass the general test at the end.
  if (attr.GetRelKind() == rkEmbedding && attr.IsObjectAttr() &&
      !((attr.IsObjectRef() && Has(otExpandEmbeddedRefs)) ||
        (attr.IsObjectList() && Has(otExpandEmbeddedLists))))
    return false;
  const TAttr* decl = attr.Decl();
  // A node for one element counts as single even when the declaration is a list or an array: such
  // an attribute is not single at element 0 but is at element 2.
  const bool single = addr.Elem != 0 || (decl->isSingle() && !decl->isArray());
  return (attr.IsObjectRef() && Has(otExpandRefs)) || (attr.IsObjectList() && Has(otExpandLists)) ||
         (Has(otClassAttrs) && single && (attr.IsObjectAttr() || IsClassTyped(attr)));
}

// The one place that knows what lies beneath an address: types beneath null, attributes beneath a
// type, elements or the target's attributes beneath an attribute. A null list turns the call into
// the question whether there is any child at all, which stops at the first one found.
bool TOMTreeManager::CollectChildren(const TOMAddr* addr, std::vector<std::unique_ptr<TOMAddr>>* list) {
  if (addr == nullptr) return CollectTypes(list);
  if (const TOMTypeAddr* typeAddr = AsTypeAddr(addr)) {
    std::shared_ptr<TOMType> type = Global().GetTypeByAddr(*typeAddr);
    // A hidden type opens onto nothing, even though CollectTypes lists it.
    if (!type || type->IsDeleted() || type->IsHidden()) return false;
    return CollectAttrs(*type, nullptr, list);
  }
  const TOMAttrAddr* attrAddr = AsAttrAddr(addr);
  if (attrAddr == nullptr) return false;
  std::shared_ptr<TOMAttr> attr = Global().GetAttr(*attrAddr);
  if (!attr || attr->IsDeleted() || attr->IsHidden()) return false;
  // Elements come before the target's attributes. The whole attribute (element 0) opens onto its
  // elements; each of these has an element number, skips this line and may open onto the target.
  if (attrAddr->Elem == 0 && ShowsElements(*attr)) return CollectElements(*attr, *attrAddr, list);
  // Plain atoms are leaves; only one typed by a user class goes on to its target.
  if (attr->IsAtomAttr() && !IsClassTyped(*attr)) return false;
  if (attr->Target() == nullptr || !MayExpand(*attr, *attrAddr)) return false;
  return CollectAttrs(*attr->Target(), attrAddr, list);
}

void TOMTreeManager::Fill(TZnCustomTreeItem* item) {
  TZnCustomTree& tree = *Tree();
  // The handlers are set on every fill, so a newly bound tree opens its nodes through this manager
  // only after its first Refresh.
  tree.OnExpanding = [this](TZnCustomTreeItem& expanded, bool& allow) { ItemExpanding(expanded, allow); };
  tree.OnSelecting = [this](TZnCustomTreeItem& selecting, bool& selected) {
    TreeSelecting(selecting, selected);
  };
  FillItems(item, item != nullptr ? GetControlEntityAddr(item) : rootAddr_.get());
}

// Adds further attributes at the top level, beside the children of the root. Entries that are no
// valid attribute address or that the model cannot resolve are left out, and the rest pass the
// same filters as any other child.
void TOMTreeManager::CollectExtraRoots(std::vector<std::unique_ptr<TOMAddr>>& list) {
  if (ExtraRootAddrs == nullptr) return;
  bool any = false;
  for (int32_t i = 0; i < ExtraRootAddrs->Count(); ++i) {
    const auto* extra = dynamic_cast<const TOMAttrAddr*>(ExtraRootAddrs->GetItem(i));
    if (extra == nullptr || !TOMAddr::IsValid(extra) || !Global().GetAttr(*extra)) continue;
    Offer(CloneAddr(*extra), &list, any);
  }
}

// Brings one level of the tree in line with the model: items whose address is still listed are
// updated in place, missing ones are created and the rest deleted. The children are collected
// before the tree is touched, so an error while reading them leaves the items as they were.
void TOMTreeManager::FillItems(TZnCustomTreeItem* parent, const TOMAddr* addr) {
  std::vector<std::unique_ptr<TOMAddr>> children;
  CollectChildren(addr, &children);
  if (parent == nullptr) CollectExtraRoots(children);
  TZnCustomTree& tree = *Tree();
  tree.BeginUpdate();
  try {
    TZnTreeItemList& list = ListOf(parent);
    // The items there now, by the key of their address; what is not taken goes.
    std::unordered_multimap<std::string, TZnCustomTreeItem*> leftovers;
    leftovers.reserve(static_cast<size_t>(list.Count()));
    for (int32_t i = 0; i < list.Count(); ++i) {
      TZnCustomTreeItem* item = list.GetItem(i);
      // A multimap is needed because different addresses may share a key, and so do items without
      // an address.
      leftovers.emplace(AddrKey(GetControlEntityAddr(item)), item);
    }
    for (std::unique_ptr<TOMAddr>& child : children) {
      TZnCustomTreeItem* item = nullptr;
      auto [from, to] = leftovers.equal_range(AddrKey(child.get()));
      for (auto it = from; it != to; ++it) {
        // An equal key only narrows the search; the addresses decide.
        if (SameAddr(GetControlEntityAddr(it->second), child.get())) {
          item = it->second;
          // Taking the item out keeps it from serving a second child and from being deleted below.
          // The iterator is invalid afterwards, so the loop has to end here.
          leftovers.erase(it);
          break;
        }
      }
      if (item == nullptr) item = CreateTreeItem<TZnTreeItem>(OwnerObject(parent));
      // The item must already hang beneath its parent at this point, because ShowAttrItem reads
      // the parent's address to choose the caption.
      ShowItem(*child, AsStandardItem(*item));
      // Only asks whether there are children; their items are made when the node is opened.
      item->SetHasChildren(CollectChildren(child.get(), nullptr));
      // Has to follow ShowItem, which attaches the address that the selection rule reads. Without
      // a rule the item can be selected.
      item->SetUnselectable(OnItemSelectable && !OnItemSelectable(*item));
    }
    // What remains matched no listed address.
    for (auto& [key, item] : leftovers) delete item;
  } catch (...) {
    tree.EndUpdate();
    throw;
  }
  tree.EndUpdate();
}

// Attribute items get caption and image from ShowAttrItem and only the address from ShowEntity. An
// attribute that cannot be resolved still gets its address attached, but no caption.
void TOMTreeManager::ShowItem(const TOMAddr& addr, TZnTreeItem& item) {
  TOMGlobal& global = Global();
  if (const TOMAttrAddr* attrAddr = AsAttrAddr(&addr)) {
    std::shared_ptr<TOMAttr> attr = global.GetAttr(*attrAddr);
    if (attr) ShowAttrItem(*attrAddr, *attr, item);
    ShowEntity(item, const_cast<TOMAddr*>(&addr), seAttach, &global);
    return;
  }
  // Types and forms: image, caption and the address.
  ShowEntity(item, const_cast<TOMAddr*>(&addr), seIcon | seCaption | seAttach, &global);
}

void TOMTreeManager::ShowAttrItem(const TOMAttrAddr& addr, TOMAttr& attr, TZnTreeItem& item) {
  const TAttr* decl = attr.Decl();
  const TOMAttrAddr* parentAddr = AsAttrAddr(item.GetParentItem() != nullptr
                                                 ? GetControlEntityAddr(item.GetParentItem())
                                                 : nullptr);
  // The short element caption is used only directly beneath the node of the whole attribute. An
  // element address that stands elsewhere, such as at the top level, gets the full attribute name.
  if (addr.Elem != 0 && HasElements(attr) && parentAddr != nullptr && parentAddr->Elem == 0) {
    std::string caption;
    if (addr.Elem == -1) {
      caption = kFlipElementCaption;
    } else {
      std::shared_ptr<TOMAttr> named;
      // The elements of a list that is not embedded take their captions from the inverse
      // attribute; without one, the list's own declaration supplies them.
      if (attr.IsObjectList() && attr.GetRelKind() != rkEmbedding) named = attr.GetInverseAttr();
      caption = (named ? named->Decl() : decl)->GetItemCaption(addr.Elem);
    }
    item.GetText().SetText(caption);
    // The item may be a reused one, so its image is removed explicitly.
    item.GetImage().SetImage(nullptr);
    return;
  }
  std::string caption = decl->GetFullName();
  item.GetImage().SetImage(CreateEntityImage(&attr, &Global()));
  if (attr.IsObjectAttr() && Has(otRelationDetails)) {
    item.GetFirstValue().GetImage(1).SetImageName(attr.IsObjectRef() ? "link2" : "link1");
    caption = Format("%s <%s-[level:%d SVC:%d кратн:%d]>"_cp,
                     {caption, std::string(RelKindName(attr.GetRelKind())), 0, decl->ElementCount,
                      static_cast<int32_t>(decl->RefDescr.RefCount)});
  }
  item.GetText().SetText(caption);
}

// Respects a refusal made earlier. The level is compared with the model again on every opening, so
// changes since the last one show up.
void TOMTreeManager::ItemExpanding(TZnCustomTreeItem& item, bool& allow) {
  if (!allow) return;
  FillItems(&item, GetControlEntityAddr(&item));
  // The children promised when the item was made may be gone by now; the expand button then goes
  // too.
  if (item.GetCount() == 0) item.SetHasChildren(false);
}

// Can only refuse a selection, never grant one. Under SameTypeOnly an item is refused when its
// address equals one that is already selected.
void TOMTreeManager::TreeSelecting(TZnCustomTreeItem& item, bool& selected) {
  if (!selected || !SameTypeOnly) return;
  const TOMAddr* addr = GetControlEntityAddr(&item);
  const TValueList& chosen = SelectedAddrs();
  for (int32_t i = 0; i < chosen.Count(); ++i)
    if (SameAddr(dynamic_cast<const TOMAddr*>(chosen.GetItem(i)), addr)) {
      selected = false;
      return;
    }
}

// Gives copies of the selected addresses, built on demand and kept until the selection or the tree
// changes. The reference must not be held across such a change. Items without an address are
// skipped, so the list can be shorter than the selection.
const TValueList& TOMTreeManager::SelectedAddrs() {
  if (selectedAddrs_) return *selectedAddrs_;
  auto list = std::make_unique<TValueList>();
  TZnCustomTree* tree = Tree();
  const int32_t count = tree != nullptr ? tree->GetSelectedCount() : 0;
  for (int32_t i = 0; i < count; ++i) {
    const TOMAddr* addr = GetControlEntityAddr(tree->GetSelectedItem(i));
    if (addr == nullptr) continue;
    std::unique_ptr<TOMAddr> copy = CloneAddr(*addr);
    if (auto* attr = dynamic_cast<TOMAttrAddr*>(copy.get())) {
      // The flip element's -1 exists only inside the tree; outside it the address means the whole
      // attribute, element 0. Working on a copy leaves the item's own address untouched.
      if (attr->Elem == -1) attr->Elem = 0;
      // The path may lead through a flip element as well: a step 3.-1 becomes 3.0.
      for (int32_t n = 1; n <= attr->StepCount(); ++n)
        if (attr->GetStep(n).Elem == -1) attr->GetStep(n).Elem = 0;
    }
    list->Add(AsItem(copy.release()));
  }
  selectedAddrs_ = std::move(list);
  return *selectedAddrs_;
}

// Gives the first of the cached copies, not the address attached to the item, so -1 is already
// replaced by 0. The pointer belongs to the cache and lasts no longer than it.
TOMAddr* TOMTreeManager::GetSelectedAddr() {
  const TValueList& list = SelectedAddrs();
  return list.Count() > 0 ? static_cast<TOMAddr*>(list.GetItem(0)) : nullptr;
}

// Called by SetTree after the switch. The old tree loses each handler that leads here, and the
// cached selection goes because it came from that tree.
void TOMTreeManager::TreeChanged(TZnCustomTree* oldTree) {
  if (oldTree != nullptr) {
    Connections().DisconnectAll();
    oldTree->OnExpanding = nullptr;
    oldTree->OnSelecting = nullptr;
  }
  selectedAddrs_.reset();
  if (Tree() != nullptr)
    Connections().Connect(Tree()->SelectionSignal(), SignalMethod<&TOMTreeManager::TreeSelectionChanged>(this));
}

void TOMTreeManager::TreeSelectionChanged(TObject*, intptr_t) {
  // The cache goes first, so that a handler reading SelectedAddrs sees the new selection.
  selectedAddrs_.reset();
  if (OnSelectionChanged) OnSelectionChanged(*this);
}

// --- TOMTypeHierarchyTreeManager -----------------------------------------------------------

namespace {
// The IDT of the standard type "Класс".
constexpr int32_t kClassIDT = 29;
}  // namespace

// Until SetRootAddr is called the hierarchy starts at the standard class type.
TOMTypeHierarchyTreeManager::TOMTypeHierarchyTreeManager(TComponent* owner, TOMGlobal* global)
    : TCustomTreeManager(owner, global), rootAddr_(std::make_unique<TOMTypeAddr>(kClassIDT)) {}

TOMTypeHierarchyTreeManager::~TOMTypeHierarchyTreeManager() = default;

void TOMTypeHierarchyTreeManager::SetRootAddr(std::unique_ptr<TOMTypeAddr> addr) {
  rootAddr_ = std::move(addr);
}

TOMTypeAddr* TOMTypeHierarchyTreeManager::GetSelectedTypeAddr() {
  return dynamic_cast<TOMTypeAddr*>(GetSelectedAddr());
}

// A null address, or one that is not in the tree, clears the selection. A found item is made
// visible before it is selected.
void TOMTypeHierarchyTreeManager::SelectType(const TOMTypeAddr* addr) {
  if (Tree() == nullptr) RaiseError("Не указано дерево"_cp);
  auto* item = addr != nullptr ? dynamic_cast<TZnCustomTreeItem*>(FindEntityTreeItem(
                                     *Tree(), const_cast<TOMTypeAddr*>(addr)))
                               : nullptr;
  if (item != nullptr) item->MakeVisible();
  Tree()->SetSelected(item);
}

// With an item only its own subclasses are renewed. Otherwise the top level holds either the root
// alone or, with ShowRoot off, the root's subclasses.
void TOMTypeHierarchyTreeManager::Fill(TZnCustomTreeItem* item) {
  TOMGlobal& global = Global();
  if (item != nullptr) {
    const auto* addr = dynamic_cast<const TOMTypeAddr*>(GetControlEntityAddr(item));
    std::shared_ptr<TOMType> type = addr != nullptr ? global.GetTypeByAddr(*addr) : nullptr;
    if (type) AddSubclasses(item, *type);
    return;
  }
  std::shared_ptr<TOMType> root = rootAddr_ ? global.GetTypeByAddr(*rootAddr_) : nullptr;
  if (!root) {
    // Without a resolvable root the tree is emptied, so nothing from an earlier root remains.
    FreeItems(Tree()->Items());
    return;
  }
  if (!ShowRoot) {
    AddSubclasses(nullptr, *root);
    return;
  }
  TZnTreeItemList& top = Tree()->Items();
  TZnCustomTreeItem* rootItem = nullptr;
  // The one top item is the root's, reused when it is there already.
  for (int32_t i = top.Count() - 1; i >= 0; --i) {
    TZnCustomTreeItem* existing = top.GetItem(i);
    // Going down from the last index keeps the indices still to come valid while items are
    // deleted. Of several matching items the last is kept and the others are deleted.
    if (rootItem == nullptr && SameAddr(GetControlEntityAddr(existing), &root->CreateAddr()))
      rootItem = existing;
    else
      delete existing;
  }
  if (rootItem == nullptr) rootItem = CreateTreeItem<TZnTreeItem>(Tree());
  ShowType(*root, AsStandardItem(*rootItem));
  AddSubclasses(rootItem, *root);
}

// Makes a new item every time and does not ask OnFilter about the type itself, only about its
// subclasses. A caller that fills a list again must empty it first, as TOMTypesCombo does.
TZnTreeItem* TOMTypeHierarchyTreeManager::AddTypeItem(TZnCustomTreeItem* parent, TOMType& type) {
  auto* item = CreateTreeItem<TZnTreeItem>(OwnerObject(parent));
  ShowType(type, *item);
  AddSubclasses(item, type);
  return item;
}

void TOMTypeHierarchyTreeManager::ShowType(TOMType& type, TZnTreeItem& item) {
  ShowEntity(item, &type, seIcon | seCaption | seAttach, &Global());
}

// Renews one level by address, as FillItems does, and then recurses, so the whole branch is there
// at once and nothing waits for a node to be opened.
void TOMTypeHierarchyTreeManager::AddSubclasses(TZnCustomTreeItem* parent, TOMType& type) {
  TZnTreeItemList& list = ListOf(parent);
  std::unordered_multimap<std::string, TZnCustomTreeItem*> leftovers;
  for (int32_t i = 0; i < list.Count(); ++i)
    leftovers.emplace(AddrKey(GetControlEntityAddr(list.GetItem(i))), list.GetItem(i));
  std::vector<TZnCustomTreeItem*> shown;
  std::shared_ptr<TOMType> sub;
  // The variable is also the position in the listing: null at the start, then the descendant from
  // which the next one is sought.
  while (type.NextDescendant(sub)) {
    // A rejected type gets no item and the recursion never enters it, so its own branch is left
    // out too.
    if (OnFilter && !OnFilter(*this, *sub)) continue;
    const TOMAddr& addr = sub->CreateAddr();
    TZnCustomTreeItem* item = nullptr;
    auto [from, to] = leftovers.equal_range(AddrKey(&addr));
    for (auto it = from; it != to; ++it)
      if (SameAddr(GetControlEntityAddr(it->second), &addr)) {
        item = it->second;
        leftovers.erase(it);
        break;
      }
    if (item == nullptr) item = CreateTreeItem<TZnTreeItem>(OwnerObject(parent));
    ShowType(*sub, AsStandardItem(*item));
    shown.push_back(item);
  }
  for (auto& [key, item] : leftovers) delete item;
  TOMGlobal& global = Global();
  // The recursion starts only when this level is complete. Each type is looked up again from the
  // address attached to its item.
  for (TZnCustomTreeItem* item : shown) {
    const auto* addr = dynamic_cast<const TOMTypeAddr*>(GetControlEntityAddr(item));
    if (std::shared_ptr<TOMType> child = addr != nullptr ? global.GetTypeByAddr(*addr) : nullptr)
      AddSubclasses(item, *child);
  }
}

// --- TOMAncestorsTreeManager ---------------------------------------------------------------

TOMAncestorsTreeManager::~TOMAncestorsTreeManager() = default;

void TOMAncestorsTreeManager::SetTypeAddr(std::unique_ptr<TOMTypeAddr> addr) { typeAddr_ = std::move(addr); }

// The tree is always rebuilt as a whole, so a single item is refused. Without a known type it
// stays empty.
void TOMAncestorsTreeManager::Fill(TZnCustomTreeItem* item) {
  if (item != nullptr) RaiseError("Item <> nil");
  FreeItems(Tree()->Items());
  std::shared_ptr<TOMType> type = typeAddr_ ? Global().GetTypeByAddr(*typeAddr_) : nullptr;
  if (type) AddAncestors(Tree(), *type, 0);
}

// Builds the tree upside down: beneath each type stand its ancestors, and the starting type itself
// is not shown. A type reached along several paths gets an item on each of them.
void TOMAncestorsTreeManager::AddAncestors(TObject* owner, TOMType& type, int32_t depth) {
  // The declaration refuses cycles among ancestors; the bound keeps a damaged one finite.
  constexpr int32_t kMaxDepth = 256;
  if (depth >= kMaxDepth) return;
  const TTypeList& ancestors = type.Decl()->Ancestors();
  TOMGlobal& global = Global();
  // The list counts from 1.
  for (int32_t i = 1; i <= ancestors.Count(); ++i) {
    const TType* decl = ancestors.GetItem(i);
    // An empty entry, or an ancestor unknown to the model, is skipped together with everything
    // above it.
    std::shared_ptr<TOMType> ancestor = decl != nullptr ? global.GetType(decl->IDT) : nullptr;
    if (!ancestor) continue;
    auto* item = CreateTreeItem<TZnTreeItem>(owner);
    ShowEntity(*item, ancestor.get(), seIcon | seCaption | seAttach, &global);
    AddAncestors(item, *ancestor, depth + 1);
  }
}

// --- The type combo boxes -----------------------------------------------------------------

namespace {

// The drop-down of a type combo box: a sorted tree with expand buttons from the root on.
void MakeTypeTree(TZnTree& list) {
  list.SetRowSelect(false);
  list.SetShowButtons(true);
  list.SetIndent(list.ImageSize());
  list.SetSorted(true);
}

// Null without a selection, and also when the selected item carries something other than a type
// address.
TOMTypeAddr* SelectedTypeOf(const TZnComboBox& combo) {
  return combo.Selected() != nullptr ? dynamic_cast<TOMTypeAddr*>(GetControlEntityAddr(combo.Selected()))
                                     : nullptr;
}

// A null or unknown address leaves the combo box with nothing selected.
void SelectTypeIn(TZnComboBox& combo, const TOMTypeAddr* addr) {
  IZnCustomTreeItem* found =
      addr != nullptr ? FindEntityTreeItem(combo.List(), const_cast<TOMTypeAddr*>(addr)) : nullptr;
  combo.SetSelected(dynamic_cast<TZnTreeItem*>(found));
}

// The standard types of the value-type combo box.
constexpr int32_t kAtomicIDT = 2;
constexpr int32_t kLogicIDT = 4;
constexpr int32_t kStringIDT = 10;
constexpr int32_t kDateTypeIDT = 11;
constexpr int32_t kNumberTypeIDT = 15;

}  // namespace

// The manager works directly on the drop-down list and has the combo box as its owner. The list
// stays empty until Refresh or the first SelectTypeAddr.
TZnTypeHierarchyCombo::TZnTypeHierarchyCombo(TComponent* owner, TOMGlobal* global)
    : TZnComboBox(owner), manager_(new TOMTypeHierarchyTreeManager(this, global)) {
  MakeTypeTree(List());
  manager_->SetTree(&List());
}

TOMTypeAddr* TZnTypeHierarchyCombo::SelectedTypeAddr() const { return SelectedTypeOf(*this); }

void TZnTypeHierarchyCombo::SelectTypeAddr(const TOMTypeAddr* addr) {
  // Fills an empty list so that there is something to search; a list already filled is not renewed
  // here.
  if (Items().Count() == 0) Refresh();
  SelectTypeIn(*this, addr);
}

void TZnTypeHierarchyCombo::Refresh() {
  manager_->Refresh(nullptr);
  // Sorting follows the fill because items are added in the order of the model.
  List().SortAll();
  List().FullExpand();
}

// The drop-down holds the type tree and a check box that switches between a short list of standard
// types and the full one.
TOMTypesCombo::TOMTypesCombo(TComponent* owner, TOMGlobal* global)
    : TZnComboBox(owner), manager_(new TOMTypeHierarchyTreeManager(this, global)) {
  MakeTypeTree(List());
  List().SetFrame(fsSolid);
  List().SetFrameWidth(1);
  List().SetSides(fsBottom);
  manager_->SetTree(&List());
  // The popup may have no layout of its own, so the pointer is tested before use.
  if (TZnLayout* layout = Popup().OwnLayout()) layout->SetSpacing(0);
  showAll_ = new TZnCheckBox(this);
  showAll_->Text().SetText("Показать все типы"_cp);
  showAll_->SetColor(List().Color());
  showAll_->SetHeightMode(1);
  showAll_->SetParent(&Popup());
  showAll_->SetLayout(Popup().OwnLayout());
  showAll_->OnChange = [this](TObject*) { ShowAllChanged(); };
}

TOMTypeAddr* TOMTypesCombo::SelectedTypeAddr() const { return SelectedTypeOf(*this); }

void TOMTypesCombo::SelectTypeAddr(const TOMTypeAddr* addr) {
  if (Items().Count() == 0) Refill();
  SelectTypeIn(*this, addr);
}

void TOMTypesCombo::GetPopupSize(TSize& size) {
  TZnComboBox::GetPopupSize(size);
  // The width stays as the base computed it; only the height is fixed.
  size.cy = 200;
}

// Rebuilds the drop-down from nothing. Existing items have to go first because AddTypeItem never
// reuses one.
void TOMTypesCombo::Refill() {
  TZnTree& list = List();
  list.BeginUpdate();
  try {
    FreeItems(list.Items());
    TOMGlobal& global = manager_->Global();
    if (showAll_->Checked() != 0) {
      // The descendants of both roots become the top level; the roots themselves are not shown.
      for (int32_t idt : {kAtomicIDT, kClassIDT}) {
        std::shared_ptr<TOMType> root = global.GetType(idt);
        std::shared_ptr<TOMType> sub;
        while (root && root->NextDescendant(sub)) manager_->AddTypeItem(nullptr, *sub);
      }
    } else {
      // The short list shows these standard types themselves, each with its branch of subclasses.
      // One that the model lacks is left out.
      for (int32_t idt : {kStringIDT, kLogicIDT, kDateTypeIDT, kNumberTypeIDT})
        if (std::shared_ptr<TOMType> type = global.GetType(idt)) manager_->AddTypeItem(nullptr, *type);
    }
    list.SortAll();
    list.FullExpand();
  } catch (...) {
    list.EndUpdate();
    throw;
  }
  list.EndUpdate();
}

// Refill has deleted the items, so the former choice is dropped instead of being searched for in
// the new list.
void TOMTypesCombo::ShowAllChanged() {
  Refill();
  SetSelected(nullptr);
}

// --- TExactnessCombo -----------------------------------------------------------------------

namespace {

struct TExactnessRow {
  const std::string& Caption;
  int32_t Value;
};

// The standard types whose descendants have precisions.
enum : int32_t { kDateIDT = 11, kTimeIDT = 12, kEventIDT = 13, kNumericIDT = 14 };

// The value is the number of decimals: 0,01 gives 2, 1 gives 0, and from ten up it turns negative,
// 1000 giving -3. The 10 of the unlimited row does not follow this scale.
const std::vector<TExactnessRow>& NumberRows() {
  static const std::vector<TExactnessRow> rows = {
      {"Без ограничения"_cp, 10}, {"0,0001"_cp, 4}, {"0,001"_cp, 3}, {"0,01"_cp, 2},
      {"0,1"_cp, 1},              {"1"_cp, 0},      {"10"_cp, -1},   {"100"_cp, -2},
      {"1000"_cp, -3}};
  return rows;
}

// The calendar precisions from the second (6) down to the century (0).
const std::vector<TExactnessRow>& CalendarRows() {
  // Fill picks rows by position, so their order matters: row i holds the value 6 - i.
  static const std::vector<TExactnessRow> rows = {
      {"До секунды"_cp, 6}, {"До минуты"_cp, 5}, {"До часа"_cp, 4},    {"До дня"_cp, 3},
      {"До месяца"_cp, 2},  {"До года"_cp, 1},   {"До столетия"_cp, 0}};
  return rows;
}

}  // namespace

TExactnessCombo::TExactnessCombo(TComponent* owner, TOMGlobal* global) : TZnComboBox(owner), global_(global) {}

// Offers the precisions that suit the type TypeId. The box is cleared first, so an unknown or
// deleted type, or one of no fitting kind, leaves it empty.
void TExactnessCombo::Fill() {
  Clear();
  TOMGlobal* global = global_ != nullptr ? global_ : OMGlobal();
  if (global == nullptr) RaiseError("Нет объекта доступа к модели"_cp);
  std::shared_ptr<TOMType> type = global->GetType(TypeId);
  if (!type || type->IsDeleted()) return;
  const TType* decl = type->Decl();
  TDeclaration* declaration = global->GetDeclaration();
  auto isa = [&](int32_t idt) {
    // HasIDT guards the lookup, so a standard type that the declaration lacks simply counts as
    // "not a descendant".
    return declaration != nullptr && declaration->Types().HasIDT(idt) && decl->GetISA(declaration->GetType(idt));
  };
  // The calendar kinds take a slice of the rows from the second down to the century.
  size_t from = 0, to = 0;
  if (isa(kNumericIDT)) {
    for (const TExactnessRow& row : NumberRows()) AddItem(row.Caption, "", row.Value);
    return;
  }
  if (isa(kDateIDT)) {
    // Rows 3 to 6, the end being exclusive: day, month, year and century, with the values 3 down
    // to 0.
    from = 3, to = 7;
  } else if (isa(kTimeIDT)) {
    // Rows 0 to 2: second, minute and hour, with the values 6 down to 4.
    from = 0, to = 3;
  } else if (isa(kEventIDT)) {
    // An event has both a date and a time, so all seven rows apply.
    from = 0, to = 7;
  }
  for (size_t i = from; i < to; ++i) AddItem(CalendarRows()[i].Caption, "", CalendarRows()[i].Value);
}

// --- The selection dialogs ------------------------------------------------------------------

namespace {

// A dialog of the caption and image whose placement is kept, with its tree running OK on
// a double click and on Enter when asked.
void SetUpSelectDialog(TZnCustomDialog& dialog, TZnCustomTree& tree, std::string_view caption,
                       std::string_view imageName, bool treeRunsOk) {
  // An empty caption or image name leaves what the dialog already has.
  if (!caption.empty()) dialog.GetCaption()->SetText(caption);
  if (!imageName.empty()) dialog.GetIcon()->SetImageName(imageName);
  dialog.StorePlacement = true;
  if (treeRunsOk) {
    tree.DblClickAction = &dialog.OkAction();
    tree.DefaultAction = &dialog.OkAction();
  }
  // OK starts disabled; each dialog's UpdateOkState enables it once something is selected.
  dialog.OkAction().SetEnabled(false);
}

void EnableOk(TZnCustomDialog& dialog, const TZnCustomTree& tree) {
  dialog.OkAction().SetEnabled(tree.GetSelectedCount() > 0);
}

// The first item shown at the top of the tree becomes the selected one; nothing for an
// empty tree.
void SelectFirstItem(TZnCustomTree& tree) {
  // Rows that cannot be selected are passed over; if there is no other row, the selection stays as
  // it was.
  const std::vector<TZnCustomTreeItem*>& rows = tree.GetVisibleRows();
  for (TZnCustomTreeItem* item : rows)
    if (!item->IsUnselectable()) {
      tree.SetSelected(item);
      return;
    }
}

}  // namespace

TOMSelectDialog::TOMSelectDialog(TComponent* owner, TOMGlobal* global)
    : TZnCustomListDialog(owner), global_(global) {
  SetUpSelectDialog(*this, List(), "Выбор"_cp, "view", true);
  List().SetListStyle();
  List().SetSorted(true);
  List().OnSelectionChange = [this](TZnCustomTree&) { UpdateOkState(); };
  SetBounds(Left(), Top(), 300, Height());
}

// The list is destroyed later, by the base class. Its handler captures this object and must not
// run once this part is gone; the other list dialogs do the same.
TOMSelectDialog::~TOMSelectDialog() { List().OnSelectionChange = nullptr; }

// Null when nothing is selected, otherwise the address attached to the item.
TOMAddr* TOMSelectDialog::Result() const {
  TZnCustomTreeItem* selected = List().GetSelected();
  return selected != nullptr ? GetControlEntityAddr(selected) : nullptr;
}

void TOMSelectDialog::LoadControls() {
  TZnCustomListDialog::LoadControls();
  TZnTree& list = List();
  list.BeginUpdate();
  try {
    FreeItems(list.Items());
    // A null list of entities gives an empty dialog, and an entry that yields no object is
    // skipped.
    for (int32_t i = 0; Entities != nullptr && i < Entities->Count(); ++i) {
      auto* entity = ItemAs<TObject>(Entities->Get(i));
      if (entity == nullptr) continue;
      auto* item = CreateTreeItem<TZnTreeItem>(&list);
      ShowEntity(*item, entity, seIcon | seCaption | seAttach, global_);
    }
    list.SortAll();
  } catch (...) {
    list.EndUpdate();
    throw;
  }
  list.EndUpdate();
  SelectFirstItem(list);
  // Called directly because an empty list selects nothing, and then the change handler cannot be
  // relied on to set OK.
  UpdateOkState();
}

void TOMSelectDialog::UpdateOkState() { EnableOk(*this, List()); }

TOMSelectEntityDialog::TOMSelectEntityDialog(TComponent* owner, TOMGlobal* global)
    : TZnCustomListDialog(owner), manager_(new TOMTreeManager(this, global)) {
  SetUpSelectDialog(*this, List(), "Выбор сущности"_cp, "view", true);
  List().SetSorted(true);
  List().OnSelectionChange = [this](TZnCustomTree&) { UpdateOkState(); };
  manager_->Options = kSelectEntityOptions;
  // Replaces the manager's default rule, so placed addresses play no part in this dialog.
  manager_->OnItemSelectable = [this](TZnCustomTreeItem& item) { return IsSelectableItem(item); };
  manager_->SetTree(&List());
}

TOMSelectEntityDialog::~TOMSelectEntityDialog() { List().OnSelectionChange = nullptr; }

// Types and single elements can be chosen. A whole attribute can be chosen only if it is no array:
// for an array the user has to open the node and pick an element, say number 2. An attribute that
// cannot be resolved is refused.
bool TOMSelectEntityDialog::IsSelectableItem(TZnCustomTreeItem& item) {
  const TOMAddr* addr = GetControlEntityAddr(&item);
  if (AsTypeAddr(addr) != nullptr) return true;
  const TOMAttrAddr* attrAddr = AsAttrAddr(addr);
  if (attrAddr == nullptr) return false;
  if (attrAddr->Elem != 0) return true;
  std::shared_ptr<TOMAttr> attr = manager_->Global().GetAttr(*attrAddr);
  return attr && !attr->Decl()->isArray();
}

// Comes from the manager's cached copies, so it is good only until the selection changes.
TOMAddr* TOMSelectEntityDialog::Result() const { return manager_->GetSelectedAddr(); }

void TOMSelectEntityDialog::LoadControls() {
  TZnCustomListDialog::LoadControls();
  // Refreshed on every load, before a first item can be chosen from it.
  manager_->Refresh(nullptr);
  SetFocusedControl(&List());
  SelectFirstItem(List());
  UpdateOkState();
}

void TOMSelectEntityDialog::UpdateOkState() { EnableOk(*this, List()); }

TZnTypeHierarchySelectDialog::TZnTypeHierarchySelectDialog(TComponent* owner, TOMGlobal* global)
    : TZnCustomListDialog(owner), manager_(new TOMTypeHierarchyTreeManager(this, global)) {
  SetUpSelectDialog(*this, List(), "Выбор класса"_cp, "view", true);
  List().OnSelectionChange = [this](TZnCustomTree&) { UpdateOkState(); };
  manager_->SetTree(&List());
}

TZnTypeHierarchySelectDialog::~TZnTypeHierarchySelectDialog() { List().OnSelectionChange = nullptr; }

// Meant to be called before the dialog is shown: it fills the tree if need be, and LoadControls
// then leaves the filled tree and its selection alone.
void TZnTypeHierarchySelectDialog::SelectType(const TOMTypeAddr* addr) {
  if (List().Items().Count() == 0) manager_->Refresh(nullptr);
  manager_->SelectType(addr);
}

TOMTypeAddr* TZnTypeHierarchySelectDialog::Result() const { return manager_->GetSelectedTypeAddr(); }

void TZnTypeHierarchySelectDialog::LoadControls() {
  TZnCustomListDialog::LoadControls();
  // A dialog that no caller preset would otherwise open on an empty tree.
  if (List().Items().Count() == 0) manager_->Refresh(nullptr);
  // No first item is chosen here, so without a preset OK stays disabled until the user selects a
  // class.
  UpdateOkState();
}

void TZnTypeHierarchySelectDialog::UpdateOkState() { EnableOk(*this, List()); }

TOMTypeAncestorSelectDialog::TOMTypeAncestorSelectDialog(TComponent* owner, TOMGlobal* global)
    : TZnCustomListDialog(owner), manager_(new TOMAncestorsTreeManager(this, global)) {
  // Caption and image are left alone, and neither a double click nor Enter in the tree runs OK.
  SetUpSelectDialog(*this, List(), {}, {}, false);
  List().OnSelectionChange = [this](TZnCustomTree&) { UpdateOkState(); };
  manager_->SetTree(&List());
}

TOMTypeAncestorSelectDialog::~TOMTypeAncestorSelectDialog() { List().OnSelectionChange = nullptr; }

TOMTypeAddr* TOMTypeAncestorSelectDialog::Result() const {
  return dynamic_cast<TOMTypeAddr*>(manager_->GetSelectedAddr());
}

void TOMTypeAncestorSelectDialog::LoadControls() {
  TZnCustomListDialog::LoadControls();
  // The manager must have its type address by now; without one the tree stays empty and OK
  // disabled.
  manager_->Refresh(nullptr);
  UpdateOkState();
}

void TOMTypeAncestorSelectDialog::UpdateOkState() { EnableOk(*this, List()); }

// --- TOMPlaceEntityDialog ------------------------------------------------------------------

namespace {
constexpr std::string_view kAsButtonKey = "AsButton";
}  // namespace

// Builds the dialog in code: the data sources, the tree of entities and a pair of buttons of which
// one is down. The tree allows several items to be selected.
TOMPlaceEntityDialog::TOMPlaceEntityDialog(TComponent* owner, TOMGlobal* global)
    : TZnPropDialog(owner), manager_(new TOMTreeManager(this, global)) {
  GetCaption()->SetText("Размещение сущности"_cp);
  GetIcon()->SetImageName("place");
  StorePlacement = true;
  TZnLayout* column = TZnLayout::CreateFor(&PropArea(), false, lkColumn);
  column->SetMargin(0);
  column->SetSpacing(5);
  {
    // While this object lives, the Add calls put their controls into the column, so the block's
    // end also ends the building.
    TBuilderTarget target(*column);
    sourceCombo_ = AddComboBox("Источник данных"_cp, ckLeft, [this](TObject*) { RefreshTree(); });
    tree_ = AddTree(false, "Элементы для размещения"_cp, ckTop);
    optionsGroup_ = AddGroupBox("Опции размещения"_cp, gbRow);
    // In a radio group a press puts its button down and the others up.
    optionsGroup_->SetOptions(optionsGroup_->Options() | opRadioGroup);
    asButton_ = AddButton(1, "Как кнопка"_cp, "classbutton", nullptr, "", ckLeft);
    asPanel_ = AddButton(1, "Как панель"_cp, "classpanel", nullptr, "", ckLeft);
  }
  // The choice before any stored placement is read; LoadPlacement may change it.
  asButton_->SetDown(true);
  tree_->MultiSelect = true;
  tree_->SetSorted(true);
  tree_->DblClickAction = &OkAction();
  tree_->DefaultAction = &OkAction();
  tree_->OnSelectionChange = [this](TZnCustomTree&) { UpdateOkState(); };
  OkAction().SetEnabled(false);
  manager_->SetTree(tree_);
  SetFocusedControl(tree_);
}

TOMPlaceEntityDialog::~TOMPlaceEntityDialog() {
  tree_->OnSelectionChange = nullptr;
  // The base saves the placement from its own destructor, where this class is gone.
  if (!StorePlacement) return;
  const std::string name = StoreName();
  // An exception leaving a destructor would end the program, so a failure to store the setting is
  // only logged. The second handler catches what does not derive from std::exception.
  try {
    TConfigStore store(name);
    WriteAsButton(store);
  } catch (const std::exception& e) {
    TSysLog::WriteToFmt("Forms", "Не удалось сохранить настройки формы \"%s\": %s"_cp, {name, e.what()});
  } catch (...) {
    TSysLog::WriteToFmt("Forms", "Не удалось сохранить настройки формы \"%s\""_cp, {name});
  }
}

// Only records the mode. The root changes at the next RefreshTree and the source box is shown or
// hidden by LoadControls, so it should be set before the dialog is loaded.
void TOMPlaceEntityDialog::SetOwnTypeOnly(bool flag) {
  ownTypeOnly_ = flag;
  manager_->SameTypeOnly = flag;
}

// Reads the source back from the object that LoadControls attached to the item; null if nothing is
// selected or the object is no data source.
TCustomDataSource* TOMPlaceEntityDialog::SelectedSource() const {
  auto* item = dynamic_cast<IZnObject*>(sourceCombo_->Selected());
  return item != nullptr ? dynamic_cast<TCustomDataSource*>(item->GetDataSource()) : nullptr;
}

bool TOMPlaceEntityDialog::AsButton() const { return asButton_->Down(); }

// Runs on loading and whenever another source is picked.
void TOMPlaceEntityDialog::RefreshTree() {
  if (ownTypeOnly_)
    manager_->SetRootAddr(ownType_ ? std::unique_ptr<TOMAddr>(CloneAddr(*ownType_)) : nullptr);
  // In the own-type mode the manager gets a copy as its root, since it owns what it is given. A
  // missing own type gives a null root, which lists the types of the model.
  manager_->Refresh(nullptr);
  SelectFirstItem(*tree_);
  UpdateOkState();
}

void TOMPlaceEntityDialog::LoadControls() {
  TZnPropDialog::LoadControls();
  sourceCombo_->SetVisible(!ownTypeOnly_);
  if (TZnImagePanel* label = CaptionLabelOf(*sourceCombo_)) label->SetVisible(!ownTypeOnly_);
  // Filled without its handler: the tree is refreshed once below.
  TZnNotifyHandler handler = std::move(sourceCombo_->OnItemChange);
  // A moved-from handler may still hold something, so it is emptied explicitly. Both ways out of
  // the block below put the saved one back.
  sourceCombo_->OnItemChange = nullptr;
  try {
    sourceCombo_->Clear();
    for (int32_t i = 0; sources_ != nullptr && i < sources_->Count(); ++i) {
      TZnTreeItem* item = sourceCombo_->AddItem("", "", 0);
      ShowEntity(*item, sources_->Get(i), seIcon | seCaption | seAttach, &manager_->Global());
    }
    sourceCombo_->SelectFirst();
  } catch (...) {
    sourceCombo_->OnItemChange = std::move(handler);
    throw;
  }
  sourceCombo_->OnItemChange = std::move(handler);
  // Options and lists have to be in place before RefreshTree, because filters and child checks
  // read them during the fill.
  manager_->Options = kPlaceEntityOptions;
  manager_->PlacedAddrs = placedAddrs_;
  manager_->NoElementAttrs = noElementAttrs_;
  RefreshTree();
}

// Shared by SavePlacement and the destructor, so both write the same form: -1 for the button, 0
// for the panel.
void TOMPlaceEntityDialog::WriteAsButton(TConfigStore& store) {
  store.WriteCell(kAsButtonKey, BoolToCell(AsButton() ? -1 : 0));
}

// Serves saves made while the dialog exists in full; a call from the base destructor no longer
// reaches this override, which is why the destructor writes the value itself.
void TOMPlaceEntityDialog::SavePlacement(TConfigStore& store) {
  TZnPropDialog::SavePlacement(store);
  if (StorePlacement) WriteAsButton(store);
}

void TOMPlaceEntityDialog::LoadPlacement(TConfigStore& store) {
  TZnPropDialog::LoadPlacement(store);
  PCell cell = store.ReadCell(kAsButtonKey);
  // A missing entry means "as a button", the same default that the constructor sets.
  const bool asButton = cell == nullptr || CellToBool(cell, true);
  TZnButton* down = asButton ? asButton_ : asPanel_;
  // Goes through the group, so that the other button comes up.
  optionsGroup_->SetDownButton(down);
}

void TOMPlaceEntityDialog::UpdateOkState() { EnableOk(*this, *tree_); }

}  // namespace zn
