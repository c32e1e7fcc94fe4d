// The name-declension functionals over the tree's declension library: the cases of a
// man's and a woman's full name, the sex test, the functionals without the library, a
// library that lacks an entry point, and the library's own answers to bad calls.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/functionals/Padeg.h"
#include "objectmodel/functionals/omFuncRegistry.h"
#include "objectmodel/functionals/omOutFuncPadeg.h"
#include "objectmodel/functionals/tests/NodeFixture.h"
#include "padeg/PadegApi.h"

namespace zn::test {
namespace {

// Names go in as code page 1251 text, are stored in a node and pass through a functional that the
// registry builds from its class, and come back as UTF-8 for comparison. The functionals rely on a
// library binding shared by the whole process, which some tests replace or drop. Each test
// therefore begins by requiring a working binding and ends by registering again. The last test
// stays outside the fixture and loads the library by itself, so it sees the raw codes that the
// functionals turn into texts and defaults.
class PadegTest : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    // A fatal failure here keeps the test body from running, so a missing library is reported once
    // and not as a row of wrong names.
    ASSERT_TRUE(PadegAvailable()) << "the start-up found the library beside the test program";
  }
  // The start-up's binding again, whatever the test bound.
  void TearDown() override {
    // The binding outlives the test object, so without this a test that ends with another library,
    // or with none, would change the outcome of the next one.
    UnregisterPadeg();
    RegisterPadeg();
    NodeTest::TearDown();
  }
  std::unique_ptr<TOutResult> Calc(const TClassInfo& funcClass, const std::string& text) {
    // The number is looked up from the class, so the tests of declension do not depend on the
    // fixed numbers, which have a test of their own.
    const int32_t number = FunctionalRegistry()->IndexOfClass(&funcClass, fkOutgoing);
    std::unique_ptr<TFuncEx> func = FunctionalRegistry()->CreateFunc(fkOutgoing, number);
    auto* outgoing = dynamic_cast<TOutgoingFunc*>(func.get());
    // Thrown, because an assertion cannot leave a function that returns a value. The test then
    // fails here and not on a null pointer.
    if (outgoing == nullptr) throw std::logic_error("not built");
    std::unique_ptr<TCustomVal> stored = Text(text);
    TOutCallRec call;
    call.Value = stored.get();
    // The stored node is freed on return and the callers read the result afterwards. This holds
    // only while these functionals give a value of their own, even for a name that stays as it
    // was.
    return outgoing->Calculate(call);
  }
  static const TCustomVal* ValueOf(const std::unique_ptr<TOutResult>& result) {
    return result != nullptr && result->Value != nullptr ? result->Value->GetVal() : nullptr;
  }
  std::string Read(const TClassInfo& funcClass, const std::string& text) {
    // The result is a temporary that lives to the end of this expression, long enough for the text
    // to be copied out. A missing value reads as an empty text.
    return Cp1251ToUtf8(ValAsString(ValueOf(Calc(funcClass, text)), ""));
  }
  bool IsMale(const std::string& text) {
    std::unique_ptr<TOutResult> result = Calc(TOutFunc_StrFIOGetSex::StaticClass(), text);
    // The default below is false, so without this check a missing answer would pass for a woman's
    // name.
    EXPECT_NE(GetAtomOfOrNil(ValueOf(result)), nullptr);
    return ValAsLogic(ValueOf(result), false);
  }
};

// The order is genitive, dative, accusative, ablative, and the name table below lists its expected
// texts in the same order. The registry numbers run differently: the ablative has 74 and the
// accusative 79.
const TClassInfo* const kCases[] = {
    &TOutFunc_StrPadegFIOGenitive::StaticClass(), &TOutFunc_StrPadegFIODative::StaticClass(),
    &TOutFunc_StrPadegFIOAccusative::StaticClass(), &TOutFunc_StrPadegFIOAblative::StaticClass()};

TEST_F(PadegTest, RegistersTheFiveClassesWithTheirTexts) {
  const struct {
    const TClassInfo* funcClass;
    int32_t number;
    std::string caption, symbol;
  } classes[] = {
      {kCases[0], 72, "ФИО в родительном падеже (Кого? Чего?)", "FIO_Genetive"},
      {kCases[1], 73, "ФИО в дательном падеже (Кому? Чему?)", "FIO_Dative"},
      {kCases[3], 74, "ФИО в творительном падеже (Кем? Чем?)", "FIO_Ablative"},
      {&TOutFunc_StrFIOGetSex::StaticClass(), 75, "ФИО или Отчество мужское?", "FIO_Sex"},
      {kCases[2], 79, "ФИО в винительном падеже (Кого? Что?)", "FIO_Accusative"},
  };
  for (const auto& c : classes) {
    EXPECT_EQ(FunctionalRegistry()->IndexOfClass(c.funcClass, fkOutgoing), c.number) << c.funcClass->Name;
    // Taken from the registry's own list by number, so the declaration is checked without building
    // a functional.
    const auto* decl = dynamic_cast<const TOutFuncDeclImpl*>(FunctionalRegistry()->OutDecls().GetItem(c.number));
    ASSERT_NE(decl, nullptr);
    EXPECT_EQ(Cp1251ToUtf8(decl->Fields.Caption), c.caption);
    EXPECT_EQ(decl->Fields.Symbol, c.symbol);
    EXPECT_EQ(decl->SourceType(), 10);
    EXPECT_TRUE(decl->NotActive());
  }
}

