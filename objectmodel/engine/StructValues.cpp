/*
 * Moves over stored objects and reads and writes their attributes through one value that holds a
 * data point, an address and a type. A value starts at an object's root, found by its ido, and
 * follows a path one step at a time; each step moves the point and the address together and then
 * resolves the type from the new position. The type has to be known before an attribute is reached
 * through its store, so the class itself is read straight from the point. Reference attributes
 * restart the value at another object, while embedded objects keep it inside the same one. Methods
 * that look ahead work on a copy, so the value they are called on stays where it is.
 */
#include "objectmodel/engine/StructValues.h"

#include <cmath>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omModifier.h"
#include "objectmodel/declarations/omSessionContext.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omValueAccess.h"
#include "objectmodel/engine/storage/omStoreFunctional.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {

namespace {

// Attribute ids that ReadStoredType and ReadDeletedFlag read straight from the point, without
// looking the attribute up in a type.
constexpr int32_t kClassAttr = 1;
constexpr int32_t kDeletedAttr = 2;

// The platform's Boolean text.
std::string BoolText(uint8_t flag) {
  // Any nonzero byte prints as -1, so flags 1 and 255 give the same text.
  return flag != 0 ? "-1" : "0";
}

// The type of the object at the address, for the transaction errors' texts.
std::string ObjectTypeName(const TAtomDataAddr& object) {
  // Only the ido is used, so an address with steps still yields the class of the whole object, not
  // that of the embedded part.
  std::unique_ptr<TStructValImpl> value = TStructValImpl::CreateByIdo(object.GetIdo());
  return NameOf(value->GetType());
}

}  // namespace

// Throws on every call. StepInto relies on this: its switch has no break after the call, and
// control would otherwise run on into the pending case.
void RaiseTransactError(std::string_view message) {
  throw ETransactError(message, 0, 0, nullptr, nullptr);
}

// Null when the thread has no session context. ReadStoredType then finds no class, and ResolveType
// sets a null type.
TDeclaration* ThreadDeclaration() {
  TSessionContext* context = CurrentSessionContext();
  return context != nullptr ? context->GetDeclaration() : nullptr;
}

// --- Construction --------------------------------------------------------------------

TStructValImpl::TStructValImpl() : addr_(std::make_unique<TAtomDataAddr>()) {}

TStructValImpl::~TStructValImpl() = default;

std::unique_ptr<TStructValImpl> TStructValImpl::CreateByIdo(uint32_t ido) {
  auto value = std::make_unique<TStructValImpl>();
  value->addr_ = TAtomDataAddr::CreateIdo(ido);
  value->point_ = HDSPServiceImpl::CreateByIdo(ido);
  // Needs the address and the point set first: the class is read from the point, and the fallback
  // to the object record depends on the address having no steps.
  value->ResolveType();
  return value;
}

std::unique_ptr<TStructValImpl> TStructValImpl::CreateByAddr(const TAtomDataAddr& address) {
  std::unique_ptr<TStructValImpl> value = CreateByIdo(address.GetIdo());
  // Replays the steps from the object's root. The address is rebuilt on the way, so after a
  // reference step it starts at the referenced object and can differ from the one passed in.
  value->WalkAddress(address);
  return value;
}

std::unique_ptr<TStructValImpl> TStructValImpl::CreateByAddrVal(const TCustomVal& node) {
  const TAtomValue* atom = GetAtomOf(&node);
  // A node without an atom, or with an atom of another class, raises here, which is what makes the
  // static cast below valid.
  if (atom == nullptr || !atom->InheritsFrom(TAtomDataAddr::StaticClass())) throw EInvalidCast();
  return CreateByAddr(static_cast<const TAtomDataAddr&>(*atom));
}

std::unique_ptr<TStructValImpl> TStructValImpl::CreateEmpty(std::unique_ptr<TAtomDataAddr> address,
                                                            TType* type) {
  auto value = std::make_unique<TStructValImpl>();
  value->point_ = HDSPPtrImpl::Create(true);
  value->SetAddr(std::move(address));
  // The caller's type is taken as it is; unlike CreateOver, no stored class is looked up.
  value->SetType(type);
  return value;
}

