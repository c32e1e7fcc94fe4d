/*
 * Keeps calendar values as plain integers and converts them to packed day, month, hour and similar
 * parts only when text, precision or parts are asked for. Setters go the other way, from parts or
 * text to the number, and storing the number clears the null flag. Typed text is also checked
 * against the calendar's limits before it is stored. A range adds no number of its own: it owns
 * two atoms of one fixed-size kind, hands most operations to them and joins their bytes in a
 * buffer on demand. Its item class must be set before it can take data or text.
 */
#include "objectmodel/engine/values/omCalendarAtoms.h"

#include <algorithm>
#include <exception>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

// The value zero-padded on the left to at least the width.
std::string Padded(int32_t value, std::size_t width) {
  std::string digits = IntToStr(value);
  // The size test also keeps the unsigned subtraction from wrapping, so digits longer than the
  // width pass uncut. 7 at width 2 becomes "07".
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// Year first and zero-padded fields make byte order follow date order: "2024.03.09" sorts before
// "2024.11.01", which unpadded months would reverse.
std::string DateSortText(const TPackedDate& date) {
  return Padded(YearOf(date), 4) + "." + Padded(date.Month, 2) + "." + Padded(date.Day, 2);
}

std::string TimeSortText(const TPackedTime& time) {
  return Padded(time.Hour, 2) + "." + Padded(time.Minute, 2) + "." + Padded(time.Second, 2);
}

// The start of the level's period: 0 century, 1 year, 2 month, 3 day and finer unchanged.
TPackedDate DateToLevel(TPackedDate date, uint8_t level) {
  // The tests accumulate, each coarser level resetting one more part. 15.08.1987 becomes
  // 01.08.1987 at month level and 01.01.1987 at year level; a century starts at its year 1, not 0.
  if (level < etnDay) date.Day = 1;
  if (level < etnMonth) date.Month = 1;
  if (level == etnCentury) date.YearInCentury = 1;
  return date;
}

// 4 hour, 5 minute, 6 second and finer unchanged; coarser levels give midnight.
TPackedTime TimeToLevel(TPackedTime time, uint8_t level) {
  // 14:35:50 becomes 14:35:00 at minute level and 14:00:00 at hour level.
  if (level < etnSecond) time.Second = 0;
  if (level < etnMinute) time.Minute = 0;
  if (level < etnHour) time.Hour = 0;
  return time;
}

// A lone asterisk, with or without blanks around it, stands for the current date or time in the
// three SetAsString methods.
bool IsNow(std::string_view text) {
  return Trim(text) == "*";
}

// A text that names a date before the calendar's first day or after its last (the day 0
// of "0", the day 255 of December in the last year) reads as no date: it could never be
// shown again.
[[noreturn]] void OutsideCalendar() {
  RaiseError("Ошибка перевода"_cp);
}

// The test has to run on the signed number: once cast to the unsigned storage type, day -1 would
// turn into 4294967295.
int32_t CheckedDayNumber(const TPackedDate& date) {
  const int32_t day = DayNumberOfDate(date);
  if (day < 0 || day > DayLimit) OutsideCalendar();
  return day;
}

int64_t CheckedSeconds(const TEvent& event) {
  const int64_t seconds = EventToSeconds(event);
  // The sign is tested apart from the day because division truncates toward zero: -1 / 86400 is 0
  // and would pass as the first day. The last second of day DayLimit still passes.
  if (seconds < 0 || seconds / 86400 > DayLimit) OutsideCalendar();
  return seconds;
}

}  // namespace

// --- TAtomDate -----------------------------------------------------------------------

std::unique_ptr<TAtomDate> TAtomDate::CreateValue(uint32_t dayNumber) {
  return CreateAtomWithValue<TAtomDate>(dayNumber);
}

std::unique_ptr<TAtomDate> TAtomDate::CreatePacked(const TPackedDate& date) {
  auto atom = std::make_unique<TAtomDate>();
  atom->SetPacked(date);
  return atom;
}

TPackedDate TAtomDate::GetPacked() const {
  return DayNumberToDate(static_cast<int32_t>(GetValue()));
}

// Expects a date inside the calendar; the limits are checked only on the text path, through
// CheckedDayNumber.
void TAtomDate::SetPacked(const TPackedDate& date) {
  SetValue(static_cast<uint32_t>(DayNumberOfDate(date)));
}