// A man's genitive and accusative are the same text, so his rows cannot tell these two cases
// apart. A woman's can: the surname ends differently in "Петровой Анны" and "Петрову Анну". A
// surname alone that does not decline, and an empty text, come back unchanged in all four cases.
TEST_F(PadegTest, DeclinesRegularFullNamesByThePatronymicsSex) {
  const struct {
    std::string name;
    std::vector<std::string> cases;  // genitive, dative, accusative, ablative
  } names[] = {
      {"Иванов Иван Иванович",
       {"Иванова Ивана Ивановича", "Иванову Ивану Ивановичу", "Иванова Ивана Ивановича",
        "Ивановым Иваном Ивановичем"}},
      {"Петрова Анна Сергеевна",
       {"Петровой Анны Сергеевны", "Петровой Анне Сергеевне", "Петрову Анну Сергеевну",
        "Петровой Анной Сергеевной"}},
      {"Вишневский Андрей Ильич",
       {"Вишневского Андрея Ильича", "Вишневскому Андрею Ильичу", "Вишневского Андрея Ильича",
        "Вишневским Андреем Ильичем"}},
      {"Крутицкая Мария Игоревна",
       {"Крутицкой Марии Игоревны", "Крутицкой Марии Игоревне", "Крутицкую Марию Игоревну",
        "Крутицкой Марией Игоревной"}},
      {"Смит", {"Смит", "Смит", "Смит", "Смит"}},
      {"", {"", "", "", ""}},
  };
  for (const auto& n : names)
    for (size_t i = 0; i < 4; ++i)
      EXPECT_EQ(Read(*kCases[i], Utf8ToCp1251(n.name)), n.cases[i]) << n.name << " / " << kCases[i]->Name;
  // Called directly with case number 3, the dative. There is no patronymic here, and the name is
  // still declined.
  EXPECT_EQ(Cp1251ToUtf8(PadegDeclineName("ПЕТРОВ ИГОРЬ"_cp, 3)), "ПЕТРОВУ ИГОРЮ") << "the word's case is kept";
}

// The library has three answers and the functional two, so the unknown one is folded into true. A
// patronymic alone is enough to decide for either sex.
TEST_F(PadegTest, TheSexTestCountsAnUnknownNameAsAMans) {
  EXPECT_TRUE(IsMale("Иванович"_cp));
  EXPECT_FALSE(IsMale("Петрова Анна Сергеевна"_cp));
  EXPECT_FALSE(IsMale("Сергеевна"_cp));
  EXPECT_TRUE(IsMale("Смит"_cp)) << "the library cannot tell";
  EXPECT_TRUE(IsMale("")) << "an empty name goes to the library as one";
}

TEST_F(PadegTest, WithoutTheLibraryNamesStayAndEveryNameIsAMans) {
  // An empty path leaves nothing bound and answers false. The functionals then give the name back
  // unchanged and do not raise.
  EXPECT_FALSE(BindPadegLibrary(""));
  for (const TClassInfo* c : kCases) EXPECT_EQ(Read(*c, "Петрова Анна Сергеевна"_cp), "Петрова Анна Сергеевна");
  EXPECT_TRUE(IsMale("Сергеевна"_cp));
  // The direct call behaves differently from the functionals: without a library it raises, so a
  // caller has to test PadegAvailable first or be ready for the error.
  EXPECT_EQ(RaisedBy([] { PadegDeclineName("x", 2); }),
            "Библиотека Padeg не инициализирована. Возможно отсутствует padeg.dll.");

  EXPECT_FALSE(BindPadegLibrary(ZN_PADEG_PARTIAL_LIBRARY)) << "a library without GetFIOPadeg is of no use";
  EXPECT_FALSE(PadegAvailable());
  EXPECT_EQ(Read(*kCases[0], "Иванов Иван"_cp), "Иванов Иван");
  // A full path to a missing file is an ordinary failure and answers false, whereas the bare name
  // on the next line raises.
  EXPECT_FALSE(BindPadegLibrary("/nonexistent/libpadeg.so"));
  EXPECT_NE(RaisedBy([] { BindPadegLibrary("libpadeg.so"); }), "") << "a bare name would use the search path";

  // Earlier failed attempts leave nothing behind that blocks a later one: the same functional
  // declines again without being registered anew.
  EXPECT_TRUE(BindPadegLibrary(ZN_PADEG_LIBRARY));
  EXPECT_EQ(Read(*kCases[0], "Иванов Иван"_cp), "Иванова Ивана");
}

