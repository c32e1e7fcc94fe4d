// The value-block cursor: the one way in which value blocks are built and read.
//
// A value block is a cell object (Cells.h) whose children are typed cells (ExtCells.h).
// `TObjMaker` holds one cell object, owned or borrowed, and a position in it: the
// current route. Operations that take an Index address the tree relative to it:
//   Index 0   the cell at the current route itself;
//   Index n   child n (from 1) of the node at the current route: the route is lengthened
//             by n for the duration of the operation and cut back afterwards.
// A record of a block is a NODE whose children are numbered fields; a named entry is a
// NODE whose child 1 is a STR cell holding the name and whose child 2 the value.
//
// Typed values: BOOL is written as -1 (True) or 0; FLOAT with precision -1 holding the
// double as an extended value; INT and STR as they are. Reads are nil-safe: a missing
// object, place or cell gives 0, False, the empty text or nil; a cell of another type
// raises the converter's message ("Ячейка не является строкой", ...).
//
// Ownership. The maker frees its object when OwnsObj is set: when the object is
// replaced (SetObj, NewObj, Reset, LinkTo) and at destruction. ExtractObj hands the
// object to the caller. A cell passed to SetCell and to the writers built on it belongs
// to the object once the call returns; when the call raises it stays the caller's. An
// unpacked cell object passed so (also as a cell argument of WriteFromArgs) is stored as
// its packed copy and the block passed is freed (CellObjSetCell), so that the object never
// refers to cells it does not hold. Cells read with GetCell and its twins stay inside the
// object (not copied).
//
// Every write goes through the virtual SetCell, so a subclass can watch or redirect
// every change. A maker made by LinkTo views a place in another maker's object without
// owning it: it must not outlive that object, and it is invalid once the object is
// replaced or packed (packing moves it to a new block).
//
// `TChildRecords` turns the items of selected children into sub-object makers, each of
// a registered maker class, made on first request and cached.
//
// A maker, its cache and its object are used by one thread at a time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Lists.h"
#include "foundation/Routes.h"
#include "foundation/platform/Rtti.h"

namespace zn {

class TObjMaker;

// One argument of WriteFromArgs: an integer, a Boolean, a text, a cell (taken over), a
// maker, or another object (skipped). Floating-point numbers and single characters are
// accepted by the type only to be refused at run time ("Неподдерживаемый тип параметра").
class TMakerArg {
 public:
  enum class TKind : uint8_t { Integer, Boolean, Text, Cell, Object, Float, Char };

  TMakerArg(int32_t value) : kind_(TKind::Integer), int_(value) {}
  TMakerArg(bool value) : kind_(TKind::Boolean), int_(value ? -1 : 0) {}
  TMakerArg(const char* text) : kind_(TKind::Text), text_(text ? text : "") {}
  TMakerArg(std::string_view text) : kind_(TKind::Text), text_(text) {}
  TMakerArg(const std::string& text) : kind_(TKind::Text), text_(text) {}
  TMakerArg(PCell cell) : kind_(TKind::Cell), cell_(cell) {}
  TMakerArg(TObject* object) : kind_(TKind::Object), object_(object) {}
  TMakerArg(double) : kind_(TKind::Float) {}
  TMakerArg(char) : kind_(TKind::Char) {}

  TKind Kind() const { return kind_; }
  int32_t Int() const { return int_; }
  std::string_view Text() const { return text_; }
  PCell Cell() const { return cell_; }
  TObject* Object() const { return object_; }

 private:
  TKind kind_;
  int32_t int_ = 0;
  std::string_view text_;
  PCell cell_ = nullptr;
  TObject* object_ = nullptr;
};

// The cache of sub-object makers of one maker.
class TChildRecords : public TObject {
  ZN_CLASS(TChildRecords, TObject)

 public:
  explicit TChildRecords(TObjMaker& maker);
  ~TChildRecords() override;

