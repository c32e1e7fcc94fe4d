// Small fakes of the engine's value nodes for the declarations' tests: an atom node, a
// structure with its data address, inner and outer lists of (key, data) elements with
// insert and find-and-delete, and a factory that makes points over cell objects and
// inner lists. Every fake node counts itself, so that a test sees what is freed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omEngineFactory.h"
#include "objectmodel/declarations/tests/CellObjPoint.h"
#include "objectmodel/engine/values/ValueEngine.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn::test {

// The fake nodes alive.
inline int32_t& LiveFakeNodes() {
  static int32_t count = 0;
  return count;
}

struct TNodeCount {
  TNodeCount() { ++LiveFakeNodes(); }
  TNodeCount(const TNodeCount&) { ++LiveFakeNodes(); }
  ~TNodeCount() { --LiveFakeNodes(); }
};

// Points are the engine's: the fakes are never read from or written to one.
template <typename Base>
class TFakeNode : public Base {
 public:
  void ReadFromPoint(THDSPoint&, std::unique_ptr<THDSPoint>*) override {
    RaiseError("fake node: no storage point");
  }
  void WriteToPoint(THDSPoint&) override { RaiseError("fake node: no storage point"); }
};

// An atom node owning its atom (nil allowed).
class TFakeAtomVal : public TFakeNode<TAtomVal> {
 public:
  explicit TFakeAtomVal(std::unique_ptr<TAtomValue> atom) : atom_(std::move(atom)) {}
  std::unique_ptr<TCustomVal> NewInstance() const override {
    return std::make_unique<TFakeAtomVal>(nullptr);
  }
  void Assign(const TCustomVal& source, bool deep) override {
    TAtomVal::Assign(source, deep);
    atom_ = TAtomValue::Clone(CheckedCast<TAtomVal>(source).GetAtom());
  }
  std::string GetText() const override { return atom_ != nullptr ? atom_->GetAsString() : ""; }
  TAtomValue* GetAtom() const override { return atom_.get(); }
  void SetAtom(std::unique_ptr<TAtomValue> atom) override { atom_ = std::move(atom); }
  std::unique_ptr<TAtomValue> ExtractAtom() override { return std::move(atom_); }
  bool IsNull() const override { return atom_ == nullptr || atom_->IsNull(); }
  void ApplyPrecision(uint16_t precision) override {
    if (atom_ != nullptr && !atom_->IsNull()) atom_->ApplyPrecision(precision);
  }
  // Atoms of different classes cannot be told apart.
  TAtomEquality CompareEqual(const TAtomVal& other) const override {
    const TAtomValue* theirs = other.GetAtom();
    if (atom_ == nullptr || theirs == nullptr) return atom_.get() == theirs ? aeEqual : aeNotEqual;
    if (!TAtomValue::CheckSameClass(atom_.get(), theirs, false)) return aeUndetermined;
    return atom_->IsEqual(theirs) ? aeEqual : aeNotEqual;
  }

 private:
  std::unique_ptr<TAtomValue> atom_;
  TNodeCount count_;
};

inline std::unique_ptr<TFakeAtomVal> StrVal(std::string_view text) {
  return std::make_unique<TFakeAtomVal>(TAtomString::CreateValue(std::string(text)));
}
inline std::unique_ptr<TFakeAtomVal> NullStrVal() {
  return std::make_unique<TFakeAtomVal>(std::make_unique<TAtomString>());
}

// A structure: its type (not owned) and its data address.
class TFakeStruct : public TFakeNode<TStructVal> {
 public:
  explicit TFakeStruct(TType* type, uint32_t ido = 0)
      : addr_(ido != 0 ? TAtomDataAddr::CreateIdo(ido) : nullptr) {
    SetType(type);
  }
  std::unique_ptr<TCustomVal> NewInstance() const override {
    return std::make_unique<TFakeStruct>(nullptr);
  }
  void Assign(const TCustomVal& source, bool deep) override {
    TStructVal::Assign(source, deep);
    addr_ = CloneAsDataAddr(CheckedCast<TStructVal>(source).GetAddr());
  }
  std::string GetText() const override { return "struct"; }
  const TAtomDataAddr* GetAddr() const override { return addr_.get(); }

 private:
  std::unique_ptr<TAtomDataAddr> addr_;
  TNodeCount count_;
};

// The elements of a fake list: (key, data) atoms, copies owned by the list.
struct TFakeElement {
  std::unique_ptr<TAtomValue> Key;
  std::unique_ptr<TAtomValue> Data;
};

