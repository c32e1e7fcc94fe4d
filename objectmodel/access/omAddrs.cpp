/*
 * Implements entity addresses as values that can be sized, written, read back, assigned, compared
 * and turned into debug text. Every class in a chain handles its base's part first and then its
 * own fields, so DataSize, WriteTo and ReadFrom of one class must agree on the same fields in the
 * same order. Type, attribute and socket addresses also convert to and from their metadata
 * counterparts, keeping the path's attribute ids but not its elements. The one piece of shared
 * state is the text source, used only for debug texts. RegisterAddrs makes the concrete classes
 * known to the value registry, which rebuilds addresses from stored cells.
 */
#include "objectmodel/access/omAddrs.h"

#include <atomic>
#include <cstring>

#include "foundation/DataOperation.h"
#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclEntityAddr.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {

namespace {

// Null until SetAddrTextSource is called, and not owned here. Readers load it once into a local,
// so the null test and the call use the same pointer even if another thread replaces it in
// between.
std::atomic<TAddrTextSource*> gTextSource{nullptr};

void PutInt(TValueCursor& cursor, int32_t v) {
  PutI32(cursor.Take(4), v);
}

int32_t TakeInt(TValueCursor& cursor) {
  return GetI32(cursor.Take(4));
}

// The source's part when it is of class T.
template <typename T>
const T* As(const TCustomValue& source) {
  return dynamic_cast<const T*>(&source);
}

// The stored step count is a single byte. Without this limit 256 steps would be written with count
// 0, and a reader would take the step bytes for the fields that follow.
void CheckStepCount(std::size_t n) {
  if (n > static_cast<std::size_t>(TOMPathAddr::kMaxSteps))
    RaiseError("Слишком много шагов пути"_cp);
}

}  // namespace

void SetAddrTextSource(TAddrTextSource* source) {
  gTextSource.store(source);
}

// --- TOMAddr -----------------------------------------------------------------------

bool TOMAddr::IsValid(const TOMAddr* addr) {
  // The null test comes first, so callers may pass a pointer that was never set. HasTarget is
  // virtual: each class decides which of its numbers must be non-zero.
  return addr != nullptr && !addr->IsText && addr->HasTarget();
}

int32_t TOMAddr::DataSize() const {
  // Four bytes for the length, then the text: "abc" takes 7 bytes, an empty text 4.
  return 4 + static_cast<int32_t>(Text.size());
}

void TOMAddr::WriteTo(TValueCursor& cursor) const {
  PutInt(cursor, static_cast<int32_t>(Text.size()));
  if (!Text.empty()) std::memcpy(cursor.Take(static_cast<int32_t>(Text.size())), Text.data(), Text.size());
}

void TOMAddr::ReadFrom(TValueCursor& cursor) {
  const int32_t length = TakeInt(cursor);
  const uint8_t* bytes = cursor.Take(length);  // refuses a length beyond the cell
  Text.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  IsText = length > 0;
}

// Each level of Assign copies its own fields only when the source has them, and otherwise leaves
// them as they were. Assigning a TOMTypeAddr to a TOMAttrAddr thus takes over text, steps and IDT
// but keeps the target's IDA and Elem.
void TOMAddr::Assign(const TCustomValue& source) {
  if (const auto* addr = As<TOMAddr>(source)) {
    IsText = addr->IsText;
    Text = addr->Text;
  }
}

// --- TOMPathAddr -------------------------------------------------------------------

int32_t TOMPathAddr::DataSize() const {
  // One byte for the count and 8 per step. With no text and two steps: 4 + 1 + 16 = 21.
  return TOMAddr::DataSize() + 1 + 8 * StepCount();
}

void TOMPathAddr::WriteTo(TValueCursor& cursor) const {
  TOMAddr::WriteTo(cursor);
  CheckStepCount(steps_.size());
  *cursor.Take(1) = static_cast<uint8_t>(steps_.size());
  for (const TOMAddrStep& step : steps_) {
    PutInt(cursor, step.IDA);
    PutInt(cursor, step.Elem);
  }
}

void TOMPathAddr::ReadFrom(TValueCursor& cursor) {
  TOMAddr::ReadFrom(cursor);
  const int32_t n = *cursor.Take(1);
  // The steps are read into a separate vector, so steps_ keeps its old content until all of them
  // have been read.
  std::vector<TOMAddrStep> steps(static_cast<std::size_t>(n));
  for (TOMAddrStep& step : steps) {
    step.IDA = TakeInt(cursor);
    step.Elem = TakeInt(cursor);
  }
  steps_ = std::move(steps);
}

