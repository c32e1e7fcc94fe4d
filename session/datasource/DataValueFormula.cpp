/*
 * Gives the formula engine operands that refer to model attributes and data-source variables, and
 * converts such formulas between text and a cell-object block. Text comes in through ReadToken,
 * which keeps a braced reference whole; PrepareItem then trades an operand's Text for an address
 * or a value and derives its ValueClass, and GetItemText goes the other way. A block takes another
 * path: BuildFromBlock checks it and builds a detached tree, LoadFromBlock installs and prepares
 * that tree, and SaveToBlock writes one out. References in text are looked up through ClassAddr
 * and Vars, so these must be set before preparing, while a loaded address is taken as stored.
 */
#include "session/datasource/DataValueFormula.h"

#include <utility>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/SysLog.h"
#include "foundation/Values.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omAtomCodes.h"
#include "objectmodel/access/omAttrAddrTexts.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/access/omVars.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/declarations/omFuncs.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "session/datasource/Variables.h"

namespace zn {

namespace {

// Takes the errors that LoadFromBlock swallows; RegisterDataValueFormula opens the channel and
// UnregisterDataValueFormula closes it.
constinit TUnitLog gLog("DataValueFormula");

// The characters escaped inside braces and inside string constants (the escape
// character is always escaped too).
constexpr std::string_view kBraceChars = "{|}";
constexpr std::string_view kStringChars = "\"";

// The item node: child 1 the named entries, child 2 the node of the two children.
enum : int32_t { kEntriesNode = 1, kChildrenNode = 2, kLeftChild = 1, kRightChild = 2 };

// Digits of an out-functional number: more would not fit in 32 bits.
constexpr std::size_t kMaxOutFuncDigits = 9;

// Gives 0 to 15 for a digit in either letter case and -1 for any other character, so a caller
// tests the sign before using the number.
int32_t HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

[[noreturn]] void SyntaxError() {
  RaiseError("Ошибка в синтаксисе"_cp);
}

// Raised while a tree is still detached, before LoadFromBlock reaches SetRoot, so the current
// formula is not touched.
[[noreturn]] void DamagedBlock() {
  RaiseError("Неверный блок формулы"_cp);
}

// The length test must come first because the indexing relies on it. "%{}" has three characters
// and passes with an empty inside, which is left for the resolver to judge.
bool IsBraced(std::string_view text, char sigil) {
  return text.size() >= 3 && text[0] == sigil && text[1] == '{' && text.back() == '}';
}

// Two characters are the least, so a lone quote does not count as its own opening and closing.
bool IsQuoted(std::string_view text) {
  return text.size() >= 2 && text.front() == '"' && text.back() == '"';
}

// Accepts a null declaration, so a type that is not known becomes a class that is not known.
const TAtomClass* AtomClassOf(const TType* type) {
  return type != nullptr ? type->AtomClass() : nullptr;
}

}  // namespace

// --- Escaping -------------------------------------------------------------------------

std::string EscapeFormulaText(std::string_view text, std::string_view chars) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    if (c == '\\' || chars.find(c) != std::string_view::npos) {
      // The unsigned code keeps the shift from yielding a negative index where char is signed. The
      // bar has code 0x7C, so kHex[7] and kHex[12] make it \7c.
      const auto code = static_cast<uint8_t>(c);
      result += '\\';
      result += kHex[code >> 4];
      result += kHex[code & 0x0F];
    } else {
      result += c;
    }
  }
  return result;
}

std::string UnescapeFormulaText(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a trailing \7 or a sequence like \zz is copied
    // unchanged. For \7c the result is 7 * 16 + 12 = 124, the bar; i then skips the two digits and
    // the loop's own step passes the last of the three characters.
    if (text[i] == '\\' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      result += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      result += text[i];
    }
  }
  return result;
}

// --- TDataFormulaItem -----------------------------------------------------------------

namespace {

// The flag on every data item of the subtree; an item of another class passes it on to
// the data items below it.
void SetActiveBelow(TCustomFormulaItem* item, bool active) {
  if (item == nullptr) return;
  if (auto* data = dynamic_cast<TDataFormulaItem*>(item)) data->Active = active;
  SetActiveBelow(item->Left.get(), active);
  SetActiveBelow(item->Right.get(), active);
}

}  // namespace

void TDataFormulaItem::SetActive(bool active) {
  SetActiveBelow(this, active);
}

