// Entity property records: detached, editable copies of the properties of one
// declaration entity (a type, an attribute, a socket, a resource or a role).
//
// The designer and the meta constructor fill a record from an entity (ReadFrom) or from
// the user's input; the modification session compares it with the entity (Changed,
// Differs) and writes it into the entity (ApplyTo), and takes records as snapshots of
// the old state before a change. A record never points into a declaration: types are
// held as addresses (omDeclEntityAddr.h), attributes, sockets and resources as their
// numbers, functionals as a declaration number with copies of the parameter values
// (TFuncProps), the subjects of access records by GUID.
//
// A record read from an entity and applied to the same entity leaves it unchanged,
// except that an existing UID is never overwritten.
//
// Records are made, filled, compared, applied and freed by one caller; applying happens
// inside a modification session, which holds the metadata lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Cells.h"
#include "foundation/Lists.h"
#include "objectmodel/declarations/omDeclEntityAddr.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/values/omAtomValues.h"

namespace zn {

class TMetaStructAlteration;

// --- TDeclEntityProps --------------------------------------------------------------

// The part every record has.
class TDeclEntityProps : public TObject {
  ZN_CLASS(TDeclEntityProps, TObject)

 public:
  TDeclEntityProps() = default;
  TDeclEntityProps(const TDeclEntityProps&) = delete;
  TDeclEntityProps& operator=(const TDeclEntityProps&) = delete;

  // True when the entity's own properties differ from the record's; the entity must be
  // of the record's kind (EInvalidCast otherwise).
  virtual bool Differs(const TDeclEntity& entity) const = 0;

  // Copies the deleted flag, the UID and the hidden flag.
  void ReadCommon(const TDeclEntity& entity);
  // Sets the deleted and hidden flags; gives the entity the UID only when it has none.
  void ApplyCommon(TDeclEntity& entity) const;
  // The flags differ, or else Differs. The session applies a record only when it is.
  bool Changed(const TDeclEntity& entity) const;

  bool isDeleted = false;
  int32_t UID = 0;
  bool isHidden = false;
};

// --- TFuncProps --------------------------------------------------------------------

// A functional held by value: its declaration number (0 for none) and one atom per
// parameter, positions from 1.
class TFuncProps : public TObject {
  ZN_CLASS(TFuncProps, TObject)

 public:
  TFuncProps() = default;
  TFuncProps(const TFuncProps&) = delete;
  TFuncProps& operator=(const TFuncProps&) = delete;

  // Empties the parameters.
  void Clear() { params_->Clear(); }
  int32_t ParamCount() const { return params_->Count(); }
  TAtomValue* GetParam(int32_t i) const { return ItemAs<TAtomValue>(params_->GetItem(i)); }
  // Frees the value at position i and stores the new one; a position outside
  // 1 .. ParamCount raises "TIndexList.CheckIndex: неверный индекс" and the value is freed.
  void SetParam(int32_t i, std::unique_ptr<TAtomValue> value);
  // Appends a parameter value; answers its position.
  int32_t AddParam(std::unique_ptr<TAtomValue> value);
  // Replaces the parameter list (an owning list of atoms), freeing the old one; nil
  // leaves it empty.
  void SetParamList(std::unique_ptr<TIndexList> list);
  // DeclNo and copies of the source's parameter values.
  void Assign(const TFuncProps& source);

  // DeclNo and copies of parameters 1 .. count of the functional; nil gives DeclNo 0 and
  // no parameters.
  void ReadFrom(const TFunctional* functional);
  // For nil: DeclNo is 0. Otherwise the same declaration number, parameter count and,
  // position by position, equal parameter values.
  bool Equals(const TFunctional* functional) const;
  // The functional the record describes, for a holder whose functional is now current:
  // nil for DeclNo 0; current itself when its declaration number is DeclNo; otherwise a
  // new functional of declaration DeclNo of the registry's list listKind (fkIncoming,
  // fkOutgoing, fkSource), which made then owns. Then every parameter value of the
  // result (as far as it has one) is assigned from the record's. Owner and inFuncKind
  // only tell the caller's context. A result that is not current goes to the holder's
  // setter with made; current stays with its holder.
  TFunctional* CreateFunc(TFunctional* current, const TDeclEntity* owner, uint8_t inFuncKind,
                          int32_t listKind, std::unique_ptr<TFunctional>& made) const;
  // The class of declaration DeclNo in the incoming list; nil when there is none.
  const TClassInfo* GetFuncClass() const;

