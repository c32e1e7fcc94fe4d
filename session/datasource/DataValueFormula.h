// Data value formulas: expressions over the attributes of a class, the variables of a
// data source and constants, written as text by users and designers and stored or sent
// as value blocks.
//
// The formula engine (objectmodel/functionals/) parses, types and evaluates; this unit
// adds three kinds of operand and their text and block forms:
//   %{path}  or %{path|n}  an attribute of the formula's class, n the 1-based number of
//                          an outgoing functional applied to its value
//   ${name}                a variable of the formula's variable list
//   "text"                 a string constant
// and everything else is a constant read by CreateAtomFromText.
//
// Escaping. Inside braces the characters "{", "|", "}" and "\" are written as "\" and
// the character's code in two lower-case hexadecimal digits; inside a string constant
// '"' and "\" are written so. Reading a brace operand or a string constant turns every
// "\" followed by two hexadecimal digits back into its character, so every printed text
// reads back to the same formula.
//
// Formula block (a value block): the root item is the block's root node; an item node
// has child 1 = the item's named entries (TComponentSaver form) and child 2 = a node
// whose child 1 is the left item's node and child 2 the right item's node (each only
// when that child exists). Entries: "AType" INT (0 operand, 1 operation), "InBrackets"
// BOOL, "Operation" STR (operations only: the operator's text), "Addr" address cell
// (operands with an address), "OutFunc" INT (only when not 0), "Value" packed atom
// (operands without an address that have a value).
//
// Blocks come from stored settings and from the peer: loading builds the whole new tree
// apart, refusing a cell that is no cell object, a damaged block, an item without
// entries, of no or an unknown kind or operator, an address of another kind than
// attribute or variable, and a tree deeper than kMaxBlockDepth, and only then replaces
// the old tree; a refused block leaves the formula as it was. CheckBlock refuses the
// same without loading anything.
//
// Invariants: a resolved operand has an empty Text and either an address or a value;
// ValueClass of every operand is what its address or value yields (nil when unknown).
// A formula is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Cells.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/functionals/AtomValueFormula.h"

namespace zn {

class TObjMaker;
class TOMGlobal;
class TSCVarList;

class TDataFormulaItem : public TAtomValueItem {
 public:
  // Frees the old address and takes the new one.
  void SetAddr(std::unique_ptr<TOMAddr> addr) { Addr = std::move(addr); }
  // Sets Active on this item and on every descendant that is a data formula item.
  void SetActive(bool active);

  // A TOMAttrAddr, a TOMVarAddr or nil.
  std::unique_ptr<TOMAddr> Addr;
  // 1-based number of the outgoing functional applied to the attribute's value; 0 none.
  int32_t OutFunc = 0;
  // An inactive item is not evaluated by a filter.
  bool Active = true;
};

// The item as a data formula item; another class raises EInvalidCast.
TDataFormulaItem& AsDataItem(TCustomFormulaItem& item);
const TDataFormulaItem& AsDataItem(const TCustomFormulaItem& item);

class TDataValueFormula : public TAtomValueFormula {
 public:
  // A tree deeper than this many items is neither stored nor loaded, so every block
  // written reads back and a block from the peer costs bounded work (reading an item
  // walks its route from the block's root).
  static constexpr int32_t kMaxBlockDepth = 1024;

  TDataValueFormula();
  ~TDataValueFormula() override;

  // --- Engine operations ---
  std::unique_ptr<TCustomFormulaItem> CreateItem() const override;
  // An operand's Text is read as a string constant, an attribute or variable reference
  // or another constant, and emptied; then ValueClass is set from the address or value.
  void PrepareItem(TCustomFormulaItem& item) override;
  // An operand with an address prints as AddrText, a string constant quoted and
  // escaped, another constant as its atom's text.
  std::string GetItemText(const TCustomFormulaItem& item) const override;
  // "%{...}" and "${...}" (braces nest) are read as one token, so operator texts inside
  // the braces do not end it; an unclosed brace raises "Ошибка в синтаксисе".
  void ReadToken(TZnParser& parser, const std::vector<std::string>& stopWords,
                 int32_t lastStopWord, std::string& text) override;

  // --- Block form ---
  // The named entries of one item; a derived formula may add its own.
  virtual void SaveItem(const TCustomFormulaItem& item, TObjMaker& maker) const;
  // Reads the entries into a new item (not yet in any tree); refuses what the header
  // lists.
  virtual void LoadItem(TCustomFormulaItem& item, TObjMaker& maker) const;
  // A new packed formula block, owned by the caller; nil without a root. A tree deeper
  // than kMaxBlockDepth raises "Слишком сложная формула".
  TCellPtr SaveToBlock() const;
  // Checks the packed block (CellObjValidate), builds its tree (nil: no root) and, once
  // it is whole, replaces the old one and prepares it. A preparation failure is logged and swallowed, so that a block
  // whose result type is wrong still loads. A refused block raises and changes nothing.
  void LoadFromBlock(PCell block);
  // Refuses the block as LoadFromBlock does, building its tree apart and dropping it:
  // nothing of this formula changes, nothing is prepared and nothing is logged.
  void CheckBlock(PCell block) const;

  // --- Addresses ---
  // "%{path}" or "%{path|n}" for an attribute address, "${name}" for a variable address,
  // empty for an invalid address; another kind raises "Неверный адрес".
  std::string AddrText(const TOMAddr& addr, int32_t outFunc) const;
  // Takes the address over.
  void SetClassAddr(std::unique_ptr<TOMTypeAddr> addr) { ClassAddr = std::move(addr); }

  // The class that attribute names are resolved against; nil: none.
  std::unique_ptr<TOMTypeAddr> ClassAddr;
  // The variables that variable references name; not owned, set by the owner.
  TSCVarList* Vars = nullptr;
  // The access object of the model; nil: the process-wide one.
  TOMGlobal* Global = nullptr;

 protected:
  // Global, else the process-wide access object; raises when there is none.
  TOMGlobal& Access() const;
  // Calls visit for every data item of the tree, parents before children.
  template <typename Visit>
  static void VisitItems(TCustomFormulaItem* item, const Visit& visit);

 private:
  void ResolveOperand(TDataFormulaItem& item);
  void ResolveAttrRef(TDataFormulaItem& item, std::string_view inner);
  void ResolveVarRef(TDataFormulaItem& item, std::string_view inner);
  const TAtomClass* OperandClass(const TDataFormulaItem& item) const;
  void SaveNode(const TCustomFormulaItem& item, TObjMaker& maker, int32_t depth) const;
  std::unique_ptr<TCustomFormulaItem> LoadNode(TObjMaker& maker, int32_t depth) const;
  // The checked block's tree, not yet the formula's; nil for nil or a block without root.
  std::unique_ptr<TCustomFormulaItem> BuildFromBlock(PCell block) const;
};

template <typename Visit>
void TDataValueFormula::VisitItems(TCustomFormulaItem* item, const Visit& visit) {
  if (item == nullptr) return;
  if (auto* data = dynamic_cast<TDataFormulaItem*>(item)) visit(*data);
  VisitItems(item->Left.get(), visit);
  VisitItems(item->Right.get(), visit);
}

// The escaping of the header: every character of `chars` (and the escape character
// itself) as "\" and two lower-case hexadecimal digits.
std::string EscapeFormulaText(std::string_view text, std::string_view chars);
// Every "\" followed by two hexadecimal digits back into its character; anything else
// stays as it is.
std::string UnescapeFormulaText(std::string_view text);

// Start-up and end of the unit: its log channel "DataValueFormula".
void RegisterDataValueFormula();
void UnregisterDataValueFormula();

}  // namespace zn