TDataFormulaItem& AsDataItem(TCustomFormulaItem& item) {
  auto* data = dynamic_cast<TDataFormulaItem*>(&item);
  // The pointer form of dynamic_cast gives null on a mismatch, which lets this raise the
  // foundation's exception in place of std::bad_cast.
  if (data == nullptr) throw EInvalidCast();
  return *data;
}

const TDataFormulaItem& AsDataItem(const TCustomFormulaItem& item) {
  // The cast away from const only reuses the check above; the result goes back as const.
  return AsDataItem(const_cast<TCustomFormulaItem&>(item));
}

// --- TDataValueFormula: engine operations ---------------------------------------------

TDataValueFormula::TDataValueFormula() = default;
TDataValueFormula::~TDataValueFormula() = default;

TOMGlobal& TDataValueFormula::Access() const {
  // A Global set on the formula wins over the process-wide object, which is asked for again on
  // each call and so may come into being after the formula.
  TOMGlobal* global = Global != nullptr ? Global : OMGlobal();
  if (global == nullptr) RaiseError("Объектная модель не открыта"_cp);
  return *global;
}

std::unique_ptr<TCustomFormulaItem> TDataValueFormula::CreateItem() const {
  // LoadNode depends on this class: LoadItem casts the new item with AsDataItem, which raises for
  // another one.
  return std::make_unique<TDataFormulaItem>();
}

void TDataValueFormula::PrepareItem(TCustomFormulaItem& item) {
  if (item.AType == fiOperation) return;
  TDataFormulaItem& data = AsDataItem(item);
  // A loaded or already resolved operand keeps its address or value; an empty one (the
  // left side of "not") is read as the empty constant.
  if (!data.Text.empty() || (data.Addr == nullptr && data.Value == nullptr)) ResolveOperand(data);
  // Done even when nothing was resolved just now, because a block stores no class and LoadItem
  // does not set one.
  data.ValueClass = OperandClass(data);
}

void TDataValueFormula::ResolveOperand(TDataFormulaItem& item) {
  // The text is taken out and the old address, functional and value are dropped before resolving,
  // so a resolver that raises does not leave the former operand mixed with the new text.
  const std::string text = std::move(item.Text);
  item.Text.clear();
  item.SetAddr(nullptr);
  item.OutFunc = 0;
  item.SetValue(nullptr);
  // The sigil has to be the very first character, so a quoted text that contains %{a} is still a
  // string constant.
  if (IsQuoted(text)) {
    item.SetValue(TAtomString::CreateValue(UnescapeFormulaText(std::string_view(text).substr(1, text.size() - 2))));
  } else if (IsBraced(text, '%')) {
    // Cuts off the sigil and both braces: %{ab} has five characters, and substr(2, 2) leaves ab.
    ResolveAttrRef(item, std::string_view(text).substr(2, text.size() - 3));
  } else if (IsBraced(text, '$')) {
    ResolveVarRef(item, std::string_view(text).substr(2, text.size() - 3));
  } else {
    item.SetValue(CreateAtomFromText(text));
  }
}

// The inside of the braces must be "path" or "path|n" with n decimal digits.
void TDataValueFormula::ResolveAttrRef(TDataFormulaItem& item, std::string_view inner) {
  // The split must come before unescaping, because a bar belonging to the path is written \7c and
  // would otherwise look like the separator. For Name|12 the bar is at 4, which gives the path
  // Name and the digits 12.
  const std::size_t bar = inner.find('|');
  const std::string_view path = inner.substr(0, bar);
  int32_t outFunc = 0;
  if (path.empty()) SyntaxError();
  if (bar != std::string_view::npos) {
    const std::string_view digits = inner.substr(bar + 1);
    if (digits.empty() || digits.size() > kMaxOutFuncDigits) SyntaxError();
    for (const char c : digits) {
      if (c < '0' || c > '9') SyntaxError();
      // For 12 this runs 0 * 10 + 1 = 1, then 1 * 10 + 2 = 12. Nine digits reach 999999999 at
      // most, below the 32-bit limit of 2147483647.
      outFunc = outFunc * 10 + (c - '0');
    }
  }
  const TOMTypeAddr noClass;
  std::unique_ptr<TOMAttrAddr> addr =
      TextToAttrAddr(Access(), UnescapeFormulaText(path), ClassAddr != nullptr ? *ClassAddr : noClass);
  item.SetAddr(std::move(addr));
  item.OutFunc = outFunc;
}