std::unique_ptr<TStructValImpl> TStructValImpl::CreateOver(std::unique_ptr<TAtomDataAddr> address,
                                                           TType* type,
                                                           std::unique_ptr<THDSPoint> point) {
  auto value = std::make_unique<TStructValImpl>();
  value->point_ = std::move(point);
  value->SetAddr(std::move(address));
  // The class stored in the point wins. The caller's type counts only when there is no point, the
  // class attribute is empty or unusable, or the thread's declaration lacks it.
  TType* stored = value->ReadStoredType();
  value->SetType(stored != nullptr ? stored : type);
  return value;
}

std::unique_ptr<TStructValImpl> TStructValImpl::CreateNewObject(TType& type, uint32_t ido) {
  auto value = std::make_unique<TStructValImpl>();
  std::unique_ptr<HDSPServiceImpl> point = HDSPServiceImpl::CreateObject(type, ido);
  // The address takes the id the point reports, not the argument, so address and point agree. It
  // must be read before the point is moved away below.
  value->addr_ = TAtomDataAddr::CreateIdo(point->GetID());
  value->point_ = std::move(point);
  value->SetType(&type);
  return value;
}

// CanWalk, CreateStepInto and CreatePathOwner step the copy instead of this value. The cast relies
// on the clone having the class that NewInstance makes.
std::unique_ptr<TStructValImpl> TStructValImpl::Copy() const {
  std::unique_ptr<TCustomVal> copy = TCustomVal::Clone(this, false);
  return std::unique_ptr<TStructValImpl>(static_cast<TStructValImpl*>(copy.release()));
}

// Keeps addr_ from being null: a null argument becomes a blank address, because the stepping
// methods use addr_ without a test.
void TStructValImpl::SetAddr(std::unique_ptr<TAtomDataAddr> address) {
  addr_ = address ? std::move(address) : std::make_unique<TAtomDataAddr>();
}

bool TryCreateByAddr(const TAtomDataAddr& address, std::unique_ptr<TStructValImpl>& value) {
  // Cleared first, so the caller finds null in it whenever the result is false.
  value.reset();
  try {
    std::unique_ptr<TStructValImpl> made = TStructValImpl::CreateByIdo(address.GetIdo());
    // The trial walks a copy, so the new value still stands at the root for the real walk. The 0
    // asks for the whole address.
    if (!made->CanWalk(address, 0)) return false;
    made->WalkAddress(address);
    value = std::move(made);
    return true;
  } catch (const std::exception&) {
    // An object that cannot be opened and a step that fails both end here as a plain false.
    return false;
  }
}

// --- Attribute access ----------------------------------------------------------------

TAttr& TStructValImpl::AttrOrRaise(int32_t ida) const {
  const TType* type = GetType();
  // A missing type, an id the type lacks and a null attribute share one error, so callers use the
  // returned reference without testing it.
  TAttr* attr = type != nullptr && type->HasIDA(ida) ? type->Attrs()->GetAttr(ida) : nullptr;
  if (attr == nullptr) RaiseError(Format("нет атрибута ida=%d в типе %s"_cp, {ida, NameOf(type)}));
  return *attr;
}

TAttr* TStructValImpl::GetAttr(int32_t ida) const {
  return &AttrOrRaise(ida);
}

// Maps an attribute, perhaps of another type, to the one with the same id in this value's type.
// Null gives null, but an id this type lacks raises.
TAttr* TStructValImpl::AttrOfSameIda(const TAttr* attr) const {
  return attr != nullptr ? GetAttr(attr->IDA) : nullptr;
}

std::unique_ptr<TCustomVal> TStructValImpl::GetAttrVal(int32_t ida, int32_t element) {
  return ReadAttrVal(ida, element, nullptr);
}

std::unique_ptr<TCustomVal> TStructValImpl::GetAttrValOfCell(int32_t ida, int32_t element,
                                                             PCell cell) {
  // The common read under a modifier, a plain atom of the standard store whose own cell
  // was found, goes to the cell at once: what ReadValueOf would do after its other tests.
  TAttr& attr = AttrOrRaise(ida);
  if (attr.Store == sf_std && HasPoint() && TStoreStd::IsPlainOwnCell(attr, element)) {
    // The store is looked up as ReadAttrVal does, which raises while none is made.
    (void)StoreOfAttr(attr);
    return TStoreStd::PlainValueOfCell(attr, cell);
  }
  // The cell found by the caller travels on to the standard store; ReadAttrVal drops it for any
  // other store.
  return ReadAttrVal(ida, element, &cell);
}