TDateTime TAtomDate::GetDateTime() const {
  return PackedDateToDateTime(GetPacked());
}

std::string TAtomDate::GetAsString() const {
  return PackedDateToText(GetPacked());
}

std::string TAtomDate::GetDisplayText() const {
  return DateSortText(GetPacked());
}

void TAtomDate::SetAsString(std::string_view text) {
  // Empty text stores day 0 and leaves the atom empty, not null. Parsing and checking finish
  // before SetValue runs, so a text that raises leaves the old value in place.
  if (IsNow(text))
    SetPacked(DateTimeToPackedDate(Date()));
  else if (text.empty())
    SetValue(0);
  else
    SetValue(static_cast<uint32_t>(CheckedDayNumber(StrToPackedDate(text))));
}

void TAtomDate::ApplyPrecision(uint16_t precision) {
  // The null test matters because SetPacked would clear the null flag and turn a missing date into
  // a real one. Only the low byte of the precision selects the level.
  if (!IsNull()) SetPacked(DateToLevel(GetPacked(), static_cast<uint8_t>(precision)));
}

void TAtomDate::SetAsEvent(const TEvent& event) {
  // The event's time of day is dropped.
  SetPacked(event.Date);
}

bool TAtomDate::ClassCanParse(std::string_view text) {
  return detail::MatchAtomPattern(detail::apDate, text);
}

// --- TAtomTime -----------------------------------------------------------------------

std::unique_ptr<TAtomTime> TAtomTime::CreateValue(uint32_t seconds) {
  return CreateAtomWithValue<TAtomTime>(seconds);
}

std::unique_ptr<TAtomTime> TAtomTime::CreatePacked(const TPackedTime& time) {
  auto atom = std::make_unique<TAtomTime>();
  atom->SetPacked(time);
  return atom;
}

TPackedTime TAtomTime::GetPacked() const {
  return SecondsToTime(GetValue());
}

void TAtomTime::SetPacked(const TPackedTime& time) {
  SetValue(static_cast<uint32_t>(TimeOfDayToSeconds(time)));
}

std::string TAtomTime::GetAsString() const {
  return PackedTimeToText(GetPacked());
}

std::string TAtomTime::GetDisplayText() const {
  return TimeSortText(GetPacked());
}

void TAtomTime::SetAsString(std::string_view text) {
  if (IsNow(text))
    SetPacked(DateTimeToPackedTime(Now()));
  else
    SetPacked(StrToPackedTime(text));
}

void TAtomTime::ApplyPrecision(uint16_t precision) {
  // A level coarser than hour leaves midnight, which is still a value and not null.
  if (!IsNull()) SetPacked(TimeToLevel(GetPacked(), static_cast<uint8_t>(precision)));
}

void TAtomTime::SetAsEvent(const TEvent& event) {
  // The event's date is dropped.
  SetPacked(event.Time);
}

bool TAtomTime::ClassCanParse(std::string_view text) {
  return detail::MatchAtomPattern(detail::apTime, text);
}

// --- TAtomEvent ----------------------------------------------------------------------

std::unique_ptr<TAtomEvent> TAtomEvent::CreateValue(int64_t seconds) {
  return CreateAtomWithValue<TAtomEvent>(seconds);
}

std::unique_ptr<TAtomEvent> TAtomEvent::CreatePacked(const TEvent& event) {
  auto atom = std::make_unique<TAtomEvent>();
  atom->SetAsEvent(event);
  return atom;
}

std::unique_ptr<TAtomEvent> TAtomEvent::CreateDateTime(TDateTime value) {
  return CreatePacked(DateTimeToEvent(value));
}

TEvent TAtomEvent::GetPacked() const {
  return SecondsToEvent(GetValue());
}

TDateTime TAtomEvent::GetDateTime() const {
  return EventToDateTime(GetPacked());
}

std::string TAtomEvent::GetAsString() const {
  return EventToText(GetPacked());
}

std::string TAtomEvent::GetDisplayText() const {
  const TEvent event = GetPacked();
  // The date part leads, so events order by day first and by time within the day, as in
  // "2024.03.09 14.05.00".
  return DateSortText(event.Date) + " " + TimeSortText(event.Time);
}

void TAtomEvent::SetAsString(std::string_view text) {
  if (IsNow(text))
    SetAsEvent(DateTimeToEvent(Now()));
  else
    SetValue(CheckedSeconds(StrToEvent(text)));
}

