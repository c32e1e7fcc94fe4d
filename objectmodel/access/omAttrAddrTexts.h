// Attribute addresses as texts, and small operations on attribute addresses: their data
// paths, the values they name, carrying them over to another type, value kinds.
//
// An attribute address is walked item by item: its path steps, then the attribute
// itself. The first item lies in the address's type, every later one in the Target of
// the previous item's attribute.
//
// Parseable text: the items joined by "."; an item is its name part, then its element
// part:
//   name part     object attribute: "Target(attr)", the escaped Target name and the
//                 escaped attribute name; atom attribute: the escaped attribute name
//   element part  with an element caption ":caption<n>" (escaped caption, element
//                 number); an element without a caption ":n"; element 0 nothing
// Escaping writes each of ( ) . : < > and the backslash as "\" and the character's code
// in two lower-case hexadecimal digits, so that "(" is "\28"; names never carry those
// characters unescaped, and a caption's own ">" is "\3e". The reader matches one item
// with the pattern below, and names ignoring case in the user's locale.
//
// Element caption of an item: none for element 0; for an array attribute its item
// caption ("<n>" when it names none); for an embedding relation the item caption of the
// attribute on the list side; else none.
//
// Readable texts (not parsed back, not escaped): "Target (attr)" or the Target name for
// an object attribute, the attribute name for an atom one, ":caption" or ":n".
//
// Everything here works on the model of the access object it is given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zn {

class TAtomClass;
class TAtomCustomPath;
class TAtomPath;
class TAttr;
class TCustomVal;
class TObjMaker;
class TOMAttr;
class TOMAttrAddr;
class TOMDObjAddr;
class TOMGlobal;
class TOMType;
class TOMTypeAddr;
class TStructValImpl;
class TType;

// The pattern of one item of the parseable text: group 1 the name, group 3 the
// attribute name inside the parentheses of group 2, group 5 the caption or number after
// ":", group 7 the number between "<" and ">". The number stops at the first ">", so
// that a text with captions on several items reads back.
inline constexpr std::string_view kAttrAddrItemPattern =
    "([^:.\\(]+)(\\(([^\\)]*)\\))?(:([^.<]+)(<([^>]+)>)?)?\\.?";

// The cursor over the items of an attribute address (StepCount + 1 of them).
struct TAddrWalk {
  TOMGlobal* Global = nullptr;
  const TOMAttrAddr* Addr = nullptr;
  // The item's type (0 once a Target is missing), attribute and element.
  int32_t IDT = 0;
  int32_t IDA = 0;
  int32_t Elem = 0;
  // Nil when the type has no such attribute.
  std::shared_ptr<TOMAttr> Attr;
  int32_t StepCount = 0;
  int32_t Done = 0;  // items given so far
  bool End = false;
};

void StartAddrWalk(TOMGlobal& global, const TOMAttrAddr& addr, TAddrWalk& walk);
// The next item into the cursor; false when every item was given.
bool NextAddrStep(TAddrWalk& walk);

// The escaping of the parseable text.
std::string EscapeAddrName(std::string_view name);
std::string UnescapeAddrName(std::string_view text);

// --- Parseable text ---

// Empty for an address that is not valid, except that a text address gives its Text.
// An item whose attribute the model does not have raises "Атрибут не найден в классе".
std::string AttrAddrToText(TOMGlobal& global, const TOMAttrAddr& addr);
// A new attribute address in the type that the type address names, read from the text.
// An empty text (no item) raises "Ошибка в адресе атрибута", a name the current type
// does not have "Атрибут \"%s\" не найден в классе \"%s\"", a text type address "TA.IsText
// !", an element that is no number the conversion error.
std::unique_ptr<TOMAttrAddr> TextToAttrAddr(TOMGlobal& global, std::string_view text,
                                            const TOMTypeAddr& typeAddr);