void TDataValueFormula::ResolveVarRef(TDataFormulaItem& item, std::string_view inner) {
  const std::string name = UnescapeFormulaText(inner);
  // A formula without a variable list fails with the same error as an unknown name.
  const TOMVarAddr* addr = Vars != nullptr ? Vars->FindByName(name) : nullptr;
  if (addr == nullptr) RaiseError(Format("Не найдена переменная \"%s\""_cp, {name}));
  // The item gets an address of its own that holds just the id; AddrText later asks the model for
  // the name, so the printed text follows the model and not the text once typed.
  item.SetAddr(std::make_unique<TOMVarAddr>(addr->VarId));
}

// The class an attribute, a variable or a constant yields; nil when it is not known.
const TAtomClass* TDataValueFormula::OperandClass(const TDataFormulaItem& item) const {
  // An address takes precedence over a value here, as it does in GetItemText and SaveItem.
  if (item.Addr == nullptr) return item.Value != nullptr ? &item.Value->AtomClass() : nullptr;
  if (!TOMAddr::IsValid(item.Addr.get())) return nullptr;
  if (const auto* var = dynamic_cast<const TOMVarAddr*>(item.Addr.get())) {
    const std::shared_ptr<TOMCustomVar> entity = Access().GetVar(*var);
    if (entity == nullptr) return nullptr;
    const std::shared_ptr<TOMType> type = entity->GetValueType();
    return type != nullptr ? AtomClassOf(type->Decl()) : nullptr;
  }
  const auto* attrAddr = dynamic_cast<const TOMAttrAddr*>(item.Addr.get());
  if (attrAddr == nullptr) return nullptr;
  const std::shared_ptr<TOMAttr> attr = Access().GetAttr(*attrAddr);
  if (attr == nullptr || attr->Decl() == nullptr) return nullptr;
  // Without a functional the attribute's declared type decides; with one, the functional's result
  // type replaces it.
  if (item.OutFunc == 0) return AtomClassOf(attr->Decl()->AType);
  // The functional is made only to ask it for its result type at the attribute.
  std::unique_ptr<TFuncEx> func = FuncManager().CreateFunc(fkOutgoing, item.OutFunc);
  // dynamic_cast passes null through, so a missing functional and one of another kind both end as
  // an unknown class.
  const auto* out = dynamic_cast<const TOutgoingFunc*>(func.get());
  if (out == nullptr) return nullptr;
  const std::unique_ptr<TFuncPnt> point = attr->CreateFuncPnt(ifkNone, attrAddr->Elem);
  return AtomClassOf(out->GetResultTypeFor(*point));
}

std::string TDataValueFormula::GetItemText(const TCustomFormulaItem& item) const {
  const TDataFormulaItem& data = AsDataItem(item);
  if (data.Addr != nullptr) return AddrText(*data.Addr, data.OutFunc);
  // Neither address nor value means the operand has not been resolved yet, so its source text is
  // still the best description.
  if (data.Value == nullptr) return data.Text;
  // The quotes make the constant read back as a string; without them a string of digits would go
  // to CreateAtomFromText.
  if (dynamic_cast<const TAtomString*>(data.Value.get()) != nullptr)
    return "\"" + EscapeFormulaText(data.Value->GetAsString(), kStringChars) + "\"";
  return data.Value->GetAsString();
}

void TDataValueFormula::ReadToken(TZnParser& parser, const std::vector<std::string>& stopWords,
                                  int32_t lastStopWord, std::string& text) {
  // Position counts from 1 and the text is indexed from 0.
  const std::size_t at = static_cast<std::size_t>(parser.Position) - 1;
  // A sigil without a brace right after it is left to the base reader; the bound is tested before
  // looking one character ahead.
  if (!parser.Eof() && (parser.Text[at] == '%' || parser.Text[at] == '$') &&
      at + 1 < parser.Text.size() && parser.Text[at + 1] == '{') {
    const char sigil = parser.Text[at];
    ++parser.Position;
    std::string inner;
    if (!parser.ReadBlock("{", "}", inner)) SyntaxError();
    // The sigil and braces are put back because ResolveOperand recognises the kind of reference by
    // them.
    text = std::string(1, sigil) + "{" + inner + "}";
    return;
  }
  TAtomValueFormula::ReadToken(parser, stopWords, lastStopWord, text);
}

// --- TDataValueFormula: addresses -----------------------------------------------------

