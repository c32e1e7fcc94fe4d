/*
 * Builds each type's list of forms from the declaration entries in the form configurations and
 * carries out the changes that modifiers make to them. Reading starts at TOMType::Forms, which
 * makes one TOMForm per GUID; a form without a declaration of its own gets it from the ancestors'
 * lists through GetDecl. Writing goes from a TFormModifier or TTypeModifier to the configuration
 * store, after which the affected form is re-read or the cached lists are dropped. A modifier from
 * CreateNew needs its TypeId before Apply, because the storage key is made from it.
 */
#include "objectmodel/access/omForms.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omFormConf.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"

namespace zn {

namespace {

using TFormList = std::vector<std::shared_ptr<TOMForm>>;

// The value is used as an index, so the names must stand in the order of the enumerators' values.
// A value past the last name gives an empty text instead of reading beyond the table.
const char* FormTypeName(TFormType type) {
  static constexpr const char* kNames[] = {"ftNone",    "ftClass",           "ftReport",
                                           "ftDesktop", "ftConstructDesktop", "ftConstruct",
                                           "ftFolder"};
  return type < std::size(kNames) ? kNames[type] : "";
}

const char* FormKindName(TFormKind kind) {
  static constexpr const char* kNames[] = {"fkNone", "fkObject", "fkList"};
  return kind < std::size(kNames) ? kNames[kind] : "";
}

// The manager of the access object; forms need one.
TFRConfManager& Manager(TOMGlobal& global) {
  TFRConfManager* manager = global.FormConfigurations();
  if (manager == nullptr) RaiseError("Нет менеджера конфигураций форм"_cp);
  return *manager;
}

// A form with no declaration anywhere counts as 0 and so sorts ahead of any form with a positive
// Order.
double DeclOrder(const TOMForm& form) {
  std::shared_ptr<const TFormDecl> decl = form.GetDecl();
  return decl ? decl->Order : 0;
}

std::shared_ptr<TOMForm> FindInList(const TFormList& list, const TGUID& guid) {
  for (const std::shared_ptr<TOMForm>& form : list) {
    // Matches the GUID inside the declaration, not the form's own key, so a form for which GetDecl
    // finds nothing is never matched.
    std::shared_ptr<const TFormDecl> decl = form->GetDecl();
    if (decl && decl->GUID == guid) return form;
  }
  return nullptr;
}

// The direct ancestors of the type, in the declaration's ancestor order.
std::vector<std::shared_ptr<TOMType>> DirectAncestors(TOMType& type) {
  std::vector<std::shared_ptr<TOMType>> ancestors;
  const TTypeList& list = type.Decl()->Ancestors();
  for (int32_t i = 1; i <= list.Count(); ++i) {
    const TType* ancestor = list.GetItem(i);
    if (ancestor == nullptr) continue;
    // An ancestor that GetType cannot supply is left out, and the order of the others is kept.
    if (std::shared_ptr<TOMType> entity = type.Global().GetType(ancestor->IDT))
      ancestors.push_back(std::move(entity));
  }
  return ancestors;
}

// The default-form record of the type in the configuration, merged with its parents'.
TFormTypeDecl ReadFormTypeDecl(const TFRConfiguration& conf, int32_t idt) {
  TFormTypeDecl decl;
  if (TCellPtr cell{conf.Store->ReadClassDecl(idt, conf.GUID)}) decl.ReadFromCell(cell.get());
  // The parent's record arrives already merged with its own parents', so the recursion ends at the
  // configuration without a parent.
  if (const TFRConfiguration* parent = conf.Parent())
    decl.MergeInherited(ReadFormTypeDecl(*parent, idt));
  return decl;
}

// The entry of the kind under the form's key in its configuration, else its owner
// form's; nil when none holds one.
PCell ReadFormEntryInherited(TFRConfManager& manager, TFREntryKind kind, TOMForm& form) {
  // Only the form's own configuration is asked, not its parents. An owner form has its own
  // declaration and is therefore not inherited, so the recursion goes at most one level deep.
  TFRConfiguration& conf = manager.FindConfigurationOrRaise(form.ConfGUID());
  if (PCell cell =
          conf.Store->ReadEntry(kind, MakeFormKey(form.OwnerType().Id, form.GUID()), conf.GUID))
    return cell;
  if (!form.IsInherited()) return nullptr;
  std::shared_ptr<TOMForm> owner = form.GetOwnerForm();
  return owner ? ReadFormEntryInherited(manager, kind, *owner) : nullptr;
}

}  // namespace

// --- TOMType's forms -------------------------------------------------------------------

std::vector<std::shared_ptr<TOMForm>> TOMType::Forms() {
  {
    // The lock covers only the look at the cache. Building must run without it, since sorting and
    // the duplicate check call GetDecl, which may build an ancestor's list, and GetType locks as
    // well.
    std::lock_guard guard(global_.CacheLock());
    if (forms_) return *forms_;
  }
  TFormList list;
  // Without a manager the empty list is cached like any other; CollectForms would raise in that
  // case.
  if (global_.FormConfigurations() != nullptr) {
    CollectForms(Id, list);
    // Stable, so that equal Orders keep the order in which they were collected.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
      return DeclOrder(*a) < DeclOrder(*b);
    });
    // Ids are given after sorting and before the list is published, so that
    // GetFormByIndex(form->Id) on the same list leads back to the form.
    for (size_t i = 0; i < list.size(); ++i) list[i]->Id = static_cast<int32_t>(i + 1);
  }
  auto built = std::make_shared<const TFormList>(std::move(list));
  std::lock_guard guard(global_.CacheLock());
  // Another thread may have stored its list in the meantime. The first one stays, so that later
  // callers keep getting the same form objects.
  if (!forms_) forms_ = std::move(built);
  return *forms_;
}

