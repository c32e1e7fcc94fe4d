// The date, time and event part functionals over values built by hand: the parts of a
// date, a time and an event as a table, a date or time without value, the declarations,
// and a date or time written back into an event, here and through the data engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "foundation/TimeEngine.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/functionals/omOutFuncDateParts.h"
#include "objectmodel/functionals/tests/FrameFixture.h"
#include "objectmodel/functionals/tests/OutReverseFixture.h"
#include "objectmodel/functionals/tests/RegistryWaveFixture.h"

namespace zn::test {
namespace {

// Turns text into packed calendar atoms, runs them through the date, time and event functionals
// and compares what comes out as text again, so the tables can hold plain strings. The first
// fixture calls Calculate and Reverse directly on call records it fills itself, after SetUp has
// given types 11, 12 and 13 their atom classes. The second goes through the data engine, where a
// functional is chosen by its registry number and the event is really stored between steps. In
// both, the atoms and value nodes are owned by the helper that makes the call, which lends them
// out as raw pointers.
std::unique_ptr<TAtomValue> DateAtom(std::string_view text) {
  return TAtomDate::CreatePacked(StrToPackedDate(text));
}
std::unique_ptr<TAtomValue> TimeAtom(std::string_view text) {
  return TAtomTime::CreatePacked(StrToPackedTime(text));
}
std::unique_ptr<TAtomValue> EventAtom(std::string_view text) {
  return TAtomEvent::CreatePacked(StrToEvent(text));
}

// A date, time or event as "dd.mm.yyyy", "hh:mm:ss" or both, whatever the atom's own
// text form; other atoms as their text.
std::string CalendarText(const TAtomValue* atom) {
  // A missing atom and a null atom both give "-". Read returns nullopt when there is no value node
  // at all, so a node holding a null atom still fails a case that expects nullopt.
  if (atom == nullptr || atom->IsNull()) return "-";
  // The longest form, "03.03.2024 14:30:00", takes 19 characters and the terminator.
  char buffer[32];
  if (const auto* date = dynamic_cast<const TAtomDate*>(atom)) {
    // Four digits pad small years: year 1 prints as "0001", which the write-back case without an
    // old event expects.
    const TPackedDate d = date->GetPacked();
    std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d", d.Day, d.Month, YearOf(d));
  } else if (const auto* time = dynamic_cast<const TAtomTime*>(atom)) {
    const TPackedTime t = time->GetPacked();
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", t.Hour, t.Minute, t.Second);
  } else if (const auto* event = dynamic_cast<const TAtomEvent*>(atom)) {
    const TEvent e = event->GetPacked();
    std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d %02d:%02d:%02d", e.Date.Day, e.Date.Month, YearOf(e.Date),
                  e.Time.Hour, e.Time.Minute, e.Time.Second);
  } else {
    // Number and logic results end up here, such as "2023" for a year. Atom text is in code page
    // 1251 while the expected literals are UTF-8, hence the conversion.
    return Cp1251ToUtf8(atom->GetAsString());
  }
  return buffer;
}

class OutFuncDatePartsTest : public FrameTest {
 protected:
  // The base runs first because decl_ and type_ are used right after it. The atom classes are set
  // before the attributes that use these types are added.
  void SetUp() override {
    FrameTest::SetUp();
    decl_.GetType(11)->SetAtomClass(&TAtomDate::StaticClass());
    decl_.GetType(12)->SetAtomClass(&TAtomTime::StaticClass());
    decl_.GetType(13)->SetAtomClass(&TAtomEvent::StaticClass());
    date_ = AddAttr(*type_, "D", decl_.GetType(11));
    time_ = AddAttr(*type_, "T", decl_.GetType(12));
    event_ = AddAttr(*type_, "E", decl_.GetType(13));
  }

