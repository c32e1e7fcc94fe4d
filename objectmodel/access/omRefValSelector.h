// The reference-value selector and the filters of its candidates.
//
// Choosing the value of a reference attribute R of an object O shows a list of candidate
// objects. `TRefValSelector` works out, from the metadata and O's own values, which list
// to show at the current level of the choice route (its owner object and list attribute),
// which object to put the cursor on, and which filters a candidate must pass; it moves
// one level down the route (an owner was chosen, now its list) or up (to the owners of
// the object chosen), and it tells whether a choice is possible at all.
//
// Terms. The prime object O0 is the object being edited; the prime reference path leads
// from it to the reference: all but its last step reach the owner O, the last step names
// R and its element e. The call path C (steps c1 .. cn, attribute and element) is the
// route above R: T1 is R's referenced type and T(k+1) the referenced type of ck on Tk.
// Level 1 lists candidates for R itself (objects of T1), level k objects of Tk. The root
// list of a type T is the root object's (IDO 1) list of all objects of T: the opposite of
// T's super-object attribute, element 0.
//
// Invariants. Every owned field is freed by the setter that replaces it. A failing step
// (an exception) writes the selector's state to the log channel "omRefValSelector" and
// passes on, leaving the fields set before it as they are; a step that answers false
// changes nothing. Filters is nil only before the first build. A selector belongs to one
// session thread, inside the read scope its caller holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Lists.h"
#include "foundation/platform/Rtti.h"
#include "objectmodel/engine/values/omAtomValues.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {

class TAttr;
class TDeclaration;
class TMetaConstructor;
class TSocket;
class TStructValImpl;
class TType;
class TRVSFilters;

// Start-up: the log channel "omRefValSelector"; shutdown closes it.
void RegisterRefValSelector();
void UnregisterRefValSelector();

// --- Filters -------------------------------------------------------------------------

// The base of the candidate filters. Each class has a default constructor, so that a
// copy is made as a new instance of the filter's own class filled by Assign.
class TRVSFilterCustom : public TObject {
  ZN_CLASS(TRVSFilterCustom, TObject)

 public:
  // Whether the candidate (the struct value of a candidate object) passes.
  virtual bool Check(TStructValImpl& candidate, const TRVSFilters& filters) = 0;
  virtual bool IsActiveAt(const TRVSFilters& filters) const = 0;
  // Copies Active; a filter of another class raises EInvalidCast.
  virtual void Assign(const TRVSFilterCustom& other);
  virtual std::string GetText() const = 0;

  // A new filter of the same class assigned from it; nil for nil.
  static std::unique_ptr<TRVSFilterCustom> Clone(const TRVSFilterCustom* filter);
  // Check for an active filter, true for an inactive one.
  bool CheckIfActive(TStructValImpl& candidate, const TRVSFilters& filters);

  bool Active = false;

 protected:
  // The class name, or "<class name> (off)" for an inactive filter.
  std::string BaseText() const;
};

// The object reached from the candidate along Path must equal Value.
class TRVSFilterDirect : public TRVSFilterCustom {
  ZN_CLASS(TRVSFilterDirect, TRVSFilterCustom)

 public:
  TRVSFilterDirect() = default;
  // Both taken over.
  TRVSFilterDirect(std::unique_ptr<TAtomPath> path, std::unique_ptr<TAtomValue> value);

  // Along Path from the step numbered CurCallPos to the last; a step that cannot be
  // taken (the attribute or element is missing) lets the candidate pass.
  bool Check(TStructValImpl& candidate, const TRVSFilters& filters) override;
  // Position 0 is logged and inactive; 1 active; k > 1 active only while the first k - 1
  // steps of Path are those of the filters' call path.
  bool IsActiveAt(const TRVSFilters& filters) const override;
  void Assign(const TRVSFilterCustom& other) override;
  std::string GetText() const override;

  void SetPath(std::unique_ptr<TAtomPath> path) { Path = std::move(path); }
  void SetValue(std::unique_ptr<TAtomValue> value) { Value = std::move(value); }

  std::unique_ptr<TAtomPath> Path;
  std::unique_ptr<TAtomValue> Value;
};

// Rejects every candidate, at every position.
class TRVSFilterLocker : public TRVSFilterCustom {
  ZN_CLASS(TRVSFilterLocker, TRVSFilterCustom)

 public:
  bool Check(TStructValImpl&, const TRVSFilters&) override { return false; }
  bool IsActiveAt(const TRVSFilters&) const override { return true; }
  std::string GetText() const override;
};

// A candidate of DObjType (or a descendant) must not hold KeyVal as a key of its list
// (ListIDA, ListElem): a unique sorting would get a second element with that key.
class TRVSFilterListKeyRestriction : public TRVSFilterCustom {
  ZN_CLASS(TRVSFilterListKeyRestriction, TRVSFilterCustom)

 public:
  bool Check(TStructValImpl& candidate, const TRVSFilters& filters) override;
  // At position 1 only.
  bool IsActiveAt(const TRVSFilters& filters) const override;
  void Assign(const TRVSFilterCustom& other) override;
  std::string GetText() const override;

