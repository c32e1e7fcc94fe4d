// Routes. The header words sit in the 4 bytes before the first slot; the block is
// allocated with malloc so that growing it is a realloc. The memory of a route from its
// header to its terminator is also its stored form (ROUTE cells copy it as it is).
#include "foundation/Routes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

// Header words 0 (capacity and length), then the terminator. Never written: every
// operation that would grow it allocates a new block instead.
int32_t gEmptyRouteBlock[2] = {0, 0};

uint8_t* Bytes(PRoute route) {
  return reinterpret_cast<uint8_t*>(route);
}
uint8_t* Header(PRoute route) {
  return Bytes(route) - 4;
}
uint8_t* Slot(PRoute route, int32_t i) {
  return Bytes(route) + 4 * static_cast<std::ptrdiff_t>(i);
}
void SetAt(PRoute route, int32_t i, int32_t index) {
  PutI32(Slot(route, i), index);
}

int32_t Capacity(PRoute route) {
  return GetU16(Header(route));
}
void SetLengthWord(PRoute route, int32_t length) {
  PutU16(Header(route) + 2, static_cast<uint16_t>(length));
}

// One slot beyond the capacity is counted for the terminator: capacity 3 takes 4 + 4 * 4 = 20
// bytes.
std::size_t BlockSize(int32_t capacity) {
  return 4 + 4 * (static_cast<std::size_t>(capacity) + 1);
}

// Takes 64 bits so that a span size is tested before it is narrowed. Beyond the limit the 16-bit
// header words would wrap, 65536 becoming 0.
void CheckLength(int64_t length) {
  if (length > ROUTE_MAX_LENGTH) RaiseError("Длина пути превышает 65535"_cp);
}

PRoute FromBlock(void* block) {
  return reinterpret_cast<PRoute>(static_cast<uint8_t*>(block) + 4);
}

// Moves the route to a block of the given capacity (length and indices kept).
PRoute Reallocate(PRoute route, int32_t capacity) {
  void* block;
  if (route == EmptyRoute) {
    // The static block did not come from malloc, so realloc must not get it. Its 8 bytes, both
    // header words and the terminator, are copied into a fresh block instead.
    block = std::malloc(BlockSize(capacity));
    if (block) std::memcpy(block, Header(route), 8);
  } else {
    block = std::realloc(Header(route), BlockSize(capacity));
  }
  // After a failed realloc the old block is still valid, and since the throw comes before any
  // assignment, the caller's route variable keeps pointing at it.
  if (!block) throw std::bad_alloc();
  PRoute moved = FromBlock(block);
  PutU16(Header(moved), static_cast<uint16_t>(capacity));
  return moved;
}

// Appends n indices read bytewise from `from` and writes the terminator.
void AppendSlots(PRoute& route, const uint8_t* from, int32_t n) {
  int32_t length = RouteLength(route);
  // The reserve may move the block, so slot addresses are taken only after it, and `from` must not
  // point into this route.
  RouteReserve(route, length + n);
  std::memcpy(Slot(route, length), from, 4 * static_cast<std::size_t>(n));
  SetAt(route, length + n, 0);
  SetLengthWord(route, length + n);
}

// The capacity fits n exactly, so the append does not reallocate. With n = 0 `from` is not read
// and may be null; the result is then a fresh empty route, not EmptyRoute.
PRoute MakeFromSlots(const uint8_t* from, int32_t n) {
  CheckLength(n);
  PRoute route = RouteAlloc(n);
  if (n > 0) AppendSlots(route, from, n);
  return route;
}

}  // namespace

const PRoute EmptyRoute = &gEmptyRouteBlock[1];

// The result is larger than the argument, which lets the loop in RouteReserve end. From 0 the
// steps are 4, 8, 12, 28, 44, 60, 76, 95.
int32_t RouteGrowCapacity(int32_t capacity) {
  if (capacity <= 8) return capacity + 4;
  if (capacity <= 64) return capacity + 16;
  return capacity + capacity / 4;
}

PRoute RouteAlloc(int32_t capacity) {
  capacity = std::max(capacity, 0);
  CheckLength(capacity);
  void* block = std::malloc(BlockSize(capacity));
  if (!block) throw std::bad_alloc();
  PRoute route = FromBlock(block);
  PutU16(Header(route), static_cast<uint16_t>(capacity));
  SetLengthWord(route, 0);
  SetAt(route, 0, 0);
  return route;
}

void RouteFree(PRoute& route) {
  if (route && route != EmptyRoute) std::free(Header(route));
  route = nullptr;
}

