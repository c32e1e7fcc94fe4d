// The XML form of a cell object: the text that the scenario clipboard carries.
//
//   <?xml version="1.0"?>
//   <ZnObject Version="1,0">            the format version, with the process's separator
//       <Value Type="6">-5</Value>      a leaf: its cell type and its text
//       <Node>...</Node>                a NODE, its children in order
//       <Object>...</Object>            a nested cell object, the children of its root
//   </ZnObject>
//
// The elements under the root stand for the children of the object's root node, child 1
// first. The text of a Value: BOOL -1 or 0; INT in decimal; FLOAT the shortest decimal
// form that reads back to the same value, with the process's decimal separator; STR with
// the control characters, the double quote and the backslash escaped (EscapeText); an
// empty child Type 0 and no text; any other cell the whole cell as lower-case hexadecimal
// (CellToHex). A FLOAT reads back with precision byte -1, and a Node without children as
// an empty child.
//
// Texts on both sides are CP1251; the XML library sees UTF-8. The text to read comes
// from outside (the clipboard): it is parsed without its DOCTYPE, so that no outside
// file is read and no declared entity is expanded, its nesting is bounded, and a Value
// may not carry a NODE or an object cell as hexadecimal (those would bring references of
// their own into the new object).
#pragma once

#include <string>
#include <string_view>

#include "foundation/Cells.h"

namespace zn {

// The XML text of the whole object (nil: an empty root).
std::string ObjectToXml(PCell obj);
// A new cell object, packed into one block. Raises "XML не описывает ZnObject" without
// the root, "Неверная версия" for a version above 1, "Неизвестный тэг" for any node
// among the elements that is not one of the three, the parser's error for text that is
// no XML and the conversion error for a value text that does not fit its Type.
TCellPtr ObjectFromXml(std::string_view text);
// True when the text contains "xml" and "ZnObject", letter case as written.
bool IsObjectXml(std::string_view text);

}  // namespace zn
