// The stored form of display templates: reading the kind letter, the count and the text,
// and writing them back for a kind.
#include <gtest/gtest.h>

#include <string>

#include "controls/forms/ZnTemplateText.h"

namespace zn::testing {
namespace {

struct ParseCase {
  const char* stored;
  char letter;
  const char* text;
  int32_t count;
};

TEST(TemplateTextTest, StoredTextsGiveTheirLetterCountAndText) {
  const ParseCase cases[] = {
      {"|n|@999999999990.00|", 'n', "@999999999990*00", 1},
      {"|n2|0.00|", 'n', "0.00", 2},
      {"|n0|0.0.0|", 'n', "0*0.0", 1},  // an explicit 0 is no count: only the first point goes
      {"|s|###|", 's', "###", 0},
      {"|s12|a|b|", 's', "a|b", 12},    // the text runs to the last bar
      {"|d|D.M.CY|", 'd', "D.M.CY", 0},
      {"|n||", 'n', "", 1},
      {"|d|D.M.CY", 0, "", 0},           // no closing bar
      {"", 0, "", 0},
      {"|x|abc|", 0, "", 0},             // no kind letter
      {"|N|abc|", 0, "", 0},
      {"|n|", 0, "", 0},
      {"|n5|", 0, "", 0},
      {"|n 2|0.00|", 0, "", 0},
      {"n|0.00|", 0, "", 0},
      {"|n2147483647|0|", 'n', "0", 2147483647},
      {"|n2147483648|0|", 0, "", 0},     // a count beyond 32 bits is refused, not wrapped
      {"|n99999999999999999999|0|", 0, "", 0},
  };
  for (const ParseCase& c : cases) {
    const TTemplateParts parts = ParseTemplateText(c.stored);
    EXPECT_EQ(parts.Letter, c.letter) << c.stored;
    EXPECT_EQ(parts.Text, c.text) << c.stored;
    EXPECT_EQ(parts.Count, c.count) << c.stored;
  }
}

TEST(TemplateTextTest, TextsAreWrittenWithTheKindsLetterAndACountOtherThanZero) {
  struct Case {
    uint8_t kind;
    int32_t count;
    const char* text;
    const char* stored;
    int32_t countAfter;
  } cases[] = {
      {tkNumber, 1, "@999999999990*00", "|n1|@999999999990*00|", 1},
      {tkNumber, 0, "0.00", "|n1|0.00|", 1},  // a number always carries its count
      {tkNumber, 2, "0.00", "|n2|0.00|", 2},
      {tkString, 0, "###", "|s|###|", 0},
      {tkString, 3, "###", "|s3|###|", 3},
      {tkDate, 0, "D.M.CY", "|d|D.M.CY|", 0},
      {tkNumber, 0, "", "", 0},
      {0, 2, "0.00", "", 2},
      {4, 0, "x", "", 0},
  };
  for (const Case& c : cases) {
    int32_t count = c.count;
    EXPECT_EQ(FormatTemplateText(c.kind, count, c.text), c.stored) << c.text << " kind " << int(c.kind);
    EXPECT_EQ(count, c.countAfter) << c.text << " kind " << int(c.kind);
  }
}

TEST(TemplateTextTest, AWrittenTemplateReadsBackUnchanged) {
  for (const char* stored : {"|n1|@999 999 999 990*00|", "|n3|0.000|", "|s|000\\.000|", "|d|D.M.CY h:m:s|"}) {
    const TTemplateParts parts = ParseTemplateText(stored);
    const uint8_t kind = parts.Letter == 's' ? tkString : parts.Letter == 'n' ? tkNumber : tkDate;
    int32_t count = parts.Count;
    EXPECT_EQ(FormatTemplateText(kind, count, parts.Text), stored);
  }
}

}  // namespace
}  // namespace zn::testing
