// The value tree: the engine's value nodes and what works on them.
//
// The node classes themselves are the interfaces of values/ValueEngine.h; the engine
// makes the concrete nodes. This unit has the atom node, the creation of the node for a
// value's physics, the typed accessors that the functionals use and the texts of nodes
// and references. An atom node reads and writes exactly its atom's raw data at a storage
// point, with the fill state telling null (never written, empty) from a value: a node
// without data is written as an empty cell, and an empty cell is read as a null atom
// holding its kind's empty value.
//
// Ownership: a node owns what it holds (an atom node its atom) and never its type; nodes
// from the factories and getters here belong to the caller. Nodes are used by the thread
// of their session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "objectmodel/engine/storage/StoragePoints.h"
#include "objectmodel/engine/values/ValueEngine.h"
#include "objectmodel/engine/values/omAtomValues.h"

namespace zn {

// Start-up: opens the log channel "ValueEngine"; shutdown closes it.
void RegisterValueEngine();
void UnregisterValueEngine();
// Writes a line to "ValueEngine" (by the channel's name while it is closed).
void ValueEngineLog(std::string_view text);

// --- The atom node -------------------------------------------------------------------

class TAtomValImpl final : public TAtomVal {
 public:
  // Without an atom.
  TAtomValImpl() = default;
  // Over the atom, taken over; method and complex 0. Inline: every value read and every
  // new value makes one.
  static std::unique_ptr<TAtomValImpl> Create(std::unique_ptr<TAtomValue> atom, TType* type) {
    auto node = std::make_unique<TAtomValImpl>();
    node->atom_ = std::move(atom);
    node->SetType(type);
    return node;
  }
  // Over a clone of the atom.
  static std::unique_ptr<TAtomValImpl> CreateCopy(const TAtomValue* atom, TType* type);

  // The raw data at the route goes into the atom, which is then null when the fill state
  // is 0 or 2. The point is never kept. A node without an atom cannot tell the kind and
  // raises.
  void ReadFromPoint(THDSPoint& point, std::unique_ptr<THDSPoint>* take) override;
  // The atom's raw data with fill 1, or no data with fill 2 when it has none (null, or
  // empty and of no size).
  void WriteToPoint(THDSPoint& point) override;
  // The atom's texts; empty without an atom.
  std::string GetText() const override;
  std::string GetDisplayText() const override;
  // The atom reads the text; a node without an atom raises.
  void SetText(std::string_view text) override;
  // Both make the atom null.
  void Detach() override;
  void Clear() override;
  bool IsNull() const override;
  bool IsEmpty() const override;
  // The header, then a clone of the source's atom (the source must be an atom node).
  void Assign(const TCustomVal& source, bool deep) override;
  std::unique_ptr<TCustomVal> NewInstance() const override;

  TAtomValue* GetAtom() const override { return atom_.get(); }
  void SetAtom(std::unique_ptr<TAtomValue> atom) override { atom_ = std::move(atom); }
  std::unique_ptr<TAtomValue> ExtractAtom() override { return std::move(atom_); }
  // Never for a null atom.
  void ApplyPrecision(uint16_t precision) override;
  TAtomEquality CompareEqual(const TAtomVal& other) const override;

  // TAtomValue::Compare and CompareOp of the two atoms.
  uint8_t Compare(const TAtomVal& other) const;
  bool CompareOp(uint8_t operation, const TAtomVal& other) const;
  // CompareOp(coEqual, other).
  bool IsEqual(const TAtomVal& other) const;
  // ValAsFloat(this, 0) and ValAsString(this, "").
  long double GetFloat() const;
  std::string GetString() const;

