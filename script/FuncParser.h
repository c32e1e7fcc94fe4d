// The parser of the script language: text to a tree of values.
//
// Constants become atom and list values; every operator, statement and keyword construct
// becomes a call node of a SYSTEM function, and calls written by name become call nodes
// of the function of that name. Names are resolved in the parser's current context: only
// calls of visible functions are accepted, their parameters are checked against the
// declarations, and declarations act while their calls are read (USE adds unit contexts
// as parents of the current context, FUNC defines the function for the rest of the text).
//
// Every construct is read from a copy of the position and writes it back only when it
// succeeds, so a failed alternative leaves the position where it was. Every node the
// parser returns is constant. Levels of nesting are counted against the same limit and
// stack margin as nested calls.
//
// A parser object is used by one thread at a time; the tree it returns names functions
// and holds no declaration, so it may run in any context where the names resolve.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/platform/Exceptions.h"
#include "script/values/ScriptTree.h"
#include "script/values/ScriptValues.h"

namespace zn {

class TFunctionDecl;
class TValueCall;
class TValueListSimple;

// A parse error: the message, the 1-based position where it was found and the whole text.
class EParse : public Exception {
 public:
  EParse(std::string_view message, int32_t position, std::string_view text)
      : Exception(message), Position(position), Text(text) {}

  int32_t Position;
  std::string Text;
};

class TFunctionParser {
 public:
  TFunctionParser() = default;
  ~TFunctionParser();
  TFunctionParser(const TFunctionParser&) = delete;
  TFunctionParser& operator=(const TFunctionParser&) = delete;

  // The tree of the text (a new reference): a call of SYSTEM::BLOCK over the statements.
  // Without "ctxstart" in the chain the context stores one for itself.
  TValue* Parse(TContext& context, std::string_view text);

 private:
  class TPushGuard;

  // Lexical reading; each takes the position and moves it only on success.
  char At(int32_t p) const;
  bool AtEnd(int32_t p) const { return p > static_cast<int32_t>(text_.size()); }
  void SkipSpace(int32_t& p) const;
  bool Match(int32_t& p, std::string_view keyword) const;
  bool ReadName(int32_t& p, bool qualified, std::string& name) const;
  TValue* ReadNumber(int32_t& p) const;
  TValue* ReadString(int32_t& p) const;
  TValue* ReadPath(int32_t& p) const;
  bool ReadInteger(int32_t& p, int64_t maximum, int64_t& value) const;

  // Grammar.
  TValue* Expression(int32_t& p, int32_t level, bool required);
  TValue* Primary(int32_t& p, int32_t level);
  TValue* Literal(int32_t& p);
  TValue* ListLiteral(int32_t& p);
  TValue* CallByName(int32_t& p);
  TValue* Block(int32_t& p);
  TValue* Assignment(int32_t& p);
  TValue* Variable(int32_t& p);
  TValue* IfConstruct(int32_t& p);
  TValue* UseConstruct(int32_t& p);
  TValue* FuncConstruct(int32_t& p);
  TValue* LoopConstruct(int32_t& p, std::string_view keyword, std::string_view function,
                        std::string_view listParam);
  // Statements separated by ";" into a new list (each failed one a nil element).
  TValueListSimple* Statements(int32_t& p);
  void ParameterList(int32_t& p, TFunctionDecl& decl, TParams& params);

  // The SYSTEM function of a construct; EParse "Неизвестное имя функции" when missing.
  TFunctionDecl& SystemFunction(std::string_view qualified, int32_t p);
  // A constant call node, prepared by its function.
  TValueCall* MakeCall(TFunctionDecl& decl, std::string_view name);
  // EParse "Недопустимый тип параметра" when the value does not fit the parameter.
  void CheckType(TFunctionDecl& decl, std::string_view name, TValue* value, int32_t p);
  [[noreturn]] void Fail(std::string_view message, int32_t p) const;

  void Push(std::unique_ptr<TContext> context);
  void Pop();

  TContext* current_ = nullptr;
  // The contexts pushed ones replaced; the pushed ones are owned.
  std::vector<TContext*> saved_;
  std::vector<std::unique_ptr<TContext>> pushed_;
  std::string_view text_;
};

// Parses with a new parser (the parser hook of the run entry).
TValue* ParseScriptText(TContext& context, std::string_view text);

}  // namespace zn