// The standard store is given the attribute found here, which is the one its ReadValue
// would look up again.
std::unique_ptr<TCustomVal> TStructValImpl::ReadAttrVal(int32_t ida, int32_t element,
                                                        const PCell* found) {
  TAttr& attr = AttrOrRaise(ida);
  if (attr.Store == sf_std)
    return static_cast<TStoreStd&>(StoreOfAttr(attr)).ReadValueOf(*this, attr, ida, element,
                                                                  found);
  return StoreOfAttr(attr).ReadValue(*this, ida, element);
}

void TStructValImpl::WriteValue(int32_t ida, int32_t element, TCustomVal* node) {
  TAttr& attr = AttrOrRaise(ida);
  // Must come before the store sees the node, since it may clear the layer of the address inside
  // it.
  CheckRefValue(attr, node);
  StoreOfAttr(attr).WriteValue(*this, ida, node, element);
}

uint8_t TStructValImpl::GetState(int32_t ida, int32_t element) {
  return StoreOfAttr(AttrOrRaise(ida)).GetState(*this, ida, element);
}

// The store takes the state before the element, the reverse of the order here. Integers and flags
// convert into each other, so swapped arguments could go unnoticed by the compiler; the two flag
// setters below have the same twist.
void TStructValImpl::SetState(int32_t ida, int32_t element, uint8_t state) {
  StoreOfAttr(AttrOrRaise(ida)).SetState(*this, ida, state, element);
}

bool TStructValImpl::GetValueStateFlag(int32_t ida, int32_t element) {
  return StoreOfAttr(AttrOrRaise(ida)).GetValueStateFlag(*this, ida, element);
}

void TStructValImpl::SetValueStateFlag(int32_t ida, int32_t element, bool flag) {
  StoreOfAttr(AttrOrRaise(ida)).SetValueStateFlag(*this, ida, flag, element);
}

bool TStructValImpl::GetRecalcFlag(int32_t ida, int32_t element) {
  return StoreOfAttr(AttrOrRaise(ida)).GetRecalcFlag(*this, ida, element);
}

void TStructValImpl::SetRecalcFlag(int32_t ida, int32_t element, bool flag) {
  StoreOfAttr(AttrOrRaise(ida)).SetRecalcFlag(*this, ida, flag, element);
}

// StepInto asks for the modifier only after GetState has returned vsPending.
TModifier& TStructValImpl::GetModifier(int32_t ida, int32_t element) {
  return StoreOfAttr(AttrOrRaise(ida)).ReadPendingRef(*this, ida, element);
}

void TStructValImpl::WritePending(int32_t ida, int32_t element, TModifier& modifier) {
  StoreOfAttr(AttrOrRaise(ida)).WritePending(*this, ida, element, modifier);
}

// Concerns only a single reference whose opposite attribute is a list. A nonzero layer in its
// address is logged and cleared in the caller's own node, not in a copy; a null node or one
// without a data address passes untouched.
void TStructValImpl::CheckRefValue(const TAttr& attr, TCustomVal* node) {
  if (attr.AType == nullptr || !attr.AType->isClass() || !attr.isOuter() || attr.isList() ||
      attr.OppositeAttr == nullptr || !attr.OppositeAttr->isList())
    return;
  auto* atomNode = dynamic_cast<TAtomVal*>(node);
  TAtomValue* atom = atomNode != nullptr ? atomNode->GetAtom() : nullptr;
  if (atom == nullptr || !atom->InheritsFrom(TAtomDataAddr::StaticClass())) return;
  auto& address = static_cast<TAtomDataAddr&>(*atom);
  if (address.GetLayer() == 0) return;
  // Logged before the layer is cleared, so the text comes from the value as it was passed in.
  ValueEngineLog("Значение содержит лишнюю реляцию !!! "_cp + NameOf(GetType()) + " " +
                 attr.GetFullName() + ": " + node->GetText());
  address.SetLayer(0);
  ValueEngineLog("Разработчикам: номер реляции в значение ссылки не передавать, он снят"_cp);
}

