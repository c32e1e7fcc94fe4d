// The scripts a server data source runs: the script columns of its rows, its script
// filter (node 21), the script the client sends to run at once (command 26) and the one
// it leaves to run later (command 30, run by -1).
//
// Every script runs in an evaluation context made for one object: a child of the
// source's own script context, which holds "datasource" (a plain reference to the
// source) and the mark "clientscript" (every script a source runs comes from its
// client). The evaluation context holds the access parameters "funcs/get/params" (the
// caller's cached reader, the object, the seance's user), the variable "__CUROBJECT"
// and "funcs/shmem/ctx": the session's shared script memory while the source has it
// attached (during a selection build, a report and command 29), else an empty reference.
//
// Invariants:
// - A column's tree is parsed once per text: its record keeps the digest of the text it
//   was parsed from and parses again only when the digest differs.
// - The parsed script filter is kept from its first check until node 21 changes.
// - A deferred script and its parameter are cleared when they run, also when the run
//   fails.
// The scripts run as the seance's user: a read-only seance refuses the modify
// transactions they open (the refusal of the thread, set for each command of such a
// session), and so does a seance without a user.
//
// The state belongs to its source and is used by the source's session thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/platform/Rtti.h"
#include "foundation/platform/Types.h"
#include "script/values/ScriptRun.h"
#include "script/values/ScriptTree.h"
#include "script/values/ScriptValues.h"

namespace zn {

class TAtomDataAddr;
class TSrvDataSource;

// Stores "funcs/shmem/ctx" in the context (local to it): a plain reference to the shared
// script memory, an empty reference for nil.
void SetShMemContext(TContext& context, TObject* memory);

// One parsed column script.
class TScriptRecord {
 public:
  TScriptRecord() = default;
  // Releases the tree.
  ~TScriptRecord();
  TScriptRecord(const TScriptRecord&) = delete;
  TScriptRecord& operator=(const TScriptRecord&) = delete;

  // Parses the text in the context unless it is the text the tree was parsed from; the
  // old tree is released. A failed parse keeps no tree and forgets the digest, so the
  // next call parses again.
  void Prepare(TContext& context, std::string_view text);

  // The parsed script (borrowed); nil before the first parse.
  TValue* Tree = nullptr;
  // The MD5 digest of the text the tree was parsed from; all zero before.
  TDigest Digest{};
};

// The script state of one server data source.
class TSrvScriptState {
 public:
  TSrvScriptState() = default;
  ~TSrvScriptState();
  TSrvScriptState(const TSrvScriptState&) = delete;
  TSrvScriptState& operator=(const TSrvScriptState&) = delete;

  // The source's context, made on first use; nil before.
  std::unique_ptr<TContext> SourceContext;
  // By column slot; a slot without a script holds nil. Grows as slots with scripts are
  // met.
  std::vector<std::unique_ptr<TScriptRecord>> ColumnRecords;
  // The tree of ScriptFilter and the text it was parsed from; nil until the first check
  // after a change.
  TValueRef FilterTree;
  std::string FilterText;
  // Command 30's script and a copy of its parameter (nil when none).
  bool DeferredKept = false;
  std::string DeferredScript;
  TValueRef DeferredParam;
  // The shared memory attached for a build, a report or command 29 (not owned); nil
  // outside.
  TObject* AttachedShMem = nullptr;
  int32_t ShMemDepth = 0;
};

// Attaches the session's shared script memory to the source for its life (nested
// attachments share the outermost one).
class TSrvShMemScope {
 public:
  explicit TSrvShMemScope(TSrvDataSource& source);
  ~TSrvShMemScope();
  TSrvShMemScope(const TSrvShMemScope&) = delete;
  TSrvShMemScope& operator=(const TSrvShMemScope&) = delete;

 private:
  TSrvScriptState& state_;
};

// The text a column whose script fails shows in that row.
const std::string& ColumnScriptErrorText();

}  // namespace zn
