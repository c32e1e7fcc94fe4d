// Per-source configuration that travels between the two halves of a data source as value
// blocks: the selection columns (which attributes the rows carry, and the cortege query
// they make), the sorting properties and the attribute options.
//
// Column block: child k holds the column of slot k - 1 (an empty child for an empty
// slot). Inside a column child:
//   1 INT Kind   2 INT Number   3 INT OutFunc            (always written)
//   4 AttrAddr   5 ChoiceAttr   (TOMAttrAddr value cells, only when set)
//   6 Param1     7 Param2       (TOMValue value cells, only when set)
//   8 FixedObject (TOMDObjAddr value cell, only when set)
//   9 STR Script (only when not empty)
// Sorting block: 1 DefaultSortAttr, 2 FilterKeyAttr (TOMAttrAddr value cells, absent
// when nil), 3 BOOL DynamicSorting, 5 the sort attributes as children 1..n (only when
// there is one). Older blocks have instead a child 4 whose children hold an address
// (child 1) and a BOOL (child 2): only the entries whose BOOL is True are sort
// attributes.
// Options block: child k = option k: 1 AttrAddr (TOMAttrAddr value cell), 2 BOOL
// Required, 3 DefaultValue as a packed atom value, 4 BOOL NoLinkInit (only when True).
//
// Blocks come from the peer, so every reader checks the block whole first
// (CellObjValidate), takes a value cell only of the class it expects, and builds the new
// columns, sorting or options apart: an error leaves the previous ones in force.
//
// A column belongs to at most one list, at the slot Number - 1; Number is 0 while it is
// in none. A list that owns its columns (the server half's) frees them; one that does not
// (the client half's, whose data parts own them) detaches them when it goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Rtti.h"
#include "objectmodel/access/omAddrs.h"
#include "session/datasource/CommonDS.h"

namespace zn {

class TASCList;
class TAtomPath;
class TAtomValue;
class TCQuery;
class TOMGlobal;
class TDSAttrOptions;

// What a column sees of the data source that shows it: the source's column list.
class TDSColumnsOwner {
 public:
  virtual TASCList& GetColumns() = 0;

 protected:
  ~TDSColumnsOwner() = default;
};

// One selection column.
class TAttrSelectionContext : public TObject {
  ZN_CLASS(TAttrSelectionContext, TObject)

 public:
  // Joins the source's column list (nil: none) and takes the address over.
  TAttrSelectionContext(TDSColumnsOwner* source, std::unique_ptr<TOMAttrAddr> attrAddr);
  // Leaves the source's list.
  ~TAttrSelectionContext() override;
  TAttrSelectionContext(const TAttrSelectionContext&) = delete;
  TAttrSelectionContext& operator=(const TAttrSelectionContext&) = delete;

  // Each setter does nothing for the value (for objects: the object) already held;
  // otherwise it replaces and frees the old one and marks the column Changed.
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> addr);  // also drops the path
  void SetKind(uint8_t kind);
  void SetOutFunc(int32_t outFunc);
  void SetParam1(std::unique_ptr<TOMValue> value);
  void SetParam2(std::unique_ptr<TOMValue> value);
  void SetFixedObject(std::unique_ptr<TOMDObjAddr> addr);
  void SetScript(const std::string& script);
  // Marks Changed even for the address already held.
  void SetChoiceAttr(std::unique_ptr<TOMAttrAddr> addr);
  // Leaves the old source's list and joins the new one's (nil: none).
  void SetSource(TDSColumnsOwner* source);

  const TOMAttrAddr* AttrAddr() const { return attrAddr_.get(); }
  int32_t Number() const { return number_; }
  uint8_t Kind() const { return kind_; }
  int32_t OutFunc() const { return outFunc_; }
  const TOMValue* Param1() const { return param1_.get(); }
  const TOMValue* Param2() const { return param2_.get(); }
  const TOMAttrAddr* ChoiceAttr() const { return choiceAttr_.get(); }
  const TOMDObjAddr* FixedObject() const { return fixedObject_.get(); }
  const std::string& Script() const { return script_; }
  TDSColumnsOwner* Source() const { return source_; }

  // The data-engine path of AttrAddr, made on first use; nil without an address.
  const TAtomPath* GetPath() const;
  // 0 when both parameter values are empty (nil or empty), else Number.
  int32_t QueryNumber() const;

  // The column child at the maker's current route. LoadFrom sets only the fields whose
  // child is present (the script always: empty when missing); nothing changes when a
  // child is damaged or of another class.
  void LoadFrom(TObjMaker& maker);
  void SaveTo(TObjMaker& maker) const;

  bool Changed = false;

