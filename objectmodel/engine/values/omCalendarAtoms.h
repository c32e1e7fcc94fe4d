// Calendar atoms (date, time of day, event) and the range of two atoms.
//
// The calendar kinds keep plain numbers (TIntegerAtom), so that their raw data compares
// and sorts cheaply, and convert to and from the packed forms and texts of the time engine:
//   date   unsigned 32-bit day number, 01.01.0001 is day 0
//   time   unsigned 32-bit seconds since midnight (0..86399)
//   event  signed 64-bit seconds since 01.01.0001 00:00:00
// A range holds a low and a high bound of one fixed-size kind; its raw data is the low
// bound's raw data followed by the high bound's, each of the item's fixed size.
//
// Texts: the calendar kinds read a trimmed "*" as now; any other text goes to the time
// engine's parsers. Precision levels cut a value to the start of a calendar level:
// 0 century, 1 year, 2 month, 3 day, 4 hour, 5 minute, 6 second.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/TimeEngine.h"
#include "objectmodel/engine/values/omAtomValues.h"

namespace zn {

class TAtomDate : public TIntegerAtom<uint32_t> {
  ZN_ATOM_CLASS(TAtomDate, TAtomValue)

 public:
  static std::unique_ptr<TAtomDate> CreateValue(uint32_t dayNumber);
  static std::unique_ptr<TAtomDate> CreatePacked(const TPackedDate& date);
  TPackedDate GetPacked() const;
  void SetPacked(const TPackedDate& date);
  TDateTime GetDateTime() const;

  // "dd.mm.year".
  std::string GetAsString() const override;
  // "yyyy.mm.dd", zero-padded.
  std::string GetDisplayText() const override;
  // "*" today; an empty text day 0; else the time engine's date parser.
  void SetAsString(std::string_view text) override;
  // Below 3 the day becomes 1, below 2 the month 1, at 0 the year in the century 1.
  void ApplyPrecision(uint16_t precision) override;
  void SetAsEvent(const TEvent& event) override;

  // Two digits, ".", two digits, "." and two to four digits.
  static bool ClassCanParse(std::string_view text);
};

class TAtomTime : public TIntegerAtom<uint32_t> {
  ZN_ATOM_CLASS(TAtomTime, TAtomValue)

 public:
  static std::unique_ptr<TAtomTime> CreateValue(uint32_t seconds);
  static std::unique_ptr<TAtomTime> CreatePacked(const TPackedTime& time);
  TPackedTime GetPacked() const;
  void SetPacked(const TPackedTime& time);

  // "h:m:s" as the time engine writes it.
  std::string GetAsString() const override;
  // "hh.mm.ss".
  std::string GetDisplayText() const override;
  // "*" the current time of day; else the time engine's time parser.
  void SetAsString(std::string_view text) override;
  // Below 6 the second becomes 0, below 5 the minute, below 4 the hour.
  void ApplyPrecision(uint16_t precision) override;
  void SetAsEvent(const TEvent& event) override;

  // "hh:mm" or "hh:mm:ss".
  static bool ClassCanParse(std::string_view text);
};

class TAtomEvent : public TIntegerAtom<int64_t> {
  ZN_ATOM_CLASS(TAtomEvent, TAtomValue)

 public:
  static std::unique_ptr<TAtomEvent> CreateValue(int64_t seconds);
  static std::unique_ptr<TAtomEvent> CreatePacked(const TEvent& event);
  static std::unique_ptr<TAtomEvent> CreateDateTime(TDateTime value);
  TEvent GetPacked() const;
  TDateTime GetDateTime() const;

  // The date text, a blank, the time text.
  std::string GetAsString() const override;
  // The date's sort text, a blank, the time's.
  std::string GetDisplayText() const override;
  // "*" now; else the time engine's event parser.
  void SetAsString(std::string_view text) override;
  // The date's and the time's rules together.
  void ApplyPrecision(uint16_t precision) override;
  void SetAsEvent(const TEvent& event) override;
};

// Two bounds of one fixed-size kind (the item class). A range has no null flag of its
// own: it is null when both bounds are.
class TAtomRange : public TAtomValue {
  ZN_ATOM_CLASS(TAtomRange, TAtomValue)

 public:
  // Without an item class: no bounds, no raw data.
  TAtomRange() = default;
  static std::unique_ptr<TAtomRange> CreateOfClass(const TAtomClass& itemClass);
  // Each bound gets the item's fixed size of raw data from its pointer (nil: null).
  static std::unique_ptr<TAtomRange> CreateBounds(const TAtomClass& itemClass, const void* low,
                                                  const void* high);
  // Low from data, high from data + the item's fixed size; nil data leaves both null.
  static std::unique_ptr<TAtomRange> CreateData(const TAtomClass& itemClass, const void* data);

  // Nothing when the class is already set; otherwise two new null bounds of the class
  // (nil: no bounds). A kind without a fixed size raises: its values would not fit.
  void SetItemClass(const TAtomClass* itemClass);
  const TAtomClass* GetItemClass() const { return itemClass_; }
  // The bounds; nullptr without an item class. They belong to the range.
  TAtomValue* Low() const { return low_.get(); }
  TAtomValue* High() const { return high_.get(); }

  // High's GetAsFloat minus low's.
  long double Width() const;
  bool IsInverted() const { return !(Width() >= 0); }
  bool HasNullBound() const;

  // The item class of the other, then each bound assigned from the other's.
  void AssignData(const TAtomValue& source) override;
  // The low bounds, then the high bounds.
  uint8_t CompareData(const TAtomValue& other) const override;
  int32_t GetDataSize() const override;
  // Low's raw data (zeros when null), then high's (zeros when null).
  const void* GetData() const override;
  // Each bound from its half; nil makes both null. A shorter block raises.
  void WriteData(const void* data, int32_t size) override;
  bool GetIsNull() const override;
  // Both bounds null or empty.
  bool GetIsEmpty() const override;
  // "low..high".
  std::string GetAsString() const override;
  std::string GetDisplayText() const override { return GetAsString(); }
  // Splits at the first ".." whose halves read and write back to the text, else at the
  // first ".."; without one raises "разделитель не найден" and changes nothing. A half
  // that the item kind cannot read raises after the low bound may have been set.
  void SetAsString(std::string_view text) override;
  // Both bounds, unless the range is null.
  void ApplyPrecision(uint16_t precision) override;

 private:
  void RequireItemClass() const;
  // Where the text's bounds are split.
  std::size_t SeparatorOf(std::string_view text) const;

  const TAtomClass* itemClass_ = nullptr;
  std::unique_ptr<TAtomValue> low_;
  std::unique_ptr<TAtomValue> high_;
  mutable std::vector<uint8_t> buffer_;
};

}  // namespace zn