std::string TDataValueFormula::AddrText(const TOMAddr& addr, int32_t outFunc) const {
  if (!TOMAddr::IsValid(&addr)) return {};
  if (const auto* attr = dynamic_cast<const TOMAttrAddr*>(&addr)) {
    // The path is escaped before the functional's bar is added, so the one raw bar is the
    // separator: path a|b with functional 3 prints as %{a\7cb|3}.
    std::string text = "%{" + EscapeFormulaText(AttrAddrToText(Access(), *attr), kBraceChars);
    if (outFunc != 0) text += "|" + IntToStr(outFunc);
    return text + "}";
  }
  if (const auto* var = dynamic_cast<const TOMVarAddr*>(&addr)) {
    const std::shared_ptr<TOMCustomVar> entity = Access().GetVar(*var);
    return "${" + EscapeFormulaText(entity != nullptr ? entity->GetName() : std::string(), kBraceChars) + "}";
  }
  RaiseError("Неверный адрес"_cp);
}

// --- TDataValueFormula: block form ----------------------------------------------------

void TDataValueFormula::SaveItem(const TCustomFormulaItem& item, TObjMaker& maker) const {
  const TDataFormulaItem& data = AsDataItem(item);
  TComponentSaver::StoreValue(maker, "AType", IntToCell(item.AType));
  TComponentSaver::StoreValue(maker, "InBrackets", BoolToCell(item.InBrackets ? -1 : 0));
  if (item.AType == fiOperation && item.Operation != nullptr)
    TComponentSaver::StoreValue(maker, "Operation", StrToCell(item.Operation->Name));
  if (item.AType != fiOperand) return;
  // At most one of Addr and Value is written, and LoadItem looks for them in the same order.
  if (data.Addr != nullptr) {
    TComponentSaver::StoreValue(maker, "Addr", SaveToCell(data.Addr.get()));
    if (data.OutFunc != 0) TComponentSaver::StoreValue(maker, "OutFunc", IntToCell(data.OutFunc));
  } else if (data.Value != nullptr) {
    TComponentSaver::StoreValue(maker, "Value", PackAtomValue(*data.Value).release());
  }
}

void TDataValueFormula::LoadItem(TCustomFormulaItem& item, TObjMaker& maker) const {
  TDataFormulaItem& data = AsDataItem(item);
  // Every item written has its kind.
  PCell kindCell = TComponentSaver::FindValue(maker, "AType");
  if (kindCell == nullptr) DamagedBlock();
  const int32_t kind = CellToInt(kindCell);
  // Compared at full width before narrowing to a byte: 256 would become 0 there and pass as an
  // operand.
  if (kind != fiOperand && kind != fiOperation) DamagedBlock();
  item.AType = static_cast<uint8_t>(kind);
  item.InBrackets = CellToBool(TComponentSaver::FindValue(maker, "InBrackets"), false);
  if (item.AType == fiOperation) {
    item.Operation = FindOperation(CellToStr(TComponentSaver::FindValue(maker, "Operation")));
    // LoadNode reads Operation->Kind after this call, so an operation must not leave here without
    // its operator.
    if (item.Operation == nullptr) DamagedBlock();
    return;
  }
  if (PCell addrCell = TComponentSaver::FindValue(maker, "Addr")) {
    std::unique_ptr<TCustomValue> value = CreateValueFromCell(addrCell);
    // The static_cast below verifies nothing, so the class is settled here; a null value fails
    // both casts and is refused too.
    if (dynamic_cast<TOMAttrAddr*>(value.get()) == nullptr && dynamic_cast<TOMVarAddr*>(value.get()) == nullptr)
      RaiseError("Несовпадение типов"_cp);
    data.SetAddr(std::unique_ptr<TOMAddr>(static_cast<TOMAddr*>(value.release())));
    data.OutFunc = CellToInt(TComponentSaver::FindValue(maker, "OutFunc"));
    if (data.OutFunc < 0) DamagedBlock();
  } else if (PCell valueCell = TComponentSaver::FindValue(maker, "Value")) {
    data.SetValue(UnpackAtomValue(valueCell));
  }
}

