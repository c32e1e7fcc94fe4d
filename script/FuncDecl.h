// Function declarations and function units of the script language.
//
// Every function a script can call is a `TFunctionDecl`: its name, help text and
// parameter names, how it runs a call (with the call's unevaluated parameters), the
// types of its parameters and result that the parser checks, and the hooks through which
// it may act while the parser reads a call (unit imports, function definitions).
//
// A declaration is registered in a context under "funcs/" + NAME and, when the chain
// holds a "unit" entry, also under "funcs/" + UNIT + "::" + NAME; both entries are
// `TSharedObj` holders of the one declaration, freed with the last of them.
//
// A `TFuncUnitCustom` builds its context once, on first use, registers its functions
// there and keeps it read-only afterwards; a thread-safe unit builds it under its own
// lock, so two threads asking at once register once. `TFuncUnitMan` keeps units by their
// upper-cased name, under its lock when thread-safe. After start-up every unit context is
// only read, by any number of threads.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/platform/Classes.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/Rtti.h"
#include "script/values/ScriptTree.h"
#include "script/values/ScriptValues.h"

namespace zn {

class TAtomPath;
class TAtomDataAddr;
class TVFSCustom;
class TValueCall;

// An arithmetic operation that has no result (division by zero, a number outside the
// integers an operation works on); the script sees "Внутренняя ошибка скрипта".
ZN_DECLARE_EXCEPTION(EScriptMathError, Exception);

class TFunctionDecl : public TScriptFunction {
  ZN_CLASS(TFunctionDecl, TScriptFunction)

 public:
  TFunctionDecl() = default;
  TFunctionDecl(const TFunctionDecl&) = delete;
  TFunctionDecl& operator=(const TFunctionDecl&) = delete;

  // A new declaration of the class with the name, description and parameter names set.
  template <class T>
  static std::unique_ptr<T> CreateDecl(std::string_view name, std::string_view description,
                                       const std::vector<std::string>& params) {
    auto decl = std::make_unique<T>();
    decl->SetDecl(name, description, params);
    return decl;
  }

  // Stores name and description as given; the parameter names upper-cased (ASCII).
  void SetDecl(std::string_view name, std::string_view description,
               const std::vector<std::string>& params);
  // Appends a parameter name as given.
  void AddParam(std::string_view name);

  // "NAME(P1, P2)".
  std::string GetInfo() const override;

  // The declared type of a parameter; kind 0 (no restriction) in the base.
  virtual void GetParamPhys(TContext& context, std::string_view name, TValuePhys& phys);
  // A context in which the parser reads this call's parameters (the parser frees it),
  // or nil to keep the current one.
  virtual std::unique_ptr<TContext> CreateParseContext(TContext& context);
  // After the parser read the named parameter of a call.
  virtual void AfterParamParsed(TContext& context, TParams& params, std::string_view name);
  // After the parser read the whole call (params nil: no parentheses).
  virtual void AfterCallParsed(TContext& context, TParams* params);

  // Runs the call of a node made by the parser: Execute with its parameters, unless the
  // function uses what the node keeps for it.
  virtual TValue* ExecuteCall(TContext& context, TValueCall& node);
  // ExecuteCall for TValueCall::EvaluateBorrowed: a function whose result may be used
  // without a reference of its own says so (owned false); the base answers ExecuteCall's
  // reference.
  virtual TValue* ExecuteCallBorrowed(TContext& context, TValueCall& node, bool& owned);
  // Lets the function keep what it can work out once from the node just parsed.
  virtual void PrepareCall(TValueCall& node);

  // --- Typed parameter getters ---------------------------------------------------------
  // Each evaluates the parameter in the context. A value that is no atom value, or an
  // atom of another class than the one read, raises EInvalidCast.
  static std::string GetParamAsString(const TParams& params, TContext& context,
                                      std::string_view name);
  static bool GetParamAsBool(const TParams& params, TContext& context, std::string_view name,
                             bool defaultValue);
  static long double GetParamAsFloat(const TParams& params, TContext& context,
                                     std::string_view name, long double defaultValue);
  // The same for a parameter node at hand (nil: the parameter is missing).
  static long double GetNodeAsFloat(TValue* node, TContext& context, long double defaultValue);
  // Rounded, halves to the even neighbour; a value outside 64-bit integers raises.
  static int64_t GetParamAsRoundInt(const TParams& params, TContext& context,
                                    std::string_view name, int64_t defaultValue);
  static uint32_t GetParamAsDate(const TParams& params, TContext& context,
                                 std::string_view name);
  static std::unique_ptr<TAtomPath> GetParamAsPath(const TParams& params, TContext& context,
                                                   std::string_view name);
  static TObject* GetParamAsObject(const TParams& params, TContext& context,
                                   std::string_view name);
  static std::unique_ptr<TAtomDataAddr> GetParamAsObjAddr(const TParams& params,
                                                          TContext& context,
                                                          std::string_view name);

