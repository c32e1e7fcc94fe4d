// The time functionals against frames of their own: the registry's declarations, then
// tables of shifts, assemblies, distances and discrete limits forward and written back,
// and the date loop's actions over a frame that records what it executes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ValuePhysic.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/functionals/omIncomingTimeFunctionals.h"
#include "objectmodel/functionals/tests/NodeFixture.h"

namespace zn::test {
namespace {

// Pads to two digits, so 7 gives "07"; a longer number is printed in full, for which the buffer
// has room.
std::string Two(int32_t n) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

// Turns an atom into the notation the tables are written in. No atom and an atom holding null get
// different texts, so a test can tell a missing value from a null one. Anything that is neither a
// range nor a calendar kind is printed as a number.
std::string ShowAtom(const TAtomValue* atom) {
  if (atom == nullptr) return "<none>";
  if (atom->IsNull()) return "<null>";
  // A range is shown end by end through the same function, so its ends may be of another kind or
  // null themselves.
  if (const auto* range = dynamic_cast<const TAtomRange*>(atom))
    return ShowAtom(range->Low()) + ".." + ShowAtom(range->High());
  // The packed year is split in two: century 20 and year 4 give 2004. Four digits are forced so
  // that the minimal date reads 01.01.0001.
  const auto date = [](const TPackedDate& d) {
    char year[16];
    std::snprintf(year, sizeof year, "%04d", d.Century * 100 + d.YearInCentury);
    return Two(d.Day) + "." + Two(d.Month) + "." + year;
  };
  const auto time = [](const TPackedTime& t) { return Two(t.Hour) + ":" + Two(t.Minute) + ":" + Two(t.Second); };
  if (const auto* d = dynamic_cast<const TAtomDate*>(atom)) return date(d->GetPacked());
  if (const auto* t = dynamic_cast<const TAtomTime*>(atom)) return time(t->GetPacked());
  if (const auto* e = dynamic_cast<const TAtomEvent*>(atom)) return date(e->GetPacked().Date) + " " + time(e->GetPacked().Time);
  char text[64];
  // Ten significant digits without trailing zeros: 208 prints as "208" and 6.5 as "6.5", and tiny
  // floating-point errors disappear before the comparison.
  std::snprintf(text, sizeof text, "%.10Lg", atom->GetAsFloat());
  return text;
}

std::string Show(const TCustomVal* value) {
  return ShowAtom(GetAtomOfOrNil(value));
}

// A test describes a point with At and then either recalculates it with Run or sends a wanted
// result back with Reverse. Both return text, errors included, so a table row needs nothing but
// strings.
class TimeFuncsTest : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    // These are the types the distance tests use as targets; a distance is a number, so they need
    // the float atom class. It is set after the base set-up, which provides the types.
    for (int32_t idt = 20; idt <= 27; ++idt) Type(idt)->SetAtomClass(&TAtomFloat::StaticClass());
  }
  // A node of the text's kind: "d.m.y" a date, "h:m:s" a time, both an event, "a..b" a
  // range of numbers, "~" a null number, "'text'" a string, else a number.
  std::unique_ptr<TCustomVal> V(const std::string& text) {
    // The text must not be empty, as its first character is read next. At and Reverse handle an
    // empty text themselves and do not pass it on.
    if (text == "~") return Number(number_, kNull);
    if (text.front() == '\'') return Text(text.substr(1, text.size() - 2));
    // Ranges are recognised before dates, because "1..5" also contains two dots and would
    // otherwise be counted as a date below.
    if (const size_t dots = text.find(".."); dots != std::string::npos) {
      std::unique_ptr<TAtomRange> range = TAtomRange::CreateOfClass(TAtomFloat::StaticClass());
      range->Low()->SetAsFloat(std::stold(text.substr(0, dots)));
      range->High()->SetAsFloat(std::stold(text.substr(dots + 2)));
      return CreateAtomValOf(number_, std::move(range), vcInterval);
    }
    // Exactly two dots make a date, so "1.5" with its one dot remains a number.
    const bool hasDate = std::count(text.begin(), text.end(), '.') == 2;
    const bool hasTime = text.find(':') != std::string::npos;
    // Date and time together give type 13, a date alone 11, a time alone 12, and a text with
    // neither falls through to the number 15.
    const int32_t idt = hasDate && hasTime ? 13 : hasDate ? 11 : hasTime ? 12 : 15;
    if (idt == 15) return Number(number_, std::stold(text));
    std::unique_ptr<TAtomValue> atom = Type(idt)->AtomClass()->Create();
    // The calendar atoms parse the text themselves, so it has to be in the form that ShowAtom
    // prints.
    atom->SetAsString(text);
    return CreateAtomValOf(Type(idt), std::move(atom), vcSimple);
  }
  // A point over a target of the standard type (a range of it with interval set) at the
  // precision, its current value (empty: none), and the sources of parameters 1, 2, ...
  // ("": none).
  void At(int32_t idt, const std::vector<std::string>& params, uint16_t precision = 3,
             const std::string& current = "", bool interval = false) {
    // The order matters: the target is chosen, then its physics is set, then the frame is made
    // over it, and last come the current value and the sources that the calculation reads.
    Target(idt);
    attr_->Physic = MakePhysics(false, 0, false, interval);
    NewFrame(std::nullopt, precision);
    if (!current.empty()) Current(V(current));
    // Parameters are numbered from 1 while the vector starts at 0. An empty entry makes no source
    // at all, which is not the same as a source holding null, written "~".
    for (size_t n = 0; n < params.size(); ++n)
      if (!params[n].empty()) Source(static_cast<int32_t>(n) + 1, V(params[n]));
  }
  // The recalculated target's text, or what the run raised.
  std::string Run(TCalcFuncBase& func) {
    // RaisedBy returns an empty text when nothing was thrown, and the target's new value is looked
    // at only then.
    const std::string raised = RaisedBy([&] { func.CalcResult(*frame_, 1); });
    return raised.empty() ? Show(NewValue()) : "raised: " + raised;
  }
  // The value a write of the wanted value sends to parameter n, with its type's name.
  std::string Reverse(TCalcFuncBase& func, int32_t n, const std::string& wanted) {
    // The wanted value is placed in the modifier first, since the record built next hands that
    // modifier to the functional. An empty text asks for no value.
    exec_->single.SetNewValue(wanted.empty() ? nullptr : V(wanted));
    TReverseRec rec{*frame_, n, exec_->single};
    // Declared outside the lambda so that the result outlives the guarded call.
    std::unique_ptr<TCustomVal> value;
    const std::string raised = RaisedBy([&] { value = func.GetReverseValue(rec); });
    if (!raised.empty()) return "raised: " + raised;
    const TType* type = value != nullptr ? value->GetType() : nullptr;
    // The type's name is added so that a row also fails when the number or date is right but
    // carries the wrong type.
    return Show(value.get()) + (type != nullptr ? " /" + Cp1251ToUtf8(type->Name) : "");
  }
};

