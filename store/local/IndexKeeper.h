// Index keepers: a small tree database of numbered values and numbered containers inside
// one cell object, saved as one object file, and the compression of a whole cell object
// into a single cell.
//
// Layout of a node (child numbers from 1, Cells.h):
//   child 1           a NODE whose children 1..N are the node's values: BOOL, INT,
//                     FLAGS, FLOAT or STR cells, or raw cells (type 0) of given bytes
//   child c + 1       container c (1..M); its child k is item k of the container
// In mode 0 an item is a node of the same shape. In mode 1 an item of a top-level
// container is a raw cell (type 0) holding the zlib stream (header, deflate data at
// level 9, Adler-32) of the item's own packed cell object, whose root is again such a
// node; items inside an opened item are plain nodes. Mode 1 keeps a large tree small and
// unpacks only the items that are opened.
//
// The keeper is a cursor: OpenChild moves into an item, CloseChild back out, and every
// value operation works on the current node. In mode 1 an opened top-level item is
// unpacked into a value-block cursor of its own and kept unpacked in a cache; once
// anything was written through the keeper, every outermost CloseChild packs the item
// again and stores it back into the tree.
//
// A keeper, its cursor and its object are used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Cells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Rtti.h"

namespace zn {

// One value as callers hand it to WriteValue and get it from ReadValue: a small variant
// of the kinds that value cells are made from. ReadValue gives Boolean, Integer, Double
// or Text; WriteValue takes every kind but Empty.
class TKeeperValue {
 public:
  enum class TKind : uint8_t {
    Empty,
    Boolean,
    ShortInt,  // 8-bit signed
    Byte,
    SmallInt,  // 16-bit signed
    Word,
    Integer,  // 32-bit signed
    LongWord,
    Int64,
    Single,
    Double,
    Date,  // days since 1899-12-30, as a double
    Text,  // CP1251
  };

  TKeeperValue() = default;
  TKeeperValue(bool value) : kind_(TKind::Boolean), int_(value ? 1 : 0) {}
  TKeeperValue(int8_t value) : kind_(TKind::ShortInt), int_(value) {}
  TKeeperValue(uint8_t value) : kind_(TKind::Byte), int_(value) {}
  TKeeperValue(int16_t value) : kind_(TKind::SmallInt), int_(value) {}
  TKeeperValue(uint16_t value) : kind_(TKind::Word), int_(value) {}
  TKeeperValue(int32_t value) : kind_(TKind::Integer), int_(value) {}
  TKeeperValue(uint32_t value) : kind_(TKind::LongWord), int_(value) {}
  TKeeperValue(int64_t value) : kind_(TKind::Int64), int_(value) {}
  TKeeperValue(float value) : kind_(TKind::Single), float_(value) {}
  TKeeperValue(double value) : kind_(TKind::Double), float_(value) {}
  TKeeperValue(const char* text) : kind_(TKind::Text), text_(text ? text : "") {}
  TKeeperValue(std::string_view text) : kind_(TKind::Text), text_(text) {}
  TKeeperValue(std::string text) : kind_(TKind::Text), text_(std::move(text)) {}
  // A character is neither a number nor a text here.
  TKeeperValue(char) = delete;
  static TKeeperValue Date(double dateTime) {
    TKeeperValue value(dateTime);
    value.kind_ = TKind::Date;
    return value;
  }

  TKind Kind() const { return kind_; }
  bool IsEmpty() const { return kind_ == TKind::Empty; }
  // The kind's name as the runtime spells it ("Integer", "String", ...).
  std::string KindName() const;

  // Typed reads. A kind that does not convert raises EConvertError "Could not convert
  // variant of type (%s) into type (%s)".
  // Boolean; an integer kind is True when not 0.
  bool AsBoolean() const;
  // Integer kinds (LongWord keeps its 32 bits, so values above 0x7FFFFFFF come out
  // negative; an Int64 outside 32 bits raises), and a Text holding a decimal integer.
  int32_t AsInteger() const;
  // Single, Double, Date and the integer kinds.
  double AsFloat() const;
  // Text; the integer kinds as their decimal text.
  std::string AsString() const;

