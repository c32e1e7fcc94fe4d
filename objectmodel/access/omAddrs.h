// Entity addresses: types, attributes (with a path and an element), sockets, forms,
// data objects and variables named by numbers. They are values (TCustomValue): compared,
// cloned and stored in value blocks in a fixed form, and rebuilt from a cell by the
// value-class registry through their kind byte.
//
// Stored form (after the cell header and the kind byte; integers 32-bit little-endian;
// each class writes its base's part first):
//   TOMAddr          L, then the L bytes of Text (no terminator)
//   TOMPathAddr      N (8-bit step count, at most 255), then N steps of IDA, Elem
//   TOMTypeAddr  1   IDT
//   TOMAttrAddr  2   IDA, Elem
//   TOMSocketAddr 3  nothing more (IDS is not stored)
//   TOMFormAddrOld 4 IDT, Index
//   TOMDObjAddr  5   ObjTypeId, S, then the S raw bytes of the data address (0: none)
//   TOMVarAddr   6   VarId
//   TOMFormAddr 10   IDT, then the 16 GUID bytes (32-bit, 16-bit, 16-bit, 8 bytes)
// Reading sets IsText to L > 0: an address stored with a text is a text address, which
// keeps its numbers but which every lookup refuses. IsText and Text never take part in
// equality. Validity (IsValid) does not look into the declaration.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Values.h"
#include "foundation/platform/Guid.h"

namespace zn {

class TAtomDataAddr;
class TAttrAddr;
class TSocketAddr;
class TTypeAddr;
class TOMTypeAddr;
class TOMAttrAddr;
class TOMVarAddr;

class TOMAddr : public TCustomValue {
  ZN_CLASS(TOMAddr, TCustomValue)

 public:
  // Whether the address exists, is not a text address and has a target.
  static bool IsValid(const TOMAddr* addr);

  std::string GetText() const override = 0;
  int32_t DataSize() const override;
  void WriteTo(TValueCursor& cursor) const override;
  void ReadFrom(TValueCursor& cursor) override;
  void Assign(const TCustomValue& source) override;
  virtual bool HasTarget() const = 0;

  bool IsText = false;
  std::string Text;
};

struct TOMAddrStep {
  int32_t IDA = 0;
  int32_t Elem = 0;  // 0: no element
};

inline bool SameStep(const TOMAddrStep& a, const TOMAddrStep& b) {
  return a.IDA == b.IDA && a.Elem == b.Elem;
}

class TOMPathAddr : public TOMAddr {
  ZN_CLASS(TOMPathAddr, TOMAddr)

 public:
  static constexpr int32_t kMaxSteps = 255;

  int32_t DataSize() const override;
  void WriteTo(TValueCursor& cursor) const override;
  void ReadFrom(TValueCursor& cursor) override;
  void Assign(const TCustomValue& source) override;
  bool IsEqual(const TCustomValue& other) const override;

  int32_t StepCount() const { return static_cast<int32_t>(steps_.size()); }
  // From 1; the step itself, so that callers may change it in place.
  TOMAddrStep& GetStep(int32_t n);
  const TOMAddrStep& GetStep(int32_t n) const;
  // More than 255 steps raise "Слишком много шагов пути".
  void AddStep(int32_t ida, int32_t elem);
  // Grows with zero steps or cuts.
  void SetStepCount(int32_t n);
  // "A=%d" per step, ":%d" for an element, joined by ", ".
  std::string PathText() const;

 private:
  std::vector<TOMAddrStep> steps_;
};

class TOMTypeAddr : public TOMPathAddr {
  ZN_VALUE_CLASS(TOMTypeAddr, TOMPathAddr, 1)

 public:
  TOMTypeAddr() = default;
  explicit TOMTypeAddr(int32_t idt) : IDT(idt) {}
  static std::unique_ptr<TOMTypeAddr> CreateFromMeta(const TTypeAddr& meta);

  std::string GetText() const override;
  int32_t DataSize() const override;
  void WriteTo(TValueCursor& cursor) const override;
  void ReadFrom(TValueCursor& cursor) override;
  void Assign(const TCustomValue& source) override;
  bool IsEqual(const TCustomValue& other) const override;
  bool HasTarget() const override { return IDT != 0; }

  // The metadata address of IDT and the steps' IDAs (elements dropped).
  std::unique_ptr<TTypeAddr> ToMetaAddr() const;

  int32_t IDT = 0;

 protected:
  // The IDT text with the path: "IDT=%d" and ", [path]" when there is a path.
  std::string IdtAndPath() const;
  void FillFromMeta(const TTypeAddr& meta);
};

class TOMAttrAddr : public TOMTypeAddr {
  ZN_VALUE_CLASS(TOMAttrAddr, TOMTypeAddr, 2)

 public:
  TOMAttrAddr() = default;
  TOMAttrAddr(int32_t idt, int32_t elem, int32_t ida) : TOMTypeAddr(idt), IDA(ida), Elem(elem) {}
  static std::unique_ptr<TOMAttrAddr> CreateFromMeta(const TAttrAddr& meta);

