/*
 * Computes an attribute by running the script text that comes in as parameter 1, and keeps such a
 * text in an attribute of its own. A calculation reads the text, builds a context for this run,
 * fetches the parsed tree from the cache, runs it in a child context and turns the resulting atom
 * into a value of the target's type. While it runs, the script can reach the functional's
 * parameters through a record stored in the context. Calculations share the parsed-script cache
 * and the installed units builder, which has to be set before the first non-empty text is
 * calculated.
 */
#include "objectmodel/functionals/omInFuncScript.h"

#include <atomic>
#include <string>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/transactions/omMetadataScripts.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/functionals/omInFuncSimplest.h"
#include "objectmodel/functionals/omInFuncStrings.h"
#include "script/values/ScriptRun.h"
#include "script/values/ScriptTree.h"
#include "script/values/ScriptValues.h"
#include "script/vfs/VFS.h"

namespace zn {

namespace {

constexpr int32_t kLogicIDT = 4;
constexpr int32_t kStringIDT = 10;
constexpr int32_t kDateIDT = 11;
constexpr int32_t kNumericTypesIDT = 14;
constexpr uint8_t kTargetShapes = 172;  // non-array, single, base or complex
// The value parameters: 5 of each kind after the text.
constexpr int32_t kKindParams = 5;
// 1 + 4 * 5 = 21, the highest parameter number. GetParamType uses it as its upper bound, so it has
// to match what FillDecl adds.
constexpr int32_t kScriptParams = 1 + 4 * kKindParams;

// Atomic because one thread may install the builder while runs on others load it.
std::atomic<TScriptUnitsBuilder> gUnitsBuilder{nullptr};

TType* StandardType(const TFuncPnt& point, int32_t idt) {
  const TDeclaration* declaration = point.Declaration();
  return declaration != nullptr ? declaration->GetType(idt) : nullptr;
}

// Ends a calculation that has nothing to store: the new value is a copy of the old one, so the
// attribute stays as it was.
void Keep(TInFrame& frame) {
  TSingleModifier& modifier = frame.Single();
  modifier.SetNewValue(TCustomVal::Clone(modifier.GetOldValue(), true));
}

// The tree of the text from the process-wide cache, parsed and added on first use in a
// temporary child of the context; nil when the parser gives none.
TValue* CompiledScript(TContext& context, std::string_view text) {
  if (const TCompiledScriptRec* found = FindCompiledScript(text)) return found->Tree;
  {
    TContext parseContext(&context);
    TValue* tree = ParseScript(parseContext, text);
    if (tree == nullptr) return nullptr;
    AddCompiledScript(text, tree);
  }
  // The tree is read back from the cache record, not returned from the local pointer, so the
  // caller gets what the cache holds. The temporary parse context is gone by now.
  const TCompiledScriptRec* added = FindCompiledScript(text);
  return added != nullptr ? added->Tree : nullptr;
}

// The new value of the target from the run's atom: an empty value of the target's type
// takes the atom when the classes agree or the target is no external atom (a mismatch
// raises "Ошибка атомарных типов"); an external target of another class stays empty.
std::unique_ptr<TCustomVal> TargetValueOf(const TAttr& target, const TAtomValue* result) {
  std::unique_ptr<TCustomVal> value = TCalcFuncBase::CreateTargetValue(target);
  TAtomValue* atom = GetAtomOfOrNil(value.get());
  if (atom == nullptr) return value;
  // Compares the exact classes, so a derived atom class counts as another one. A nil result never
  // matches: an external atom then stays as created, while any other atom gets Assign(nil).
  const bool sameClass = result != nullptr && &result->ClassType() == &atom->ClassType();
  if (sameClass || dynamic_cast<const TAtomExternal*>(atom) == nullptr) atom->Assign(result);
  return value;
}

}  // namespace

// --- The run's context ---------------------------------------------------------------

std::unique_ptr<TAtomValue> TScriptGetParamRec::ParamAtom(int32_t n) const {
  // The atom belongs to this local value, which dies on return, so the caller gets a clone.
  std::unique_ptr<TCustomVal> value = Func.GetParamValueAt(Point, n);
  const TAtomValue* atom = GetAtomOfOrNil(value.get());
  return atom != nullptr ? TAtomValue::Clone(atom) : nullptr;
}

void SetScriptUnitsBuilder(TScriptUnitsBuilder builder) {
  gUnitsBuilder.store(builder);
}

std::unique_ptr<TContext> CreateScriptContext(const TDeclaration* declaration) {
  // Loaded once, so the check and the later call use the same builder even if
  // SetScriptUnitsBuilder runs in between.
  const TScriptUnitsBuilder builder = gUnitsBuilder.load();
  if (builder == nullptr)
    RaiseError("Вычисление скриптом невозможно: функции скриптов не установлены"_cp);
  auto context = std::make_unique<TContext>(nullptr);
  auto root = std::make_unique<TVFSRoot>();
  if (TTransactionEngineImpl* engine = GlobalTransactionEngine())
    if (engine->OMScripts() != nullptr) root->Mount("om", engine->OMScripts());
  // Nil until RegisterInFuncSimplest has run; the root then simply has no "file" mount.
  if (TVFSFile* files = InFuncSimplestFiles()) root->Mount("file", files);
  context->SetValue("filestore", std::make_unique<TSharedObj>(root.release()), true);
  builder(*context, declaration);
  // A script of a session finds the session's shared memory, so that it can leave a value
  // for a later script of the same session; the session context keeps it.
  if (TSessionContextImpl* session = ThreadContextImplOrNil())
    context->SetValue("funcs/shmem/ctx", std::make_unique<TRefObj>(&session->ScriptContext()), true);
  return context;
}

// --- TInFunc_Script ------------------------------------------------------------------

void TInFunc_Script::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Fields.FuncClass = &StaticClass();
  decl.Fields.Caption = "Вычисление скриптом"_cp;
  decl.Fields.Symbol = "Скрипт"_cp;
  decl.Fields.ImageName = "calc::::apply";
  decl.Fields.Description =
      "Первый параметр принимает текст скрипта. На сотальные можно подавать любые значения, "
      "необходимые при вычислении в скрипте."_cp;
  decl.ResultType = 2;
  decl.TargetShapes_ = kTargetShapes;
  TInParamRec& text = decl.Params_.AddParam("Текст скрипта"_cp, "", false, false);
  text.AllowsSetSource = true;
  text.HandlesUnset = true;
  // The order of the kinds fixes the numbers: ParamStr1 is parameter 2, ParamNum1 is 7, ParamDate1
  // is 12 and ParamLogic1 is 17. GetParamType derives the type from that position, so both must
  // change together.
  for (std::string_view kind : {"Str", "Num", "Date", "Logic"})
    for (int32_t n = 1; n <= kKindParams; ++n)
      decl.Params_.AddParam("Param" + std::string(kind) + std::to_string(n), "", false, false).AllowsSetSource =
          true;
}