// --- Declarations ------------------------------------------------------------------

TEST_F(TimeFuncsTest, TheRegistryHoldsTheTimeFunctionalsWithTheirTexts) {
  const struct {
    int32_t number;
    const char* name;
    const char* caption;
    const char* symbol;
    const char* image;
    uint8_t resultType;
    uint8_t shapes;
    int32_t params;
    // Tells apart classes whose texts are the same: 36 and 54 share caption, symbol, image and
    // parameter count, but 36 depends on itself and 54 does not.
    bool selfDependent;
  } cases[] = {
      {30, "TInFunc_DataShift", "Смещение значения (дата, время, событие, числа)", "Shift", "right", 0, 172, 7, true},
      {31, "TInFunc_DataAssembly", "Сборка значения (дата, время, событие)", "E<=", "new", 13, 168, 4, true},
      {32, "TInFunc_DataRange", "Расстояние меджу датами", "|-E-| ", "create_peer_to_peer", 20, 168, 2, false},
      {33, "TInFunc_TimeShift", "Смещение значения (дата, время, событие, числа)", "Shift", "right", 0, 172, 7, true},
      {34, "TInFunc_TimeAssembly", "Сборка значения (дата, время, событие)", "E<=", "new", 13, 168, 9, true},
      {35, "TInFunc_TimeRange", "Расстояние меджу временами", "|-E-| ", "create_peer_to_peer", 20, 168, 2, false},
      {36, "TInFunc_EventShift", "Смещение значения (дата, время, событие, числа)", "Shift", "right", 0, 172, 7, true},
      {37, "TInFunc_EventAssembly", "Сборка значения (дата, время, событие)", "E<=", "new", 13, 168, 9, true},
      {38, "TInFunc_EventRange", "Расстояние меджу событиями", "|-E-| ", "create_peer_to_peer", 20, 168, 2, false},
      {41, "TInFunc_DateLoop", "цикл по дате", "Date Loop ", "", 11, 168, 12, true},
      {54, "TInFunc_EventShiftCustom", "Смещение значения (дата, время, событие, числа)", "Shift", "right", 0, 172, 7, false},
      {55, "TInFunc_EventAssemblyCustom", "Сборка значения (дата, время, событие)", "E<=", "new", 13, 168, 9, false},
      {56, "TInFunc_DateDiscreteLimitLow", "Нижний предел дискрета даты", "LowDiscrete", "down", 11, 168, 1, false},
      {57, "TInFunc_DateDiscreteLimitHigh", "Верхний предел дискрета даты", "HighDiscrete", "up", 11, 168, 1, false},
      {58, "TInFunc_TimeDiscreteLimitLow", "взятие нижнего предела дискрета времени", "LowTimeDiscrete", "down", 12, 168, 1, false},
      {59, "TInFunc_TimeDiscreteLimitHigh", "взятие верхнего предела дискрета времени", "HighTimeDiscrete", "up", 12, 168, 1, false},
      {60, "TInFunc_EventDiscreteLimitLow", "взятие нижнего предела дискрета события", "LowEventDiscrete", "down", 13, 168, 1, false},
      {61, "TInFunc_EventDiscreteLimitHigh", "взятие верхнего предела дискрета события", "HighEventDiscrete", "up", 13, 168, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cast to the incoming declaration class gives nil for an entry of another class, and the
    // fatal check after it stops the test before the entry is used.
    const auto* decl = dynamic_cast<const TInFuncDeclImpl*>(FunctionalRegistry()->InDecls().GetItem(c.number));
    ASSERT_NE(decl, nullptr) << "still a placeholder";
    EXPECT_EQ(decl->GetFuncClass().Name, c.name);
    EXPECT_EQ(FunctionalRegistry()->IndexOfClass(&decl->GetFuncClass(), fkIncoming), c.number);
    EXPECT_EQ(Cp1251ToUtf8(decl->Caption()), c.caption);
    EXPECT_EQ(decl->Fields.Symbol, c.symbol);
    EXPECT_EQ(decl->Fields.ImageName, c.image);
    EXPECT_EQ(decl->ResultType, c.resultType);
    EXPECT_EQ(decl->TargetShapes(), c.shapes);
    EXPECT_EQ(decl->Params().Count(), c.params);
    // Self-dependence is asked of a functional and not of the declaration, so one is created just
    // for this check.
    EXPECT_EQ(decl->CreateFunc()->isSelfDependent(), c.selfDependent);
  }
  // Takes the registry number and then the parameter number, counted from 1. The reference cast
  // throws on a wrong declaration class instead of returning nil.
  const auto param = [](int32_t number, int32_t n) {
    return dynamic_cast<const TInFuncDeclImpl&>(*FunctionalRegistry()->InDecls().GetItem(number)).Params_.Item(n);
  };
  EXPECT_EQ(Cp1251ToUtf8(param(41, 2)->Caption()), "Песледняя Дата");
  EXPECT_EQ(Cp1251ToUtf8(param(41, 10)->Hint), "Если целевой атрибут не массив, то нет необходимости указывать");
  EXPECT_TRUE(param(41, 9)->WaivesUnset() && param(41, 9)->AllowsSetEnd());
  EXPECT_EQ(Cp1251ToUtf8(param(31, 4)->Caption()), "дни");
  EXPECT_EQ(Cp1251ToUtf8(param(38, 2)->Caption()), "Второе значение");
  EXPECT_TRUE(param(38, 2)->Hint.empty());
  EXPECT_TRUE(param(30, 7)->AllowsReverse());
  EXPECT_TRUE(param(61, 1)->WaivesUnset() && !param(61, 1)->AllowsReverse());
  const std::string described = Cp1251ToUtf8(
      dynamic_cast<const TInFuncDeclImpl&>(*FunctionalRegistry()->InDecls().GetItem(30)).Fields.Description);
  // Only the beginning of the description is fixed; on a mismatch the whole text is printed.
  EXPECT_EQ(described.rfind("Устарел, но работает! Умеет смещать дату", 0), 0u) << described;
}

TEST_F(TimeFuncsTest, ParameterTypesAndHiddenParametersFollowTheTarget) {
  TInFunc_EventShiftCustom shift;
  TInFunc_EventAssemblyCustom assembly;
  TInFunc_DataAssembly dateAssembly;
  TInFunc_DateLoop loop;
  // Draws visibility as nine characters, a digit for a shown parameter and a dash for a hidden
  // one: "-2-456---" means that 2, 4, 5 and 6 are shown. TInFunc_DataAssembly can be passed too,
  // as it is accepted where the custom event assembly is expected.
  const auto hidden = [&](const TInFunc_EventAssemblyCustom& func) {
    std::string shown;
    for (int32_t n = 1; n <= 9; ++n) shown += func.IsParamHidden(Point(), n) ? "-" : std::to_string(n);
    return shown;
  };
  const auto typeName = [&](const TIncomingFunc& func, int32_t n) {
    const TType* type = func.GetParamType(n, Point());
    return type != nullptr ? Cp1251ToUtf8(type->Name) : std::string("nil");
  };
  Target(12);
  EXPECT_EQ(typeName(shift, 1), "Время");
  // A time target keeps the time (3) and hour, minute and second (7 to 9). The parts that need a
  // date are hidden, just as the shift hides its years, months and days in parameters 2 to 4.
  EXPECT_EQ(hidden(assembly), "--3---789");
  for (int32_t n = 1; n <= 7; ++n) EXPECT_EQ(shift.IsParamHidden(Point(), n), n >= 2 && n <= 4) << n;
  Target(11);
  EXPECT_EQ(typeName(shift, 1), "Дата");
  EXPECT_EQ(hidden(assembly), "-2-456---");
  // The date assembly hides nothing, even for the numbers above its four declared parameters.
  EXPECT_EQ(hidden(dateAssembly), "123456789");
  EXPECT_EQ(typeName(loop, 2), "Дата");
  Target(13);
  EXPECT_EQ(typeName(shift, 1), "Событие");
  EXPECT_EQ(hidden(assembly), "123456789");
  // With a numeric target the value parameter becomes numeric as well. A shift accepts such a
  // target; an assembly, which builds dates and times, refuses it.
  Target(24);
  EXPECT_EQ(typeName(shift, 1), "Числовые типы");
  EXPECT_EQ(typeName(shift, 4), "Числовые типы");
  EXPECT_TRUE(shift.AcceptsTarget(Point()));
  EXPECT_FALSE(assembly.AcceptsTarget(Point()));
  EXPECT_EQ(typeName(loop, 5), "Дни");
  EXPECT_EQ(typeName(loop, 9), "Атрибут");
  EXPECT_EQ(typeName(loop, 12), "Число");
  // The loop has twelve parameters, so 13 is the first number out of range. The shift has seven,
  // and 8 is the first one refused below.
  EXPECT_EQ(RaisedBy([&] { loop.GetParamType(13, Point()); }), "CASE OUT OF RANGE: Param");
  EXPECT_EQ(RaisedBy([&] { TInFunc_EventShiftCustom::UnitOfParam(8); }), "CASE OUT OF RANGE: AParamIndex");
  attr_->Physic = MakePhysics(false, 0, false, true);
  // An interval target changes the shapes of the value parameter alone: it takes 4, 32 and 128,
  // while the shift parameters keep 168, which is 8, 32 and 128.
  EXPECT_EQ(shift.GetParamShapes(1, Point()), 4 | 32 | 128);
  EXPECT_EQ(shift.GetParamShapes(2, Point()), 168);
}

// --- Shift -------------------------------------------------------------------------

TEST_F(TimeFuncsTest, AShiftMovesTheValueByEveryGivenUnit) {
  TInFunc_EventShiftCustom shift;
  const struct {
    int32_t target;
    // A time wraps at midnight and ignores years. Half a day is lost on a date but kept on an
    // event: 1.5 days after 15.02.2004 22:15:03 is 17.02.2004 10:15:03. A range moves at both
    // ends. A missing or null value gives no result, and a string cannot be shifted.
    std::vector<std::string> params;  // value, years, months, days, hours, minutes, seconds
    std::string expected;
    bool interval;
  } cases[] = {
      {15, {"5", "", "", "", "2", "", "3"}, "208", false},
      {15, {"1", "1", "1", "1", "1", "1", "1"}, "111112", false},
      {12, {"10:20:30", "1"}, "10:20:30", false},
      {12, {"23:30:00", "", "", "", "1", "", ""}, "00:30:00", false},
      {15, {"1..5", "", "", "", "", "", "1"}, "2..6", true},
      {11, {"15.02.2004", "", "", "1.5"}, "16.02.2004", false},
      {11, {"15.02.2004", "1", "1", "1"}, "16.03.2005", false},
      {13, {"15.02.2004 22:15:03", "", "", "", "2"}, "16.02.2004 00:15:03", false},
      {13, {"15.02.2004 22:15:03", "", "", "1.5"}, "17.02.2004 10:15:03", false},
      {13, {"15.02.2004 22:15:03", "", "", "", "", "-15", "-3"}, "15.02.2004 22:00:00", false},
      {15, {"", "1"}, "<none>", false},
      {15, {"~", "1"}, "<none>", false},
      {10, {"'abc'", "1"}, "raised: AtomValue_Shift", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params[0] + " -> " + c.expected);
    At(c.target, c.params, 3, "", c.interval);
    EXPECT_EQ(Run(shift), c.expected);
  }
  // An empty value leaves the target as it is.
  At(15, {"0", "", "", "", "1"}, 3, "77");
  // Zero counts as empty here. If it were shifted, one hour would have made it 100.
  EXPECT_EQ(Run(shift), "77");
}

TEST_F(TimeFuncsTest, AShiftPastTheCalendarIsATransactionError) {
  TInFunc_DataShift shift;
  // Two days before 02.01.0001 lies ahead of 01.01.0001, the earliest date.
  At(11, {"02.01.0001", "", "", "-2"});
  // Caught by hand instead of through RaisedBy, because the test needs the exception itself for
  // its base message and its code.
  try {
    shift.CalcResult(*frame_, 1);
    // Reached only if the shift raised nothing, which has to count as a failure.
    ADD_FAILURE() << "no error";
  } catch (const ETransactError& e) {
    const std::string message = Cp1251ToUtf8(e.BaseMessage());
    EXPECT_EQ(message.rfind("Функционал не смог вычислить новое значение: Задано недопустимое смещение", 0), 0u)
        << message;
    EXPECT_EQ(e.Code(), 0);
  }
}

// The reverse into the value keeps the type the value takes at the point (not "Дата"
// whatever the kind); into a shift it is the distance in that shift's unit.
TEST_F(TimeFuncsTest, AShiftWrittenBackGivesTheValueOrTheShiftThatMakesTheResult) {
  // One functional serves the whole table; what differs from row to row is the point and the
  // parameter written to.
  TInFunc_EventShiftCustom shift;
  const struct {
    int32_t target;
    std::vector<std::string> params;
    // The parameter to solve for; the others are taken off the wanted result first. 508 less the
    // value 5 and 3 seconds leaves 500, which is 5 hours. From 01.01.2020 one month is applied
    // before the days are counted, so 03.02.2020 leaves 2 days.
    int32_t n;
    // For a range the shift is measured at the lower end: from 1..5 to 3..6 it is 2, though the
    // upper end moved by 1. Distances may be fractions, as 6.5 hours for 06:30:00.
    std::string wanted;
    std::string expected;
    bool interval;
  } cases[] = {
      {15, {"5", "", "", "", "", "", "3"}, 5, "508", "5 /Числовые типы", false},
      {15, {"", "", "", "", "2", "", "3"}, 1, "208", "5 /Числовые типы", false},
      {15, {"", "", "", "", "", "", "1"}, 1, "2..6", "1..5 /Числовые типы", true},
      {15, {"1..5"}, 7, "3..6", "2 /Числовые типы", true},
      {12, {"", "", "", "", "1"}, 1, "10:30:00", "09:30:00 /Время", false},
      {13, {"", "", "", "1"}, 1, "16.02.2004 22:15:03", "15.02.2004 22:15:03 /Событие", false},
      {11, {"01.01.2020", "", "1"}, 4, "03.02.2020", "2 /Числовые типы", false},
      {11, {"01.01.2020"}, 3, "01.03.2020", "2 /Числовые типы", false},
      {13, {"01.01.2020 00:00:00"}, 5, "01.01.2020 06:30:00", "6.5 /Числовые типы", false},
      {11, {"01.01.2020"}, 8, "01.03.2020", "raised: CASE OUT OF RANGE: AParamIndex", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wanted + " -> " + std::to_string(c.n));
    At(c.target, c.params, 3, "", c.interval);
    EXPECT_EQ(Reverse(shift, c.n, c.wanted), c.expected);
  }
}

// --- Assembly ----------------------------------------------------------------------

TEST_F(TimeFuncsTest, AnAssemblyBuildsTheValueFromItsParts) {
  // The finer part wins over the coarser: an event with the time 10:00:00 and minute 30 gives
  // 10:30:00 on the event's day. A fraction is cut, so second 7.9 becomes 7.
  TInFunc_EventAssembly assembly;
  // This one takes date, year, month and day in that order, so its rows are read by that list and
  // not by the nine names below.
  TInFunc_DataAssembly dateAssembly;
  const struct {
    TCalcFuncBase* func;
    int32_t target;
    std::vector<std::string> params;  // event, date, time, year, month, day, hour, minute, second
    // Parts that form no valid moment, such as 30 February, hour 280 or year 1e30, give the
    // minimal value and raise nothing. A year below the range becomes 1, so -5 with month 3 is
    // 01.03.0001. Without a year or a date to start from, a date or event target gets no value,
    // while a time target gets midnight.
    std::string expected;
  } cases[] = {
      {&assembly, 13, {"", "", "", "2000", "2", "29"}, "29.02.2000 00:00:00"},
      {&assembly, 13, {"", "", "", "2000", "2", "30"}, "01.01.0001 00:00:00"},
      {&assembly, 13, {"", "", "", "2001", "2", "29"}, "01.01.0001 00:00:00"},
      {&assembly, 12, {"", "", "", "", "5"}, "00:00:00"},
      {&assembly, 11, {"", "", "", "", "5"}, "<none>"},
      {&assembly, 13, {"", "", "", "", "5"}, "<none>"},
      {&assembly, 13, {"15.02.2004 22:15:03", "", "10:00:00", "", "", "", "", "30"}, "15.02.2004 10:30:00"},
      {&assembly, 13, {"15.02.2004 22:15:03", "01.03.2020", "", "", "", "", "", "", "7.9"}, "01.03.2020 22:15:07"},
      {&assembly, 12, {"", "", "22:15:03", "", "", "", "13"}, "13:15:03"},
      {&assembly, 11, {"", "", "", "0", "0", "0"}, "01.01.0001"},
      {&assembly, 13, {"", "", "", "2004", "", "", "280"}, "01.01.0001 00:00:00"},
      {&assembly, 13, {"", "", "", "1e30"}, "01.01.0001 00:00:00"},
      {&assembly, 13, {"", "", "", "-5", "3"}, "01.03.0001 00:00:00"},
      {&dateAssembly, 11, {"15.02.2004", "2000"}, "15.02.2000"},
      {&dateAssembly, 11, {"15.02.2004", "", "2", "31"}, "01.01.0001"},
      {&dateAssembly, 11, {"", "1999", "12", "31"}, "31.12.1999"},
      {&dateAssembly, 11, {"", "", "12", "31"}, "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    At(c.target, c.params);
    EXPECT_EQ(Run(*c.func), c.expected);
  }
}

// The event parameter gets an event of the type it takes ("Событие"), not one typed
// "Дата".
TEST_F(TimeFuncsTest, AnAssemblyWrittenBackTakesTheResultApart) {
  TInFunc_EventAssemblyCustom assembly;
  // The point has no sources, so what each parameter receives comes from the wanted result alone.
  At(13, {});
  const std::vector<std::string> expected = {
      "15.02.2004 22:15:03 /Событие", "15.02.2004 /Дата", "22:15:03 /Время", "2004 /Числовые типы",
      "2 /Числовые типы", "15 /Числовые типы", "22 /Числовые типы", "15 /Числовые типы", "3 /Числовые типы"};
  // The expected texts are stored from index 0 while parameters count from 1, hence n - 1.
  for (int32_t n = 1; n <= 9; ++n) EXPECT_EQ(Reverse(assembly, n, "15.02.2004 22:15:03"), expected[n - 1]) << n;
  EXPECT_EQ(Reverse(assembly, 10, "15.02.2004 22:15:03"), "raised: CASE OUT OF RANGE: AParams.ParamNum");
  // The year of the minimal event is 1, and that is what parameter 4 receives.
  EXPECT_EQ(Reverse(assembly, 4, ""), "1 /Числовые типы") << "nothing wanted reads as the minimal event";

  TInFunc_DataAssembly dateAssembly;
  // The target must become a date before the date assembly is asked, since the wanted text is now
  // a date without a time.
  At(11, {});
  const std::vector<std::string> parts = {"15.02.2004 /Дата", "2004 /Числовые типы", "2 /Числовые типы",
                                          "15 /Числовые типы"};
  for (int32_t n = 1; n <= 4; ++n) EXPECT_EQ(Reverse(dateAssembly, n, "15.02.2004"), parts[n - 1]) << n;
  EXPECT_EQ(Reverse(dateAssembly, 5, "15.02.2004"), "raised: CASE OUT OF RANGE: AParams.ParamNum");
}

// --- Distance ----------------------------------------------------------------------

TEST_F(TimeFuncsTest, ADistanceCountsTheTargetsUnitFromTheFirstValueToTheSecond) {
  TInFunc_DataRange dates;
  TInFunc_EventRange events;
  TInFunc_TimeRange times;
  const struct {
    TCalcFuncBase* func;
    // The target's type sets the unit: 22 years, 23 months, 24 days, 25 hours and 26 minutes. From
    // 01.01.2020 to 01.03.2020 that is 2 months or 31 + 29 = 60 days. Type 20 names no unit and
    // raises.
    int32_t target;
    std::vector<std::string> params;
    // The sign follows the order of the ends, so swapped dates give -2. Day counts of events keep
    // their fraction: 36 hours are 1.5 days. If one end is missing or null there is no distance.
    std::string expected;
  } cases[] = {
      {&dates, 23, {"01.01.2020", "01.03.2020"}, "2"},
      {&dates, 23, {"01.03.2020", "01.01.2020"}, "-2"},
      {&dates, 24, {"01.01.2020", "01.03.2020"}, "60"},
      {&dates, 22, {"01.01.2020", "01.01.2021"}, "1"},
      {&events, 25, {"01.01.2020 00:00:00", "02.01.2020 12:00:00"}, "36"},
      {&events, 24, {"01.01.2020 00:00:00", "02.01.2020 12:00:00"}, "1.5"},
      {&times, 26, {"10:00:00", "11:30:00"}, "90"},
      {&dates, 23, {"01.01.2020", ""}, "<none>"},
      {&dates, 23, {"~", "01.01.2020"}, "<none>"},
      {&dates, 20, {"01.01.2020", "01.03.2020"}, "raised: IF ... ELSE ...: AType.ISA[..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    At(c.target, c.params);
    EXPECT_EQ(Run(*c.func), c.expected);
  }
}

// A missing other end counts from the minimal event.
TEST_F(TimeFuncsTest, ADistanceWrittenBackMovesOneEnd) {
  TInFunc_EventRange events;
  TInFunc_DataRange dates;
  // With the first end known, the second is the first plus the distance: a day and a half after
  // midnight of 1 January is noon of 2 January.
  At(24, {"01.01.2020 00:00:00"});
  EXPECT_EQ(Reverse(events, 2, "1.5"), "02.01.2020 12:00:00 /Событие");
  // Solving for the first end goes the other way, the second end less the distance.
  At(24, {"", "02.01.2020 12:00:00"});
  EXPECT_EQ(Reverse(events, 1, "1.5"), "01.01.2020 00:00:00 /Событие");
  // The distance is counted in calendar months here, so two months before 1 March is 1 January,
  // whatever the number of days between.
  At(23, {"", "01.03.2020"});
  EXPECT_EQ(Reverse(dates, 1, "2"), "01.01.2020 /Дата");
  // Neither end is given, so the count starts from 01.01.0001 and two days lead to 03.01.0001.
  At(24, {});
  EXPECT_EQ(Reverse(events, 2, "2"), "03.01.0001 00:00:00 /Событие");
  EXPECT_EQ(Reverse(events, 3, "2"), "raised: CASE OUT OF RANGE: AParams.ParamNum");
}

// --- Discrete limits ---------------------------------------------------------------

TEST_F(TimeFuncsTest, ALimitTakesTheEdgeOfTheNextCoarserUnit) {
  TInFunc_DateDiscreteLimitLow dateLow;
  TInFunc_DateDiscreteLimitHigh dateHigh;
  TInFunc_TimeDiscreteLimitLow timeLow;
  TInFunc_TimeDiscreteLimitHigh timeHigh;
  TInFunc_EventDiscreteLimitLow eventLow;
  TInFunc_EventDiscreteLimitHigh eventHigh;
  const struct {
    TCalcFuncBase* func;
    int32_t target;
    // The precision names the unit of the value, and the limit is the edge of the unit above it: 3
    // (day) gives the month's edge, 2 (month) the year's, 4 (hour) the day's, 5 (minute) the
    // hour's and 6 (second) the minute's. At precision 0 a date comes back unchanged.
    uint16_t precision;
    std::string value;
    // February 2004 ends on the 29th, so the real month length is used. A high limit of an event
    // also fills in the time: at precision 3 it is 29.02.2004 23:59:59.
    std::string expected;
  } cases[] = {
      {&dateHigh, 11, 3, "15.02.2004", "29.02.2004"},
      {&dateHigh, 11, 2, "15.02.2004", "31.12.2004"},
      {&dateHigh, 11, 1, "15.02.2004", "31.12.2099"},
      {&dateLow, 11, 3, "15.02.2004", "01.02.2004"},
      {&dateLow, 11, 1, "15.02.2004", "01.01.2001"},
      {&dateLow, 11, 0, "15.02.2004", "15.02.2004"},
      {&dateHigh, 11, 0, "15.02.2004", "15.02.2004"},
      {&timeHigh, 12, 4, "22:15:03", "23:59:59"},
      {&timeHigh, 12, 6, "22:15:03", "22:15:59"},
      {&timeLow, 12, 6, "22:15:03", "22:15:00"},
      {&timeLow, 12, 4, "22:15:03", "00:00:00"},
      {&eventHigh, 13, 5, "15.02.2004 22:15:03", "15.02.2004 22:59:59"},
      {&eventHigh, 13, 3, "15.02.2004 22:15:03", "29.02.2004 23:59:59"},
      {&eventLow, 13, 4, "15.02.2004 22:15:03", "15.02.2004 00:00:00"},
      {&dateHigh, 11, 3, "22:15:03", "raised: EInvalidCast"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value + " -> " + c.expected);
    At(c.target, {c.value}, c.precision);
    const std::string result = Run(*c.func);
    // For a row that raises, only the fact of raising is compared; the text after the prefix is
    // for the reader.
    if (c.expected.rfind("raised: ", 0) == 0)
      EXPECT_EQ(result.rfind("raised: ", 0), 0u) << result;
    else
      EXPECT_EQ(result, c.expected);
  }
}

TEST_F(TimeFuncsTest, WithoutAValueADateLimitKeepsTheTargetAndTheOthersEmptyIt) {
  TInFunc_DateDiscreteLimitHigh dateHigh;
  TInFunc_TimeDiscreteLimitLow timeLow;
  TInFunc_EventDiscreteLimitHigh eventHigh;
  // The missing source and the source holding null have to behave the same.
  for (const std::string& value : {std::string(), std::string("~")}) {
    // Each target starts with a current value, as otherwise a kept target and an emptied one could
    // not be told apart.
    At(11, {value}, 3, "15.02.2004");
    EXPECT_EQ(Run(dateHigh), "15.02.2004");
    At(12, {value}, 4, "22:15:03");
    EXPECT_EQ(Run(timeLow), "<none>");
    At(13, {value}, 4, "15.02.2004 22:15:03");
    EXPECT_EQ(Run(eventHigh), "<none>");
  }
}

// --- Date loop ---------------------------------------------------------------------

// A frame that lists what the functional executes and hands it the list it reads.
class TLoopFrame final : public TTestFrame {
 public:
  using TTestFrame::TTestFrame;
  // Nothing is carried out here; each action is turned into one line of text, and the tests
  // compare these lines and their order.
  void ExecuteAction(TOMDataAction& action) override {
    if (auto* create = dynamic_cast<TActionCreateNewObject*>(&action)) {
      // The action is given the number of the object it would have made, as the frame makes no
      // real one. Counting starts at 100, so the first object is 101.
      create->SetIdo(++lastIdo);
      executed.push_back("create " + std::to_string(create->TypeId()));
    } else if (const auto* set = dynamic_cast<const TActionSetAtomValue*>(&action))
      executed.push_back("set " + set->Path()->GetAsString() + " " + std::to_string(set->Data().size()) + " in " +
                         std::to_string(lastIdo));
    else if (const auto* remove = dynamic_cast<const TActionDObjDelete*>(&action))
      executed.push_back("delete " + std::to_string(remove->ObjAddr()->GetIdo()));
    else
      executed.emplace_back(action.ClassName());
  }
  void KeepingCurrentObject(const std::function<void()>& steps) override {
    // The two marks surround what the steps record, so a test can see that creating and filling an
    // object happen while the current object is being kept.
    executed.push_back("keep");
    steps();
    executed.push_back("restore");
  }
  bool IsReexecMode() const override { return reexec; }
  std::unique_ptr<TCustomVal> ObjectValue(const TAtomDataAddr&, const TAttr& attr, int32_t) const override {
    // A clone is handed out so that the frame keeps its own list for later comparison. Any other
    // attribute reads as having no value.
    return attr.IDA == listIda ? TCustomVal::Clone(list.get(), true) : nullptr;
  }

  std::vector<std::string> executed;
  // The objects it creates are numbered on from here.
  uint32_t lastIdo = 100;
  bool reexec = false;
  int32_t listIda = 0;
  std::unique_ptr<TCustomVal> list;
};

// Builds the small model the loop needs: a class whose objects refer back through Owner and hold a
// date in Day, and a list L of them on the target's type.
class DateLoopTest : public TimeFuncsTest {
 protected:
  void SetUp() override {
    TimeFuncsTest::SetUp();
    item_ = AddType(decl_, "V", tkClass, {31});
    owner_ = AddAttr(*item_, "Owner", type_, PhysOuter);
    day_ = AddAttr(*item_, "Day", Type(11));
    list_ = AddAttr(*type_, "L", item_, MakePhysics(false, 1, true, false));
    // The loop is given the UID of the list but not that of the back reference; this pairing is
    // what leads from the list to Owner.
    list_->OppositeAttr = owner_;
    for (TDeclEntity* entity : std::initializer_list<TDeclEntity*>{owner_, day_, list_}) {
      // The loop receives attributes as UIDs in number parameters, so each one has to be
      // registered under its own UID to be found.
      entity->UID = ++uid_;
      decl_.RegisterEntity(entity, entity->UID);
    }
  }
  // A point of a date target over the parameters (first, last, six steps, list UID,
  // back-reference element, loop attribute UID, its element), the list holding the
  // objects.
  TLoopFrame& LoopPoint(const std::vector<std::string>& params, const std::vector<uint32_t>& listed) {
    Target(11);
    NewFrame();
    // NewFrame prepares exec_ and a plain frame, and the recording frame then takes that frame's
    // place over the same exec_. The sources are added after the exchange.
    frame_ = std::make_unique<TLoopFrame>(*exec_);
    auto& frame = static_cast<TLoopFrame&>(*frame_);
    for (size_t n = 0; n < params.size(); ++n)
      if (!params[n].empty()) Source(static_cast<int32_t>(n) + 1, V(params[n]));
    frame.listIda = list_->IDA;
    frame.list = CreateValByPhysics(item_, 0, 1, vmOutside, vcSimple);
    auto& elements = dynamic_cast<TListVal&>(*frame.list);
    for (uint32_t ido : listed) elements.Insert(nullptr, TAtomDataAddr::CreateIdo(ido).get());
    // The reference is good until the next call, which replaces the frame. A test that needs
    // special settings makes them on the frame returned.
    return frame;
  }
  // Given as text because the parameters are texts, which V turns into numbers.
  std::string Uid(const TAttr* attr) { return std::to_string(attr->UID); }
  static std::string PathText(const TAttr* attr, int32_t element) {
    return TAtomPath::CreateSteps({static_cast<uint16_t>(attr->IDA)}, {element})->GetAsString();
  }
  // The log is not cleared between runs within a test, so repeated runs add to it.
  std::vector<std::string> LoopLines() { return rec_.Lines("omIncomingTimeFunctionals"); }

  TType* item_ = nullptr;
  TAttr* owner_ = nullptr;
  TAttr* day_ = nullptr;
  TAttr* list_ = nullptr;
  int32_t uid_ = 100;
};

TEST_F(DateLoopTest, TheLoopDeletesTheListedObjectsThenMakesOnePerStep) {
  TInFunc_DateLoop loop;
  // The fifth parameter is the step in days. Starting at 1 January, the loop makes objects for the
  // 1st, 2nd and 3rd; the last date is not reached by an object of its own, so there are three and
  // not four.
  TLoopFrame& frame = LoopPoint({"01.01.2020", "04.01.2020", "", "", "1", "", "", "", Uid(list_), "0", Uid(day_), "0"},
                                {9, 5, 7});
  loop.CalcResult(frame, 1);
  const std::string create = "create " + std::to_string(item_->IDT);
  const std::string link = "set " + PathText(owner_, 0);
  const std::string day = "set " + PathText(day_, 0);
  // The objects go in the list's own order.
  std::vector<std::string> expected;
  // The expected deletions are read from the list and not from the numbers passed in, because the
  // list may keep its elements in another order.
  auto& listed = dynamic_cast<TListVal&>(*frame.list);
  for (int32_t i = 0; i < listed.Count(); ++i) {
    listed.SetPosition(i);
    expected.push_back("delete " + std::to_string(dynamic_cast<const TAtomDataAddr&>(*listed.GetValueAtom()).GetIdo()));
  }
  ASSERT_EQ(expected.size(), 3u);
  for (int32_t i = 0; i < 3; ++i) {
    const std::string in = " in " + std::to_string(101 + i);
    // The frame records the size of the data and not the date, so this test proves which attribute
    // is set in which object but not the day.
    const std::string dateSize = std::to_string(TAtomDate::CreateValue(0)->GetDataSize());
    // For each step the object is created first, then linked to its owner and then dated, all
    // between keep and restore.
    for (const std::string& step : {std::string("keep"), create, link + " " + std::to_string(frame.ObjectAddr()->GetDataSize()) + in, day + " " + dateSize + in,
                                    std::string("restore")})
      expected.push_back(step);
  }
  // Fatal, so that the loop below cannot read past the end of the shorter list.
  ASSERT_EQ(frame.executed.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(frame.executed[i], expected[i]) << i;
  EXPECT_TRUE(LoopLines().empty());
}

// A step that does not move forward would never reach the last date: the listed objects
// go and nothing is made.
TEST_F(DateLoopTest, AStepThatDoesNotMoveForwardIsLoggedAndMakesNothing) {
  TInFunc_DateLoop loop;
  // A missing step, a zero and a negative one must be treated alike.
  for (const std::string step : {"", "0", "-1"}) {
    SCOPED_TRACE(step);
    TLoopFrame& frame = LoopPoint({"01.01.2020", "04.01.2020", "", "", step, "", "", "", Uid(list_)}, {3});
    loop.CalcResult(frame, 1);
    // The old object is still deleted: the step is judged after the list has been cleared.
    EXPECT_EQ(frame.executed, (std::vector<std::string>{"delete 3"}));
  }
  const std::vector<std::string> lines = LoopLines();
  // One line for each of the three runs, which share one log.
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines)
    EXPECT_EQ(Cp1251ToUtf8(line), "TInFunc_DateLoop.Calc_Again: шаг цикла = 0, поэтому функционал не отрабатывает");
}

TEST_F(DateLoopTest, BadMetadataIsLoggedAndChangesNothing) {
  TInFunc_DateLoop loop;
  // A reference to a single object: its UID is found and its type is right, but it is no list.
  TAttr* single = AddAttr(*type_, "One", item_, PhysOuter);
  single->UID = ++uid_;
  decl_.RegisterEntity(single, single->UID);
  // A list, but of numbers, so it passes the first check and fails the one for a list of class
  // objects.
  TAttr* numbers = AddAttr(*type_, "Numbers", number_, MakePhysics(false, 1, false, false));
  numbers->UID = ++uid_;
  decl_.RegisterEntity(numbers, numbers->UID);
  const struct {
    std::string listUid;
    // Owner is registered and belongs to the class, yet it is a reference and not a date, so it
    // cannot hold the step's day.
    std::string loopUid;
    std::string line;
  } cases[] = {
      {Uid(single), "", "необходим списковый атрибут, функционал не отрабатывает"},
      {"999", "", "необходим списковый атрибут, функционал не отрабатывает"},
      {"", "", "необходим списковый атрибут, функционал не отрабатывает"},
      {Uid(numbers), "", "ожидался список класса"},
      {Uid(list_), Uid(owner_), "атрибут цикла несоответствующего типа"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TLoopFrame& frame = LoopPoint({"01.01.2020", "04.01.2020", "", "", "1", "", "", "", c.listUid, "", c.loopUid}, {3});
    loop.CalcResult(frame, 1);
    // Object 3 is listed and must survive. The metadata is therefore checked before the first
    // deletion, unlike the step, which is judged after it.
    EXPECT_TRUE(frame.executed.empty());
    const std::vector<std::string> lines = LoopLines();
    // The last line belongs to the latest run, as earlier rows have left theirs in the same log;
    // it may only be read if there is one.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(Cp1251ToUtf8(lines.back()), "TInFunc_DateLoop.Calc_Again: " + c.line);
  }
}

TEST_F(DateLoopTest, ReExecutionDeletesAndMakesNothing) {
  TInFunc_DateLoop loop;
  TLoopFrame& frame = LoopPoint({"01.01.2020", "04.01.2020", "", "", "1", "", "", "", Uid(list_)}, {3});
  // Set after LoopPoint, which makes a new frame with the flag off. Without it the same parameters
  // would delete object 3 and make three new ones.
  frame.reexec = true;
  loop.CalcResult(frame, 1);
  EXPECT_TRUE(frame.executed.empty());
}

// Without both dates, or from day 0, the listed objects go and nothing is made; a loop
// without its loop attribute makes the objects and their links alone.
TEST_F(DateLoopTest, TheDatesDecideWhetherObjectsAreMade) {
  TInFunc_DateLoop loop;
  // The last pair has its dates the wrong way round, so the end is already passed at the first
  // step.
  for (const std::vector<std::string>& dates : std::vector<std::vector<std::string>>{
           {"01.01.2020", ""}, {"", "04.01.2020"}, {"01.01.0001", "04.01.2020"}, {"04.01.2020", "01.01.2020"}}) {
    TLoopFrame& frame = LoopPoint({dates[0], dates[1], "", "", "1", "", "", "", Uid(list_)}, {3});
    loop.CalcResult(frame, 1);
    EXPECT_EQ(frame.executed, (std::vector<std::string>{"delete 3"})) << dates[0] << " " << dates[1];
  }
  // The step here is the sixth parameter, 12 hours, so one day holds two steps, at midnight and at
  // noon. The list is empty, which leaves nothing to delete.
  TLoopFrame& frame = LoopPoint({"01.01.2020", "02.01.2020", "", "", "", "12", "", "", Uid(list_), "2"}, {});
  loop.CalcResult(frame, 1);
  // Two steps of four lines each: keep, create, the link to the owner, restore. With no loop
  // attribute the line that sets the date is missing.
  ASSERT_EQ(frame.executed.size(), 8u);
  // Index 2 is the link of the first object. The tenth parameter was 2, so the path has to name
  // element 2 of Owner instead of 0.
  EXPECT_EQ(frame.executed[2], "set " + PathText(owner_, 2) + " " + std::to_string(frame.ObjectAddr()->GetDataSize()) +
                                   " in 101");
}

}  // namespace
}  // namespace zn::test
