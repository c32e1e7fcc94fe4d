// The conversions between an attribute's IDA and IDV that path steps use. The data
// engine's value readers (TDataEngineImpl::ReadValue and the others beside it,
// dataengine/omDataEngine.h) are defined in this unit's .cpp.
#pragma once

#include <cstdint>

#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {

class TAttr;
class TType;

// Appends the step (attribute, element) to the address: with byIdv the attribute's IDV
// (a missing one raises "mep_add: IDV = ni") and flag 1, else the IDA and flag 0.
void mep_add(TAtomDataAddr& address, bool byIdv, const TType& type, int32_t element, int32_t ida);
// The attribute of the type for an IDV (byIdv) or an IDA: ida and attr are set, nil/0
// when the type has none; with mustExist a missing one raises "mep_GetIndexes: Индекс
// не получен".
void mep_GetIndexes(const TType& type, int32_t id, bool byIdv, bool mustExist, int32_t& ida,
                    TAttr*& attr);

}  // namespace zn