  int32_t DeclNo = 0;

 private:
  std::unique_ptr<TIndexList> params_ = std::make_unique<TIndexList>(freeObject);
};

// --- TTypeProps --------------------------------------------------------------------

class TTypeProps : public TDeclEntityProps {
  ZN_CLASS(TTypeProps, TDeclEntityProps)

 public:
  TTypeProps() = default;
  // Frees the icon.
  ~TTypeProps() override;

  // The name, kind, exactness and prior ancestor; the ancestor (nil allowed) is
  // appended to Ancestors.
  void SetMain(std::string_view name, uint8_t kind, const TType* ancestor, int16_t exactness,
               int32_t priorAnc);
  // Frees the held icon cell and takes the new one.
  void SetIcon(PCell icon);
  PCell GetIcon() const { return icon_; }

  // Every field from the type: the ancestors as addresses, a copy of the icon, the name
  // and primary attributes as IDAs, the forms as resource numbers.
  void ReadFrom(const TType& type);
  // Writes the record into the type: the ancestor list becomes the types of Ancestors,
  // NameAttr and PrimaryAttr the attributes in those slots and the forms the resources
  // with those numbers (a slot the type does not have raises the list index error; a
  // hole gives none).
  void ApplyTo(const TDeclaration& declaration, TType& type) const;
  bool Differs(const TDeclEntity& entity) const override;

  std::string Name;
  int16_t Exactness = 0;
  std::unique_ptr<TTypeAddrL> Ancestors = std::make_unique<TTypeAddrL>();
  uint8_t Kind = tkRoot;
  int32_t PriorAnc = 0;
  std::string IOMask;
  std::string Task;
  int32_t NameAttr = 0;
  int32_t FormCreate = 0;
  int32_t FormModify = 0;
  int32_t FormList = 0;
  int32_t FormSelect = 0;
  std::string GUID;
  int32_t PrimaryAttr = 0;

 private:
  PCell icon_ = nullptr;
};

// --- TAttrProps --------------------------------------------------------------------

class TAttrProps : public TDeclEntityProps {
  ZN_CLASS(TAttrProps, TDeclEntityProps)

 public:
  TAttrProps() = default;

  // Name, physics, the value type's address (IDT 0 for nil) and exactness.
  void SetMain(std::string_view name, uint8_t physic, const TType* type, int16_t exactness);
  // Free the held object and take the new one; a nil functional record is replaced by
  // an empty one.
  void SetAType(std::unique_ptr<TTypeAddr> addr) { AType = std::move(addr); }
  void SetKeyType(std::unique_ptr<TTypeAddr> addr) { KeyType = std::move(addr); }
  void SetInitFunc(std::unique_ptr<TFuncProps> func);
  void SetCalcFunc(std::unique_ptr<TFuncProps> func);
  void SetLimitFunc(std::unique_ptr<TFuncProps> func);
  // The DeclNo of the functional record of ifkInit, ifkCalculate or ifkLimit; ifkNone
  // does nothing; another kind raises "CASE OUT OF RANGE: AKind".
  void SetFuncDecl(uint8_t kind, int32_t declNo);
  // The functional record of the kind; nil for ifkNone and ifkCloseCtx; a kind above
  // ifkCloseCtx raises "CASE OUT OF RANGE: AKind".
  static const TFuncProps* FuncDeclOfKind(const TAttrProps& props, uint8_t kind);

  // The record's physics.
  uint8_t ListKind() const { return PhysicsListKind(Physic); }
  bool isOuter() const { return PhysicsIsOuter(Physic); }
  bool isInterval() const { return PhysicsFourth(Physic); }
  bool isArray() const { return PhysicsIsArray(Physic); }

