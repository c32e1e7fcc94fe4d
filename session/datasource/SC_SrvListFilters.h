// The filters of a server list data source: which objects of its list it may show.
//
// The filters are computed once into a set of flag bits and then kept until they are
// forgotten (InvalidateFilters: the user filter, its switch, the dynamic filters or the
// script filter changed, or a master applied a new object). Bits:
//   1  user filter (node 9 set)                2  dynamic filters (a slot filled)
//   4  external filter (OnCheckObject handled)  8  class filter (the list holds objects
//                                                  of another type than the class)
//   16 relation filter (the list link's slave attribute names an element)
//   32 key range (set only by NarrowKeyRange)  64 script filter
//
// Key range: when the user filter is a conjunction holding comparisons of the list key
// with values ("%{key} >= A and %{key} < B"), the list positions the comparisons allow
// are found once by binary search when the list is opened, the comparisons are switched
// off, and walks stop at the range's ends instead of evaluating them per object. Items
// under an "or" or a "not" are left alone.
//
// Key-only: when every active filter reads only the list key, the filters are checked
// without loading the object (PassesFilters with nil), reading the key of the list's
// current element instead.
//
// Invariants: the key range is valid only while bit 32 is set and then lies inside the
// list it was computed for; the user filter, once built, lives until the filters object
// is freed (its comparisons are switched on again when a new opening finds no range);
// the checked object is set only while a check or the narrowing runs.
//
// The filters belong to the thread of their source's session and take no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "foundation/Cells.h"
#include "session/datasource/SC_DSFilter.h"

namespace zn {

class TAtomPath;
class TAtomValue;
class TCustomDataSource;
class TDSLink;
class TListVal;
class TOMDObjAddr;
class TStructValImpl;
class TType;

// Filter flag bits.
inline constexpr uint32_t kSrvFilterUser = 1;
inline constexpr uint32_t kSrvFilterDynamic = 2;
inline constexpr uint32_t kSrvFilterExternal = 4;
inline constexpr uint32_t kSrvFilterClass = 8;
inline constexpr uint32_t kSrvFilterRelation = 16;
inline constexpr uint32_t kSrvFilterKeyRange = 32;
inline constexpr uint32_t kSrvFilterScript = 64;

// What the filters need of their server data source and its open list.
class TSrvFilterHost {
 public:
  // The source: its class, settings tree (nodes 8 and 9), variables and access object.
  virtual TCustomDataSource& FilterSource() = 0;
  // The link the list is reached through; nil when none is known.
  virtual TDSLink* FilterListLink() = 0;
  // The open list, nil when none is open.
  virtual TListVal* FilterList() = 0;
  // The path of the list key on the list's elements; nil when none is known.
  virtual const TAtomPath* FilterKeyPath() = 0;
  // The dynamic filters, slots 1..n; nil for an empty slot. The filters answer their
  // operands through FilterValue once they are first used here.
  virtual int32_t DynamicFilterCount() = 0;
  virtual TDSFilter* DynamicFilter(int32_t k) = 0;
  // OnCheckObject has a handler; firing it lets any handler clear the flag.
  virtual bool HasCheckObjectHandler() = 0;
  virtual void CheckObject(TStructValImpl* object, bool& pass) = 0;
  // The script filter counts only where a script level answers it: false (not counted)
  // unless the source has one.
  virtual bool HasScriptFilter() { return false; }
  virtual bool ScriptFilterPasses(TStructValImpl* /*object*/) { return true; }

 protected:
  ~TSrvFilterHost() = default;
};

class TSrvListFilters {
 public:
  explicit TSrvListFilters(TSrvFilterHost& host);
  ~TSrvListFilters();
  TSrvListFilters(const TSrvListFilters&) = delete;
  TSrvListFilters& operator=(const TSrvListFilters&) = delete;

  // Computes the flags on first use; true when any bit is set. A single-object source
  // has no filter.
  bool FiltersActive();
  uint32_t Flags();
  // Clears every bit and the computed mark; the comparisons a key range switched off
  // count again.
  void InvalidateFilters();

  // Whether the object passes, the steps in order: key range, class, relation (only
  // after the class passed), user filter, dynamic filters, external filter, script
  // filter; the first failing step ends the check. object is nil for key-only filters.
  // A user or dynamic filter that raises counts as not passed; the external and script
  // filters' failures travel on.
  bool PassesFilters(TStructValImpl* object);
  // PassesFilters with nil when the filters are key-only, else with the object. Without
  // an open list the object itself is checked against every comparison: a key range
  // and key-only reading belong to the list they were found for.
  bool PassesFiltersAt(const TOMDObjAddr& addr);

  // The value provider of the filters: a key item gives a copy of the key of the list's
  // current element, an attribute item the value of the checked object (through the
  // item's outgoing functional when it has one; nil unless an atom), a variable item a
  // copy of the source's own variable's atom; anything else nil.
  std::unique_ptr<TAtomValue> FilterValue(TDataFormulaItem& item);

  // After the list was opened: finds the key range of the user filter's comparisons of
  // the key (see the header), then decides whether the filters are key-only.
  void NarrowKeyRange();
  void DecideKeyOnly();

  bool KeyOnly() const { return keyOnly_; }
  // Positions [KeyLow, KeyHigh) while bit 32 is set.
  bool HasKeyRange() const { return computed_ && (flags_ & kSrvFilterKeyRange) != 0; }
  int32_t KeyLow() const { return keyLow_; }
  int32_t KeyHigh() const { return keyHigh_; }
  // A cursor position counts as inside the list: always without a key range.
  bool InKeyRange(int32_t position) const {
    return !HasKeyRange() || (position >= keyLow_ && position < keyHigh_);
  }

  // The user filter built from node 8 on first use (a filter over the class with the
  // source's own variables and this object as value provider); nil for no block.
  TDSFilter* UserFilter();
  // Drops the user filter, so the next use builds it from node 8 again.
  void DropUserFilter();
  // The class entity of the class filter: the source's class type's declaration.
  const TType* ClassEntity() const { return classEntity_; }

 private:
  void ComputeFlags();
  // Every item of the user filter counts again.
  void SwitchComparisonsOn();
  std::unique_ptr<TDSFilter> MakeFilter(PCell block);
  bool ClassPasses(TStructValImpl& object) const;
  bool RelationPasses(TStructValImpl& object);
  // A user or dynamic filter's check; false when it raises.
  bool CheckFilter(TDSFilter& filter);
  // The dynamic filter of slot k, answering its operands through FilterValue.
  TDSFilter* BoundDynamicFilter(int32_t k);
  // Forgets which items read the list key.
  void ForgetKeyItems() { keyItems_.clear(); }
  // The item addresses an attribute whose path is the key path.
  bool IsKeyItem(const TDataFormulaItem& item, const TAtomPath& keyPath) const;

  TSrvFilterHost& host_;
  uint32_t flags_ = 0;
  bool computed_ = false;
  bool keyOnly_ = false;
  int32_t keyLow_ = 0;
  int32_t keyHigh_ = 0;
  const TType* classEntity_ = nullptr;
  std::unique_ptr<TDSFilter> userFilter_;
  // The items that read the list key instead of the object.
  std::set<const TDataFormulaItem*> keyItems_;
  TStructValImpl* checked_ = nullptr;  // not owned; set only while a check runs
};

}  // namespace zn