  // Records or replaces the maker class that views the items of child index; the class
  // must be TObjMaker or a descendant made by its default constructor.
  void SetClass(int32_t index, const TClassInfo& makerClass);
  // nullptr when none is registered.
  const TClassInfo* GetClass(int32_t index) const;
  // The maker that views item `item` (from 1) of child index, made on first request
  // (linked to the owner, not owning its object) and kept by the cache; never nullptr.
  // Without a registered class raises "Не задан класс для свойства".
  TObjMaker* GetChild(int32_t index, int32_t item);
  // Frees every cached maker.
  void ClearAll();
  // Frees the cached makers of child index.
  void ClearIndex(int32_t index);
  // Frees the cached maker of one item (its place emptied with keepPlace, removed
  // otherwise, so that later items move down) and logs that the cache had to be
  // corrected; nothing when none is cached.
  void ClearItem(int32_t index, int32_t item, bool keepPlace);

  TObjMaker& Maker() const { return maker_; }

 private:
  struct TClassRec {
    int32_t Index;
    const TClassInfo* Class;
  };
  int32_t FindClass(int32_t index) const;

  TObjList cache_{freeObject};  // by child index: TObjList (free mode 1) of makers by item - 1
  TRecordArray classes_{static_cast<int32_t>(sizeof(TClassRec))};
  TObjMaker& maker_;
};

class TObjMaker : public TObject {
  ZN_CLASS(TObjMaker, TObject)

 public:
  // Create: no object, OwnsObj false, root and current route empty. A subclass's
  // default constructor is its virtual constructor (the class reference's factory).
  TObjMaker();
  TObjMaker(const TObjMaker&) = delete;
  TObjMaker& operator=(const TObjMaker&) = delete;
  // Frees the cached sub-object makers, then the object when OwnsObj.
  ~TObjMaker() override;

  // --- Construction (T: TObjMaker or a descendant with a default constructor) -------

  // A maker owning a new empty cell object (property size 0).
  template <typename T = TObjMaker>
  static std::unique_ptr<T> CreateNew() {
    auto maker = std::make_unique<T>();
    maker->obj_ = CellObjCreate(0);
    maker->OwnsObj = true;
    return maker;
  }
  // A maker over obj, owning it when ownsObj is set.
  template <typename T = TObjMaker>
  static std::unique_ptr<T> CreateOn(PCell obj, bool ownsObj) {
    auto maker = std::make_unique<T>();
    maker->SetObj(obj);
    maker->OwnsObj = ownsObj;
    return maker;
  }
  // With newObject a new object of that object type (property size 0).
  template <typename T = TObjMaker>
  static std::unique_ptr<T> CreateTyped(bool newObject, uint8_t objType, bool ownsObj) {
    auto maker = std::make_unique<T>();
    maker->OwnsObj = ownsObj;
    if (newObject) maker->NewObj(objType, 0, false);
    return maker;
  }
  // A maker viewing a place of source's object (see LinkTo).
  template <typename T = TObjMaker>
  static std::unique_ptr<T> CreateLinked(TObjMaker* source, int32_t index, int32_t altIndex) {
    auto maker = std::make_unique<T>();
    maker->LinkTo(source, index, altIndex);
    return maker;
  }
  // The same for a maker class known by its class reference.
  static std::unique_ptr<TObjMaker> CreateLinked(const TClassInfo& makerClass, TObjMaker* source,
                                                 int32_t index, int32_t altIndex);

  // --- Object -----------------------------------------------------------------------

  PCell Obj() const { return obj_; }
  // Nothing when obj is the current object; otherwise frees the old one when OwnsObj,
  // takes obj (ownership by OwnsObj), empties both routes and calls ObjChanged.
  void SetObj(PCell obj);
  // With freeOld the old object is freed first, owned or not (never when it is obj
  // itself); then SetObj(obj) and SetRootRoute(rootRoute).
  void SetObjAt(PCell obj, PRoute rootRoute, bool freeOld);
  // SetObjAt(a new object of that type and property size, no root route, freeOld).
  void NewObj(uint8_t objType, int32_t propSize, bool freeOld);
  // With pack the object is packed first. Hands the object to the caller and leaves the
  // maker without one; routes and OwnsObj stay.
  PCell ExtractObj(bool pack);
  // DoPack when there is an object.
  void Pack();
  // SetObj of the object read from the file: the maker owns it only when OwnsObj is set.
  void LoadFromFile(std::string_view name);
  // An empty name writes "noname.zno".
  void SaveToFile(std::string_view name) const;
  // True when nothing is stored at the root route (or there is no object).
  bool IsEmpty() const;

