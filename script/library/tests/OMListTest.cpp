// The LIST unit on object-model lists: the keyed list attribute "Tags" of an object, read
// by DB::GET over the memory store. Reads give copies, keys find elements, and every
// change is refused with the list left as it was.
#include <gtest/gtest.h>

#include <string>

#include "foundation/platform/Cp1251.h"
#include "script/ScriptValuesOM.h"
#include "script/db/tests/DBFixture.h"
#include "script/library/tests/LibraryTestSupport.h"

namespace zn::test {
namespace {

const std::string kInternal = "EScript " + "Внутренняя ошибка скрипта"_cp;

class OMListTest : public DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    thing_ = NewThing();
    om_ = "$om := GET(PATH: %{7}, OBJADDR: OBJADDR_MAKE(IDO: " + std::to_string(thing_) + ")); ";
    const std::string at = ", OBJADDR: OBJADDR_MAKE(IDO: " + std::to_string(thing_) + ")";
    // Tags keyed 1 "a", 2 "b", 3 "c".
    RunText("TRANSWRITE(BODY: (INSERT(PATH: %{7}, KEY: 1, VALUE: \"a\"" + at + "); INSERT(PATH: %{7}, KEY: 2, "
            "VALUE: \"b\"" + at + "); INSERT(PATH: %{7}, KEY: 3, VALUE: \"c\"" + at + ")))");
  }
  // The text run after the list is read into $om, inside a read transaction.
  std::string OnList(std::string_view text, bool raw = false) {
    std::string outcome;
    Read([&] {
      std::unique_ptr<TContext> environment = Environment();
      const std::string full = "USE DB; " + om_ + std::string(text);
      outcome = raw ? RawOutcomeIn(*environment, full) : OutcomeIn(*environment, full);
    });
    return outcome;
  }

  TLibraryRoot root_;
  uint32_t thing_ = 0;
  std::string om_;
};

TEST_F(OMListTest, ReadsGiveCopiesAndKeysFindElements) {
  ASSERT_EQ(ValueText(thing_, kTags), "Count=3\r\n1  /  a\r\n2  /  b\r\n3  /  c");
  const TScriptCase cases[] = {
      {"LIST::COUNT(LIST: $om)", "result 3"},
      {"LIST::GET(LIST: $om, NUM: 1)", "result b"},
      {"LIST::GET2(LIST: $om, NUM: 3)", "result (empty)"},
      {"LIST::GETVALUE(LIST: $om, NUM: 2.7)", "result c"},
      {"LIST::LAST(LIST: $om)", "result c"},
      {"LIST::GETKEY(LIST: $om, NUM: 1)", "result 2"},
      {"LIST::GETKEY(LIST: $om, NUM: 3)", "result (empty)"},
      {"LIST::VALBYKEY(LIST: $om, KEY: 3)", "result c"},
      {"LIST::POSBYKEY(LIST: $om, KEY: 3)", "result 2"},
      {"LIST::VALBYKEY(LIST: $om, KEY: 9)", "result <nil>"},
      {"LIST::POSBYKEY(LIST: $om, KEY: 9)", "result <nil>"},
      {"LIST::VALBYKEY(LIST: $om)", "result <nil>"},
      {"$k := [1]; LIST::VALBYKEY(LIST: $om, KEY: $k)", "result <nil>"},
      {"LIST::INDEXOF(LIST: $om, COND: $CUR = \"b\")", "result 1"},
      {"STR::JOIN(LIST: $om, DELIM: \",\")", "result a,b,c"},
      // A changed copy leaves the stored element as it was.
      {"$e := LIST::GET(LIST: $om, NUM: 0); STR::PAST0(STR: $e, PAST: \"X\", POS: 1, COUNT: 1); "
       "$e + LIST::GET(LIST: $om, NUM: 0)",
       "result Xa"},
      {"$e := LIST::VALBYKEY(LIST: $om, KEY: 1); STR::PAST0(STR: $e, PAST: \"Y\", POS: 1, COUNT: 1); "
       "LIST::VALBYKEY(LIST: $om, KEY: 1)",
       "result a"},
      // NEW gives a plain list of copied atoms, which may change.
      {"$c := LIST::NEW(SRCLIST: $om); LIST::PUSH(LIST: $c, VALUE: \"d\"); LIST::DELETE(LIST: $c, NUM: 0)",
       "result [b, c, d]"},
      // Outside the list GET follows the list view: it refuses the position.
      {"LIST::GET(LIST: $om, NUM: 3)", kInternal},
      {"LIST::EXTRACT(LIST: $om, NUM: 5)", kInternal},
  };
  for (const TScriptCase& c : cases) EXPECT_EQ(OnList(c.Text), c.Expected) << c.Text;
  EXPECT_EQ(OnList("LIST::GET(LIST: $om, NUM: 3)", true), "raised " + "невозможно установить заданную позицию"_cp);

  // A key is a copy as well: changing the number given leaves the stored key.
  Read([&] {
    std::unique_ptr<TContext> environment = Environment();
    TValueRef key(test::RunIn(*environment, kUseUnits + "USE DB; " + om_ + "LIST::GETKEY(LIST: $om, NUM: 0)"));
    auto* atomValue = dynamic_cast<TValueAtomCustom*>(key.Get());
    ASSERT_NE(atomValue, nullptr);
    atomValue->GetAtom()->SetAsFloat(99);
    TValueRef again(test::RunIn(*environment, kUseUnits + "USE DB; " + om_ + "LIST::GETKEY(LIST: $om, NUM: 0)"));
    EXPECT_EQ(ShowValue(again.Get()), "1");
  });
}

TEST_F(OMListTest, ChangesAreRefusedAndTheListStaysAsItWas) {
  const std::string adding = "raised " + "Запрещено добавление в списки OM"_cp;
  const std::string deleting = "raised " + "Запрещено удаление из списков OM напрямую"_cp;
  const TScriptCase cases[] = {
      {"LIST::PUSH(LIST: $om, VALUE: \"d\")", adding},
      {"LIST::INSERT(LIST: $om, POS: 0, VALUE: \"d\")", adding},
      {"LIST::DELETE(LIST: $om, NUM: 0)", deleting},
      {"LIST::POP(LIST: $om)", deleting},
      {"LIST::EXTRACT(LIST: $om, NUM: 1)", deleting},
  };
  for (const TScriptCase& c : cases) {
    EXPECT_EQ(OnList(c.Text), kInternal) << c.Text;
    EXPECT_EQ(OnList(c.Text, true), c.Expected) << c.Text;
  }
  EXPECT_EQ(OnList("STR::JOIN(LIST: $om, DELIM: \",\")"), "result a,b,c");
  EXPECT_EQ(ValueText(thing_, kTags), "Count=3\r\n1  /  a\r\n2  /  b\r\n3  /  c");
}

}  // namespace
}  // namespace zn::test