  void SetKeyVal(std::unique_ptr<TAtomValue> value) { KeyVal = std::move(value); }

  int32_t ListIDA = 0;
  int32_t ListElem = 0;
  std::unique_ptr<TAtomValue> KeyVal;
  TType* DObjType = nullptr;  // not owned
};

// The list (ListIDA, ListElem) of ListObj must hold no element keyed by the candidate.
class TRVSFilterListKeyRestriction2 : public TRVSFilterCustom {
  ZN_CLASS(TRVSFilterListKeyRestriction2, TRVSFilterCustom)

 public:
  bool Check(TStructValImpl& candidate, const TRVSFilters& filters) override;
  // At position 1 only.
  bool IsActiveAt(const TRVSFilters& filters) const override;
  void Assign(const TRVSFilterCustom& other) override;
  std::string GetText() const override;

  void SetListObj(std::unique_ptr<TAtomDataAddr> address) { ListObj = std::move(address); }

  std::unique_ptr<TAtomDataAddr> ListObj;
  int32_t ListIDA = 0;
  int32_t ListElem = 0;
};

// The candidate must be of RedefinedType or a descendant.
class TRVSFilterRedefinedReference : public TRVSFilterCustom {
  ZN_CLASS(TRVSFilterRedefinedReference, TRVSFilterCustom)

 public:
  bool Check(TStructValImpl& candidate, const TRVSFilters& filters) override;
  // At position 1 only.
  bool IsActiveAt(const TRVSFilters& filters) const override;
  void Assign(const TRVSFilterCustom& other) override;
  std::string GetText() const override;

  TType* RedefinedType = nullptr;  // not owned
};

// With Equal the candidate must be Obj, without it must not.
class TRVSFilterConcreteObject : public TRVSFilterCustom {
  ZN_CLASS(TRVSFilterConcreteObject, TRVSFilterCustom)

 public:
  bool Check(TStructValImpl& candidate, const TRVSFilters& filters) override;
  bool IsActiveAt(const TRVSFilters&) const override { return true; }
  void Assign(const TRVSFilterCustom& other) override;
  // "<base>: Obj = <address> " with Equal, "<base>: Obj <> <address> " without.
  std::string GetText() const override;

  void SetObj(std::unique_ptr<TAtomDataAddr> address) { Obj = std::move(address); }

  std::unique_ptr<TAtomDataAddr> Obj;
  bool Equal = false;
};

// The candidate's address must carry the relation number (layer) Number.
class TRVSFilterRelNum : public TRVSFilterCustom {
  ZN_CLASS(TRVSFilterRelNum, TRVSFilterCustom)

 public:
  TRVSFilterRelNum() = default;
  explicit TRVSFilterRelNum(int32_t number) : Number(number) {}

  bool Check(TStructValImpl& candidate, const TRVSFilters& filters) override;
  bool IsActiveAt(const TRVSFilters&) const override { return true; }
  void Assign(const TRVSFilterCustom& other) override;
  std::string GetText() const override;

  int32_t Number = 0;
};

// The filters of one choice, in the order they were added (1-based), with the call
// position their activity was computed for and a copy of the selector's call path.
class TRVSFilters : public TObject {
  ZN_CLASS(TRVSFilters, TObject)

 public:
  TRVSFilters() = default;
  TRVSFilters(const TRVSFilters&) = delete;
  TRVSFilters& operator=(const TRVSFilters&) = delete;

  // Takes the filter over.
  void Add(std::unique_ptr<TRVSFilterCustom> filter);
  void Clear() { items_.Clear(); }
  // Clears, then appends a copy of each of the other's filters; copies CurCallPos and a
  // copy of the call path.
  void Assign(const TRVSFilters& other);
  // A new copy; nil for nil.
  static std::unique_ptr<TRVSFilters> Copy(const TRVSFilters* filters);

  int32_t Count() const { return items_.Count(); }
  TRVSFilterCustom* Item(int32_t n) const { return ItemAs<TRVSFilterCustom>(items_.GetItem(n)); }
  // False for nil or empty.
  static bool HasAny(const TRVSFilters* filters) { return filters != nullptr && filters->Count() > 0; }
  // Takes the path over.
  void SetCallPath(std::unique_ptr<TAtomPath> path) { CallPath = std::move(path); }
  const TAtomPath* GetCallPath() const { return CallPath.get(); }
  // True for an empty list, else every active filter's Check must pass.
  bool PassesAll(TStructValImpl& candidate) const;

  int32_t CurCallPos = 0;
  std::unique_ptr<TAtomPath> CallPath;

 private:
  TIndexList items_{freeObject};  // TRVSFilterCustom
};

// --- The selector --------------------------------------------------------------------

class TRefValSelector : public TObject {
  ZN_CLASS(TRefValSelector, TObject)

