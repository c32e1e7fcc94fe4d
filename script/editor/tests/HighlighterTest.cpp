// The ZnL highlighter: the tokens and the range of lines, and what it tells the editor.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "controls/platform/Canvas.h"
#include "script/editor/SynHighlighterZnL.h"

namespace zn::testing {
namespace {

struct TTok {
  int32_t kind;
  std::string text;  // "*" matches any text
  // The wildcard counts on either side, but the kinds must agree even then.
  friend bool operator==(const TTok& a, const TTok& b) {
    return a.kind == b.kind && (a.text == "*" || b.text == "*" || a.text == b.text);
  }
};

// GoogleTest finds this through the namespace of TTok and prints the tokens of a failed comparison
// with it.
std::ostream& operator<<(std::ostream& os, const TTok& t) {
  return os << "(" << t.kind << " \"" << t.text << "\")";
}

// The tokens of a line scanned from the range, with the end-of-line token checked and
// left out, and the range the line leaves.
std::pair<std::vector<TTok>, int32_t> Scan(TSynZnLSyn& h, std::string_view line, int32_t range) {
  // The range has to be set before the line: SetLine already scans the first token, and whether "
  // c *) d" begins as a comment or as plain text depends on the range.
  h.SetRange(range);
  h.SetLine(line, 0);
  std::vector<TTok> tokens;
  size_t guard = 0;
  // Each token takes at least one character, so a line of n characters has at most n tokens. The
  // guard allows n + 1 turns, which lets a scanner that stands still fail the check below instead
  // of hanging the test.
  while (!h.GetEol() && guard++ <= line.size()) {
    tokens.push_back(TTok{h.GetTokenKind(), std::string(h.GetToken())});
    EXPECT_EQ(line.substr(static_cast<size_t>(h.GetTokenPos()), h.GetToken().size()), h.GetToken());
    h.Next();
  }
  EXPECT_TRUE(h.GetEol()) << "the tokens of \"" << line << "\" never end";
  EXPECT_EQ(h.GetTokenPos(), static_cast<int32_t>(line.size())) << "the end token lies at the end";
  EXPECT_EQ(h.GetTokenAttribute(), nullptr);
  // Read only after the last token, since this is the range the next line starts from.
  return {tokens, h.GetRange()};
}

// One line with the range the line before it left (rangeIn) and the range it hands to the next
// (rangeOut).
struct TLineCase {
  std::string line;
  int32_t rangeIn;
  std::vector<TTok> tokens;
  int32_t rangeOut;
};

TEST(ZnLHighlighterTest, TokensAndRangeOfLines) {
  // Kinds as the cases show them: 0 comment, 1 identifier, 2 keyword, 4 path, 5 string, 6 spaces,
  // digits and other characters. Ranges: 0 nothing open, 1 an open block comment, 2 after a line
  // comment, 3 an open string, 4 an open path. For example, " c *) d" from range 1 is a comment up
  // to "*)", then a space and the identifier d, and leaves 0. In "(*)" the one star both opens and
  // closes the comment. An empty line passes range 1 on.
  const std::vector<TLineCase> cases = {
      {"IF If if iff i_f", 0,
       {{2, "IF"}, {6, " "}, {2, "If"}, {6, " "}, {2, "if"}, {6, " "}, {1, "iff"}, {6, " "}, {1, "i_f"}}, 0},
      {"x1", 0, {{1, "x"}, {6, "1"}}, 0},
      {"(*)a", 0, {{0, "(*)"}, {1, "a"}}, 0},
      {"a (* b", 0, {{1, "a"}, {6, " "}, {0, "(* b"}}, 1},
      {" c *) d", 1, {{0, " c *)"}, {6, " "}, {1, "d"}}, 0},
      {"still (* inside", 1, {{0, "still (* inside"}}, 1},
      {"// x /\\/\\/\\/\\ y", 0, {{0, "// x /\\/\\/\\/\\"}, {6, " "}, {1, "y"}}, 0},
      {"// to the end", 0, {{0, "// to the end"}}, 2},
      {"\"abc", 0, {{5, "\"abc"}}, 3},
      {"\"a b\"c", 0, {{5, "\"a b\""}, {1, "c"}}, 0},
      {"%{12.5:1}", 0, {{4, "%{12.5:1}"}}, 0},
      {"%{a.", 0, {{4, "%{a."}}, 4},
      {"b}c", 4, {{4, "b}"}, {1, "c"}}, 0},
      {"%", 0, {{1, "%"}}, 0},
      {"( / %x", 0, {{1, "("}, {6, " "}, {1, "/"}, {6, " "}, {1, "%"}, {1, "x"}}, 0},
      {"", 0, {}, 0},
      {"fi", 0, {{1, "fi"}}, 0},
      {"a\r\nb\rc\nd", 0, {{1, "a"}, {6, "\r\n"}, {1, "b"}, {6, "\r"}, {1, "c"}, {6, "\n"}, {1, "d"}}, 0},
      {"\r\n*)x", 1, {{6, "\r\n"}, {0, "*)"}, {1, "x"}}, 0},
      {"\xC0\xFF\x01", 0, {{6, "\xC0"}, {6, "\xFF"}, {6, "\x01"}}, 0},
      // Only ranges 1 and 4 go on into a line: a string or line comment does not.
      {"abc", 3, {{1, "abc"}}, 0},
      {"abc", 2, {{1, "abc"}}, 0},
      {"", 1, {}, 1},
  };
  // One highlighter takes all the cases in turn, so anything left over from an earlier line would
  // show up as a wrong token in a later one.
  TSynZnLSyn h;
  for (const TLineCase& c : cases) {
    auto [tokens, range] = Scan(h, c.line, c.rangeIn);
    EXPECT_EQ(tokens, c.tokens) << "line \"" << c.line << "\" from range " << c.rangeIn;
    EXPECT_EQ(range, c.rangeOut) << "line \"" << c.line << "\" from range " << c.rangeIn;
  }
}

TEST(ZnLHighlighterTest, EveryKeywordInAnyCaseAndNothingElseOfItsSlot) {
  TSynZnLSyn h;
  for (std::string key : {"if", "do", "break", "else", "func", "use", "then", "foreach", "while",
                          "return", "continue"}) {
    std::string upper = key;
    // Turns a lower-case ASCII letter into its capital, such as i (105) into I (73). This holds
    // only while the keywords consist of the letters a to z.
    for (char& c : upper) c = static_cast<char>(c - 32);
    for (const std::string& word : {key, upper}) {
      EXPECT_EQ(Scan(h, word, 0).first, (std::vector<TTok>{{tkKey, word}})) << word;
    }
    // Longer, shorter and same-hash words are identifiers.
    EXPECT_EQ(Scan(h, key + "x", 0).first, (std::vector<TTok>{{tkIdentifier, key + "x"}}));
    // No keyword without its first letter is another keyword; a keyword added to the list has to
    // keep to that, or this check fails.
    EXPECT_EQ(Scan(h, key.substr(1), 0).first, (std::vector<TTok>{{tkIdentifier, key.substr(1)}}));
    // The same letters in another order have the same hash: "fi" gives 15 like "if". Only a
    // comparison of the text itself can tell them apart.
    std::string reversed(key.rbegin(), key.rend());
    // A palindrome would be the keyword itself when reversed.
    if (reversed != key) {
      EXPECT_EQ(Scan(h, reversed, 0).first, (std::vector<TTok>{{tkIdentifier, reversed}})) << reversed;
    }
  }
  // Words whose hash lies above the slots.
  EXPECT_EQ(TSynZnLSyn::KeyHash("zzzzz"), 130);
  EXPECT_EQ(Scan(h, "zzzzz", 0).first, (std::vector<TTok>{{tkIdentifier, "zzzzz"}}));
  // The hash adds up the places of the letters in the alphabet, whatever their case: i is 9 and f
  // is 6, which makes 15, and five times z, 26 each, make the 130 above. An underscore counts 31.
  EXPECT_EQ(TSynZnLSyn::KeyHash("if"), 15);
  EXPECT_EQ(TSynZnLSyn::KeyHash("a_Z"), 1 + 31 + 26);
}

TEST(ZnLHighlighterTest, AttributesAndAnswersToTheEditor) {
  TSynZnLSyn h;
  struct TAttrCase {
    const char* name;
    TColor color;
    uint8_t style;
  };
  // The low byte of a colour is red, so 0xFF0000 is blue and 0x0000FF is red.
  const TAttrCase attrs[] = {{"Comment", 0x008000, 0},
                             {"Identifier", kNoColor, 0},
                             {"Reserved Word", 0xFF0000, 0},
                             {"Path", 0xFF00FF, fsItalic},
                             {"String", 0x0000FF, 0}};
  // Has to stop the test on failure, as the loop below uses the size of attrs to index the
  // highlighter's attributes.
  ASSERT_EQ(h.AttributeCount(), std::size(attrs));
  for (size_t i = 0; i < std::size(attrs); ++i) {
    EXPECT_EQ(h.Attribute(i).Name, attrs[i].name);
    EXPECT_EQ(h.Attribute(i).Foreground, attrs[i].color) << attrs[i].name;
    EXPECT_EQ(h.Attribute(i).Background, kNoColor) << attrs[i].name;
    EXPECT_EQ(h.Attribute(i).Style, attrs[i].style) << attrs[i].name;
  }
  EXPECT_EQ(h.GetDefaultAttribute(0), &h.CommentAttri());
  EXPECT_EQ(h.GetDefaultAttribute(1), &h.IdentifierAttri());
  EXPECT_EQ(h.GetDefaultAttribute(2), &h.KeyAttri());
  // The default indices are not those of Attribute(i): there 3 is the path, here it is the string,
  // and the path has no default index.
  EXPECT_EQ(h.GetDefaultAttribute(3), &h.StringAttri());
  EXPECT_EQ(h.GetDefaultAttribute(4), nullptr);
  EXPECT_EQ(h.GetDefaultAttribute(-1), nullptr);

  // Each kind paints with its attribute; other characters with the identifier's.
  const std::pair<std::string, TZnHighlighterAttr*> painted[] = {
      {"(* c *)", &h.CommentAttri()}, {"x", &h.IdentifierAttri()}, {"then", &h.KeyAttri()},
      {"%{a}", &h.PathAttri()},       {"\"s\"", &h.StringAttri()}, {"+", &h.IdentifierAttri()}};
  for (const auto& [line, attr] : painted) {
    // Drops the range of the line before, so that each sample is scanned from the start state.
    h.ResetRange();
    h.SetLine(line, 1);
    // No call of Next is needed, as SetLine has already scanned the first token. The attributes
    // are compared by address, so an equal copy would not do.
    EXPECT_EQ(h.GetTokenAttribute(), attr) << line;
    EXPECT_FALSE(h.GetEol());
  }

  std::string words;
  // The counter is an int because a char could not reach 256 and the loop would not end. It goes
  // in byte order, which puts the underscore between Z and a. Digits are no word characters, which
  // is why "x1" splits in two above.
  for (int c = 0; c < 256; ++c)
    if (h.IsWordChar(static_cast<char>(c))) words += static_cast<char>(c);
  EXPECT_EQ(words, "ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(h.GetSampleSource(), "Sample source for: \r\nSyntax Parser/Highlighter");
  EXPECT_EQ(h.GetLanguageName(), "ZnL Script");
  EXPECT_EQ(h.Filter(), "All files (*.*)|*.*");
  EXPECT_FALSE(h.IsFilterStored());
  h.SetFilter("Scripts (*.znl)|*.znl");
  EXPECT_TRUE(h.IsFilterStored());
  h.SetFilter("All files (*.*)|*.*");
  // What counts is whether the filter differs from the default, not whether it was ever set.
  EXPECT_FALSE(h.IsFilterStored());

  // The program finds it by its language name.
  std::unique_ptr<TZnCodeHighlighter> made = CreateCodeHighlighter("ZnL Script");
  ASSERT_NE(made, nullptr);
  EXPECT_NE(dynamic_cast<TSynZnLSyn*>(made.get()), nullptr);
  EXPECT_EQ(CreateCodeHighlighter("no such language"), nullptr);
}

}  // namespace
}  // namespace zn::testing
