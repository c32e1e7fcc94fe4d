// Form files, loose form resource files and the UID form of entity addresses.
//
// The numbers of an address (IDT, IDA) mean something only in one metadata declaration.
// To move a form between applications its resource's addresses are rewritten into the
// UID form: a text address (IsText set) whose Text is a readable text of what it named
// and whose numbers are the declaration entities' UIDs: IDT and every step's IDA of a
// type address, also IDA of an attribute address, IDT of a form address (the GUID
// stays). Only type (kind 1), attribute (2) and form (10) addresses have a UID form.
//
// Readable texts (a "name" is the name between two double quotes):
//   type       "Start" then, per step through an object attribute, -"Target" and :elem
//              when the element is not 0 (atom steps add nothing)
//   attribute  the type's text, ".", then @"Target" for an object attribute or "Name"
//              for an atom attribute, and :elem when Elem is not 0
//   form       the type's bare name, ".", and the caption (or the 32 hexadecimal digits
//              of the GUID for an empty caption) in quotes
//
// Form file (".znf"): one cell object saved packed, children
//   1 STR  caption            2 INT form type            3 INT form kind
//   4 cell object: the resource with its addresses in UID form, packed
//   5 STR  the GUID of the metadata declaration it was exported from
// Loose resource file: "<start folder>/Forms/<32 hex of the form GUID>.fr", one whole
// cell, the form's resource.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Cells.h"
#include "foundation/platform/Guid.h"
#include "objectmodel/access/omFormDecl.h"

namespace zn {

class TOMAddr;
class TOMAttrAddr;
class TOMFormAddr;
class TOMGlobal;
class TOMTypeAddr;
class TOMForm;

class TAddrConverter {
 public:
  explicit TAddrConverter(TOMGlobal& global) : global_(global) {}

  // A copy in UID form. "Неподдерживаемый тип адреса" for other kinds than 1, 2 and 10;
  // an address that names nothing is refused with "Адрес не указывает на сущность".
  std::unique_ptr<TOMAddr> ToUIDAddr(const TOMAddr& addr);
  // A parsed copy with the UIDs resolved to numbers of the current declaration:
  // "Не удалось найти тип по UID", "Не найден атрибут по UID", "Атрибут не найден в
  // классе", "Не удалось найти форму по UID"; other kinds "Неподдерживаемый тип адреса".
  std::unique_ptr<TOMAddr> FromUIDAddr(const TOMAddr& addr);

  // The readable texts; empty for an address that is not valid.
  std::string TypeAddrText(const TOMTypeAddr& addr);
  std::string AttrAddrText(const TOMAttrAddr& addr);
  std::string FormAddrText(const TOMFormAddr& addr);

 private:
  TOMGlobal& global_;
};

// A form resource (a cell object, or a compressed one) in which every stored value, in
// nodes and nested cell objects, has passed through the callback, which may replace it
// by a new value cell or by nothing (kCellUnchanged keeps it); a compressed resource
// stays compressed. A new block owned by the caller; the given one is not changed.
PCell ProcessFormValues(PCell cell, const TCellValueProc& proc);

// Conversion of every address stored in a value block: mode 0 to the UID form (an
// address that cannot be converted is dropped, its child left empty; a text address
// stays as it is), mode 1 from the UID form (a text address that cannot be resolved stays
// as it is), mode 2 nothing. A new packed block, owned by the caller; the given block is
// not changed.
PCell ConvertCellAddrs(TOMGlobal& global, PCell block, int32_t mode);
PCell AddrsToUIDs(TOMGlobal& global, PCell block);
PCell AddrsFromUIDs(TOMGlobal& global, PCell block, int32_t mode);

// Writes the form's file. A loose resource file of the form wins over the stored
// resource, with the notice "Внимание! Ресурс формы экспортирован из файла".
void ExportForm(TOMGlobal& global, const TOMFormAddr& formAddr, std::string_view fileName);
// Reads a form file into the target form, or into a new form of the type without a
// target; answers the form that received the resource. Files over 8 MB are refused. A
// target of another form type or kind needs the user's consent; refused, the import
// aborts silently (EAbort) with the model unchanged.
std::shared_ptr<TOMForm> ImportForm(TOMGlobal& global, const TOMTypeAddr& typeAddr,
                                    std::string_view fileName, const TOMFormAddr* target);

// The loose resource files of the start folder's "Forms".
std::string FormResourceFileName(const TGUID& guid);
bool FormResourceFileExists(const TGUID& guid);
// The cell of the file (the caller's); nil when there is no file.
PCell LoadFormResourceFile(const TGUID& guid);
// Takes the cell over (freed also when writing fails); creates the folder as needed
// and replaces the file.
void SaveFormResourceFile(const TGUID& guid, PCell cell);

}  // namespace zn
