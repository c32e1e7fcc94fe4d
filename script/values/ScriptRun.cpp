/*
 * Runs parsed script trees and keeps the state that runs share: the root context, the list of
 * parsed texts and two installed hooks. It all sits in one TRunState behind one mutex, while the
 * root pointer and the list links are also atomic, so they can be read without waiting. A tree
 * from the list or from ParseScript can be given to RunScriptValue, which turns control-flow
 * signals into plain results and logs script errors. The freeing functions need all runs to have
 * ended, because readers hold raw pointers.
 */
#include "script/values/ScriptRun.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/Signals.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

constexpr std::string_view kScriptChannel = "Script";

struct TRunState {
  std::mutex lock;
  // Guarded by lock (the root is read without it once set):
  std::unique_ptr<TContext> root;
  TScriptParser parser;
  TCachedReaderFactory readerFactory;
  // Appended under lock; read through the atomic links without it.
  std::atomic<TCompiledScriptRec*> first{nullptr};
  // Not atomic, because only AddCompiledScript and FreeCompiledScripts touch it, both under lock.
  TCompiledScriptRec* last = nullptr;
};

TRunState& State() {
  static TRunState state;
  return state;
}

std::atomic<TContext*> gRoot{nullptr};

}  // namespace

// --- Root context ------------------------------------------------------------------------

TContext* GetRootContext() {
  return gRoot.load(std::memory_order_acquire);
}

void SetRootContext(std::unique_ptr<TContext> context) {
  TRunState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.root) throw EScript("Корневой контекст уже проинициализирован"_cp, 0);
  state.root = std::move(context);
  // Published last; the release store pairs with the acquire load in GetRootContext, so a thread
  // that sees the pointer also sees the finished context.
  gRoot.store(state.root.get(), std::memory_order_release);
}

void FreeRootContext() {
  TRunState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  gRoot.store(nullptr, std::memory_order_release);
  state.root.reset();
}

// --- Running ----------------------------------------------------------------------------

void FormatScriptError(std::string_view text, int32_t position, std::string_view message,
                       std::string& line, std::string& excerpt) {
  const auto length = static_cast<int64_t>(text.size());
  // The character at the position, clamped to the text (one past its end at most).
  const int64_t p = std::clamp<int64_t>(position, 1, length + 1);
  // The column counts the characters already passed in the row, without CR. For "a\r\nbc" and
  // position 5 (the "c") the loop passes four characters and ends at row 2, column 1.
  int32_t row = 1, column = 0;
  for (int64_t i = 0; i < p - 1; ++i) {
    if (text[static_cast<std::size_t>(i)] == '\n') {
      ++row;
      column = 0;
    } else if (text[static_cast<std::size_t>(i)] != '\r') {
      ++column;
    }
  }
  line = Format("Ошибка <col:%d,row:%d> %s"_cp, {column, row, message});
  // The excerpt starts up to 50 characters before the position. Position 60 in a text of 200 gives
  // start 10, count 100 and the marker at offset 50; an empty text gives count 0 and "...<!>...".
  const int64_t start = p >= 51 ? p - 50 : 1;
  const int64_t count = std::min<int64_t>(100, length - start + 1);
  std::string part(text.substr(static_cast<std::size_t>(start - 1),
                               static_cast<std::size_t>(std::max<int64_t>(count, 0))));
  part.insert(static_cast<std::size_t>(std::min<int64_t>(p - start, part.size())), "<!>");
  std::string joined;
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (part[i] == '\r' && i + 1 < part.size() && part[i + 1] == '\n') {
      joined += ' ';
      ++i;
    } else {
      joined += part[i];
    }
  }
  excerpt = "..." + joined + "...";
}

