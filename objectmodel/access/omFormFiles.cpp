/*
 * Moves forms between applications through files. TAddrConverter rewrites one address between the
 * numbers of the current declaration and UIDs, and ConvertCellAddrs applies it to the addresses
 * stored in a value block. ExportForm writes the form's description, the declaration's GUID and
 * the converted resource to a file; ImportForm compares that GUID with the current declaration's
 * to choose whether addresses are resolved, then writes the resource into a form inside a metadata
 * change. The remaining functions keep a form's resource as a loose file, which ExportForm prefers
 * to the stored one.
 */
#include "objectmodel/access/omFormFiles.h"

#include <exception>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Helpers.h"
#include "foundation/ObjectMaker.h"
#include "foundation/StartDir.h"
#include "foundation/Values.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omFormDecl.h"
#include "objectmodel/access/omForms.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

namespace {

enum : uint8_t { kindType = 1, kindAttr = 2, kindForm = 10 };

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }
std::string ElemText(int32_t elem) { return elem != 0 ? Format(":%d", {elem}) : std::string(); }

[[noreturn]] void RaiseUnsupported() { RaiseError("Неподдерживаемый тип адреса"_cp); }
[[noreturn]] void RaiseNamesNothing() { RaiseError("Адрес не указывает на сущность"_cp); }

bool HasUIDForm(const TOMAddr& addr) {
  const uint8_t kind = addr.ValueKind();
  return kind == kindType || kind == kindAttr || kind == kindForm;
}

TDeclaration& Declaration(TOMGlobal& global) {
  TDeclaration* declaration = global.GetDeclaration();
  if (declaration == nullptr) RaiseError("Нет метаданных"_cp);
  return *declaration;
}

// Record IDA of the type's attribute map; nil for a hole or beyond the map.
TAttr* AttrAt(const TType* type, int32_t ida) {
  // The range test comes before isHole, so the map is asked only about an IDA the type has. A null
  // type is accepted, which lets a path that has run out of types fail here as an unknown
  // attribute.
  if (type == nullptr || !type->HasIDA(ida) || type->Attrs()->isHole(ida)) return nullptr;
  return type->Attrs()->GetAttr(ida);
}

TType& TypeByUID(const TDeclaration& declaration, int32_t uid) {
  auto* type = dynamic_cast<TType*>(declaration.EntityByUID(uid));
  if (type == nullptr) RaiseError("Не удалось найти тип по UID"_cp);
  return *type;
}

// The attribute of the UID, which must be the type's own record at its IDA.
TAttr& AttrByUID(const TDeclaration& declaration, const TType* type, int32_t uid) {
  auto* attr = dynamic_cast<TAttr*>(declaration.EntityByUID(uid));
  if (attr == nullptr) RaiseError("Не найден атрибут по UID"_cp);
  // The lookup by UID covers the whole declaration, so the record at that IDA in this type must be
  // the very same object; an attribute of another type is refused even if its IDA exists here too.
  if (AttrAt(type, attr->IDA) != attr) RaiseError("Атрибут не найден в классе"_cp);
  return *attr;
}

// The entity type the address's path ends in, with the readable text of the way there;
// nil when a step names nothing.
std::shared_ptr<TOMType> WalkTypeText(TOMGlobal& global, const TOMTypeAddr& addr,
                                      std::string& text) {
  std::shared_ptr<TOMType> type = global.GetType(addr.IDT);
  if (!type) return nullptr;
  text = Quoted(type->Decl()->Name);
  for (int32_t n = 1; n <= addr.StepCount(); ++n) {
    const TOMAddrStep& step = addr.GetStep(n);
    std::shared_ptr<TOMAttr> attr = type->GetAttr(step.IDA);
    if (!attr) return nullptr;
    // A step through an atom attribute adds no text and leaves the type as it is, so the next step
    // is looked up in the same type.
    if (!attr->IsObjectAttr()) continue;
    TOMType* target = attr->Target();
    if (target == nullptr) return nullptr;
    text += "-" + Quoted(target->Decl()->Name) + ElemText(step.Elem);
    type = std::static_pointer_cast<TOMType>(target->shared_from_this());
  }
  return type;
}

