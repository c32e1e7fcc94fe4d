// The text outgoing functionals over call records built by hand: numbers and dates in
// words, the file-name parts and their write back, and the value template.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "foundation/TimeEngine.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omDataEngine.h"
#include "objectmodel/functionals/omFuncRegistry.h"
#include "objectmodel/functionals/omOutFunc_NumInWords.h"
#include "objectmodel/functionals/tests/NodeFixture.h"
#include "objectmodel/functionals/tests/OutReverseFixture.h"

namespace zn::test {
namespace {

// The helpers look a functional up by its class name and make a new one for each read or write, so
// nothing a functional keeps can pass from one call to the next. The attribute attr_ does stay the
// same between calls, which matters for settings such as the mask.
class TextOutFuncsTest : public NodeTest {
 protected:
  static std::unique_ptr<TOutgoingFunc> Make(std::string_view name) { return MakeOutgoing(name); }
  // The text the functional gives for the stored value, read at S of the type IDT with
  // the precision; "<none>" for no value.
  std::string ReadText(std::string_view name, const TCustomVal* stored, int32_t idt, uint16_t precision = 0) {
    Target(idt);
    // The precision goes onto the attribute before Init, so the point is set up from an attribute
    // that already carries it.
    attr_->Exactness = precision;
    TWavePnt point(nullptr, ifkNone, 0, 0);
    point.Init(type_, attr_, ifkNone, 0);
    TOutCallRec call;
    call.Point = &point;
    // The call record takes a non-const pointer. The value stays owned by the caller, and nil goes
    // through unchanged to stand for a missing source value.
    call.Value = const_cast<TCustomVal*>(stored);
    std::unique_ptr<TOutResult> result = Make(name)->Calculate(call);
    const TCustomVal* value = result != nullptr && result->Value != nullptr ? result->Value->GetVal() : nullptr;
    const TAtomValue* atom = GetAtomOfOrNil(value);
    if (atom == nullptr) return "<none>";
    EXPECT_EQ(value->GetType(), Type(10)) << "a value of the standard string type";
    // The functionals work in code page 1251, while the expected texts in the tables are plain
    // UTF-8 literals, hence the conversion before comparing.
    return Cp1251ToUtf8(atom->GetAsString());
  }
  // What a write of the text through the functional stores over the stored text.
  std::string WriteText(std::string_view name, std::string_view stored, std::string_view written) {
    // The record below gets a bare pointer to this value, so the value is declared first and
    // outlives it.
    std::unique_ptr<TCustomVal> value = Text(written);
    TTestReverse reverse(value.get());
    // The old text has to be in place before Reverse runs, because a write of one file-name part
    // takes the other part from it.
    reverse.modifier.SetOldValue(Text(stored));
    Make(name)->Reverse(reverse);
    // The outcome of a write is read from the modifier's new value, since that is where Reverse
    // leaves it.
    return Cp1251ToUtf8(ValAsString(reverse.modifier.GetNewValue(), "<none>"));
  }
  // The packed date is turned into a day number first, the form in which Date takes it.
  std::unique_ptr<TCustomVal> Day(int32_t year, int32_t month, int32_t day) {
    return Date(DayNumberOfDate(MakePackedDate(year, month, day)));
  }
};

// The worded number ends in a space and the currency part starts with one, hence the double space
// in the money rows. 3.999 is rounded to kopecks before wording, so it reads as four roubles 00.
// Without money the fraction is dropped: 345.321 reads like 345. Zero has no trailing space.
TEST_F(TextOutFuncsTest, NumbersInWords) {
  const struct {
    long double value;
    // Chooses between the two functionals. The noun follows the last digits: 1001 and 21 take the
    // singular rouble, 4 takes its own form, and 345 and 112 take the plural, 112 because it ends
    // in 12 and not in a plain 2.
    bool money;
    const char* words;
  } cases[] = {
      {345, false, "Триста сорок пять "},
      {345, true, "Триста сорок пять  рублей 00 копеек"},
      {1001.5L, true, "Одна тысяча один  рубль 50 копеек"},
      {21.01L, true, "Двадцать один  рубль 01 копейка"},
      {2000000, false, "Два миллиона "},
      {11000, false, "Одиннадцать тысяч "},
      {0, false, "Ноль"},
      {-12, false, "Минус двенадцать "},
      {3.999L, true, "Четыре  рубля 00 копеек"},
      {112, true, "Сто двенадцать  рублей 00 копеек"},
      {345.321L, false, "Триста сорок пять "},
  };
  for (const auto& c : cases) {
    const std::unique_ptr<TCustomVal> stored = Number(number_, c.value);
    // The 15 is the type of the target, not a precision; the precision stays at its default of 0.
    // The cast below serves the failure message alone.
    EXPECT_EQ(ReadText(c.money ? "TOutFunc_NumInWordsValuta" : "TOutFunc_NumInWords", stored.get(), 15), c.words)
        << static_cast<double>(c.value);
  }
  EXPECT_EQ(ReadText("TOutFunc_NumInWords", nullptr, 15), "");
  const std::unique_ptr<TCustomVal> null = Number(number_, kNull);
  EXPECT_EQ(ReadText("TOutFunc_NumInWordsValuta", null.get(), 15), "");
}

TEST_F(TextOutFuncsTest, AnIntegerPartBeyondTheWordedTriadsStaysInDigits) {
  // 19 digits: words for the low 18 would name another number; the digit form stands.
  EXPECT_EQ(NumberInWordsText(1234567890123456789.0L, false), "1.23456789012345679E+018");
  // The money flag adds no currency words once the digit form is used, and the sign stays a minus
  // character instead of a word. The mantissa shows 18 significant digits, so the closing 789 of
  // the number is rounded to 79.
  EXPECT_EQ(NumberInWordsText(-1234567890123456789.0L, true), "-1.23456789012345679E+018");
  // Searching from position 0 backwards finds the text only at the very start, so this checks the
  // opening words and leaves the rest open. The literal is converted because the function is
  // called directly and returns its text unconverted.
  EXPECT_EQ(NumberInWordsText(999999999999999999.0L, false).rfind("Девятьсот девяносто девять квадраллионов "_cp, 0),
            0u)
      << "18 digits are worded";
}

// Precision 3 shows day, month and year, 2 drops the day and 1 leaves the year; 6 is finer than a
// day and reads the same as 3. The day is padded to two digits, as in 05. The two functionals
// differ in the month's ending alone.
TEST_F(TextOutFuncsTest, DatesInWordsByPrecision) {
  const std::unique_ptr<TCustomVal> december = Day(2006, 12, 11);
  const std::unique_ptr<TCustomVal> january = Day(2006, 1, 5);
  const struct {
    // Borrowed from the two dates made above, which have to live as long as the table.
    const TCustomVal* date;
    uint16_t precision;
    const char* nominative;
    const char* genitive;
  } cases[] = {
      {december.get(), 3, "11 декабрь 2006 г.", "11 декабря 2006 г."},
      {december.get(), 6, "11 декабрь 2006 г.", "11 декабря 2006 г."},
      {january.get(), 3, "05 январь 2006 г.", "05 января 2006 г."},
      {december.get(), 2, "декабрь 2006 г.", "декабря 2006 г."},
      {december.get(), 1, "2006 г.", "2006 г."},
      {december.get(), 0, "20 век", "20 век"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadText("TOutFunc_DateInWords", c.date, 11, c.precision), c.nominative) << c.precision;
    EXPECT_EQ(ReadText("TOutFunc_DateInWordsGenitive", c.date, 11, c.precision), c.genitive) << c.precision;
  }
  const std::unique_ptr<TCustomVal> zero = Date(0);
  EXPECT_EQ(ReadText("TOutFunc_DateInWords", zero.get(), 11, 3), "") << "day number 0 is no date";
  // A nil value must give the same empty text as day number 0, here through the genitive
  // functional.
  EXPECT_EQ(ReadText("TOutFunc_DateInWordsGenitive", nullptr, 11, 3), "");
}

// A write keeps the other part of the file name but not the folder: "summary" over the stored path
// gives "summary.txt". Writing an empty extension removes the dot as well, which leaves "report".
TEST_F(TextOutFuncsTest, FileNamePartsAndTheirWriteBack) {
  const std::unique_ptr<TCustomVal> report = Text("C:\\docs\\report.txt");
  const std::unique_ptr<TCustomVal> bare = Text("readme");
  EXPECT_EQ(ReadText("TOutFunc_StrFileNameWOExt", report.get(), 10), "report");
  EXPECT_EQ(ReadText("TOutFunc_StrFileNameExt", report.get(), 10), "txt");
  // A name without a dot has no extension, and that reads as an empty text, not as a missing
  // value.
  EXPECT_EQ(ReadText("TOutFunc_StrFileNameExt", bare.get(), 10), "");
  EXPECT_EQ(ReadText("TOutFunc_StrFileNameWOExt", nullptr, 10), "");
  const struct {
    const char* func;
    const char* written;
    const char* stored;
  } writes[] = {
      {"TOutFunc_StrFileNameWOExt", "summary", "summary.txt"},
      {"TOutFunc_StrFileNameExt", "pdf", "report.pdf"},
      {"TOutFunc_StrFileNameExt", "", "report"},
  };
  for (const auto& w : writes)
    EXPECT_EQ(WriteText(w.func, "C:\\docs\\report.txt", w.written), w.stored) << w.func << " " << w.written;
}

TEST_F(TextOutFuncsTest, TheTemplateFormatsTheStoredText) {
  const std::unique_ptr<TCustomVal> number = Text("12345");
  // This read must come before a mask is set. Target leaves the mask on attr_, so once given it
  // applies to later reads until another one replaces it.
  EXPECT_EQ(ReadText("TOutFunc_StrTemplate", number.get(), 10), "12345") << "no template: the text itself";
  EXPECT_EQ(ReadText("TOutFunc_StrTemplate", nullptr, 10), "");
  const std::unique_ptr<TCustomVal> amount = Text("34,5");
  // The part between the bars names the kind and the format. The text "34,5" is read as a number
  // and padded to two decimals, giving "34,50" with the decimal comma kept.
  attr_->IOMask = "|n|@990.00|";
  EXPECT_EQ(ReadText("TOutFunc_StrTemplate", amount.get(), 10), "34,50");
  const std::unique_ptr<TCustomVal> empty = Date(std::nullopt);
  // Text outside the bars is copied as it stands, so 5 June 2007 becomes "на 05.06г." with day and
  // month padded. For an empty date even these fixed words are left out.
  attr_->IOMask = "на |d|D.M|г."_cp;
  EXPECT_EQ(ReadText("TOutFunc_StrTemplate", empty.get(), 11), "") << "an empty date stays empty";
  const std::unique_ptr<TCustomVal> june = Day(2007, 6, 5);
  EXPECT_EQ(ReadText("TOutFunc_StrTemplate", june.get(), 11), "на 05.06г.");
}

}  // namespace
}  // namespace zn::test