void TOMType::CollectForms(int32_t idt, std::vector<std::shared_ptr<TOMForm>>& list) {
  TFRConfManager& manager = Manager(global_);
  std::vector<std::pair<std::string, TFRConfiguration*>> entries;
  manager.ListEntriesInherited(ekDecl, idt, "", entries);
  auto self = std::static_pointer_cast<TOMType>(shared_from_this());
  for (const auto& [hex, conf] : entries) {
    TGUID guid;
    // A file name that is no GUID names no form.
    if (hex.size() != 32 || HexToGUID(hex, guid) != 16) continue;
    // The first entry of a GUID wins, so the type's own entries must be collected before the
    // recursion reaches the ancestors.
    if (FindInList(list, guid)) continue;
    // The form belongs to the type being listed even when the entry was found under an ancestor's
    // IDT. LoadDecl then finds nothing under the type's own key, and that is what makes the form
    // inherited.
    list.push_back(std::make_shared<TOMForm>(self, conf, guid));
  }
  std::shared_ptr<TOMType> type = idt == Id ? self : global_.GetType(idt);
  if (!type) return;
  // An ancestor reached along two paths is visited twice; the GUID check above keeps its forms
  // from being listed again.
  for (const std::shared_ptr<TOMType>& ancestor : DirectAncestors(*type))
    CollectForms(ancestor->Id, list);
}

int32_t TOMType::FormCount() { return static_cast<int32_t>(Forms().size()); }

std::shared_ptr<TOMForm> TOMType::GetFormByIndex(int32_t index) {
  TFormList list = Forms();
  if (index < 1 || index > static_cast<int32_t>(list.size())) return nullptr;
  return list[static_cast<size_t>(index - 1)];
}

bool TOMType::NextForm(std::shared_ptr<TOMForm>& form) {
  TFormList list = Forms();
  size_t next = 0;
  if (form) {
    auto it = std::find(list.begin(), list.end(), form);
    // Forms are compared by pointer. After a reset the list holds new objects, so a form from the
    // former list is not found and the iteration ends instead of starting over.
    next = it == list.end() ? list.size() : static_cast<size_t>(it - list.begin()) + 1;
  }
  form = nullptr;
  for (; next < list.size(); ++next) {
    if (!list[next]->IsDeleted()) {
      form = list[next];
      return true;
    }
  }
  return false;
}