void RouteReserve(PRoute& route, int32_t count) {
  CheckLength(count);
  if (!route) route = RouteAlloc(0);
  int32_t capacity = Capacity(route);
  if (capacity >= count) return;
  while (capacity < count) capacity = RouteGrowCapacity(capacity);
  // The last step can pass the limit (60000 grows to 75000); the cut to 65535 still holds count,
  // which was checked above.
  route = Reallocate(route, std::min(capacity, ROUTE_MAX_LENGTH));
}

PRoute RouteMake(std::span<const int32_t> indices) {
  CheckLength(static_cast<int64_t>(indices.size()));
  return MakeFromSlots(reinterpret_cast<const uint8_t*>(indices.data()),
                       static_cast<int32_t>(indices.size()));
}

PRoute RouteMake(std::initializer_list<int32_t> indices) {
  return RouteMake(std::span<const int32_t>(indices.begin(), indices.size()));
}

PRoute RouteCopy(PRoute route) {
  return route ? MakeFromSlots(Bytes(route), RouteLength(route)) : nullptr;
}

PRoute RouteSetLength(PRoute route, int32_t newLength) {
  newLength = std::max(newLength, 0);
  CheckLength(newLength);
  if (!route) route = RouteAlloc(newLength);
  // For length 0 EmptyRoute leaves here, before the writes below could touch the shared block.
  if (newLength == RouteLength(route)) return route;
  RouteReserve(route, newLength);
  // Runs only when growing; shortening just moves the terminator and keeps the capacity. From
  // length 2 to 4, slots 2 and 3 get 0 and slot 4 the terminator.
  for (int32_t i = RouteLength(route); i < newLength; ++i) SetAt(route, i, 0);
  SetAt(route, newLength, 0);
  SetLengthWord(route, newLength);
  return route;
}

void RouteAdd(PRoute& route, int32_t index) {
  uint8_t bytes[4];
  PutI32(bytes, index);
  AppendSlots(route, bytes, 1);
}

void RouteAppend(PRoute& route, PRoute tail) {
  if (!route) {
    route = RouteCopy(tail);
    return;
  }
  int32_t n = RouteLength(tail);
  if (n == 0) return;
  // The tail may be the route itself, which the reserve can move.
  std::vector<uint8_t> indices(Bytes(tail), Bytes(tail) + 4 * static_cast<std::size_t>(n));
  AppendSlots(route, indices.data(), n);
}

int32_t RouteTruncate(PRoute route, int32_t count) {
  int32_t length = RouteLength(route);
  // An empty route returns before any write, which keeps EmptyRoute untouched.
  if (length == 0 || count <= 0) return length;
  length -= std::min(count, length);
  SetAt(route, length, 0);
  SetLengthWord(route, length);
  return length;
}

void RouteSetLast(PRoute route, int32_t index) {
  int32_t length = RouteLength(route);
  if (length == 0) return;
  // A 0 among the indices would read as the terminator, so it shortens the route instead.
  if (index == 0) {
    RouteTruncate(route, 1);
  } else {
    SetAt(route, length - 1, index);
  }
}

int32_t RouteLast(PRoute route) {
  int32_t length = RouteLength(route);
  return length == 0 ? 0 : RouteAt(route, length - 1);
}

std::string RouteToStr(PRoute route) {
  std::string s;
  int32_t length = RouteLength(route);
  for (int32_t i = 0; i < length; ++i) {
    if (i > 0) s += '.';
    s += IntToStr(RouteAt(route, i));
  }
  return s;
}

bool RouteEqual(PRoute a, PRoute b) {
  if (a == b) return true;
  // Nil and an empty route differ here, though both have length 0.
  if (!a || !b) return false;
  int32_t length = RouteLength(a);
  return length == RouteLength(b) &&
         std::memcmp(Bytes(a), Bytes(b), 4 * static_cast<std::size_t>(length)) == 0;
}

bool RouteIsPrefix(PRoute a, PRoute b) {
  int32_t length = RouteLength(a);
  return length == 0 ||
         (length <= RouteLength(b) &&
          std::memcmp(Bytes(a), Bytes(b), 4 * static_cast<std::size_t>(length)) == 0);
}

int32_t RouteByteSize(PRoute route) {
  // The 2 stands for the header and the terminator, 4 bytes each: 3 indices give 20 bytes. Spare
  // capacity is left out.
  return route ? (RouteLength(route) + 2) * 4 : 0;
}

PRoute RouteTail(PRoute route, int32_t start) {
  int32_t length = RouteLength(route);
  // A start beyond the end gives an empty route, a negative one the whole route; nil gives a new
  // empty route rather than nil.
  start = std::clamp(start, 0, length);
  return MakeFromSlots(length > 0 ? Slot(route, start) : nullptr, length - start);
}

}  // namespace zn
