// Script contexts: the dictionaries of named entries in which scripts run.
//
// `TObjectInfo` is the base of the script language's values, contexts, parameter sets,
// declarations and variable holders: one virtual operation, the descriptive text.
//
// A `TContext` holds named entries (variables under "vars/", functions under "funcs/",
// the unit, the unit managers, the file store, "ctxstart") and a chain of parent contexts
// in which names it does not hold are looked up. A name is found in the context's own
// entries first, then in its parents from the last added to the first, each parent
// searched whole (its own entries, then its parents the same way) before the next one.
// Names compare case-sensitively. The context owns its entries (a replaced entry is
// freed) and never its parents.
//
// The level of a context is 0 without parents, else 1 + the highest level of its
// parents; a level above 10000 is refused, which also bounds every lookup.
//
// A context belongs to the thread that runs it and takes no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/platform/Classes.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/Rtti.h"

namespace zn {

class TObjectInfo : public TObject {
  ZN_CLASS(TObjectInfo, TObject)

 public:
  // The descriptive text; empty in the base.
  virtual std::string GetInfo() const { return {}; }
};

// A script error: the message and the 1-based text position it refers to (0: none yet).
class EScript : public Exception {
 public:
  EScript(std::string_view message, int32_t position) : Exception(message), Position(position) {}

  int32_t Position = 0;
};

// The deepest chain of contexts a context may stand on.
inline constexpr int32_t kMaxContextLevel = 10000;

class TContext;

// The parents of a context: the first one inline, so that a context with one parent (a
// block's, a loop's, a call's) is made without a heap block.
class TContextParents {
 public:
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  TContext* front() const { return first_; }
  TContext* operator[](std::size_t index) const { return index == 0 ? first_ : more_[index - 1]; }
  void push_back(TContext* parent) {
    if (count_ == 0) first_ = parent;
    else more_.push_back(parent);
    ++count_;
  }

 private:
  TContext* first_ = nullptr;
  std::vector<TContext*> more_;
  std::size_t count_ = 0;
};

class TContext : public TObjectInfo {
  ZN_CLASS(TContext, TObjectInfo)

 public:
  // AddParent(parent) (nil: none), with an empty entry map.
  explicit TContext(TContext* parent);
  // Frees the entries; the parents are not freed.
  ~TContext() override;
  TContext(const TContext&) = delete;
  TContext& operator=(const TContext&) = delete;

  // Appends the parent (nil is ignored) and recomputes the level; a level above 10000
  // raises Exception "Превышен максимальный уровень вложенности контекстов исполнения"
  // and leaves the parents as they were.
  void AddParent(TContext* parent);
  // The object stored under the name and the context that holds it; nil (holder nil)
  // when no context of the chain holds the name.
  TObject* FindValueEx(std::string_view name, TContext*& holder) const;
  // The same with the name's KeyBit worked out before.
  TObject* FindValueEx(std::string_view name, uint64_t keyBit, TContext*& holder) const;
  TObject* FindValue(std::string_view name) const;
  // Whether the context's own entries hold the name, and the object stored under it
  // (which may be nil).
  bool FindOwn(std::string_view name, TObject*& object) const {
    if (entries_.empty()) return false;
    return FindOwnEntry(name, object);
  }
  // One bit of 64 chosen by the name's hash. A context keeps the bits of every name it
  // ever stored, so a clear bit tells without a search that the name is not there.
  static uint64_t KeyBit(std::string_view name);
  bool MayHold(uint64_t keyBit) const { return (keyBits_ & keyBit) != 0; }
  // Whether the context never stored anything.
  bool HoldsNothing() const { return keyBits_ == 0; }

  // A number that changes whenever a function name may resolve otherwise than before in
  // a chain that someone looks through: a function is stored into, or a parent added to,
  // a context that has children or whose lookups are remembered (Watch). Lookups of
  // functions may be remembered as long as it stays the same.
  static uint64_t ChainEpoch() { return chainEpoch_.load(std::memory_order_relaxed); }
  // The same for variables: a variable stored into, or a parent added to, such a context.
  static uint64_t VarEpoch() { return varEpoch_.load(std::memory_order_relaxed); }
  // From now on changes of this context's functions and parents change the epoch. For a
  // context that may change (not read-only), by the thread that owns it.
  void Watch() { watched_ = true; }
  bool FindOwnEntry(std::string_view name, TObject*& object) const {
    auto found = entries_.find(name);
    if (found == entries_.end()) return false;
    object = found->second.get();
    return true;
  }
  // Stores the object under the name; the target takes it over and frees what it held
  // under the name. The target is the context that holds the name when local is false
  // and one of the chain does, else this context. A read-only target raises EScript
  // "Изменение значения запрещено" (the object is freed).
  void SetValue(std::string_view name, std::unique_ptr<TObject> object, bool local);

  int32_t ParentCount() const { return static_cast<int32_t>(parents_.size()); }
  // The 0-based parent; outside the list the runtime's list index error.
  TContext* GetParent(int32_t index) const;
  int32_t Level() const { return level_; }
  bool ReadOnly() const { return readOnly_; }
  // The parents as stored (first added first), without a copy.
  const TContextParents& Parents() const { return parents_; }
  // A number no other context of the process carries, so that a cache can tell a
  // context from a later one made at the same address.
  uint64_t Serial() const { return serial_; }
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  // A number that grows with every store into this context and every parent added to
  // it, so that who keeps a context for reuse can tell whether it is still as built.
  uint64_t Changes() const { return changes_; }

  // "name:text" of every own entry in name order, joined with ", "; the text of an entry
  // is its info (its class name when that is empty, "<nil>" for nil), the class name
  // for an object that is no TObjectInfo.
  std::string GetInfo() const override;

 private:
  friend void ListContextNames(const TContext& context, TStringList& list);
  // Both epochs move on.
  static void ChangeChains();

  static inline std::atomic<uint64_t> chainEpoch_{1};
  static inline std::atomic<uint64_t> varEpoch_{1};

  TContextParents parents_;  // not owned
  // Beside the parents, so that a walk up the chain reads one line of each context.
  uint64_t keyBits_ = 0;
  uint64_t serial_;
  // In name order (CP1251 bytes). A map that searches without writing anything, so that
  // contexts that are read-only in use may be read by several threads.
  std::map<std::string, std::unique_ptr<TObject>, std::less<>> entries_;
  uint64_t changes_ = 0;
  int32_t level_ = 0;
  bool readOnly_ = false;
  bool watched_ = false;
};

// Adds the names of the context's own entries to the list, in name order.
void ListContextNames(const TContext& context, TStringList& list);

}  // namespace zn
