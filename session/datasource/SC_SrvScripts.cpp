#include "session/datasource/SC_SrvScripts.h"

#include <exception>
#include <utility>

#include "foundation/MD5.h"
#include "foundation/ObjectMaker.h"
#include "foundation/ScopeExit.h"
#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omAtomCodes.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/omDataReader.h"
#include "session/core/SC_Seance.h"
#include "session/datasource/DSWireFormat.h"
#include "session/datasource/SC_ServerDS.h"
#include "session/datasource/StrTree.h"

namespace zn {

namespace {

// The access parameters of one evaluation context, owning the object's address that
// CurObject points at, so that the address lives as long as the entry.
class TSrvScriptParams : public TFuncGetParams {
  ZN_CLASS(TSrvScriptParams, TFuncGetParams)

 public:
  std::unique_ptr<TAtomDataAddr> Object;
};

// Parses the text in a child of the context, freed after the parse.
TValue* ParseInChild(TContext& context, std::string_view text) {
  TContext child(&context);
  return ParseScript(child, text);
}

// The script value of a command's parameter: nil for an empty child.
TValue* ScriptParam(TObjMaker& params) {
  PCell cell = params.GetCell(TDSScriptParam::Value);
  if (cell == nullptr || CellGetDataSize(cell) == 0) return nullptr;
  return CellToScriptValue(cell);
}

}  // namespace

// --- Shared memory and records -------------------------------------------------------

void SetShMemContext(TContext& context, TObject* memory) {
  context.SetValue("funcs/shmem/ctx", std::make_unique<TRefObj>(memory), true);
}

const std::string& ColumnScriptErrorText() {
  static const std::string text = "### ошибка вычисления"_cp;
  return text;
}

TScriptRecord::~TScriptRecord() { TValue::Release(Tree); }

void TScriptRecord::Prepare(TContext& context, std::string_view text) {
  const TDigest digest = MD5String(text);
  if (Tree != nullptr && digest == Digest) return;
  TValue::Release(Tree);
  Tree = nullptr;
  Digest = TDigest{};
  Tree = ParseScript(context, text);
  Digest = digest;
}

TSrvScriptState::~TSrvScriptState() {
  // The trees and the parameter go before the context they were made in.
  ColumnRecords.clear();
  FilterTree.Reset();
  DeferredParam.Reset();
}

TSrvShMemScope::TSrvShMemScope(TSrvDataSource& source) : state_(source.ScriptState()) {
  if (state_.ShMemDepth++ == 0) state_.AttachedShMem = source.SessionShMem();
}

TSrvShMemScope::~TSrvShMemScope() {
  if (--state_.ShMemDepth == 0) state_.AttachedShMem = nullptr;
}

// --- The source's side ---------------------------------------------------------------

TSrvScriptState& TSrvDataSource::ScriptState() {
  if (scripts_ == nullptr) scripts_ = std::make_unique<TSrvScriptState>();
  return *scripts_;
}

TObject* TSrvDataSource::SessionShMem() const {
  TDSSrvGroup* group = SrvGroup();
  if (group == nullptr || group->Seance == nullptr) return nullptr;
  // The memory is the session's from its start: a seance that has not read yet makes its
  // context here, so the first build sees the same object as every later one.
  return &group->Seance->SessionContext().ScriptContext();
}

bool TSrvDataSource::SeanceHasUser() const {
  TDSSrvGroup* group = SrvGroup();
  return group != nullptr && group->Seance != nullptr && group->Seance->UserAddr != 0;
}

bool TSrvDataSource::RefusesModify() const {
  TDSSrvGroup* group = SrvGroup();
  return group != nullptr && group->Seance != nullptr && group->Seance->ReadOnly;
}

std::unique_ptr<TContext> TSrvDataSource::MakeScriptContext(const TAtomDataAddr* object,
                                                            TCachedReader* reader) {
  TSrvScriptState& state = ScriptState();
  if (state.SourceContext == nullptr) {
    std::unique_ptr<TContext> made = CreateScriptContext();
    made->SetValue("datasource", std::make_unique<TRefObj>(this), true);
    // Every script of a source comes from its client; the units that reach outside the
    // data read the mark.
    made->SetValue("clientscript", std::make_unique<TRefObj>(this), true);
    state.SourceContext = std::move(made);
  }
  auto context = std::make_unique<TContext>(state.SourceContext.get());
  TSCSeance& seance = Seance();
  auto params = std::make_unique<TSrvScriptParams>();
  params->Object = object != nullptr ? CloneAsDataAddr(object) : nullptr;
  params->Reader = reader;
  params->CurObject = params->Object.get();
  params->User = seance.UserAddr;
  params->ClientNumber = seance.ClientNumber;
  std::unique_ptr<TAtomValue> current;
  if (object != nullptr) current = CloneAsDataAddr(object);
  context->SetValue("funcs/get/params", std::move(params), true);
  SetScriptVar(*context, "__CUROBJECT", new TValueAtom(std::move(current)), true);
  SetShMemContext(*context, state.AttachedShMem);
  return context;
}

void TSrvDataSource::ComputeColumnScripts(const TAtomDataAddr* object, TCachedReader* reader,
                                          TDSSelectionRow& row) {
  TSrvScriptState& state = ScriptState();
  TModifyRefusalScope refusal(!SeanceHasUser());
  std::unique_ptr<TContext> context = MakeScriptContext(object, reader);
  const TASCList& columns = Columns();
  for (int32_t slot = 0; slot < columns.Count(); ++slot) {
    const TAttrSelectionContext* column = columns.GetItem(slot);
    if (column == nullptr || column->Script().empty()) continue;
    if (static_cast<int32_t>(state.ColumnRecords.size()) <= slot)
      state.ColumnRecords.resize(static_cast<size_t>(slot) + 1);
    std::unique_ptr<TScriptRecord>& record = state.ColumnRecords[static_cast<size_t>(slot)];
    if (record == nullptr) record = std::make_unique<TScriptRecord>();
    TCellPtr cell;
    try {
      TContext child(context.get());
      record->Prepare(child, column->Script());
      TValueRef result(RunScriptValue(child, *record->Tree, column->Script()));
      auto* atomValue = dynamic_cast<TValueAtomCustom*>(result.Get());
      if (atomValue != nullptr && atomValue->GetAtom() != nullptr)
        cell = PackAtomValue(*atomValue->GetAtom());
    } catch (const EScriptHidden&) {
      throw;
    } catch (const std::exception&) {
      cell = PackAtomValue(*TAtomString::CreateValue(ColumnScriptErrorText()));
    }
    if (cell != nullptr) row.SetCell(slot + 1, std::move(cell));
  }
}

bool TSrvDataSource::HasScriptFilter() const { return !GetScriptFilter().empty(); }

bool TSrvDataSource::CheckScriptFilter(TStructValImpl& object) {
  const std::string text = GetScriptFilter();
  if (text.empty()) return true;
  TSrvScriptState& state = ScriptState();
  TModifyRefusalScope refusal(!SeanceHasUser());
  TCachedReader reader;
  std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateIdo(object.GetIdo());
  std::unique_ptr<TContext> context = MakeScriptContext(address.get(), &reader);
  // A text set here rather than by the peer changes no node: the text tells it too.
  if (state.FilterTree && state.FilterText != text) state.FilterTree.Reset();
  if (!state.FilterTree) {
    state.FilterTree.Reset(ParseInChild(*context, text));
    state.FilterText = text;
  }
  TValueRef result(RunScriptValue(*context, *state.FilterTree.Get(), text));
  if (!result) return true;
  return ScriptValueBool(result.Get());
}

TValue* TSrvDataSource::EvalScript(std::string_view text, TValue* param) {
  TModifyRefusalScope refusal(!SeanceHasUser());
  TCachedReader reader;
  TOMDObjAddr* current = GetCurrentObject();
  const TAtomDataAddr* object = TOMAddr::IsValid(current) ? &current->GetDataAddr() : nullptr;
  std::unique_ptr<TContext> context = MakeScriptContext(object, &reader);
  TValueRef tree(ParseInChild(*context, text));
  SetScriptVar(*context, "PARAM", TValue::AddRef(param), true);
  TContext run(context.get());
  return RunScriptValue(run, *tree.Get(), text);
}

TValue* TSrvDataSource::KeepDeferredScript(std::string_view text, const TValue* param) {
  TSrvScriptState& state = ScriptState();
  state.DeferredScript = std::string(text);
  state.DeferredParam.Reset(TValue::CloneOf(param));
  state.DeferredKept = true;
  return new TValueAtom(TAtomLogic::CreateValue(true));
}

bool TSrvDataSource::HasDeferredScript() const {
  return scripts_ != nullptr && scripts_->DeferredKept;
}

void TSrvDataSource::RunDeferredScript() {
  if (!HasDeferredScript()) return;
  TSrvScriptState& state = ScriptState();
  // Taken off before it runs: cleared whatever the run does.
  const std::string text = std::move(state.DeferredScript);
  TValueRef param(state.DeferredParam.Detach());
  state.DeferredScript.clear();
  state.DeferredKept = false;
  TValue::Release(EvalScript(text, param.Get()));
}

// --- Commands ------------------------------------------------------------------------

TDSCommandHandler TSrvDataSource::ScriptHandlerOf(int32_t code) {
  switch (code) {
    case kDSCmdRunScript:
      return [this](TObjMaker& params, TObjMaker* result) {
        TValueRef param(ScriptParam(params));
        TValueRef value(EvalScript(params.ReadStr(TDSScriptParam::Script), param.Get()));
        if (result != nullptr) result->WriteCell(kDSReplyResult, ScriptValueToCell(value.Get()).release());
      };
    case kDSCmdDeferScript:
      return [this](TObjMaker& params, TObjMaker* result) {
        TValueRef param(ScriptParam(params));
        TValueRef value(KeepDeferredScript(params.ReadStr(TDSScriptParam::Script), param.Get()));
        if (result != nullptr) result->WriteCell(kDSReplyResult, ScriptValueToCell(value.Get()).release());
      };
    case kDSCmdRunDeferredScript:
      return [this](TObjMaker&, TObjMaker*) { RunDeferredScript(); };
    default:
      return {};
  }
}

void TSrvDataSource::ScheduleDeferredRun() {
  if (!HasDeferredScript()) return;
  // Run as the client's -1 runs, in the frame of a command (its errors go out as
  // message 14). The work runs within the dispatch of command 30, right after its reply
  // has been sent, so the source it names is still alive.
  auto run = [this] {
    std::unique_ptr<TObjMaker> params = TObjMaker::CreateNew();
    HandleCommand(kDSCmdRunDeferredScript, *params, nullptr);
  };
  TTransportConnection* channel = CommandChannel();
  if (channel != nullptr && channel->Transport().RunAfterReply(run)) return;
  // No message is being dispatched: the command has returned, which is its answer.
  run();
}

bool TSrvDataSource::ScriptFilterPassesAt(const TOMDObjAddr& object) {
  if (!HasScriptFilter()) return true;
  const uint32_t ido = const_cast<TOMDObjAddr&>(object).GetDataAddr().GetIdo();
  BeginRead();
  TScopeExit end([this] { EndRead(); });
  std::unique_ptr<TStructValImpl> value = TStructValImpl::CreateByIdo(ido);
  return CheckScriptFilter(*value);
}

void TSrvDataSource::ComputeRowScripts(const TOMDObjAddr& object, TDSSelectionRow& row) {
  bool any = false;
  for (int32_t slot = 0; slot < Columns().Count() && !any; ++slot) {
    const TAttrSelectionContext* column = Columns().GetItem(slot);
    any = column != nullptr && !column->Script().empty();
  }
  if (!any) return;
  BeginRead();
  TScopeExit end([this] { EndRead(); });
  TCachedReader reader;
  ComputeColumnScripts(&const_cast<TOMDObjAddr&>(object).GetDataAddr(), &reader, row);
}

}  // namespace zn