void TDataValueFormula::SaveNode(const TCustomFormulaItem& item, TObjMaker& maker, int32_t depth) const {
  // The root has depth 0, so with a limit of 1024 the deepest item stored has depth 1023. LoadNode
  // counts the same way.
  if (depth >= kMaxBlockDepth) RaiseError("Слишком сложная формула"_cp);
  maker.Enter(kEntriesNode);
  SaveItem(item, maker);
  maker.Leave();
  const TCustomFormulaItem* children[] = {item.Left.get(), item.Right.get()};
  for (int32_t k = kLeftChild; k <= kRightChild; ++k) {
    if (children[k - 1] == nullptr) continue;
    // Goes down two steps at once, {2, 1} for the left child and {2, 2} for the right; the single
    // Leave below is paired with the whole route.
    maker.EnterRoute({kChildrenNode, k}, true);
    SaveNode(*children[k - 1], maker, depth + 1);
    maker.Leave();
  }
}

TCellPtr TDataValueFormula::SaveToBlock() const {
  if (Root == nullptr) return nullptr;
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew<TObjMaker>();
  SaveNode(*Root, *maker, 0);
  return TCellPtr(maker->ExtractObj(true));
}

// The item at the maker's route and its subtree; the depth counts the items above it.
std::unique_ptr<TCustomFormulaItem> TDataValueFormula::LoadNode(TObjMaker& maker, int32_t depth) const {
  if (depth >= kMaxBlockDepth) DamagedBlock();
  std::unique_ptr<TCustomFormulaItem> item = CreateItem();
  if (!maker.IsNode(kEntriesNode)) DamagedBlock();
  maker.Enter(kEntriesNode);
  LoadItem(*item, maker);
  maker.Leave();
  // A leaf has no children node, which is accepted; a cell of another sort in that place is
  // refused.
  if (maker.GetCell(kChildrenNode) != nullptr && !maker.IsNode(kChildrenNode)) DamagedBlock();
  maker.Enter(kChildrenNode);
  for (int32_t k = kLeftChild; k <= kRightChild; ++k) {
    if (maker.GetCell(k) == nullptr) continue;
    if (!maker.IsNode(k)) DamagedBlock();
    maker.Enter(k);
    // The finished subtree is held by a unique_ptr until it is attached, so a refusal at a deeper
    // level frees everything built so far.
    std::unique_ptr<TCustomFormulaItem> child = LoadNode(maker, depth + 1);
    maker.Leave();
    if (k == kLeftChild)
      item->SetLeft(std::move(child));
    else
      item->SetRight(std::move(child));
  }
  maker.Leave();
  // An operation has the operands its kind needs.
  if (item->AType == fiOperation &&
      (item->Right == nullptr || (item->Operation->Kind == foBinary && item->Left == nullptr)))
    DamagedBlock();
  return item;
}

std::unique_ptr<TCustomFormulaItem> TDataValueFormula::BuildFromBlock(PCell block) const {
  if (block == nullptr) return nullptr;
  // Formula blocks are stored and sent packed and may come from the peer or a file: the
  // structure is checked before anything is read from it.
  if (CellGetType(block) != CELL_OBJECT) DamagedBlock();
  CellObjValidate(block);
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn<TObjMaker>(block, false);
  // An empty root means a formula without a tree and is not damage, unlike a root that holds
  // something other than a node.
  if (maker->GetCell(0) == nullptr) return nullptr;
  if (!maker->IsNode(0)) DamagedBlock();
  return LoadNode(*maker, 0);
}

void TDataValueFormula::CheckBlock(PCell block) const {
  // The returned tree is destroyed at once; what counts is whether building it raised.
  BuildFromBlock(block);
}

void TDataValueFormula::LoadFromBlock(PCell block) {
  // The argument is fully evaluated before SetRoot runs, so a refused block does not reach the old
  // tree.
  SetRoot(BuildFromBlock(block));
  try {
    Prepare();
  } catch (const Exception& e) {
    // A formula whose result type no longer fits stays loaded; its owner sees that it
    // did not prepare (a filter through CompiledOk).
    gLog.WriteOrByName(std::string("Формула загружена с ошибкой: "_cp) + e.what());
  }
  // The text that a later failing SetText falls back to is the loaded formula's.
  try {
    Text = GetText();
  } catch (const Exception& e) {
    // Otherwise the text of the previous formula would stay beside the new tree.
    Text.clear();
    gLog.WriteOrByName(std::string("Текст загруженной формулы не построен: "_cp) + e.what());
  }
}

// --- Start-up -------------------------------------------------------------------------

void RegisterDataValueFormula() {
  gLog.Open();
}

void UnregisterDataValueFormula() {
  gLog.Close();
}

}  // namespace zn