void TOMPathAddr::Assign(const TCustomValue& source) {
  TOMAddr::Assign(source);
  if (const auto* path = As<TOMPathAddr>(source)) steps_ = path->steps_;
}

bool TOMPathAddr::IsEqual(const TCustomValue& other) const {
  // An address without a path cannot be compared with this one: the checked cast raises instead of
  // giving false.
  const auto& path = CheckedCast<TOMPathAddr>(other);
  if (path.steps_.size() != steps_.size()) return false;
  // Order counts, and so do elements: the same attribute with another element is a different step.
  for (std::size_t i = 0; i < steps_.size(); ++i)
    if (!SameStep(steps_[i], path.steps_[i])) return false;
  return true;
}

TOMAddrStep& TOMPathAddr::GetStep(int32_t n) {
  // Steps count from 1. Step 0 wraps to a huge index, so it throws std::out_of_range just as a
  // number past the end does.
  return steps_.at(static_cast<std::size_t>(n - 1));
}

const TOMAddrStep& TOMPathAddr::GetStep(int32_t n) const {
  return steps_.at(static_cast<std::size_t>(n - 1));
}

void TOMPathAddr::AddStep(int32_t ida, int32_t elem) {
  // Checked before the push, so a refused step leaves the path unchanged.
  CheckStepCount(steps_.size() + 1);
  steps_.push_back({ida, elem});
}

void TOMPathAddr::SetStepCount(int32_t n) {
  // A negative count is treated as 0 and clears the path.
  CheckStepCount(static_cast<std::size_t>(n < 0 ? 0 : n));
  steps_.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
}

std::string TOMPathAddr::PathText() const {
  std::string text;
  for (const TOMAddrStep& step : steps_) {
    if (!text.empty()) text += ", ";
    // The element is shown only when it is not 0: steps (5, 0) and (7, 2) give "A=5, A=7:2".
    text += Format("A=%d%s", {step.IDA, step.Elem != 0 ? Format(":%d", {step.Elem}) : ""});
  }
  return text;
}

// --- TOMTypeAddr -------------------------------------------------------------------

void TOMTypeAddr::FillFromMeta(const TTypeAddr& meta) {
  IDT = meta.GetIDT();
  const TMetaPath* path = meta.GetPath();
  // Steps are appended to those already present, so this expects a freshly created address.
  // Metadata steps bring no element, hence the 0.
  for (int32_t i = 1; i <= TMetaPath::Count(path); ++i) AddStep(path->GetItem(i)->IDA, 0);
}

std::unique_ptr<TOMTypeAddr> TOMTypeAddr::CreateFromMeta(const TTypeAddr& meta) {
  auto addr = std::make_unique<TOMTypeAddr>();
  addr->FillFromMeta(meta);
  return addr;
}

std::string TOMTypeAddr::IdtAndPath() const {
  // For IDT 12 and steps (5, 0), (7, 2) the text is "IDT=12, [A=5, A=7:2]"; without steps it is
  // just "IDT=12".
  return Format("IDT=%d%s", {IDT, StepCount() > 0 ? ", [" + PathText() + "]" : ""});
}

std::string TOMTypeAddr::GetText() const {
  TAddrTextSource* source = gTextSource.load();
  return Format("TypeAddr: %s (%s)", {IdtAndPath(), source ? source->TypeText(*this) : ""});
}

int32_t TOMTypeAddr::DataSize() const {
  return TOMPathAddr::DataSize() + 4;
}

void TOMTypeAddr::WriteTo(TValueCursor& cursor) const {
  // The base part must come first, because ReadFrom takes the fields back in this same order.
  TOMPathAddr::WriteTo(cursor);
  PutInt(cursor, IDT);
}

void TOMTypeAddr::ReadFrom(TValueCursor& cursor) {
  TOMPathAddr::ReadFrom(cursor);
  IDT = TakeInt(cursor);
}

void TOMTypeAddr::Assign(const TCustomValue& source) {
  TOMPathAddr::Assign(source);
  if (const auto* type = As<TOMTypeAddr>(source)) IDT = type->IDT;
}

bool TOMTypeAddr::IsEqual(const TCustomValue& other) const {
  // The path is compared first; IDT is looked at only when all steps match.
  return TOMPathAddr::IsEqual(other) && CheckedCast<TOMTypeAddr>(other).IDT == IDT;
}

