// Readers of object values for data sources and the DB script functions.
//
// TCortegeReader reads, for one data object, every value that a data source's columns
// ask for, in one pass, into one cell object, the cortege block. A column is an
// attribute path and an outgoing functional (with optional source and target parameter
// values); the columns are collected in a TCQuery, a tree of attribute entries that
// mirrors the paths. The server side builds the query, reads one block per selected
// object and sends the blocks; the client side sets a received block into its own
// reader and takes single column values out of it.
//
// Block layout (routes of 1-based child positions):
//   [A]          element 0 of attribute A of the query's root level
//   [A, e]       element e > 0 of attribute A
//   <elem>, 1, j the value of the element entry's j-th functional
//   <elem>, 2    the nested block of the object the element refers to, laid out the same
//                way by the entry's sub-level
// Nodes exist only where a value was written. Element 1's node is element 0's
// functional node and element 2's node element 0's sub-level node, so AddFunc refuses a
// query in which one attribute would hold element 0 with functionals and element 1, or
// element 0 with a sub-level and element 2: their values would overwrite each other.
//
// TCachedReader reads single values by path and keeps every value it read alive until it
// is cleared, so that script values built on them stay valid for a whole script run.
//
// The readers hold no locks: a reader belongs to one data source or one script
// environment and is used by one thread at a time, inside the read or modify transaction
// the caller opened on its session context. The unit's log channel is "omDataReader".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Signals.h"
#include "foundation/platform/Rtti.h"

namespace zn {

class HDSPPtrImpl;
class TAtomCustomPath;
class TAtomDataAddr;
class TCAttr;
class TCustomVal;
class TStructValImpl;
class TType;

// One level of the query tree: attribute entries by attribute id (holes allowed).
class TCAttrs {
 public:
  TCAttrs();
  ~TCAttrs();
  TCAttrs(const TCAttrs&) = delete;
  TCAttrs& operator=(const TCAttrs&) = delete;

  // The highest attribute id in use; 0 when empty.
  int32_t Count() const;
  // Nil for a hole and beyond Count.
  TCAttr* Get(int32_t ida) const;
  TCAttr& GetOrAdd(int32_t ida);
  // The entries in attribute-id order.
  const std::map<int32_t, std::unique_ptr<TCAttr>>& Entries() const { return attrs_; }

 private:
  std::map<int32_t, std::unique_ptr<TCAttr>> attrs_;
};

// A requested functional: id 0 is the attribute's default outgoing functional; the tag
// tells two requests of the same functional apart.
class TCFunc {
 public:
  bool Matches(int32_t id, int32_t tag) const { return Id == id && Tag == tag; }

  int32_t Id = 0;
  int32_t Tag = 0;
  std::unique_ptr<TCustomVal> SourceValue;  // nil allowed
  std::unique_ptr<TCustomVal> TargetValue;  // nil allowed
};

// The functionals of an element entry, 1-based in the order added.
class TCFuncs {
 public:
  TCFuncs();
  ~TCFuncs();
  TCFuncs(const TCFuncs&) = delete;
  TCFuncs& operator=(const TCFuncs&) = delete;

  int32_t Count() const { return static_cast<int32_t>(funcs_.size()); }
  TCFunc& Get(int32_t j) const { return *funcs_.at(static_cast<size_t>(j - 1)); }
  // 1-based position of the matching functional; 0 when none.
  int32_t IndexOf(int32_t id, int32_t tag) const;
  // Replaces the values of the matching functional (the old ones are freed), else appends
  // a new one.
  void AddOrUpdate(int32_t id, std::unique_ptr<TCustomVal> source,
                   std::unique_ptr<TCustomVal> target, int32_t tag);

 private:
  std::vector<std::unique_ptr<TCFunc>> funcs_;
};

// An element entry: the entries for the object the element refers to, the functionals,
// and the current-element flag (read at the reader's current element instead of the
// entry's own element index).
class TCElem {
 public:
  TCElem();
  virtual ~TCElem();
  TCElem(const TCElem&) = delete;
  TCElem& operator=(const TCElem&) = delete;

  TCAttrs& SubLevel() const { return *subLevel_; }
  TCFuncs& Funcs() const { return *funcs_; }
  // The entry writes something: a functional or a sub-level slot.
  bool HasData() const { return Funcs().Count() > 0 || SubLevel().Count() > 0; }

  bool CurrentElement = false;

 private:
  std::unique_ptr<TCAttrs> subLevel_;
  std::unique_ptr<TCFuncs> funcs_;
};

// An attribute entry: itself the entry of element 0, further elements by index.
class TCAttr : public TCElem {
 public:
  TCAttr();
  ~TCAttr() override;

