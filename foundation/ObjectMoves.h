// Moving leaves out of a cell object that is about to go, instead of copying them.
#pragma once

#include <cstdint>

#include "foundation/Cells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Routes.h"

namespace zn {

// Takes the leaf at the route out of the object and empties its place: a separately
// allocated leaf is answered itself, without a copy; one inside the block's own bytes as
// a copy. Nil, and nothing changed, for an empty place, a NODE and a route that leads
// nowhere. Raises on a protected object.
PCell CellObjTakeLeaf(PCell obj, PRoute route);

// TObjMaker::CopyTo that hands the separately allocated leaves over instead of copying
// them (a leaf inside the source block's own bytes is copied); their places in the
// source are left empty. For a source that is about to go, such as an answer being
// sent. Within one object it copies, as CopyTo does.
void MoveObjTree(TObjMaker& source, int32_t srcIndex, TObjMaker& dest, int32_t destIndex);

}  // namespace zn