void TAtomEvent::ApplyPrecision(uint16_t precision) {
  if (IsNull()) return;
  const uint8_t level = static_cast<uint8_t>(precision);
  const TEvent event = GetPacked();
  // One level cuts both parts: 15.08.1987 14:35:50 becomes 01.08.1987 00:00:00 at month level,
  // while minute level clears only the seconds.
  SetAsEvent(MakeEvent(DateToLevel(event.Date, level), TimeToLevel(event.Time, level)));
}

void TAtomEvent::SetAsEvent(const TEvent& event) {
  SetValue(EventToSeconds(event));
}

// --- TAtomRange ----------------------------------------------------------------------

std::unique_ptr<TAtomRange> TAtomRange::CreateOfClass(const TAtomClass& itemClass) {
  auto range = std::make_unique<TAtomRange>();
  range->SetItemClass(&itemClass);
  return range;
}

std::unique_ptr<TAtomRange> TAtomRange::CreateBounds(const TAtomClass& itemClass, const void* low,
                                                     const void* high) {
  auto range = CreateOfClass(itemClass);
  const int32_t size = itemClass.GetFixedSize();
  // A nil pointer leaves its bound null, as SetItemClass created it, so one-sided ranges can be
  // built. A pointer that is given must lead to a full item of the fixed size.
  if (low != nullptr) range->low_->SetData(low, size);
  if (high != nullptr) range->high_->SetData(high, size);
  return range;
}

std::unique_ptr<TAtomRange> TAtomRange::CreateData(const TAtomClass& itemClass, const void* data) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // The high bound starts right behind the low one: for dates, bytes 0 to 3 are the low bound and
  // 4 to 7 the high. A nil block gives a range with both bounds null.
  return CreateBounds(itemClass, bytes,
                      bytes != nullptr ? bytes + itemClass.GetFixedSize() : nullptr);
}

void TAtomRange::SetItemClass(const TAtomClass* itemClass) {
  // Setting the same class again keeps the bounds; a different one replaces them with two null
  // atoms and loses their values.
  if (itemClass == itemClass_) return;
  // GetData and WriteData find the high bound by the item size alone, so a kind of varying length
  // could not be split again.
  if (itemClass != nullptr && !itemClass->IsFixedSize())
    RaiseErrorFmt("Интервал значений класса %s невозможен: размер значений не фиксирован"_cp,
                  {itemClass->Name});
  // Both atoms are made before any member changes, so a Create that raises for an abstract kind
  // leaves the range as it was.
  std::unique_ptr<TAtomValue> low = itemClass != nullptr ? itemClass->Create() : nullptr;
  std::unique_ptr<TAtomValue> high = itemClass != nullptr ? itemClass->Create() : nullptr;
  low_ = std::move(low);
  high_ = std::move(high);
  buffer_.assign(itemClass != nullptr ? 2 * static_cast<std::size_t>(itemClass->GetFixedSize()) : 0,
                 0);
  itemClass_ = itemClass;
}

long double TAtomRange::Width() const {
  // A plain difference, not a count of items: dates on days 10 and 15 give 5. A missing bound
  // counts as 0.
  return (high_ ? high_->GetAsFloat() : 0) - (low_ ? low_->GetAsFloat() : 0);
}

bool TAtomRange::HasNullBound() const {
  // One null bound is enough here, while GetIsNull needs both; a range open on one side has a null
  // bound but is not null.
  return !low_ || !high_ || low_->IsNull() || high_->IsNull();
}

void TAtomRange::AssignData(const TAtomValue& source) {
  const TAtomRange& other = static_cast<const TAtomRange&>(source);
  // The item class is taken over first because Assign demands equal classes. Copying bound by
  // bound also keeps each null state, which the raw bytes do not carry.
  SetItemClass(other.itemClass_);
  if (itemClass_ == nullptr) return;
  low_->Assign(other.low_.get());
  high_->Assign(other.high_.get());
}

uint8_t TAtomRange::CompareData(const TAtomValue& other) const {
  const TAtomRange& o = static_cast<const TAtomRange&>(other);
  const uint8_t low = Compare(low_.get(), o.low_.get());
  // The high bounds decide only when the low ones tie: 5..9 is greater than 5..7, but less than
  // 6..7.
  return low == cmpEqual ? Compare(high_.get(), o.high_.get()) : low;
}

int32_t TAtomRange::GetDataSize() const {
  return static_cast<int32_t>(buffer_.size());
}

