// Date, time, event and range atoms: raw numbers, texts and sort texts, parsing,
// precision levels and the range's two bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/engine/values/tests/AtomTestSupport.h"

namespace zn {
namespace {

using test::RaisedBy;
using test::RawHex;

// The date goes in by its calendar parts, so a test can state the day in plain figures and check
// the resulting day number separately.
std::unique_ptr<TAtomDate> DateOf(int32_t year, int32_t month, int32_t day) {
  return TAtomDate::CreatePacked(MakePackedDate(year, month, day));
}

std::unique_ptr<TAtomEvent> EventOf(int32_t year, int32_t month, int32_t day, int32_t hour,
                                    int32_t minute, int32_t second) {
  return TAtomEvent::CreatePacked(MakeEventFromParts(year, month, day, hour, minute, second));
}

// One day is checked in each of its forms: number, raw bytes, shown text, sort text, float and
// date-time. 737860 is 0x0B4244, hence the bytes 44 42 0B 00.
TEST(AtomDate, DayNumberTextsAndSortText) {
  auto date = DateOf(2021, 3, 12);
  EXPECT_EQ(date->GetValue(), 737860u);
  EXPECT_EQ(RawHex(date.get()), "44 42 0B 00");
  EXPECT_EQ(date->GetAsString(), "12.03.2021");
  EXPECT_EQ(date->GetDisplayText(), "2021.03.12");
  EXPECT_EQ(date->GetAsFloat(), 737860);
  EXPECT_EQ(date->GetDateTime(), EncodeDate(2021, 3, 12));

  auto first = std::make_unique<TAtomDate>();
  // An empty text is a valid input and does not make the atom null. It gives the first day of the
  // calendar, which counts as empty but can be shown.
  first->SetAsString("");  // no text: day 0
  EXPECT_FALSE(first->IsNull());
  EXPECT_EQ(first->GetValue(), 0u);
  // The shown text does not pad the year, while the sort text pads it to four digits.
  EXPECT_EQ(first->GetAsString(), "01.01.1");
  EXPECT_EQ(first->GetDisplayText(), "0001.01.01");
  EXPECT_TRUE(first->GetIsEmpty());

  // The fraction is cut off and not rounded, so .9 still belongs to the same day. Rounding would
  // move the date to the next one.
  first->SetAsFloat(737860.9L);
  EXPECT_EQ(first->GetValue(), 737860u);
  EXPECT_TRUE(first->IsEqual(date.get()));
}

// Lists can be ordered by these texts only if text order equals value order, which is why the
// parts run from the largest to the smallest and are padded. Each pair here would go wrong
// otherwise: an unpadded "999" sorts after "2021", and "9" after "10".
TEST(AtomCalendar, SortTextsOrderAsTheValues) {
  std::vector<std::unique_ptr<TAtomValue>> dates;
  dates.push_back(DateOf(999, 12, 31));
  dates.push_back(DateOf(2021, 5, 9));
  dates.push_back(DateOf(2021, 5, 10));
  dates.push_back(DateOf(2021, 10, 1));
  std::vector<std::unique_ptr<TAtomValue>> times;
  // In seconds: 0, 32700, 36000, 36001 and 86399. The list covers both ends of the day, the step
  // from a one-digit to a two-digit hour, and two neighbours one second apart.
  for (uint32_t s : {0u, 9u * 3600 + 5 * 60, 10u * 3600, 10u * 3600 + 1, 23u * 3600 + 59 * 60 + 59})
    times.push_back(TAtomTime::CreateValue(s));
  std::vector<std::unique_ptr<TAtomValue>> events;
  // The first pair is one second apart across midnight, so the date part has to decide before the
  // time part.
  events.push_back(EventOf(2021, 5, 9, 23, 59, 59));
  events.push_back(EventOf(2021, 5, 10, 0, 0, 0));
  events.push_back(EventOf(2021, 5, 10, 9, 5, 0));
  events.push_back(EventOf(2021, 5, 10, 10, 0, 0));
  // Only neighbours are compared. That is enough, because the order carries over from pair to
  // pair, but it requires each list to be filled in ascending order.
  for (const auto* list : {&dates, &times, &events})
    for (std::size_t i = 1; i < list->size(); ++i) {
      const TAtomValue* a = (*list)[i - 1].get();
      const TAtomValue* b = (*list)[i].get();
      EXPECT_LT(CompareStr(a->GetDisplayText(), b->GetDisplayText()), 0)
          << a->GetDisplayText() << " / " << b->GetDisplayText();
      EXPECT_EQ(TAtomValue::Compare(a, b), cmpLess);
    }
  EXPECT_EQ(times[1]->GetDisplayText(), "09.05.00");
  EXPECT_EQ(events[2]->GetDisplayText(), "2021.05.10 09.05.00");
}

// Level 0 goes back to the first year of the century (2023 to 2001), 1 to the start of the year, 2
// to the month and 3 to the day. A finer level such as 6 leaves a date alone.
TEST(AtomDate, PrecisionCutsToTheStartOfALevel) {
  struct Case {
    uint16_t precision;
    std::string result;
  } cases[] = {{0, "01.01.2001"}, {1, "01.01.2023"},      {2, "01.08.2023"},     {3, "15.08.2023"},
               {6, "15.08.2023"}, {0x0103, "15.08.2023"}, {0x0100, "01.01.2001"}};
  for (const Case& c : cases) {
    auto date = DateOf(2023, 8, 15);
    date->ApplyPrecision(c.precision);
    EXPECT_EQ(date->GetAsString(), c.result) << c.precision;
  }
  // Cutting must not give a value to an atom that has none; otherwise an unset date would turn
  // into a real one.
  auto unset = std::make_unique<TAtomDate>();
  unset->ApplyPrecision(0);
  EXPECT_TRUE(unset->IsNull());
  EXPECT_EQ(unset->GetValue(), 0u);
}

TEST(AtomDate, ParsingKeepsTheValueOnAnError) {
  auto date = std::make_unique<TAtomDate>();
  // Reading is more lenient than the kind test used for guessing: a one-digit month is fine here,
  // though CanParse() wants two digits.
  date->SetAsString("12.3.2021");
  EXPECT_EQ(date->GetValue(), 737860u);
  // Only the fact of an error is checked, not its wording. The value read before must outlast both
  // failures.
  EXPECT_NE(RaisedBy([&] { date->SetAsString("."); }), "<no error>");
  EXPECT_NE(RaisedBy([&] { date->SetAsString("abc"); }), "<no error>");
  EXPECT_EQ(date->GetValue(), 737860u);

  // "*" is today, blanks around it allowed.
  const TPackedDate today = DateTimeToPackedDate(Date());
  date->SetAsString(" * ");
  const TPackedDate read = date->GetPacked();
  // The day may have turned between the two readings of the clock.
  EXPECT_TRUE(read == today || read == DateTimeToPackedDate(Date()));

  // A date takes the day of the event and drops the time.
  date->SetAsEvent(MakeEventFromParts(2023, 8, 15, 10, 25, 40));
  EXPECT_EQ(date->GetAsString(), "15.08.2023");
  // A date has exactly 4 bytes. Three are refused as a whole and no part of them is stored, so the
  // old date still shows.
  const uint8_t short_[3] = {1, 2, 3};
  EXPECT_EQ(RaisedBy([&] { date->SetData(short_, 3); }), "передан некорректный размер данных"_cp);
  EXPECT_EQ(date->GetAsString(), "15.08.2023");
}

// Without the check on reading, such a text would be stored and fail only later, when the value is
// shown. Dates and events share the rule, so both are tried with each text.
TEST(AtomCalendar, ATextThatReadsShowsAndOneOutsideTheCalendarIsRefused) {
  // Texts that name no day of the calendar (day 0 of "0", the year 0 before its first
  // year): refused when read, the value kept.
  for (const char* text : {"0", "0.1.1", "00.01.0001", "1.1.0", "0.0.0"}) {
    // The atoms are made anew for each text, so a value that was damaged by one text cannot hide
    // behind the next.
    auto date = DateOf(2021, 3, 12);
    EXPECT_EQ(RaisedBy([&] { date->SetAsString(text); }), "Ошибка перевода"_cp) << text;
    EXPECT_EQ(date->GetAsString(), "12.03.2021") << text;
    auto event = EventOf(2021, 3, 12, 1, 2, 3);
    EXPECT_EQ(RaisedBy([&] { event->SetAsString(text); }), "Ошибка перевода"_cp) << text;
    EXPECT_EQ(event->GetAsString(), "12.03.2021 1:2:3") << text;
  }
  // The first day of the calendar and the last, and texts that spill over into later
  // days, read and show.
  const std::pair<const char*, const char*> dates[] = {
      {"1.1.1", "01.01.1"}, {"31.12.9999", "31.12.9999"}, {"32.1.2021", "01.02.2021"}};
  for (const auto& [text, shown] : dates) {
    auto date = std::make_unique<TAtomDate>();
    date->SetAsString(text);
    EXPECT_EQ(date->GetAsString(), shown) << text;
  }
  auto event = std::make_unique<TAtomEvent>();
  event->SetAsString("1.1.1 0:0:0");
  EXPECT_EQ(event->GetAsString(), "01.01.1 0:0:0");
  // 25 hours are one day and one hour, so the event moves to 1:00 on the next day, here across the
  // end of the year.
  event->SetAsString("31.12.2021 25:0:0");
  EXPECT_EQ(event->GetAsString(), "01.01.2022 1:0:0");
}

// A time is the number of seconds since midnight, and a missing seconds part reads as 0: "10:15"
// is 36900.
TEST(AtomTime, SecondsTextsAndPrecision) {
  auto time = std::make_unique<TAtomTime>();
  time->SetAsString("10:15");
  EXPECT_EQ(time->GetValue(), 36900u);
  EXPECT_EQ(RawHex(time.get()), "24 90 00 00");
  // The time engine's text does not pad; the sort text does.
  time->SetAsString("12:07:09");
  EXPECT_EQ(time->GetAsString(), "12:7:9");
  EXPECT_EQ(time->GetDisplayText(), "12.07.09");
  EXPECT_EQ(time->GetPacked(), MakePackedTime(12, 7, 9));

  // Levels 5 and 4 cut to the minute and the hour. Level 3 and below stand for days and longer, of
  // which a time keeps nothing, so the result is midnight.
  struct Case {
    uint16_t precision;
    std::string result;
  } cases[] = {{6, "10:25:40"}, {5, "10:25:0"}, {4, "10:0:0"}, {3, "0:0:0"}, {0, "0:0:0"}};
  for (const Case& c : cases) {
    auto t = TAtomTime::CreatePacked(MakePackedTime(10, 25, 40));
    t->ApplyPrecision(c.precision);
    EXPECT_EQ(t->GetAsString(), c.result) << c.precision;
  }

  // MinTime is a set value that counts as empty, so a midnight entered on purpose is also reported
  // by GetIsEmpty(). IsNull() tells it from an unset time.
  auto midnight = TAtomTime::CreatePacked(MinTime);
  EXPECT_FALSE(midnight->IsNull());
  EXPECT_TRUE(midnight->GetIsEmpty());

  // A time takes only the time half of the event: 10 * 3600 + 25 * 60 + 40 = 37540.
  time->SetAsEvent(MakeEventFromParts(2023, 8, 15, 10, 25, 40));
  EXPECT_EQ(time->GetValue(), 37540u);
  EXPECT_NE(RaisedBy([&] { time->SetAsString("x"); }), "<no error>");
  EXPECT_EQ(time->GetValue(), 37540u);
  // 59.7 is cut to 59 seconds. Rounding would give 60 and show the next minute.
  time->SetAsFloat(59.7L);
  EXPECT_EQ(time->GetAsString(), "0:0:59");
}

// The value cannot be known in advance, so it is held between two readings of the clock. If
// midnight falls between them, the second reading is smaller and the bounds say nothing, so they
// are skipped.
TEST(AtomTime, NowIsTheCurrentTimeOfDay) {
  auto time = std::make_unique<TAtomTime>();
  const int64_t before = DateTimeToTimeSeconds(Now());
  time->SetAsString("*");
  const int64_t after = DateTimeToTimeSeconds(Now());
  // Around midnight the reading may wrap.
  if (after >= before) {
    EXPECT_GE(time->GetValue(), before);
    EXPECT_LE(time->GetValue(), after);
  }
  EXPECT_FALSE(time->IsNull());
}

// An event counts seconds from the start of 01.01.0001: day 738746 * 86400 + 37540 = 63827691940.
// That does not fit in 32 bits, which is why the raw data has 8 bytes.
TEST(AtomEvent, SecondsTextsAndPrecision) {
  auto event = std::make_unique<TAtomEvent>();
  event->SetAsString("15.08.2023 10:25:40");
  EXPECT_EQ(event->GetValue(), 63827691940LL);
  EXPECT_EQ(event->GetAsString(), "15.08.2023 10:25:40");
  EXPECT_EQ(event->GetDisplayText(), "2023.08.15 10.25.40");
  // Level 4 keeps the hour, so 25 minutes and 40 seconds (1540) drop out: 63827691940 - 1540 =
  // 63827690400, the number in the bytes below.
  event->ApplyPrecision(4);
  EXPECT_EQ(event->GetAsString(), "15.08.2023 10:0:0");
  EXPECT_EQ(RawHex(event.get()), "A0 43 6D DC 0E 00 00 00");

  // The levels mean the same as for dates and times. Levels up to 3 also clear the time, so that
  // the result is the very start of the century, year, month or day.
  struct Case {
    uint16_t precision;
    std::string result;
  } cases[] = {{0, "01.01.2001 0:0:0"}, {1, "01.01.2023 0:0:0"},   {2, "01.08.2023 0:0:0"},
               {3, "15.08.2023 0:0:0"}, {5, "15.08.2023 10:25:0"}, {6, "15.08.2023 10:25:40"}};
  for (const Case& c : cases) {
    auto e = EventOf(2023, 8, 15, 10, 25, 40);
    e->ApplyPrecision(c.precision);
    EXPECT_EQ(e->GetAsString(), c.result) << c.precision;
  }

  // A date alone is an event at midnight.
  event->SetAsString("15.08.2023");
  EXPECT_EQ(event->GetPacked(), MakeEventFromParts(2023, 8, 15, 0, 0, 0));
  EXPECT_EQ(event->GetDateTime(), EncodeDate(2023, 8, 15));
  // The time is a fraction of a day here, and 37540 / 86400 has no exact binary form. The
  // conversion must still land on second 40 and not on the one before it.
  auto fromDateTime =
      TAtomEvent::CreateDateTime(EncodeDate(2023, 8, 15) + EncodeTime(10, 25, 40, 0));
  EXPECT_EQ(fromDateTime->GetValue(), 63827691940LL);
  EXPECT_NE(RaisedBy([&] { event->SetAsString("x"); }), "<no error>");
  EXPECT_EQ(event->GetPacked(), MakeEventFromParts(2023, 8, 15, 0, 0, 0));
}

// Eight bytes of FF are -1 when read as signed. Read as unsigned they would be the largest number
// and sort after 0, so the comparison shows which reading is used.
TEST(AtomEvent, ComparesSignedAndTakesTheFirstEightBytes) {
  const uint8_t minus[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  auto negative = std::make_unique<TAtomEvent>();
  negative->SetData(minus, 8);
  EXPECT_EQ(negative->GetValue(), -1);
  auto zero = TAtomEvent::CreateValue(0);
  EXPECT_EQ(TAtomValue::Compare(negative.get(), zero.get()), cmpLess);
  EXPECT_TRUE(zero->GetIsEmpty());
  // Seven bytes are too few. The check comes before the copy, so the old 0 remains whole and is
  // not partly overwritten.
  EXPECT_EQ(RaisedBy([&] { zero->SetData(minus, 7); }), "передан некорректный размер данных"_cp);
  EXPECT_EQ(zero->GetValue(), 0);
  zero->SetAsFloat(12.9L);
  EXPECT_EQ(zero->GetValue(), 12);
}

// The raw data of a range: the low bound's bytes, then the high bound's.
std::vector<uint8_t> RangeBytes(const TAtomValue& low, const TAtomValue& high) {
  // The expected bytes are put together from the bounds themselves, independently of the range's
  // own code.
  std::vector<uint8_t> bytes;
  for (const TAtomValue* bound : {&low, &high}) {
    const uint8_t* data = static_cast<const uint8_t*>(TAtomValue::SafeData(bound));
    // Both bounds must hold a value. A null one has size 0 and would add nothing, whereas the
    // range itself writes zeros for it.
    bytes.insert(bytes.end(), data, data + TAtomValue::SafeDataSize(bound));
  }
  return bytes;
}

// The item class has to be known before a text can be read, because the bounds are parsed by that
// class. Creating the range sets the class but leaves both bounds null.
TEST(AtomRange, TextOfTwoBounds) {
  auto range = TAtomRange::CreateOfClass(TAtomFloat::StaticClass());
  EXPECT_TRUE(range->IsNull());
  range->SetAsString("1..5");
  EXPECT_FALSE(range->IsNull());
  EXPECT_EQ(TAtomValue::GetFloat(range->Low()), 1);
  EXPECT_EQ(TAtomValue::GetFloat(range->High()), 5);
  EXPECT_EQ(range->GetAsString(), "1..5");
  EXPECT_EQ(range->GetDisplayText(), "1..5");
  // The width is the high bound minus the low one, 5 - 1 = 4. The raw data is two floats of 10
  // bytes each, 20 in all.
  EXPECT_EQ(range->Width(), 4);
  EXPECT_FALSE(range->IsInverted());
  EXPECT_EQ(RawHex(range.get()), "00 00 00 00 00 00 00 80 FF 3F 00 00 00 00 00 00 00 A0 01 40");

  // The separator is looked for before a bound is touched, so this failure leaves the range as it
  // was.
  EXPECT_EQ(RaisedBy([&] { range->SetAsString("1-5"); }), "разделитель не найден"_cp);
  EXPECT_EQ(range->GetAsString(), "1..5");
  // A half that the kind cannot read: the low bound may already be set.
  EXPECT_NE(RaisedBy([&] { range->SetAsString("2..x"); }), "<no error>");
  EXPECT_EQ(TAtomValue::GetFloat(range->High()), 5);
  // A low bound above the high one is stored as given, neither refused nor swapped. Code that
  // needs them in order must ask IsInverted().
  range->SetAsString("-1,5..-2,5");
  EXPECT_TRUE(range->IsInverted());

  auto dates = TAtomRange::CreateOfClass(TAtomDate::StaticClass());
  dates->SetAsString("01.01.2023..15.08.2023");
  EXPECT_EQ(dates->GetAsString(), "01.01.2023..15.08.2023");
  // The precision is applied to each bound on its own. Both dates lie in 2023, so level 1 brings
  // them to the same day.
  dates->ApplyPrecision(1);
  EXPECT_EQ(dates->GetAsString(), "01.01.2023..01.01.2023");
}

// For "." and "z" the text is "...z". Splitting at the first ".." would give an empty low bound
// and ".z"; one place further on it gives "." and "z", which write back to the same text.
TEST(AtomRange, BoundsThatHoldTwoDotsReadBackFromTheirText) {
  // A character range may have "." for a bound: its text is split where both bounds
  // read and write back to it.
  const std::pair<char, char> chars[] = {{'.', 'z'}, {'a', '.'}, {'.', '.'}, {'a', 'z'}};
  for (const auto& [low, high] : chars) {
    const uint8_t data[2] = {static_cast<uint8_t>(low), static_cast<uint8_t>(high)};
    auto range = TAtomRange::CreateData(TAtomChar::StaticClass(), data);
    const std::string text = range->GetAsString();
    auto back = TAtomRange::CreateOfClass(TAtomChar::StaticClass());
    back->SetAsString(text);
    EXPECT_EQ(back->GetAsString(), text);
    // The bytes are compared as well, since equal texts alone would not prove that the split put
    // each character into the right bound.
    EXPECT_EQ(RawHex(back.get()), RawHex(range.get())) << text;
  }
  // A typed text that no split writes back goes on splitting at the first "..".
  auto numbers = TAtomRange::CreateOfClass(TAtomFloat::StaticClass());
  // The floats are written with commas, so no split of this text writes back to it exactly. The
  // first ".." then decides and gives 1.5 and 2.25.
  numbers->SetAsString("1.5..2.25");
  EXPECT_EQ(numbers->GetAsString(), "1,5..2,25");
}

TEST(AtomRange, RawDataIsBothBoundsInOrder) {
  auto low = TAtomDate::CreatePacked(MakePackedDate(2021, 3, 12));
  auto high = TAtomDate::CreatePacked(MakePackedDate(2023, 8, 15));
  const std::vector<uint8_t> bytes = RangeBytes(*low, *high);
  // CreateData() is given no length: it takes two values of the item class's fixed size. For dates
  // the buffer must hold at least 2 * 4 = 8 bytes.
  auto range = TAtomRange::CreateData(TAtomDate::StaticClass(), bytes.data());
  EXPECT_EQ(RawHex(range.get()), "44 42 0B 00 BA 45 0B 00");
  EXPECT_EQ(range->GetDataSize(), 8);
  EXPECT_EQ(range->GetAsString(), "12.03.2021..15.08.2023");

  // Loaded back from its own raw data, byte for byte.
  auto copy = TAtomRange::CreateOfClass(TAtomDate::StaticClass());
  copy->SetData(TAtomValue::SafeData(range.get()), TAtomValue::SafeDataSize(range.get()));
  EXPECT_EQ(RawHex(copy.get()), "44 42 0B 00 BA 45 0B 00");
  EXPECT_TRUE(copy->IsEqual(range.get()));
  EXPECT_EQ(TAtomValue::Compare(copy.get(), range.get()), cmpEqual);

  // The size must be exactly twice the item size. With 7 bytes the high bound would be incomplete,
  // so the call is refused before the low bound changes.
  EXPECT_EQ(RaisedBy([&] { copy->SetData(bytes.data(), 7); }),
            "передан некорректный размер данных"_cp);
  EXPECT_EQ(copy->GetAsString(), "12.03.2021..15.08.2023");
  // Clearing makes both bounds null but keeps the two atoms themselves, so Low() and High() can
  // still be used afterwards.
  copy->SetData(nullptr, 0);
  EXPECT_TRUE(copy->IsNull());
  EXPECT_TRUE(copy->Low()->IsNull());
  EXPECT_TRUE(copy->High()->IsNull());
}

// A range is null only when neither bound has a value. One set bound is enough to make it count as
// present.
TEST(AtomRange, ANullBoundGivesZerosInItsHalf) {
  const uint8_t high[4] = {0x24, 0x90, 0, 0};
  auto range = TAtomRange::CreateBounds(TAtomTime::StaticClass(), nullptr, high);
  EXPECT_TRUE(range->Low()->IsNull());
  EXPECT_FALSE(range->IsNull());
  EXPECT_FALSE(range->GetIsEmpty());
  EXPECT_TRUE(range->HasNullBound());
  // The zeros look just like midnight, so the raw data does not show that the low bound is
  // missing. HasNullBound() has to be asked before the bytes are passed on.
  EXPECT_EQ(RawHex(range.get()), "00 00 00 00 24 90 00 00");

  // Empty when each bound is null or empty.
  const uint8_t midnight[4] = {0, 0, 0, 0};
  // Null and empty part here: the high bound holds midnight, so the range is not null, but neither
  // bound counts for anything, so it is empty.
  auto empty = TAtomRange::CreateBounds(TAtomTime::StaticClass(), nullptr, midnight);
  EXPECT_FALSE(empty->IsNull());
  EXPECT_TRUE(empty->GetIsEmpty());
  EXPECT_TRUE(TAtomRange::CreateData(TAtomTime::StaticClass(), nullptr)->IsNull());
}

TEST(AtomRange, ComparesLowThenHighBounds) {
  // The cast is valid because the range was created with TAtomIndex as its item class. Setting the
  // values directly avoids the text parser, so a failure points to the comparison.
  auto make = [](int32_t low, int32_t high) {
    auto range = TAtomRange::CreateOfClass(TAtomIndex::StaticClass());
    static_cast<TAtomIndex*>(range->Low())->SetValue(low);
    static_cast<TAtomIndex*>(range->High())->SetValue(high);
    return range;
  };
  // The low bounds decide first: 1..5 comes before 2..3 although its high bound is greater. The
  // high bounds count only when the low ones are equal.
  struct Case {
    int32_t a1, a2, b1, b2;
    uint8_t result;
  } cases[] = {{1, 5, 2, 3, cmpLess},
               {2, 3, 1, 5, cmpGreater},
               {1, 5, 1, 6, cmpLess},
               {1, 6, 1, 5, cmpGreater},
               {1, 5, 1, 5, cmpEqual}};
  for (const Case& c : cases)
    EXPECT_EQ(TAtomValue::Compare(make(c.a1, c.a2).get(), make(c.b1, c.b2).get()), c.result);

  // Bounds of different kinds cannot be compared.
  auto floats = TAtomRange::CreateOfClass(TAtomFloat::StaticClass());
  floats->SetAsString("1..2");
  EXPECT_EQ(RaisedBy([&] { TAtomValue::Compare(make(1, 2).get(), floats.get()); }),
            "Ошибка атомарных типов: TAtomIndex и TAtomFloat"_cp);
}

// A copy must bring its own item class and its own bounds. If the bounds were shared, the later
// change to the original would show through in the copy.
TEST(AtomRange, CopiesTakeTheItemClass) {
  auto range = TAtomRange::CreateOfClass(TAtomEvent::StaticClass());
  // The high bound is a date alone and is read as midnight, which is why the text of the copy ends
  // in 0:0:0.
  range->SetAsString("15.08.2023 10:25:40..16.08.2023");
  std::unique_ptr<TAtomValue> copy = TAtomValue::Clone(range.get());
  auto* r = static_cast<TAtomRange*>(copy.get());
  EXPECT_EQ(r->GetItemClass(), &TAtomEvent::StaticClass());
  EXPECT_EQ(r->GetAsString(), "15.08.2023 10:25:40..16.08.2023 0:0:0");
  EXPECT_EQ(RawHex(r), RawHex(range.get()));
  // The copy's bounds are its own.
  range->Low()->SetAsString("01.01.2000");
  EXPECT_EQ(r->Low()->GetAsString(), "15.08.2023 10:25:40");

  // Setting the same class keeps the bounds; another class replaces them with nulls.
  r->SetItemClass(&TAtomEvent::StaticClass());
  EXPECT_FALSE(r->Low()->IsNull());
  r->SetItemClass(&TAtomDate::StaticClass());
  EXPECT_TRUE(r->IsNull());
  // The size comes from the item class and not from the values: two dates of 4 bytes make 8,
  // although both bounds are null.
  EXPECT_EQ(r->GetDataSize(), 8);
  EXPECT_EQ(r->Low()->ClassType(), TAtomDate::StaticClass());
}

// The raw data holds no lengths, so the place where the high bound starts follows from the item
// size alone. Strings have no fixed size, and the class is refused when the range is created.
TEST(AtomRange, NeedsAFixedSizeItemClass) {
  EXPECT_EQ(RaisedBy([] { TAtomRange::CreateOfClass(TAtomString::StaticClass()); }),
            "Интервал значений класса TAtomString невозможен: размер значений не фиксирован"_cp);
  // A range without an item class can exist and be asked for its state: it is null, has size 0 and
  // shows only the separator. Reading a text or loading bytes is refused, since nothing says how
  // to interpret them.
  auto bare = std::make_unique<TAtomRange>();
  EXPECT_TRUE(bare->IsNull());
  EXPECT_EQ(bare->GetDataSize(), 0);
  EXPECT_EQ(bare->GetAsString(), "..");
  EXPECT_EQ(RaisedBy([&] { bare->SetAsString("1..2"); }), "Не задан класс границ интервала"_cp);
  const uint8_t bytes[8] = {};
  EXPECT_EQ(RaisedBy([&] { bare->SetData(bytes, 8); }), "Не задан класс границ интервала"_cp);
  // Clearing needs no item class, so general code can reset a range that was never set up.
  bare->SetData(nullptr, 0);
  EXPECT_TRUE(bare->IsNull());
}

}  // namespace
}  // namespace zn