// Deleted forms are found too, because the list keeps them.
std::shared_ptr<TOMForm> TOMType::FindFormByGUID(const TGUID& guid) {
  return FindInList(Forms(), guid);
}

void TOMType::ResetForms() {
  // Both locals are declared before the guard and so are destroyed after it: the old forms are
  // freed with the lock already released. Each form holds its type and the type holds the list, so
  // emptying the list also breaks that cycle.
  std::shared_ptr<const TFormList> dropped;
  std::shared_ptr<const TFormTypeDecl> droppedDecl;
  std::lock_guard guard(global_.CacheLock());
  dropped.swap(forms_);
  droppedDecl.swap(formTypeDecl_);
}

TFormTypeDecl TOMType::LoadFormTypeDecl() {
  {
    std::lock_guard guard(global_.CacheLock());
    if (formTypeDecl_) return *formTypeDecl_;
  }
  TFormTypeDecl decl;
  // Without a manager an empty record is cached, and it stays until ResetForms.
  if (TFRConfManager* manager = global_.FormConfigurations())
    decl = ReadFormTypeDecl(manager->FindConfigurationOrRaise(""), Id);
  auto read = std::make_shared<const TFormTypeDecl>(decl);
  std::lock_guard guard(global_.CacheLock());
  if (!formTypeDecl_) formTypeDecl_ = std::move(read);
  return *formTypeDecl_;
}

std::shared_ptr<TOMForm> TOMType::DefaultForm(int32_t purpose) {
  const TFormTypeDecl decl = LoadFormTypeDecl();
  const TGUID* guid = nullptr;
  switch (purpose) {
    case dfCreate: guid = &decl.CreateForm; break;
    case dfModify: guid = &decl.ModifyForm; break;
    case dfList: guid = &decl.ListForm; break;
    case dfSelect: guid = &decl.SelectForm; break;
    default: RaiseError("CASE OUT OF RANGE: Purpose");
  }
  // An empty GUID means that no default form was chosen for the purpose.
  if (IsEmptyGUID(*guid)) return nullptr;
  std::shared_ptr<TOMForm> form = FindFormByGUID(*guid);
  // The record may still name a form that was deleted since; that counts as having no default.
  return form && !form->IsDeleted() ? form : nullptr;
}

std::shared_ptr<TOMForm> TOMType::CreateObjectForm() { return DefaultForm(dfCreate); }
std::shared_ptr<TOMForm> TOMType::ModifyObjectForm() { return DefaultForm(dfModify); }
std::shared_ptr<TOMForm> TOMType::ObjectListForm() { return DefaultForm(dfList); }
std::shared_ptr<TOMForm> TOMType::SelectObjectForm() { return DefaultForm(dfSelect); }

// --- TOMForm ---------------------------------------------------------------------------

TOMForm::TOMForm(std::shared_ptr<TOMType> ownerType, const TFRConfiguration* configuration,
                 const TGUID& guid)
    : ownerType_(std::move(ownerType)), guid_(guid) {
  if (configuration != nullptr) confGUID_ = configuration->GUID;
  // When no entry is found, decl_ stays null, and IsInherited goes by exactly that.
  LoadDecl();
}

TOMAddr& TOMForm::CreateAddr() {
  // Made on first use and then kept. Delete and SetRedefined cast the result to TOMFormAddr, so
  // this must remain the class created here.
  if (!Addr) Addr = std::make_unique<TOMFormAddr>(ownerType_->Id, guid_);
  return *Addr;
}

bool TOMForm::IsDeleted() const {
  std::shared_ptr<const TFormDecl> decl = GetDecl();
  return decl && decl->Deleted;
}

std::string TOMForm::GetText() const {
  std::shared_ptr<const TFormDecl> decl = GetDecl();
  // A form without a declaration is shown with the default values. The second form of type 5 reads
  // like "Form=Name(5).Caption(2) T=ftClass K=fkList".
  const TFormDecl shown = decl ? *decl : TFormDecl{};
  return Format("Form=%s(%d).%s(%d) T=%s K=%s",
                {ownerType_->Decl()->Name, ownerType_->Id, shown.Caption, Id,
                 FormTypeName(shown.FormType), FormKindName(shown.FormKind)});
}