// --- Attributes and flags ------------------------------------------------------------

bool TStructValImpl::IsAttrEmpty(int32_t ida, int32_t element) {
  std::unique_ptr<TCustomVal> node = GetAttrVal(ida, element);
  return node == nullptr || node->IsEmpty();
}

// Among attributes of a class type this and IsEmbeddedAttr are opposites; for a plain attribute
// both are false.
bool TStructValImpl::IsRefAttr(int32_t ida) const {
  const TAttr& attr = AttrOrRaise(ida);
  return attr.AType != nullptr && attr.AType->isClass() && attr.isOuter();
}

bool TStructValImpl::IsEmbeddedAttr(int32_t ida) const {
  const TAttr& attr = AttrOrRaise(ida);
  return attr.AType != nullptr && attr.AType->isClass() && !attr.isOuter();
}

// Goes to the point without a type or a store, because ReadStoredType runs while the type is still
// unknown and AttrOrRaise would raise. False means no point, a cell without data, or data that
// leaves the atom null.
bool TStructValImpl::ReadStandardAtom(int32_t ida, TAtomValue& atom) const {
  if (point_ == nullptr) return false;
  const uint8_t fill = point_->GetFillAt(ida, 0);
  if (fill == vsNeverWritten || fill == vsEmpty) return false;
  int32_t size = 0;
  const void* data = point_->ReadRawAt(ida, size);
  atom.SetData(data, size);
  return !atom.IsNull();
}

TType* TStructValImpl::ReadStoredType() const {
  TAtomFloat atom;
  if (!ReadStandardAtom(kClassAttr, atom)) return nullptr;
  const long double number = atom.GetValue();
  // Tested before the cast, since converting a float outside the int32_t range is undefined. 17.0
  // gives class 17, while 0.5 and 2147483648 give no class.
  if (!std::isfinite(number) || number < 1 || number > 0x7FFFFFFF) return nullptr;
  const auto idt = static_cast<int32_t>(number);
  const TDeclaration* declaration = ThreadDeclaration();
  // A number the declaration does not know gives null, which leaves the caller to its own
  // fallback.
  if (declaration == nullptr || !declaration->Types().HasIDT(idt)) return nullptr;
  return declaration->GetType(idt);
}

bool TStructValImpl::ReadDeletedFlag() const {
  TAtomLogic atom;
  return ReadStandardAtom(kDeletedAttr, atom) && atom.GetValue();
}

void TStructValImpl::ResolveType() {
  const TDeclaration* declaration = ThreadDeclaration();
  // The last resort, kept when neither the class attribute nor the object record names a known
  // class.
  TType* type = declaration != nullptr ? declaration->Types().ClassBaseType() : nullptr;
  if (TType* stored = ReadStoredType()) {
    type = stored;
  } else if (!HasSteps() && point_ != nullptr && point_->GetData() != nullptr &&
             declaration != nullptr) {
    // Used only for an address without steps: the record describes the whole object and would give
    // an embedded part the class of its owner.
    const auto idt = static_cast<int32_t>(point_->GetRecord().Word(1));
    if (declaration->Types().HasIDT(idt)) type = declaration->GetType(idt);
  }
  SetType(type);
}

// --- The object record ---------------------------------------------------------------

void TStructValImpl::GetObjRecord(TObjRecordBytes& record) const {
  if (point_ == nullptr) RaiseTransactError("нет объекта данных"_cp);
  CopyObjRecord(*point_, record);
}

TPointRecord TStructValImpl::GetRecordPtr() const {
  if (point_ == nullptr) RaiseTransactError("нет объекта данных"_cp);
  return point_->GetRecord();
}

// Formats a local copy of the record and, like GetObjRecord, raises when there is no point.
std::string TStructValImpl::GetObjRecordText() const {
  TObjRecordBytes bytes{};
  GetObjRecord(bytes);
  const TObjRecord record(TPointRecord(bytes.data(), kObjRecordSize));
  return "ido:" + IntToStr(record.Ido()) + " class:" + IntToStr(record.Idt()) +
         " dbState:" + IntToStr(record.Version()) + " user:" + IntToStr(record.UserIdo()) +
         " lastAction:" + IntToStr(record.ChangeNumber()) +
         " time:" + FloatToStr(record.ChangeTime()) +
         " isDeleted:" + BoolText(record.Flag(kObjRecDeleted)) +
         " isAutoDltd:" + BoolText(record.Flag(kObjRecAutoDeleted)) +
         " isInGagbage:" + BoolText(record.Flag(kObjRecInRecycleBin)) +
         " isDestroyed:" + BoolText(record.Flag(kObjRecDestroyed));
}

