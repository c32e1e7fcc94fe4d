// Forms of types, and the modifiers through which the designer changes them.
//
// A type lists its own forms and inherits its ancestors'. The forms live in the form
// configurations (omFormConf.h): a configuration holds a form's declaration ("decl"),
// resource ("res") and history under the key (IDT of the declaring type, form GUID), and
// a derived configuration overrides what its ancestors hold. A type's list is built on
// first use from the configuration chain and then from each direct ancestor, depth
// first: an entry is listed once, so a type's own (or redefined) form hides the
// ancestor's of the same GUID. Forms are sorted by their declarations' Order and get
// their 1-based positions as Ids.
//
// An inherited form has no declaration of its own (Decl is nothing); GetDecl finds the
// nearest ancestor form of the same GUID. A redefined form has its own declaration in a
// configuration and a base form on an ancestor.
//
// Forms exist only while the access object holds a form-configuration manager (the
// designer's and the client's modes), and they are read and changed by the thread that
// opened it, as the manager is. A type's list and default-form record are still swapped
// in and out under the access object's cache lock, since emptying the type cache may
// come from any thread; a list handed out is a snapshot that stays whole when the list
// is reset. Declarations are handed out as shared, immutable snapshots (a re-read
// replaces the snapshot), so a held declaration outlives a reset and never changes
// under its holder.
//
// Modifiers are short-lived: made, used once and freed inside a metadata change. Every
// refusal of a modifier is raised before anything is written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Cells.h"
#include "foundation/platform/Guid.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omFormDecl.h"

namespace zn {

class TFRConfiguration;
class TOMFormAddr;
class TOMGlobal;
class TOMTypeAddr;

class TOMForm : public TOMEntity {
  ZN_CLASS(TOMForm, TOMEntity)

 public:
  // ConfGUID is the configuration's GUID (nil: empty); then LoadDecl.
  TOMForm(std::shared_ptr<TOMType> ownerType, const TFRConfiguration* configuration,
          const TGUID& guid);

  TOMAddr& CreateAddr() override;
  // The Deleted flag of GetDecl (false without one).
  bool IsDeleted() const override;
  // "Form=%s(%d).%s(%d) T=%s K=%s".
  std::string GetText() const override;
  // A form modifier over the form's address deletes it; the caller holds a metadata
  // change open.
  void Delete() override;

  TOMType& OwnerType() const { return *ownerType_; }
  const TGUID& GUID() const { return guid_; }
  const std::string& ConfGUID() const { return confGUID_; }

  // Reads the declaration entry of the form's key from ConfGUID's configuration; when
  // there is none the declaration stays as it was. "Неверный GUID конфигурации" when that
  // configuration no longer exists.
  void LoadDecl();
  // ConfGUID becomes the current configuration's; LoadDecl.
  void ReloadDecl();

  // The own declaration, else the first found among the direct ancestors' forms of the
  // same GUID (in the ancestor order, recursively); nothing when none.
  std::shared_ptr<const TFormDecl> GetDecl() const;
  // No declaration of its own.
  bool IsInherited() const;
  // The form with the same GUID on the first direct ancestor of the owner type that
  // has one (one level only); nothing when none.
  std::shared_ptr<TOMForm> GetBaseForm() const;
  // There is a base form and the form has its own declaration.
  bool IsRedefined() const;
  // The nearest form, from this one along the base forms, with its own declaration;
  // nothing when an inherited form has no base.
  std::shared_ptr<TOMForm> GetOwnerForm();
  bool IsConstructDesktop() const;

  // The resource cell (the caller owns it), through the owner form for an inherited
  // form; nil when none is stored.
  PCell ReadResource();
  // Takes the cell over. Stores it as the resource (through the owner form for an
  // inherited form) and appends a history record unless the last one already has the
  // resource's checksum.
  void WriteResource(PCell cell);
  // Redefine when set, Unredefine when cleared; nothing when the flag equals
  // IsRedefined.
  void SetRedefined(bool flag);