  // The highest element index in use; 0 when only element 0.
  int32_t Count() const;
  // This entry for 0; nil for a hole and beyond Count.
  TCElem* GetElem(int32_t element) const;
  // A negative element index raises.
  TCElem& GetOrAddElem(int32_t element);
  // The elements above 0 in index order.
  const std::map<int32_t, std::unique_ptr<TCElem>>& Elements() const { return elems_; }

 private:
  std::map<int32_t, std::unique_ptr<TCElem>> elems_;
};

class TCQuery {
 public:
  TCQuery();
  ~TCQuery();
  TCQuery(const TCQuery&) = delete;
  TCQuery& operator=(const TCQuery&) = delete;

  TCAttrs& Root() const { return *root_; }
  // The element entry of the path; nil for a path without steps. With create every
  // missing entry is made on the way; without, the walk stops at the first step that is
  // not in the query and answers the entry reached before it (nil when the first step
  // already fails).
  TCElem* FindElem(const TAtomCustomPath& path, bool create);
  // The path's entry (made when missing), then its functionals' AddOrUpdate; the query
  // owns the values from then on. A path without steps raises, and so does a path that
  // would make an attribute's elements share block nodes (see the layout above): the
  // query is then left as it was.
  void AddFunc(const TAtomCustomPath& path, int32_t funcId, std::unique_ptr<TCustomVal> source,
               std::unique_ptr<TCustomVal> target, int32_t tag);
  // Sets the current-element flag of the path's entry, when there is one.
  void MarkElement(const TAtomCustomPath& path, bool flag);

 private:
  // Raises when adding a functional at the path would break the block layout.
  void CheckLayout(const TAtomCustomPath& path) const;

  std::unique_ptr<TCAttrs> root_;
};

class TCortegeReader : public TObject {
  ZN_CLASS(TCortegeReader, TObject)

 public:
  TCortegeReader();
  ~TCortegeReader() override;

  // Frees the old query and takes the new one.
  void SetQuery(std::unique_ptr<TCQuery> query);
  TCQuery* Query() const { return query_.get(); }
  // Builds the block of the object and makes it current, owned by the reader. When the
  // walk fails the partial block is freed and the current block stays as it was.
  void Read(TStructValImpl& object);
  // Hands the current block to the caller (nil when none); the reader forgets it.
  PCell TakeResult();
  PCell ReadAndTake(TStructValImpl& object);
  // Makes a block the caller keeps current; nothing when it already is. A block the
  // reader owns is freed first.
  void SetResult(PCell block);
  PCell Result() const { return block_; }
  // Lets the value node read the column value (path, functional id, tag) from the
  // current block. A column the query does not hold raises "некорректный индекс для
  // маршрута (для Route)". The type is the object's class; the route needs no more.
  void ReadValue(TType* type, TCustomVal& value, int32_t tag, int32_t funcId,
                 const TAtomCustomPath& path);

  int32_t CurrentElement = 0;

 private:
  // Frees the current block when the reader owns it and forgets it.
  void DropBlock();

  PCell block_ = nullptr;
  // Whether the current block is the reader's own (made by Read).
  bool owned_ = false;
  std::unique_ptr<TCQuery> query_;
  // Points at the current block and never owns it.
  std::unique_ptr<HDSPPtrImpl> point_;
};

class TCachedReader : public TObject {
  ZN_CLASS(TCachedReader, TObject)

 public:
  TCachedReader();
  ~TCachedReader() override;

  // The value at the end of the path from the addressed object, computed by the outgoing
  // functional, in a holder the reader keeps (its object nil when there is no value).
  // The caller shares the holder (TSharedObj::CreateShared) to keep the value beyond the
  // next Clear.
  TSharedObj* Read(const TAtomDataAddr& address, const TAtomCustomPath& path,
                   TCustomVal* source, TCustomVal* target, int32_t funcId);
  // Lets go of every kept holder; each value is freed with its last holder.
  void Clear();
  int32_t KeptCount() const { return static_cast<int32_t>(kept_.size()); }

 private:
  std::vector<std::unique_ptr<TSharedObj>> kept_;
};

// The value node at the end of the path, computed by the outgoing functional (0: the
// attribute's default); nil when a step before the last leads nowhere. A last step that
// names no attribute raises "Attr = nil". Every failure is logged as "Obj=%s Path=%s" on
// the channel " " and passed on.
std::unique_ptr<TCustomVal> ReadStructValueByPath(TStructValImpl& object,
                                                  const TAtomCustomPath& path, int32_t funcId,
                                                  TCustomVal* source, TCustomVal* target);

// Opens and closes the unit's log channel "omDataReader".
void RegisterDataReader();
void UnregisterDataReader();

}  // namespace zn