std::string TStructValImpl::GetTitle() {
  const TType* type = GetType();
  const TAttr* title = type != nullptr ? type->GetNameAttr() : nullptr;
  if (title == nullptr) return std::string();
  try {
    return AsText(GetAttrVal(title->IDA, 0).get());
  } catch (const std::exception&) {
    // Replaces the exception, so one unreadable title does not stop the caller. A type without a
    // name attribute gives an empty string instead.
    return "<error>";
  }
}

bool TStructValImpl::IsHierarchical() const {
  return GetType() != nullptr && GetType()->isObjHier();
}

bool TStructValImpl::HierAttrEmpty() {
  // False here means "not hierarchical", so a false result alone does not prove that the attribute
  // is filled. HierPairEmpty also returns false when there is no opposite attribute.
  if (!IsHierarchical()) return false;
  return IsAttrEmpty(GetType()->ObjHierAttr->IDA, 0);
}

bool TStructValImpl::HierPairEmpty() {
  if (!IsHierarchical()) return false;
  const TAttr* pair = GetType()->ObjHierAttr->OppositeAttr;
  return pair != nullptr && IsAttrEmpty(pair->IDA, 0);
}

// --- Path stepping -------------------------------------------------------------------

void TStructValImpl::StepInto(int32_t number, int32_t element, uint8_t flag) {
  if (point_ == nullptr) RaiseTransactError("нет объекта данных"_cp);
  addr_->AddStepOf(static_cast<uint16_t>(number), element, flag);
  if (GetType() == nullptr) RaiseError("mep_GetIndexes: Индекс не получен"_cp);
  int32_t ida = 0;
  TAttr* attr = nullptr;
  mep_GetIndexes(*GetType(), number, flag == 1, true, ida, attr);
  // A reference leaves the current object: the address built so far, with the step just added, is
  // dropped. If object 5 refers to object 9, the value restarts at 9 without steps and then walks
  // the reference's own steps.
  if (IsRefAttr(ida)) {
    std::unique_ptr<TCustomVal> node = GetAttrVal(ida, element);
    std::unique_ptr<TAtomDataAddr> referenced = CloneAsDataAddr(GetAtomOf(node.get()));
    // A value without a data address becomes a blank one, so the lines below need no null test.
    if (referenced == nullptr) referenced = std::make_unique<TAtomDataAddr>();
    point_.reset();
    addr_ = TAtomDataAddr::CreateIdo(referenced->GetIdo());
    point_ = HDSPServiceImpl::CreateByIdo(referenced->GetIdo());
    // The walk that follows looks up attributes in the type, so the type must already be that of
    // the referenced object.
    ResolveType();
    WalkAddress(*referenced);
    return;
  }
  // From here on the attribute is taken as embedded: the address keeps its steps, and the state
  // tells where the object's data lies.
  switch (GetState(ida, element)) {
    case vsNeverWritten:
    case vsEmpty:
      RaiseTransactError("обращение к отсутствующему объекту"_cp);
    case vsPending: {
      // The new object is still held by the modifier, so the point comes from there. Only a single
      // modifier carries one new value to step into.
      auto* single = ModifierAs<TSingleModifier>(&GetModifier(ida, element));
      if (single == nullptr) AlgorithmicError("not (Modifier is TSingleModifier)");
      const auto* embedded = dynamic_cast<const TStructValImpl*>(single->GetNewValue());
      if (embedded == nullptr || !embedded->HasPoint())
        RaiseTransactError("обращение к отсутствующему объекту"_cp);
      // Cloned so that later steps move this value's own point and the modifier keeps its own.
      point_ = embedded->Point()->Clone();
      break;
    }
    default:
      // The position is worked out from the type of the owner, so this must precede ResolveType.
      point_->Push(AttrPosition(*this, ida), element);
      break;
  }
  // The address has a step by now, so an embedded object without a stored class gets the base
  // class rather than the class in the record.
  ResolveType();
}

