// The route operations the value sources use: routes built from stored socket chains,
// routes resolved from a type, and the opposite attribute of a route step. Internal to
// omVirtualSources*.cpp.
#pragma once

#include <cstdint>
#include <memory>

#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omMetaRoute.h"

namespace zn::sources_detail {

// The route from socket (IDT, IDA, IDS) to its value source: one interim unit per
// transport-get socket on the way (its IDA, Element, Mst and PackageAccess, with those of
// the transport-set socket the next socket's set step leads to), counting the steps
// with UNSET or RESET, and a last unit for the first socket that is no transport-get
// socket (its IDA, Element, PackageAccess and functional). Nil for IDS 0. A get socket
// without a get step raises "not NextGetStep".
std::unique_ptr<TMetaRoute> BuildSourceRoute(TMetaConstructor& constructor, int32_t idt,
                                             int32_t ida, int32_t ids);

// The type at the end of the route walked from the type, and its last attribute (nil
// when absent); nil when a step does not resolve.
TType* RouteTarget(TType* type, const TMetaRoute& route, TAttr** attr = nullptr);

// Some step of the route, walked from the type, passes an attribute that is neither a
// reference nor a mount point stepped through with an element.
bool RouteHasNonRef(TType* type, const TMetaRoute& route);

// The opposite attribute of a step from the type before it: the step's OppositeIDA,
// else for a base reference attribute the meta constructor's opposite of it; 0 for none.
int32_t StepOppositeIDA(TMetaConstructor& constructor, TType& before,
                        const TInterimMetaRouteUnit& step);

// The same routes: equal last units (Func left out when asked), the same number of
// steps and every step equal.
bool SameRoute(const TMetaRoute& a, const TMetaRoute& b, bool ignoreLastFunc);

}  // namespace zn::sources_detail