// Both names unescaped: the first live attribute of the type with the attribute name,
// ignoring case; with an empty attribute name the first object attribute whose Target
// bears the target name. Nil when none.
std::shared_ptr<TOMAttr> FindAttrByText(TOMType& type, std::string_view attrName,
                                        std::string_view targetName);

// --- Readable texts ---

// Empty for an address that is not valid, a text address gives its Text; an item whose
// attribute the model does not have raises "Атрибут не найден в классе".
std::string GetAttrPathText(TOMGlobal& global, const TOMAttrAddr& addr);
// GetAttrPathText of the address (type IDT, element, attribute IDA).
std::string AttrPathTextOf(TOMGlobal& global, const TType& type, const TAttr& attr, int32_t elem);
// The attribute's full name and, for an element, ":" and its caption (from the inverse
// attribute for an object list that is no embedding), or the number when there is none.
std::string AttrElemCaption(TOMAttr& attr, int32_t elem);
// "IDA" or "IDA:elem" per step, joined by "."; empty for no steps.
std::string AtomPathText(const TAtomCustomPath& path);
// AtomPathText of AttrAddrToAtomPath.
std::string AttrAddrNumericText(const TOMAttrAddr& addr);

// --- Conversions ---

// The address's path steps, then (IDA, Elem) of the address.
std::unique_ptr<TAtomPath> AttrAddrToAtomPath(const TOMAttrAddr& addr);
// IDT with the path: the last step becomes (IDA, Elem), the earlier ones the path steps.
// An empty path gives IDA 0.
std::unique_ptr<TOMAttrAddr> AtomPathToAttrAddr(int32_t idt, const TAtomCustomPath& path);
// The value node at the address's data path in the object; nil when the path does not
// exist. The caller owns it.
std::unique_ptr<TCustomVal> ReadStructValueByAttrAddr(TStructValImpl& object,
                                                      const TOMAttrAddr& addr);
// The same on the object the data-object address names.
std::unique_ptr<TCustomVal> ReadObjValueByAddr(TOMDObjAddr& objAddr, const TOMAttrAddr& addr);
// Extends the maker's route, saving no level: per path step IDA, 2, Elem + 1, 1; for
// the attribute IDA, 1, Elem + 1, index + 1: the place of value number index (from 0)
// in the replicated value trees.
void EnterValueRoute(TObjMaker& maker, const TOMAttrAddr& addr, int32_t index);

// --- Carrying an address over to another type ---

// True for IDT1 = IDT2; else whether the first of type IDT1 and its ancestors (depth
// first) from which type IDT2 inherits has a live record IDA.
bool SameAttrInType(TOMGlobal& global, int32_t idt1, int32_t ida, int32_t idt2);
// Whether every step and the attribute of the address exist, one by one, in the type
// the type address names and along its Targets.
bool SamePathInType(TOMGlobal& global, const TOMAttrAddr& addr, const TOMTypeAddr& typeAddr);
// Nil unless both addresses are valid, and when the address lies in the type already;
// a copy in the new type when the path exists there; otherwise the address's UID text
// form (omFormFiles.h), which shows the old path and which lookups refuse; an address
// that names nothing in the model raises the converter's error. The caller owns the
// result.
std::unique_ptr<TOMAttrAddr> RetargetAttrAddr(TOMGlobal& global, const TOMAttrAddr& addr,
                                              const TOMTypeAddr& typeAddr);
// Every step, and the attribute, with an element but whose attribute is no array gets
// element 0.
void ClearNonArrayElems(TOMGlobal& global, TOMAttrAddr& addr);

// --- Value kinds ---

// The packed physics of a code byte: array when bit 7 is clear, list kind 1 when bit 5
// is clear, the interval bit when bit 3 is clear.
uint8_t MakeValueKind(uint8_t code);
// 1 strings (and descendants), 2 floats, 3 dates, times and events, 0 otherwise or nil.
int32_t AtomValueFormatKind(const TAtomClass* atomClass);
// Of the type's atom kind; 0 for nil.
int32_t TypeFormatKind(const TType* type);

}  // namespace zn
