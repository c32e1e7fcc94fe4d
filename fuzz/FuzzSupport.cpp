// The shared part of the fuzz targets (see FuzzSupport.h).
#include "fuzz/FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/ExtCells.h"
#include "foundation/Foundation.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Routes.h"
#include "foundation/platform/FileSystem.h"

namespace zn::fuzz {

namespace {

// The private folder of this process, made at start.
std::string& InputFolder() {
  static std::string folder;
  return folder;
}

// Reads errno itself, so it has to be called right after the failing call. abort skips the atexit
// handlers, so a folder made by Start stays behind.
[[noreturn]] void SetupFailed(const char* what) {
  std::fprintf(stderr, "fuzz: %s: %s\n", what, std::strerror(errno));
  std::abort();
}

// At most this many places of one object are visited.
constexpr std::size_t kPlaceBudget = 20000;

void TouchScalar(PCell cell) {
  switch (CellGetType(cell)) {
    case CELL_INT:
      Try([&] { (void)CellToInt(cell); });
      break;
    case CELL_BOOL:
      Try([&] { (void)CellToBool(cell, false); });
      break;
    case CELL_FLOAT:
      Try([&] {
        long double value = CellToFloat(cell, 0);
        PCell again = FloatToCell(-1, value);
        CellFree(again);
      });
      break;
    case CELL_STR:
      Try([&] {
        PCell again = StrToCell(CellToStr(cell));
        CellFree(again);
      });
      break;
    case CELL_FLAGS:
      Try([&] { (void)CellToFlags(cell); });
      break;
    case CELL_ROUTE:
      Try([&] { TouchRoute(CellToRoute(cell)); });
      break;
    case CELL_GUID:
      Try([&] { (void)CellToGUID(cell); });
      break;
    // An untyped cell does not say what it holds, so all four readers try it, each in its own Try:
    // a refusal by one must not keep the next from running.
    case CELL_NONE:
      Try([&] { (void)CellToRect(cell); });
      Try([&] { (void)CellToPoint(cell); });
      Try([&] { (void)CellToSize(cell); });
      Try([&] { (void)CellToDigest(cell); });
      break;
    default:
      break;
  }
}

void RoundTrips(PCell cell) {
  const int32_t size = CellGetSize(cell);
  std::string hex = CellToHex(cell);
  Expect(hex.size() == 2 * static_cast<std::size_t>(size), "two hex digits a byte");
  PCell back = nullptr;
  Expect(Try([&] { back = HexToCell(hex); }), "a cell's hex text reads back");
  Expect(CellEqual(back, cell), "the hex text gives the same cell");
  CellFree(back);

  PCell copy = CellCopy(cell);
  Expect(CellEqual(copy, cell), "a copy equals its cell");
  // Starts at 1 so that it cannot pass for equal unless CellCompare sets it. Comparing may be
  // refused; the equality check above may not.
  int32_t order = 1;
  if (Try([&] { order = CellCompare(cell, copy); })) Expect(order == 0, "a cell equals its copy");
  CellFree(copy);
}

// Changes on a packed copy of its own: the object stays valid, and packing it again
// gives a valid block.
void ChangeCopy(PCell& copy) {
  PRoute first = RouteMake({1});
  PCell value = IntToCell(7);
  // The object takes the value over when the call succeeds; after a refusal it still belongs here
  // and has to be freed.
  if (!Try([&] { CellObjSetCell(copy, first, value); })) CellFree(value);
  Try([&] { CellObjInsertAt(copy, EmptyRoute, 0); });
  Try([&] { CellObjSetNodeCount(copy, EmptyRoute, 3); });
  Try([&] { CellObjDeleteAt(copy, first); });
  Try([&] { CellObjClearAt(copy, first); });
  RouteFree(first);
  // Any of the edits may have been refused, so packing starts from whatever they left; once it
  // succeeds, the result has to validate.
  if (Try([&] { CellObjPack(copy); })) {
    Expect(Try([&] { CellObjValidate(copy); }), "a packed object is valid");
  }
}

void ReadThroughMaker(PCell obj) {
  // With false the maker does not own obj, which stays the caller's.
  auto maker = TObjMaker::CreateOn(obj, false);
  Try([&] { (void)maker->ReadInt(1); });
  Try([&] { (void)maker->ReadStr(1); });
  Try([&] { (void)maker->ReadBool(2); });
  Try([&] { (void)maker->ReadFloat(2); });
  Try([&] { (void)maker->FindNamed("a"); });
  Try([&] { (void)maker->ReadNamed("a"); });
  (void)maker->ChildCount(0);
  (void)maker->IsNode(1);
  (void)maker->IsEmpty();
  std::unique_ptr<TIndexList> list = maker->ReadIndexList(1);
  auto dest = TObjMaker::CreateNew();
  if (Try([&] { maker->CopyTo(0, *dest, 1); })) {
    PCell out = dest->ExtractObj(true);
    Expect(Try([&] { CellObjValidate(out); }), "a copied subtree packs validly");
    CellFree(out);
  }
}

}  // namespace

void Start() {
  static bool started = false;
  if (started) return;
  started = true;
  InitializeFoundation();
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zn-fuzz-XXXXXX";
  // mkdtemp writes the folder's final name over the X's, so it needs a writable buffer that ends
  // with a zero.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) SetupFailed("mkdtemp");
  // This first call of InputFolder builds the static string before the handler is registered, so
  // at exit the handler runs before the string is destroyed.
  InputFolder() = name.data();
  std::atexit([] {
    std::vector<TDirEntry> entries;
    ListDirectory(InputFolder(), entries);
    for (const TDirEntry& e : entries) DeleteFile(InputFolder() + "/" + e.Name);
    RemoveDir(InputFolder());
  });
}

// Needs Start first, which makes the folder. A file of the same name is cut to nothing and written
// anew, so an input does not carry over bytes of a longer one before it.
std::string WriteInput(const uint8_t* data, std::size_t size, std::string_view name) {
  std::string path = InputFolder() + "/" + std::string(name);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) SetupFailed("open");
  std::size_t done = 0;
  // write may take less than it is given: if 4 of 10 bytes go through, the next round sends 6 from
  // data + 4. A result of 0 counts as failure, or the loop might never end.
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) SetupFailed("write");
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) SetupFailed("close");
  return path;
}

