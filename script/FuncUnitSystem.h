// The SYSTEM unit: the functions the language itself stands on. Every statement
// construct and every operator of the parser is a call of one of them.
//
// The statement functions (this file) handle variables, blocks, loops, conditions,
// break, continue, return, errors, unit imports, function definitions and scripts run
// from scripts; the operators and tests are in SystemOperators.h. Declarations keep no
// per-call state: one declaration serves every thread, and whatever a call needs lives in
// its own contexts (a block's, a loop's, a function call's), which are made on the stack
// of the call and end with it.
//
// Values that are only tested or dropped are taken borrowed where a call node can give
// them so (TValueCall::EvaluateBorrowed): a condition's value, and the value of every
// statement of a block before its last, whose result nobody reads. An assignment gives
// the value it stored borrowed, held by the variable until script code runs again, so
// an assignment as a statement costs no reference of its own. A block and a condition
// give their last value borrowed the same way (a block only while its own context holds
// nothing, since that context ends with it), and a loop runs its body for its effect
// alone, so the last statement of a loop's body costs no reference either.
//
// A script-defined function (`TFunctionMacroDecl`) runs its body in a child of the
// context where it was defined; its parameters are `TFunctionParam` placeholders that
// evaluate the caller's argument expression again, in the caller's context, at each use.
// A script-file unit (`TScriptUnit`) runs its file's statements straight in its own
// context, which then holds the file's functions and variables, read-only.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/FuncDecl.h"

namespace zn {

// A declaration whose parameter and result types are a fixed table.
class TSystemDecl : public TFunctionDecl {
  ZN_CLASS(TSystemDecl, TFunctionDecl)

 public:
  void GetParamPhys(TContext& context, std::string_view name, TValuePhys& phys) override;
  void GetResultPhys(TContext& context, TParams& params, TValuePhys& phys) override;

 protected:
  // The type of every parameter not named in the table, and of the result.
  void SetTypes(TValuePhys others, TValuePhys result,
                std::vector<std::pair<std::string, TValuePhys>> named = {});

 private:
  std::vector<std::pair<std::string, TValuePhys>> named_;
  TValuePhys others_;
  TValuePhys result_;
};

#define ZN_SYSTEM_DECL(Name)                                           \
  class Name : public TSystemDecl {                                    \
    ZN_CLASS(Name, TSystemDecl)                                        \
                                                                       \
   public:                                                             \
    Name();                                                            \
    TValue* Execute(TContext& context, TParams& params) override;

ZN_SYSTEM_DECL(TFD_Use)
void AfterCallParsed(TContext& context, TParams* params) override;
};

ZN_SYSTEM_DECL(TFD_NewVar)
TValue* ExecuteCall(TContext& context, TValueCall& node) override;
void PrepareCall(TValueCall& node) override;
};

ZN_SYSTEM_DECL(TFD_Var)
TValue* ExecuteCall(TContext& context, TValueCall& node) override;
// The atom value the variable holds, without a reference of its own.
TValue* ExecuteCallBorrowed(TContext& context, TValueCall& node, bool& owned) override;
void PrepareCall(TValueCall& node) override;
};

ZN_SYSTEM_DECL(TFD_VarSet)
TValue* ExecuteCall(TContext& context, TValueCall& node) override;
// The value stored, without a reference of its own: the variable holds it.
TValue* ExecuteCallBorrowed(TContext& context, TValueCall& node, bool& owned) override;
void PrepareCall(TValueCall& node) override;
};

ZN_SYSTEM_DECL(TFD_Block)
TValue* ExecuteCall(TContext& context, TValueCall& node) override;
// The last statement's value borrowed as its node gives it, unless the block's own
// context holds anything (a variable there could be what holds it).
TValue* ExecuteCallBorrowed(TContext& context, TValueCall& node, bool& owned) override;
void PrepareCall(TValueCall& node) override;
};

ZN_SYSTEM_DECL(TFD_LiteBlock)
};

ZN_SYSTEM_DECL(TFD_ForEach)
};

ZN_SYSTEM_DECL(TFD_While)
TValue* ExecuteCall(TContext& context, TValueCall& node) override;
void PrepareCall(TValueCall& node) override;
};

ZN_SYSTEM_DECL(TFD_Break)
};

ZN_SYSTEM_DECL(TFD_Continue)
};

ZN_SYSTEM_DECL(TFD_Return)
};

ZN_SYSTEM_DECL(TFD_Error)
};

ZN_SYSTEM_DECL(TFD_If)
TValue* ExecuteCall(TContext& context, TValueCall& node) override;
// The branch's value borrowed as its node gives it.
TValue* ExecuteCallBorrowed(TContext& context, TValueCall& node, bool& owned) override;
void PrepareCall(TValueCall& node) override;
};