 private:
  friend class TOMType;
  std::shared_ptr<TOMType> ownerType_;
  std::shared_ptr<const TFormDecl> decl_;  // nothing for an inherited form
  TGUID guid_;
  std::string confGUID_;
};

// Creates, changes, deletes, redefines and un-redefines one form.
class TFormModifier {
 public:
  // Over an existing form: TypeId and the GUID from the address, then Load. A form
  // that does not exist is refused with "Форма не найдена".
  TFormModifier(TOMGlobal& global, const TOMFormAddr& addr);
  // A new form: a new GUID, Order now, the current configuration. The caller sets
  // TypeId, the caption, the form type and kind, then calls Apply.
  static std::unique_ptr<TFormModifier> CreateNew(TOMGlobal& global);
  ~TFormModifier();
  TFormModifier(const TFormModifier&) = delete;
  TFormModifier& operator=(const TFormModifier&) = delete;

  // The address (TypeId, the GUID), kept by the modifier.
  const TOMFormAddr& GetAddr();
  TFormDecl& Decl() { return decl_; }

  // Writes the declaration into the modifier's configuration. "Нельзя изменить
  // свойства унаследованной формы" for an inherited form.
  void Apply();
  // Marks the declaration deleted, applies it and drops the resource and history.
  void Delete();
  // Copies the inherited form's declaration, resource and history into the current
  // configuration as an own form of the type.
  void Redefine();
  // Removes the redefinition: the form is inherited again.
  void Unredefine();

  int32_t TypeId = 0;
  bool IsNew = false;
  bool IsInheritedForm = false;
  bool IsRedefinedForm = false;

 private:
  explicit TFormModifier(TOMGlobal& global);
  void Load();
  std::shared_ptr<TOMForm> FormAtAddr();
  // The configuration that receives the declaration; "Неверный GUID конфигурации" when
  // the form's configuration no longer exists.
  TFRConfiguration& TargetConfiguration() const;

  TOMGlobal& global_;
  std::unique_ptr<TOMFormAddr> addr_;
  TFormDecl decl_;
  // The configuration, kept by GUID: it may be deleted while the modifier lives.
  bool hasConfiguration_ = false;
  std::string configurationGUID_;
};

// Sets the default forms of one type in the current configuration.
class TTypeModifier {
 public:
  // The type of the address, then Load: the type's own default forms (those taken
  // over from parent configurations stay empty). A missing type is refused with "Тип не
  // найден".
  TTypeModifier(TOMGlobal& global, const TOMTypeAddr& addr);

  // The record to edit: put a form's GUID into one of the four slots, then Apply.
  TFormTypeDecl& Decl() { return decl_; }
  // Writes the record as the type's class declaration of the current configuration and
  // makes the type read its forms again.
  void Apply();

  int32_t TypeId = 0;

 private:
  TOMGlobal& global_;
  TFormTypeDecl decl_;
};

// The default-form purposes of FindDefaultForm.
enum : int32_t { dfCreate = 0, dfModify = 1, dfList = 2, dfSelect = 3 };

// The first form of the address's type, in list order, that exists, is not deleted and
// has the form type (unless ftNone) and the form kind (unless fkNone); nothing when none.
std::shared_ptr<TOMForm> FindTypeForm(TOMGlobal& global, const TOMTypeAddr& addr,
                                      TFormType formType, TFormKind formKind);
// The type's default form of the purpose, else the ancestors' (depth first, in the
// ancestor order), else the first live class form of the kind (object for creating and
// modifying, list for listing and selecting); nothing for another purpose.
std::shared_ptr<TOMForm> FindDefaultForm(TOMGlobal& global, const TOMTypeAddr& addr,
                                         int32_t purpose);
// A new form of the type; a copy of its address, owned by the caller. The caller holds a
// metadata change open.
std::unique_ptr<TOMFormAddr> AddTypeForm(TOMGlobal& global, TOMType& type,
                                         std::string_view caption, TFormType formType,
                                         TFormKind formKind);

}  // namespace zn