void TStructValImpl::StepAlong(const TAtomCustomPath& path, int32_t n) {
  // Steps are numbered from 1, and n of 0 takes none. The path must not be this value's own addr_,
  // which StepInto extends and, at a reference, replaces.
  if (n > path.GetCount()) RaiseError("Path.Len < CrossLen");
  for (int32_t i = 1; i <= n; ++i) {
    const TPathStep step = path.GetStep(i);
    StepInto(step.Attr, step.Elem, step.Flag);
  }
}

void TStructValImpl::WalkAddress(const TAtomDataAddr& address) {
  // Set before the steps because a reference step replaces the address and walks with its own
  // layer; the layer of the last reference followed is the one that stays.
  addr_->SetLayer(address.GetLayer());
  StepAlong(address, address.GetCount());
}

void TStructValImpl::MoveToAddress(const TAtomDataAddr& address) {
  // The argument must not be this value's own address, which is destroyed here and would be read
  // again below.
  addr_ = TAtomDataAddr::CreateIdo(address.GetIdo());
  if (address.GetIdo() == 0) {
    // Id 0 means no object: the old type stays, but without a point a later StepInto raises.
    point_.reset();
    return;
  }
  point_ = HDSPServiceImpl::CreateByIdo(address.GetIdo());
  ResolveType();
  WalkAddress(address);
}

void TStructValImpl::GoToPathOwner(const TAtomCustomPath& path, TAttr*& attr, int32_t& element) {
  attr = nullptr;
  element = 0;
  const int32_t count = path.GetCount();
  // An empty path leaves the value where it stands, with attr null and element 0.
  if (count == 0) return;
  // Stops one step short. With three steps the value moves along the first two, and the third
  // supplies the attribute and element.
  StepAlong(path, count - 1);
  const TPathStep last = path.GetStep(count);
  attr = GetAttr(last.Attr);
  element = last.Elem;
}

std::unique_ptr<TStructValImpl> TStructValImpl::CreateStepInto(int32_t ida, int32_t element) const {
  std::unique_ptr<TStructValImpl> copy = Copy();
  copy->StepInto(ida, element, 0);
  return copy;
}

std::unique_ptr<TStructValImpl> TStructValImpl::CreatePathOwner(const TAtomCustomPath& path,
                                                                TAttr*& attr,
                                                                int32_t& element) const {
  std::unique_ptr<TStructValImpl> copy = Copy();
  copy->GoToPathOwner(path, attr, element);
  return copy;
}

std::unique_ptr<TStructValImpl> TStructValImpl::CreateOwnerOf() const {
  // An object's root has no owner, hence null. Otherwise the owner is reached afresh from the root
  // by all steps but the last: an address with steps 4 and 7 leads to the object at step 4.
  if (!HasSteps()) return nullptr;
  std::unique_ptr<TStructValImpl> owner = CreateByIdo(addr_->GetIdo());
  owner->StepAlong(*addr_, addr_->GetCount() - 1);
  return owner;
}

bool TStructValImpl::CanStepInto(int32_t number, int32_t element, uint8_t flag) {
  // A missing point raises, as in StepInto; a missing type, an unknown or deleted attribute and an
  // absent object give false.
  if (point_ == nullptr) RaiseTransactError("нет объекта данных"_cp);
  if (GetType() == nullptr) return false;
  int32_t ida = 0;
  TAttr* attr = nullptr;
  // StepInto passes true as the fourth argument and does not test attr; here it is false, and a
  // null attr is the answer "no such step".
  mep_GetIndexes(*GetType(), number, flag == 1, false, ida, attr);
  if (attr == nullptr || attr->isDeleted) return false;
  if (IsRefAttr(ida)) {
    std::unique_ptr<TCustomVal> node = GetAttrVal(ida, element);
    const auto* referenced = dynamic_cast<const TAtomDataAddr*>(GetAtomOf(node.get()));
    // Only a nonzero id is required; the referenced object is not opened here.
    return referenced != nullptr && referenced->GetIdo() != 0;
  }
  // A plain attribute is no place to step into and is treated as an error of the caller, not as a
  // false result.
  if (!IsEmbeddedAttr(ida)) IfElseOutOfRange("NewVal is ...");
  const uint8_t fill = GetState(ida, element);
  // A pending object counts as present, since StepInto can take it from the modifier.
  return fill != vsNeverWritten && fill != vsEmpty;
}