  // Every field from the attribute: the value and key types as addresses (IDT 0 for an
  // attribute without a value type; no key address without a key type), the option
  // bits, the functionals, the element names as text, the two type lists.
  void ReadFrom(const TAttr& attr);
  // Writes the record into the attribute. The functionals are built by their records
  // (TFuncProps::CreateFunc from the incoming declarations), each keeping the
  // attribute's functional of its kind when the declaration number is the same. The
  // GUID is cut to its first 38 characters.
  void ApplyTo(const TDeclaration& declaration, TAttr& attr) const;
  bool Differs(const TDeclEntity& entity) const override;

  bool isAutoFill = false;
  bool isLateFill = false;
  bool isDynamic = false;
  TRefDescr X1;  // the reference description (the two words of the relation descriptor)
  int32_t ElementCount = 0;
  std::string Name;
  int16_t Exactness = 0;
  std::unique_ptr<TFuncProps> CalcFunc = std::make_unique<TFuncProps>();
  std::unique_ptr<TFuncProps> LimitFunc = std::make_unique<TFuncProps>();
  std::unique_ptr<TFuncProps> InitFunc = std::make_unique<TFuncProps>();
  std::unique_ptr<TTypeAddr> AType;
  std::unique_ptr<TTypeAddr> KeyType;  // nil: none
  uint8_t KeyComplex = 0;
  uint8_t Physic = 0;
  std::string ElementNames;  // the lines of the element name list
  bool KeyUnique = false;
  int16_t KeyEtn = 0;
  std::unique_ptr<TTypeAddrL> VTL_LEGAL = std::make_unique<TTypeAddrL>();
  std::unique_ptr<TTypeAddrL> VTL_TABOO = std::make_unique<TTypeAddrL>();
  uint8_t DelTrigger = dtNothing;
  uint8_t RstrDelTrgr = dtNothing;
  uint8_t RstrLackTrgr = dtNothing;
  std::string IOMask;
  uint8_t Store = sf_std;
  uint8_t EVisibility = 0;
  bool isObjHEntry = false;
  std::string GUID;
  bool isMount = false;
};

// --- TSocketProps ------------------------------------------------------------------

// How ApplyTo gives an attribute of a type its own copy when MakeOwn is set: the
// modification session's RedefineAttr(type, IDA, state), answering the type's
// attribute. The session installs it at its start-up (nil removes it).
using TRedefineAttrFunc = TAttr* (*)(TMetaStructAlteration* alteration, TType& type, int32_t ida,
                                     uint8_t newState);
void SetRedefineAttrFunc(TRedefineAttrFunc func);

class TSocketProps : public TDeclEntityProps {
  ZN_CLASS(TSocketProps, TDeclEntityProps)

 public:
  TSocketProps() = default;

  // Replace (and free) the functional records; nil becomes an empty one.
  void SetFunc(std::unique_ptr<TFuncProps> func);
  void SetSourceFunc(std::unique_ptr<TFuncProps> func);
  // The main fields at once; the functional (nil allowed) gives Func's DeclNo, the type
  // (nil allowed) Mst.
  void SetMain(uint8_t kind, int32_t element, bool packageAccess, uint8_t vector,
               uint8_t inFuncKind, int32_t inParam, const TFunctional* functional, const TType* mst,
               bool set, bool unset, bool reset);

  // Every field from the socket, the source functional too: the step attributes and
  // sockets as their IDA and IDS (0 when absent), Mst as its IDT.
  void ReadFrom(const TSocket& socket);
  // Writes the record into the socket of attribute IDA of the type. The steps are found
  // again from their IDAs (TSocket::GetStepAttrFor, SetStepAttrFor, CtxStepAttrFor, with
  // the record's kind and Mst and the attribute's value type) in the type each step
  // lands in; with makeOwn the attribute and every step attribute first get their own
  // copy in that type through the session (which must then be given, and its
  // redefinition installed). The functional and the source functional are built by
  // their records from the outgoing and the source declarations, each keeping the
  // socket's present one when the declaration number is the same.
  void ApplyTo(TMetaStructAlteration* alteration, TType& type, bool makeOwn, TSocket& socket,
               int32_t ida) const;
  // Kind, Element, the options, the step attributes (by IDA) and sockets (by IDS),
  // vector, InFuncKind, INParam, both functionals, ModifierGetKind and Mst (by IDT).
  bool Differs(const TDeclEntity& entity) const override;

