// Routes read from a ROUTE cell (a place in a value block as a peer names it): the cell
// reader checks the length word and the terminator, then the route is used: its
// operations, and as a place in a small value block.
#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/Routes.h"
#include "fuzz/FuzzSupport.h"

using namespace zn;

namespace {

// A small packed value block: a root NODE with an INT, a NODE of two STR cells and an
// empty place.
PCell Sample() {
  PCell obj = CellObjCreate(0);
  PRoute r = RouteMake({1});
  CellObjSetCell(obj, r, IntToCell(1));
  RouteFree(r);
  r = RouteMake({2, 2});
  CellObjSetCell(obj, r, StrToCell("b"));
  RouteSetLast(r, 1);
  CellObjSetCell(obj, r, StrToCell("a"));
  RouteFree(r);
  r = RouteMake({3});
  CellObjSetCell(obj, r, nullptr);
  RouteFree(r);
  CellObjPack(obj);
  return obj;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TCellBalance balance;
  if (size > static_cast<std::size_t>(CELL_MAX_SIZE - CELL_HEADER_SIZE)) return 0;
  PCell cell = CellCreate(CELL_ROUTE, data, static_cast<int32_t>(size));
  PRoute route = nullptr;
  if (fuzz::Try([&] { route = CellToRoute(cell); })) {
    fuzz::TouchRoute(route);
    PCell obj = Sample();
    (void)CellObjFind(obj, route);
    (void)CellObjChildCount(obj, route);
    fuzz::Try([&] { CellObjInsertAt(obj, route, 1); });
    fuzz::Try([&] { CellObjDeleteAt(obj, route); });
    fuzz::Try([&] { CellObjClearAt(obj, route); });
    fuzz::Expect(fuzz::Try([&] { CellObjPack(obj); }), "the sample packs");
    fuzz::Expect(fuzz::Try([&] { CellObjValidate(obj); }), "the sample stays valid");
    CellObjFree(obj);
  }
  CellFree(cell);
  return 0;
}