bool TStructValImpl::CanWalk(const TAtomDataAddr& address, int32_t n) const {
  std::unique_ptr<TStructValImpl> copy = Copy();
  // For an address of three steps, n of 0 checks all three, 2 checks two and 5 is cut to three.
  const int32_t count = n == 0 ? address.GetCount() : std::min(n, address.GetCount());
  for (int32_t i = 1; i <= count; ++i) {
    const TPathStep step = address.GetStep(i);
    if (!copy->CanStepInto(step.Attr, step.Elem, step.Flag)) return false;
    // The copy really takes the step, because the next test needs the type and the point found
    // there.
    copy->StepInto(step.Attr, step.Elem, step.Flag);
  }
  return true;
}

// --- Slots ---------------------------------------------------------------------------

void TStructValImpl::ReadFromPoint(THDSPoint& point, std::unique_ptr<THDSPoint>* take) {
  // The point is taken over only when the holder owns this very point; otherwise it is cloned and
  // the caller keeps its own.
  if (take != nullptr && take->get() == &point)
    point_ = std::move(*take);
  else
    point_ = point.Clone();
  // Only the stored class counts here, without the fallbacks of ResolveType, so the type may
  // become null. The address is left as it was.
  SetType(ReadStoredType());
}

void TStructValImpl::WriteToPoint(THDSPoint& point) {
  WriteAllAttrs(*this, point);
}

std::string TStructValImpl::GetText() const {
  // The reading methods are not const, although the text only needs to read.
  auto& self = const_cast<TStructValImpl&>(*this);
  std::string text;
  const TType* type = GetType();
  if (type == nullptr) return text;
  TAttr* attr = nullptr;
  TAttr* reading = nullptr;
  try {
    while (type->NextAttr(attr)) {
      // Remembers the attribute being read, so the handler can name it apart from the loop's own
      // cursor.
      reading = attr;
      // A pending attribute prints a marker and its value is not read.
      if (self.GetState(attr->IDA, 0) == vsPending) {
        text +=
            "/"
            "МОДИФИКАТОР"_cp;
      } else if (attr->isArray()) {
        text += "/ массив: "_cp;
        // Array elements are numbered from 1; a single value is read as element 0.
        for (int32_t i = 1; i <= attr->ElementCount; ++i)
          text += "; " + AsText(self.GetAttrVal(attr->IDA, i).get());
      } else {
        text += "/" + AsText(self.GetAttrVal(attr->IDA, 0).get());
      }
    }
  } catch (const std::exception&) {
    // The text gathered before the failure is kept, and the attributes after it are skipped.
    text += "||| Произошла ошибка при получении значения атрибута "_cp +
            (reading != nullptr ? reading->GetFullName() : std::string());
  }
  return text;
}

bool TStructValImpl::IsEmpty() const {
  if (point_ == nullptr) return true;
  const uint8_t fill = point_->GetFill();
  return fill == vsNeverWritten || fill == vsEmpty;
}

void TStructValImpl::Assign(const TCustomVal& source, bool deep) {
  // Checked before anything changes, so a source of another class leaves this value as it was.
  const auto& other = CheckedCast<TStructValImpl>(source);
  AssignHeader(source);
  // The deep flag governs only the copy of the point; the address is cloned either way.
  point_ = CopyOfPoint(other.point_.get(), deep);
  addr_ = CloneAsDataAddr(other.addr_.get());
  // Restores the rule that addr_ is not null, as SetAddr does.
  if (!addr_) addr_ = std::make_unique<TAtomDataAddr>();
}

std::unique_ptr<TCustomVal> TStructValImpl::NewInstance() const {
  return std::make_unique<TStructValImpl>();
}

// --- Module --------------------------------------------------------------------------

void RegisterStructValues() {
  // Installs the callback through which the transaction errors obtain a class name;
  // UnregisterStructValues takes it out again by setting null.
  SetObjectTypeNameReader(&ObjectTypeName);
}

void UnregisterStructValues() {
  SetObjectTypeNameReader(nullptr);
}

}  // namespace zn
