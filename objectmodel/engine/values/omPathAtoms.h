// Attribute paths and data addresses.
//
// A path names a place inside an object: a sequence of steps, each an attribute and, for
// an array attribute, an element. A data address names a place in the store: the IDO of
// a stored object and a path into its embedded values. Data addresses are the values of
// reference attributes and the keys of object lists, so both raw layouts are a storage
// format (little-endian):
//
//   step (8 bytes)
//     0  u16  attribute number: an IDA of the object's type, or with flag 1 the
//             attribute's store index in that type
//     2  u8   flag: 0 the number is an IDA, 1 a store index
//     3  u8   reserved, written 0
//     4  i32  element index: 0 for a single value, 1-based for an array element
//
//   TAtomPath      the steps, step i at 8 x (i - 1); 8 x count bytes
//   TAtomDataAddr  0  u32  IDO, 0 for no object
//                  4  i32  relation word: tells apart several links to one object
//                          through a relation, 0 when unused
//                  8       the steps, step i at 8 x i; 8 + 8 x count bytes
//
// Texts: a path is its steps joined by "/", each the attribute number and, when the
// element is not 0, "." and the element ("3/4.2"); a data address is "IDO path", with
// " [relation]" behind it when the relation word is not 0 ("7 5/9.3 [2]").
//
// Order: IDO, relation word, step count, then per step the attribute number and the
// element index, all unsigned. Step flags never take part in the order, but they are
// part of the raw data, so SameData tells two such atoms apart.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "objectmodel/engine/values/omAtomValues.h"

namespace zn {

// One step of a path; its stored form writes the reserved byte as 0.
struct TPathStep {
  uint16_t Attr = 0;
  uint8_t Flag = 0;
  int32_t Elem = 0;

  bool operator==(const TPathStep&) const = default;
};

inline constexpr int32_t kPathStepSize = 8;
inline constexpr int32_t kDataAddrHeaderSize = 8;

// The base of the two path kinds: the steps behind a header of a fixed size, in one raw
// buffer that is the atom's raw data. Step numbers count from 1; a number outside
// 1..count raises EListError "List index out of bounds (%d)".
class TAtomCustomPath : public TAtomValue {
  ZN_ATOM_CLASS(TAtomCustomPath, TAtomValue)

 public:
  int32_t GetCount() const;

  // The path part: the step count, then the steps.
  uint8_t CompareData(const TAtomValue& other) const override;
  int32_t GetDataSize() const override { return static_cast<int32_t>(buffer_.size()); }
  const void* GetData() const override { return buffer_.data(); }
  // Copies the header and the whole steps of the block; the bytes of a last partial step
  // are dropped. Nil: a zero header and no steps.
  void WriteData(const void* data, int32_t size) override;

  virtual TPathStep GetLastStep() const;
  virtual int32_t GetLastElem() const;
  virtual uint16_t GetLastAttr() const;
  virtual TPathStep GetStep(int32_t index) const;
  virtual int32_t GetStepElem(int32_t index) const;
  virtual uint16_t GetStepAttr(int32_t index) const;
  virtual void SetLastStep(const TPathStep& step);
  virtual void SetLastElem(int32_t element);
  virtual void SetLastAttr(uint16_t attribute);
  // Keeps the first min(old, new) steps; added steps are all zero. A count above 0
  // clears the null flag; a negative count raises EListError.
  virtual void SetCount(int32_t count);
  virtual void SetStep(int32_t index, const TPathStep& step);
  virtual void SetStepElem(int32_t index, int32_t element);
  virtual void SetStepAttr(int32_t index, uint16_t attribute);
  // Appends the step; clears the null flag.
  virtual void AddStep(const TPathStep& step);
  virtual void AddStepOf(uint16_t attribute, int32_t element, uint8_t flag);
  // Raises "empty".
  virtual void UnsupportedStepOp(int32_t number);
  virtual void InsertStep(int32_t position, const TPathStep& step) = 0;
  // InsertStep of the step (attribute, element, flag 0).
  virtual void InsertStepOf(int32_t position, uint16_t attribute, int32_t element);

 protected:
  explicit TAtomCustomPath(int32_t headerSize);

