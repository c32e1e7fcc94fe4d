#include "objectmodel/engine/ValueEngine.h"

#include <cstring>
#include <typeinfo>
#include <utility>

#include "foundation/DataOperation.h"
#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/ValuePhysic.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/Rtti.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/ArrayValues.h"
#include "objectmodel/engine/ListValues.h"
#include "objectmodel/engine/OuterListValues.h"
#include "objectmodel/engine/omTypeAtoms.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {

namespace {

constinit TUnitLog gLog("ValueEngine");

[[noreturn]] void RaiseNoAtom() {
  RaiseError("Передан пустой указатель"_cp);
}

// The node as an atom node; EInvalidCast for another kind. The node answers itself
// (a virtual call), which costs far less than a cast search on every value read.
const TAtomVal& AsAtomVal(const TCustomVal& node) {
  const TAtomVal* atom = node.AsAtomNode();
  if (atom == nullptr) throw EInvalidCast();
  return *atom;
}

// The node's atom as the kind T: nil for a node without an atom; EInvalidCast for
// another kind of node or atom.
template <typename T>
T* AtomOfKind(const TCustomVal& node) {
  TAtomValue* atom = AsAtomVal(node).GetAtom();
  if (atom == nullptr) return nullptr;
  if (!atom->InheritsFrom(T::StaticClass())) throw EInvalidCast();
  return static_cast<T*>(atom);
}

// The atom of kind T that a setter writes: the node must have one.
template <typename T>
T& SettableAtom(TCustomVal* node) {
  if (node == nullptr) RaiseNoAtom();
  T* atom = AtomOfKind<T>(*node);
  if (atom == nullptr) RaiseNoAtom();
  return *atom;
}

// A getter: deflt for nil, the kind's empty value without an atom, else the value.
template <typename T, typename V, typename Get>
V GetAs(const TCustomVal* node, V deflt, Get get) {
  if (node == nullptr) return deflt;
  const T* atom = AtomOfKind<T>(*node);
  return atom != nullptr ? get(*atom) : V{};
}

// The atom of an atomic type's kind; a type outside a declaration has no kind known.
// A simple atom of a type that stands at its own IDT in its declaration is of the class
// the type carries, the one CreateAtomOfType finds there: made at once, since every value
// read and every target's new value goes through here. Other cases take the lookup.
std::unique_ptr<TAtomValue> AtomOfAtomicType(const TType& type, uint8_t complex, int32_t size,
                                             const void* data) {
  if (complex == 0)
    if (const TAtomClass* atomClass = ListedAtomClass(type))
      return atomClass->CreateWithData(data, size);
  if (type.Declaration() == nullptr) RaiseError("AtomValueClass = nil");
  return CreateAtomOfType(*type.Declaration(), type.IDT, complex, size, data);
}

std::string MethodName(TValMethod method) {
  switch (method) {
    case vmInside:
      return "vmInside";
    case vmOutside:
      return "vmOutside";
  }
  return std::to_string(static_cast<int>(method));
}

std::string ComplexName(TValComplex complex) {
  switch (complex) {
    case vcSimple:
      return "vcSimple";
    case vcInterval:
      return "vcInterval";
  }
  return std::to_string(static_cast<int>(complex));
}

}  // namespace

void RegisterValueEngine() {
  gLog.Open();
}

void UnregisterValueEngine() {
  gLog.Close();
}

void ValueEngineLog(std::string_view text) {
  gLog.WriteOrByName(text);
}

// --- TAtomValImpl --------------------------------------------------------------------

std::unique_ptr<TAtomValImpl> TAtomValImpl::CreateCopy(const TAtomValue* atom, TType* type) {
  return Create(TAtomValue::Clone(atom), type);
}

void TAtomValImpl::ReadFromPoint(THDSPoint& point, std::unique_ptr<THDSPoint>*) {
  if (atom_ == nullptr) RaiseNoAtom();
  int32_t size = 0;
  const void* data = point.ReadRaw(size);
  atom_->SetData(data, size);
  const uint8_t fill = point.GetFill();
  atom_->SetNullFlag(fill == vsNeverWritten || fill == vsEmpty);
}

