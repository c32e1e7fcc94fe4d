// What the attribute part gets back from its data source: the selection of a text filter,
// and a value read through an empty reference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataparts/tests/AttrPartFixture.h"
#include "foundation/tests/TestSupport.h"

namespace zn::test {
namespace {

using Strings = std::vector<std::string>;

TEST_F(AttrPartTest, ATextFilterKeepsTheNamesThatHoldTheMasksPieces) {
  struct TCase {
    const char* Name;
    std::string Stored;
    std::string Mask;
    bool Found;
  };
  const TCase cases[] = {
      {"latin name after the mask", "abc", "ab*", true},
      {"quote in name and mask", "ab\"cd", "ab\"c*", true},
      // The mask's pieces are looked for anywhere in the name, ignoring case.
      {"upper-case latin, piece inside", "XABC", "ab*", true},
      {"cyrillic, other case, piece inside", "ХХСТОЛ"_cp, "ст*"_cp, true},
      {"two pieces in any order", "Стол дубовый"_cp, "дуб*ст"_cp, true},
      // A name that holds no piece of the mask is filtered out (the part's own test
      // stood on "Вещь" with the mask ab"c*).
      {"name without the mask's text", "Вещь"_cp, "ab\"c*", false},
      {"latin name without it", "aa", "ab*", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Store(thing_, *thingT_, *name_, *TAtomString::CreateValue(c.Stored));
    TDPAttr& part = Part(Addr(*name_));
    EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(part.Locate(c.Mask), c.Found); }), "<no error>");
    EXPECT_EQ(source_->Selection().RowCount() > 0, c.Found);
    if (c.Found) {
      EXPECT_EQ(Shown(part), c.Stored);
    }
    part.ClearFilter();
  }
}

TEST_F(AttrPartTest, ADateReadsBackAsWritten) {
  auto read = [&] {
    std::unique_ptr<TCustomVal> value = source_->GetAttrValue(*Addr(*date_), 0, nullptr);
    return value != nullptr ? value->GetText() : std::string("-");
  };
  Store(thing_, *thingT_, *date_, *TAtomDate::CreatePacked(TPackedDate{20, 8, 3, 5}));
  source_->Requery(false);
  TDPAttr& part = Part(Addr(*date_));
  EXPECT_EQ(read(), "05.03.2008");
  EXPECT_EQ(Shown(part), TAtomDate::CreatePacked(TPackedDate{20, 8, 3, 5})->GetDisplayText());
  // Typed into the part and applied: the store and the selection hold the day typed.
  EXPECT_EQ(ErrorOf([&] { part.SetText("07.04.2009"); }), "<no error>");
  EXPECT_FALSE(source_->IsModifying());
  EXPECT_EQ(read(), "07.04.2009");
  EXPECT_EQ(Shown(part), TAtomDate::CreatePacked(TPackedDate{20, 9, 4, 7})->GetDisplayText());
}

TEST_F(AttrPartTest, AValueThroughAnEmptyReferenceIsNoValue) {
  TDPAttr& part = Part(OwnerAddr(*ownerName_), dpaeSelect);
  Store(thing_, *thingT_, *ownerRef_, TAtomDataAddr());
  source_->Requery(false);
  Commands.clear();
  EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(source_->GetAttrValue(*OwnerAddr(*ownerName_), 0, nullptr), nullptr); }),
            "<no error>");
  EXPECT_EQ(ErrorOf([&] { part.ActionNamed("Go").Execute(); }), "<no error>");
  EXPECT_EQ(TakeCommands(), (Strings{"22", "22"}));
}

}  // namespace
}  // namespace zn::test
