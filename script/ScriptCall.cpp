#include "script/ScriptCall.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "script/FuncDecl.h"

namespace zn {

namespace {

constexpr std::string_view kFuncsPrefix = "funcs/";
// What a thread keeps of its stack for the error's own way out.
constexpr std::uintptr_t kStackMargin = 192 * 1024;

std::atomic<int32_t> gNestingLimit{10000};

struct TThreadNesting {
  int32_t depth = 0;
  // The lowest address the thread may use before the margin: 0 when the system does not
  // tell it (only the count guards then), the highest address until it is looked up, so
  // that the first check looks it up.
  std::uintptr_t stackFloor = UINTPTR_MAX;
  bool stackLooked = false;
};

thread_local TThreadNesting tNesting;

// Once per thread, out of the way of the call nodes' own steps.
[[gnu::noinline]] void FindStackFloor() {
  tNesting.stackLooked = true;
  tNesting.stackFloor = 0;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* low = nullptr;
  std::size_t size = 0;
  const bool known = pthread_attr_getstack(&attr, &low, &size) == 0;
  pthread_attr_destroy(&attr);
  if (!known || size <= kStackMargin) return;
  tNesting.stackFloor = reinterpret_cast<std::uintptr_t>(low) + kStackMargin;
}

// Whether the stack is short at the address: the floor looked up first when it is not
// known yet.
[[gnu::noinline]] bool StackShort(std::uintptr_t here) {
  if (!tNesting.stackLooked) FindStackFloor();
  return here < tNesting.stackFloor;
}

// One level more on the thread; whether it is past the limit or the stack is short.
inline bool EnterNesting() {
  const int32_t depth = ++tNesting.depth;
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (here < tNesting.stackFloor && StackShort(here)) return true;
  return depth > gNestingLimit.load(std::memory_order_relaxed);
}

inline void LeaveNesting() {
  --tNesting.depth;
}

// The declaration of a "funcs/" entry: a holder over a declaration.
TFunctionDecl* DeclOf(TObject* entry) {
  if (entry != nullptr && &entry->ClassType() == &TSharedObj::StaticClass())
    return dynamic_cast<TFunctionDecl*>(static_cast<TSharedObj*>(entry)->GetObj());
  if (auto* holder = dynamic_cast<TRefObjCustom*>(entry))
    return dynamic_cast<TFunctionDecl*>(holder->GetObj());
  return dynamic_cast<TFunctionDecl*>(entry);
}

// The chain in the order of TContext::FindValueEx; stops at the context with the serial
// (the cached holder) or at the first that holds the key.
TFunctionDecl* FindDeclInChain(const TContext* context, std::string_view key, uint64_t keyBit,
                               uint64_t serial, TFunctionDecl* cached, const TContext*& holder) {
  for (;;) {
    // The cached holder holds the key, so its bit is set too.
    if (context->MayHold(keyBit)) {
      if (context->Serial() == serial) {
        holder = context;
        return cached;
      }
      TObject* own = nullptr;
      if (context->FindOwnEntry(key, own)) {
        holder = context;
        return DeclOf(own);
      }
    }
    const TContextParents& parents = context->Parents();
    if (parents.empty()) return nullptr;
    for (std::size_t i = parents.size() - 1; i > 0; --i)
    {
      TFunctionDecl* found = FindDeclInChain(parents[i], key, keyBit, serial, cached, holder);
      // A holder of the key ends the search, as in the plain lookup, even when what it
      // holds is no declaration.
      if (holder != nullptr) return found;
    }
    context = parents.front();
  }
}

}  // namespace

const std::string& kNestingMessage = "Превышен максимальный уровень вложенности контекстов исполнения"_cp;

void SetScriptNestingLimit(int32_t limit) {
  gNestingLimit.store(std::max(limit, 1), std::memory_order_relaxed);
}

int32_t ScriptNestingLimit() {
  return gNestingLimit.load(std::memory_order_relaxed);
}

TNestingGuard::TNestingGuard() : exhausted_(EnterNesting()) {}

TNestingGuard::~TNestingGuard() {
  LeaveNesting();
}

// --- TValueCall -------------------------------------------------------------------------

TValueCall::TValueCall(std::string_view name) {
  callNode_ = true;
  Rename(name);
}

void TValueCall::Rename(std::string_view name) {
  Name = name;
  key_ = std::string(kFuncsPrefix) + Name;
  keyBit_ = TContext::KeyBit(key_);
  cacheState_.store(0, std::memory_order_relaxed);
  funcMemo_.Clear();
  varMemo_.Clear();
  readMemo_.Clear();
  cachedSerial_ = 0;
  cachedDecl_ = nullptr;
}

inline TFunctionDecl* TValueCall::Lookup(const TContext& context) {
  const TContext* start = LookupStart(context);
  if (start->ReadOnly()) return Search(start, false, 0);
  const uint64_t epoch = TContext::ChainEpoch();
  void* remembered = nullptr;
  void* unused = nullptr;
  if (funcMemo_.Read(start->Serial(), epoch, remembered, unused))
    return static_cast<TFunctionDecl*>(remembered);
  return Search(start, true, epoch);
}

TFunctionDecl* TValueCall::Search(const TContext* start, bool memoable, uint64_t epoch) {
  const bool cached = cacheState_.load(std::memory_order_acquire) == 2;
  const TContext* holder = nullptr;
  TFunctionDecl* decl = FindDeclInChain(start, key_, keyBit_, cached ? cachedSerial_ : 0,
                                        cached ? cachedDecl_ : nullptr, holder);
  if (memoable && decl != nullptr) {
    const_cast<TContext*>(start)->Watch();
    funcMemo_.Write(start->Serial(), epoch, decl, nullptr);
  }
  // Only a read-only holder keeps its entries, so only its declaration may be cached.
  if (!cached && decl != nullptr && holder->ReadOnly()) {
    int32_t empty = 0;
    if (cacheState_.compare_exchange_strong(empty, 1, std::memory_order_acq_rel)) {
      cachedSerial_ = holder->Serial();
      cachedDecl_ = decl;
      cacheState_.store(2, std::memory_order_release);
    }
  }
  return decl;
}

void TValueCall::TLookupMemo::Write(uint64_t serial, uint64_t epoch, void* first, void* second) {
  uint32_t version = version_.load(std::memory_order_relaxed);
  if ((version & 1) != 0 ||
      !version_.compare_exchange_strong(version, version + 1, std::memory_order_acquire))
    return;
  serial_.store(serial, std::memory_order_relaxed);
  epoch_.store(epoch, std::memory_order_relaxed);
  first_.store(first, std::memory_order_relaxed);
  second_.store(second, std::memory_order_relaxed);
  version_.store(version + 2, std::memory_order_release);
}

namespace {

// The variable holder of an entry; the exact class is told without a cast's search.
TVarValueHolder* AsVarHolder(TObject* entry) {
  if (entry == nullptr) return nullptr;
  if (&entry->ClassType() == &TVarValueHolder::StaticClass()) return static_cast<TVarValueHolder*>(entry);
  return dynamic_cast<TVarValueHolder*>(entry);
}

}  // namespace

TVarValueHolder* TValueCall::SearchVariable(const TContext* start, TContext*& holder) {
  // The epoch before the search, so that a change during it leaves the memo stale.
  const uint64_t epoch = TContext::VarEpoch();
  TVarValueHolder* variable = AsVarHolder(start->FindValueEx(PreparedKey, PreparedBit, holder));
  if (holder != nullptr && !start->ReadOnly()) {
    const_cast<TContext*>(start)->Watch();
    varMemo_.Write(start->Serial(), epoch, variable, holder);
  }
  return variable;
}

void TValueCall::RememberRead(const TContext& context, TVarValueHolder* variable, uint64_t epoch) {
  const TContext* start = LookupStart(context);
  if (start->ReadOnly()) return;
  // A read the memo already holds (one the fast way declined for its value) is not
  // written again.
  void* remembered = nullptr;
  void* unused = nullptr;
  if (readMemo_.Read(start->Serial(), epoch, remembered, unused) && remembered == variable) return;
  const_cast<TContext*>(start)->Watch();
  readMemo_.Write(start->Serial(), epoch, variable, nullptr);
}

[[gnu::always_inline]] inline bool TValueCall::ReadRemembered(const TContext& context, TValue*& result, bool* owned) {
  const TContext* start = LookupStart(context);
  if (start->ReadOnly()) return false;
  void* variable = nullptr;
  void* unused = nullptr;
  if (!readMemo_.Read(start->Serial(), ReadEpoch(), variable, unused)) return false;
  // The level the call would enter: past the limit or short of stack, Run raises. Inline
  // in the evaluation, so the frame is the one Run checks.
  if (tNesting.depth >= gNestingLimit.load(std::memory_order_relaxed) ||
      reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < tNesting.stackFloor)
    return false;
  const auto* holder = static_cast<const TVarValueHolder*>(variable);
  TValue* value = holder != nullptr ? holder->Value() : nullptr;
  if (value == nullptr) {
    result = nullptr;
    if (owned != nullptr) *owned = true;
    return true;
  }
  // What the function does with these two kinds: the value itself, borrowed or with a
  // reference of its own (each evaluates to itself with one more).
  if (!value->HasFixedAtom() && !value->IsSimpleList()) return false;
  if (owned != nullptr) {
    *owned = false;
    result = value;
  } else {
    result = TValue::AddRef(value);
  }
  return true;
}

TFunctionDecl& TValueCall::Resolve(const TContext& context) {
  TFunctionDecl* decl = Lookup(context);
  if (decl == nullptr) RaiseUndeclared();
  return *decl;
}

void TValueCall::RaiseUndeclared() const {
  throw Exception(Format("Использование не объявленной Функции \"%s\""_cp, {Name}));
}

template <class TCall>
inline TValue* TValueCall::Run(TContext& context, TCall call) {
  // The guard's steps written out, so that the most frequent call of a run stays in one
  // function.
  struct TLevel {
    ~TLevel() { LeaveNesting(); }
  } level;
  if (EnterNesting()) throw EScript(kNestingMessage, EndPos);
  try {
    TFunctionDecl* decl = Lookup(context);
    if (decl == nullptr) RaiseUndeclared();
    return call(*decl);
  } catch (...) {
    RaiseCallError(EndPos);
  }
}

TValue* TValueCall::Evaluate(TContext& context) {
  TValue* result = nullptr;
  if (ReadsVariable && ReadRemembered(context, result, nullptr)) return result;
  return Run(context, [&](TFunctionDecl& decl) { return decl.ExecuteCall(context, *this); });
}

TValue* TValueCall::EvaluateBorrowed(TContext& context, bool& owned) {
  TValue* result = nullptr;
  if (ReadsVariable && ReadRemembered(context, result, &owned)) return result;
  return Run(context,
             [&](TFunctionDecl& decl) { return decl.ExecuteCallBorrowed(context, *this, owned); });
}

void TValueCall::GetPhys(TContext& context, TValuePhys& phys) {
  Resolve(context).GetResultPhys(context, Params(), phys);
}

TValue* TValueCall::Clone() const {
  auto* copy = new TValueCall(Name);
  copy->Params().Assign(Params());
  // The parameter nodes are shared with this node, so what it prepared holds there too.
  copy->PreparedKey = PreparedKey;
  copy->PreparedBit = PreparedBit;
  for (int i = 0; i < 3; ++i) copy->Slots[i] = Slots[i];
  copy->Prepared = Prepared;
  copy->ReadsVariable = ReadsVariable;
  copy->StartPos = StartPos;
  copy->EndPos = EndPos;
  return copy;
}

}  // namespace zn