  friend bool operator==(const TKeeperValue&, const TKeeperValue&) = default;

 private:
  bool IsIntegerKind() const;
  [[noreturn]] void CannotConvert(std::string_view target) const;

  TKind kind_ = TKind::Empty;
  int64_t int_ = 0;
  double float_ = 0;
  std::string text_;
};

// The value of a value cell: BOOL as Boolean, INT and FLAGS as Integer, FLOAT as Double,
// STR as Text. Any other type, or no cell, raises "CASE OUT OF RANGE: CellGetType(ACell)".
TKeeperValue CellToVariant(PCell cell);
// A new cell of the value: SmallInt as a STR cell of its decimal text; the other integer
// kinds as INT (see AsInteger); Single, Double and Date as FLOAT with precision -1; Text as
// STR; Boolean as BOOL holding -1 or 0, as the value-block cursor writes it. Empty raises
// "CASE OUT OF RANGE: VarType(Value)".
PCell VariantToCell(const TKeeperValue& value);

// The operations of every index keeper. Values and containers count from 1.
class TCustomIndexKeeper : public TObject {
  ZN_CLASS(TCustomIndexKeeper, TObject)

 public:
  ~TCustomIndexKeeper() override = default;

  // Value n of the current node. A missing value raises as CellToVariant.
  virtual void ReadValue(int32_t n, TKeeperValue& value) const = 0;
  TKeeperValue ReadValue(int32_t n) const {
    TKeeperValue value;
    ReadValue(n, value);
    return value;
  }
  // The number of value places of the current node.
  virtual int32_t ValueCount() const = 0;
  // The number of items of container c of the current node.
  virtual int32_t ItemCount(int32_t container) const = 0;
  // The number of containers of the current node.
  virtual int32_t ContainerCount() const = 0;
  // Stores value n, creating the nodes on the way.
  virtual void WriteValue(int32_t n, const TKeeperValue& value) = 0;
  // 0 plain items, 1 compressed top-level items.
  virtual void SetMode(int32_t mode) = 0;
  // The data size of value n; 0 when missing.
  virtual int32_t DataSize(int32_t n) const = 0;
  // True when n is in 1..ValueCount and value n is present.
  virtual bool Exists(int32_t n) const = 0;
  // Copies the first min(data size, len) bytes of value n into buffer; nothing without a
  // buffer, for len <= 0 or a missing value.
  virtual void ReadData(int32_t n, void* buffer, int32_t len) const = 0;
  // Stores len bytes as a raw cell (type 0) at value n.
  virtual void WriteData(int32_t n, const void* buffer, int32_t len) = 0;
  // Makes item `item` of container `container` of the current node the current node.
  virtual void OpenChild(int32_t container, int32_t item) = 0;
  // Back to the node before the matching OpenChild.
  virtual void CloseChild() = 0;
  // Writes the whole tree as one packed object file ("noname.zno" for an empty name).
  virtual void SaveToFile(std::string_view fileName) = 0;
  // Loads the tree from an object file (over 8 MB refused); without the file the keeper
  // becomes empty.
  virtual void LoadFromFile(std::string_view fileName) = 0;

  bool HasContainers() const { return ContainerCount() != 0; }
  uint8_t Mode() const { return mode_; }
  // Set by every write, never cleared.
  bool Modified() const { return modified_; }

 protected:
  TCustomIndexKeeper() = default;

  uint8_t mode_ = 0;
  bool modified_ = false;
};

class TCIK_ChildController;

// The index keeper over a value-block cursor that it owns.
class TContainerIndexKeeper : public TCustomIndexKeeper {
  ZN_CLASS(TContainerIndexKeeper, TCustomIndexKeeper)

