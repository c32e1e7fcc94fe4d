/*
 * Compiles an infix text into a binary tree and walks that tree to prepare, evaluate or print it.
 * SetText drives the work: Compile parses the text, recursing for brackets and looping over
 * operators, and Prepare then visits the items, after which Calc can run repeatedly. The new tree
 * is installed only once the whole text has been read. Operation items point into the operation
 * table, so a record must stay in place while an item refers to it.
 */
#include "objectmodel/functionals/ZnFormula.h"

#include <exception>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

// --- TCustomFormulaItem --------------------------------------------------------------

void TCustomFormulaItem::SetLeft(std::unique_ptr<TCustomFormulaItem> item) {
  // The assignment frees the previous child with its whole subtree; nil just clears the place.
  Left = std::move(item);
  if (Left != nullptr) Left->Parent = this;
}

void TCustomFormulaItem::SetRight(std::unique_ptr<TCustomFormulaItem> item) {
  Right = std::move(item);
  if (Right != nullptr) Right->Parent = this;
}

// --- TCustomFormula ------------------------------------------------------------------

template <typename Visit>
void TCustomFormula::Walk(TCustomFormulaItem* item, const Visit& visit) {
  // An item is visited after both its subtrees, so CalcItem can read its children's results: "a +
  // b * c" goes a, b, c, "*", "+". An exception from visit ends the walk and leaves the remaining
  // items unvisited.
  if (item == nullptr) return;
  Walk(item->Left.get(), visit);
  Walk(item->Right.get(), visit);
  visit(*item);
}

void TCustomFormula::PrepareItem(TCustomFormulaItem&) {}

void TCustomFormula::Prepare() {
  Walk(Root.get(), [this](TCustomFormulaItem& item) { PrepareItem(item); });
}

void TCustomFormula::Calc() {
  Walk(Root.get(), [this](TCustomFormulaItem& item) { CalcItem(item); });
}

void TCustomFormula::SetRoot(std::unique_ptr<TCustomFormulaItem> item) {
  if (item.get() != Root.get()) Root = std::move(item);
}

// --- TTextFormula: items and operations ----------------------------------------------

std::string TTextFormula::GetItemText(const TCustomFormulaItem& item) const {
  return item.Text;
}

void TTextFormula::ReadToken(TZnParser& parser, const std::vector<std::string>& stopWords,
                             int32_t lastStopWord, std::string& text) {
  // lastStopWord is an inclusive index: -1 selects no words, 0 the first one. An index covering
  // the whole list, as ParseOperand passes, avoids the copy below.
  const std::size_t count = lastStopWord < 0 ? 0 : static_cast<std::size_t>(lastStopWord) + 1;
  if (count >= stopWords.size()) {
    text = parser.ReadUntil(stopWords);
    return;
  }
  text = parser.ReadUntil(std::vector<std::string>(stopWords.begin(), stopWords.begin() + count));
}

std::unique_ptr<TCustomFormulaItem> TTextFormula::CreateOperand(std::string_view text) const {
  std::unique_ptr<TCustomFormulaItem> item = CreateItem();
  item->AType = fiOperand;
  item->Text = text;
  return item;
}

std::unique_ptr<TCustomFormulaItem> TTextFormula::CreateOperation(const TFormulaOperation& operation) const {
  std::unique_ptr<TCustomFormulaItem> item = CreateItem();
  item->AType = fiOperation;
  // Keeps the address, so the record must be one that lives in Operations and not a temporary.
  item->Operation = &operation;
  return item;
}

void TTextFormula::AddOperation(std::string_view name, uint8_t kind, int32_t priority, int32_t code) {
  if (Operations == nullptr) Operations = std::make_unique<std::deque<TFormulaOperation>>();
  // Adding at the end of a deque leaves existing records where they are, which the items'
  // Operation pointers rely on. The record takes code before priority, the reverse of the
  // parameters. Duplicate names are not refused; searches find the earlier one.
  Operations->push_back(
      TFormulaOperation{std::string(name.substr(0, TFormulaOperation::MaxNameLength)), kind, code, priority});
}

const TFormulaOperation* TTextFormula::FindOperation(std::string_view name) const {
  if (Operations == nullptr) return nullptr;
  for (const TFormulaOperation& operation : *Operations)
    if (operation.Name == name) return &operation;
  return nullptr;
}

// --- TTextFormula: compiling ---------------------------------------------------------

// What one compile reads from: the parser over Text, the stop words (")" and then every
// operation name in table order), and the tokens read so far.
struct TTextFormula::TCompileState {
  TZnParser Parser;
  std::vector<std::string> StopWords;
  int32_t Tokens = 0;

  // Operands, opening brackets and operators each count, so "(a + b)" takes four. The limit also
  // bounds the recursion through nested brackets.
  void CountToken() {
    if (++Tokens > MaxTokens) RaiseError("Слишком сложная формула"_cp);
  }
};

