// Route helpers of the value sources: the opposite attribute of a route step and the
// comparison of whole routes. Internal to omVirtualSources*.cpp.
#pragma once

#include <cstdint>
#include <memory>

#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omMetaRoute.h"

namespace zn::sources_detail {

// The opposite attribute of a step from the type before it: the step's OppositeIDA,
// else for a base reference attribute the meta constructor's opposite of it; 0 for none.
int32_t StepOppositeIDA(TMetaConstructor& constructor, TType& before,
                        const TInterimMetaRouteUnit& step);

// The same routes: equal last units (Func left out when asked), the same number of
// steps and every step equal.
bool SameRoute(const TMetaRoute& a, const TMetaRoute& b, bool ignoreLastFunc);

}  // namespace zn::sources_detail