// Rebuilds the shared buffer from the bounds at each call, so the returned bytes are a snapshot: a
// later call overwrites them and a change of item class may release them.
const void* TAtomRange::GetData() const {
  if (itemClass_ == nullptr) return nullptr;
  const std::size_t item = buffer_.size() / 2;
  const TAtomValue* bounds[2] = {low_.get(), high_.get()};
  for (int i = 0; i < 2; ++i) {
    uint8_t* half = buffer_.data() + i * item;
    const void* data = SafeData(bounds[i]);
    const std::size_t size = std::min<std::size_t>(SafeDataSize(bounds[i]), item);
    // Clearing first removes the bytes of an earlier call, since a null bound supplies none and
    // would otherwise show its old value. It is therefore written as zeros.
    std::fill(half, half + item, 0);
    if (data != nullptr) std::copy_n(static_cast<const uint8_t*>(data), size, half);
  }
  return buffer_.data();
}

void TAtomRange::WriteData(const void* data, int32_t size) {
  // Handled before the item class is required, so a range without one can still be made null.
  if (data == nullptr) {
    SetNull(low_.get());
    SetNull(high_.get());
    return;
  }
  RequireItemClass();
  const int32_t item = itemClass_->GetFixedSize();
  // Checked before either bound is written, so a short block changes neither. Bytes beyond two
  // items are ignored.
  if (size < 2 * item) RaiseBadDataSize();
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  low_->SetData(bytes, item);
  high_->SetData(bytes + item, item);
}

bool TAtomRange::GetIsNull() const {
  // Nullness is worked out from the bounds; the flag held by the base class is not consulted.
  return (!low_ || low_->IsNull()) && (!high_ || high_->IsNull());
}

bool TAtomRange::GetIsEmpty() const {
  return IsNullOrEmpty(low_.get()) && IsNullOrEmpty(high_.get());
}

std::string TAtomRange::GetAsString() const {
  return (low_ ? low_->GetAsString() : std::string()) + ".." +
         (high_ ? high_->GetAsString() : std::string());
}

// The bounds' texts may hold ".." themselves (a character range whose low bound is "."
// is written "...z"): the separator is the first ".." at which both halves read and
// write back to this very text. A text that no split reproduces, as a typed one may be
// ("1.5..2"), is split at the first "..".
std::size_t TAtomRange::SeparatorOf(std::string_view text) const {
  const std::size_t first = text.find("..");
  // With a single candidate there is nothing to choose, and no trial atoms are made. Searching
  // from first + 1 lets matches overlap: "...z" has candidates at 0 and 1, and 1 yields "." and
  // "z".
  if (first == std::string_view::npos || text.find("..", first + 1) == std::string_view::npos)
    return first;
  // Trial atoms take the attempts, so the range's own bounds stay untouched while splits are
  // tested.
  std::unique_ptr<TAtomValue> low = itemClass_->Create();
  std::unique_ptr<TAtomValue> high = itemClass_->Create();
  for (std::size_t at = first; at != std::string_view::npos; at = text.find("..", at + 1)) {
    try {
      low->SetAsString(text.substr(0, at));
      high->SetAsString(text.substr(at + 2));
      if (low->GetAsString() + ".." + high->GetAsString() == text) return at;
    } catch (const std::exception&) {
      // Not this split: the halves do not read as bounds.
    }
  }
  return first;
}

void TAtomRange::SetAsString(std::string_view text) {
  if (text.find("..") == std::string_view::npos) RaiseError("разделитель не найден"_cp);
  RequireItemClass();
  const std::size_t separator = SeparatorOf(text);
  low_->SetAsString(text.substr(0, separator));
  // The 2 skips the separator: in "10..20" it stands at 2, so the halves are read from 0 and from
  // 4.
  high_->SetAsString(text.substr(separator + 2));
}

void TAtomRange::ApplyPrecision(uint16_t precision) {
  // Past this test at least one bound holds a value, and since bounds are created in pairs, both
  // pointers can be followed.
  if (IsNull()) return;
  low_->ApplyPrecision(precision);
  high_->ApplyPrecision(precision);
}

void TAtomRange::RequireItemClass() const {
  // The bounds exist exactly while an item class is set, so callers may use low_ and high_ after
  // this check.
  if (itemClass_ == nullptr) RaiseError("Не задан класс границ интервала"_cp);
}

}  // namespace zn