 private:
  friend class TASCList;

  void MarkChanged() { Changed = true; }

  std::unique_ptr<TOMAttrAddr> attrAddr_;
  int32_t number_ = 0;
  uint8_t kind_ = 0;
  TDSColumnsOwner* source_ = nullptr;  // not owned
  mutable std::unique_ptr<TAtomPath> pathCache_;
  int32_t outFunc_ = 0;
  std::unique_ptr<TOMValue> param1_;
  std::unique_ptr<TOMValue> param2_;
  std::unique_ptr<TOMAttrAddr> choiceAttr_;
  std::unique_ptr<TOMDObjAddr> fixedObject_;
  std::string script_;
};

// The columns of a source by slot.
class TASCList : public TObject {
  ZN_CLASS(TASCList, TObject)

 public:
  explicit TASCList(bool ownsColumns) : ownsColumns_(ownsColumns) {}
  ~TASCList() override;
  TASCList(const TASCList&) = delete;
  TASCList& operator=(const TASCList&) = delete;

  // Into the first empty slot, else appended; Number := slot + 1.
  void Add(TAttrSelectionContext& column);
  // Empties the column's slot and sets its Number to 0.
  void RemoveSlot(TAttrSelectionContext& column);
  // Slots, empty ones included.
  int32_t Count() const { return static_cast<int32_t>(slots_.size()); }
  // From 0; nil for an empty slot or beyond.
  TAttrSelectionContext* GetItem(int32_t slot) const;
  bool OwnsColumns() const { return ownsColumns_; }

  // ListChanged or any column Changed.
  bool IsChanged() const;
  // ListChanged and every column's Changed.
  void SetChanged(bool flag);

  TCellPtr SaveToBlock() const;
  // Replaces the columns by the block's, made without Source; only an owning list
  // loads (the columns it makes are its own).
  void LoadFromBlock(PCell block);

  bool ListChanged = false;

 private:
  // Frees (owning) or detaches the columns; the slots stay.
  void ReleaseColumns();

  bool ownsColumns_;
  std::vector<TAttrSelectionContext*> slots_;  // owned when ownsColumns_
};

// Bit k: the columns of Kind k.
using TColumnKinds = uint8_t;
inline constexpr TColumnKinds kAllRowKinds = 0x03;     // kinds 0 and 1
inline constexpr TColumnKinds kOtherRowKinds = 0x02;   // kind 1

// A link whose slave reference address has element 0 and an attribute of the transfer
// relation kind; false for nil.
bool IsTransferRefAddr(TOMGlobal& global, const TOMAttrAddr* slaveRefAddr);

// An address whose attribute is of the embedding relation kind: the query leaves such
// a column out, so it has no value to read.
bool IsEmbeddingAttrAddr(TOMGlobal& global, const TOMAttrAddr& addr);

// The cortege query of the columns in slot order: empty slots, columns of a fixed
// object, of a kind outside the set, without a valid address or over an embedding are
// left out; each other column adds its path, OutFunc, copies of the trees of Param2 and
// Param1 (in that order) and its QueryNumber. The reference path of a transfer link (its
// slave reference address; nil without a link) is marked to be read at the reader's
// current element. The caller owns the query.
std::unique_ptr<TCQuery> BuildColumnsQuery(TOMGlobal& global, const TASCList& columns,
                                           TColumnKinds kinds, const TOMAttrAddr* linkSlaveRefAddr);

// The sorting properties of a source.
class TDSSortingProps : public TObject {
  ZN_CLASS(TDSSortingProps, TObject)

 public:
  TDSSortingProps() = default;
  TDSSortingProps(const TDSSortingProps&) = delete;
  TDSSortingProps& operator=(const TDSSortingProps&) = delete;

  // Frees every address; Changed stays.
  void Clear();
  void Assign(const TDSSortingProps& source);
  std::unique_ptr<TDSSortingProps> Copy() const;

  // Taken over; mark Changed.
  void SetDefaultSortAttr(std::unique_ptr<TOMAttrAddr> addr);
  void SetFilterKeyAttr(std::unique_ptr<TOMAttrAddr> addr);
  // Marks Changed only for another value.
  void SetDynamicSorting(bool flag);

  // These three leave Changed as it is.
  void AddSortAttr(std::unique_ptr<TOMAttrAddr> addr);
  void DeleteSortAttr(int32_t index);
  // Adds a copy when set and missing; deletes it when clear and present.
  void SetSortable(const TOMAttrAddr& addr, bool flag);

