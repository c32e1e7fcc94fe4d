/*
 * Builds the page for one stored object in two steps. CreatePage makes the tree, its root item and
 * a manager, and has the manager ask the server for the object's type and draw the header. The
 * attributes are read only when the root is expanded: TreeExpanding finds the manager in the
 * item's data and calls ExpandObject, which fills the children once. The header step must come
 * first, because it stores the type id that the fill uses.
 */
#include "dataparts/browser/BrowserData.h"

#include <cmath>
#include <vector>

#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "controls/lists/ZnTree.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omEntityView.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/omTypeAtoms.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/values/ScriptTree.h"
#include "session/client/ClientSession.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/datasource/SC_DSColumns.h"

namespace zn {

namespace {

// A given model wins over the process-wide one. The dereference at the end relies on RaiseError
// not returning.
TOMGlobal& RequireGlobal(TOMGlobal* global) {
  TOMGlobal* found = global != nullptr ? global : OMGlobal();
  if (found == nullptr) RaiseError("Объектная модель не открыта"_cp);
  return *found;
}

}  // namespace

std::unique_ptr<TOMDObjAddr> ObjectAddressOf(std::string_view text) {
  const int32_t id = StrToInt(text);
  // Zero and negative ids are refused before the cast to unsigned, where -1 would turn into
  // 4294967295.
  if (id <= 0) RaiseErrorFmt("Неверный идентификатор объекта \"%s\""_cp, {std::string(text)});
  return TOMDObjAddr::CreateByID(static_cast<uint32_t>(id));
}

// The script gets a clone of the address as its parameter. The answer must be an atom value
// holding a float; a nil answer fails the first cast and raises as well. The fraction is then cut,
// so 12.0 gives type 12.
int32_t QueryObjectType(TClDataSource& source, const TAtomDataAddr& address) {
  TValueRef param(new TValueAtom(CloneAsDataAddr(&address)));
  TValueRef answer(source.EvalScript(kObjectTypeScript, param.Get()));
  auto* atomValue = dynamic_cast<const TValueAtomCustom*>(answer.Get());
  if (atomValue == nullptr || dynamic_cast<const TAtomFloat*>(atomValue->GetAtom()) == nullptr)
    RaiseError("Тип объекта не получен: сервер вернул не число"_cp);
  return static_cast<int32_t>(std::trunc(ScriptValueFloat(answer.Get())));
}

// --- TAttrRec ---------------------------------------------------------------------------------

TAttrRec::TAttrRec() = default;
// Defined here and not in the header, because deleting the context through unique_ptr needs its
// complete type, which the header only forward-declares.
TAttrRec::~TAttrRec() = default;

// --- TItemManager -----------------------------------------------------------------------------

TItemManager::TItemManager(TComponent* owner) : TComponent(owner) {}

TItemManager::~TItemManager() = default;

void TItemManager::SetAddress(std::unique_ptr<TOMDObjAddr> address) { address_ = std::move(address); }

// A missing plugin, application or client session all collapse into a null session, so there is a
// single error for the three cases. The manager owns the created source and keeps it for later
// calls.
void TItemManager::EnsureDataSource() {
  if (dataSource_ != nullptr) return;
  TBrowserPlugin* plugin = BrowserPluginInstance();
  TCustomApplication* application = plugin != nullptr ? plugin->Application() : nullptr;
  auto* session = application != nullptr ? dynamic_cast<TClientSession*>(application->Session()) : nullptr;
  if (session == nullptr) RaiseError("Нет клиентской сессии"_cp);
  dataSource_.reset(session->CreateDataSource());
}

void TItemManager::ShowObject() {
  EnsureDataSource();
  // The source is already created at this point, so a missing session raises even for an address
  // that then shows nothing.
  if (address_ == nullptr || address_->GetDataAddr().GetCount() > 0) return;
  ObjectTypeId = QueryObjectType(*dataSource_, address_->GetDataAddr());
  if (Item != nullptr) ShowObjectHeader(*Item, ObjectTypeId, address_->GetDataAddr().GetIdo());
  AttrFilled = false;
}

void TItemManager::ExpandObject() {
  if (AttrFilled || address_ == nullptr) return;
  FillAttributes(ObjectTypeId, *address_);
  // Set only after the fill has returned: if it raises, the flag stays false and the next
  // expansion tries again.
  AttrFilled = true;
}

// Works in two passes. The first collects the attributes and creates a column context for each
// atom attribute; then the source is set to the type and moved to the object, and the second pass
// reads the values through those contexts. The records are local, so the contexts live just until
// the last value is read.
void TItemManager::FillAttributes(int32_t typeId, const TOMDObjAddr& address) {
  TOMGlobal& global = RequireGlobal(Browser != nullptr ? Browser->Global() : nullptr);
  std::shared_ptr<TOMType> type = global.GetType(typeId);
  if (type == nullptr) RaiseErrorFmt("Тип IDT=%d отсутствует в текущих метаданных"_cp, {typeId});
  EnsureDataSource();
  std::vector<std::unique_ptr<TAttrRec>> records;
  std::shared_ptr<TOMAttr> attr;
  while (type->NextAttr(attr)) {
    auto rec = std::make_unique<TAttrRec>();
    rec->Attr = attr;
    if (!attr->IsObjectAttr()) {
      auto attrAddr = std::make_unique<TOMAttrAddr>();
      attrAddr->Assign(attr->CreateAddr());
      rec->AttrContext = std::make_unique<TAttrSelectionContext>(dataSource_.get(), std::move(attrAddr));
    }
    records.push_back(std::move(rec));
  }
  dataSource_->SetClassAddr(std::make_unique<TOMTypeAddr>(typeId));
  dataSource_->GoToObject(&address);
  if (Item == nullptr) return;
  for (const std::unique_ptr<TAttrRec>& rec : records) {
    const int32_t ida = rec->Attr->Id;
    if (rec->AttrContext == nullptr) {
      // An object attribute has no column, so only its id is shown: id 12 gives "? (12)". An atom
      // attribute with id 7 named Code gives "7. Code" and its value in the second column.
      TZnTreeItem::Create(Item, Format("? (%d)", {ida}), "");
      continue;
    }
    TZnTreeItem* child = TZnTreeItem::Create(Item, Format("%d. %s", {ida, rec->Attr->Decl()->Name}), "");
    std::unique_ptr<TAtomValImpl> value = TAtomValImpl::Create(CreateAtomForAttr(*rec->Attr->Decl()), nullptr);
    // Without a current object the value is cleared, so the attribute is still listed, with the
    // text of an empty value.
    if (dataSource_->HasCurrentObject())
      dataSource_->GetCurrentColumnValue(*rec->AttrContext, *value);
    else
      value->Clear();
    child->GetValue(1).GetText().SetText(AsText(value.get()));
  }
}

void TItemManager::ShowObjectHeader(TZnTreeItem& item, int32_t typeId, uint32_t objectId) {
  TOMGlobal& global = RequireGlobal(Browser != nullptr ? Browser->Global() : nullptr);
  std::shared_ptr<TOMType> type = global.GetType(typeId);
  if (type == nullptr) RaiseErrorFmt("Тип IDT=%d отсутствует в текущих метаданных"_cp, {typeId});
  ShowEntity(item, type.get(), seIcon, &global);
  // A type named Order with id 15 and object 1203 give "Order[15] (1203)".
  item.GetText().SetText(Format("%s[%d] (%d)", {type->Decl()->Name, typeId, static_cast<int64_t>(objectId)}));
  // No child exists yet; the flag lets the item be expanded, and that is what triggers the
  // attribute read.
  item.SetHasChildren(true);
}

// --- TBrowserData -----------------------------------------------------------------------------

std::string TBrowserData::GetCaption() { return "Данные"_cp; }

TControl* TBrowserData::CreatePage(std::string_view params, TWinControl* parent) {
  auto* page = new TZnPanel(this);
  page->SetParent(parent);
  TZnLayout* column = TZnLayout::CreateFor(page, false, lkColumn);
  TBuilderTarget target(*column);
  objectTree_ = AddTree(false, "", ckLeft);
  objectTree_->AddColumn("", "", 250);
  objectTree_->AddColumn("", "", 200);
  objectTree_->OnExpanding = [this](TZnCustomTreeItem& item, bool& expanding) { TreeExpanding(item, expanding); };
  TZnTreeItem* root = TZnTreeItem::Create(objectTree_, "", "");
  // The browser, address and item must be set before ShowObject, which takes the model from the
  // first, queries the second and draws on the third. The root gets the manager last, so if
  // ShowObject raises, the item holds no manager.
  auto manager = std::make_shared<TItemManager>();
  manager->Browser = this;
  manager->SetAddress(ObjectAddressOf(params));
  manager->Item = root;
  manager->ShowObject();
  root->SetData(manager);
  return page;
}

TItemManager* TBrowserData::Manager() const {
  if (objectTree_ == nullptr || objectTree_->Items().Count() == 0) return nullptr;
  return dynamic_cast<TItemManager*>(objectTree_->Items().GetItem(0)->GetData());
}

void TBrowserData::TreeExpanding(TZnCustomTreeItem& item, bool& expanding) {
  if (!expanding) return;
  // Attribute items carry no manager, so the cast fails for them and nothing is read.
  if (auto* manager = dynamic_cast<TItemManager*>(item.GetData())) manager->ExpandObject();
}

void RegisterBrowserData() { RegisterBrowserClass<TBrowserData>(); }

}  // namespace zn
