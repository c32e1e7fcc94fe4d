// The transferred value: the wrapper in which variable values and data-source values
// travel between the two halves, a value tree of the engine with its type and physics.
//
// Its value cell (value kind 8):
//
//   offset  size  content
//   0       4     cell header: type 10, total size
//   4       1     kind byte 8
//   5       4     int32 TypeId: the IDT of the value's type in the current declaration
//   9       4     int32 whose low byte is the packed physics
//   13      rest  one packed cell object (type byte 100) holding the value tree, exactly
//                 filling the rest of the cell
//
// Only single values are carried: a physics with its array part or its list-kind part
// set is refused ("Не поддерживаемая физика"). A cell read from outside is checked whole
// (CheckCell, and ReadFrom through the foundation's object check) before the tree is
// loaded, and a refused cell leaves the value as it was.
//
// The tree is made on demand for TypeId in the current declaration. The packed block is
// made on demand for DataSize and dropped once WriteTo has written it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Cells.h"
#include "foundation/Values.h"
#include "foundation/platform/Rtti.h"
#include "objectmodel/engine/values/ValueEngine.h"

namespace zn {

class TDeclaration;

inline constexpr uint8_t kOMValueKind = 8;

class TOMValue : public TCustomValue {
  ZN_VALUE_CLASS(TOMValue, TCustomValue, kOMValueKind)

 public:
  TOMValue() = default;
  TOMValue(int32_t typeId, uint8_t physics) : TypeId(typeId), Physics(physics) {}
  ~TOMValue() override;

  // The value tree, made when missing.
  TCustomVal* GetVal();
  // nil when none is made.
  TCustomVal* Val() const { return val_.get(); }
  // Takes the tree over (nil: none).
  void SetVal(std::unique_ptr<TCustomVal> val);
  // Hands the tree to the caller; the value keeps none.
  std::unique_ptr<TCustomVal> TakeVal();

  // The tree's class name, " = " and the tree's text in double quotes.
  std::string GetText() const override;
  // No tree, or an empty one.
  bool IsEmpty() const override;
  // Raises "Не поддерживается".
  bool IsEqual(const TCustomValue& other) const override;
  // 8 + the size of the packed block.
  int32_t DataSize() const override;
  void WriteTo(TValueCursor& cursor) const override;
  void ReadFrom(TValueCursor& cursor) override;
  // TypeId, Physics and a copy of the other's tree.
  void Assign(const TCustomValue& source) override;

  // Raises unless the cell is a sound value cell of this class: kind byte, size, a
  // supported physics and a sound packed block filling the rest.
  static void CheckCell(PCell cell);

  int32_t TypeId = 0;
  uint8_t Physics = 0;

 private:
  // The packed block of the tree (an empty block without a tree), made when missing.
  PCell Packed() const;
  void DropPacked() const;

  std::unique_ptr<TCustomVal> val_;
  mutable PCell packed_ = nullptr;  // owned
};

// A new tree for the type with that IDT in the current declaration and the physics
// (single values only).
std::unique_ptr<TCustomVal> CreateOMValueTree(int32_t typeId, uint8_t physics);

// Where the values find the current declaration; the data starter's (GetCurrentDeclaration)
// unless a holder of a model of its own (a test, a tool) installs another source; nil
// restores the default.
using TOMValueDeclarationSource = TDeclaration* (*)();
void SetOMValueDeclarationSource(TOMValueDeclarationSource source);

// Start-up of the unit: TOMValue joins the registry of value classes; the shutdown takes
// it out again.
void RegisterCommonDS();
void UnregisterCommonDS();

}  // namespace zn
