/*
 * Stores attribute paths and object addresses as one byte buffer, a header of fixed size followed
 * by 8-byte steps, so that the buffer itself serves as the atom's raw data. There is no separate
 * step count: it is derived from the buffer size. Step reads and writes go through one
 * bounds-checked address calculation. Growing, shrinking and raw loading each build a new buffer
 * and move it in, so a pointer into the old one dies with it. The address kind puts its two header
 * fields in front and compares them before the shared step comparison.
 */
#include "objectmodel/engine/values/omPathAtoms.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

// Offsets inside a step and inside a data address's header.
constexpr int32_t kStepAttrOffset = 0;
constexpr int32_t kStepFlagOffset = 2;
constexpr int32_t kStepReservedOffset = 3;
constexpr int32_t kStepElemOffset = 4;
constexpr int32_t kAddrIdoOffset = 0;
constexpr int32_t kAddrLayerOffset = 4;

// The most steps a buffer can hold while its size stays a 32-bit number.
constexpr int32_t kMaxSteps = (std::numeric_limits<int32_t>::max() - kDataAddrHeaderSize) /
                              kPathStepSize;

TPathStep LoadStep(const uint8_t* p) {
  return TPathStep{GetU16(p + kStepAttrOffset), GetU8(p + kStepFlagOffset),
                   GetI32(p + kStepElemOffset)};
}

// The reserved byte is written too, so that two equal steps have equal raw bytes whatever the
// place held before.
void StoreStep(uint8_t* p, const TPathStep& step) {
  PutU16(p + kStepAttrOffset, step.Attr);
  PutU8(p + kStepFlagOffset, step.Flag);
  PutU8(p + kStepReservedOffset, 0);
  PutI32(p + kStepElemOffset, step.Elem);
}

// Throws the same kind of error as a failed number conversion, for a number that converts but does
// not fit its field.
[[noreturn]] void RaiseNotInteger(std::string_view text) {
  throw EConvertError(Format("'%s' is not a valid integer value", {text}));
}

// The run of decimal digits at pos, moving pos behind it.
std::string_view DigitRun(std::string_view text, std::size_t& pos) {
  // May return an empty run, with pos unmoved. Callers use that to detect the end of the steps.
  const std::size_t start = pos;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
  return text.substr(start, pos - start);
}

}  // namespace

// --- TAtomCustomPath -----------------------------------------------------------------

TAtomCustomPath::TAtomCustomPath(int32_t headerSize)
    : headerSize_(headerSize), buffer_(static_cast<std::size_t>(headerSize), 0) {}

// A 24-byte buffer holds two steps behind an 8-byte header and three behind an empty one.
int32_t TAtomCustomPath::GetCount() const {
  return (static_cast<int32_t>(buffer_.size()) - headerSize_) / kPathStepSize;
}

// The cast is unchecked, so other must be a path atom. The count decides first: a path of one step
// sorts before any path of two, whatever their attributes. It also guarantees that each step read
// from the other path exists.
uint8_t TAtomCustomPath::CompareData(const TAtomValue& other) const {
  const auto& that = static_cast<const TAtomCustomPath&>(other);
  const int32_t count = GetCount();
  if (const uint8_t c = CompareValues<uint32_t>(count, that.GetCount()); c != cmpEqual) return c;
  for (int32_t i = 1; i <= count; ++i) {
    const TPathStep a = GetStep(i);
    const TPathStep b = that.GetStep(i);
    if (const uint8_t c = CompareValues(a.Attr, b.Attr); c != cmpEqual) return c;
    // Elements compare as unsigned numbers, so -1 counts as 4294967295 and sorts behind every
    // positive index.
    if (const uint8_t c = CompareValues<uint32_t>(a.Elem, b.Elem); c != cmpEqual) return c;
  }
  return cmpEqual;
}

void TAtomCustomPath::WriteData(const void* data, int32_t size) {
  if (data == nullptr) size = 0;
  // Integer division drops a partial step: with an 8-byte header, 27 bytes give (27 - 8) / 8 = 2
  // steps and a 24-byte buffer.
  const int32_t count = size > headerSize_ ? (size - headerSize_) / kPathStepSize : 0;
  std::vector<uint8_t> buffer(static_cast<std::size_t>(headerSize_ + kPathStepSize * count), 0);
  // A block shorter than the header is copied as far as it goes and the rest of the header stays
  // zero. The new buffer is complete before it replaces the old one, so data may point into this
  // atom's own buffer.
  const std::size_t copied = std::min(buffer.size(), static_cast<std::size_t>(size));
  if (copied > 0) std::memcpy(buffer.data(), data, copied);
  buffer_ = std::move(buffer);
}