void TAtomValImpl::WriteToPoint(THDSPoint& point) {
  const void* data = TAtomValue::SafeData(atom_.get());
  const int32_t size = TAtomValue::SafeDataSize(atom_.get());
  const bool hasData = data != nullptr && size > 0;
  point.WriteRawState(hasData ? data : nullptr, hasData ? size : 0, hasData ? vsFilled : vsEmpty);
}

std::string TAtomValImpl::GetText() const {
  return atom_ != nullptr ? atom_->GetAsString() : std::string();
}

std::string TAtomValImpl::GetDisplayText() const {
  return atom_ != nullptr ? atom_->GetDisplayText() : std::string();
}

void TAtomValImpl::SetText(std::string_view text) {
  if (atom_ == nullptr) RaiseNoAtom();
  atom_->SetAsString(text);
}

void TAtomValImpl::Detach() {
  TAtomValue::SetNull(atom_.get());
}

void TAtomValImpl::Clear() {
  TAtomValue::SetNull(atom_.get());
}

bool TAtomValImpl::IsNull() const {
  return atom_ == nullptr || atom_->IsNull();
}

bool TAtomValImpl::IsEmpty() const {
  return TAtomValue::IsNullOrEmpty(atom_.get());
}

void TAtomValImpl::Assign(const TCustomVal& source, bool) {
  const TAtomVal& other = AsAtomVal(source);
  std::unique_ptr<TAtomValue> atom = TAtomValue::Clone(other.GetAtom());
  AssignHeader(source);
  atom_ = std::move(atom);
}

std::unique_ptr<TCustomVal> TAtomValImpl::NewInstance() const {
  return std::make_unique<TAtomValImpl>();
}

void TAtomValImpl::ApplyPrecision(uint16_t precision) {
  if (atom_ != nullptr && !atom_->IsNull()) atom_->ApplyPrecision(precision);
}

namespace {

// TAtomFloat::SameData of two atoms exactly of the number kind without its virtual calls:
// the null flags agree, and two values have the same 10 bytes. The flag is the base's,
// which the number kind does not redefine.
bool SameExactFloats(const TAtomFloat& a, const TAtomFloat& b) {
  const bool null = a.TAtomValue::GetIsNull();
  if (null != b.TAtomValue::GetIsNull()) return false;
  if (null) return true;
  const long double x = a.GetValue();
  const long double y = b.GetValue();
  return SameFloat80(&x, &y);
}

}  // namespace

TAtomEquality TAtomValImpl::CompareEqual(const TAtomVal& other) const {
  const TAtomValue* theirs = other.GetAtom();
  if (atom_ == nullptr || theirs == nullptr) return atom_.get() == theirs ? aeEqual : aeNotEqual;
  // Two numbers, the commonest pair of the wave's change test.
  // An atom that is not surely of exactly the number kind takes the general way.
  if (IsSurelyExactly<TAtomFloat>(*atom_) && IsSurelyExactly<TAtomFloat>(*theirs))
    return SameExactFloats(static_cast<const TAtomFloat&>(*atom_),
                           static_cast<const TAtomFloat&>(*theirs))
               ? aeEqual
               : aeNotEqual;
  if (!TAtomValue::CheckSameClass(atom_.get(), theirs, false)) return aeUndetermined;
  // IsEqual's own class test has just been made.
  return atom_->SameData(*theirs) ? aeEqual : aeNotEqual;
}

uint8_t TAtomValImpl::Compare(const TAtomVal& other) const {
  return TAtomValue::Compare(atom_.get(), other.GetAtom());
}

bool TAtomValImpl::CompareOp(uint8_t operation, const TAtomVal& other) const {
  return TAtomValue::CompareOp(atom_.get(), operation, other.GetAtom());
}

bool TAtomValImpl::IsEqual(const TAtomVal& other) const {
  return CompareOp(coEqual, other);
}

long double TAtomValImpl::GetFloat() const {
  return ValAsFloat(this, 0);
}

std::string TAtomValImpl::GetString() const {
  return ValAsString(this, "");
}

// --- Atoms of nodes ------------------------------------------------------------------

TAtomValue* GetAtomOf(const TCustomVal* node) {
  return node != nullptr ? AsAtomVal(*node).GetAtom() : nullptr;
}

TAtomValue* GetAtomOfOrNil(const TCustomVal* node) {
  const TAtomVal* atomNode = node != nullptr ? node->AsAtomNode() : nullptr;
  return atomNode != nullptr ? atomNode->GetAtom() : nullptr;
}