void CompressRoundTrip(PCell cell) {
  PCell packed = CellCompress(cell, CELL_COMPRESSED);
  PCell unpacked = nullptr;
  Expect(Try([&] { unpacked = CellDecompress(packed); }), "a compressed cell decompresses");
  Expect(CellEqual(unpacked, cell), "compression gives the cell back");
  CellFree(unpacked);
  CellFree(packed);
}

void TouchRoute(PRoute route) {
  if (!route) return;
  const int32_t n = RouteLength(route);
  (void)RouteToStr(route);
  // Each index takes 4 bytes and two more words come with them: 3 indices make 20 bytes.
  Expect(RouteByteSize(route) == (n + 2) * 4, "a route's byte size");
  PRoute copy = RouteCopy(route);
  Expect(RouteEqual(copy, route) && RouteIsPrefix(copy, route), "a route equals its copy");
  PRoute tail = RouteTail(route, n / 2);
  Expect(RouteLength(tail) == n - n / 2, "a tail has the rest of the indices");
  RouteFree(tail);
  PCell cell = RouteToCell(route);
  Expect(RouteEqual(CellToRoute(cell), route), "a route cell gives the route back");
  CellFree(cell);
  Try([&] { RouteAppend(copy, route); });
  RouteSetLast(copy, 0);
  RouteTruncate(copy, 1);
  Try([&] { RouteAdd(copy, 5); });
  RouteFree(copy);
}

void TouchCell(PCell cell, int depth, bool nested) {
  if (!cell) return;
  const int32_t size = CellGetSize(cell);
  Expect(size >= CELL_HEADER_SIZE && size <= CELL_MAX_SIZE, "a cell within the size limits");
  (void)CellTypeName(cell);
  Try([&] { (void)CellDescribe(cell); });
  RoundTrips(cell);
  TouchScalar(cell);
  // Ends the recursion through compressed cells and nested objects; the checks above still run at
  // depth 0.
  if (depth <= 0) return;
  if (CellGetType(cell) == CELL_COMPRESSED) {
    PCell inner = nullptr;
    if (Try([&] { inner = CellDecompress(cell); })) {
      // Decompressed bytes were not covered by a check of the outer block, so an object among them
      // has to validate first.
      TouchCell(inner, depth - 1, false);
      CellFree(inner);
    }
  } else if (CellGetType(cell) == CELL_OBJECT) {
    // A nested object inside a checked block is read where it lies; any other cell of
    // the object type is a block of outside bytes, which a reader checks first.
    if (nested || Try([&] { CellObjValidate(cell); })) WalkObject(cell, depth - 1);
  }
}

void WalkObject(PCell obj, int depth) {
  const int32_t size = CellObjSize(obj);
  (void)CellObjIsPacked(obj);
  (void)CellObjGetProps(obj);
  (void)CellObjIsProtected(obj);

  // Every place along every route, depth first.
  std::vector<std::vector<int32_t>> pending{{}};
  std::size_t visits = 0;
  // The budget holds for one object; a nested one gets its own through TouchCell, where depth sets
  // the limit.
  while (!pending.empty() && visits++ < kPlaceBudget) {
    std::vector<int32_t> indices = std::move(pending.back());
    pending.pop_back();
    PRoute route = RouteMake(indices);
    PCell cell = CellObjFind(obj, route);
    const int32_t count = CellObjChildCount(obj, route);
    RouteFree(route);
    if (cell && CellGetType(cell) != CELL_NODE) TouchCell(cell, depth, true);
    // Pushed last child first, so that child 1 is popped next: three children go in as 3, 2, 1 and
    // are visited as 1, 2, 3.
    for (int32_t k = count; k >= 1 && pending.size() < kPlaceBudget; --k) {
      std::vector<int32_t> child = indices;
      child.push_back(k);
      pending.push_back(std::move(child));
    }
  }

  PCell copy = nullptr;
  if (Try([&] { copy = CellObjCopy(obj); })) {
    // CellObjSize gave the packed size, so the comparison holds even if obj itself is not packed.
    Expect(CellGetSize(copy) == size, "a copy has the packed size");
    Expect(CellObjIsPacked(copy), "a copy is packed");
    Expect(Try([&] { CellObjValidate(copy); }), "a copy is a valid packed object");
    // ChangeCopy takes the pointer by reference, so if an edit replaces the block, the CellObjFree
    // below gets the current one.
    ChangeCopy(copy);
    CellObjFree(copy);
  }
  ReadThroughMaker(obj);
}

}  // namespace zn::fuzz