void TOMForm::Delete() {
  TFormModifier modifier(ownerType_->Global(), static_cast<TOMFormAddr&>(CreateAddr()));
  modifier.Delete();
}

void TOMForm::LoadDecl() {
  TFRConfManager& manager = Manager(ownerType_->Global());
  TCellPtr cell{manager.ReadEntry(ekDecl, MakeFormKey(ownerType_->Id, guid_), confGUID_)};
  if (!cell) return;
  // The entry is read into a copy, because GetDecl has handed the present snapshot out. If reading
  // raises, decl_ is still the former one.
  auto decl = std::make_shared<TFormDecl>(decl_ ? *decl_ : TFormDecl{});
  decl->ReadFromCell(cell.get());
  decl_ = std::move(decl);
}

void TOMForm::ReloadDecl() {
  TFRConfiguration& current = Manager(ownerType_->Global()).FindConfigurationOrRaise("");
  // Redefine has just written the entries to the current configuration, so the form must point
  // there before LoadDecl can find its own key.
  confGUID_ = current.GUID;
  LoadDecl();
}

std::shared_ptr<const TFormDecl> TOMForm::GetDecl() const {
  if (decl_) return decl_;
  // Each ancestor's form repeats this search among its own ancestors. An ancestor whose form
  // yields no declaration does not end the loop; the next one is asked.
  for (const std::shared_ptr<TOMType>& ancestor : DirectAncestors(*ownerType_)) {
    if (std::shared_ptr<TOMForm> form = ancestor->FindFormByGUID(guid_))
      if (std::shared_ptr<const TFormDecl> decl = form->GetDecl()) return decl;
  }
  return nullptr;
}

bool TOMForm::IsInherited() const { return decl_ == nullptr; }

std::shared_ptr<TOMForm> TOMForm::GetBaseForm() const {
  for (const std::shared_ptr<TOMType>& ancestor : DirectAncestors(*ownerType_))
    if (std::shared_ptr<TOMForm> form = ancestor->FindFormByGUID(guid_)) return form;
  return nullptr;
}

bool TOMForm::IsRedefined() const { return decl_ != nullptr && GetBaseForm() != nullptr; }

std::shared_ptr<TOMForm> TOMForm::GetOwnerForm() {
  // Needs the form to be held by a shared_ptr, as CollectForms makes it, so this cannot be called
  // from the constructor.
  auto form = std::static_pointer_cast<TOMForm>(shared_from_this());
  while (form && form->IsInherited()) form = form->GetBaseForm();
  return form;
}

bool TOMForm::IsConstructDesktop() const {
  std::shared_ptr<const TFormDecl> decl = GetDecl();
  return decl && decl->FormType == ftConstructDesktop;
}

PCell TOMForm::ReadResource() {
  // Nothing is stored under an inherited form's own key. The owner is not inherited, so its call
  // reads the entry directly.
  if (IsInherited()) {
    std::shared_ptr<TOMForm> owner = GetOwnerForm();
    return owner ? owner->ReadResource() : nullptr;
  }
  return Manager(ownerType_->Global())
      .ReadEntry(ekRes, MakeFormKey(ownerType_->Id, guid_), confGUID_);
}