namespace zn::test {
namespace {

// The classes of this group at their registry numbers, with the declaration fields the
// designer and the meta constructor read.
TEST(CounterAndTextDeclsTest, EachClassSitsAtItsNumberWithItsDeclaration) {
  const TFuncManagerImpl& registry = *FunctionalRegistry();
  const struct {
    int32_t kind;
    // Numbers are unique within a kind only: 78 is TOutFunc_NumberAutoInc2 among the outgoing and
    // TInFunc_BIOSInfo among the incoming, so each lookup below passes the kind too.
    int32_t number;
    const char* name;
    const char* caption;
    int32_t sourceType;  // outgoing: the source type; incoming: the result type
    uint8_t shapes;      // outgoing: the source shapes; incoming: the target shapes
    // This flag and the next are compared for outgoing rows alone; in the incoming rows they are
    // filler.
    bool reversible;
    bool notActive;
  } cases[] = {
      {fkOutgoing, 14, "TOutFunc_NumberAutoInc", "Автоинкремент отсроченный", 15, 168, false, false},
      {fkOutgoing, 78, "TOutFunc_NumberAutoInc2", "Автоинкремент", 15, 168, false, false},
      {fkOutgoing, 30, "TOutFunc_Recalc", "Пересчет", 1, 188, false, true},
      {fkOutgoing, 38, "TOutFunc_InterleavingSignum", "расслоение: +/-", 15, 168, false, true},
      {fkOutgoing, 39, "TOutFunc_InterleavingOnlyComing", "расслоение: только приход", 15, 168, false, true},
      {fkOutgoing, 40, "TOutFunc_InterleavingOnlyExpense", "расслоение: только расход", 15, 168, false, true},
      {fkOutgoing, 50, "TOutFunc_StrTemplate", "По шаблону", 2, 188, false, true},
      {fkOutgoing, 51, "TOutFunc_NumInWords", "Прописью", 14, 168, false, false},
      {fkOutgoing, 52, "TOutFunc_NumInWordsValuta", "Прописью + рубли/копейки", 14, 168, false, false},
      {fkOutgoing, 53, "TOutFunc_DateInWords", "Прописью / именительный падеж", 11, 168, false, false},
      {fkOutgoing, 54, "TOutFunc_DateInWordsGenitive", "Прописью / родительный падеж", 11, 168, false, false},
      {fkOutgoing, 55, "TSessionNumInc", "Сессионный инкремент", 1, 172, false, false},
      {fkOutgoing, 56, "TSessionNumIncRelative", "Сессионный инкремент относительный", 1, 172, false, false},
      {fkOutgoing, 60, "TSessionNumIncInWords", "Сессионный инкремент прописью", 2, 172, false, false},
      {fkOutgoing, 92, "TOutFunc_StrFileNameWOExt", "Имя файла без расширения", 2, 188, true, false},
      {fkOutgoing, 93, "TOutFunc_StrFileNameExt", "Расширение имени файла", 2, 188, true, true},
      {fkIncoming, 73, "TInFunc_IniValue", "Значение из ini-файла", 2, 168, false, false},
      {fkIncoming, 78, "TInFunc_BIOSInfo", "Информация о BIOS", 10, 168, false, false},
      {fkIncoming, 83, "TInFunc_Info", "Информация о системе", 10, 168, false, false},
      {fkIncoming, 85, "TInFunc_CurrentUserLogin", "Login текущего пользователя", 10, 168, false, false},
      {fkIncoming, 86, "TInFunc_LastModifyUser", "Пользователь последней модификации объекта", 0, 168, false, false},
      {fkIncoming, 87, "TInFunc_LastModifyEvent", "Дата и время (событие) последней модификации объекта", 13, 168,
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The row is followed in a circle: name to number, number to a new functional, its class back
    // to the name and to the number. A class registered twice or under another number breaks one
    // of these steps.
    EXPECT_EQ(registry.IndexOfClassName(c.kind, c.name), c.number);
    std::unique_ptr<TFuncEx> func = registry.CreateFunc(c.kind, c.number);
    // Fatal, because the lines below dereference the functional. It ends the whole test, so later
    // rows are not checked.
    ASSERT_NE(func, nullptr);
    EXPECT_EQ(func->ClassType().Name, std::string_view(c.name));
    EXPECT_EQ(registry.IndexOfClass(&func->ClassType(), c.kind), c.number);
    const TFuncDecl* decl = registry.GetDecls(c.kind).GetItem(c.number);
    EXPECT_EQ(Cp1251ToUtf8(decl->Caption()), c.caption);
    // The declaration's own class picks the branch, not the row's kind. An outgoing row with a
    // wrong declaration class reaches the reference cast below, which throws and fails the test.
    if (const auto* out = dynamic_cast<const TOutFuncDeclImpl*>(decl)) {
      EXPECT_EQ(out->SourceType(), c.sourceType);
      EXPECT_EQ(out->SourceShapes(), c.shapes);
      EXPECT_EQ(out->Reversible(), c.reversible);
      EXPECT_EQ(out->NotActive(), c.notActive);
    } else {
      const auto& in = dynamic_cast<const TInFuncDeclImpl&>(*decl);
      EXPECT_EQ(in.ResultType, c.sourceType);
      EXPECT_EQ(in.TargetShapes(), c.shapes);
    }
  }
  const auto& ini = dynamic_cast<const TInFuncDeclImpl&>(*registry.InDecls().GetItem(73));
  // The count is checked fatally so that the parameter is not fetched from a list of another
  // length.
  ASSERT_EQ(ini.Params().Count(), 3);
  EXPECT_EQ(Cp1251ToUtf8(ini.Params().GetParam(1)->Caption()), "Файл(можно не указывать)");
}

}  // namespace
}  // namespace zn::test
