// Running scripts: the process-wide root context, the run entry that evaluates a parsed
// tree, the cache of parsed scripts, and the two hooks through which the script
// language's parser and cached reader reach the layers below them.
//
// The root context is set once at start-up (its parent is the system unit's context) and
// shared read-only by every run; a run's own context descends from it. The parsed-script
// cache is a singly linked list that only grows while the program runs: appends happen
// under one lock, and readers walk it without the lock through atomic links, so they see
// either the old end or a complete new entry.
//
// The parser and the cached reader belong to the script language core above; it installs
// them at its start-up. Without a parser ParseScript refuses with a clear error; without a
// reader factory the access parameters carry no reader.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "script/values/ScriptTree.h"
#include "script/values/ScriptValues.h"

namespace zn {

class TAtomDataAddr;

// --- Root context ----------------------------------------------------------------------

// The root context; nil until set.
TContext* GetRootContext();
// Sets it once (taken over); a second call raises EScript "Корневой контекст уже
// проинициализирован" (the context given is freed).
void SetRootContext(std::unique_ptr<TContext> context);
// The program's end: frees the root context, so that a new start may set one again.
void FreeRootContext();

// --- Running ----------------------------------------------------------------------------

// Evaluates the tree in the context and answers the result (a new reference, or nil).
// Without "ctxstart" in the chain the context stores one for itself. Break and continue
// end the run with nil, return with its value. A script error is logged on the channel
// "Script" (position, column and row, and an excerpt marked "<!>") when a text is given,
// then raised again; other failures pass unlogged.
TValue* RunScriptValue(TContext& context, TValue& tree, std::string_view text);
// The two log lines of a script error at the position of the text.
void FormatScriptError(std::string_view text, int32_t position, std::string_view message,
                       std::string& line, std::string& excerpt);

// --- Parsed-script cache ----------------------------------------------------------------

class TCompiledScriptRec {
 public:
  TCompiledScriptRec(std::string_view text, TValue* tree) : Text(text), Tree(tree) {}
  // Frees the tree and the rest of the chain.
  ~TCompiledScriptRec();
  TCompiledScriptRec(const TCompiledScriptRec&) = delete;
  TCompiledScriptRec& operator=(const TCompiledScriptRec&) = delete;

  const std::string Text;
  TValue* const Tree;  // one reference, the entry's
  std::atomic<TCompiledScriptRec*> Next{nullptr};
};

// The entry whose text equals the text exactly; nil when none. Takes no lock.
const TCompiledScriptRec* FindCompiledScript(std::string_view text);
// Appends an entry that takes the tree's reference over.
void AddCompiledScript(std::string_view text, TValue* tree);
// The program's end: frees the whole chain.
void FreeCompiledScripts();

// --- Parser hook --------------------------------------------------------------------------

// Parses the text in the context into a tree (a new reference); a syntax error raises the
// parser's exception.
using TScriptParser = std::function<TValue*(TContext& context, std::string_view text)>;
// Installs the parser (empty: none).
void SetScriptParser(TScriptParser parser);
bool HasScriptParser();
// The installed parser's tree; without one raises EZnException "Разбор скриптов
// невозможен: разборщик скриптов не установлен".
TValue* ParseScript(TContext& context, std::string_view text);

// --- Access parameters -------------------------------------------------------------------

// The access parameters of a script environment, stored under "funcs/get/params" by the
// owner of the environment; the context that stores them owns them.
class TFuncGetParams : public TObject {
  ZN_CLASS(TFuncGetParams, TObject)

 public:
  // Copies the fields; nothing for nil.
  void Assign(const TFuncGetParams* source);
  // A new instance with the same fields; nil for nil.
  static std::unique_ptr<TFuncGetParams> Clone(const TFuncGetParams* source);

  TObject* Reader = nullptr;                 // the cached reader, not owned
  const TAtomDataAddr* CurObject = nullptr;  // not owned
  uint32_t User = 0;                         // the user the data transactions run for
  int32_t DefaultType = 0;                   // the IDT that object creation uses
  int32_t ClientNumber = 0;                  // the session number the data reads carry
};

// Makes the cached reader of a script environment (owned by the caller).
using TCachedReaderFactory = std::function<std::unique_ptr<TObject>()>;
// Installs the factory (empty: none).
void SetCachedReaderFactory(TCachedReaderFactory factory);
// A new reader; nil without a factory.
std::unique_ptr<TObject> CreateCachedReader();

}  // namespace zn