void TOMForm::WriteResource(PCell cell) {
  // Taken over before any check, so that the cell is freed when one of them raises.
  TCellPtr resource(cell);
  if (!resource) RaiseError("Передан пустой указатель"_cp);
  if (IsInherited()) {
    std::shared_ptr<TOMForm> owner = GetOwnerForm();
    if (!owner) RaiseError("Форма не найдена"_cp);
    // This changes the ancestor's resource, and with it that of the other types inheriting the
    // form. A type gets a copy of its own through SetRedefined(true) first.
    owner->WriteResource(resource.release());
    return;
  }
  TFRConfManager& manager = Manager(ownerType_->Global());
  const TFormKey key = MakeFormKey(ownerType_->Id, guid_);
  manager.WriteEntry(ekRes, key, confGUID_, resource.get());

  TFormHistory history;
  try {
    if (TCellPtr stored{manager.ReadEntry(ekHistory, key, confGUID_)})
      history.LoadFromCell(stored.get());
  } catch (const std::exception&) {
    // A history that cannot be read starts again empty.
    history.Clear();
  }
  const uint32_t checksum = BufferChecksum(resource.get(), CellGetSize(resource.get()));
  // Only the last record is compared: saving A, A leaves one record, while A, B, A leaves three.
  // The resource itself has been written in either case.
  if (history.Count() > 0 && history.GetRec(history.Count() - 1).Checksum == checksum) return;
  history.Add(TFormHistoryRec(GetCurrentUserName(), checksum, Now()));
  TCellPtr saved{history.SaveToCell()};
  manager.WriteEntry(ekHistory, key, confGUID_, saved.get());
}

void TOMForm::SetRedefined(bool flag) {
  // Clearing the flag on an own form without a base does nothing, while setting it there goes on
  // to Redefine, which refuses a form that is not inherited.
  if (flag == IsRedefined()) return;
  TFormModifier modifier(ownerType_->Global(), static_cast<TOMFormAddr&>(CreateAddr()));
  if (flag)
    modifier.Redefine();
  else
    modifier.Unredefine();
}

// --- TFormModifier ---------------------------------------------------------------------

TFormModifier::TFormModifier(TOMGlobal& global) : global_(global) {}

TFormModifier::TFormModifier(TOMGlobal& global, const TOMFormAddr& addr) : global_(global) {
  TypeId = addr.IDT;
  // Set before Load, which searches for the form by TypeId and this GUID and then replaces the
  // whole declaration.
  decl_.GUID = addr.GUID;
  Load();
}

// Defined here because the header only declares TOMFormAddr, and the unique_ptr needs the complete
// class to delete it.
TFormModifier::~TFormModifier() = default;

std::unique_ptr<TFormModifier> TFormModifier::CreateNew(TOMGlobal& global) {
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<TFormModifier> modifier(new TFormModifier(global));
  modifier->IsNew = true;
  modifier->decl_.GUID = NewGUID();
  // The creation time as Order places the new form after those whose Order is an earlier time.
  modifier->decl_.Order = Now();
  modifier->configurationGUID_ = Manager(global).FindConfigurationOrRaise("").GUID;
  modifier->hasConfiguration_ = true;
  return modifier;
}

void TFormModifier::Load() {
  std::shared_ptr<TOMForm> form = FormAtAddr();
  std::shared_ptr<const TFormDecl> decl = form ? form->GetDecl() : nullptr;
  if (!decl) RaiseError("Форма не найдена"_cp);
  // A form whose configuration was deleted meanwhile has none; its modifications are
  // refused.
  if (TFRConfiguration* conf = Manager(global_).FindConfiguration(form->ConfGUID())) {
    configurationGUID_ = conf->GUID;
    hasConfiguration_ = true;
  }
  // A private copy: edits through Decl stay invisible to the form until they are applied.
  decl_ = *decl;
  // The flags describe the form at this moment, and later checks rely on them, which is why a
  // modifier is used only once.
  IsInheritedForm = form->IsInherited();
  IsRedefinedForm = form->IsRedefined();
}

// Looked up anew on each call, because a reset replaces the form objects.
std::shared_ptr<TOMForm> TFormModifier::FormAtAddr() {
  std::shared_ptr<TOMType> type = global_.GetType(TypeId);
  return type ? type->FindFormByGUID(decl_.GUID) : nullptr;
}

const TOMFormAddr& TFormModifier::GetAddr() {
  // The address is fixed at the first call, so TypeId must have its final value by then.
  if (!addr_) addr_ = std::make_unique<TOMFormAddr>(TypeId, decl_.GUID);
  return *addr_;
}

