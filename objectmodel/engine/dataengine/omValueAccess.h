// The data engine's value readers: the node of one element built from its storage, the
// value of an element as a reader sees it (also while it is under modification), the
// value read through a socket, and the value an outgoing functional presents; with the
// conversions between an attribute's IDA and IDV that path steps use.
//
// An element is under modification while it is pending (fill state 3): its value is the
// modifier's, which a socket sees in the modifier's phase; a value a socket cannot see
// yet is reported as not worked, and whoever gets that report drops the item. Every
// reader works on the calling thread's session context; the nodes it answers belong to
// the caller.
#pragma once

#include <cstdint>
#include <memory>

#include "objectmodel/engine/values/ValueEngine.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {

class TAttr;
class THDSPoint;
struct TOutCallRec;
class TSocket;
class TStructValImpl;
class TType;

// The node of one element from its storage (the point is not kept; a node that keeps a
// point keeps a clone): list kind 1 an inner list, 2 an outer list; a single element with
// outer flag 1 an atom node over a data address, with 0 and a structure type the
// embedded object (nil while its cell holds no value; its address is the owner's with
// the step (IDA, element)), else an atom node of the referenced type. Another outer flag
// raises "CASE OUT OF RANGE: AMethod". The node records the outer flag, its type (not an
// embedded object), the complexity and a list's key description.
std::unique_ptr<TCustomVal> CreateElementValue(const TAtomDataAddr* owner, const THDSPoint& storage,
                                               bool keyUnique, uint8_t keyComplex, TType* keyType,
                                               uint8_t outer, uint8_t complexity, TType* refType,
                                               uint8_t listKind, int32_t element, int32_t ida);

// The element as a reader sees it: nil for a socket with isSkipNoTop on an object below
// the top of its hierarchy, and for an array read whole through a socket without
// Element; a pending element gives the modifier's value (through a socket in its phase,
// with the not-worked report); a transport socket sees no hidden value; otherwise the
// stored value.
std::unique_ptr<TCustomVal> ReadElementValue(TStructValImpl& object, const TAttr& attr,
                                             bool* notWorked, const TSocket* socket,
                                             int32_t element);
// The first item of a get chain along the socket; a socket marked deleted logs "Помарка
// в метаданных! Запрос значения через удаленный сокет: <type>.<attribute>.<IDS>" and
// answers nil.
std::unique_ptr<TValRef> GetValueViaSocket(TStructValImpl& object, const TAttr* attr,
                                           bool* notWorked, int32_t element, const TSocket& socket);
// The first non-empty value along the socket's get chain; nil when there is none.
std::unique_ptr<TCustomVal> FirstValueViaSocket(TStructValImpl& object, const TAttr& attr,
                                                const TSocket& socket, int32_t element);
// The value of the element as the outgoing functional of the id (0: the default
// equality functional of the attribute's list-ness) presents it; nil when it gives none.
std::unique_ptr<TCustomVal> GetOutFuncValue(TStructValImpl& object, int32_t ida,
                                            TCustomVal* newValue, TCustomVal* oldValue,
                                            int32_t outFuncId, int32_t element);
// ReadElementValue for the record's object, attribute and socket.
std::unique_ptr<TCustomVal> ReadPointValue(const TOutCallRec& call, int32_t element);

// Appends the step (attribute, element) to the address: with byIdv the attribute's IDV
// (a missing one raises "mep_add: IDV = ni") and flag 1, else the IDA and flag 0.
void mep_add(TAtomDataAddr& address, bool byIdv, const TType& type, int32_t element, int32_t ida);
// The attribute of the type for an IDV (byIdv) or an IDA: ida and attr are set, nil/0
// when the type has none; with mustExist a missing one raises "mep_GetIndexes: Индекс
// не получен".
void mep_GetIndexes(const TType& type, int32_t id, bool byIdv, bool mustExist, int32_t& ida,
                    TAttr*& attr);

}  // namespace zn
