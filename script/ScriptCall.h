// The call node the parser makes, and the guard against nesting without end.
//
// `TValueCall` is a call node that keeps what it can work out once: the key
// "funcs/" + NAME of its lookup, a key its function prepares for it at parse time (the
// variable functions keep "vars/" + NAME), and the declaration found in a read-only
// context (a unit's), tagged with that context's serial number. A lookup walks the chain
// in the usual order and stops at the first context that holds the name or is the cached
// one, so a name defined later in a nearer context still wins; contexts that hold no
// entries cost a pointer step. The cache is written once (the first thread to fill it
// wins) and only read afterwards, so one tree serves many threads. A variable function's
// node remembers, the same way, the variable holder under its key (FindVariable), so a
// read or a write of a variable in a loop is a check of the memo and no search; that
// check is inline in the variable functions.
//
// A variable read ($NAME, the most frequent call node of a loop) goes further: the node
// remembers, beside the two lookups, that from this start at these epochs its name
// meant the variable-reading function and the variable was this holder. While both
// epochs stay, the same lookups would find the same two, so the node reads the holder
// itself: no lookup, no call of the function. The nesting guard's checks are made as the
// call would make them (a level refused goes the general way, which raises), and only a
// value that evaluates to itself is read this way, so the result, its ownership and
// every error are those of the function's own call.
//
// Nesting: every thread counts the call nodes it is inside of and the parser's levels,
// and checks how much of its stack is left. Past the limit, or closer than a safe margin
// to the end of the stack, the call fails with EScript (the parser with EParse)
// "Превышен максимальный уровень вложенности контекстов исполнения", so endless
// recursion ends a script, not the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/platform/Rtti.h"
#include "script/values/ScriptTree.h"

namespace zn {

class TFunctionDecl;

class TValueCall final : public TValueFunction {
  ZN_CLASS(TValueCall, TValueFunction)

 public:
  explicit TValueCall(std::string_view name);

  // Changes the name (and the lookup key) of a node no thread runs yet.
  void Rename(std::string_view name);
  // The declaration in the context chain; Exception "Использование не объявленной
  // Функции "%s"" when none.
  TFunctionDecl& Resolve(const TContext& context);

  // The variable holder under PreparedKey in the chain (nil when none, or when the entry
  // there is no variable holder) and the context that holds the entry (nil when none),
  // remembered like the function's lookup for as long as no variable or parent changes
  // in a chain someone looks through. The remembered holder is the entry itself, so it
  // stays valid exactly as long as the entry would.
  TVarValueHolder* FindVariable(const TContext& context, TContext*& holder) {
    const TContext* start = LookupStart(context);
    if (!start->ReadOnly()) {
      void* variable = nullptr;
      void* found = nullptr;
      if (varMemo_.Read(start->Serial(), TContext::VarEpoch(), variable, found)) {
        holder = static_cast<TContext*>(found);
        return static_cast<TVarValueHolder*>(variable);
      }
    }
    return SearchVariable(start, holder);
  }

  // For the variable-reading function: the read just done by this node from the
  // context, found in the variable holder (nil: the entry there is no holder) with the
  // epoch sum (ReadEpoch) taken before the node's lookups, is remembered, so that a read
  // of this node from the same start at the same epochs skips both the function's and
  // the variable's lookup and the function's own call (see the note above).
  void RememberRead(const TContext& context, TVarValueHolder* variable, uint64_t epoch);
  // The chain epoch and the variable epoch in one number: each only grows, so the sum
  // stays the same exactly as long as both do.
  static uint64_t ReadEpoch() { return TContext::ChainEpoch() + TContext::VarEpoch(); }

  TValue* Evaluate(TContext& context) override;
  // Evaluate for a caller that is done with the value before any script code runs again
  // (an operator's last operand, say): the value may come without a reference of its
  // own (owned false), as the atom a variable holds, which only script code can replace.
  TValue* EvaluateBorrowed(TContext& context, bool& owned);
  void GetPhys(TContext& context, TValuePhys& phys) override;
  TValue* Clone() const override;