 public:
  // A bare selector: no prime object, no paths.
  TRefValSelector();
  // All taken over (nil paths become empty ones).
  TRefValSelector(std::unique_ptr<TAtomDataAddr> primeObject, bool direction,
                  std::unique_ptr<TAtomPath> callPath, std::unique_ptr<TAtomPath> primeRefPath);
  ~TRefValSelector() override;
  TRefValSelector(const TRefValSelector&) = delete;
  TRefValSelector& operator=(const TRefValSelector&) = delete;

  void SetPrimeObject(std::unique_ptr<TAtomDataAddr> address) { PrimeObjAddr = std::move(address); }
  void SetPrimeRefPath(std::unique_ptr<TAtomPath> path);
  void SetCallPath(std::unique_ptr<TAtomPath> path);

  // The first level of the choice: CurCallPos, ListOwner, ListPath, PosObject, Filters.
  void Exec_Begin();
  // One level down: X was chosen at position q, its list of level q - 1 is shown.
  bool Select_Exec(const TAtomDataAddr& object, int32_t position);
  bool Select_Avail(const TAtomDataAddr& object, int32_t position);
  // One level up: the owners of X, chosen at position q, with X's owner under the cursor.
  bool Up_Exec(const TAtomDataAddr& object, int32_t position);
  bool Up_Avail(const TAtomDataAddr& object, int32_t position);
  // Whether a value may be chosen for the reference at all (reads only the prime object
  // and the prime reference path).
  bool IsChoiceAvailable();
  void BuildFilters();
  // The filters' position becomes CurCallPos and each filter's Active its IsActiveAt.
  void UpdateActivity();
  // The state as log lines on "omRefValSelector", headed by the text when not empty.
  void DumpState(std::string_view text) const;

  // The attribute of call-path step k (R for k = 0) with its element, and the type that
  // holds it, walked from R's owner type; false when a step names no attribute.
  bool WalkCallPath(TType* ownerType, int32_t steps, TAttr*& attr, int32_t& element,
                    TType*& holder) const;
  // The sources a scenario designer offers for the attribute: every (source attribute,
  // element) that reaches it through TInFunc_Direct initialisations or calculations,
  // directly or through other such attributes, once each, as one-step paths (owning).
  static std::unique_ptr<TIndexList> CollectDirectSources(const TDeclaration& declaration,
                                                          TType* type, int32_t element,
                                                          int32_t ida);

  // Whether N (1 or 2; another raises "not (AFixByCount in [1, 2])") sources feed the
  // attribute's element through incoming main sockets of the functional kind (calculation
  // or limit), the excluded socket aside; ido reports the last source object counted.
  // Depth 15 and beyond answer false.
  static bool FixedByCount(int32_t count, TStructValImpl& object, const TAttr& attr, int32_t depth,
                           uint32_t& ido, const TSocket* excluded, uint8_t funcKind,
                           int32_t element);
  // Whether the attribute's element comes from a fixed object through an outgoing main
  // socket whose partner is a TInFunc_Direct calculation; ido the object found (0: none).
  static bool FixedIdo(TStructValImpl& object, const TAttr& attr, uint32_t& ido, int32_t element);

  std::unique_ptr<TAtomDataAddr> PrimeObjAddr;
  std::unique_ptr<TAtomDataAddr> PosObject;
  std::unique_ptr<TAtomPath> CallPath;
  std::unique_ptr<TAtomPath> PrimeRefPath;
  int32_t CurCallPos = 0;
  std::unique_ptr<TAtomDataAddr> ListOwner;
  bool Direction = false;
  bool ObjHierAvail = false;
  std::unique_ptr<TRVSFilters> Filters;
  std::unique_ptr<TAtomPath> ListPath;
  std::unique_ptr<TRVSFilters> ExtraFilters;
  // The meta constructor whose sortings the unique-key filters read (not owned); nil:
  // the process's.
  TMetaConstructor* Constructor = nullptr;

 private:
  struct TLevel;
  struct TPrime;
  // O, R and e from the prime object and path.
  TPrime ResolvePrime() const;
  bool ContextStart(TPrime& prime, const TAtomDataAddr* value, TLevel& level);
  void StartAtTop(TPrime& prime, TLevel& level);
  void StartAtValue(TPrime& prime, const TAtomDataAddr& value, TLevel& level);
  // The list of one level, as a step would set it, or false.
  bool PlanSelect(const TAtomDataAddr& object, int32_t position, TLevel& level);
  bool PlanUp(const TAtomDataAddr& object, int32_t position, TLevel& level);
  // A move down or up: planned, and with store applied and its filters built; a failure
  // logs the state under the step's name.
  bool Move(std::string_view name, bool up, bool store, const TAtomDataAddr& object, int32_t position);
  // Stores the level into the fields.
  void Apply(TLevel& level);
  void AddDirectFilters(TPrime& prime, const TAttr& from, const TAtomPath& path, bool fixed,
                        int32_t depth);
  void AddUniqueKeyFilters(TPrime& prime);
  // The route's type of level k (T1 for k = 1).
  TType* LevelType(TPrime& prime, int32_t k) const;
};

}  // namespace zn