  const std::string& Name() const { return name_; }
  const std::string& Description() const { return description_; }
  const std::vector<std::string>& ParamNames() const { return params_; }
  // The context the declaration was registered in (not owned).
  TContext* Context() const { return context_; }
  void SetContext(TContext* context) { context_ = context; }

 private:
  std::string name_;
  std::string description_;
  std::vector<std::string> params_;
  TContext* context_ = nullptr;
};

// Declared types of parameters and results.
inline TValuePhys PhysOf(uint8_t kind, std::string_view typeName = {}) {
  return TValuePhys{kind, std::string(typeName)};
}

// --- Registration and lookup -------------------------------------------------------------

// The name of the unit under "unit" in the chain; empty when none.
std::string UnitNameInChain(const TContext& context);
// Registers the declaration in the context under its bare name and, when the chain holds
// a unit, under the unit's qualified name; the declaration's context becomes this one.
// A name registered again replaces the earlier declaration.
void RegisterFunction(TContext& context, std::unique_ptr<TFunctionDecl> decl);
// The declaration under "funcs/" + name in the chain; nil when none.
TFunctionDecl* FindFunctionDecl(const TContext& context, std::string_view name);
// The function names among the context's own entries, unqualified ones only.
void ListFunctionNames(const TContext& context, TStringList& list);
// The parser's parameter check of an actual type against a declared one.
bool PhysMatches(const TValuePhys& declared, const TValuePhys& actual);

// --- Units ---------------------------------------------------------------------------------

class TFuncUnitCustom : public TObject {
  ZN_CLASS(TFuncUnitCustom, TObject)

 public:
  explicit TFuncUnitCustom(std::string_view name) : name_(name) {}
  ~TFuncUnitCustom() override;
  TFuncUnitCustom(const TFuncUnitCustom&) = delete;
  TFuncUnitCustom& operator=(const TFuncUnitCustom&) = delete;

  // The unit's context, built and filled on first use (under the unit's lock when
  // thread-safe) and read-only afterwards.
  TContext& GetContext();
  void SetThreadSafe(bool threadSafe);
  bool ThreadSafe() const { return lock_ != nullptr; }
  const std::string& Name() const { return name_; }

 protected:
  // Creates the unit's declarations and registers them in the context.
  virtual void RegisterFunctions(TContext& context) = 0;
  // For a unit that builds its context another way: replaces the context.
  void ReplaceContext(std::unique_ptr<TContext> context) { context_ = std::move(context); }
  bool HasContext() const { return context_ != nullptr; }

 private:
  const std::string name_;
  std::unique_ptr<std::recursive_mutex> lock_;
  std::unique_ptr<TContext> context_;
};

class TFuncUnitMan : public TObject {
  ZN_CLASS(TFuncUnitMan, TObject)

 public:
  TFuncUnitMan() = default;
  ~TFuncUnitMan() override;
  TFuncUnitMan(const TFuncUnitMan&) = delete;
  TFuncUnitMan& operator=(const TFuncUnitMan&) = delete;

  // Stores the unit under its upper-cased name (a unit of that name is freed) and hands
  // it the manager's thread-safe flag.
  void Add(std::unique_ptr<TFuncUnitCustom> unit);
  // The unit of the name in any case; nil when none.
  TFuncUnitCustom* Find(std::string_view name);
  // The stored names, upper case, in the order they were first added: the order in
  // which the units are listed to the user.
  void ListUnits(TStringList& list);
  void SetThreadSafe(bool threadSafe);
  bool ThreadSafe() const { return lock_ != nullptr; }

 private:
  std::unique_ptr<std::recursive_mutex> lock_;
  // Guarded by lock_ when thread-safe:
  std::map<std::string, std::unique_ptr<TFuncUnitCustom>, std::less<>> units_;
  std::vector<std::string> order_;
};

// Stores the manager locally under "unitman" (the context owns it).
void SetUnitManager(TContext& context, std::unique_ptr<TFuncUnitMan> manager);
// The manager under "unitman" in the chain; nil when none.
TFuncUnitMan* GetUnitManager(const TContext& context);
// The file system under "filestore" in the chain; EScript "Не удалось получить хранилище
// файлов" when none.
TVFSCustom& GetFileStore(const TContext& context);

}  // namespace zn
