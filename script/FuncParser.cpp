/*
 * Turns script text into a tree of call and constant nodes by recursive descent. Parse reads a
 * statement list, each statement is an Expression, and Expression gets an operand from Primary and
 * then wraps it in calls for the infix operators that bind tightly enough. Operators, variables,
 * blocks and keywords all become calls of SYSTEM functions, which must be found in the context
 * chain. Constructs work on a copy of the position and move the caller's only on success, so nil
 * means that the next alternative may try the same text. Function declarations take part through
 * their hooks while a call is read.
 */
#include "script/FuncParser.h"

#include <clocale>
#include <cstdlib>
#include <limits>
#include <memory>
#include <locale.h>

#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/FuncDecl.h"
#include "script/ScriptCall.h"

namespace zn {

namespace {

// ASCII only: a Cyrillic letter ends a name.
bool IsWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

TValue* StringAtom(std::string_view text) {
  auto* value = new TValueAtom(TAtomString::CreateValue(text));
  // Set here because these nodes are made by the constructs themselves and do not pass through
  // Expression, which marks the others.
  value->Constant = true;
  return value;
}

// Digits with "." as the separator, whatever the process's locale says.
long double ReadDecimal(const std::string& digits) {
  // Made once, on the first number read, and kept for the life of the process.
  static locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  if (cLocale == static_cast<locale_t>(0)) throw EConvertError("C locale not available");
  return strtold_l(digits.c_str(), nullptr, cLocale);
}

// An operator applies only where its level is above the one the surrounding expression was called
// with, so a higher level binds tighter.
struct TOperator {
  std::string_view text;
  int32_t level;
  std::string_view function;
};

// A share of the holder of the function's declaration found in the context chain, so
// that the declaration outlives a new definition of its name made while its call is read
// (a FUNC among the call's parameters replaces the context's entry, and with it the last
// holder); nil when the entry is no shared holder.
std::unique_ptr<TSharedObj> HoldDeclaration(const TContext& context, std::string_view name) {
  // The name must be in upper case already, as it is looked up exactly as given.
  auto* holder = dynamic_cast<TSharedObj*>(context.FindValue("funcs/" + std::string(name)));
  return holder != nullptr ? TSharedObj::CreateShared(*holder) : nullptr;
}

// Two-character signs stand before their one-character beginnings, so "<=" is tried before "<".
// AND and OR share a level and group from the left: a OR b AND c is read as (a OR b) AND c.
constexpr TOperator kInfix[] = {
    {"AND", 1, "SYSTEM::AND"},      {"OR", 1, "SYSTEM::OR"},
    {"=", 3, "SYSTEM::EQUAL"},      {"<>", 3, "SYSTEM::NOTEQUAL"},
    {"<=", 3, "SYSTEM::LESSEQUAL"}, {"<", 3, "SYSTEM::LESS"},
    {">=", 3, "SYSTEM::MOREEQUAL"}, {">", 3, "SYSTEM::MORE"},
    {"+", 4, "SYSTEM::ADD"},        {"-", 4, "SYSTEM::SUB"},
    {"*", 6, "SYSTEM::MUL"},        {"/", 6, "SYSTEM::DIV"},
};

}  // namespace

// Pops what it pushed when it goes, also on an error.
class TFunctionParser::TPushGuard {
 public:
  // A nil context, the answer of a function that needs none of its own, pushes nothing, and then
  // nothing is popped.
  TPushGuard(TFunctionParser& parser, std::unique_ptr<TContext> context) : parser_(parser) {
    if (context) {
      parser_.Push(std::move(context));
      pushed_ = true;
    }
  }
  ~TPushGuard() { Pop(); }
  TPushGuard(const TPushGuard&) = delete;
  TPushGuard& operator=(const TPushGuard&) = delete;
  // Clearing the flag lets Pop be called early without the destructor popping a second time.
  void Pop() {
    if (pushed_) parser_.Pop();
    pushed_ = false;
  }