std::unique_ptr<TAtomVal> CreateAtomValOf(TType* type, std::unique_ptr<TAtomValue> atom,
                                          TValComplex complex) {
  std::unique_ptr<TAtomValImpl> node = TAtomValImpl::Create(std::move(atom), type);
  node->SetComplex(complex);
  return node;
}

std::unique_ptr<TAtomValue> CreateTypeAtom(const TType* type, uint8_t complex, const void* data,
                                           int32_t size) {
  // External data is an atom of its own class too, not a reference.
  if (type != nullptr && (type->isAtom() || type->Kind == tkExternal))
    return AtomOfAtomicType(*type, complex, size, data);
  return TAtomValue::CreateWithData(TAtomDataAddr::StaticClass(), data, size);
}

std::unique_ptr<TAtomVal> CreateAtomValOfType(TType* type, uint8_t complex, const void* data,
                                              int32_t size) {
  return TAtomValImpl::Create(CreateTypeAtom(type, complex, data, size), type);
}

void ApplyValPrecision(TCustomVal* node, uint16_t precision) {
  if (auto* atomNode = dynamic_cast<TAtomVal*>(node)) atomNode->ApplyPrecision(precision);
}

// --- Nodes in general ----------------------------------------------------------------

std::string AsText(const TCustomVal* node) {
  return node != nullptr ? node->GetText() : std::string();
}

std::string DisplayTextOf(const TCustomVal* node) {
  return node != nullptr ? node->GetDisplayText() : std::string();
}

void LoadFromText(TCustomVal& node, std::string_view text) {
  node.SetText(text);
}

void LoadFromPoint(TCustomVal& node, std::unique_ptr<THDSPoint>& point, bool take) {
  if (point == nullptr) RaiseError("Передан пустой указатель"_cp);
  if (!take) {
    node.ReadFromPoint(*point, nullptr);
    return;
  }
  // The point goes with the call however it ends, unless the node kept it.
  std::unique_ptr<THDSPoint> taken = std::move(point);
  node.ReadFromPoint(*taken, &taken);
}

void SaveToPoint(TCustomVal& node, THDSPoint& point) {
  node.WriteToPoint(point);
}

std::unique_ptr<TValRef> MakeRef(TCustomVal* node, bool owned) {
  return std::make_unique<TValRef>(node, owned);
}

bool IsNullVal(const TCustomVal* node) {
  return node == nullptr || node->IsNull();
}

void DetachVal(TCustomVal* node) {
  if (node != nullptr) node->Detach();
}

std::unique_ptr<TSingleVal> CloneSingle(const TCustomVal* node) {
  std::unique_ptr<TCustomVal> copy = TCustomVal::Clone(node, false);
  if (copy == nullptr) return nullptr;
  auto* single = dynamic_cast<TSingleVal*>(copy.get());
  if (single == nullptr) throw EInvalidCast();
  copy.release();
  return std::unique_ptr<TSingleVal>(single);
}

std::string ValDebugText(const TCustomVal* node, bool shortText) {
  if (node == nullptr) return "[nil]";
  if (shortText) return node->GetText();
  const TType* type = node->GetType();
  return std::string(node->ClassName()) + "/" + (type != nullptr ? type->Name : "Type=nil") + "/" +
         MethodName(node->GetMethod()) + "/" + ComplexName(node->GetComplex()) + "/val ... " +
         node->GetText();
}

std::string ValRefDebugText(const TValRef* ref, bool shortText) {
  if (ref == nullptr) return "[nil]";
  return std::string(ref->IsOwned() ? "/owned/ ref: " : "/not owned/ref: ") +
         ValDebugText(ref->GetVal(), shortText);
}

// --- Typed accessors -----------------------------------------------------------------

long double ValAsFloat(const TCustomVal* node, long double deflt) {
  return GetAs<TAtomFloat>(node, deflt, [](const TAtomFloat& a) { return a.GetValue(); });
}

void ValSetFloat(TCustomVal* node, long double value) {
  SettableAtom<TAtomFloat>(node).SetValue(value);
}