void TTextFormula::Compile() {
  // The old tree goes before parsing starts, so a failed compile leaves Root nil.
  SetRoot(nullptr);
  TCompileState state;
  state.Parser.SetText(Text);
  try {
    // Makes an unquoted operand end before a closing bracket, which is left for ParseOperand to
    // accept.
    state.StopWords.push_back(")");
    if (Operations != nullptr)
      for (const TFormulaOperation& operation : *Operations) state.StopWords.push_back(operation.Name);
    std::unique_ptr<TCustomFormulaItem> tree = ParseExpression(state);
    state.Parser.SkipBlanks();
    // Parsing ends at the first thing that is no operator, so a leftover such as the bracket in
    // "a)" is caught here.
    if (!state.Parser.Eof()) RaiseError("В хвосте белиберда!"_cp);
    SetRoot(std::move(tree));
  } catch (const Exception& e) {
    // The parser counts positions from 1, the exception from 0.
    throw EFormulaParse(e.Message(), state.Parser.Position - 1);
  }
}

// A bracketed expression, a quoted text or a token up to the next stop word.
std::unique_ptr<TCustomFormulaItem> TTextFormula::ParseOperand(TCompileState& state) {
  TZnParser& parser = state.Parser;
  state.CountToken();
  parser.SkipBlanks();
  if (parser.Accept("(")) {
    std::unique_ptr<TCustomFormulaItem> inner = ParseExpression(state);
    parser.SkipBlanks();
    if (!parser.Accept(")")) RaiseError("Ожидается \")\""_cp);
    // Keeps a following tighter operator from reaching inside: in "(1 + 2) * 3" the "*" takes the
    // whole sum, not just the 2.
    inner->InBrackets = true;
    return inner;
  }
  if (!parser.Eof() && parser.Text[static_cast<std::size_t>(parser.Position) - 1] == '"')
    return CreateOperand("\"" + parser.ExpectBlock("\"", "\"") + "\"");
  std::string text;
  // The token may be empty: in "not x" reading stops at once at "not", and the empty operand
  // becomes that operation's left child.
  ReadToken(parser, state.StopWords, static_cast<int32_t>(state.StopWords.size()) - 1, text);
  return CreateOperand(Trim(text));
}

// The first operation of the table whose name stands at the position, after blanks.
const TFormulaOperation* TTextFormula::ReadOperator(TCompileState& state) const {
  state.Parser.SkipBlanks();
  if (Operations == nullptr) return nullptr;
  for (const TFormulaOperation& operation : *Operations)
    if (!operation.Name.empty() && state.Parser.Accept(operation.Name, true)) return &operation;
  return nullptr;
}

// Precedence is decided against the most recent operation only: a tighter operator
// takes that operation's right operand, anything else takes the whole tree so far.
std::unique_ptr<TCustomFormulaItem> TTextFormula::ParseExpression(TCompileState& state) {
  std::unique_ptr<TCustomFormulaItem> root = ParseOperand(state);
  TCustomFormulaItem* current = root.get();
  while (const TFormulaOperation* operation = ReadOperator(state)) {
    state.CountToken();
    std::unique_ptr<TCustomFormulaItem> item = CreateOperation(*operation);
    TCustomFormulaItem* added = item.get();
    // In "1 + 2 * 3 - 4" the "*" (5) is tighter than "+" (4) and takes the 2 from it; "-" (4) is
    // not tighter than "*" and takes everything so far, giving (1 + (2 * 3)) - 4.
    if (current->AType == fiOperation && operation->Priority > current->Operation->Priority &&
        !current->InBrackets) {
      item->Left = std::move(current->Right);
      current->Right = std::move(item);
    } else {
      item->Left = std::move(root);
      root = std::move(item);
    }
    // item has been moved into the tree by now, so the new operation is reached through the plain
    // pointer.
    added->Right = ParseOperand(state);
    current = added;
  }
  return root;
}

// --- TTextFormula: the text ----------------------------------------------------------

void TTextFormula::SetText(std::string_view text) {
  // An equal text does not run Prepare again, so operands are not refreshed this way.
  if (text == Text) return;
  std::string old = std::move(Text);
  Text = text;
  try {
    Compile();
    Prepare();
  } catch (...) {
    // Holds the first failure while the previous text is compiled again, so that the caller gets
    // this one.
    const std::exception_ptr failure = std::current_exception();
    Text = std::move(old);
    try {
      Compile();
      Prepare();
    } catch (const Exception&) {
      // The previous text no longer prepares (its values changed); the formula is left
      // without a tree, and the caller learns of the failure it asked about.
      SetRoot(nullptr);
    }
    std::rethrow_exception(failure);
  }
}

// Brackets come from InBrackets alone and not from priorities, so a tree built by hand must set
// the flag where grouping matters. "((a))" prints as "(a)", since the flag is set only once. A
// unary operation prints its right child only.
std::string TTextFormula::ItemText(const TCustomFormulaItem* item) const {
  if (item == nullptr) return {};
  std::string text;
  if (item->AType != fiOperation || item->Operation == nullptr)
    text = GetItemText(*item);
  else if (item->Operation->Kind == foUnary)
    text = item->Operation->Name + " " + ItemText(item->Right.get());
  else
    text = ItemText(item->Left.get()) + " " + item->Operation->Name + " " + ItemText(item->Right.get());
  return item->InBrackets ? "(" + text + ")" : text;
}

std::string TTextFormula::GetText() const {
  return ItemText(Root.get());
}

}  // namespace zn