 private:
  std::unique_ptr<TAtomValue> atom_;
};

// The atom of an atom node; nil for nil. Another kind of node raises EInvalidCast.
TAtomValue* GetAtomOf(const TCustomVal* node);
// The atom of an atom node; nil for nil and for any other kind of node.
TAtomValue* GetAtomOfOrNil(const TCustomVal* node);
// A node over the atom (taken over) with the type and the complex flag.
std::unique_ptr<TAtomVal> CreateAtomValOf(TType* type, std::unique_ptr<TAtomValue> atom,
                                          TValComplex complex);
// For an atomic type the atom of its kind (a range of it for complex 1) from size bytes
// of data; for any other type a data address from the data.
std::unique_ptr<TAtomValue> CreateTypeAtom(const TType* type, uint8_t complex, const void* data,
                                           int32_t size);
// A node over CreateTypeAtom with the type; method and complex 0.
std::unique_ptr<TAtomVal> CreateAtomValOfType(TType* type, uint8_t complex, const void* data,
                                              int32_t size);
// ApplyPrecision on the node's atom when the node has one.
void ApplyValPrecision(TCustomVal* node, uint16_t precision);

// --- Nodes in general ----------------------------------------------------------------

// GetText and GetDisplayText; empty for nil.
std::string AsText(const TCustomVal* node);
std::string DisplayTextOf(const TCustomVal* node);
// SetText.
void LoadFromText(TCustomVal& node, std::string_view text);
// ReadFromPoint; with take set whatever is left in the variable afterwards (the point,
// unless the node kept it) is freed.
void LoadFromPoint(TCustomVal& node, std::unique_ptr<THDSPoint>& point, bool take);
// WriteToPoint.
void SaveToPoint(TCustomVal& node, THDSPoint& point);
// A new reference to the node with that owned flag.
std::unique_ptr<TValRef> MakeRef(TCustomVal* node, bool owned);
// True for nil, else IsNull.
bool IsNullVal(const TCustomVal* node);
// Detach unless nil.
void DetachVal(TCustomVal* node);
// TCustomVal::Clone(node, false), which must be a single value (EInvalidCast otherwise).
std::unique_ptr<TSingleVal> CloneSingle(const TCustomVal* node);
// "[nil]" for nil; short: GetText; otherwise class name, type name (or "Type=nil"),
// method and complex names joined by "/", then "/val ... " and GetText.
std::string ValDebugText(const TCustomVal* node, bool shortText);
// "[nil]" for nil; else "/owned/ ref: " or "/not owned/ref: " and ValDebugText.
std::string ValRefDebugText(const TValRef* ref, bool shortText);

// --- Typed accessors -----------------------------------------------------------------

// Each takes an atom node over an atom of the kind named (EInvalidCast otherwise). The
// getters give the default for nil and the kind's empty value for a node without an
// atom; the setters need a node with an atom ("Передан пустой указатель" otherwise).
long double ValAsFloat(const TCustomVal* node, long double deflt);
void ValSetFloat(TCustomVal* node, long double value);
std::string ValAsString(const TCustomVal* node, std::string_view deflt);
void ValSetString(TCustomVal* node, std::string_view value);
bool ValAsLogic(const TCustomVal* node, bool deflt);
void ValSetLogic(TCustomVal* node, bool value);
// The TOperation code.
uint8_t ValAsOperation(const TCustomVal* node, uint8_t deflt);
// The day number.
uint32_t ValAsDate(const TCustomVal* node, uint32_t deflt);
void ValSetDate(TCustomVal* node, uint32_t dayNumber);
// Seconds since midnight.
uint32_t ValAsTime(const TCustomVal* node, uint32_t deflt);
void ValSetTime(TCustomVal* node, uint32_t seconds);
// Seconds since 01.01.0001 00:00:00.
int64_t ValAsEvent(const TCustomVal* node, int64_t deflt);
void ValSetEvent(TCustomVal* node, int64_t seconds);
// ValAsFloat and ValAsLogic (default false) of a reference's node.
long double RefAsFloat(const TValRef* ref, long double deflt);
bool RefAsLogic(const TValRef* ref);

// --- The node for a physics ----------------------------------------------------------

// The node for a value of the type laid out so (array 0 or 1, list kind 0 to 2, method
// vmInside or vmOutside, complex vcSimple or vcInterval), with the type, method and
// complex in its header: for an array an array node without a point whose elements have
// the list kind; for list kind 1 an inner list over a new empty block of its own, for 2
// an outer list without a stored list (id 0); for an atomic type an atom node over a null
// atom of its kind (a range of it for complex 1); for a structure or class type kept
// outside an atom node over the empty data address (IDO 0). Every other combination
// raises and makes nothing.
std::unique_ptr<TCustomVal> CreateValByPhysics(TType* type, uint8_t array, uint8_t listKind,
                                               uint8_t method, uint8_t complex);
// CreateValByPhysics of the unpacked physics byte (foundation/ValuePhysic.h).
std::unique_ptr<TCustomVal> CreateValByPackedPhysics(TType* type, uint8_t physics);

}  // namespace zn