inline bool SameAtom(const TAtomValue* a, const TAtomValue* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return TAtomValue::CheckSameClass(a, b, false) && a->IsEqual(b);
}

// The list behaviour shared by the inner and the outer fake.
template <typename Base>
class TFakeListOf : public TFakeNode<Base> {
 public:
  std::string GetText() const override {
    std::string text;
    for (const TFakeElement& e : elements_) {
      if (!text.empty()) text += ",";
      text += (e.Key != nullptr ? e.Key->GetAsString() : "-") + "=" +
              (e.Data != nullptr ? e.Data->GetAsString() : "-");
    }
    return text;
  }
  int32_t Count() const override { return static_cast<int32_t>(elements_.size()); }
  void FindAndDelete(const TAtomValue* key, const TAtomValue* data, bool mustExist) override {
    for (auto it = elements_.begin(); it != elements_.end(); ++it)
      if (SameAtom(it->Key.get(), key) && SameAtom(it->Data.get(), data)) {
        elements_.erase(it);
        return;
      }
    if (mustExist) RaiseError("элемент не найден"_cp);
  }
  void Insert(const TAtomValue* key, const TAtomValue* data) override {
    elements_.push_back({TAtomValue::Clone(key), TAtomValue::Clone(data)});
  }
  const std::vector<TFakeElement>& Elements() const { return elements_; }
  // No cursor: the code under these tests reaches the elements through Elements.
  TAtomValue* GetValueAtom() override { NoCursor(); }
  TAtomValue* GetKeyAtom() override { NoCursor(); }
  int32_t GetPosition() const override { NoCursor(); }
  void Add(const TAtomValue*, const TAtomValue*) override { NoCursor(); }
  void DeleteCurrent() override { NoCursor(); }
  bool Find(uint8_t, const TAtomValue*, const TAtomValue*) override { NoCursor(); }
  int32_t Move(int32_t) override { NoCursor(); }
  void First() override { NoCursor(); }
  void Last() override { NoCursor(); }
  void PushPosition() override { NoCursor(); }
  void PopPosition() override { NoCursor(); }

 protected:
  [[noreturn]] static void NoCursor() { RaiseError("fake list: no cursor"); }
  void CopyFrom(const TListVal& source) {
    const auto* list = dynamic_cast<const TFakeListOf<TInnerListVal>*>(&source);
    const auto* outer = dynamic_cast<const TFakeListOf<TOuterListVal>*>(&source);
    const std::vector<TFakeElement>& elements =
        list != nullptr ? list->Elements() : outer->Elements();
    for (const TFakeElement& e : elements) Insert(e.Key.get(), e.Data.get());
  }

 private:
  std::vector<TFakeElement> elements_;
  TNodeCount count_;
};

class TFakeInnerList : public TFakeListOf<TInnerListVal> {
 public:
  std::unique_ptr<TCustomVal> NewInstance() const override {
    return std::make_unique<TFakeInnerList>();
  }
  void Assign(const TCustomVal& source, bool deep) override {
    TInnerListVal::Assign(source, deep);
    CopyElementsFrom(CheckedCast<TFakeInnerList>(source));
  }
  void CopyElementsFrom(const TListVal& source) override { CopyFrom(source); }
};

class TFakeOuterList : public TFakeListOf<TOuterListVal> {
 public:
  std::unique_ptr<TCustomVal> NewInstance() const override {
    return std::make_unique<TFakeOuterList>();
  }
  void Assign(const TCustomVal& source, bool deep) override {
    TOuterListVal::Assign(source, deep);
    const auto& other = CheckedCast<TFakeOuterList>(source);
    CopyFrom(other);
    Stamp = other.Stamp;
  }
  uint32_t GetChangeStamp() const override { return Stamp; }
  uint32_t Stamp = 0;
};

// Points over cell objects and fake inner lists.
class TFakeEngineFactory : public TCellObjPointFactory {
 public:
  std::unique_ptr<TInnerListVal> NewInnerList() override {
    return std::make_unique<TFakeInnerList>();
  }
};

// Installs a fake factory while it lives.
class TFakeFactoryScope {
 public:
  TFakeFactoryScope() { SetEngineFactory(&factory_); }
  ~TFakeFactoryScope() { SetEngineFactory(nullptr); }

 private:
  TFakeEngineFactory factory_;
};

}  // namespace zn::test