// Shares the check and the arithmetic of the const overload. Casting const away is sound because
// this object is not const here.
uint8_t* TAtomCustomPath::StepBytes(int32_t index) {
  return const_cast<uint8_t*>(static_cast<const TAtomCustomPath*>(this)->StepBytes(index));
}

const uint8_t* TAtomCustomPath::StepBytes(int32_t index) const {
  // With an 8-byte header, step 2 starts at 8 + 8 x 1 = 16. The pointer holds only until the
  // buffer is replaced, so callers use it at once.
  if (index < 1 || index > GetCount())
    throw EListError(Format("List index out of bounds (%d)", {index}));
  return buffer_.data() + headerSize_ + kPathStepSize * (index - 1);
}

// Without steps the count is 0, which is no valid step number, so this and the other methods for
// the last step raise EListError.
TPathStep TAtomCustomPath::GetLastStep() const {
  return GetStep(GetCount());
}

int32_t TAtomCustomPath::GetLastElem() const {
  return GetStepElem(GetCount());
}

uint16_t TAtomCustomPath::GetLastAttr() const {
  return GetStepAttr(GetCount());
}

TPathStep TAtomCustomPath::GetStep(int32_t index) const {
  return LoadStep(StepBytes(index));
}

int32_t TAtomCustomPath::GetStepElem(int32_t index) const {
  return GetI32(StepBytes(index) + kStepElemOffset);
}

uint16_t TAtomCustomPath::GetStepAttr(int32_t index) const {
  return GetU16(StepBytes(index) + kStepAttrOffset);
}

void TAtomCustomPath::SetLastStep(const TPathStep& step) {
  SetStep(GetCount(), step);
}

void TAtomCustomPath::SetLastElem(int32_t element) {
  SetStepElem(GetCount(), element);
}

void TAtomCustomPath::SetLastAttr(uint16_t attribute) {
  SetStepAttr(GetCount(), attribute);
}

void TAtomCustomPath::SetCount(int32_t count) {
  // The upper limit keeps headerSize_ + 8 x count within 32 bits; it has to be checked before that
  // product is formed.
  if (count < 0 || count > kMaxSteps)
    throw EListError(Format("List count out of bounds (%d)", {count}));
  // A new zero-filled buffer keeps the header and the first min(old, new) steps.
  std::vector<uint8_t> buffer(static_cast<std::size_t>(headerSize_ + kPathStepSize * count), 0);
  // Both sizes include the header, so the smaller one always covers it and ends on a step
  // boundary.
  std::size_t kept = std::min(buffer.size(), buffer_.size());
  if (kept != 0) std::memcpy(buffer.data(), buffer_.data(), kept);
  buffer_ = std::move(buffer);
  // A count of 0 leaves the null flag as it was. Callers that need a non-null atom without steps
  // clear it themselves.
  if (count != 0) ClearNull();
}

void TAtomCustomPath::SetStep(int32_t index, const TPathStep& step) {
  StoreStep(StepBytes(index), step);
}

void TAtomCustomPath::SetStepElem(int32_t index, int32_t element) {
  PutI32(StepBytes(index) + kStepElemOffset, element);
}

void TAtomCustomPath::SetStepAttr(int32_t index, uint16_t attribute) {
  PutU16(StepBytes(index) + kStepAttrOffset, attribute);
}

// The count has to grow first, since SetLastStep writes to whatever step is last at that moment.
void TAtomCustomPath::AddStep(const TPathStep& step) {
  SetCount(GetCount() + 1);
  SetLastStep(step);
}

void TAtomCustomPath::AddStepOf(uint16_t attribute, int32_t element, uint8_t flag) {
  AddStep(TPathStep{attribute, flag, element});
}

void TAtomCustomPath::UnsupportedStepOp(int32_t) {
  RaiseError("empty");
}

void TAtomCustomPath::InsertStepOf(int32_t position, uint16_t attribute, int32_t element) {
  InsertStep(position, TPathStep{attribute, 0, element});
}