  // The path text of the steps.
  std::string StepsText() const;
  // Replaces every step; clears the null flag.
  void SetSteps(const std::vector<TPathStep>& steps);
  uint8_t* HeaderBytes() { return buffer_.data(); }
  const uint8_t* HeaderBytes() const { return buffer_.data(); }

 private:
  // The place of step index, checked.
  uint8_t* StepBytes(int32_t index);
  const uint8_t* StepBytes(int32_t index) const;

  const int32_t headerSize_;
  // The header, then the steps; always headerSize_ + 8 x count bytes.
  std::vector<uint8_t> buffer_;
};

// An attribute path: steps only.
class TAtomPath : public TAtomCustomPath {
  ZN_ATOM_CLASS(TAtomPath, TAtomCustomPath)

 public:
  TAtomPath() : TAtomCustomPath(0) {}
  // One step per attribute id, flag 0, the element at the same position or 0 when the
  // element list is shorter. No ids give a null path without steps.
  static std::unique_ptr<TAtomPath> CreateSteps(const std::vector<uint16_t>& attributes,
                                                const std::vector<int32_t>& elements);

  bool GetIsEmpty() const override { return GetCount() == 0; }
  std::string GetAsString() const override { return StepsText(); }
  // Reads decimal attribute numbers separated by "/", each optionally followed by "."
  // and a decimal element index, and stops at the first character that does not
  // continue that form (so "abc" and "" give no steps). A "." without digits, or a
  // number too large for its field, raises EConvertError and keeps the old steps.
  void SetAsString(std::string_view text) override;
  // Puts the step in front of the first step, whatever the position.
  void InsertStep(int32_t position, const TPathStep& step) override;
};

// The address of a stored object (IDO, relation word) with a path into it. A new address
// is null and holds IDO 0, relation 0 and no steps.
class TAtomDataAddr : public TAtomCustomPath {
  ZN_ATOM_CLASS(TAtomDataAddr, TAtomCustomPath)

 public:
  TAtomDataAddr() : TAtomCustomPath(kDataAddrHeaderSize) {}
  // A non-null address of the object without steps.
  static std::unique_ptr<TAtomDataAddr> CreateIdo(uint32_t ido);

  uint32_t GetIdo() const;
  // Both setters clear the null flag.
  void SetIdo(uint32_t ido);
  int32_t GetLayer() const;
  void SetLayer(int32_t layer);

  // IDO, relation word, then the path part.
  uint8_t CompareData(const TAtomValue& other) const override;
  bool GetIsEmpty() const override { return GetIdo() == 0; }
  std::string GetAsString() const override;
  // The trimmed text is the IDO as a decimal integer (empty: 0); the steps go and the
  // relation word becomes 0. A text that is not one integer ("15 3/4") raises
  // EConvertError and changes nothing.
  void SetAsString(std::string_view text) override;
  // Raises "empty": an address only grows at its end.
  void InsertStep(int32_t position, const TPathStep& step) override;
};

// Clones checked to be of the kind (EInvalidCast otherwise); nullptr for nil.
std::unique_ptr<TAtomDataAddr> CloneAsDataAddr(const TAtomValue* atom);
std::unique_ptr<TAtomPath> CloneAsPath(const TAtomValue* atom);

// TAtomPath::CreateSteps as a plain function.
std::unique_ptr<TAtomPath> MakeAtomPath(const std::vector<uint16_t>& attributes,
                                        const std::vector<int32_t>& elements);

// The path of the access layer's callers, who name attributes by 32-bit IDAs: step i is
// (IDA i, element i), an element beyond the end of the element list being 0. An IDA that
// does not fit a step's 16-bit attribute number raises "IDA вне диапазона шага пути: <IDA>" and makes nothing.
std::unique_ptr<TAtomPath> AtomPathFromArrays(const std::vector<int32_t>& idas,
                                              const std::vector<int32_t>& elements);

// The attribute number and element index of step 1; 0 for nil and for no steps.
uint16_t PathFirstAttr(const TAtomCustomPath* path);
int32_t PathFirstElem(const TAtomCustomPath* path);

// Whether two addresses name the same place: equal atoms, or both given with the same
// IDO, step count and per step attribute number and element index (relation words and
// step flags aside). Two nils are the same place.
bool SameDataAddrPlace(const TAtomDataAddr* a, const TAtomDataAddr* b);

}  // namespace zn