TEST_F(PadegTest, NegativeAnswersRaiseTheirTexts) {
  const struct {
    int32_t code;
    std::string text;
  } codes[] = {
      {-1, "Недопустимое значение падежа"},
      {-2, "Недопустимое значение рода"},
      {-3, "Размер буфера недостаточен для размещения результата преобразования ФИО"},
      {-7, "Неизвестная ошибка"},
  };
  for (const auto& c : codes) EXPECT_EQ(Cp1251ToUtf8(PadegErrorText(c.code)), c.text) << c.code;
  // Case 9 passes through the bound library, which refuses it, and the refusal arrives as the text
  // for -1 from the table above.
  EXPECT_EQ(RaisedBy([] { PadegDeclineName("Иванов"_cp, 9); }), "Недопустимое значение падежа");
}

// The library's own contract, called as any program would load it.
TEST(PadegLibraryTest, AnswersBadCallsWithItsCodes) {
  // RTLD_LOCAL keeps the library's names out of the symbol search of others, and RTLD_NOW makes an
  // unresolved symbol fail here and not at a later call.
  void* library = ::dlopen(ZN_PADEG_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  auto fsas = reinterpret_cast<TGetFIOPadegFSAS>(::dlsym(library, "GetFIOPadegFSAS"));
  auto fio = reinterpret_cast<TGetFIOPadeg>(::dlsym(library, "GetFIOPadeg"));
  auto sex = reinterpret_cast<TGetSex>(::dlsym(library, "GetSex"));
  ASSERT_TRUE(fsas != nullptr && fio != nullptr && sex != nullptr);
  const std::string& name = "Иванов Иван Иванович"_cp;
  std::vector<char> buffer(64, 'x');
  // The genitive of this name takes 23 bytes in code page 1251, so a size of 10 is too small and
  // gives -3, as a negative size does. Cases 0 and 7 lie just outside the accepted range.
  const struct {
    const char* what;
    int32_t padeg;
    int32_t size;
    int32_t code;
  } calls[] = {{"case 0", 0, 64, -1}, {"case 7", 7, 64, -1}, {"too small", 2, 10, -3}, {"negative size", 2, -1, -3}};
  for (const auto& c : calls) {
    // The length is the buffer's size on the way in and the text's length on the way out, so each
    // call gets a fresh variable.
    int32_t length = c.size;
    EXPECT_EQ(fsas(name.c_str(), c.padeg, buffer.data(), &length), c.code) << c.what;
  }
  int32_t length = 64;
  EXPECT_EQ(fsas(nullptr, 2, buffer.data(), &length), -7);
  // The second argument is the sex, and 2 is not one of its values; the case that follows it is
  // valid.
  EXPECT_EQ(fio(name.c_str(), 2, 2, buffer.data(), &length), -2);
  // The result exactly filling the buffer: no room for the zero, and none written.
  const std::string& genitive = "Иванова Ивана Ивановича"_cp;
  length = static_cast<int32_t>(genitive.size());
  // Filled with x again so that the byte just after the text, at index 23, shows whether anything
  // was written past the given size.
  buffer.assign(64, 'x');
  ASSERT_EQ(fsas(name.c_str(), 2, buffer.data(), &length), 0);
  // Built from the returned length, since a text that fills the buffer has no closing zero to stop
  // at.
  EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(length)), genitive);
  EXPECT_EQ(buffer[static_cast<size_t>(length)], 'x');
  length = 64;
  // The name is given with sex 1, a man's, so the surname stays "Петрова" while the first name
  // still goes into the dative.
  ASSERT_EQ(fio("Петрова Анна"_cp.c_str(), 1, 3, buffer.data(), &length), 0) << "the sex as given";
  EXPECT_EQ(Cp1251ToUtf8(std::string(buffer.data(), static_cast<size_t>(length))), "Петрова Анне");
  // The sex is 0 for a woman, 1 for a man and -1 when the name does not tell, as with a first name
  // alone. That -1 is an answer, unlike the -1 of the declining calls, which reports a bad case.
  EXPECT_EQ(sex("Ильинична"_cp.c_str()), 0);
  EXPECT_EQ(sex("Ильич"_cp.c_str()), 1);
  EXPECT_EQ(sex("Анна"_cp.c_str()), -1);
  EXPECT_EQ(sex(nullptr), -7);
  // Closed last, because the three function pointers are invalid once the library is unloaded.
  EXPECT_EQ(::dlclose(library), 0);
}

}  // namespace
}  // namespace zn::test
