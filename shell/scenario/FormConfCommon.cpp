/*
 * Reads, writes, compares, deletes and copies forms kept as cells in the form configurations of a
 * TOMGlobal. Calls first obtain the manager, which must be open. Single items mostly pass through
 * the manager by configuration text, while type declarations and the search through ancestors use
 * the store of a configuration already found. Deleting and copying a form end by resetting the
 * type's forms, so that it does not go on with what it read before.
 */
#include "shell/scenario/FormConfCommon.h"

#include <algorithm>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omEntityView.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"

namespace zn {

namespace {

TFRConfManager& Manager(TOMGlobal& global) {
  TFRConfManager* manager = global.FormConfigurations();
  if (manager == nullptr) RaiseError("Конфигурации форм не открыты"_cp);
  return *manager;
}

TFormKey KeyOf(const TOMFormAddr& addr) {
  return MakeFormKey(addr.IDT, addr.GUID);
}

// A type the global object does not know has no forms to reset, so it is passed over silently.
void ResetTypeForms(TOMGlobal& global, int32_t idt) {
  if (std::shared_ptr<TOMType> type = global.GetType(idt)) type->ResetForms();
}

// The depth-first search of ReadInheritedFormItem; the steps left bound a walk that an
// inheritance cycle of damaged metadata would not end.
PCell ReadInheritedWithin(TFRConfiguration& conf, TFREntryKind kind, const TType& type,
                          const TGUID& guid, int32_t stepsLeft) {
  if (PCell cell = conf.Store->ReadEntry(kind, MakeFormKey(type.IDT, guid), conf.GUID))
    return cell;
  // Tested after the type's own read, so a budget of 0 still reads this type but none of its
  // ancestors. The caller starts with the number of types: in a chain of 3 types only 2 steps are
  // needed, so an acyclic chain is never cut short.
  if (stepsLeft <= 0) return nullptr;
  const TTypeList& ancestors = type.Ancestors();
  // The ancestor list is numbered from 1, and its order decides which ancestor wins when several
  // hold the item.
  for (int32_t i = 1; i <= ancestors.Count(); ++i) {
    const TType* ancestor = ancestors.GetItem(i);
    if (ancestor == nullptr) continue;
    if (PCell cell = ReadInheritedWithin(conf, kind, *ancestor, guid, stepsLeft - 1))
      return cell;
  }
  return nullptr;
}

// The target's default forms gain every purpose that names the form in the source.
void CopyDefaultForms(TOMGlobal& global, TFRConfiguration& source, std::string_view target,
                      const TOMFormAddr& addr) {
  TCellPtr sourceCell(source.Store->ReadClassDecl(addr.IDT, source.GUID));
  if (!sourceCell) return;
  TFormTypeDecl from;
  from.ReadFromCell(sourceCell.get());
  TFRConfiguration* to = Manager(global).FindConfiguration(target);
  if (to == nullptr) {
    TSysLog::WriteTo("FormResMan",
                     "Сохранение формы проигнорировано, т.к. её конфигурация была удалена"_cp);
    return;
  }
  // Starts from the target's own declaration when there is one, so that purposes not taken from
  // the source keep their forms.
  TFormTypeDecl decl;
  if (TCellPtr targetCell{to->Store->ReadClassDecl(addr.IDT, to->GUID)})
    decl.ReadFromCell(targetCell.get());
  bool set = false;
  // Only a purpose that names this form is carried over. If the source has F for creating and
  // listing and the target has G for modifying, copying F leaves the target with F, F and G for
  // those three.
  const auto take = [&](const TGUID& purpose, TGUID& slot) {
    if (purpose == addr.GUID) {
      slot = addr.GUID;
      set = true;
    }
  };
  take(from.CreateForm, decl.CreateForm);
  take(from.ModifyForm, decl.ModifyForm);
  take(from.ListForm, decl.ListForm);
  take(from.SelectForm, decl.SelectForm);
  // A form that serves no default purpose in the source causes no write, so the target does not
  // gain a declaration merely by receiving the form.
  if (!set) return;
  TCellPtr cell(decl.SaveToCell());
  to->Store->WriteClassDecl(addr.IDT, cell.get(), to->GUID);
}

}  // namespace

std::unique_ptr<TFormDecl> LoadFormDecl(TOMGlobal& global, std::string_view conf,
                                        const TOMFormAddr& addr) {
  TCellPtr cell(Manager(global).ReadEntry(ekDecl, KeyOf(addr), conf));
  if (!cell) return nullptr;
  auto decl = std::make_unique<TFormDecl>();
  decl->ReadFromCell(cell.get());
  return decl;
}

std::unique_ptr<TFormHistory> LoadFormHistory(TOMGlobal& global, std::string_view conf,
                                              const TOMFormAddr& addr) {
  TCellPtr cell(Manager(global).ReadEntry(ekHistory, KeyOf(addr), conf));
  if (!cell) return nullptr;
  auto history = std::make_unique<TFormHistory>();
  history->LoadFromCell(cell.get());
  return history;
}

std::unique_ptr<TFormTypeDecl> LoadFormTypeDecl(TOMGlobal& global, std::string_view conf,
                                                int32_t idt) {
  // Class declarations are stored by type id alone and are read from the store, hence the
  // configuration is looked up first for its Store and GUID.
  TFRConfiguration& configuration = Manager(global).FindConfigurationOrRaise(conf);
  TCellPtr cell(configuration.Store->ReadClassDecl(idt, configuration.GUID));
  if (!cell) return nullptr;
  auto decl = std::make_unique<TFormTypeDecl>();
  decl->ReadFromCell(cell.get());
  return decl;
}

void SaveFormTypeDecl(TOMGlobal& global, std::string_view conf, int32_t idt,
                      const TFormTypeDecl& decl) {
  TFRConfiguration& configuration = Manager(global).FindConfigurationOrRaise(conf);
  TCellPtr cell(decl.SaveToCell());
  configuration.Store->WriteClassDecl(idt, cell.get(), configuration.GUID);
}

// Missing parts become empty text while the dot stays: an unknown type with a form captioned "X"
// gives ".X", and with neither found the result is ".".
std::string FormDisplayName(TOMGlobal& global, std::string_view conf, const TOMFormAddr& addr) {
  std::unique_ptr<TFormDecl> decl = LoadFormDecl(global, conf, addr);
  std::shared_ptr<TOMType> type = global.GetType(addr.IDT);
  const std::string typeName = type ? type->Decl()->Name : std::string();
  const std::string caption = decl ? FormCaption(addr.IDT, *decl, &global) : std::string();
  return Format("%s.%s", {typeName, caption});
}

void DeleteFormFromConfiguration(TOMGlobal& global, std::string_view conf,
                                 const TOMFormAddr& addr) {
  TFRConfManager& manager = Manager(global);
  // Only this configuration's entries under the form's own type are removed; an item of the same
  // GUID under an ancestor type remains and can still be found by ReadInheritedFormItem.
  for (TFREntryKind kind : {ekDecl, ekRes, ekHistory}) manager.DeleteEntry(kind, KeyOf(addr), conf);
  ResetTypeForms(global, addr.IDT);
}

uint8_t CompareFormHistories(TOMGlobal& global, std::string_view confA, std::string_view confB,
                             const TOMFormAddr& addr) {
  TFRConfManager& manager = Manager(global);
  const auto hasDecl = [&](std::string_view conf) {
    TCellPtr cell(manager.ReadEntry(ekDecl, KeyOf(addr), conf));
    return cell != nullptr;
  };
  std::unique_ptr<TFormHistory> a = LoadFormHistory(global, confA, addr);
  // A missing history alone does not tell whether the form exists, so the declaration is read only
  // in that case to choose between the two answers.
  if (!a) return hasDecl(confA) ? fhcNoHistory : fhcNoForm;
  std::unique_ptr<TFormHistory> b = LoadFormHistory(global, confB, addr);
  if (!b) return hasDecl(confB) ? fhcNoHistory : fhcNoForm;
  // Records are compared from the first onwards over the shorter length, and only then do the
  // counts decide. With 3 records in A and 5 in B, the first 3 the same, the result is fhcAOlder;
  // a difference in any of those 3 gives fhcDifferent whatever the counts.
  const int32_t common = std::min(a->Count(), b->Count());
  for (int32_t i = 0; i < common; ++i)
    if (!SameHistoryRec(a->GetRec(i), b->GetRec(i))) return fhcDifferent;
  if (a->Count() == b->Count()) return fhcEqual;
  return a->Count() > b->Count() ? fhcANewer : fhcAOlder;
}

PCell ReadInheritedFormItem(TOMGlobal& global, TFREntryKind kind, const TOMFormAddr& addr,
                            std::string_view conf) {
  TFRConfiguration& configuration = Manager(global).FindConfigurationOrRaise(conf);
  TDeclaration* declaration = global.GetDeclaration();
  const TType* type = declaration != nullptr && declaration->Types().HasIDT(addr.IDT)
                          ? declaration->GetType(addr.IDT)
                          : nullptr;
  // Without a declared type there are no ancestors to walk, so only the form's own entry is tried.
  if (type == nullptr)
    return configuration.Store->ReadEntry(kind, KeyOf(addr), configuration.GUID);
  return ReadInheritedWithin(configuration, kind, *type, addr.GUID,
                             declaration->Types().Count());
}

void CopyFormToConfiguration(TOMGlobal& global, std::string_view source,
                             std::string_view target, const TOMFormAddr& addr,
                             bool withoutHistory) {
  TFRConfManager& manager = Manager(global);
  TFRConfiguration& from = manager.FindConfigurationOrRaise(source);
  for (TFREntryKind kind : {ekDecl, ekRes, ekHistory}) {
    if (kind == ekHistory && withoutHistory) continue;
    // The search covers ancestors, so an inherited item becomes the target's own entry under the
    // form's type. Passing from.GUID rather than the source text keeps to the configuration
    // already found.
    TCellPtr cell(ReadInheritedFormItem(global, kind, addr, from.GUID));
    // An item found nowhere in the source is not written, and nothing here removes the target's
    // existing one.
    if (!cell) continue;
    // The inflated cell is made before reset releases the compressed one it is made from.
    if (kind == ekRes && withoutHistory && CellGetType(cell.get()) == CELL_COMPRESSED)
      cell.reset(CellDecompress(cell.get()));
    manager.WriteEntry(kind, KeyOf(addr), target, cell.get());
  }
  // The reset comes last, after the items and the default forms are written, so the type rereads
  // both.
  CopyDefaultForms(global, from, target, addr);
  ResetTypeForms(global, addr.IDT);
}

}  // namespace zn
