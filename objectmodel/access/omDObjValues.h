// Typed reads of stored data objects for code outside the forms: the document base, the
// built-in users, the data-version steps and imports, the key-lookup script functions.
//
// Every function reads and none writes. The getters over a struct value read one node of
// an attribute element (TStructValImpl::GetAttrVal), check its class (an atom node, or a
// list node for the list getters; another class raises EInvalidCast), compute the result
// and free the node. Each getter by object identifier builds a reference to the object
// (DObjRefFromVariant of the IDO), calls its struct-value twin and frees the reference
// before it returns; what it answers (an atom copy, a node, a struct value) is the
// caller's and outlives the reference.
//
// An element that yields no node at all: the number, text, logic, date and event getters
// give their default, the reference getter raises EInvalidCast (its OrNil form gives 0),
// the list count is 0, the first list atom nothing and the null test true.
//
// Errors of the engine (no such object, an attribute the type lacks, a failed read) pass
// through unchanged, except in the per-element step of FindListObjectByAttr, which skips
// such elements. Whatever fails, the nodes, values and atoms made inside are freed.
// Everything works on the calling thread's session context, inside a transaction the
// caller opened.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/TimeEngine.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/Rtti.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/dataengine/omValueIterators.h"

namespace zn {

class TAtomPath;
class TAtomValue;
class TCustomVal;
class TListVal;

// What names a data object: an integer of any width (its low 32 bits are the IDO), an
// object that is a struct value or a data address, or nothing of these (monostate).
using TDObjDesignator = std::variant<std::monostate, int64_t, uint64_t, TObject*>;

// An integer: a new owned struct value of the object; a struct value: that value, not
// owned; a data address: a new owned struct value of the addressed object. Another
// object raises "IF ... ELSE ...: Obj is ", another kind "CASE OUT OF RANGE:
// VarType(ADObj)".
std::unique_ptr<TDObjRef> DObjRefFromVariant(const TDObjDesignator& designator);

// --- Generic reads ---
std::unique_ptr<TCustomVal> GetStructAttrValue(TStructValImpl& object, int32_t ida,
                                               int32_t element);
std::unique_ptr<TCustomVal> GetObjAttrValue(uint32_t ido, int32_t ida, int32_t element);

// --- Typed getters over a struct value, and their twins by object ---
uint32_t GetStructDateDay(TStructValImpl& object, int32_t ida, int32_t element);
uint32_t GetObjDateDay(uint32_t ido, int32_t ida, int32_t element);
TPackedDate GetObjDate(uint32_t ido, int32_t ida, int32_t element);
TDateTime GetObjDateTime(uint32_t ido, int32_t ida, int32_t element);
// Seconds since 01.01.0001 00:00:00.
int64_t GetStructEventSeconds(TStructValImpl& object, int32_t ida, int32_t element);
int64_t GetObjEventSeconds(uint32_t ido, int32_t ida, int32_t element);
TEvent GetObjEvent(uint32_t ido, int32_t ida, int32_t element);
TDateTime GetObjEventDateTime(uint32_t ido, int32_t ida, int32_t element);
long double GetStructFloat(TStructValImpl& object, int32_t ida, int32_t element);
long double GetObjFloat(uint32_t ido, int32_t ida, int32_t element);
bool GetStructLogic(TStructValImpl& object, int32_t ida, int32_t element);
bool GetObjLogic(uint32_t ido, int32_t ida, int32_t element);
std::string GetStructString(TStructValImpl& object, int32_t ida, int32_t element);
std::string GetObjString(uint32_t ido, int32_t ida, int32_t element);
// The IDO of the element's data address; the node and its atom must be one.
uint32_t GetStructRefIdo(TStructValImpl& object, int32_t ida, int32_t element);
uint32_t GetObjRefIdo(uint32_t ido, int32_t ida, int32_t element);
// The same, 0 without a node or without an atom.
uint32_t GetStructRefIdoOrNil(TStructValImpl& object, int32_t ida, int32_t element);
uint32_t GetObjRefIdoOrNil(uint32_t ido, int32_t ida, int32_t element);
// A new struct value of the referenced object; nil for no reference.
std::unique_ptr<TStructValImpl> GetObjRefStruct(uint32_t ido, int32_t ida, int32_t element);
int32_t GetStructListCount(TStructValImpl& object, int32_t ida, int32_t element);
int32_t GetObjListCount(uint32_t ido, int32_t ida, int32_t element);
// A copy of the atom of the list's first element; nil for an empty list.
std::unique_ptr<TAtomValue> GetStructFirstListAtom(TStructValImpl& object, int32_t ida,
                                                   int32_t element);
std::unique_ptr<TAtomValue> GetObjFirstListAtom(uint32_t ido, int32_t ida, int32_t element);
// A copy of the atom stored under the key in a keyed list (the first element of that
// key); nil when the list is empty or lacks the key.
std::unique_ptr<TAtomValue> GetListValueByKey(TStructValImpl& object, int32_t ida,
                                              int32_t element, const TAtomValue& key);
bool GetStructIsNullOrEmpty(TStructValImpl& object, int32_t ida, int32_t element);
bool GetObjIsNullOrEmpty(uint32_t ido, int32_t ida, int32_t element);

// --- Searches in list attributes ---

// The IDO of the element stored under the key in the object's keyed list; 0 when the
// list is empty or lacks the key.
uint32_t FindListIdoByKey(uint32_t ido, int32_t ida, int32_t element, const TAtomValue& key);
// The IDO of the element of that text (its data address); 0 when none. The list's
// cursor stays on the element found.
uint32_t LocateListIdoByText(TListVal& list, std::string_view text);
// The first object of a list of references whose attribute element equals the wanted
// atom node; nil when none (the cursor then stands on the last element). Elements whose
// object cannot be read, or whose node is no atom node, are passed over.
std::unique_ptr<TStructValImpl> FindListObjectByAttr(TListVal* list, int32_t ida,
                                                     int32_t element, const TCustomVal& wanted);
std::unique_ptr<TStructValImpl> FindListObjectByString(TListVal* list, int32_t ida,
                                                       int32_t element, std::string_view text);
std::unique_ptr<TStructValImpl> FindListObjectByFloat(TListVal* list, int32_t ida,
                                                      int32_t element, long double value);
uint32_t FindListIdoByString(TListVal* list, int32_t ida, int32_t element, std::string_view text);

// --- Path reads ---

// The node at the end of the path from the object; the caller's.
std::unique_ptr<TCustomVal> GetStructValueAtPath(TStructValImpl& object, const TAtomPath& path);
std::unique_ptr<TCustomVal> GetObjValueAtPath(uint32_t ido, const TAtomPath& path);
// The path of step i (IDA i, element i; a missing element 0).
std::unique_ptr<TCustomVal> GetObjValueAtSteps(uint32_t ido, const std::vector<int32_t>& idas,
                                               const std::vector<int32_t>& elements);

// The IDO of a data-address atom; 0 for another atom and for nil.
uint32_t AtomIdoOrNil(const TAtomValue* atom);

}  // namespace zn