  // By address equality; -1 when none.
  int32_t IndexOf(const TOMAttrAddr& addr) const;
  bool IsSortable(const TOMAttrAddr& addr) const { return IndexOf(addr) >= 0; }
  int32_t SortAttrCount() const { return static_cast<int32_t>(sortAttrs_.size()); }
  // From 0.
  const TOMAttrAddr& GetSortAttr(int32_t index) const;
  const TOMAttrAddr* DefaultSortAttr() const { return defaultSortAttr_.get(); }
  const TOMAttrAddr* FilterKeyAttr() const { return filterKeyAttr_.get(); }
  bool DynamicSorting() const { return dynamicSorting_; }

  TCellPtr SaveToBlock() const;
  // Replaces everything by the block's; DynamicSorting is False without child 3.
  void LoadFromBlock(PCell block);

  // Every address is carried over to the type; a non-nil result replaces it.
  void AdaptToClass(TOMGlobal& global, const TOMTypeAddr& typeAddr);

  bool Changed = false;

 private:
  bool dynamicSorting_ = true;
  std::unique_ptr<TOMAttrAddr> filterKeyAttr_;
  std::unique_ptr<TOMAttrAddr> defaultSortAttr_;
  std::vector<std::unique_ptr<TOMAttrAddr>> sortAttrs_;
};

// The options of one attribute of the source's class.
class TDSAttrOption : public TObject {
  ZN_CLASS(TDSAttrOption, TObject)

 public:
  TDSAttrOption() = default;
  ~TDSAttrOption() override;
  TDSAttrOption(const TDSAttrOption&) = delete;
  TDSAttrOption& operator=(const TDSAttrOption&) = delete;

  // Each marks the owner Changed; SetRequired only for another value.
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> addr);
  void SetDefaultValue(std::unique_ptr<TAtomValue> value);
  void SetRequired(bool flag);

  // Copies of address and value, both flags.
  void Assign(const TDSAttrOption& source);
  std::unique_ptr<TDSAttrOption> Copy() const;

  // The option child at the maker's current route; nothing changes on an error.
  void LoadFrom(TObjMaker& maker);
  void SaveTo(TObjMaker& maker) const;

  bool Required() const { return required_; }
  const TAtomValue* DefaultValue() const { return defaultValue_.get(); }
  const TOMAttrAddr* AttrAddr() const { return attrAddr_.get(); }
  TDSAttrOptions* Owner() const { return owner_; }

  bool NoLinkInit = false;

 private:
  friend class TDSAttrOptions;

  void MarkOwner();

  bool required_ = false;
  std::unique_ptr<TAtomValue> defaultValue_;
  TDSAttrOptions* owner_ = nullptr;  // not owned
  std::unique_ptr<TOMAttrAddr> attrAddr_;
};

// The attribute options of a source, for its class.
class TDSAttrOptions : public TObject {
  ZN_CLASS(TDSAttrOptions, TObject)

 public:
  // Addresses are carried over to the class in the access object (nil: the process-wide
  // one).
  explicit TDSAttrOptions(TOMGlobal* global = nullptr) : global_(global) {}
  TDSAttrOptions(const TDSAttrOptions&) = delete;
  TDSAttrOptions& operator=(const TDSAttrOptions&) = delete;

  // Appended, its Owner set; Changed := True.
  TDSAttrOption& Add(std::unique_ptr<TDSAttrOption> option);
  // Removed and freed; Changed := True.
  void Remove(TDSAttrOption& option);
  int32_t Count() const { return static_cast<int32_t>(options_.size()); }
  // From 0.
  TDSAttrOption& GetItem(int32_t index) const;
  // The class first, then copies of every option.
  void Assign(const TDSAttrOptions& source);
  std::unique_ptr<TDSAttrOptions> Copy() const;

  // The first option whose address is valid and equal to it; nil when none. Without a
  // class raises "Класс не передан".
  TDSAttrOption* Find(const TOMAttrAddr& addr) const;
  // For another class: stores it and carries the options over to it.
  void SetClass(int32_t classId);
  int32_t ClassId() const { return classId_; }
  // The access object addresses are carried over in (nil: the process-wide one).
  void SetGlobal(TOMGlobal* global) { global_ = global; }

  TCellPtr SaveToBlock() const;
  // Replaces the options by the block's, clears Changed and carries them over to the
  // class.
  void LoadFromBlock(PCell block);

  bool Changed = false;

 private:
  // From the last option to the first with a valid address: its address carried over to
  // the class; a text result deletes the option, a resolved one replaces the address.
  void RetargetToClass();
  TOMGlobal& Global() const;

  std::vector<std::unique_ptr<TDSAttrOption>> options_;
  int32_t classId_ = 0;
  TOMGlobal* global_;  // not owned; nil: the process-wide one
};

}  // namespace zn