  // --- Position ---------------------------------------------------------------------

  PRoute Route() const { return route_; }
  PRoute RootRoute() const { return rootRoute_; }
  // When r differs from the root route it becomes a copy of r (nil: the empty route);
  // the current route then becomes a copy of the root route, always.
  void SetRootRoute(PRoute r);
  void SetRoute(PRoute r);
  // Pushes the length of the current route.
  void SaveLevel();
  // Appends index to the current route; nothing for 0.
  void StepInto(int32_t index);
  // SaveLevel, then StepInto.
  void Enter(int32_t index);
  // Pops count saved lengths and cuts the route back to the last one popped; nothing for
  // 0. Popping more than was saved raises before anything changes.
  void LeaveLevels(int32_t count);
  void Leave() { LeaveLevels(1); }
  // With save first SaveLevel; then every index is appended.
  void EnterRoute(std::span<const int32_t> indices, bool save);
  void EnterRoute(std::initializer_list<int32_t> indices, bool save) {
    EnterRoute(std::span<const int32_t>(indices.begin(), indices.size()), save);
  }
  // The cell at the current route followed by r; nil without object.
  PCell FindCell(PRoute r) const;

  // --- Cells at an index ------------------------------------------------------------

  // The cell there (not copied); nil without object or where nothing is stored.
  PCell GetCell(int32_t index) const;
  PCell ReadCell(int32_t index) const { return GetCell(index); }
  PCell ReadObj(int32_t index) const { return GetCell(index); }
  PCell ReadValue(int32_t index) const { return GetCell(index); }
  // SetCell.
  void WriteCell(int32_t index, PCell cell) { SetCell(index, cell); }
  void WriteValue(int32_t index, PCell cell) { SetCell(index, cell); }
  // Stores a nested cell object (SetCell: an object that is not packed yet is stored as
  // its packed copy and the pointer passed is no longer valid then).
  void WriteObj(int32_t index, PCell obj) { SetCell(index, obj); }

  bool ReadBool(int32_t index) const;
  void WriteBool(int32_t index, bool value);
  int32_t ReadInt(int32_t index) const;
  int32_t ReadInteger(int32_t index) const { return ReadInt(index); }
  void WriteInt(int32_t index, int32_t value);
  void WriteInteger(int32_t index, int32_t value) { WriteInt(index, value); }
  double ReadFloat(int32_t index) const;
  void WriteFloat(int32_t index, double value);
  std::string ReadStr(int32_t index) const;
  void WriteStr(int32_t index, std::string_view value);

  // The children of the NODE there; 0 without object, where nothing is stored or for a
  // cell that is not a NODE.
  int32_t ChildCount(int32_t index) const;
  int32_t ItemCount(int32_t index) const { return ChildCount(index); }
  bool IsNode(int32_t index) const;

  // Without object nothing. With shift the place is removed and later children move
  // down; without it the place stays, empty.
  void Delete(int32_t index, bool shift);
  // Inserts cell at child pos of the current node: beyond the last child it is stored at
  // pos (the node widened with empty places); otherwise a place is inserted before pos
  // and the cell, when not nil, stored there. pos 0 raises "Pos = NO_INDEX".
  void Insert(int32_t pos, PCell cell);
  // Delete(index, false), then the cached sub-object makers of child index are freed.
  void ClearChild(int32_t index);
  // Inside child index: Delete(item, !keepPlace); a maker cached for that item is freed
  // (logged), then every cached maker of child index.
  void DeleteChildItem(int32_t index, int32_t item, bool keepPlace);
  // Copies the subtree at srcIndex into dest at destIndex. The destination place is
  // emptied first; leaves are copied byte for byte, NODEs come into being along the
  // way, so empty NODEs and trailing empty children are not copied. The source is read
  // whole before the destination is written, so the two may lie in one object.
  void CopyTo(int32_t srcIndex, TObjMaker& dest, int32_t destIndex) const;