TFRConfiguration& TFormModifier::TargetConfiguration() const {
  TFRConfiguration* conf =
      hasConfiguration_ ? Manager(global_).FindConfiguration(configurationGUID_) : nullptr;
  if (conf == nullptr) RaiseError("Неверный GUID конфигурации"_cp);
  return *conf;
}

void TFormModifier::Apply() {
  // Writing under the type's own key would redefine the form without giving it a resource;
  // Redefine copies both.
  if (IsInheritedForm) RaiseError("Нельзя изменить свойства унаследованной формы"_cp);
  TFRConfiguration& conf = TargetConfiguration();
  TCellPtr cell{decl_.SaveToCell()};
  conf.Store->WriteEntry(ekDecl, MakeFormKey(TypeId, decl_.GUID), conf.GUID, cell.get());
  if (IsNew) {
    // A new form belongs in the lists of derived types too, so every cached list is dropped.
    global_.ReloadForms();
    return;
  }
  // The list already holds this form, so re-reading its declaration is enough; inheriting forms
  // reach the new snapshot through GetDecl.
  if (std::shared_ptr<TOMForm> form = FormAtAddr()) form->LoadDecl();
}

void TFormModifier::Delete() {
  if (IsInheritedForm) RaiseError("Нельзя изменить свойства унаследованной формы"_cp);
  TFRConfiguration& conf = TargetConfiguration();
  decl_.Deleted = true;
  // The mark is written before anything is dropped, so a failed write leaves the resource in
  // place. The entry stays stored, and NextForm, DefaultForm and FindTypeForm pass over the form.
  Apply();
  const TFormKey key = MakeFormKey(TypeId, decl_.GUID);
  // The declaration, marked deleted, is what matters; a resource or history left behind
  // is only unused space.
  for (TFREntryKind kind : {ekRes, ekHistory}) {
    try {
      conf.Store->DeleteEntry(kind, key, conf.GUID);
    } catch (const std::exception& e) {
      WriteExtObjectModelLog(e.what());
    }
  }
}

void TFormModifier::Redefine() {
  if (IsNew) RaiseError("Для новой формы недопустимо переопределение"_cp);
  if (!IsInheritedForm)
    RaiseError("Для базовой или переопределенной формы недопустимо переопределение"_cp);
  TFRConfManager& manager = Manager(global_);
  std::shared_ptr<TOMForm> form = FormAtAddr();
  // The nearest form with its own declaration, which may lie several ancestors up.
  std::shared_ptr<TOMForm> base = form ? form->GetOwnerForm() : nullptr;
  if (!base) RaiseError("Форма не найдена"_cp);
  // Everything is read before the first write, so that a refusal writes nothing.
  TCellPtr declCell{decl_.SaveToCell()};
  TCellPtr resource{ReadFormEntryInherited(manager, ekRes, *base)};
  TCellPtr history{ReadFormEntryInherited(manager, ekHistory, *base)};
  const TFormKey key = MakeFormKey(TypeId, decl_.GUID);
  manager.WriteEntry(ekDecl, key, "", declCell.get());
  if (resource) manager.WriteEntry(ekRes, key, "", resource.get());
  if (history) manager.WriteEntry(ekHistory, key, "", history.get());
  // The form object keeps its place in the list and only gains a declaration, which ends its
  // inherited state.
  form->ReloadDecl();
}

void TFormModifier::Unredefine() {
  if (!IsRedefinedForm) RaiseError("Форма не переопределена - отмена не возможна"_cp);
  TFRConfiguration& conf = TargetConfiguration();
  const TFormKey key = MakeFormKey(TypeId, decl_.GUID);
  // The declaration goes last, as it is what makes the form the type's own: if an earlier removal
  // raises, the form still counts as redefined.
  for (TFREntryKind kind : {ekRes, ekHistory, ekDecl}) conf.Store->DeleteEntry(kind, key, conf.GUID);
  // LoadDecl would not do here, since it keeps the old declaration when the entry is gone. Only a
  // rebuilt list makes the form inherited again.
  if (std::shared_ptr<TOMForm> form = FormAtAddr()) form->OwnerType().ResetForms();
}