TType* TInFunc_Script::GetParamType(int32_t n, const TFuncPnt& point) const {
  if (n < 2 || n > kScriptParams) return StandardType(point, kStringIDT);
  static constexpr int32_t kKindTypes[] = {kStringIDT, kNumericTypesIDT, kDateIDT, kLogicIDT};
  // The range check above keeps the index within 0 to 3: n = 6 gives 4 / 5 = 0, n = 7 gives 1 and
  // n = 21 gives 19 / 5 = 3.
  return StandardType(point, kKindTypes[(n - 2) / kKindParams]);
}

void TInFunc_Script::CalcResult(TInFrame& frame, int32_t) {
  std::string text;
  {
    std::unique_ptr<TCustomVal> source = GetParamValueAt(frame, 1);
    text = TStringFuncBase::TextOf(source.get());
  }
  // Tested before CreateScriptContext, which raises without a builder, so an attribute without a
  // text keeps its value even then.
  if (text.empty()) {
    Keep(frame);
    return;
  }
  // What the context points to is made first, so that it outlives the context.
  std::unique_ptr<TObject> reader = CreateCachedReader();
  std::unique_ptr<TAtomDataAddr> object = frame.ObjectAddr();
  // RegisterScriptParams takes a reference, so a point without an object address gets the address
  // of object 0.
  if (object == nullptr) object = TAtomDataAddr::CreateIdo(0);
  std::unique_ptr<TContext> context = CreateScriptContext(frame.Exec().Declaration());
  RegisterScriptParams(*context, reader.get(), *object, ThreadContextImpl().User());
  if (auto* params = dynamic_cast<TFuncGetParams*>(context->FindValue("funcs/get/params"))) {
    const TType* type = frame.Exec().GetType();
    params->DefaultType = type != nullptr ? type->IDT : 0;
  }
  // The record only refers to the frame and to this functional, so the context must not outlive
  // the call; as a local it cannot.
  context->SetValue("funcs/omgetparams", std::make_unique<TScriptGetParamRec>(frame, *this), true);

  TValue* tree = CompiledScript(*context, text);
  if (tree == nullptr) {
    Keep(frame);
    return;
  }
  // Declared after its parent, and the result after both, so the result is released first, then
  // the child, then the parent.
  TContext runContext(context.get());
  TValueRef result(RunScriptValue(runContext, *tree, text));
  if (!result) {
    Keep(frame);
    return;
  }
  // A run without result has kept the old value above. A result that carries no atom is different:
  // it goes on as nil and the old value is replaced.
  const auto* atomValue = dynamic_cast<const TValueAtomCustom*>(result.Get());
  frame.Single().SetNewValue(TargetValueOf(frame.Attr(), atomValue != nullptr ? atomValue->GetAtom() : nullptr));
}

// --- TInFunc_ScriptSource ------------------------------------------------------------

void TInFunc_ScriptSource::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Fields.FuncClass = &StaticClass();
  decl.Fields.Caption = "Источник скрипта"_cp;
  decl.Fields.Symbol = decl.Fields.Caption;
  decl.Fields.ImageName.clear();
  decl.Fields.Description = decl.Fields.Caption;
  decl.ResultType = 2;
  decl.TargetShapes_ = kTargetShapes;
  TInParamRec& text = decl.Params_.AddParam("Текст скрипта"_cp, "", false, false);
  text.AllowsSetSource = true;
  text.HandlesUnset = true;
}

TType* TInFunc_ScriptSource::GetParamType(int32_t, const TFuncPnt& point) const {
  return StandardType(point, kStringIDT);
}

void TInFunc_ScriptSource::CalcResult(TInFrame& frame, int32_t) {
  std::unique_ptr<TCustomVal> source = GetParamValueAt(frame, 1);
  // A source without an atom counts as an empty text and is stored as such; the old text is not
  // kept, unlike in TInFunc_Script.
  const TAtomValue* atom = GetAtomOfOrNil(source.get());
  frame.Single().SetNewValue(NewTargetString(frame, atom != nullptr ? atom->GetAsString() : std::string()));
}

}  // namespace zn