  // What the functional shows of the atom stored at the attribute (nil: no value);
  // nullopt when the result holds no value.
  std::optional<std::string> Read(TOutgoingFunc& func, TAttr* attr, std::unique_ptr<TAtomValue> atom) {
    // The point carries no object, only the type and the attribute, so the functional has to work
    // from the value in the call record.
    TWavePnt point(nullptr, ifkNone, 0, attr->IDA);
    point.Init(type_, attr, ifkNone, 0);
    // No stored value is a null node here, not a node with a null atom; the end of the parts test
    // covers that second form separately.
    std::unique_ptr<TCustomVal> value =
        atom != nullptr ? CreateAtomValOf(attr->AType, std::move(atom), vcSimple) : nullptr;
    TOutCallRec call;
    call.Point = &point;
    // The record only borrows the node, so value has to outlive the call.
    call.Value = value.get();
    std::unique_ptr<TOutResult> result = func.Calculate(call);
    // shown points into result, which therefore stays in scope until CalendarText has made its own
    // string.
    const TCustomVal* shown = TValRef::GetVal(result->Value.get());
    if (shown == nullptr) return std::nullopt;
    return CalendarText(GetAtomOfOrNil(shown));
  }

  // The event stored after writing the atom through the functional into the old event
  // (nil: none).
  static std::string WriteBack(TOutgoingFunc& func, std::unique_ptr<TAtomValue> old,
                               std::unique_ptr<TAtomValue> written) {
    // Declared before reverse, so it is destroyed after it and the raw pointer handed over stays
    // valid throughout.
    std::unique_ptr<TCustomVal> value = CreateAtomValOf(nullptr, std::move(written), vcSimple);
    TTestReverse reverse(value.get());
    // Without an old event the setter is not called at all, which leaves the modifier as it was
    // created.
    if (old != nullptr) reverse.modifier.SetOldValue(CreateAtomValOf(nullptr, std::move(old), vcSimple));
    func.Reverse(reverse);
    // The outcome is read from the modifier's new value, where Reverse leaves the combined event.
    return CalendarText(GetAtomOfOrNil(reverse.modifier.GetNewValue()));
  }

  template <typename T>
  static std::unique_ptr<TOutgoingFunc> Make() {
    return MakeOut<T>();
  }