// IDT and the steps' IDAs become UIDs; answers the declaration type the path ends in.
TType* TypePartToUIDs(const TDeclaration& declaration, TOMTypeAddr& addr) {
  // Lookups go by the old numbers, so the type and each attribute are found before their number is
  // overwritten. A failure midway leaves the address half converted; ToUIDAddr therefore passes in
  // its copy, not the caller's address.
  TType* type = declaration.GetType(addr.IDT);
  if (type == nullptr) RaiseNamesNothing();
  addr.IDT = type->UID;
  for (int32_t n = 1; n <= addr.StepCount(); ++n) {
    TOMAddrStep& step = addr.GetStep(n);
    TAttr* attr = AttrAt(type, step.IDA);
    if (attr == nullptr) RaiseNamesNothing();
    step.IDA = attr->UID;
    type = attr->GetRefType();
  }
  return type;
}

TType* TypePartFromUIDs(const TDeclaration& declaration, TOMTypeAddr& addr) {
  TType* type = &TypeByUID(declaration, addr.IDT);
  addr.IDT = type->IDT;
  for (int32_t n = 1; n <= addr.StepCount(); ++n) {
    TOMAddrStep& step = addr.GetStep(n);
    TAttr& attr = AttrByUID(declaration, type, step.IDA);
    step.IDA = attr.IDA;
    type = attr.GetRefType();
  }
  return type;
}

std::unique_ptr<TOMAddr> CloneAddr(const TOMAddr& addr) {
  return std::unique_ptr<TOMAddr>(static_cast<TOMAddr*>(Clone(&addr).release()));
}

std::string LooseFormsFolder() { return ConcatPath(GetStartDir(), "Forms"); }

}  // namespace

// --- Texts -----------------------------------------------------------------------------

std::string TAddrConverter::TypeAddrText(const TOMTypeAddr& addr) {
  if (!TOMAddr::IsValid(&addr)) return "";
  std::string text;
  // WalkTypeText may stop with part of the text already written, so the text counts only when a
  // type came back.
  return WalkTypeText(global_, addr, text) ? text : "";
}

std::string TAddrConverter::AttrAddrText(const TOMAttrAddr& attrAddr) {
  if (!TOMAddr::IsValid(&attrAddr)) return "";
  std::string text;
  std::shared_ptr<TOMType> type = WalkTypeText(global_, attrAddr, text);
  std::shared_ptr<TOMAttr> attr = type ? type->GetAttr(attrAddr.IDA) : nullptr;
  if (!attr) return "";
  if (attr->IsObjectAttr()) {
    if (attr->Target() == nullptr) return "";
    text += ".@" + Quoted(attr->Target()->Decl()->Name);
  } else {
    text += "." + Quoted(attr->Decl()->Name);
  }
  return text + ElemText(attrAddr.Elem);
}

std::string TAddrConverter::FormAddrText(const TOMFormAddr& addr) {
  if (!TOMAddr::IsValid(&addr)) return "";
  std::shared_ptr<TOMForm> form = global_.GetForm(addr);
  std::shared_ptr<const TFormDecl> decl = form ? form->GetDecl() : nullptr;
  if (!decl) return "";
  const std::string shown = decl->Caption.empty() ? GUIDToHex(addr.GUID) : decl->Caption;
  return form->OwnerType().Decl()->Name + "." + Quoted(shown);
}

// --- Conversion ------------------------------------------------------------------------

std::unique_ptr<TOMAddr> TAddrConverter::ToUIDAddr(const TOMAddr& addr) {
  if (!HasUIDForm(addr)) RaiseUnsupported();
  const TDeclaration& declaration = Declaration(global_);
  std::unique_ptr<TOMAddr> copy = CloneAddr(addr);
  std::string text;
  if (addr.ValueKind() == kindForm) {
    auto& form = static_cast<TOMFormAddr&>(*copy);
    // The text is made first, while the copy still holds the numbers of this declaration: once
    // they are UIDs, the lookups behind the text would no longer find the entity. An empty text
    // also serves as the test that the address names something.
    text = FormAddrText(form);
    if (text.empty()) RaiseNamesNothing();
    form.IDT = declaration.GetType(form.IDT)->UID;
  } else {
    auto& type = static_cast<TOMTypeAddr&>(*copy);
    text = addr.ValueKind() == kindType ? TypeAddrText(type)
                                        : AttrAddrText(static_cast<TOMAttrAddr&>(type));
    if (text.empty()) RaiseNamesNothing();
    TType* end = TypePartToUIDs(declaration, type);
    if (addr.ValueKind() == kindAttr) {
      auto& attrAddr = static_cast<TOMAttrAddr&>(type);
      // The attribute is looked up in the type the steps lead to, still by its old IDA;
      // TypePartToUIDs changed only IDT and the steps.
      TAttr* attr = AttrAt(end, attrAddr.IDA);
      if (attr == nullptr) RaiseNamesNothing();
      attrAddr.IDA = attr->UID;
    }
  }
  copy->Text = std::move(text);
  copy->IsText = true;
  return copy;
}