 private:
  TFunctionParser& parser_;
  bool pushed_ = false;
};

TFunctionParser::~TFunctionParser() = default;

TValue* ParseScriptText(TContext& context, std::string_view text) {
  TFunctionParser parser;
  return parser.Parse(context, text);
}

TValue* TFunctionParser::Parse(TContext& context, std::string_view text) {
  // Set only when the chain has no such entry, so a parse in a nested context keeps the one of the
  // outer context.
  if (context.FindValue("ctxstart") == nullptr)
    context.SetValue("ctxstart", std::make_unique<TRefObj>(&context), true);
  current_ = &context;
  text_ = text;
  // Positions count from 1 throughout; only At and the substr calls subtract one.
  int32_t p = 1;
  TFunctionDecl& block = SystemFunction("SYSTEM::BLOCK", p);
  TValueRef list(Statements(p));
  TValueRef tree(MakeCall(block, "SYSTEM::BLOCK"));
  static_cast<TValueCall*>(tree.Get())->Params().SetParam("LIST", list.Detach());
  block.PrepareCall(*static_cast<TValueCall*>(tree.Get()));
  tree->StartPos = 1;
  // Taken before trailing blanks and comments are skipped, so the root node ends where its
  // statements end.
  tree->EndPos = p;
  SkipSpace(p);
  // Statements stops quietly at whatever it cannot read, so this check is what reports a stray ")"
  // or an unknown word.
  if (!AtEnd(p)) Fail("В конце лиший текст"_cp, p);
  return tree.Detach();
}

// --- Lexical reading ----------------------------------------------------------------------

char TFunctionParser::At(int32_t p) const {
  // Answers a zero character outside the text, which lets callers look one or two characters ahead
  // without testing bounds.
  return AtEnd(p) || p < 1 ? '\0' : text_[static_cast<std::size_t>(p - 1)];
}

void TFunctionParser::SkipSpace(int32_t& p) const {
  // Repeats until a pass moves nothing, so blanks and comments may follow each other in any
  // mixture.
  for (;;) {
    const int32_t before = p;
    while (!AtEnd(p) && (At(p) == ' ' || At(p) == '\t' || At(p) == '\r' || At(p) == '\n')) ++p;
    if (At(p) == '/' && At(p + 1) == '/') {
      p += 2;
      while (!AtEnd(p) && At(p) != '\r' && At(p) != '\n') ++p;
      while (!AtEnd(p) && (At(p) == '\r' || At(p) == '\n')) ++p;
    }
    if (At(p) == '(' && At(p + 1) == '*') {
      p += 2;
      // Comments nest: in "(* a (* b *) c *)" the depth goes 1, 2, 1, 0 and the whole is skipped.
      // One left open runs to the end of the text without an error.
      int32_t depth = 1;
      while (depth > 0 && !AtEnd(p)) {
        if (At(p) == '(' && At(p + 1) == '*') {
          ++depth;
          p += 2;
        } else if (At(p) == '*' && At(p + 1) == ')') {
          --depth;
          p += 2;
        } else {
          ++p;
        }
      }
    } else if (At(p) == '*' && At(p + 1) == ')') {
      // A closing mark with no opening one is passed over like a blank.
      p += 2;
    }
    if (p == before) return;
  }
}

bool TFunctionParser::Match(int32_t& p, std::string_view keyword) const {
  // Only the text is upper-cased, so the keyword must be given in upper case. The position moves
  // only after the whole keyword has matched.
  for (std::size_t i = 0; i < keyword.size(); ++i)
    if (AtEnd(p + static_cast<int32_t>(i)) || AsciiUpper(At(p + static_cast<int32_t>(i))) != keyword[i])
      return false;
  p += static_cast<int32_t>(keyword.size());
  return true;
}

bool TFunctionParser::ReadName(int32_t& p, bool qualified, std::string& name) const {
  int32_t q = p;
  while (IsWordChar(At(q))) ++q;
  if (q == p) return false;
  // "::" joins two words only when a word character follows: "A::B" is read whole, while from
  // "A::" only "A" is taken.
  if (qualified && At(q) == ':' && At(q + 1) == ':' && IsWordChar(At(q + 2))) {
    q += 2;
    while (IsWordChar(At(q))) ++q;
  }
  name.assign(text_.substr(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(q - p)));
  p = q;
  return true;
}

TValue* TFunctionParser::ReadNumber(int32_t& p) const {
  int32_t q = p;
  // This sign matters only where Primary does not take a minus itself, that is from level 4 up: in
  // 2*-3 the -3 is one constant, whereas a leading -3 becomes SYSTEM::NEG of 3.
  if (At(q) == '-') ++q;
  if (!IsDigit(At(q))) return nullptr;
  while (IsDigit(At(q))) ++q;
  if (At(q) == '.') {
    // A point needs a digit after it; "5." is refused as a whole rather than read as 5.
    if (!IsDigit(At(q + 1))) return nullptr;
    ++q;
    while (IsDigit(At(q))) ++q;
  }
  const std::string digits(text_.substr(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(q - p)));
  p = q;
  return new TValueAtom(TAtomFloat::CreateValue(ReadDecimal(digits)));
}

TValue* TFunctionParser::ReadString(int32_t& p) const {
  if (At(p) != '"') return nullptr;
  int32_t q = p + 1;
  std::string text;
  while (!AtEnd(q) && At(q) != '"') {
    if (At(q) == '\\') {
      // A backslash as the very last character is dropped and ends the string.
      if (AtEnd(q + 1)) {
        ++q;
        break;
      }
      const char next = At(q + 1);
      // "\n" yields two characters, CR and LF. An escape not listed here adds nothing: both its
      // characters are dropped.
      if (next == '\\') text += '\\';
      else if (next == 'n') text += "\r\n";
      else if (next == 't') text += '\t';
      else if (next == '"') text += '"';
      q += 2;
    } else {
      text += At(q);
      ++q;
    }
  }
  // A string with no closing quote is accepted and reaches to the end of the text.
  if (!AtEnd(q)) ++q;  // the closing quote
  p = q;
  return new TValueAtom(TAtomString::CreateValue(text));
}

bool TFunctionParser::ReadInteger(int32_t& p, int64_t maximum, int64_t& value) const {
  int32_t q = p;
  int64_t number = 0;
  // Ten digits at most, so the sum cannot overflow 64 bits before it is compared with the maximum.
  while (IsDigit(At(q)) && q - p < 10) {
    number = number * 10 + (At(q) - '0');
    ++q;
  }
  // An eleventh digit refuses the number even when the leading ones are zeros. With a maximum of
  // 65535, 65536 is refused and the position stays where it was.
  if (q == p || IsDigit(At(q)) || number > maximum) return false;
  value = number;
  p = q;
  return true;
}

TValue* TFunctionParser::ReadPath(int32_t& p) const {
  if (!(At(p) == '%' && At(p + 1) == '{')) return nullptr;
  int32_t q = p + 2;
  SkipSpace(q);
  auto path = std::make_unique<TAtomPath>();
  for (;;) {
    // An element that is left out counts as 0: "%{12:3.5}" gives the steps (12, 3) and (5, 0).
    // Blanks are allowed just inside the braces, but not around ":" or ".".
    int64_t attribute = 0, element = 0;
    // The attribute number is stored in 16 bits: a larger one is refused, not cut.
    if (!ReadInteger(q, std::numeric_limits<uint16_t>::max(), attribute))
      Fail("Ожидается целое число"_cp, q);
    if (At(q) == ':') {
      ++q;
      if (!ReadInteger(q, std::numeric_limits<int32_t>::max(), element))
        Fail("Ожидается целое число"_cp, q);
    }
    path->AddStepOf(static_cast<uint16_t>(attribute), static_cast<int32_t>(element), 0);
    if (At(q) != '.') break;
    ++q;
  }
  SkipSpace(q);
  if (At(q) != '}') Fail(Format("Ожидается \"%s\""_cp, {"}"}), q);
  p = q + 1;
  return new TValueAtom(std::move(path));
}

// --- Grammar ------------------------------------------------------------------------------

void TFunctionParser::Fail(std::string_view message, int32_t p) const {
  // Does not return, so callers go on as if the condition they tested holds, as SystemFunction
  // does when it dereferences its pointer.
  throw EParse(message, p, text_);
}

TFunctionDecl& TFunctionParser::SystemFunction(std::string_view qualified, int32_t p) {
  TFunctionDecl* decl = FindFunctionDecl(*current_, qualified);
  if (decl == nullptr) Fail(Format("Неизвестное имя функции \"%s\""_cp, {qualified}), p);
  return *decl;
}

TValueCall* TFunctionParser::MakeCall(TFunctionDecl&, std::string_view name) {
  auto* node = new TValueCall(name);
  node->Constant = true;
  return node;
}

void TFunctionParser::CheckType(TFunctionDecl& decl, std::string_view name, TValue* value,
                                int32_t p) {
  TValuePhys declared, actual;
  decl.GetParamPhys(*current_, name, declared);
  // A nil value leaves the actual type empty, which passes only for an unrestricted parameter.
  // Types are worked out in the current context, so the check belongs before a pushed context is
  // popped.
  if (value != nullptr) value->GetPhys(*current_, actual);
  if (!PhysMatches(declared, actual)) Fail("Недопустимый тип параметра"_cp, p);
}

void TFunctionParser::Push(std::unique_ptr<TContext> context) {
  saved_.push_back(current_);
  // Taken before the move; the context object itself stays at the same address when its owner goes
  // into the vector.
  current_ = context.get();
  pushed_.push_back(std::move(context));
}

void TFunctionParser::Pop() {
  // The outer context becomes current again before the inner one is freed. Pushes and pops must
  // pair up in reverse order, as the two vectors run in parallel.
  current_ = saved_.back();
  saved_.pop_back();
  pushed_.pop_back();
}

TValue* TFunctionParser::Expression(int32_t& p, int32_t level, bool required) {
  TNestingGuard guard;
  // Nested blocks, lists, parameters and operands all come back through here, so this one test
  // bounds the recursion of the whole parser.
  if (guard.Exhausted()) Fail(kNestingMessage, p);
  // The caller's position moves only at the end; when there is no value, even the leading blanks
  // remain unread.
  int32_t q = p;
  SkipSpace(q);
  const int32_t start = q;
  TValueRef node;
  try {
    node.Reset(Primary(q, level));
    if (!node) {
      if (required) Fail("Ожидается значение"_cp, q);
      return nullptr;
    }
    node->Constant = true;
    for (bool applied = true; applied;) {
      applied = false;
      for (const TOperator& op : kInfix) {
        // Passing the operator's own level on to its right operand makes equal levels group from
        // the left. In 1-2-3 the operand after the first minus stops at 2, and the next round
        // wraps (1-2). In 1+2*3 the operand is read at level 4, so "*" at level 6 is taken into
        // it.
        if (level >= op.level) continue;
        int32_t r = q;
        SkipSpace(r);
        if (!Match(r, op.text)) continue;
        SkipSpace(r);
        TValueRef right(Expression(r, op.level, false));
        // An operator with nothing readable after it is left in the text, and the caller reports
        // whatever it finds there.
        if (!right) continue;
        TFunctionDecl& decl = SystemFunction(op.function, r);
        // Both checks come before the operands are detached, so a type error still frees them
        // through their references.
        CheckType(decl, "A", node.Get(), r);
        CheckType(decl, "B", right.Get(), r);
        TValueRef call(MakeCall(decl, op.function));
        auto* callNode = static_cast<TValueCall*>(call.Get());
        callNode->Params().SetParam("A", node.Detach());
        callNode->Params().SetParam("B", right.Detach());
        decl.PrepareCall(*callNode);
        call->StartPos = start;
        call->EndPos = r;
        // The finished call becomes the left operand, and the table is scanned again from its
        // start.
        node = std::move(call);
        q = r;
        applied = true;
        break;
      }
    }
  } catch (const EParse&) {
    // Already carries the position of the innermost failure, so it passes through unchanged.
    throw;
  } catch (const EScriptHidden&) {
    throw;
  } catch (const std::exception& e) {
    // Any other standard exception, for instance one raised by a declaration's hook, is turned
    // into a parse error at the last position reached.
    Fail(e.what(), q);
  }
  node->StartPos = start;
  node->EndPos = q;
  p = q;
  return node.Detach();
}

TValue* TFunctionParser::Primary(int32_t& p, int32_t level) {
  int32_t q = p;
  // The operand is read at level 2, so comparisons belong to it but AND does not: NOT a = b AND c
  // is (NOT (a = b)) AND c. As the right operand of a comparison, at level 3, NOT is not
  // recognised.
  if (level < 2 && Match(q, "NOT")) {
    TValueRef operand(Expression(q, 2, true));
    TFunctionDecl& decl = SystemFunction("SYSTEM::NOT", q);
    CheckType(decl, "VAL", operand.Get(), q);
    TValueCall* call = MakeCall(decl, "SYSTEM::NOT");
    call->Params().SetParam("VAL", operand.Detach());
    decl.PrepareCall(*call);
    p = q;
    return call;
  }
  q = p;
  // The operand is read at level 4: -a*b is -(a*b), while -a+b is (-a)+b.
  if (level < 4 && Match(q, "-")) {
    TValueRef operand(Expression(q, 4, true));
    TFunctionDecl& decl = SystemFunction("SYSTEM::NEG", q);
    CheckType(decl, "VAL", operand.Get(), q);
    TValueCall* call = MakeCall(decl, "SYSTEM::NEG");
    call->Params().SetParam("VAL", operand.Detach());
    decl.PrepareCall(*call);
    p = q;
    return call;
  }
  using TAlternative = TValue* (TFunctionParser::*)(int32_t&);
  // The order counts. Literals go before names because a name may consist of digits. Calls go
  // before IF, USE and FUNC, so a registered function whose name begins with such a word is read
  // as a call. Assignment goes before Variable because both start with "$", and Variable would
  // leave the ":=" unread.
  static constexpr TAlternative kAlternatives[] = {
      &TFunctionParser::Literal,     &TFunctionParser::ListLiteral, &TFunctionParser::CallByName,
      &TFunctionParser::Block,       &TFunctionParser::Assignment,  &TFunctionParser::Variable,
      &TFunctionParser::IfConstruct, &TFunctionParser::UseConstruct, &TFunctionParser::FuncConstruct,
  };
  for (TAlternative alternative : kAlternatives)
    if (TValue* value = (this->*alternative)(p)) return value;
  if (TValue* value = LoopConstruct(p, "FOREACH", "SYSTEM::__FOREACH", "LIST")) return value;
  return LoopConstruct(p, "WHILE", "SYSTEM::__WHILE", "COND");
}

TValue* TFunctionParser::Literal(int32_t& p) {
  int32_t q = p;
  if (Match(q, "TRUE") || Match(q, "FALSE")) {
    // The length of the matched word tells the two apart: TRUE has four characters, FALSE five.
    const bool truth = q - p == 4;
    p = q;
    return new TValueAtom(TAtomLogic::CreateValue(truth));
  }
  if (TValue* value = ReadNumber(p)) return value;
  if (TValue* value = ReadString(p)) return value;
  return ReadPath(p);
}

TValue* TFunctionParser::ListLiteral(int32_t& p) {
  if (At(p) != '[') return nullptr;
  int32_t q = p + 1;
  TValueRef list(new TValueListSimple());
  auto* items = static_cast<TValueListSimple*>(list.Get());
  for (;;) {
    // An item may be absent, and nil is then what Add receives: "[]" adds one nil and "[1,,2]"
    // adds one between the two numbers.
    items->Add(Expression(q, 0, false));
    SkipSpace(q);
    if (At(q) != ',') break;
    ++q;
  }
  if (At(q) != ']') Fail(Format("Ожидается \"%s\""_cp, {"]"}), q);
  items->Constant = true;
  p = q + 1;
  return list.Detach();
}

TValue* TFunctionParser::CallByName(int32_t& p) {
  int32_t q = p;
  std::string name;
  if (!ReadName(q, true, name)) return nullptr;
  name = AnsiUpperCase(name);
  TFunctionDecl* decl = FindFunctionDecl(*current_, name);
  // An unknown name is no error yet, since it may be a keyword that a later alternative reads.
  if (decl == nullptr) return nullptr;
  const std::unique_ptr<TSharedObj> hold = HoldDeclaration(*current_, name);
  SkipSpace(q);
  TValueRef call(MakeCall(*decl, name));
  auto* node = static_cast<TValueCall*>(call.Get());
  bool withParams = false;
  {
    // The function's own context is current only while its parameters are read. The scope ends
    // before AfterCallParsed, so that hook works on the context the call stands in.
    TPushGuard push(*this, decl->CreateParseContext(*current_));
    if (At(q) == '(') {
      ++q;
      withParams = true;
      ParameterList(q, *decl, node->Params());
      SkipSpace(q);
      if (At(q) != ')') Fail(Format("Ожидается \"%s\""_cp, {")"}), q);
      ++q;
    }
  }
  // "F" passes nil here, while "F()" passes an empty parameter set.
  decl->AfterCallParsed(*current_, withParams ? &node->Params() : nullptr);
  decl->PrepareCall(*node);
  p = q;
  return call.Detach();
}

void TFunctionParser::ParameterList(int32_t& p, TFunctionDecl& decl, TParams& params) {
  // Named parameters do not advance this count: with declared names A and B, F(B: 1, 2) puts 2
  // into A.
  std::size_t positional = 0;
  for (bool first = true;; first = false) {
    SkipSpace(p);
    int32_t q = p;
    std::string name;
    // A single colon right after the word marks a named parameter; a double one belongs to a
    // qualified function name that starts the value.
    const bool named = ReadName(q, false, name) && At(q) == ':' && At(q + 1) != ':';
    if (named) ++q;
    else q = p;
    TValueRef value(Expression(q, 0, false));
    if (!value) {
      // No value is fine only as the very first thing, which is "F()". After a comma or a
      // parameter name a value is required, so "F(1,)" fails.
      if (first && !named) return;
      Fail("Ожидается параметр"_cp, q);
    }
    const std::vector<std::string>& declared = decl.ParamNames();
    if (named) {
      name = UpperCase(name);
      bool known = false;
      for (const std::string& param : declared) known = known || SameText(param, name);
      if (!known) Fail(Format("Неверное имя параметра \"%s\""_cp, {name}), q);
    } else {
      if (positional >= declared.size()) Fail("Лишний параметр, несоответствие декларации"_cp, q);
      name = declared[positional++];
    }
    CheckType(decl, name, value.Get(), q);
    params.SetParam(name, value.Detach());
    // Called after each parameter, before the next one is read, so the function can prepare the
    // context for the text that follows.
    decl.AfterParamParsed(*current_, params, name);
    SkipSpace(q);
    p = q;
    if (At(p) != ',') return;
    ++p;
  }
}

TValueListSimple* TFunctionParser::Statements(int32_t& p) {
  TValueRef list(new TValueListSimple());
  auto* items = static_cast<TValueListSimple*>(list.Get());
  for (;;) {
    // An empty statement hands Add a nil, as in "a;;b" or after a final ";".
    items->Add(Expression(p, 0, false));
    // A separate position looks for the ";", so blanks after the last statement are left to the
    // caller.
    int32_t q = p;
    SkipSpace(q);
    if (At(q) != ';') break;
    p = q + 1;
  }
  items->Constant = true;
  return static_cast<TValueListSimple*>(list.Detach());
}

TValue* TFunctionParser::Block(int32_t& p) {
  if (At(p) != '(') return nullptr;
  int32_t q = p + 1;
  TFunctionDecl& decl = SystemFunction("SYSTEM::BLOCK", q);
  // The inside of the parentheses follows the same rules as a whole script, so "()" is a valid
  // block.
  TValueRef list(Statements(q));
  SkipSpace(q);
  if (At(q) != ')') Fail(Format("Ожидается \"%s\""_cp, {")"}), q);
  TValueCall* call = MakeCall(decl, "SYSTEM::BLOCK");
  call->Params().SetParam("LIST", list.Detach());
  decl.PrepareCall(*call);
  p = q + 1;
  return call;
}

TValue* TFunctionParser::Assignment(int32_t& p) {
  if (At(p) != '$') return nullptr;
  int32_t q = p + 1;
  std::string name;
  if (!ReadName(q, true, name)) Fail("Ожидается имя"_cp, q);
  SkipSpace(q);
  // Without ":=" this is a plain use of the variable: nil with the position unmoved lets Variable
  // read the same text.
  if (!Match(q, ":=")) return nullptr;
  // Read at level 0 whatever surrounds the assignment, so $a := $b := 1 + 2 gives both variables
  // 3.
  TValueRef value(Expression(q, 0, true));
  TFunctionDecl& decl = SystemFunction("SYSTEM::VARSET", q);
  TValueRef call(MakeCall(decl, "SYSTEM::VARSET"));
  auto* node = static_cast<TValueCall*>(call.Get());
  node->Params().SetParam("NAME", StringAtom(name));
  node->Params().SetParam("VALUE", value.Detach());
  decl.PrepareCall(*node);
  p = q;
  return call.Detach();
}

TValue* TFunctionParser::Variable(int32_t& p) {
  if (At(p) != '$') return nullptr;
  int32_t q = p + 1;
  std::string name;
  if (!ReadName(q, true, name)) Fail("Ожидается имя"_cp, q);
  TFunctionDecl& decl = SystemFunction("SYSTEM::VAR", q);
  TValueCall* call = MakeCall(decl, "SYSTEM::VAR");
  // The name is stored as written, the same as in Assignment; only function names are upper-cased
  // by the parser.
  call->Params().SetParam("NAME", StringAtom(name));
  decl.PrepareCall(*call);
  p = q;
  return call;
}

TValue* TFunctionParser::IfConstruct(int32_t& p) {
  int32_t q = p;
  if (!Match(q, "IF")) return nullptr;
  TFunctionDecl& decl = SystemFunction("SYSTEM::__IF", q);
  TValueRef call(MakeCall(decl, "SYSTEM::__IF"));
  TParams& params = static_cast<TValueCall*>(call.Get())->Params();
  TValueRef logic(Expression(q, 0, true));
  CheckType(decl, "LOGIC", logic.Get(), q);
  params.SetParam("LOGIC", logic.Detach());
  SkipSpace(q);
  if (!Match(q, "THEN")) Fail(Format("Ожидается \"%s\""_cp, {"THEN"}), q);
  // An IF inside this branch looks for ELSE first, so in IF a THEN IF b THEN x ELSE y the ELSE
  // belongs to the inner one.
  params.SetParam("TRUE", Expression(q, 0, true));
  // Looks ahead for ELSE on a copy; without it the blanks stay unread and the FALSE parameter is
  // not set.
  int32_t r = q;
  SkipSpace(r);
  if (Match(r, "ELSE")) {
    params.SetParam("FALSE", Expression(r, 0, true));
    q = r;
  }
  p = q;
  decl.PrepareCall(*static_cast<TValueCall*>(call.Get()));
  return call.Detach();
}

TValue* TFunctionParser::UseConstruct(int32_t& p) {
  // Unlike the other constructs, USE simply does not exist where the chain lacks this function,
  // and no error is raised.
  TFunctionDecl* decl = FindFunctionDecl(*current_, "SYSTEM::__USE");
  if (decl == nullptr) return nullptr;
  int32_t q = p;
  if (!Match(q, "USE")) return nullptr;
  TValueRef list(new TValueListSimple());
  auto* names = static_cast<TValueListSimple*>(list.Get());
  for (;;) {
    SkipSpace(q);
    std::string name;
    if (!ReadName(q, false, name)) Fail("Ожидается имя"_cp, q);
    names->Add(StringAtom(name));
    int32_t r = q;
    SkipSpace(r);
    if (At(r) != ',') break;
    q = r + 1;
  }
  names->Constant = true;
  TValueRef call(MakeCall(*decl, "SYSTEM::__USE"));
  auto* node = static_cast<TValueCall*>(call.Get());
  node->Params().SetParam("LIST", list.Detach());
  // Runs while the script is still being read, so what the function does to the context already
  // counts for the text after this construct.
  decl->AfterCallParsed(*current_, &node->Params());
  p = q;
  return call.Detach();
}

TValue* TFunctionParser::FuncConstruct(int32_t& p) {
  int32_t q = p;
  if (!Match(q, "FUNC")) return nullptr;
  TFunctionDecl& decl = SystemFunction("SYSTEM::NEWFUNC", q);
  SkipSpace(q);
  std::string name;
  if (!ReadName(q, false, name)) Fail("Ожидается имя"_cp, q);
  TValueRef call(MakeCall(decl, "SYSTEM::NEWFUNC"));
  TParams& params = static_cast<TValueCall*>(call.Get())->Params();
  {
    // The parameter list and the body are read in the context the function supplies, if it
    // supplies one.
    TPushGuard push(*this, decl.CreateParseContext(*current_));
    params.SetParam("NAME", StringAtom(UpperCase(name)));
    // The hook follows each part as it is stored, in the order name, parameter names, body; the
    // first two are therefore known before the body is read.
    decl.AfterParamParsed(*current_, params, "NAME");
    SkipSpace(q);
    if (At(q) != '(') Fail(Format("Ожидается \"%s\""_cp, {"("}), q);
    ++q;
    TValueRef names(new TValueListSimple());
    auto* nameList = static_cast<TValueListSimple*>(names.Get());
    SkipSpace(q);
    std::string param;
    // An empty list is allowed, but after a comma a name must follow.
    if (ReadName(q, false, param)) {
      nameList->Add(StringAtom(param));
      for (;;) {
        SkipSpace(q);
        if (At(q) != ',') break;
        ++q;
        SkipSpace(q);
        if (!ReadName(q, false, param)) Fail("Ожидается имя"_cp, q);
        nameList->Add(StringAtom(param));
      }
    }
    if (At(q) != ')') Fail(Format("Ожидается \"%s\""_cp, {")"}), q);
    ++q;
    nameList->Constant = true;
    params.SetParam("PARAMLIST", names.Detach());
    decl.AfterParamParsed(*current_, params, "PARAMLIST");
    SkipSpace(q);
    if (At(q) != '(') Fail(Format("Ожидается \"%s\""_cp, {"("}), q);
    ++q;
    TValueRef body(Statements(q));
    SkipSpace(q);
    if (At(q) != ')') Fail(Format("Ожидается \"%s\""_cp, {")"}), q);
    ++q;
    params.SetParam("FUNCLIST", body.Detach());
    decl.AfterParamParsed(*current_, params, "FUNCLIST");
  }
  // The pushed context is gone by now, so the function acts on the context in which the definition
  // stands.
  decl.AfterCallParsed(*current_, &params);
  p = q;
  return call.Detach();
}

TValue* TFunctionParser::LoopConstruct(int32_t& p, std::string_view keyword,
                                       std::string_view function, std::string_view listParam) {
  int32_t q = p;
  if (!Match(q, keyword)) return nullptr;
  TFunctionDecl& decl = SystemFunction(function, q);
  TValueRef head(Expression(q, 0, true));
  SkipSpace(q);
  // A missing DO gives nil instead of an error, unlike a missing THEN: the head already read is
  // freed and the position does not move.
  if (!Match(q, "DO")) return nullptr;
  TValueRef body(Expression(q, 0, true));
  // Both types are checked only after the body has been read, so a wrong head is reported at the
  // end of the loop.
  CheckType(decl, listParam, head.Get(), q);
  CheckType(decl, "FUNC", body.Get(), q);
  TValueCall* call = MakeCall(decl, function);
  call->Params().SetParam(listParam, head.Detach());
  call->Params().SetParam("FUNC", body.Detach());
  decl.PrepareCall(*call);
  p = q;
  return call;
}

}  // namespace zn
