/*
 * Parses and runs the entry script of a private file store. The text is read first, then one
 * long-lived context with the store mounted serves as parent of two short-lived ones, the first
 * for parsing and the second for running.
 */
#include "script/editor/LocalScript.h"

#include <utility>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/Errors.h"
#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "script/FuncParser.h"
#include "script/values/ScriptRun.h"
#include "script/vfs/VFS.h"

namespace zn {

TLocalScript::TLocalScript() : store_(std::make_unique<TVFSLocal>()) {}

TLocalScript::~TLocalScript() {
  // The context frees the root, which only refers to the store.
  context_.reset();
  root_ = nullptr;
}

void TLocalScript::EnsureMainScript() {
  if (store_->FileExists(kMainScriptPath)) return;
  TCellPtr empty(StrToCell(""));
  store_->WriteFile(kMainScriptPath, empty.get());
}

std::string TLocalScript::MainScriptText() const {
  if (!store_->FileExists(kMainScriptPath)) return std::string();
  TCellPtr cell = store_->ReadFile(kMainScriptPath);
  return cell != nullptr ? CellToStr(cell.get()) : std::string();
}

// The members are assigned only after the mount, so a raise on the way leaves context_ null and
// the next call starts again from the beginning.
void TLocalScript::EnsureContext() {
  if (context_ != nullptr) return;
  std::unique_ptr<TContext> context = CreateScriptContext();
  const auto* holder = dynamic_cast<const TRefObjCustom*>(context->FindValue("filestore"));
  auto* root = holder != nullptr ? dynamic_cast<TVFSRoot*>(holder->GetObj()) : nullptr;
  if (root == nullptr) RaiseError("Не удалось получить хранилище файлов"_cp);
  root->Mount("local", store_.get());
  context_ = std::move(context);
  root_ = root;
}

TContext& TLocalScript::GetContext() {
  EnsureContext();
  return *context_;
}

TVFSRoot& TLocalScript::GetRoot() {
  EnsureContext();
  return *root_;
}

void TLocalScript::RunMain(const std::function<void(TContext& run)>& bind) {
  const std::string text = MainScriptText();
  EnsureContext();
  // Declared outside the parse block so that the tree outlives the parser and its context and is
  // still held when the run begins.
  TValueRef tree;
  {
    TFunctionParser parser;
    TContext parse(context_.get());
    tree.Reset(parser.Parse(parse, text));
  }
  TContext run(context_.get());
  if (bind) bind(run);
  TValueRef result(RunScriptValue(run, *tree.Get(), text));
}

}  // namespace zn