  // --- Named entries (in the node at the current route) -----------------------------

  // Inside child index: child 1 the STR cell of name, child 2 cell.
  void WriteNamed(int32_t index, std::string_view name, PCell cell);
  // A new entry after the last child.
  void AddNamed(std::string_view name, PCell cell);
  // The first child whose child 1 holds exactly name (bytewise); 0 when none. A child 1
  // that is not STR raises "Ячейка не является строкой".
  int32_t FindNamed(std::string_view name) const;
  // Child 2 of that entry (not copied); nil when there is none.
  PCell ReadNamed(std::string_view name) const;

  // --- Lists ------------------------------------------------------------------------

  // Writes argument i (from 0) at child i + 1 of the node at child index (the current
  // node for 0): INT, BOOL (-1/0), STR, a cell (taken over), another object skipped. A
  // maker argument empties the node and replaces it by a copy of that maker's current
  // subtree; later arguments go into the copy at their own positions. Any other kind
  // raises "Неподдерживаемый тип параметра"; arguments before it stay written. Every
  // cell argument is taken over: stored, or freed when the call raises.
  void WriteFromArgs(int32_t index, std::span<const TMakerArg> args);
  void WriteFromArgs(int32_t index, std::initializer_list<TMakerArg> args) {
    WriteFromArgs(index, std::span<const TMakerArg>(args.begin(), args.size()));
  }
  // A new list of the INT values of children 1..n of child index (items as IntToItem);
  // nullptr when anything fails on the way.
  std::unique_ptr<TIndexList> ReadIndexList(int32_t index) const;
  // Empties child index, then writes items 1..Count of the list as INT cells at its
  // children 1..Count (nothing more for nullptr).
  void WriteIndexList(int32_t index, const TIndexList* list);

  // --- Sub-object makers ------------------------------------------------------------

  // Made on first use.
  TChildRecords& ChildRecords();

  // --- Virtual operations -----------------------------------------------------------

  // After the object was replaced or handed out; calls DropChildren.
  virtual void ObjChanged();
  // CellObjPack of the object (refused for a write-protected one), then DropChildren.
  virtual void DoPack();
  // After a sub-object maker was made for child index; nothing here.
  virtual void ChildCreated(int32_t index, TObjMaker* child);
  // Makes this maker a view of a place in source's object: source steps into index (or
  // altIndex when index is 0, or nowhere when both are 0); this maker takes source's
  // object and that route as root and current route; source steps back; OwnsObj is
  // cleared. A nil source raises "Не передан Maker".
  virtual void LinkTo(TObjMaker* source, int32_t index, int32_t altIndex);
  // No object (the old one freed when owned), routes empty.
  virtual void Reset();
  // Stores cell at index (the object takes it over; what was there is freed). Requires
  // an object.
  virtual void SetCell(int32_t index, PCell cell);
  // Debugging view: the whole object, or with subtreeOnly a copy of the subtree at the
  // current route, opened with the desktop's viewer; waits until it ends.
  virtual void Show(bool subtreeOnly);
  // Frees the cached sub-object makers.
  virtual void DropChildren();

  bool OwnsObj = false;

 private:
  // The current route lengthened by index for the life of the object (nothing for 0).
  class TStep;

  PCell obj_ = nullptr;
  std::vector<int32_t> levelStack_;
  std::unique_ptr<TChildRecords> childRecords_;
  // Mutable: reads lengthen the route for their duration and cut it back.
  mutable PRoute route_;
  PRoute rootRoute_;
};

// The level of an operation that enters a child of a maker: Enter(index) at the start,
// Leave on every way out.
class TMakerLevel {
 public:
  TMakerLevel(TObjMaker& maker, int32_t index) : maker_(maker) { maker_.Enter(index); }
  ~TMakerLevel() { maker_.Leave(); }
  TMakerLevel(const TMakerLevel&) = delete;
  TMakerLevel& operator=(const TMakerLevel&) = delete;

 private:
  TObjMaker& maker_;
};

// Start-up of the module: the log channel "ObjectMaker".
void RegisterObjectMaker();
void UnregisterObjectMaker();

}  // namespace zn
