// The script functionals: an attribute computed by a ZnL script, and an attribute that
// keeps a script's text.
//
// Layers. The functionals lie below the script language core: the parser, the function
// units and the unit manager belong to the script level above. What this level reaches
// of scripts lies below it (contexts, values, the run entry, the parsed-script cache, the
// parser hook, the access parameters, the file systems). The one part it cannot build,
// the unit manager of a run with its units and the parents SYSTEM and OMPARAMS, is a
// hook (TScriptUnitsBuilder) that the script level installs at its start-up, as it
// installs the parser. Without it a script functional refuses to run with a clear error.
//
// Every run gets a context of its own (CreateScriptContext), so runs on several threads
// share nothing but the parsed-script cache, where a text is parsed once. The context
// owns what is stored in it; what it points to (the reader, the object's address, the
// call's frame) is declared before it and so outlives it.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/platform/Rtti.h"
#include "objectmodel/functionals/omIncomingFuncs.h"

namespace zn {

class TContext;
class TDeclaration;
class TInFunc_Script;

// The record under "funcs/omgetparams" of a script functional's run, through which the
// unit OMPARAMS reads the functional's parameters at the point of the call.
class TScriptGetParamRec : public TObject {
  ZN_CLASS(TScriptGetParamRec, TObject)

 public:
  TScriptGetParamRec(TInFrame& point, TInFunc_Script& func) : Point(point), Func(func) {}

  // A copy of the atom of parameter n at the point; nil when it has no value.
  std::unique_ptr<TAtomValue> ParamAtom(int32_t n) const;

  TInFrame& Point;       // the call's point, not owned
  TInFunc_Script& Func;  // not owned
};

// Adds the unit manager of a run (its units, the script level's table) to the context and
// makes the units SYSTEM and OMPARAMS its parents.
using TScriptUnitsBuilder = void (*)(TContext& context, const TDeclaration* declaration);
// Installs the builder (nil: none); the script level's start-up and shutdown.
void SetScriptUnitsBuilder(TScriptUnitsBuilder builder);

// The context of one run, without parent: "filestore" a shared root with the mounts "om"
// (the global transaction engine's script store, when there is one) and "file" (the
// unit's disk file system), then the builder's unit manager, and, when the calling thread
// has a session context, "funcs/shmem/ctx" a plain reference to that session's shared
// script memory (its script context). Without a builder raises
// "Вычисление скриптом невозможно: функции скриптов не установлены". The caller owns it.
std::unique_ptr<TContext> CreateScriptContext(const TDeclaration* declaration);

// The attribute computed by the script of parameter 1; parameters 2 to 21 are the
// values the script reads through OMPARAMS.
class TInFunc_Script : public TAtomIncomingFunc {
  ZN_CLASS(TInFunc_Script, TAtomIncomingFunc)

 public:
  using TAtomIncomingFunc::CalcResult;
  void FillDecl(TInFuncDeclImpl& decl) const override;
  // 1 and 2 to 6 "строка", 7 to 11 "Числовые типы", 12 to 16 "Дата", 17 to 21 "Логика";
  // any other "строка".
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  // Runs the text; an empty text, or a run without result, changes nothing. Parse and
  // script errors pass on and fail the modification.
  void CalcResult(TInFrame& frame, int32_t mode) override;
};

// The text of parameter 1 kept in a text attribute.
class TInFunc_ScriptSource : public TAtomIncomingFunc {
  ZN_CLASS(TInFunc_ScriptSource, TAtomIncomingFunc)

 public:
  using TAtomIncomingFunc::CalcResult;
  void FillDecl(TInFuncDeclImpl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  bool isSelfDependent() const override { return true; }
  void CalcResult(TInFrame& frame, int32_t mode) override;
};

}  // namespace zn