std::unique_ptr<TOMAddr> TAddrConverter::FromUIDAddr(const TOMAddr& addr) {
  if (!HasUIDForm(addr)) RaiseUnsupported();
  const TDeclaration& declaration = Declaration(global_);
  std::unique_ptr<TOMAddr> copy = CloneAddr(addr);
  if (addr.ValueKind() == kindForm) {
    auto& form = static_cast<TOMFormAddr&>(*copy);
    const TType& type = TypeByUID(declaration, form.IDT);
    std::shared_ptr<TOMType> entity = global_.GetType(type.IDT);
    // The GUID needs no conversion, but the type found by UID must own a form with that GUID here.
    if (!entity || !entity->FindFormByGUID(form.GUID))
      RaiseError("Не удалось найти форму по UID"_cp);
    form.IDT = type.IDT;
  } else {
    auto& type = static_cast<TOMTypeAddr&>(*copy);
    TType* end = TypePartFromUIDs(declaration, type);
    if (addr.ValueKind() == kindAttr) {
      auto& attrAddr = static_cast<TOMAttrAddr&>(type);
      attrAddr.IDA = AttrByUID(declaration, end, attrAddr.IDA).IDA;
    }
  }
  copy->IsText = false;
  copy->Text.clear();
  return copy;
}

PCell ProcessFormValues(PCell cell, const TCellValueProc& proc) {
  return TransformCellValues(cell, proc);
}

PCell ConvertCellAddrs(TOMGlobal& global, PCell block, int32_t mode) {
  if (mode < 0 || mode > 2) RaiseError("CASE OUT OF RANGE: Mode");
  TAddrConverter converter(global);
  return ProcessFormValues(block, [&](TCustomValue& value, PCell& result) {
    auto* addr = dynamic_cast<TOMAddr*>(&value);
    // Mode 0 takes addresses with IsText clear and mode 1 those with it set: in mode 1 a parsed
    // address gives false != true and is left alone. Values that are no addresses, and everything
    // in mode 2, keep their cells too.
    if (addr == nullptr || mode == 2 || addr->IsText != (mode == 1)) return;
    // A text address keeps its place in mode 0, and a parsed one in mode 1.
    try {
      std::unique_ptr<TOMAddr> converted =
          mode == 0 ? converter.ToUIDAddr(*addr) : converter.FromUIDAddr(*addr);
      // Assigned only after the conversion succeeded, so a failure in mode 1 leaves the preset
      // marker and the child stays as it was; in mode 0 the handler replaces the marker by null,
      // which empties the child.
      result = SaveToCell(converted.get());
    } catch (const std::exception&) {
      // An address without a UID form leaves its child empty; one that cannot be
      // resolved stays a text address.
      if (mode == 0) result = nullptr;
    }
  });
}

PCell AddrsToUIDs(TOMGlobal& global, PCell block) { return ConvertCellAddrs(global, block, 0); }

PCell AddrsFromUIDs(TOMGlobal& global, PCell block, int32_t mode) {
  if (mode != 1 && mode != 2) RaiseError("CASE OUT OF RANGE: Mode");
  return ConvertCellAddrs(global, block, mode);
}

// --- Form files ------------------------------------------------------------------------

void ExportForm(TOMGlobal& global, const TOMFormAddr& formAddr, std::string_view fileName) {
  std::shared_ptr<TOMForm> form = global.GetForm(formAddr);
  std::shared_ptr<const TFormDecl> decl = form ? form->GetDecl() : nullptr;
  if (!decl) RaiseError("Форма не найдена"_cp);
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  maker->WriteStr(1, decl->Caption);
  maker->WriteInt(2, decl->FormType);
  maker->WriteInt(3, decl->FormKind);
  // ImportForm compares this GUID with its own declaration's to decide whether the UIDs in the
  // resource can be resolved.
  maker->WriteStr(5, Declaration(global).GUID);

  TCellPtr resource;
  if (FormResourceFileExists(form->GUID())) {
    resource.reset(LoadFormResourceFile(form->GUID()));
    ShowInfoNotice("Внимание! Ресурс формы экспортирован из файла"_cp);
  } else {
    resource.reset(form->ReadResource());
  }
  // Child 4 holds a plain cell object, so a compressed resource is inflated first. CellDecompress
  // has made the new cell before reset frees the old one it reads from.
  if (resource && CellGetType(resource.get()) == CELL_COMPRESSED)
    resource.reset(CellDecompress(resource.get()));
  // A form without a resource gives a file without child 4, which ImportForm accepts.
  if (resource) {
    TCellPtr converted{AddrsToUIDs(global, resource.get())};
    maker->WriteObj(4, converted.get());
    converted.release();
  }
  maker->SaveToFile(fileName);
}