std::string ValAsString(const TCustomVal* node, std::string_view deflt) {
  return GetAs<TAtomString>(node, std::string(deflt),
                            [](const TAtomString& a) { return a.GetValue(); });
}

void ValSetString(TCustomVal* node, std::string_view value) {
  SettableAtom<TAtomString>(node).SetValue(value);
}

bool ValAsLogic(const TCustomVal* node, bool deflt) {
  return GetAs<TAtomLogic>(node, deflt, [](const TAtomLogic& a) { return a.GetValue(); });
}

void ValSetLogic(TCustomVal* node, bool value) {
  SettableAtom<TAtomLogic>(node).SetValue(value);
}

uint8_t ValAsOperation(const TCustomVal* node, uint8_t deflt) {
  return GetAs<TAtomOperation>(node, deflt, [](const TAtomOperation& a) {
    return static_cast<const TIntegerAtom<uint8_t>&>(a).GetValue();
  });
}

uint32_t ValAsDate(const TCustomVal* node, uint32_t deflt) {
  return GetAs<TAtomDate>(node, deflt, [](const TAtomDate& a) { return a.GetValue(); });
}

void ValSetDate(TCustomVal* node, uint32_t dayNumber) {
  SettableAtom<TAtomDate>(node).SetValue(dayNumber);
}

uint32_t ValAsTime(const TCustomVal* node, uint32_t deflt) {
  return GetAs<TAtomTime>(node, deflt, [](const TAtomTime& a) { return a.GetValue(); });
}

void ValSetTime(TCustomVal* node, uint32_t seconds) {
  SettableAtom<TAtomTime>(node).SetValue(seconds);
}

int64_t ValAsEvent(const TCustomVal* node, int64_t deflt) {
  return GetAs<TAtomEvent>(node, deflt, [](const TAtomEvent& a) { return a.GetValue(); });
}

void ValSetEvent(TCustomVal* node, int64_t seconds) {
  SettableAtom<TAtomEvent>(node).SetValue(seconds);
}

long double RefAsFloat(const TValRef* ref, long double deflt) {
  return ValAsFloat(TValRef::GetVal(ref), deflt);
}

bool RefAsLogic(const TValRef* ref) {
  return ValAsLogic(TValRef::GetVal(ref), false);
}

// --- The node for a physics ----------------------------------------------------------

std::unique_ptr<TCustomVal> CreateValByPhysics(TType* type, uint8_t array, uint8_t listKind,
                                               uint8_t method, uint8_t complex) {
  std::unique_ptr<TCustomVal> node;
  if (array == 1) {
    auto arrayNode = std::make_unique<TArrayVal>();
    arrayNode->ListKind = listKind;
    node = std::move(arrayNode);
  } else if (array != 0) {
    CaseOutOfRange("Struct");
  } else if (listKind == 1) {
    node = TInnerListValImpl::CreateEmpty();
  } else if (listKind == 2) {
    node = TOuterListValImpl::CreateOfId(0);
  } else if (listKind != 0) {
    CaseOutOfRange("AElem");
  } else if (type != nullptr && (type->isAtom() || type->Kind == tkExternal)) {
    // External data (pictures among them) is held in atoms as well.
    node = TAtomValImpl::Create(AtomOfAtomicType(*type, complex, 0, nullptr), type);
  } else {
    if (type == nullptr || !type->isStruct())
      IfElseOutOfRange("AAType.isAtom, AAType.isStruct, ... ");
    switch (method) {
      case vmInside:
        IfElseOutOfRange("vmInside: точка не реализована. М.б. и не должна быть реализована"_cp);
      case vmOutside:
        node = TAtomValImpl::Create(TAtomDataAddr::CreateIdo(0), type);
        break;
      default:
        CaseOutOfRange("AMethod");
    }
  }
  node->SetType(type);
  node->SetMethod(static_cast<TValMethod>(method));
  node->SetComplex(static_cast<TValComplex>(complex));
  return node;
}

std::unique_ptr<TCustomVal> CreateValByPackedPhysics(TType* type, uint8_t physics) {
  const TPhysics parts = UnpackPhysics(physics);
  return CreateValByPhysics(type, parts.IsArray ? 1 : 0, parts.ListKind,
                            parts.IsOuter ? vmOutside : vmInside,
                            parts.Fourth ? vcInterval : vcSimple);
}

}  // namespace zn