  std::string GetText() const override;
  int32_t DataSize() const override;
  void WriteTo(TValueCursor& cursor) const override;
  void ReadFrom(TValueCursor& cursor) override;
  void Assign(const TCustomValue& source) override;
  bool IsEqual(const TCustomValue& other) const override;
  bool HasTarget() const override { return TOMTypeAddr::HasTarget() && IDA != 0; }

  std::unique_ptr<TAttrAddr> ToMetaAddr() const;
  int32_t FullStepCount() const { return StepCount() + 1; }
  // Step n for n <= StepCount, otherwise (IDA, Elem) of the address itself.
  TOMAddrStep GetFullStep(int32_t n) const;
  void SetElem(int32_t elem) { Elem = elem; }

  int32_t IDA = 0;
  int32_t Elem = 0;
};

class TOMSocketAddr : public TOMAttrAddr {
  ZN_VALUE_CLASS(TOMSocketAddr, TOMAttrAddr, 3)

 public:
  TOMSocketAddr() = default;
  TOMSocketAddr(int32_t idt, int32_t ids, int32_t ida) : TOMAttrAddr(idt, 0, ida), IDS(ids) {}
  static std::unique_ptr<TOMSocketAddr> CreateFromMeta(const TSocketAddr& meta);

  void Assign(const TCustomValue& source) override;
  bool HasTarget() const override { return TOMAttrAddr::HasTarget() && IDS != 0; }
  std::unique_ptr<TSocketAddr> ToMetaAddr() const;

  int32_t IDS = 0;
};

// The older form address, only read back from stored data.
class TOMFormAddrOld : public TOMAddr {
  ZN_VALUE_CLASS(TOMFormAddrOld, TOMAddr, 4)

 public:
  std::string GetText() const override;
  int32_t DataSize() const override;
  void WriteTo(TValueCursor& cursor) const override;
  void ReadFrom(TValueCursor& cursor) override;
  void Assign(const TCustomValue& source) override;
  bool IsEqual(const TCustomValue& other) const override;
  bool HasTarget() const override { return IDT != 0 && Index != 0; }

  int32_t IDT = 0;
  int32_t Index = 0;
};

class TOMDObjAddr : public TOMAddr {
  ZN_VALUE_CLASS(TOMDObjAddr, TOMAddr, 5)

 public:
  TOMDObjAddr();
  ~TOMDObjAddr() override;
  static std::unique_ptr<TOMDObjAddr> CreateByID(uint32_t ido);
  static std::unique_ptr<TOMDObjAddr> CreateByAddr(std::unique_ptr<TAtomDataAddr> addr);

  std::string GetText() const override;
  int32_t DataSize() const override;
  void WriteTo(TValueCursor& cursor) const override;
  void ReadFrom(TValueCursor& cursor) override;
  void Assign(const TCustomValue& source) override;
  // The other must be a data-object address (EInvalidCast otherwise).
  bool IsEqual(const TCustomValue& other) const override;
  bool HasTarget() const override;

  // The held data address, made empty first when there is none.
  TAtomDataAddr& GetDataAddr();
  void SetDataAddr(std::unique_ptr<TAtomDataAddr> addr);

  int32_t ObjTypeId = 0;  // 0 when not known

 private:
  std::unique_ptr<TAtomDataAddr> dataAddr_;
};

class TOMVarAddr : public TOMAddr {
  ZN_VALUE_CLASS(TOMVarAddr, TOMAddr, 6)

 public:
  TOMVarAddr() = default;
  explicit TOMVarAddr(int32_t varId) : VarId(varId) {}

  std::string GetText() const override;
  bool IsEmpty() const override { return VarId == 0; }
  int32_t DataSize() const override;
  void WriteTo(TValueCursor& cursor) const override;
  void ReadFrom(TValueCursor& cursor) override;
  void Assign(const TCustomValue& source) override;
  bool IsEqual(const TCustomValue& other) const override;
  bool HasTarget() const override { return VarId != 0; }

  int32_t VarId = 0;
};

class TOMFormAddr : public TOMAddr {
  ZN_VALUE_CLASS(TOMFormAddr, TOMAddr, 10)

 public:
  TOMFormAddr() = default;
  TOMFormAddr(int32_t idt, const TGUID& guid) : IDT(idt), GUID(guid) {}

  std::string GetText() const override;
  int32_t DataSize() const override;
  void WriteTo(TValueCursor& cursor) const override;
  void ReadFrom(TValueCursor& cursor) override;
  void Assign(const TCustomValue& source) override;
  bool IsEqual(const TCustomValue& other) const override;
  bool HasTarget() const override;

  int32_t IDT = 0;
  TGUID GUID;
};

// Where the debug texts of type, attribute and variable addresses get the texts of the
// entities they name: the access object, once it exists. Without a source the entity
// part of a text is empty.
class TAddrTextSource {
 public:
  virtual ~TAddrTextSource() = default;
  virtual std::string TypeText(const TOMTypeAddr& addr) = 0;
  virtual std::string AttrText(const TOMAttrAddr& addr) = 0;
  virtual std::string VarName(const TOMVarAddr& addr) = 0;
};
void SetAddrTextSource(TAddrTextSource* source);

// The seven address classes join the value-class registry.
void RegisterAddrs();

}  // namespace zn
