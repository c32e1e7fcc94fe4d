// Routes: short, growable, zero-terminated arrays of 1-based child positions that
// address a place in a tree of cells (see Cells.h).
//
// In memory a route is one heap block: a 16-bit capacity, a 16-bit length, then
// capacity + 1 slots of 32-bit signed indices. A route variable (`PRoute`) points at the
// first slot, so the indices read as a zero-terminated integer array. Invariant kept by
// every operation: slots 0 .. length-1 hold the indices, slot length holds 0. A route
// holds at most 65,535 indices.
//
// A route read from inside a cell (CellToRoute) may lie at any byte offset, so the
// functions here read and write slots bytewise; other code reads indices with RouteAt.
//
// A nil route is accepted wherever a read makes sense (length 0, empty text, ...).
// `EmptyRoute` is a shared read-only route of capacity 0 and length 0; code that needs a
// modifiable empty route copies it.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>

#include "foundation/platform/Coding.h"

namespace zn {

using PRoute = int32_t*;

// The largest number of indices a route can hold (its 16-bit length word).
inline constexpr int32_t ROUTE_MAX_LENGTH = 65535;

extern const PRoute EmptyRoute;

// The index in the 0-based slot i (the terminator 0 at slot RouteLength).
inline int32_t RouteAt(PRoute route, int32_t i) {
  int32_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(route) + 4 * static_cast<std::ptrdiff_t>(i), 4);
  return v;
}

// The next capacity: +4 while at most 8, +16 from 9 to 64, then a quarter more.
int32_t RouteGrowCapacity(int32_t capacity);
// An empty route (length 0, terminated) with room for capacity indices.
PRoute RouteAlloc(int32_t capacity);
// Frees the route and sets the variable to nil; nothing for nil (or for EmptyRoute).
void RouteFree(PRoute& route);
// Grows the capacity step by step until it holds count indices (the route may move).
void RouteReserve(PRoute& route, int32_t count);
// A new route holding the indices; capacity = length = their number.
PRoute RouteMake(std::initializer_list<int32_t> indices);
PRoute RouteMake(std::span<const int32_t> indices);
// A new route with the same indices, capacity = length; nil for nil.
PRoute RouteCopy(PRoute route);
// The length word of the header (the 2 bytes just before the first slot); 0 for nil.
// Inline: every find and every route operation asks it.
inline int32_t RouteLength(PRoute route) {
  return route ? GetU16(reinterpret_cast<const uint8_t*>(route) - 2) : 0;
}
// The route with the given length: new slots 0, terminator written; a nil route is
// allocated with capacity = length. Answers the possibly moved route.
PRoute RouteSetLength(PRoute route, int32_t newLength);
// Appends one index.
void RouteAdd(PRoute& route, int32_t index);
// Appends all indices of the second route; a nil first route becomes a copy of it.
void RouteAppend(PRoute& route, PRoute tail);
// Drops the last count indices (at most all); answers the new length.
int32_t RouteTruncate(PRoute route, int32_t count);
// Replaces the last index; 0 removes the last index instead; nothing on an empty route.
void RouteSetLast(PRoute route, int32_t index);
// The last index; 0 for an empty route.
int32_t RouteLast(PRoute route);
// The indices joined by ".", e.g. "1.2.3"; empty for nil or an empty route.
std::string RouteToStr(PRoute route);
// Both nil: true; one nil: false; else the same indices in the same order.
bool RouteEqual(PRoute a, PRoute b);
// True when a is a prefix of b (an empty a is a prefix of anything).
bool RouteIsPrefix(PRoute a, PRoute b);
// (length + 2) * 4: the route with its header words and terminator; 0 for nil.
int32_t RouteByteSize(PRoute route);
// A new route of the indices from the 0-based slot start to the end.
PRoute RouteTail(PRoute route, int32_t start);

}  // namespace zn
