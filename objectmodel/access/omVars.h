// The variables of the object model: local variables, global variables and references
// to global variables. Their definitions belong to the metadata: the access object keeps
// them in slots by identifier (omGlobal.h) and stores them in the declaration's extension
// data, one node of named values per variable (ComponentSaver.h):
//
//   "SaveValue"  INT 0/1      published property of a global variable, always stored
//   "GUID"       raw cell     the 16 GUID bytes, always
//   "Deleted"    BOOL true    only when deleted; a deleted variable stores nothing more
//   "Name", "About"  STR      stored variables
//   "Type"       INT          stored variables: the IDT of the value type
//   "InitValue"  value cell   stored variables, when the initial value is not empty
//   "ValPhys"    INT          stored variables: the packed value physics
//   "GlobalVar"  INT          references: the identifier of the referenced variable, when set
//   "InitMode"   INT          references: 0 directly from the global variable, 1 from the
//                             environment
//
// Invariants: a variable keeps its identifier for life (deleting marks it, the slot
// stays). A stored variable names its value type by IDT and looks the entity up in the
// access object when asked, so emptying the type cache never leaves it with a stale
// entity. A reference answers every question from the variable it refers to and refuses
// to change it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Helpers.h"
#include "foundation/platform/Guid.h"
#include "objectmodel/access/omEntities.h"

namespace zn {

class TCustomValue;
class TOMGlobal;

// The base of the variables: an entity whose identifier is its slot among the access
// object's variables. The variable classes register themselves by name
// (RegisterOMVarClass, omGlobal.h); the extension data names them so.
class TOMCustomVar : public TOMEntity {
  ZN_CLASS(TOMCustomVar, TOMEntity)

 public:
  // A TOMVarAddr of the identifier.
  TOMAddr& CreateAddr() override;
  bool IsDeleted() const override { return Deleted; }
  // A new variable gets the next identifier of its access object.
  void Apply() override;
  // Marks the variable deleted; its slot and identifier stay.
  void Delete() override { Deleted = true; }
  // "<class>: "<name>" (<id>)".
  std::string GetText() const override;
  // The published properties, "GUID", and "Deleted" when set.
  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;

  virtual std::string GetName() const = 0;
  virtual void SetName(std::string_view name) = 0;
  // The value type; nil when none.
  virtual std::shared_ptr<TOMType> GetValueType() const = 0;
  virtual void SetValueType(const TOMType* type) = 0;
  virtual std::string GetAbout() const = 0;
  virtual void SetAbout(std::string_view about) = 0;
  // The packed value physics (foundation/ValuePhysic.h).
  virtual uint8_t GetValPhys() const = 0;
  virtual void SetValPhys(uint8_t phys) = 0;
  // After all variables are read: a reference finds the variable it refers to.
  virtual void ResolveReferences(TOMGlobal&) {}

  // The access object whose slots hold the variable (set when it is put into a slot);
  // nil: the process-wide one.
  TOMGlobal* Global = nullptr;
  TGUID GUID;
  bool Deleted = false;

 protected:
  // Global, else the process-wide access object; raises when there is none.
  TOMGlobal& OwnerGlobal() const;
};

// A variable that holds its own definition.
class TOMStoredVar : public TOMCustomVar {
  ZN_CLASS(TOMStoredVar, TOMCustomVar)

 public:
  TOMStoredVar();
  ~TOMStoredVar() override;

  std::string GetName() const override { return name_; }
  void SetName(std::string_view name) override { name_ = name; }
  std::shared_ptr<TOMType> GetValueType() const override;
  void SetValueType(const TOMType* type) override { valueTypeId_ = type ? type->Id : 0; }
  std::string GetAbout() const override { return about_; }
  void SetAbout(std::string_view about) override { about_ = about; }
  uint8_t GetValPhys() const override { return valPhys_; }
  void SetValPhys(uint8_t phys) override { valPhys_ = phys; }

  // The initial value, owned; nil when none.
  const TCustomValue* GetInitValue() const { return initValue_.get(); }
  // Takes the value over; the previous one is freed.
  void SetInitValue(std::unique_ptr<TCustomValue> value);
  int32_t ValueTypeId() const { return valueTypeId_; }

  void SaveToMaker(TObjMaker& maker) override;
  // Also logs the definition read on "ExtObjectModel".
  void LoadFromMaker(TObjMaker& maker) override;

 private:
  std::string name_;
  int32_t valueTypeId_ = 0;  // the IDT; 0 none
  std::unique_ptr<TCustomValue> initValue_;
  std::string about_;
  uint8_t valPhys_ = 0;
};

class TOMLocalVar : public TOMStoredVar {
  ZN_CLASS(TOMLocalVar, TOMStoredVar)
};

class TOMGlobalVar : public TOMStoredVar {
  ZN_CLASS(TOMGlobalVar, TOMStoredVar)

 public:
  // Published: the content is kept between working sessions.
  bool SaveValue = false;
};

// A reference to a global variable.
class TOMRefVar : public TOMCustomVar {
  ZN_CLASS(TOMRefVar, TOMCustomVar)

 public:
  enum : uint8_t { imDirect = 0, imEnvironment = 1 };

  // Empty, nil or 0 without a referenced variable.
  std::string GetName() const override;
  std::shared_ptr<TOMType> GetValueType() const override;
  std::string GetAbout() const override;
  uint8_t GetValPhys() const override;
  // Refused: "Нельзя менять ... через ссылку".
  void SetName(std::string_view name) override;
  void SetValueType(const TOMType* type) override;
  void SetAbout(std::string_view about) override;
  void SetValPhys(uint8_t phys) override;

  // "<class>: "<name>" (<id>) GV: <the referenced variable's text or [nil]>".
  std::string GetText() const override;
  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;
  // The stored identifier's variable of the access object, which must be global (another
  // class raises EInvalidCast); nothing for identifier 0.
  void ResolveReferences(TOMGlobal& global) override;

  const std::shared_ptr<TOMGlobalVar>& GetGlobalVar() const { return globalVar_; }
  void SetGlobalVar(std::shared_ptr<TOMGlobalVar> var);
  // The identifier read from storage; 0 when none.
  int32_t GlobalVarId() const { return globalVarId_; }

  uint8_t InitMode = imDirect;

 private:
  std::shared_ptr<TOMGlobalVar> globalVar_;
  int32_t globalVarId_ = 0;
};

// A variable made by the designer's flow (the entity constructor): new, with a new GUID.
// Apply puts it into its access object's slots.
template <typename T>
std::shared_ptr<T> NewOMVar() {
  auto var = std::make_shared<T>();
  var->IsNew = true;
  var->GUID = NewGUID();
  return var;
}

// The three classes under the names the extension data uses, in the order the reader
// tries them, and the global variable's published property.
void RegisterOMVars();
void UnregisterOMVars();

}  // namespace zn