ZN_SYSTEM_DECL(TFD_NewFunc)
std::unique_ptr<TContext> CreateParseContext(TContext& context) override;
void AfterParamParsed(TContext& context, TParams& params, std::string_view name) override;
void AfterCallParsed(TContext& context, TParams* params) override;
};

ZN_SYSTEM_DECL(TFD_UseFileUnit)
void AfterCallParsed(TContext& context, TParams* params) override;
};

ZN_SYSTEM_DECL(TFD_ScriptExec)
};

class TParamFrame;

// A function defined by a script.
//
// A call runs the body in a context of its own, a child of the defining context that
// holds the parameters' placeholders under their bare and unit-qualified names. Such a
// frame is built once and kept by the declaration for the next call: a call takes a
// kept frame (or builds one when none is free, as in recursion or on other threads),
// binds its placeholders to the call's arguments and caller, and gives it back. A frame
// the body stored into or added a parent to is freed instead, so every call starts from
// a context that holds the parameters only. A kept frame also stays as valid as a new
// one would be: its level is checked against the defining context's, and when some
// chain changed since it was built, the unit its names were qualified by is looked up
// again. Reusing the context lets the lookups of the body's call nodes, remembered by
// the frame's serial, hold from one call to the next. Each thread keeps the frame it
// gave back last for its next call of the same declaration, so that a call in a loop
// takes and gives back its frame without an interlocked step.
class TFunctionMacroDecl : public TFunctionDecl {
  ZN_CLASS(TFunctionMacroDecl, TFunctionDecl)

 public:
  TFunctionMacroDecl();
  ~TFunctionMacroDecl() override;

  TValue* Execute(TContext& context, TParams& params) override;
  // Execute with the node's parameters, without a second dispatch.
  TValue* ExecuteCall(TContext& context, TValueCall& node) override;
  // Every parameter and the result: any kind.
  void GetParamPhys(TContext& context, std::string_view name, TValuePhys& phys) override;
  void GetResultPhys(TContext& context, TParams& params, TValuePhys& phys) override;

  // Takes the reference over; releases the body held before.
  void SetBody(TValue* body);

 private:
  // A kept frame that is still valid, else a new one.
  std::unique_ptr<TParamFrame> TakeFrame();
  // Keeps the frame for the next call, or frees it when changed or too many are kept.
  void GiveFrame(std::unique_ptr<TParamFrame> frame);

  TValue* body_ = nullptr;
  // A number no other declaration of the process carries, by which a thread tells the
  // frame it keeps for this declaration (an address may be reused).
  const uint64_t id_;
  // The frame kept first, taken and given back without the lock (owned; nil: none).
  std::atomic<TParamFrame*> spare_{nullptr};
  std::mutex framesLock_;
  // Guarded by framesLock_: the further frames kept.
  std::vector<std::unique_ptr<TParamFrame>> frames_;
};

// The placeholder of one parameter inside a script function's body.
class TFunctionParam : public TFunctionDecl {
  ZN_CLASS(TFunctionParam, TFunctionDecl)

 public:
  // The argument node is borrowed from the call; nil: not passed.
  explicit TFunctionParam(TValue* argument = nullptr) : argument_(argument) {}

  // The argument evaluated in the parameter's context (the caller's); nil when unbound.
  TValue* Execute(TContext& context, TParams& params) override;
  // The same for a call node, without a second dispatch.
  TValue* ExecuteCall(TContext& context, TValueCall& node) override;
  // The argument evaluated as the caller asks, borrowed where it may be.
  TValue* ExecuteCallBorrowed(TContext& context, TValueCall& node, bool& owned) override;
  // The argument node (borrowed) and the caller's context of a call (nil, nil: none).
  void Bind(TValue* argument, TContext* caller) {
    argument_ = argument;
    SetContext(caller);
  }
  // The argument's type; any kind when unbound.
  void GetResultPhys(TContext& context, TParams& params, TValuePhys& phys) override;

 private:
  TValue* argument_;
};

// A unit made from a script file.
class TScriptUnit : public TFuncUnitCustom {
  ZN_CLASS(TScriptUnit, TFuncUnitCustom)

 public:
  // The parent context is not owned.
  TScriptUnit(std::string_view fileName, std::string text, TContext* parent)
      : TFuncUnitCustom(fileName), text_(std::move(text)), parent_(parent) {}

 protected:
  // Runs the file's statements in a new child of the parent context, which becomes the
  // unit's context.
  void RegisterFunctions(TContext& context) override;

 private:
  const std::string text_;
  TContext* const parent_;
};

class TFuncUnitSystem : public TFuncUnitCustom {
  ZN_CLASS(TFuncUnitSystem, TFuncUnitCustom)

 public:
  TFuncUnitSystem() : TFuncUnitCustom("SYSTEM") {}

 protected:
  void RegisterFunctions(TContext& context) override;
};

}  // namespace zn