std::unique_ptr<TTypeAddr> TOMTypeAddr::ToMetaAddr() const {
  auto meta = std::make_unique<TTypeAddr>(IDT);
  // An address without steps leaves the metadata path unset instead of giving it an empty one.
  if (StepCount() > 0) {
    auto path = std::make_unique<TMetaPath>();
    for (int32_t i = 1; i <= StepCount(); ++i) path->AddStep(GetStep(i).IDA, 0);
    meta->SetPath(std::move(path));
  }
  return meta;
}

// --- TOMAttrAddr -------------------------------------------------------------------

std::unique_ptr<TOMAttrAddr> TOMAttrAddr::CreateFromMeta(const TAttrAddr& meta) {
  auto addr = std::make_unique<TOMAttrAddr>();
  // The shared fill covers only IDT and path, so IDA is set separately. Elem stays 0, since it is
  // not taken from the metadata address.
  addr->FillFromMeta(meta);
  addr->IDA = meta.IDA;
  return addr;
}

std::string TOMAttrAddr::GetText() const {
  TAddrTextSource* source = gTextSource.load();
  return Format("AttrAddr: %s, IDA=%d, Elem=%d (%s)",
                {IdtAndPath(), IDA, Elem, source ? source->AttrText(*this) : ""});
}

int32_t TOMAttrAddr::DataSize() const {
  // IDA and Elem add 8 bytes. Without text and path the whole address takes 4 + 1 + 4 + 8 = 17.
  return TOMTypeAddr::DataSize() + 8;
}

void TOMAttrAddr::WriteTo(TValueCursor& cursor) const {
  TOMTypeAddr::WriteTo(cursor);
  PutInt(cursor, IDA);
  PutInt(cursor, Elem);
}

void TOMAttrAddr::ReadFrom(TValueCursor& cursor) {
  TOMTypeAddr::ReadFrom(cursor);
  IDA = TakeInt(cursor);
  Elem = TakeInt(cursor);
}

void TOMAttrAddr::Assign(const TCustomValue& source) {
  TOMTypeAddr::Assign(source);
  if (const auto* attr = As<TOMAttrAddr>(source)) {
    IDA = attr->IDA;
    Elem = attr->Elem;
  }
}

bool TOMAttrAddr::IsEqual(const TCustomValue& other) const {
  if (!TOMTypeAddr::IsEqual(other)) return false;
  const auto& attr = CheckedCast<TOMAttrAddr>(other);
  return attr.IDA == IDA && attr.Elem == Elem;
}

// This hides the base's ToMetaAddr and is not virtual. Called through a TOMTypeAddr reference, the
// base version runs and the attribute is left out of the result.
std::unique_ptr<TAttrAddr> TOMAttrAddr::ToMetaAddr() const {
  std::unique_ptr<TTypeAddr> type = TOMTypeAddr::ToMetaAddr();
  return std::make_unique<TAttrAddr>(*type, IDA);
}

TOMAddrStep TOMAttrAddr::GetFullStep(int32_t n) const {
  // Treats the address's own attribute as the step after the path. With two path steps, 1 and 2
  // come from the path and 3 gives (IDA, Elem), so a loop up to FullStepCount covers the whole
  // way.
  if (n <= StepCount()) return GetStep(n);
  return {IDA, Elem};
}

// --- TOMSocketAddr -----------------------------------------------------------------

std::unique_ptr<TOMSocketAddr> TOMSocketAddr::CreateFromMeta(const TSocketAddr& meta) {
  auto addr = std::make_unique<TOMSocketAddr>();
  addr->FillFromMeta(meta);
  addr->IDA = meta.IDA;
  addr->IDS = meta.IDS;
  return addr;
}

// A plain attribute address as source leaves IDS unchanged.
void TOMSocketAddr::Assign(const TCustomValue& source) {
  TOMAttrAddr::Assign(source);
  if (const auto* socket = As<TOMSocketAddr>(source)) IDS = socket->IDS;
}

// Built in layers: type address, then attribute address, then the socket id on top. Like the
// attribute version it is chosen by the static type of the address.
std::unique_ptr<TSocketAddr> TOMSocketAddr::ToMetaAddr() const {
  std::unique_ptr<TAttrAddr> attr = TOMAttrAddr::ToMetaAddr();
  return std::make_unique<TSocketAddr>(*attr, IDS);
}

// --- TOMFormAddrOld ----------------------------------------------------------------

std::string TOMFormAddrOld::GetText() const {
  return Format("Formddr: IDT=%d, Index=%d", {IDT, Index});
}

int32_t TOMFormAddrOld::DataSize() const {
  return TOMAddr::DataSize() + 8;
}