// The flag is not part of the text, so a path read back from its text has flag 0 in every step.
std::string TAtomCustomPath::StepsText() const {
  std::string text;
  for (int32_t i = 1; i <= GetCount(); ++i) {
    const TPathStep step = GetStep(i);
    if (i > 1) text += '/';
    text += UIntToStr(step.Attr);
    if (step.Elem != 0) text += '.' + IntToStr(step.Elem);
  }
  return text;
}

void TAtomCustomPath::SetSteps(const std::vector<TPathStep>& steps) {
  if (steps.size() > static_cast<std::size_t>(kMaxSteps))
    throw EListError(Format("List count out of bounds (%d)", {static_cast<int64_t>(steps.size())}));
  // Going through 0 discards the old steps, so the second call starts from zeroed ones. The header
  // bytes survive both calls.
  SetCount(0);
  SetCount(static_cast<int32_t>(steps.size()));
  for (std::size_t i = 0; i < steps.size(); ++i) SetStep(static_cast<int32_t>(i + 1), steps[i]);
  // Needed for an empty list, where neither SetCount call clears the null flag.
  ClearNull();
}

// --- TAtomPath -----------------------------------------------------------------------

std::unique_ptr<TAtomPath> TAtomPath::CreateSteps(const std::vector<uint16_t>& attributes,
                                                  const std::vector<int32_t>& elements) {
  auto path = std::make_unique<TAtomPath>();
  // A count above 0 also makes the new path non-null. The list of attributes alone sets the
  // length; surplus elements are ignored.
  path->SetCount(static_cast<int32_t>(attributes.size()));
  for (std::size_t i = 0; i < attributes.size(); ++i)
    path->SetStep(static_cast<int32_t>(i + 1),
                  TPathStep{attributes[i], 0, i < elements.size() ? elements[i] : 0});
  return path;
}

void TAtomPath::SetAsString(std::string_view text) {
  // Read into a list first, so that a text that fails keeps the old steps.
  std::vector<TPathStep> steps;
  // Each round reads one step. "3/4.2" gives (3, 0), moves past the "/", then gives (4, 2) and
  // ends with the text. After a trailing "/", as in "3/", the next digit run is empty and the loop
  // ends with the one step read so far.
  std::size_t pos = 0;
  for (;;) {
    const std::string_view attr = DigitRun(text, pos);
    if (attr.empty()) break;
    const int32_t number = StrToInt(attr);
    // The attribute number has 16 bits; a larger one would name another attribute.
    if (number > std::numeric_limits<uint16_t>::max()) RaiseNotInteger(attr);
    TPathStep step{static_cast<uint16_t>(number), 0, 0};
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      // The digit run is empty when nothing numeric follows the "."; StrToInt then raises, before
      // any step of this atom has changed.
      step.Elem = StrToInt(DigitRun(text, pos));
    }
    steps.push_back(step);
    if (pos >= text.size() || text[pos] != '/') break;
    ++pos;
  }
  SetSteps(steps);
}

void TAtomPath::InsertStep(int32_t, const TPathStep& step) {
  const int32_t count = GetCount();
  SetCount(count + 1);
  // Runs from the last step down so that each step is copied before its place is overwritten. With
  // two steps, 2 goes to 3, then 1 to 2, and step 1 is free for the new one.
  for (int32_t i = count; i >= 1; --i) SetStep(i + 1, GetStep(i));
  SetStep(1, step);
}

// --- TAtomDataAddr -------------------------------------------------------------------

std::unique_ptr<TAtomDataAddr> TAtomDataAddr::CreateIdo(uint32_t ido) {
  auto addr = std::make_unique<TAtomDataAddr>();
  addr->SetIdo(ido);
  return addr;
}

uint32_t TAtomDataAddr::GetIdo() const {
  return GetU32(HeaderBytes() + kAddrIdoOffset);
}

// Clears the null flag for IDO 0 as well, so an address can be empty without being null.
void TAtomDataAddr::SetIdo(uint32_t ido) {
  PutU32(HeaderBytes() + kAddrIdoOffset, ido);
  ClearNull();
}

int32_t TAtomDataAddr::GetLayer() const {
  return GetI32(HeaderBytes() + kAddrLayerOffset);
}

void TAtomDataAddr::SetLayer(int32_t layer) {
  PutI32(HeaderBytes() + kAddrLayerOffset, layer);
  ClearNull();
}