 public:
  // Create: takes the maker over; the tree is its object (owned or not, as the maker
  // says) from the maker's current place. A nil maker raises "Не передан Maker".
  explicit TContainerIndexKeeper(std::unique_ptr<TObjMaker> maker);
  // CreateEmpty: over a new empty object.
  static std::unique_ptr<TContainerIndexKeeper> CreateEmpty();
  TContainerIndexKeeper(const TContainerIndexKeeper&) = delete;
  TContainerIndexKeeper& operator=(const TContainerIndexKeeper&) = delete;
  ~TContainerIndexKeeper() override;

  using TCustomIndexKeeper::ReadValue;
  void ReadValue(int32_t n, TKeeperValue& value) const override;
  int32_t ValueCount() const override;
  int32_t ItemCount(int32_t container) const override;
  int32_t ContainerCount() const override;
  void WriteValue(int32_t n, const TKeeperValue& value) override;
  // A mode other than 0 and 1 raises "CASE OUT OF RANGE: AMode". The unpacked items of
  // mode 1 are dropped, so the mode changes only while no item is open.
  void SetMode(int32_t mode) override;
  int32_t DataSize(int32_t n) const override;
  bool Exists(int32_t n) const override;
  void ReadData(int32_t n, void* buffer, int32_t len) const override;
  void WriteData(int32_t n, const void* buffer, int32_t len) override;
  void OpenChild(int32_t container, int32_t item) override;
  void CloseChild() override;
  // Only while no item is open: an open item of mode 1 is not yet in the tree.
  void SaveToFile(std::string_view fileName) override;
  // Only while no item is open. The loaded object belongs to the keeper; a borrowed
  // object it replaces stays its owner's. A damaged file raises and leaves the keeper
  // as it was.
  void LoadFromFile(std::string_view fileName) override;

  // Hands the object over packed into one block and leaves the keeper without one (only
  // while no item is open). A borrowed object stays its owner's: the caller gets a packed
  // copy of it.
  PCell ExtractObject();
  // The keeper's own cursor.
  TObjMaker& Maker() const { return *maker_; }
  // True while an OpenChild has no matching CloseChild.
  bool IsChildOpen() const;

 private:
  friend class TCIK_ChildController;
  friend class TSimpleCIK_ChildController;
  friend class TZipCIK_ChildController;

  // The cursor that value operations work on: the open item's in mode 1, else the own.
  TObjMaker& ActiveMaker() const;
  TCIK_ChildController& Controller();
  void DropController();
  void CheckNoOpenChild(std::string_view operation) const;
  // Replaces the tree by obj, which the keeper owns from then on.
  void TakeObject(PCell obj);
  void StoreValue(int32_t n, PCell cell);
  PCell ValueCell(int32_t n) const;

  std::unique_ptr<TObjMaker> maker_;
  std::unique_ptr<TCIK_ChildController> controller_;
};

std::unique_ptr<TContainerIndexKeeper> CreateEmptyKeeper();
std::unique_ptr<TContainerIndexKeeper> CreateKeeperOn(std::unique_ptr<TObjMaker> maker);
// keeper.LoadFromFile of the file of that name in the start folder.
void LoadKeeperFromStartFolder(TCustomIndexKeeper& keeper, std::string_view fileName);

// A new cell of type cellType holding the zlib stream (level 9) of the object's packed
// block; an object that is not packed is packed into a temporary copy first. Nil for nil.
PCell CompressCellObject(PCell obj, uint8_t cellType);
// The packed cell object whose zlib stream the cell's data holds, as a new block owned by
// the caller; nil for nil. Data that inflates to more than a cell may hold raises "Размер
// загружаемого объекта превышает допустимый размер для ячейки"; a damaged stream or block
// raises the zlib or cell-object error.
PCell DecompressCellObject(PCell cell);

}  // namespace zn