TValue* RunScriptValue(TContext& context, TValue& tree, std::string_view text) {
  if (context.FindValue("ctxstart") == nullptr)
    context.SetValue("ctxstart", std::make_unique<TRefObj>(&context), true);
  try {
    return tree.Evaluate(context);
  } catch (const EScriptBreak&) {
    return nullptr;
  } catch (const EScriptContinue&) {
    return nullptr;
  } catch (const EScriptReturn& e) {
    // The exception releases its own reference when it is destroyed, so the caller needs one more.
    return TValue::AddRef(e.Value());
  } catch (const EScript& e) {
    if (!text.empty()) {
      std::string line, excerpt;
      FormatScriptError(text, e.Position, e.Message(), line, excerpt);
      TSysLog::WriteTo(kScriptChannel, line);
      TSysLog::WriteTo(kScriptChannel, excerpt);
    }
    throw;
  }
}

// --- Parsed-script cache ----------------------------------------------------------------

TCompiledScriptRec::~TCompiledScriptRec() {
  TValue::Release(Tree);
  // The chain is freed without recursion, so a long cache cannot exhaust the stack.
  TCompiledScriptRec* next = Next.exchange(nullptr);
  while (next != nullptr) {
    // Each link is cut before its entry is deleted, so the nested destructor finds no Next and
    // this loop does the whole walk.
    TCompiledScriptRec* after = next->Next.exchange(nullptr);
    delete next;
    next = after;
  }
}

const TCompiledScriptRec* FindCompiledScript(std::string_view text) {
  // Walked from the oldest entry, so of two with the same text the first added is answered.
  for (const TCompiledScriptRec* entry = State().first.load(std::memory_order_acquire);
       entry != nullptr; entry = entry->Next.load(std::memory_order_acquire))
    if (entry->Text == text) return entry;
  return nullptr;
}

void AddCompiledScript(std::string_view text, TValue* tree) {
  // Built before the lock is taken, so copying the text holds up no other thread. Equal texts are
  // not looked for: two threads that both missed one may each append it.
  auto entry = std::make_unique<TCompiledScriptRec>(text, tree);
  TRunState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  TCompiledScriptRec* added = entry.release();
  if (state.last == nullptr)
    state.first.store(added, std::memory_order_release);
  else
    state.last->Next.store(added, std::memory_order_release);
  state.last = added;
}

void FreeCompiledScripts() {
  TRunState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  delete state.first.exchange(nullptr);
  // Without this the next AddCompiledScript would write into a deleted entry.
  state.last = nullptr;
}

// --- Parser hook ------------------------------------------------------------------------

void SetScriptParser(TScriptParser parser) {
  TRunState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.parser = std::move(parser);
}

bool HasScriptParser() {
  TRunState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return static_cast<bool>(state.parser);
}

TValue* ParseScript(TContext& context, std::string_view text) {
  TScriptParser parser;
  {
    TRunState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // Copied out and called without the lock: the mutex is not recursive, so a parser that calls
    // back into this state would deadlock.
    parser = state.parser;
  }
  if (!parser) RaiseError("Разбор скриптов невозможен: разборщик скриптов не установлен"_cp);
  return parser(context, text);
}

// --- Access parameters ------------------------------------------------------------------

void TFuncGetParams::Assign(const TFuncGetParams* source) {
  if (source == nullptr) return;
  // Only the pointers are copied, so both sets share one Reader. Clone copies through here too, so
  // a new field belongs in this list.
  Reader = source->Reader;
  CurObject = source->CurObject;
  User = source->User;
  DefaultType = source->DefaultType;
  ClientNumber = source->ClientNumber;
}

std::unique_ptr<TFuncGetParams> TFuncGetParams::Clone(const TFuncGetParams* source) {
  if (source == nullptr) return nullptr;
  auto copy = std::make_unique<TFuncGetParams>();
  copy->Assign(source);
  return copy;
}

void SetCachedReaderFactory(TCachedReaderFactory factory) {
  TRunState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.readerFactory = std::move(factory);
}

std::unique_ptr<TObject> CreateCachedReader() {
  TCachedReaderFactory factory;
  {
    TRunState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    factory = state.readerFactory;
  }
  return factory ? factory() : nullptr;
}

}  // namespace zn