  bool UNSET = false;
  bool RecaclBacking = false;
  bool SET = false;
  bool PackageAccess = false;
  bool RESET = false;
  int32_t SetStepIDA = 0;
  int32_t GetStepIDA = 0;
  int32_t GetCtxStepIDA = 0;
  int32_t Element = 0;
  int32_t SetStepIDS = 0;
  std::unique_ptr<TFuncProps> Func = std::make_unique<TFuncProps>();
  int32_t GetStepIDS = 0;
  int32_t INParam = 0;
  int32_t GetCtxStepIDS = 0;
  uint8_t InFuncKind = ifkNone;
  uint8_t ModifierGetKind = mgkNormal;
  uint8_t Kind = skMain;
  uint8_t vector = svOut;
  int32_t Mst = 0;
  bool REVERSE = false;
  std::unique_ptr<TFuncProps> SourceFunc = std::make_unique<TFuncProps>();
  bool Ignore2dModify = false;
  int32_t GetCtx2StepIDA = 0;
  int32_t GetCtx2StepIDS = 0;
};

// --- TResourceProps ----------------------------------------------------------------

// Only the common part is read (ReadCommon); the resource's own fields are compared.
class TResourceProps : public TDeclEntityProps {
  ZN_CLASS(TResourceProps, TDeclEntityProps)

 public:
  TResourceProps() = default;

  // The name or one of the three values differs from the resource's.
  bool Differs(const TDeclEntity& entity) const override;

  std::string Name;
  uint8_t ResFlag1 = 0;
  uint8_t ResFlag2 = 0;
  int32_t ResValue = 0;
};

// --- TRoleProps --------------------------------------------------------------------

// An access record of a role with its subject (a type or a role) held by GUID.
class TRoleAccessRec : public TObject {
  ZN_CLASS(TRoleAccessRec, TObject)

 public:
  TRoleAccessRec() = default;
  TRoleAccessRec(uint8_t accessKind, uint8_t accessOption, std::string_view subjectGUID,
                 int32_t accessValue)
      : AccessKind(accessKind),
        AccessOption(accessOption),
        SubjectGUID(subjectGUID),
        AccessValue(accessValue) {}

  uint8_t AccessKind = 0;
  uint8_t AccessOption = 0;
  std::string SubjectGUID;
  int32_t AccessValue = 0;
};

class TRoleProps : public TDeclEntityProps {
  ZN_CLASS(TRoleProps, TDeclEntityProps)

 public:
  TRoleProps() = default;

  // The access entries (an owning list of TRoleAccessRec, from 1).
  TIndexList& Access() const { return *access_; }
  int32_t AccessCount() const { return access_->Count(); }
  TRoleAccessRec* GetAccess(int32_t i) const { return ItemAs<TRoleAccessRec>(access_->GetItem(i)); }
  // Appends an entry; answers its position.
  int32_t AddAccess(std::unique_ptr<TRoleAccessRec> rec);
  // Replaces (frees) the access list; nil leaves it empty.
  void SetAccessList(std::unique_ptr<TIndexList> list);

  // Name, GUID and one entry per access record of the role, in order.
  void ReadFrom(const TRoleEntity& role);
  // Name and GUID; the role's access records are replaced by one per entry, in order,
  // with the entry's kind, option and value and, as subject, the declaration's type
  // (else role) with the entry's GUID.
  void ApplyTo(const TDeclaration& declaration, TRoleEntity& role) const;
  // Name, GUID, the number of entries, or an entry against the role's access record at
  // the same position (kind, option, the subject's GUID, value).
  bool Differs(const TDeclEntity& entity) const override;

  std::string Name;
  std::string GUID;

 private:
  std::unique_ptr<TIndexList> access_ = std::make_unique<TIndexList>(freeObject);
};

}  // namespace zn