void TOMFormAddrOld::WriteTo(TValueCursor& cursor) const {
  TOMAddr::WriteTo(cursor);
  PutInt(cursor, IDT);
  PutInt(cursor, Index);
}

void TOMFormAddrOld::ReadFrom(TValueCursor& cursor) {
  TOMAddr::ReadFrom(cursor);
  IDT = TakeInt(cursor);
  Index = TakeInt(cursor);
}

void TOMFormAddrOld::Assign(const TCustomValue& source) {
  TOMAddr::Assign(source);
  if (const auto* form = As<TOMFormAddrOld>(source)) {
    IDT = form->IDT;
    Index = form->Index;
  }
}

bool TOMFormAddrOld::IsEqual(const TCustomValue& other) const {
  // The source must be of this older class too; a TOMFormAddr is not one, as it derives from
  // TOMAddr directly.
  const auto& form = CheckedCast<TOMFormAddrOld>(other);
  return form.IDT == IDT && form.Index == Index;
}

// --- TOMDObjAddr -------------------------------------------------------------------

TOMDObjAddr::TOMDObjAddr() = default;
// Defined here because the header only forward-declares TAtomDataAddr, and deleting the held
// pointer needs the complete type.
TOMDObjAddr::~TOMDObjAddr() = default;

std::unique_ptr<TOMDObjAddr> TOMDObjAddr::CreateByID(uint32_t ido) {
  auto addr = std::make_unique<TOMDObjAddr>();
  // GetDataAddr creates the data address on first use, so it can be filled right away.
  addr->GetDataAddr().SetIdo(ido);
  return addr;
}

// Takes over ownership of the data address. A null pointer is accepted and gives an address
// without a target.
std::unique_ptr<TOMDObjAddr> TOMDObjAddr::CreateByAddr(std::unique_ptr<TAtomDataAddr> dataAddr) {
  auto addr = std::make_unique<TOMDObjAddr>();
  addr->SetDataAddr(std::move(dataAddr));
  return addr;
}

std::string TOMDObjAddr::GetText() const {
  return "DObjAddr: " +
         (dataAddr_ ? TAtomValue::GetDebugText(dataAddr_.get(), true) : std::string("[nil]"));
}

int32_t TOMDObjAddr::DataSize() const {
  // The 8 bytes are ObjTypeId and the size of the data. WriteTo takes that size from the same
  // SafeDataSize call, which keeps the two in step.
  return TOMAddr::DataSize() + 8 + TAtomValue::SafeDataSize(dataAddr_.get());
}

void TOMDObjAddr::WriteTo(TValueCursor& cursor) const {
  TOMAddr::WriteTo(cursor);
  PutInt(cursor, ObjTypeId);
  const int32_t size = TAtomValue::SafeDataSize(dataAddr_.get());
  PutInt(cursor, size);
  if (size > 0) std::memcpy(cursor.Take(size), TAtomValue::SafeData(dataAddr_.get()), size);
}

void TOMDObjAddr::ReadFrom(TValueCursor& cursor) {
  TOMAddr::ReadFrom(cursor);
  ObjTypeId = TakeInt(cursor);
  const int32_t size = TakeInt(cursor);
  const uint8_t* data = cursor.Take(size);
  // A data address is created even for size 0, so after reading the pointer is never null. An
  // address written without one comes back holding an empty one, which IsEqual treats as the same.
  auto addr = std::make_unique<TAtomDataAddr>();
  if (size > 0) addr->SetData(data, size);
  dataAddr_ = std::move(addr);
}

void TOMDObjAddr::Assign(const TCustomValue& source) {
  TOMAddr::Assign(source);
  if (const auto* dobj = As<TOMDObjAddr>(source)) {
    ObjTypeId = dobj->ObjTypeId;
    // The two addresses do not share the held object: the source's is assigned into this one's
    // own. A source holding none drops it here as well.
    if (dobj->dataAddr_)
      GetDataAddr().Assign(dobj->dataAddr_.get());
    else
      dataAddr_.reset();
  }
}

// Compares the data addresses only; ObjTypeId takes no part, so an address whose type is not yet
// known can equal one where it is. A missing data address is replaced by an empty one for the
// comparison.
bool TOMDObjAddr::IsEqual(const TCustomValue& other) const {
  const auto& dobj = CheckedCast<TOMDObjAddr>(other);
  const TAtomDataAddr empty;
  const TAtomDataAddr* a = dataAddr_ ? dataAddr_.get() : &empty;
  const TAtomDataAddr* b = dobj.dataAddr_ ? dobj.dataAddr_.get() : &empty;
  return TAtomValue::CompareOp(a, coEqual, b);
}