  // Kept by the node's function once the node is complete (PrepareCall): a key with its
  // KeyBit, and parameter nodes borrowed from the node's own parameters, which do not
  // change afterwards. Prepared is false until then; a function then reads its
  // parameters by name.
  std::string PreparedKey;
  uint64_t PreparedBit = 0;
  TValue* Slots[3] = {nullptr, nullptr, nullptr};
  bool Prepared = false;
  // Set by the variable-reading function's PrepareCall when PreparedKey names the
  // variable: the node may answer from its remembered read (RememberRead).
  bool ReadsVariable = false;

 protected:
  ~TValueCall() override = default;

 private:
  // Contexts that hold nothing and have one parent pass a lookup on unchanged; the first
  // other one is where a remembered lookup is looked for.
  static const TContext* LookupStart(const TContext& context) {
    const TContext* start = &context;
    while (start->HoldsNothing() && start->Parents().size() == 1) start = start->Parents().front();
    return start;
  }
  TFunctionDecl* Lookup(const TContext& context);
  // The remembered read, when it holds for the context and nothing else is in the way
  // (the nesting guard would not refuse the level, the value is nil or evaluates to
  // itself): true with the result and its ownership. False leaves the call to Run.
  // owned nil: the caller takes a reference of its own.
  bool ReadRemembered(const TContext& context, TValue*& result, bool* owned);
  // FindVariable's search of the chain from its start; remembers what it found.
  TVarValueHolder* SearchVariable(const TContext* start, TContext*& holder);
  // The steps of an evaluation around the call of the declaration found: the nesting
  // guard, the lookup and the mapping of errors.
  template <class TCall>
  TValue* Run(TContext& context, TCall call);
  // The lookup's walk of the chain from its start; remembers what it found when the
  // start may change (memoable, at the epoch given).
  TFunctionDecl* Search(const TContext* start, bool memoable, uint64_t epoch);
  // Exception "Использование не объявленной Функции "%s"".
  [[noreturn]] void RaiseUndeclared() const;

  std::string key_;  // "funcs/" + Name
  uint64_t keyBit_ = 0;
  // The last lookup from a context that may change: that context's serial, the epoch
  // then, and what was found (two pointers). Written under a sequence count (odd while
  // being written), so a reader takes all of it or nothing; a writer that finds another
  // one at work leaves it be.
  class TLookupMemo {
   public:
    bool Read(uint64_t serial, uint64_t epoch, void*& first, void*& second) const {
      const uint32_t version = version_.load(std::memory_order_acquire);
      if ((version & 1) != 0 || serial_.load(std::memory_order_relaxed) != serial ||
          epoch_.load(std::memory_order_relaxed) != epoch)
        return false;
      void* a = first_.load(std::memory_order_relaxed);
      void* b = second_.load(std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (version_.load(std::memory_order_relaxed) != version) return false;
      first = a;
      second = b;
      return true;
    }
    void Write(uint64_t serial, uint64_t epoch, void* first, void* second);
    void Clear() { serial_.store(0, std::memory_order_relaxed); }

   private:
    std::atomic<uint32_t> version_{0};
    std::atomic<uint64_t> serial_{0};
    std::atomic<uint64_t> epoch_{0};
    std::atomic<void*> first_{nullptr};
    std::atomic<void*> second_{nullptr};
  };
  TLookupMemo funcMemo_;  // the declaration
  TLookupMemo varMemo_;   // the entry and the context holding it
  TLookupMemo readMemo_;  // a variable read: the holder, at the sum of the epochs
  // 0 empty, 1 being written, 2 filled: then cachedSerial_ and cachedDecl_ stay.
  std::atomic<int32_t> cacheState_{0};
  uint64_t cachedSerial_ = 0;
  TFunctionDecl* cachedDecl_ = nullptr;
};

// The message of the nesting guard.
extern const std::string& kNestingMessage;

// The deepest nesting of call nodes (and of parser levels) a thread may reach; a setting
// of the process (default 10000; values below 1 become 1).
void SetScriptNestingLimit(int32_t limit);
int32_t ScriptNestingLimit();

// One level of nesting for the life of the object. The caller raises its own error when
// the level entered is past the limit or the thread's stack is short.
class TNestingGuard {
 public:
  TNestingGuard();
  ~TNestingGuard();
  TNestingGuard(const TNestingGuard&) = delete;
  TNestingGuard& operator=(const TNestingGuard&) = delete;

  bool Exhausted() const { return exhausted_; }

 private:
  bool exhausted_;
};

}  // namespace zn