std::shared_ptr<TOMForm> ImportForm(TOMGlobal& global, const TOMTypeAddr& typeAddr,
                                    std::string_view fileName, const TOMFormAddr* target) {
  std::unique_ptr<TObjMaker> file = TObjMaker::CreateOn(nullptr, true);
  file->LoadFromFile(fileName);
  // The same declaration GUID gives mode 1, and the UIDs are turned back into numbers. Any other
  // GUID gives mode 2: the UIDs belong to another declaration, so the addresses stay text
  // addresses with their readable texts.
  const int32_t mode = file->ReadStr(5) == Declaration(global).GUID ? 1 : 2;
  const auto fileType = static_cast<TFormType>(file->ReadInt(2));
  const auto fileKind = static_cast<TFormKind>(file->ReadInt(3));
  TCellPtr resource;
  // Converted before the metadata change starts, so an error up to this point has nothing to
  // cancel. The result is a block of its own, independent of the cell held by the file's maker.
  if (PCell stored = file->GetCell(4)) resource.reset(AddrsFromUIDs(global, stored, mode));

  // From here on an exception, the abort after a refused question included, reaches the catch
  // below, which cancels the change and passes the exception on.
  global.BeginMetaChange();
  try {
    std::shared_ptr<TOMForm> form;
    if (target != nullptr) {
      form = global.GetForm(*target);
      std::shared_ptr<const TFormDecl> decl = form ? form->GetDecl() : nullptr;
      if (!decl) RaiseError("Форма не найдена"_cp);
      // The question comes only when type or kind differs. After consent only the resource is
      // replaced: the target keeps its own caption, type and kind.
      if ((fileType != decl->FormType || fileKind != decl->FormKind) &&
          !AskConfirmation("Импорт ресурса"_cp,
                           "Не совпадают типы импортируемой и существующей форм.\r\nПродолжить ?"_cp))
        Abort();
    } else {
      std::shared_ptr<TOMType> type = global.GetTypeByAddr(typeAddr);
      if (!type) RaiseError("Тип не найден"_cp);
      std::unique_ptr<TFormModifier> modifier = TFormModifier::CreateNew(global);
      modifier->TypeId = type->Id;
      modifier->Decl().Caption = file->ReadStr(1);
      modifier->Decl().FormType = fileType;
      modifier->Decl().FormKind = fileKind;
      // Apply has to come before GetForm, which finds the new form by the address the modifier
      // gives.
      modifier->Apply();
      form = global.GetForm(modifier->GetAddr());
      if (!form) RaiseError("Форма не найдена"_cp);
    }
    // A file without child 4 leaves the form's resource untouched. The file carries the resource
    // uncompressed, so it is compressed again for storing.
    if (resource) form->WriteResource(CellCompress(resource.get(), CELL_COMPRESSED));
    global.EndMetaChange();
    return form;
  } catch (...) {
    global.CancelMetaChange();
    throw;
  }
}

// --- Loose resource files --------------------------------------------------------------

std::string FormResourceFileName(const TGUID& guid) {
  return ConcatPath(LooseFormsFolder(), GUIDToHex(guid) + ".fr");
}

bool FormResourceFileExists(const TGUID& guid) { return FileExists(FormResourceFileName(guid)); }

PCell LoadFormResourceFile(const TGUID& guid) {
  const std::string name = FormResourceFileName(guid);
  return FileExists(name) ? CellLoadFromFile(name) : nullptr;
}

void SaveFormResourceFile(const TGUID& guid, PCell cell) {
  // Taken over first, so the cell is freed whichever of the later steps throws.
  TCellPtr owned(cell);
  const std::string folder = LooseFormsFolder();
  if (!ForceDirectories(folder))
    RaiseError(Format("Не удалось создать папку: %s"_cp, {folder}));
  CellSaveToFile(owned.get(), FormResourceFileName(guid));
}

}  // namespace zn