// --- TTypeModifier ---------------------------------------------------------------------

TTypeModifier::TTypeModifier(TOMGlobal& global, const TOMTypeAddr& addr) : global_(global) {
  std::shared_ptr<TOMType> type = global_.GetTypeByAddr(addr);
  if (!type) RaiseError("Тип не найден"_cp);
  // The address may lead through attributes, so this is the type reached at its end, not
  // necessarily addr.IDT.
  TypeId = type->Id;
  decl_.AssignOwn(type->LoadFormTypeDecl());
}

void TTypeModifier::Apply() {
  TCellPtr cell{decl_.SaveToCell()};
  Manager(global_).WriteClassDecl(TypeId, cell.get());
  // The reset also drops the cached default-form record, which LoadFormTypeDecl would otherwise go
  // on returning.
  if (std::shared_ptr<TOMType> type = global_.GetType(TypeId)) type->ResetForms();
}

// --- Lookups and creation --------------------------------------------------------------

std::shared_ptr<TOMForm> FindTypeForm(TOMGlobal& global, const TOMTypeAddr& addr,
                                      TFormType formType, TFormKind formKind) {
  std::shared_ptr<TOMType> type = global.GetTypeByAddr(addr);
  if (!type) return nullptr;
  for (const std::shared_ptr<TOMForm>& form : type->Forms()) {
    std::shared_ptr<const TFormDecl> decl = form->GetDecl();
    if (!decl || decl->Deleted) continue;
    if (formType != ftNone && decl->FormType != formType) continue;
    if (formKind != fkNone && decl->FormKind != formKind) continue;
    return form;
  }
  return nullptr;
}

namespace {

std::shared_ptr<TOMForm> DefaultFormInHierarchy(TOMType& type, int32_t purpose) {
  std::shared_ptr<TOMForm> form;
  switch (purpose) {
    case dfCreate: form = type.CreateObjectForm(); break;
    case dfModify: form = type.ModifyObjectForm(); break;
    case dfList: form = type.ObjectListForm(); break;
    case dfSelect: form = type.SelectObjectForm(); break;
    // Returns before DefaultForm could raise on the unknown purpose.
    default: return nullptr;
  }
  if (form) return form;
  // A form found here belongs to the ancestor: its OwnerType is not the type that was asked about.
  for (const std::shared_ptr<TOMType>& ancestor : DirectAncestors(type))
    if ((form = DefaultFormInHierarchy(*ancestor, purpose))) return form;
  return nullptr;
}

}  // namespace

std::shared_ptr<TOMForm> FindDefaultForm(TOMGlobal& global, const TOMTypeAddr& addr,
                                         int32_t purpose) {
  std::shared_ptr<TOMType> type = global.GetTypeByAddr(addr);
  if (!type) return nullptr;
  // A default set on a distant ancestor thus wins over a matching form of the type itself.
  if (std::shared_ptr<TOMForm> form = DefaultFormInHierarchy(*type, purpose)) return form;
  switch (purpose) {
    case dfCreate:
    case dfModify:
      return FindTypeForm(global, addr, ftClass, fkObject);
    case dfList:
    case dfSelect:
      return FindTypeForm(global, addr, ftClass, fkList);
    default:
      return nullptr;
  }
}

std::unique_ptr<TOMFormAddr> AddTypeForm(TOMGlobal& global, TOMType& type,
                                         std::string_view caption, TFormType formType,
                                         TFormKind formKind) {
  std::unique_ptr<TFormModifier> modifier = TFormModifier::CreateNew(global);
  modifier->TypeId = type.Id;
  modifier->Decl().Caption = caption;
  modifier->Decl().FormType = formType;
  modifier->Decl().FormKind = formKind;
  modifier->Apply();
  // The modifier's address dies with the modifier, so the caller gets a clone. The cast holds
  // because the cloned object is a TOMFormAddr.
  return std::unique_ptr<TOMFormAddr>(
      static_cast<TOMFormAddr*>(Clone(&modifier->GetAddr()).release()));
}

}  // namespace zn
