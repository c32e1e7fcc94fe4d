/*
 * Carries out recorded transaction actions: an action holds its parameters as atoms, byte buffers
 * or numbers, and its Execute hands them to the data engine of the thread's context. Around that
 * call, Assign copies the parameters into another action, SaveToPoint writes them as numbered
 * children of a storage point and LoadFromPoint reads them back, so a child number is part of the
 * stored format and must match on both sides. Derived classes let their base handle its share
 * first and then add children under numbers the base leaves free. Actions that carry no object
 * address depend on the context's current object, so the order in which actions run matters. Where
 * the engine reports whether anything changed, Execute stores the opposite in NoEffect.
 */
#include "objectmodel/engine/transactions/omTrActionRealization.h"

#include <utility>

#include "foundation/Errors.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/storage/StoragePoints.h"
#include "objectmodel/engine/transactions/omSessionContext.h"

namespace zn {

// Initialised at compile time, so code that runs during static start-up can't meet a half-built
// object; the channel itself opens only in RegisterTrActionRealization.
constinit TUnitLog gTrActionRealizationLog("omTrActionRealization");

void RegisterTrActionRealization() {
  gTrActionRealizationLog.Open();
}

void UnregisterTrActionRealization() {
  gTrActionRealizationLog.Close();
}

namespace {

// Looked up anew at each call, so no action holds an engine pointer. The same action can therefore
// be executed first in the transaction and later in a replay, under whatever context the thread
// holds then.
TDataEngineImpl& Engine() {
  return ThreadContextImpl().Engine();
}

// An atom's raw data as child index; nothing for nil.
void WriteAtom(HDSPPtr& point, int32_t index, const TAtomValue* atom) {
  // A nil atom leaves no child behind, whereas WriteBytes makes its write call even for an empty
  // buffer.
  if (atom == nullptr) return;
  point.WriteData(index, TAtomValue::SafeData(atom), TAtomValue::SafeDataSize(atom));
}

// The atom as one of its class; another class raises EInvalidCast.
template <typename T>
std::unique_ptr<T> AtomAs(std::unique_ptr<TAtomValue> atom) {
  // Nil passes through as nil, so an optional field can be copied or loaded without a check by the
  // caller.
  if (atom == nullptr) return nullptr;
  auto* typed = dynamic_cast<T*>(atom.get());
  if (typed == nullptr) throw EInvalidCast();
  // Ownership leaves the old pointer only after the cast succeeded. When the class is wrong, the
  // exception is thrown while atom still owns the value, which is then freed.
  atom.release();
  return std::unique_ptr<T>(typed);
}

// The wanted class is used twice: ReadAtom gets it to build the atom, and AtomAs confirms the
// result before the field takes it as a T.
template <typename T>
std::unique_ptr<T> ReadAtomAs(const HDSPPtr& point, int32_t index) {
  return AtomAs<T>(TCustomTransactionAction::ReadAtom(point, T::StaticClass(), index, 0));
}

// Signed fields are cast to uint32_t by the caller and cast back after reading, so negative
// numbers survive: -1 is written as the word FFFFFFFF and comes back as -1.
void WriteInt(HDSPPtr& point, int32_t index, uint32_t value) {
  uint8_t word[4];
  PutU32(word, value);
  point.WriteData(index, word, 4);
}

// The 4-byte child; false when it is missing or of another size.
bool ReadInt(const HDSPPtr& point, int32_t index, uint32_t& value) {
  int32_t size = 0;
  const auto* data = static_cast<const uint8_t*>(point.ReadItem(index, 0, size));
  // The size must be exactly 4; a longer child is refused, not truncated. On refusal value keeps
  // what the caller put there, which lets a caller supply its own default.
  if (data == nullptr || size != 4) return false;
  value = GetU32(data);
  return true;
}

// A stored record without a 4-byte child the class needs is damaged.
uint32_t ReadRequiredInt(const HDSPPtr& point, int32_t index, const TOMDataAction& action) {
  uint32_t value = 0;
  // The error names the action's actual class and the child number, so a record of TDisappearObj
  // without its child 1 can be told from other damaged records by the message alone.
  if (!ReadInt(point, index, value))
    RaiseError("повреждённая запись действия "_cp + std::string(action.ClassType().Name) +
               ": нет 4-байтного поля "_cp + IntToStr(index));
  return value;
}

void WriteBytes(HDSPPtr& point, int32_t index, const std::vector<uint8_t>& bytes) {
  point.WriteData(index, bytes.data(), static_cast<int32_t>(bytes.size()));
}

// A missing child and a child of length 0 both give an empty vector, so a loaded action can't tell
// "no data" from "empty data". The result is a copy and doesn't depend on the storage point's
// memory.
std::vector<uint8_t> ReadBytes(const HDSPPtr& point, int32_t index) {
  int32_t size = 0;
  const auto* data = static_cast<const uint8_t*>(point.ReadItem(index, 0, size));
  if (data == nullptr || size <= 0) return {};
  return std::vector<uint8_t>(data, data + size);
}

std::vector<uint8_t> CopyBytes(const void* data, int32_t size) {
  // The size test also stops a negative size, which would otherwise form an invalid range for the
  // vector's constructor.
  if (data == nullptr || size <= 0) return {};
  const auto* bytes = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(bytes, bytes + size);
}

// The standard leaves open whether data() of an empty vector is null. Making it nil here gives the
// engine one form of "nothing": nil together with size 0.
const void* BytesOrNil(const std::vector<uint8_t>& bytes) {
  return bytes.empty() ? nullptr : bytes.data();
}

// The engine and the storage calls take 32-bit sizes. The buffers of this unit are filled from
// int32_t sizes, so the narrowing loses nothing.
int32_t SizeOf(const std::vector<uint8_t>& bytes) {
  return static_cast<int32_t>(bytes.size());
}

// Gives messages such as "TransactionAction: Addr = nil". Being noreturn, it lets callers
// dereference right after their check.
[[noreturn]] void RaiseMissing(const char* what) {
  RaiseError(std::string("TransactionAction: ") + what + " = nil");
}

}  // namespace

// --- The atom fields -------------------------------------------------------------------

template <typename TAtom>
const TAtom& TActionAtomField<TAtom>::Ref(const char* what) const {
  // An empty field is tolerated while the action is built, copied, saved or loaded; only code that
  // needs the atom itself asks through Ref and gets the error with the field's name.
  if (!atom_) RaiseMissing(what);
  return *atom_;
}

template <typename TAtom>
void TActionAtomField<TAtom>::CopyFrom(const TActionAtomField& other) {
  // Clone answers the base class, hence the cast back to TAtom. The field gets an atom of its own,
  // so either action can be changed or freed without touching the other.
  atom_ = AtomAs<TAtom>(TAtomValue::Clone(other.atom_.get()));
}

template <typename TAtom>
void TActionAtomField<TAtom>::Save(HDSPPtr& point, int32_t index) const {
  WriteAtom(point, index, atom_.get());
}

template <typename TAtom>
void TActionAtomField<TAtom>::Load(const HDSPPtr& point, int32_t index) {
  // The old atom is replaced only after reading and casting went through; if either raises, the
  // field stays as it was.
  atom_ = ReadAtomAs<TAtom>(point, index);
}

// The template's member bodies are in this source file, so other units can link only against the
// classes instantiated here. A field over a further atom class needs its own line, or the link
// fails.
template class TActionAtomField<TAtomPath>;
template class TActionAtomField<TAtomDataAddr>;

// --- TActionDObjCustom ---------------------------------------------------------------

void TActionDObjCustom::Assign(const TOMDataAction& source, bool deep) {
  TCustomTransactionAction::Assign(source, deep);
  // The atom is cloned whatever deep says; the flag is only passed to the base class.
  addr_.CopyFrom(CheckedCast<TActionDObjCustom>(source).addr_);
}

void TActionDObjCustom::SaveToPoint(HDSPPtr& point) const {
  // Child 1 is the address for the whole family of object actions. A derived class that stores
  // more has to start at 2, as TActionDObjDeleteEx does.
  addr_.Save(point, 1);
}

void TActionDObjCustom::LoadFromPoint(const HDSPPtr& point) {
  addr_.Load(point, 1);
}

// --- TActionCustomSingleAttr ---------------------------------------------------------

void TActionCustomSingleAttr::Assign(const TOMDataAction& source, bool deep) {
  TCustomTransactionAction::Assign(source, deep);
  path_.CopyFrom(CheckedCast<TActionCustomSingleAttr>(source).path_);
}

void TActionCustomSingleAttr::SaveToPoint(HDSPPtr& point) const {
  // Child 1 is the path here. Further children must not collide within one chain of classes: the
  // list actions take 2 and 3, TActionSetAtomValue takes 3 and 5, and TActionSetAtomValue2 adds 4.
  path_.Save(point, 1);
}

void TActionCustomSingleAttr::LoadFromPoint(const HDSPPtr& point) {
  path_.Load(point, 1);
}

// --- TActionListCustom ---------------------------------------------------------------

void TActionListCustom::SetData(const void* data, int32_t size) {
  // The bytes are copied, so the caller may free its buffer at once. Nil or a size of 0 or less
  // empties the earlier data.
  data_ = CopyBytes(data, size);
}

void TActionListCustom::SetKey(const void* key, int32_t size) {
  key_ = CopyBytes(key, size);
}

void TActionListCustom::Assign(const TOMDataAction& source, bool deep) {
  TActionCustomSingleAttr::Assign(source, deep);
  const auto& other = CheckedCast<TActionListCustom>(source);
  data_ = other.data_;
  key_ = other.key_;
}

void TActionListCustom::SaveToPoint(HDSPPtr& point) const {
  TActionCustomSingleAttr::SaveToPoint(point);
  // The key is child 2 and the data child 3. Both are plain bytes without a type mark, so swapping
  // the numbers on one side would exchange key and data with no error raised.
  WriteBytes(point, 2, key_);
  WriteBytes(point, 3, data_);
}

void TActionListCustom::LoadFromPoint(const HDSPPtr& point) {
  TActionCustomSingleAttr::LoadFromPoint(point);
  key_ = ReadBytes(point, 2);
  data_ = ReadBytes(point, 3);
}

// Only sizes are shown, since the bytes mean nothing without the attribute's type. A 4-byte key
// with 8 bytes of data ends in "keyS=4 DataS=8"; an empty buffer shows as 0.
std::string TActionListCustom::ListDescription(const std::string& text) const {
  return text + ": path=" + PathText() + " keyS=" + IntToStr(SizeOf(key_)) +
         " DataS=" + IntToStr(SizeOf(data_));
}

// --- TActionOnlyAttrPathData ---------------------------------------------------------

void TActionOnlyAttrPathData::Assign(const TOMDataAction& source, bool deep) {
  TCustomTransactionAction::Assign(source, deep);
  path_.CopyFrom(CheckedCast<TActionOnlyAttrPathData>(source).path_);
}

void TActionOnlyAttrPathData::SaveToPoint(HDSPPtr& point) const {
  const TAtomPath* path = path_.Get();
  // Without a path nothing is written, neither a child nor raw data.
  if (path == nullptr) return;
  // The path becomes the point's own data and not a child, which needs the concrete point class. A
  // point of another class makes this reference cast throw std::bad_cast.
  auto& place = dynamic_cast<THDSPoint&>(point);
  place.WriteRaw(TAtomValue::SafeData(path), TAtomValue::SafeDataSize(path));
}

void TActionOnlyAttrPathData::LoadFromPoint(const HDSPPtr& point) {
  // Index 0 is the counterpart of the raw write in SaveToPoint. Changing it to a child number
  // would no longer find paths saved that way.
  path_.Load(point, 0);
}

// --- TActionAttrOfObjectCustom -------------------------------------------------------

void TActionAttrOfObjectCustom::Assign(const TOMDataAction& source, bool deep) {
  TCustomTransactionAction::Assign(source, deep);
  const auto& other = CheckedCast<TActionAttrOfObjectCustom>(source);
  addr_.CopyFrom(other.addr_);
  path_.CopyFrom(other.path_);
}

void TActionAttrOfObjectCustom::SaveToPoint(HDSPPtr& point) const {
  // With an object address present, the path moves to child 2 and the address takes child 1. In
  // the attribute actions without an address, child 1 is the path, so records of the two families
  // can't be read by each other's classes.
  path_.Save(point, 2);
  addr_.Save(point, 1);
}

void TActionAttrOfObjectCustom::LoadFromPoint(const HDSPPtr& point) {
  path_.Load(point, 2);
  addr_.Load(point, 1);
}

// --- Object actions ------------------------------------------------------------------

std::string TActionDObjSetCurrent::ClassGetCaption() {
  // Cyrillic texts in this unit carry the _cp suffix while purely Latin ones stay plain; new texts
  // should keep to that, because both kinds are joined into one string.
  return "установить текущий объект"_cp;
}

// The first letter is the Cyrillic "с", as the journal browser has always shown it.
std::string TActionDObjSetCurrent::GetDescription() const {
  return "сurr: obj="_cp + AddrText();
}

void TActionDObjSetCurrent::Execute() {
  // This prepares the ground for later actions that carry only a path. If it is left out of a
  // replayed list or moved, they work on whatever object happens to be current.
  NoEffect = !Engine().SetCurrentByAddr(Addr());
}

std::string TActionDObjDelete::ClassGetCaption() {
  return "удалить объект"_cp;
}

std::string TActionDObjDelete::GetDescription() const {
  return "del: " + AddrText();
}

void TActionDObjDelete::Execute() {
  // The delete actions share this one engine call and differ in the mode: dmNormal here,
  // dmOptional for the optional deletion and dmReferred for TActionDObjDeleteEx.
  Engine().DeleteObject(Addr(), dmNormal);
}

std::string TActionDObjDeleteOptional::ClassGetCaption() {
  return "опциональное удаление объекта"_cp;
}

std::string TActionDObjDeleteOptional::ClassGetHint() {
  return "можно поставить признак отката удаления, в случае ошибки"_cp;
}

// The Boolean as the platform's numeric text: -1 for true.
std::string TActionDObjDeleteOptional::GetDescription() const {
  return "[SYSTEM] удалить опционально: "_cp + AddrText() + " isOptional = " +
         (IsOptional() ? "-1" : "0");
}

void TActionDObjDeleteOptional::Execute() {
  Engine().DeleteObject(Addr(), dmOptional);
}

std::string TActionDObjRestore::ClassGetCaption() {
  return "восстановить объект"_cp;
}

std::string TActionDObjRestore::GetDescription() const {
  return "восстановить: "_cp + AddrText();
}

void TActionDObjRestore::Execute() {
  Engine().RestoreObject(Addr());
}

std::string TActionDObjDestroy::ClassGetCaption() {
  return "уничтожить объект"_cp;
}

std::string TActionDObjDestroy::GetDescription() const {
  return "уничтожить: "_cp + AddrText();
}

void TActionDObjDestroy::Execute() {
  Engine().DestroyObject(Addr());
}

std::string TActionDObjDeleteEx::ClassGetCaption() {
  return "удалить объект 2"_cp;
}

std::string TActionDObjDeleteEx::GetDescription() const {
  return "[SYSTEM] удалить: "_cp + AddrText();
}

void TActionDObjDeleteEx::Assign(const TOMDataAction& source, bool deep) {
  TActionDObjCustom::Assign(source, deep);
  const auto& other = CheckedCast<TActionDObjDeleteEx>(source);
  ida_ = other.ida_;
  refAddr_.CopyFrom(other.refAddr_);
}

void TActionDObjDeleteEx::SaveToPoint(HDSPPtr& point) const {
  TActionDObjCustom::SaveToPoint(point);
  // Children 2 and 3 follow the address that the base wrote as child 1.
  WriteInt(point, 2, ida_);
  refAddr_.Save(point, 3);
}

void TActionDObjDeleteEx::LoadFromPoint(const HDSPPtr& point) {
  TActionDObjCustom::LoadFromPoint(point);
  // A record lacking this number raises here, when the base has already replaced the address;
  // after a failed load the action is partly changed and shouldn't be executed.
  ida_ = ReadRequiredInt(point, 2, *this);
  refAddr_.Load(point, 3);
}

void TActionDObjDeleteEx::Execute() {
  Engine().DeleteObject(Addr(), dmReferred);
}

std::string TActionNewObjState::ClassGetCaption() {
  return "[SYSTEM] obj new state";
}

// "норама" is the journal's own spelling.
std::string TActionNewObjState::GetDescription() const {
  return "[SYSTEM] смена состояния объекта : "_cp + AddrText() +
         (deleted_ ? " / норама -> удален"_cp : " / удален -> норама"_cp);
}

void TActionNewObjState::Execute() {
  // deleted_ is the state to reach, not the present one: true moves the object from normal to
  // deleted, false back to normal, just as the description words it.
  Engine().ApplyObjectState(Addr(), deleted_);
}

std::string TActionObjReLateFill::ClassGetCaption() {
  return "Отложенное заполнение LateFill атрибутов"_cp;
}

void TActionObjReLateFill::Execute() {
  Engine().LateFillObject(Addr());
}

// --- Value actions -------------------------------------------------------------------

std::string TActionSetAtomValue::ClassGetCaption() {
  return "установить значение атомарного атрибута"_cp;
}

std::string TActionSetAtomValue::GetDescription() const {
  return "set: path=" + PathText() + " size=" + IntToStr(SizeOf(data_)) +
         " outfunc=" + IntToStr(outFunc_);
}

void TActionSetAtomValue::SetData(const void* data, int32_t size) {
  data_ = CopyBytes(data, size);
}

void TActionSetAtomValue::Assign(const TOMDataAction& source, bool deep) {
  TActionCustomSingleAttr::Assign(source, deep);
  const auto& other = CheckedCast<TActionSetAtomValue>(source);
  data_ = other.data_;
  outFunc_ = other.outFunc_;
}

void TActionSetAtomValue::SaveToPoint(HDSPPtr& point) const {
  TActionCustomSingleAttr::SaveToPoint(point);
  // The data is child 3, the same number the list actions use for theirs. Child 4 stays free for
  // the address that TActionSetAtomValue2 writes, so outFunc_ goes to 5.
  WriteBytes(point, 3, data_);
  WriteInt(point, 5, static_cast<uint32_t>(outFunc_));
}

void TActionSetAtomValue::LoadFromPoint(const HDSPPtr& point) {
  TActionCustomSingleAttr::LoadFromPoint(point);
  data_ = ReadBytes(point, 3);
  uint32_t number = 0;
  // This child is optional, unlike those read with ReadRequiredInt: a record without it is
  // accepted and outFunc_ keeps the value the action had before loading.
  if (ReadInt(point, 5, number)) outFunc_ = static_cast<int32_t>(number);
}

void TActionSetAtomValue::Execute() {
  // Starts as false, so if the engine returns without touching the flag the action counts as
  // having no effect.
  bool changed = false;
  Engine().SetAtomValue(PathRef(), BytesOrNil(data_), &changed, outFunc_, SizeOf(data_));
  NoEffect = !changed;
}

std::string TActionSetAtomValue2::GetDescription() const {
  // The base text comes first and the object is appended, so both value actions begin their
  // descriptions alike.
  return TActionSetAtomValue::GetDescription() + " / obj = " + addr_.Text();
}

void TActionSetAtomValue2::Assign(const TOMDataAction& source, bool deep) {
  TActionSetAtomValue::Assign(source, deep);
  addr_.CopyFrom(CheckedCast<TActionSetAtomValue2>(source).addr_);
}

void TActionSetAtomValue2::SaveToPoint(HDSPPtr& point) const {
  TActionSetAtomValue::SaveToPoint(point);
  addr_.Save(point, 4);
}

void TActionSetAtomValue2::LoadFromPoint(const HDSPPtr& point) {
  TActionSetAtomValue::LoadFromPoint(point);
  addr_.Load(point, 4);
}

void TActionSetAtomValue2::Execute() {
  bool changed = false;
  // The target comes from the action itself and not from the current object. Without an address,
  // Ref raises "TransactionAction: Addr = nil" and SetAtomValueAt is never entered.
  Engine().SetAtomValueAt(addr_.Ref("Addr"), PathRef(), BytesOrNil(Data()), &changed, 0, SizeOf(Data()));
  NoEffect = !changed;
}

std::string TActionListInsert::ClassGetCaption() {
  return "добавить элемент в писок"_cp;
}

std::string TActionListInsert::GetDescription() const {
  return ListDescription("вставка в список"_cp);
}

void TActionListInsert::Execute() {
  // The list actions pass the same arguments in the same order: path, key with size, data with
  // size. An empty buffer arrives as nil and 0. NoEffect isn't set by them, so it keeps its
  // earlier value.
  Engine().ListInsert(PathRef(), BytesOrNil(Key()), SizeOf(Key()), BytesOrNil(Data()),
                      SizeOf(Data()), 0);
}

std::string TActionListDelete::ClassGetCaption() {
  return "удалить элемент из списка"_cp;
}

std::string TActionListDelete::GetDescription() const {
  return ListDescription("удаление из списка"_cp);
}

void TActionListDelete::Execute() {
  Engine().ListDelete(PathRef(), BytesOrNil(Key()), SizeOf(Key()), BytesOrNil(Data()),
                      SizeOf(Data()), 0);
}

std::string TActionListErase::ClassGetCaption() {
  return "удалить элемент из списка (можно не передавать значение значения)"_cp;
}

std::string TActionListErase::GetDescription() const {
  return ListDescription("удаление из списка (можно без данных)"_cp);
}

void TActionListErase::Execute() {
  // An action made without data reaches the engine as nil and size 0, which is the case the
  // caption permits.
  Engine().ListErase(PathRef(), BytesOrNil(Key()), SizeOf(Key()), BytesOrNil(Data()),
                     SizeOf(Data()), 0);
}

std::string TActionListUpdate::ClassGetCaption() {
  return "обновление или вставка в список"_cp;
}

std::string TActionListUpdate::GetDescription() const {
  return ListDescription("обновление или вставка в список "_cp);
}

void TActionListUpdate::Execute() {
  Engine().ListUpdate(PathRef(), BytesOrNil(Key()), SizeOf(Key()), BytesOrNil(Data()),
                      SizeOf(Data()), 0);
}

std::string TActionListTotalize::ClassGetCaption() {
  return "Totalize для списка"_cp;
}

std::string TActionListTotalize::GetDescription() const {
  return ListDescription("Totalize для списка"_cp);
}

void TActionListTotalize::Execute() {
  Engine().ListTotalize(PathRef(), BytesOrNil(Key()), SizeOf(Key()), BytesOrNil(Data()),
                        SizeOf(Data()), 0);
}

std::string TActionRecalc::ClassGetCaption() {
  return "перерасчет"_cp;
}

std::string TActionRecalc::GetDescription() const {
  return "перерасчет: path="_cp + PathText();
}

void TActionRecalc::Execute() {
  // Takes only a path; TActionRecalc2 is the variant that names its object too and so doesn't rely
  // on an earlier change of the current object.
  NoEffect = !Engine().RecalcByPath(PathRef());
}

std::string TActionClear::ClassGetCaption() {
  return "очистка значения"_cp;
}

std::string TActionClear::GetDescription() const {
  return "очистить: path="_cp + PathText();
}

void TActionClear::Execute() {
  // TActionScenarioClear makes the same call with 0 as the second argument. That number is what
  // separates the two actions in execution, so it must not be unified.
  NoEffect = !Engine().ClearByPath(PathRef(), 2);
}

std::string TActionScenarioClear::ClassGetCaption() {
  return "очистка значения из сценария"_cp;
}

std::string TActionScenarioClear::ClassGetHint() {
  return "Очистка значения из сценария (с поблажками)"_cp;
}

std::string TActionScenarioClear::GetDescription() const {
  return "очистить сценарно: path="_cp + PathText();
}

void TActionScenarioClear::Execute() {
  NoEffect = !Engine().ClearByPath(PathRef(), 0);
}

std::string TActionFillEmpty::ClassGetCaption() {
  return "заполнение пустого значения"_cp;
}

std::string TActionFillEmpty::GetDescription() const {
  return ObjPathDescription("[SYSTEM] заполнить, если пусто : "_cp);
}

void TActionFillEmpty::Execute() {
  // Object and path both come from the action, so it can be queued or replayed without first
  // making the object current.
  NoEffect = !Engine().FillEmpty(Addr(), PathRef());
}

std::string TActionRecalc2::ClassGetCaption() {
  return "перерасчет 2"_cp;
}

std::string TActionRecalc2::GetDescription() const {
  return ObjPathDescription("перерасчет персональный: "_cp);
}

void TActionRecalc2::Execute() {
  NoEffect = !Engine().RecalcByAddr(Addr(), PathRef());
}

std::string TActionBlinkValue::ClassGetCaption() {
  return "мигнуть значением"_cp;
}

std::string TActionBlinkValue::ClassGetHint() {
  return "мигнуть значением: сохр. старое, очистить, вписать старое"_cp;
}

std::string TActionBlinkValue::GetDescription() const {
  return ObjPathDescription("\"мигнуть\" значением: "_cp);
}

void TActionBlinkValue::Execute() {
  // The whole sequence of keeping, clearing and writing back the value is one engine call, so the
  // record holds a single action for it at this level.
  NoEffect = !Engine().BlinkValue(Addr(), PathRef());
}

void TActionPathFilterCustom::Assign(const TOMDataAction& source, bool deep) {
  TActionAttrOfObjectCustom::Assign(source, deep);
  typeFilter_ = CheckedCast<TActionPathFilterCustom>(source).typeFilter_;
}

void TActionPathFilterCustom::SaveToPoint(HDSPPtr& point) const {
  TActionAttrOfObjectCustom::SaveToPoint(point);
  // Child 3 is the first number free after the base's address (1) and path (2).
  WriteInt(point, 3, static_cast<uint32_t>(typeFilter_));
}

void TActionPathFilterCustom::LoadFromPoint(const HDSPPtr& point) {
  TActionAttrOfObjectCustom::LoadFromPoint(point);
  // The filter is required: without it the load raises instead of falling back to some default,
  // which could widen or narrow the set of elements a replay touches.
  typeFilter_ = static_cast<int32_t>(ReadRequiredInt(point, 3, *this));
}

std::string TActionRecalcPath::ClassGetCaption() {
  return "пересчитать путь"_cp;
}

std::string TActionRecalcPath::GetDescription() const {
  return ObjPathDescription("перерасчет пути: "_cp);
}

void TActionRecalcPath::Execute() {
  // The engine's answer isn't taken over here, so NoEffect stays as it was, in contrast to the
  // recalculations of a single value.
  Engine().RecalcPathElems(Addr(), PathRef(), TypeFilter());
}

std::string TActionClearPath::ClassGetCaption() {
  return "очистить путь"_cp;
}

std::string TActionClearPath::GetDescription() const {
  return ObjPathDescription("очистка пути: "_cp);
}

void TActionClearPath::Execute() {
  Engine().ClearPathElems(Addr(), PathRef(), TypeFilter());
}

// --- Other actions -------------------------------------------------------------------

std::string TActionPeriodClosing::ClassGetCaption() {
  return "закрытие периода"_cp;
}

std::string TActionPeriodClosing::GetDescription() const {
  return "Закрытие периода"_cp;
}

void TActionPeriodClosing::Assign(const TOMDataAction& source, bool deep) {
  TCustomTransactionAction::Assign(source, deep);
  const auto& other = CheckedCast<TActionPeriodClosing>(source);
  // Each bound is cloned by itself, so a nil bound stays separate from the other and the copy
  // shares no atom with the source.
  start_ = AtomAs<TAtomEvent>(TAtomValue::Clone(other.start_.get()));
  end_ = AtomAs<TAtomEvent>(TAtomValue::Clone(other.end_.get()));
}

void TActionPeriodClosing::SaveToPoint(HDSPPtr& point) const {
  // A nil bound leaves its child out. The fixed numbers, 1 for the start and 2 for the end, then
  // still tell which bound a record with one child holds.
  WriteAtom(point, 1, start_.get());
  WriteAtom(point, 2, end_.get());
}

void TActionPeriodClosing::LoadFromPoint(const HDSPPtr& point) {
  start_ = ReadAtomAs<TAtomEvent>(point, 1);
  end_ = ReadAtomAs<TAtomEvent>(point, 2);
}

void TActionPeriodClosing::Execute() {
  // The bounds are lent to the engine for the call and may be nil: unlike the address and path
  // fields, they aren't checked beforehand.
  Engine().ClosePeriod(start_.get(), end_.get());
}

std::string TActionCreateNewObject::ClassGetCaption() {
  return "создание нового объекта"_cp;
}

std::string TActionCreateNewObject::GetDescription() const {
  return "new: type=" + IntToStr(idt_) + " ido=" + UIntToStr(ido_);
}

void TActionCreateNewObject::Assign(const TOMDataAction& source, bool deep) {
  TCustomTransactionAction::Assign(source, deep);
  const auto& other = CheckedCast<TActionCreateNewObject>(source);
  idt_ = other.idt_;
  ido_ = other.ido_;
}

void TActionCreateNewObject::SaveToPoint(HDSPPtr& point) const {
  WriteInt(point, 1, static_cast<uint32_t>(idt_));
  // What is stored is the number after execution, if the action is saved once it has run; a replay
  // then asks for the same object number.
  WriteInt(point, 2, ido_);
}

void TActionCreateNewObject::LoadFromPoint(const HDSPPtr& point) {
  // Both numbers are read into locals first. If the second child is missing, the error leaves idt_
  // and ido_ as they were, not a new type beside an old object number.
  const auto idt = static_cast<int32_t>(ReadRequiredInt(point, 1, *this));
  const uint32_t ido = ReadRequiredInt(point, 2, *this);
  idt_ = idt;
  ido_ = ido;
}

void TActionCreateNewObject::Reset() {
  TCustomTransactionAction::Reset();
  // Only the object number is cleared; the type stays, so the action can be executed again to make
  // another object of that type.
  ido_ = 0;
}

// The IDO is written only once the engine succeeded.
void TActionCreateNewObject::Execute() {
  // ido_ is both request and result. After Reset the engine gets 0; if it answers 57, ido_ becomes
  // 57, and a replay of the action passes 57 in.
  ido_ = Engine().CreateNewObject(idt_, ido_);
}

std::string TDisappearObj::ClassGetCaption() {
  return "Окончательное освобождение объекта. IDO и все списки."_cp;
}

void TDisappearObj::Assign(const TOMDataAction& source, bool deep) {
  TCustomTransactionAction::Assign(source, deep);
  ido_ = CheckedCast<TDisappearObj>(source).ido_;
}

void TDisappearObj::SaveToPoint(HDSPPtr& point) const {
  WriteInt(point, 1, ido_);
}

void TDisappearObj::LoadFromPoint(const HDSPPtr& point) {
  ido_ = ReadRequiredInt(point, 1, *this);
}

void TDisappearObj::Execute() {
  // Works by bare object number, without an address atom, so there is no nil check: whatever ido_
  // holds goes to the engine.
  Engine().DisappearObject(ido_);
}

std::string TActionValSetState::ClassGetCaption() {
  return "Установка состояния значению атрибута"_cp;
}

std::string TActionValSetState::GetDescription() const {
  return "[SYSTEM]состояние ссылки: ida="_cp + UIntToStr(Ida) + " ide=" + IntToStr(Element) +
         " state=" + IntToStr(State);
}

void TActionValSetState::Assign(const TOMDataAction& source, bool deep) {
  TCustomTransactionAction::Assign(source, deep);
  const auto& other = CheckedCast<TActionValSetState>(source);
  Ida = other.Ida;
  Element = other.Element;
  State = other.State;
}

void TActionValSetState::Execute() {
  // The object isn't among the parameters: the call applies to the current object, so the right
  // one must be current when this runs.
  Engine().SetValueStateOfCurrent(static_cast<int32_t>(Ida), Element, State);
}

std::string TActionValClearing::ClassGetCaption() {
  return "Очистка значения"_cp;
}

std::string TActionValClearing::GetDescription() const {
  return "[SYSTEM]несобытийная очистка значения/элемента списка: ida="_cp + UIntToStr(Ida) +
         " ide=" + IntToStr(Element) + " key=" + TAtomValue::GetDebugText(key_.get(), false) +
         " data=" + TAtomValue::GetDebugText(data_.get(), false);
}

void TActionValClearing::Assign(const TOMDataAction& source, bool deep) {
  TCustomTransactionAction::Assign(source, deep);
  const auto& other = CheckedCast<TActionValClearing>(source);
  Ida = other.Ida;
  Element = other.Element;
  // These fields hold atoms of no fixed class, so the clones are stored directly, without the
  // AtomAs cast used for the event bounds.
  data_ = TAtomValue::Clone(other.data_.get());
  key_ = TAtomValue::Clone(other.key_.get());
}

void TActionValClearing::Execute() {
  Engine().ValClearing(static_cast<int32_t>(Ida), Element, key_.get(), data_.get());
}

std::string TActionObjInit::ClassGetCaption() {
  return "[СЛУЖЕБНОЕ] инициализация объекта"_cp;
}

void TActionObjInit::Assign(const TOMDataAction& source, bool deep) {
  TCustomTransactionAction::Assign(source, deep);
  // Only the reference is copied: both actions then point to the same object, which must still
  // exist when either of them is executed.
  Object = CheckedCast<TActionObjInit>(source).Object;
}

void TActionObjInit::Execute() {
  // Checked before the dereference below, so an action without its object ends in the named error
  // "TransactionAction: Object = nil" instead of undefined behaviour.
  if (Object == nullptr) RaiseMissing("Object");
  Engine().InitObject(*Object);
}

}  // namespace zn