bool TOMDObjAddr::HasTarget() const {
  return dataAddr_ != nullptr && dataAddr_->GetIdo() != 0;
}

// Not a plain getter: it allocates when nothing is held, which is why the const methods test
// dataAddr_ directly.
TAtomDataAddr& TOMDObjAddr::GetDataAddr() {
  if (!dataAddr_) dataAddr_ = std::make_unique<TAtomDataAddr>();
  return *dataAddr_;
}

// Replaces and destroys the address held before, so references obtained from GetDataAddr become
// invalid.
void TOMDObjAddr::SetDataAddr(std::unique_ptr<TAtomDataAddr> addr) {
  dataAddr_ = std::move(addr);
}

// --- TOMVarAddr --------------------------------------------------------------------

std::string TOMVarAddr::GetText() const {
  std::string what = "0";
  // Id 0 names no variable, so the source is not asked and the text ends in a bare 0. Otherwise
  // the name stands in quotes before the id, and is empty while no source is set.
  if (VarId != 0) {
    TAddrTextSource* source = gTextSource.load();
    what = Format("\"%s\" (%d)", {source ? source->VarName(*this) : "", VarId});
  }
  return Format("%s: %s", {std::string(ClassName()), what});
}

int32_t TOMVarAddr::DataSize() const {
  return TOMAddr::DataSize() + 4;
}

void TOMVarAddr::WriteTo(TValueCursor& cursor) const {
  TOMAddr::WriteTo(cursor);
  PutInt(cursor, VarId);
}

void TOMVarAddr::ReadFrom(TValueCursor& cursor) {
  TOMAddr::ReadFrom(cursor);
  VarId = TakeInt(cursor);
}

void TOMVarAddr::Assign(const TCustomValue& source) {
  TOMAddr::Assign(source);
  if (const auto* var = As<TOMVarAddr>(source)) VarId = var->VarId;
}

bool TOMVarAddr::IsEqual(const TCustomValue& other) const {
  return CheckedCast<TOMVarAddr>(other).VarId == VarId;
}

// --- TOMFormAddr -------------------------------------------------------------------

std::string TOMFormAddr::GetText() const {
  return Format("Formddr: IDT=%d, UIDF=%s ()", {IDT, GUIDToString(GUID)});
}

int32_t TOMFormAddr::DataSize() const {
  // IDT and the 16 GUID bytes: with an empty text, 4 + 4 + 16 = 24.
  return TOMAddr::DataSize() + 4 + kGuidSize;
}

void TOMFormAddr::WriteTo(TValueCursor& cursor) const {
  TOMAddr::WriteTo(cursor);
  PutInt(cursor, IDT);
  PutGUID(cursor.Take(kGuidSize), GUID);
}

void TOMFormAddr::ReadFrom(TValueCursor& cursor) {
  TOMAddr::ReadFrom(cursor);
  IDT = TakeInt(cursor);
  // Goes through GetGUID, the counterpart of PutGUID in WriteTo, and not through a raw copy, so
  // that both sides use the same stored byte form.
  GUID = GetGUID(cursor.Take(kGuidSize));
}

void TOMFormAddr::Assign(const TCustomValue& source) {
  TOMAddr::Assign(source);
  if (const auto* form = As<TOMFormAddr>(source)) {
    IDT = form->IDT;
    GUID = form->GUID;
  }
}

bool TOMFormAddr::IsEqual(const TCustomValue& other) const {
  const auto& form = CheckedCast<TOMFormAddr>(other);
  return form.IDT == IDT && form.GUID == GUID;
}

bool TOMFormAddr::HasTarget() const {
  // Both parts are required: a type without a GUID, or a GUID without a type, names no form.
  return IDT != 0 && !(GUID == TGUID{});
}

// --- Start-up ----------------------------------------------------------------------

void RegisterAddrs() {
  // Must run before stored addresses are read, since the registry finds the class by its kind
  // byte. TOMAddr and TOMPathAddr are left out because they are abstract and have no kind of their
  // own.
  RegisterValueClasses({&TOMAttrAddr::StaticClass(), &TOMFormAddrOld::StaticClass(),
                        &TOMSocketAddr::StaticClass(), &TOMTypeAddr::StaticClass(),
                        &TOMVarAddr::StaticClass(), &TOMDObjAddr::StaticClass(),
                        &TOMFormAddr::StaticClass()});
}

}  // namespace zn
