// Script values over the object model's shared value nodes.
//
// A read of the data engine gives an atom node or a list node, shared between holders
// (`TSharedObj`) so that it lives as long as anyone needs it. `TValueAtomOM` shows the
// node's atom live: a later change of the node shows through, while a clone is a
// snapshot. `TValueListOM` is a read-only list over a list node: its elements and keys
// are copied out one at a time as plain `TValueAtom` values, and adding or deleting
// elements is refused, since the list belongs to the data and changes only through data
// actions.
//
// The list node has one cursor. Every read by index or by key and every iterator moves
// it, so an iteration that is interleaved with such reads goes on from where they left
// the cursor. A value and its iterators belong to the thread of the script that made
// them.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Signals.h"
#include "script/values/ScriptTree.h"

namespace zn {

class TAtomClass;
class TAtomVal;
class TListVal;

class TValueAtomOM : public TValueAtomCustom {
  ZN_CLASS(TValueAtomOM, TValueAtomCustom)

 public:
  // Takes the holder over; it shares an atom node (or holds nothing).
  explicit TValueAtomOM(std::unique_ptr<TSharedObj> holder);

  // The node's atom itself; nil when the holder holds no node or the node no atom.
  TAtomValue* GetAtom() const override;
  // A TValueAtom over a clone of the atom.
  TValue* Clone() const override;

 protected:
  ~TValueAtomOM() override;

 private:
  std::unique_ptr<TSharedObj> holder_;
};

class TValueListOM : public TValueListCustom {
  ZN_CLASS(TValueListOM, TValueListCustom)

 public:
  // Takes the holder over; it must share a list node (EInvalidCast otherwise). The
  // element class is the atom class of the list's element type, which the creator
  // looks up in the declaration (nil: not known).
  TValueListOM(std::unique_ptr<TSharedObj> holder, const TAtomClass* elementClass);

  // A TValueListSimple of TValueAtom copies of the elements, in order.
  TValue* Clone() const override;
  // Kind 2 and the element class's name.
  void GetPhys(TContext& context, TValuePhys& phys) override;

  int32_t GetCount() const override;
  // A TValueAtom over a copy of the element's data atom (or key atom); an index outside
  // 0 .. count-1 raises "невозможно установить заданную позицию".
  TValue* GetItem(int32_t index) const override;
  TValue* GetKey(int32_t index) const override;
  // Nil unless the key is an atom value with an atom; the first element of that key,
  // nil when none.
  TValue* GetItemByKey(const TValue* key) const override;
  // The position of that element; -1 when none.
  int32_t IndexOfKey(const TValue* key) const override;
  std::unique_ptr<TValueListIteratorCustom> CreateIterator() override;
  // Refused: "Запрещено добавление в списки OM" (the value given is released).
  void Add(TValue* value) override;
  void Insert(int32_t index, TValue* value) override;
  // Refused: "Запрещено удаление из списков OM напрямую".
  void Delete(int32_t index) override;

  TListVal& List() const { return *list_; }

 protected:
  ~TValueListOM() override;

 private:
  // Moves the cursor to the element, checked.
  void Locate(int32_t index) const;
  // Moves the cursor to the first element of the key; false when none or no atom key.
  bool LocateKey(const TValue* key) const;

  std::unique_ptr<TSharedObj> holder_;
  TListVal* list_;  // the holder's node
  const TAtomClass* elementClass_;
};

class TValueListIteratorOM : public TValueListIteratorCustom {
 public:
  explicit TValueListIteratorOM(TListVal& list) : list_(list) {}
  ~TValueListIteratorOM() override;
  TValueListIteratorOM(const TValueListIteratorOM&) = delete;
  TValueListIteratorOM& operator=(const TValueListIteratorOM&) = delete;

  // A TValueAtom over a copy of the current element's data atom, made on first ask and
  // kept until the next move.
  TValue* Current() override;
  // The first call goes to element 0 (false for an empty list), later calls one on,
  // false past the last element.
  bool Next() override;

 private:
  TListVal& list_;
  bool started_ = false;
  TValue* current_ = nullptr;  // one reference, the iterator's
};

}  // namespace zn