// The header fields decide before any step is looked at. The relation word compares as unsigned,
// so negative values sort behind the positive ones.
uint8_t TAtomDataAddr::CompareData(const TAtomValue& other) const {
  const auto& that = static_cast<const TAtomDataAddr&>(other);
  if (const uint8_t c = CompareValues(GetIdo(), that.GetIdo()); c != cmpEqual) return c;
  if (const uint8_t c = CompareValues<uint32_t>(GetLayer(), that.GetLayer()); c != cmpEqual)
    return c;
  return TAtomCustomPath::CompareData(other);
}

std::string TAtomDataAddr::GetAsString() const {
  // The blank is written even without steps, so IDO 7 alone gives "7 ". SetAsString trims its text
  // and can read that form back.
  if (GetLayer() == 0) return Format("%u %s", {GetIdo(), StepsText()});
  return Format("%u %s [%d]", {GetIdo(), StepsText(), GetLayer()});
}

void TAtomDataAddr::SetAsString(std::string_view text) {
  const std::string trimmed = Trim(text);
  // Converted before anything is changed, so a text that raises leaves the address as it was.
  const uint32_t ido = trimmed.empty() ? 0 : static_cast<uint32_t>(StrToInt(trimmed));
  SetCount(0);
  SetLayer(0);
  SetIdo(ido);
}

void TAtomDataAddr::InsertStep(int32_t position, const TPathStep&) {
  UnsupportedStepOp(position);
}

// --- Free functions ------------------------------------------------------------------

std::unique_ptr<TAtomDataAddr> CloneAsDataAddr(const TAtomValue* atom) {
  if (atom == nullptr) return nullptr;
  // The class is checked before cloning, which makes the static downcast below valid. Derived
  // kinds pass as well. The released clone goes straight into the returned pointer, which then
  // owns it.
  if (!atom->InheritsFrom(TAtomDataAddr::StaticClass())) throw EInvalidCast();
  return std::unique_ptr<TAtomDataAddr>(
      static_cast<TAtomDataAddr*>(TAtomValue::Clone(atom).release()));
}

std::unique_ptr<TAtomPath> CloneAsPath(const TAtomValue* atom) {
  if (atom == nullptr) return nullptr;
  if (!atom->InheritsFrom(TAtomPath::StaticClass())) throw EInvalidCast();
  return std::unique_ptr<TAtomPath>(static_cast<TAtomPath*>(TAtomValue::Clone(atom).release()));
}

std::unique_ptr<TAtomPath> MakeAtomPath(const std::vector<uint16_t>& attributes,
                                        const std::vector<int32_t>& elements) {
  return TAtomPath::CreateSteps(attributes, elements);
}

std::unique_ptr<TAtomPath> AtomPathFromArrays(const std::vector<int32_t>& idas,
                                              const std::vector<int32_t>& elements) {
  std::vector<uint16_t> attributes;
  attributes.reserve(idas.size());
  for (int32_t ida : idas) {
    // The check must come before the narrowing: 65536 would otherwise turn into attribute 0 and
    // name a different place.
    if (ida < 0 || ida > 0xFFFF) RaiseError("IDA вне диапазона шага пути: "_cp + std::to_string(ida));
    attributes.push_back(static_cast<uint16_t>(ida));
  }
  return TAtomPath::CreateSteps(attributes, elements);
}

// A result of 0 does not tell a missing path from a first step whose attribute is 0; callers that
// care must check the count.
uint16_t PathFirstAttr(const TAtomCustomPath* path) {
  return path != nullptr && path->GetCount() > 0 ? path->GetStepAttr(1) : 0;
}

int32_t PathFirstElem(const TAtomCustomPath* path) {
  return path != nullptr && path->GetCount() > 0 ? path->GetStepElem(1) : 0;
}

bool SameDataAddrPlace(const TAtomDataAddr* a, const TAtomDataAddr* b) {
  // With at least one nil, the pointers are equal only when both are nil.
  if (a == nullptr || b == nullptr) return a == b;
  if (a->IsEqual(b)) return true;
  // Equal counts also keep the loop below from asking b for a step it does not have, which would
  // raise.
  if (a->GetIdo() != b->GetIdo() || a->GetCount() != b->GetCount()) return false;
  for (int32_t i = 1; i <= a->GetCount(); ++i)
    if (a->GetStepAttr(i) != b->GetStepAttr(i) || a->GetStepElem(i) != b->GetStepElem(i))
      return false;
  return true;
}

}  // namespace zn
