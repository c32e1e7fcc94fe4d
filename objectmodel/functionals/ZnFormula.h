// The text formula engine: an infix text such as "x >= 0 and x < 100" compiled once
// into a binary tree of items and evaluated any number of times.
//
// TCustomFormula owns the tree and walks it (children before their parent, Left before
// Right); TTextFormula adds the operation table, the compiler and the text rebuilt from
// the tree. Derived formulas choose the item class (CreateItem), how an operand is read
// (ReadToken) and printed (GetItemText), how items are prepared and evaluated
// (PrepareItem, CalcItem); they may also build or load the tree themselves (SetRoot,
// SetLeft/SetRight, FindOperation), so all of these stay public and virtual.
//
// Invariants: a formula owns its whole tree, an item its two children; an item's
// Operation points into the formula's own table, which never moves its records once
// added. A failed SetText leaves the previous text compiled and prepared. Compiling
// bounds the number of tokens, so that every walk over a compiled tree is bounded.
//
// A formula belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Scaner.h"
#include "foundation/platform/Exceptions.h"

namespace zn {

// A compile failure; Position is the zero-based character position where it stopped.
class EFormulaParse : public Exception {
 public:
  EFormulaParse(std::string_view message, int32_t position) : Exception(message), Position(position) {}
  int32_t Position = 0;
};

// Item kinds (TCustomFormulaItem::AType) and operation kinds (TFormulaOperation::Kind).
enum : uint8_t { fiOperand = 0, fiOperation = 1 };
enum : uint8_t { foUnary = 0, foBinary = 1 };

// One record of a formula's operation table.
struct TFormulaOperation {
  static constexpr std::size_t MaxNameLength = 10;

  std::string Name;  // at most MaxNameLength characters
  uint8_t Kind = foBinary;
  int32_t Code = 0;      // what CalcItem tells operations apart by
  int32_t Priority = 0;  // a higher number binds tighter
};

// One node of a compiled tree; destroying it destroys its subtree.
class TCustomFormulaItem {
 public:
  TCustomFormulaItem() = default;
  virtual ~TCustomFormulaItem() = default;
  TCustomFormulaItem(const TCustomFormulaItem&) = delete;
  TCustomFormulaItem& operator=(const TCustomFormulaItem&) = delete;

  // Take the child and, when it is not nil, set its Parent.
  virtual void SetLeft(std::unique_ptr<TCustomFormulaItem> item);
  virtual void SetRight(std::unique_ptr<TCustomFormulaItem> item);

  bool InBrackets = false;
  // The operand's text as written (a quoted operand keeps its quotes); empty for an
  // operation.
  std::string Text;
  std::unique_ptr<TCustomFormulaItem> Left;
  std::unique_ptr<TCustomFormulaItem> Right;
  uint8_t AType = fiOperand;
  const TFormulaOperation* Operation = nullptr;
  // The item holding this one; set by SetLeft and SetRight only (the compiler links
  // children without it).
  TCustomFormulaItem* Parent = nullptr;
};

// A formula: the owned tree and its walks.
class TCustomFormula {
 public:
  TCustomFormula() = default;
  virtual ~TCustomFormula() = default;
  TCustomFormula(const TCustomFormula&) = delete;
  TCustomFormula& operator=(const TCustomFormula&) = delete;

  // One item; the base does nothing.
  virtual void PrepareItem(TCustomFormulaItem& item);
  virtual void CalcItem(TCustomFormulaItem& item) = 0;
  // PrepareItem, and CalcItem, for every item: children first, Left before Right.
  virtual void Prepare();
  virtual void Calc();
  // A different item frees the old tree and takes the new one.
  virtual void SetRoot(std::unique_ptr<TCustomFormulaItem> item);

  std::unique_ptr<TCustomFormulaItem> Root;

 private:
  template <typename Visit>
  static void Walk(TCustomFormulaItem* item, const Visit& visit);
};

// A formula compiled from a text over its operation table.
class TTextFormula : public TCustomFormula {
 public:
  // Compiling stops with "Слишком сложная формула" beyond this many operands, operators
  // and opening brackets.
  static constexpr int32_t MaxTokens = 4096;

  // A new empty item of the formula's item class.
  virtual std::unique_ptr<TCustomFormulaItem> CreateItem() const = 0;
  // An operand's text; the base answers its Text.
  virtual std::string GetItemText(const TCustomFormulaItem& item) const;
  // Reads an operand up to the first of stopWords[0 .. lastStopWord] (also inside a
  // word, case-sensitively) or to the end; the base reads through the parser.
  virtual void ReadToken(TZnParser& parser, const std::vector<std::string>& stopWords,
                         int32_t lastStopWord, std::string& text);

  // Items of the formula's class: an operand with its text, an operation with its record.
  virtual std::unique_ptr<TCustomFormulaItem> CreateOperand(std::string_view text) const;
  virtual std::unique_ptr<TCustomFormulaItem> CreateOperation(const TFormulaOperation& operation) const;

  // Appends a record; a name longer than MaxNameLength keeps its first characters.
  virtual void AddOperation(std::string_view name, uint8_t kind, int32_t priority, int32_t code);
  // The first record whose name equals the name exactly; nil when none.
  virtual const TFormulaOperation* FindOperation(std::string_view name) const;

  // Nothing when the text is the current one; else compiles and prepares it. On failure
  // the previous text is compiled and prepared again and the first failure is raised.
  virtual void SetText(std::string_view text);
  // The text rebuilt from the tree.
  virtual std::string GetText() const;
  // Compiles Text into a new tree; failures raise EFormulaParse.
  virtual void Compile();

  // Nil until the first AddOperation; records never move.
  std::unique_ptr<std::deque<TFormulaOperation>> Operations;
  std::string Text;

 private:
  struct TCompileState;
  std::unique_ptr<TCustomFormulaItem> ParseExpression(TCompileState& state);
  std::unique_ptr<TCustomFormulaItem> ParseOperand(TCompileState& state);
  const TFormulaOperation* ReadOperator(TCompileState& state) const;
  std::string ItemText(const TCustomFormulaItem* item) const;
};

}  // namespace zn