  // The tests also compare these pointers to tell which kind of atom or type a table row needs.
  TAttr* date_ = nullptr;
  TAttr* time_ = nullptr;
  TAttr* event_ = nullptr;
};

// The rows sit on the borders of each rule. March is still quarter 1 and April already quarter 2;
// February ends on the 29th in 2024 and on the 28th in 2023; 12:00:00 is not yet after noon,
// 12:00:01 is. Missing input differs by kind: a date part gives no value, while the hour of no
// time is "0" and the time of no event is "00:00:00".
TEST_F(OutFuncDatePartsTest, PartsOfDatesTimesAndEvents) {
  using TRead = std::optional<std::string>;
  const struct {
    std::unique_ptr<TOutgoingFunc> func;
    TAttr* attr;
    const char* stored;  // nil: no value
    TRead shown;
  } cases[] = {
      {Make<TOutFunc_DataYear>(), date_, "15.05.2023", "2023"},
      {Make<TOutFunc_DataMonth>(), date_, "15.05.2023", "5"},
      {Make<TOutFunc_DataKvartal>(), date_, "15.05.2023", "2"},
      {Make<TOutFunc_DataKvartal>(), date_, "31.03.2023", "1"},
      {Make<TOutFunc_DataKvartal>(), date_, "01.04.2023", "2"},
      {Make<TOutFunc_DataKvartal>(), date_, "01.12.2023", "4"},
      {Make<TOutFunc_DataDay>(), date_, "15.05.2023", "15"},
      {Make<TOutFunc_DataMonthFirstDate>(), date_, "15.05.2023", "01.05.2023"},
      {Make<TOutFunc_DataMonthLastDate>(), date_, "15.05.2023", "31.05.2023"},
      {Make<TOutFunc_DataYearFirstDate>(), date_, "15.05.2023", "01.01.2023"},
      {Make<TOutFunc_DataYearLastDate>(), date_, "15.05.2023", "31.12.2023"},
      {Make<TOutFunc_DataMonthLastDate>(), date_, "10.02.2024", "29.02.2024"},
      {Make<TOutFunc_DataMonthLastDate>(), date_, "10.02.2023", "28.02.2023"},
      {Make<TOutFunc_DataYear>(), date_, nullptr, std::nullopt},
      {Make<TOutFunc_DataMonthFirstDate>(), date_, nullptr, std::nullopt},
      {Make<TOutFunc_TimeHour>(), time_, "22:15:03", "22"},
      {Make<TOutFunc_TimeMinute>(), time_, "22:15:03", "15"},
      {Make<TOutFunc_TimeSecond>(), time_, "22:15:03", "3"},
      {Make<TOutFunc_TimeHour>(), time_, nullptr, "0"},
      {Make<TOutFunc_TimeIsAfterNoon>(), time_, "12:00:00", Cp1251ToUtf8(TAtomLogic::CreateValue(false)->GetAsString())},
      {Make<TOutFunc_TimeIsAfterNoon>(), time_, "12:00:01", Cp1251ToUtf8(TAtomLogic::CreateValue(true)->GetAsString())},
      {Make<TOutFunc_EventDate>(), event_, "03.03.2024 14:30:00", "03.03.2024"},
      {Make<TOutFunc_EventTime>(), event_, "03.03.2024 14:30:00", "14:30:00"},
      {Make<TOutFunc_EventTime>(), event_, nullptr, "00:00:00"},
  };
  for (const auto& c : cases) {
    // The input is part of the trace because several rows share one class, the quarter alone
    // having four.
    SCOPED_TRACE(std::string(c.func->ClassName()) + " " + (c.stored != nullptr ? c.stored : "nil"));
    std::unique_ptr<TAtomValue> atom;
    // The attribute decides how the text is parsed; what is neither date_ nor time_ is taken as an
    // event. For a nil row the atom stays null.
    if (c.stored != nullptr)
      atom = c.attr == date_ ? DateAtom(c.stored) : c.attr == time_ ? TimeAtom(c.stored) : EventAtom(c.stored);
    EXPECT_EQ(Read(*c.func, c.attr, std::move(atom)), c.shown);
  }
  // A null date atom is no value either.
  std::unique_ptr<TAtomValue> null = TAtomDate::CreateValue(0);
  // The atom is created as an ordinary date and then marked null, so the functional receives a
  // node whose atom is null, unlike the nil rows above.
  TAtomValue::SetNull(null.get());
  EXPECT_EQ(Read(*Make<TOutFunc_DataDay>(), date_, std::move(null)), std::nullopt);
}

// Each write replaces one half of the event. Without an old event the other half takes its
// starting value: midnight for a written date, 01.01.0001 for a written time.
TEST_F(OutFuncDatePartsTest, ADateOrATimeWrittenBackKeepsTheOtherPartOfTheEvent) {
  const struct {
    std::unique_ptr<TOutgoingFunc> func;
    const char* old;  // nil: no old event
    std::unique_ptr<TAtomValue> written;
    const char* stored;
  } cases[] = {
      {Make<TOutFunc_EventDate>(), "03.03.2024 14:30:00", DateAtom("01.06.2024"), "01.06.2024 14:30:00"},
      {Make<TOutFunc_EventTime>(), "03.03.2024 14:30:00", TimeAtom("09:15:00"), "03.03.2024 09:15:00"},
      {Make<TOutFunc_EventDate>(), nullptr, DateAtom("01.06.2024"), "01.06.2024 00:00:00"},
      {Make<TOutFunc_EventTime>(), nullptr, TimeAtom("09:15:00"), "01.01.0001 09:15:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.func->ClassName());
    std::unique_ptr<TAtomValue> old = c.old != nullptr ? EventAtom(c.old) : nullptr;
    // The row is const and WriteBack takes ownership, so the written atom is cloned instead of
    // moved out of the table.
    EXPECT_EQ(WriteBack(*c.func, std::move(old), TAtomValue::Clone(c.written.get())), c.stored);
  }
}

// Compares what each functional announces about itself with literal values. The source type in a
// row also picks the attribute at which result type and shapes are asked for.
TEST_F(OutFuncDatePartsTest, Declarations) {
  const struct {
    std::unique_ptr<TOutgoingFunc> func;
    const char* caption;
    const char* description;
    int32_t sourceType;
    int32_t resultType;  // at a date, time or event attribute as the source type says
    bool reversible;
  } cases[] = {
      {Make<TOutFunc_DataYear>(), "Номер года", "Номер года", 11, 15, false},
      {Make<TOutFunc_DataMonth>(), "Номер месяца", "Номер месяца", 11, 15, false},
      {Make<TOutFunc_DataKvartal>(), "Номер квартала", "Номер квартала", 11, 15, false},
      {Make<TOutFunc_DataDay>(), "Номер дня", "Номер дня", 11, 15, false},
      {Make<TOutFunc_DataMonthFirstDate>(), "Начало месяца", "Начало месяца", 11, 11, false},
      {Make<TOutFunc_DataMonthLastDate>(), "Конец месяца", "Конец месяца", 11, 11, false},
      {Make<TOutFunc_DataYearFirstDate>(), "Начало года", "Начало года", 11, 11, false},
      {Make<TOutFunc_DataYearLastDate>(), "Конец года", "Конец года", 11, 11, false},
      {Make<TOutFunc_TimeHour>(), "Час", "Час", 12, 15, false},
      {Make<TOutFunc_TimeMinute>(), "Минута", "Минута", 12, 15, false},
      {Make<TOutFunc_TimeSecond>(), "Секунда", "Секунда", 12, 15, false},
      {Make<TOutFunc_TimeIsAfterNoon>(), "После полудня", "После полудня", 12, 4, false},
      {Make<TOutFunc_EventDate>(), "Дата", "Возвращает дату из события", 13, 11, true},
      {Make<TOutFunc_EventTime>(), "Время", "Возвращает время из события", 13, 12, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.func->ClassName());
    const auto* decl = dynamic_cast<const TOutFuncDeclImpl*>(c.func->GetDecl());
    // The lines below dereference decl. A failed ASSERT leaves the whole test, so later rows are
    // then not checked.
    ASSERT_NE(decl, nullptr);
    EXPECT_EQ(Cp1251ToUtf8(decl->Caption()), c.caption);
    EXPECT_EQ(Cp1251ToUtf8(decl->Fields.Description), c.description);
    // The symbol equals the caption even in the two event rows, where the description is a longer
    // sentence.
    EXPECT_EQ(Cp1251ToUtf8(decl->Fields.Symbol), c.caption);
    EXPECT_EQ(decl->SourceType(), c.sourceType);
    EXPECT_EQ(decl->SourceShapes(), 40);
    EXPECT_EQ(decl->Reversible(), c.reversible);
    EXPECT_EQ(decl->TargetParam(), 0);
    EXPECT_FALSE(decl->NotActive());
    TAttr* attr = c.sourceType == 11 ? date_ : c.sourceType == 12 ? time_ : event_;
    const TFuncPnt point(type_, attr, ifkNone, 0);
    // A cast to a reference throws std::bad_cast on a wrong class, so no null check is needed
    // here.
    EXPECT_EQ(IDTOf(dynamic_cast<const TOutgoingFuncBase&>(*c.func).GetResultTypeFor(point)), c.resultType);
    EXPECT_EQ(c.func->GetShapes(point), 168) << "the attribute's own shapes";
  }
  // The three bases: no caption, a number or any numeric type as the result.
  const struct {
    // The bases are reached through a declaration object instead of a functional made by Make.
    std::unique_ptr<TOutFuncDeclImpl> decl;
    TAttr* attr;
    int32_t resultType;
  } bases[] = {
      {CreateOutDecl<TOutFunc_CustomDateSource>(), date_, 15},
      {CreateOutDecl<TOutFunc_CustomTimeSource>(), time_, 15},
      {CreateOutDecl<TOutFunc_CustomEventSource>(), event_, 14},
  };
  for (const auto& b : bases) {
    SCOPED_TRACE(b.decl->GetFuncClass().Name);
    EXPECT_EQ(b.decl->Caption(), "");
    EXPECT_EQ(b.decl->SourceType(), IDTOf(b.attr->AType));
    const TFuncPnt point(type_, b.attr, ifkNone, 0);
    // The declaration's own prototype answers, as no separate functional is created. The event
    // base expects 14 where the date and time bases expect 15.
    EXPECT_EQ(IDTOf(dynamic_cast<const TOutgoingFuncBase&>(b.decl->Prototype()).GetResultTypeFor(point)),
              b.resultType);
  }
}

// The data engine reads an event through the two event parts and writes a date and a
// time back into it.
class DatePartsEngineTest : public RegistryWaveTest {
 protected:
  // The same type numbers get the same atom classes as in the first fixture, this time in the
  // declaration the engine works with.
  void SetUp() override {
    RegistryWaveTest::SetUp();
    declaration_->GetType(11)->SetAtomClass(&TAtomDate::StaticClass());
    declaration_->GetType(12)->SetAtomClass(&TAtomTime::StaticClass());
    declaration_->GetType(13)->SetAtomClass(&TAtomEvent::StaticClass());
    event_ = AddAttr(*type_, "E", declaration_->GetType(13));
    event_->Exactness = 6;  // to the second
  }
  static int32_t Number(const TClassInfo& funcClass) {
    return RealRegistry().IndexOfClass(&funcClass, fkOutgoing);
  }
  // With outFunc 0 the atom is stored as the whole event; with the number of an event part it
  // replaces just that part.
  void Write(TStructValImpl& object, int32_t outFunc, std::unique_ptr<TAtomValue> atom) {
    bool changed = false;
    // The changed flag is needed for the call but not examined; the tests look at the stored event
    // instead.
    Data().SetValue(object, *event_, &changed, outFunc, 0, nullptr, atom.get(), 0);
  }
  // Reads the attribute without a functional, so a write that damaged the other half would show.
  std::string Stored(TStructValImpl& object) {
    std::unique_ptr<TCustomVal> value = object.GetAttrVal(event_->IDA, 0);
    return CalendarText(GetAtomOfOrNil(value.get()));
  }
  std::string Through(TStructValImpl& object, int32_t outFunc) {
    std::unique_ptr<TCustomVal> value =
        TDataEngineImpl::GetOutFuncValue(object, event_->IDA, nullptr, nullptr, outFunc, 0);
    return CalendarText(GetAtomOfOrNil(value.get()));
  }

  TAttr* event_ = nullptr;
};

// The steps build on each other: the time written last must keep the date written just before it,
// 01.06.2024, not the original 03.03.2024.
TEST_F(DatePartsEngineTest, TheEventPartsReadAndWriteTheStoredEvent) {
  const int32_t date = Number(TOutFunc_EventDate::StaticClass());
  const int32_t time = Number(TOutFunc_EventTime::StaticClass());
  // The numbers are pinned as literals, so a shift in the registry fails here as well as in the
  // registry test of the key lookups.
  EXPECT_EQ(date, 61);
  EXPECT_EQ(time, 69);
  Install();
  TStructValImpl& object = Begin();
  Write(object, 0, EventAtom("03.03.2024 14:30:00"));
  EXPECT_EQ(Through(object, date), "03.03.2024");
  EXPECT_EQ(Through(object, time), "14:30:00");
  Write(object, date, DateAtom("01.06.2024"));
  EXPECT_EQ(Stored(object), "01.06.2024 14:30:00");
  Write(object, time, TimeAtom("09:15:00"));
  EXPECT_EQ(Stored(object), "01.06.2024 09:15:00");
}

}  // namespace
}  // namespace zn::test
