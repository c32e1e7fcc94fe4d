// The string functionals against frames of their own, one table of cases, then the
// regular expression's failures and the text of a file with its allowed roots.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ValuePhysic.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/functionals/omInFuncSimplest.h"
#include "objectmodel/functionals/omInFuncStrings.h"
#include "objectmodel/functionals/tests/NodeFixture.h"

namespace zn::test {
namespace {

// A source: a text, a number, or none.
struct TIn {
  // The kind decides which member counts: text for kText, number for kNumber, and for kLogic the
  // same number as 0 or 1.
  enum { kNone, kText, kNumber, kLogic } kind = kNone;
  std::string text;
  long double number = 0;
  TIn() = default;
  TIn(const char* t) : kind(kText), text(Utf8ToCp1251(t)) {}  // NOLINT: the table's texts
  // The table writes 2.5L with its suffix because a plain double converts equally well to int and
  // to long double, which would make the call ambiguous.
  TIn(long double n) : kind(kNumber), number(n) {}            // NOLINT
  // Without this overload a literal 0 in the table would be ambiguous, as it converts both to a
  // null text pointer and to a long double.
  TIn(int n) : TIn(static_cast<long double>(n)) {}            // NOLINT
  // Logic values need a named maker: a bare true would be promoted to int and become the number 1.
  static TIn Logic(bool value) {
    TIn in;
    in.kind = kLogic;
    in.number = value;
    return in;
  }
};

class StringFuncsTest : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    Target(10);
  }
  std::unique_ptr<TCustomVal> Node(const TIn& in) {
    switch (in.kind) {
      case TIn::kText:
        return Text(in.text);
      case TIn::kNumber:
        return Number(number_, in.number);
      case TIn::kLogic:
        return Logic(in.number != 0);
      // A source of kind none is still added to its parameter, as a null node. That differs from
      // an empty list in the table, where the parameter has no source at all.
      default:
        return nullptr;
    }
  }
  // The result over the parameters' sources (each a list of sources).
  std::string Run(TCalcFuncBase& func, const std::vector<std::vector<TIn>>& params) {
    // Every run gets a new frame, so the functionals shared by the table's rows see no sources or
    // results of an earlier row.
    NewFrame();
    // The position in the outer list gives the parameter, counted from 1: {{"/"}, {"a"}, {}, {"b",
    // "c"}} feeds parameters 1, 2 and 4 and leaves 3 without a source.
    for (size_t n = 0; n < params.size(); ++n)
      for (const TIn& in : params[n]) Source(static_cast<int32_t>(n) + 1, Node(in));
    // An exception becomes a result text with a prefix, so refusals stand in the same table as
    // ordinary results.
    const std::string raised = RaisedBy([&] { func.CalcResult(*frame_, 1); });
    if (!raised.empty()) return "raised: " + raised;
    return NewText();
  }
};

TEST_F(StringFuncsTest, TheStringFunctionalsOverTheirSources) {
  TInFunc_StrConcatenation concat;
  // The template is parameter 1, so #1 inserts parameter 2 and #10 parameter 11. Several sources
  // are joined by ", " unless "##;" opens the template and makes it "; ", or "##-" is the
  // parameter's own first source and makes it "-" there alone. With "###." a full stop follows the
  // text, but not an empty one.
  TInFunc_StrFormat format;
  TInFunc_StringUnion unionFunc;
  // The second text covers the right end of the first, whose length stays: "abc" with "XY" gives
  // "aXY".
  TInFunc_StringReduction overlay;
  // The second parameter is the width: "0099" becomes 100 and is padded to "0100". Text that is no
  // number counts from zero, while 4294967296, which is 2 to the power 32, raises an error and
  // does not start over.
  TInFunc_StringAutoInc counter;
  // Positions count from 1 and a fraction is rounded, not cut: 2.5 starts at 3 and gives "cd". A
  // start of 0 or past the end sets no result.
  TInFunc_StrCopy copy;
  // Parameter 3 picks the part after the delimiter and parameter 4 the last delimiter instead of
  // the first. On "a;b;c" neither gives "a", the third alone "b;c", the fourth alone "a;b" and
  // both "c".
  TInFunc_StrCopyByDelim delimCopy;
  TInFunc_RegExpr regexpr;
  const TIn none;
  const struct {
    const char* name;
    TCalcFuncBase* func;
    std::vector<std::vector<TIn>> params;
    std::string result;
  } rows[] = {
      {"concatenation", &concat, {{"a"}, {none}, {"b"}}, "ab"},
      {"concatenation of nothing", &concat, {}, ""},
      {"format", &format, {{"Итого: #1 (#2)"}, {"x", "y"}, {"z"}}, "Итого: x, y (z)"},
      {"format separator", &format, {{"##;#1"}, {"x", "y"}}, "x; y"},
      {"placeholder separator", &format, {{"<#1>"}, {"##-", "x", "y"}}, "<x-y>"},
      {"placeholder suffix", &format, {{"<#1><#2>"}, {"###.", "x"}, {"###.", ""}}, "<x.><>"},
      {"escaped mark", &format, {{"a##1"}, {"x"}}, "a#1"},
      {"#0 and #31 insert nothing", &format, {{"[#0][#31]"}, {"x"}}, "[][]"},
      {"two digits", &format, {{"#10!"}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {"ten"}}, "ten!"},
      {"union", &unionFunc, {{"/"}, {"a"}, {}, {"b", "c"}}, "a/b/c"},
      {"union skips empty texts", &unionFunc, {{"/"}, {"", "a"}, {none}}, "a"},
      {"overlay", &overlay, {{"000000"}, {"123"}}, "000123"},
      {"overlay shorter", &overlay, {{"abc"}, {"XY"}}, "aXY"},
      {"counter", &counter, {{"0099"}, {4}}, "0100"},
      {"counter of no number", &counter, {{"A12"}, {4}}, "0001"},
      {"counter without width", &counter, {{"9"}}, "10"},
      {"counter beyond 32 bits", &counter, {{"4294967296"}, {4}},
       "raised: '4294967296' is not a valid integer value"},
      {"copy", &copy, {{"abcdef"}, {3}, {2}}, "cd"},
      {"copy from 2.5", &copy, {{"abcdef"}, {2.5L}, {2}}, "cd"},
      {"copy from 0", &copy, {{"abcdef"}, {0}, {2}}, "<none>"},
      {"copy past the end", &copy, {{"abc"}, {4}, {2}}, "<none>"},
      {"copy of nothing", &copy, {{""}, {1}, {2}}, "<none>"},
      {"delimiter copy", &delimCopy, {{"a;b;c"}, {";"}}, "a"},
      {"after", &delimCopy, {{"a;b;c"}, {";"}, {TIn::Logic(true)}}, "b;c"},
      {"after the last", &delimCopy, {{"a;b;c"}, {";"}, {TIn::Logic(true)}, {TIn::Logic(true)}}, "c"},
      {"before the last", &delimCopy, {{"a;b;c"}, {";"}, {TIn::Logic(false)}, {TIn::Logic(true)}}, "a;b"},
      {"no delimiter", &delimCopy, {{"abc"}, {";"}}, "<none>"},
      {"group 2", &regexpr, {{"12-34"}, {"(\\d+)-(\\d+)"}, {2}}, "34"},
      {"group by default", &regexpr, {{"12-34"}, {"(\\d+)-(\\d+)"}}, "12"},
      {"no match", &regexpr, {{"ab"}, {"(\\d+)"}, {1}}, "<none>"},
      {"no such group", &regexpr, {{"12"}, {"(\\d+)"}, {3}}, "<none>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Run(*row.func, row.params), row.result);
  }
}

TEST_F(StringFuncsTest, TheChecksumIsStoredAsAnUnsignedNumber) {
  TInFunc_CRC crc;
  Target(15);
  // The last sum lies above 2147483647, the largest signed 32-bit number, so a signed conversion
  // on the way to the result would make it negative.
  const struct {
    std::string text;
    long double checksum;
  } cases[] = {
      {"abc", 582}, {"", 0}, {std::string("\x01\x02", 2), 1}, {std::string(25, 'a'), 2214592446.0L},
  };
  for (const auto& c : cases) {
    NewFrame();
    Source(1, Text(c.text));
    crc.CalcResult(*frame_, 0);
    EXPECT_EQ(Result(), c.checksum) << c.text;
  }
}

TEST_F(StringFuncsTest, RegularExpressionGroupsFollowTheArrayElement) {
  TInFunc_RegExpr func;
  attr_->Physic = MakePhysics(true, 0, false, false);
  for (int32_t element : {1, 2}) {
    NewFrame();
    exec_->Init(type_, attr_, ifkCalculate, element);
    Source(1, Text("12-34"));
    Source(2, Text("(\\d+)-(\\d+)"));
    // Group 0 leaves the choice to the array element being calculated: element 1 takes the first
    // group, "12", and element 2 the second, "34".
    Sources(3, {0});
    func.CalcResult(*frame_, 1);
    EXPECT_EQ(NewText(), element == 1 ? "12" : "34");
  }
  attr_->Physic = 0;
}

TEST_F(StringFuncsTest, ABrokenExpressionIsLoggedOncePerInstance) {
  TInFunc_RegExpr func;
  // The execution and frame are local because NewFrame works on members of the fixture, which the
  // two threads would share. Only the functional under test is meant to be used by both.
  const auto runBroken = [&] {
    TTestExec exec(type_, attr_);
    TTestFrame frame(exec);
    frame.sources[1].push_back(Text("abc"));
    frame.sources[2].push_back(Text("(a"));
    func.CalcResult(frame, 1);
    EXPECT_EQ(exec.single.GetNewValue(), nullptr);
  };
  std::thread first(runBroken);
  std::thread second(runBroken);
  first.join();
  second.join();
  runBroken();
  // Both threads are joined before the count is read. Two failures from them and one from the
  // direct call make 3, though only one line may reach the log.
  EXPECT_EQ(func.FailCount(), 3);
  int32_t logged = 0;
  for (const std::string& line : rec_.Lines("omInFuncSimplest"))
    if (Cp1251ToUtf8(line).find("Регулярное выражение некорректно: (a") != std::string::npos) ++logged;
  EXPECT_EQ(logged, 1);
  // Another instance logs its own first failure.
  TInFunc_RegExpr other;
  NewFrame();
  Source(1, Text("abc"));
  Source(2, Text("(a"));
  other.CalcResult(*frame_, 1);
  EXPECT_EQ(other.FailCount(), 1);
}

// The text of a file read inside the roots the test gives.
class TTestTextFromFile final : public TInFunc_TextFromFile {
 public:
  std::vector<std::string> roots;

 protected:
  std::vector<std::string> AllowedRoots() const override { return roots; }
};

class TextFromFileTest : public StringFuncsTest {
 protected:
  void SetUp() override {
    StringFuncsTest::SetUp();
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array, and
    // the folder's name is taken from it after the call.
    char pattern[] = "/tmp/textfromfile-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    inside_ = folder_ + "/inside";
    // The outside folder is a sibling of the only allowed root, so "../outside" reaches it, and
    // removing the common parent cleans up both.
    outside_ = folder_ + "/outside";
    std::filesystem::create_directories(inside_);
    std::filesystem::create_directories(outside_);
    func_.roots = {inside_};
  }
  void TearDown() override {
    // With an error code remove_all reports failure without throwing, so the base class's TearDown
    // still runs.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    StringFuncsTest::TearDown();
  }
  static void Write(const std::string& path, const std::string& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    ASSERT_EQ(fclose(file), 0);
  }
  // The second parameter is the text for a missing file, so "нет" as a result means that the name
  // was treated as missing.
  std::string Read(const std::string& name) { return Run(func_, {{name.c_str()}, {"нет"}}); }

  std::string folder_;
  std::string inside_;
  std::string outside_;
  TTestTextFromFile func_;
};

TEST_F(TextFromFileTest, LinesOfAFileInsideTheRoots) {
  Write(inside_ + "/lines.txt", "a\nb\n");
  EXPECT_EQ(Read(inside_ + "/lines.txt"), "a\r\nb\r\n");
  // A lone carriage return ends a line too: the bytes hold "a", an empty line and "b", and the
  // last line gets an ending that the file lacks.
  Write(inside_ + "/mixed.txt", "a\r\n\rb");
  EXPECT_EQ(Read(inside_ + "/mixed.txt"), "a\r\n\r\nb\r\n");
  EXPECT_EQ(Read(inside_ + "/missing.txt"), "нет");
  EXPECT_EQ(Run(func_, {{""}, {"нет"}}), "нет");
  // A file whose text would not fit a cell (sparse, so the test writes little).
  const std::string big = inside_ + "/big.txt";
  const int fd = open(big.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // Extends the empty file to 9437184 bytes. The file exists, so the result is the loading
  // failure's text and not the default for a missing one.
  ASSERT_EQ(ftruncate(fd, 9 * 1024 * 1024), 0);
  ASSERT_EQ(close(fd), 0);
  EXPECT_EQ(Read(big), "Не удалось загрузить данные из файла");
  // A folder is no file; a pipe is one that is not loaded (and does not wait for a writer).
  EXPECT_EQ(Read(inside_), "нет");
  // An ordinary open for reading would block on a pipe without a writer, so a mistake here shows
  // as a test that hangs, not as a failed comparison.
  ASSERT_EQ(mkfifo((inside_ + "/pipe").c_str(), 0600), 0);
  EXPECT_EQ(Read(inside_ + "/pipe"), "Не удалось загрузить данные из файла");
}

TEST_F(TextFromFileTest, NamesLeadingOutOfTheRootsReadAsMissing) {
  Write(outside_ + "/secret.txt", "secret\n");
  std::filesystem::create_symlink(outside_ + "/secret.txt", inside_ + "/link.txt");
  // Two of the three names begin with the allowed root, so comparing the beginning of the name is
  // not enough: the parent step and the link must be resolved first. All go through one
  // functional, which is why a single log line is expected below.
  for (const std::string& name :
       {outside_ + "/secret.txt", inside_ + "/../outside/secret.txt", inside_ + "/link.txt"})
    EXPECT_EQ(Read(name), "нет") << name;
  int32_t logged = 0;
  for (const std::string& line : rec_.Lines("omInFuncSimplest"))
    if (line.find("secret.txt") != std::string::npos) ++logged;
  EXPECT_EQ(logged, 1) << "the first refusal alone is logged";
  // A link that stays inside is followed.
  Write(inside_ + "/real.txt", "x");
  std::filesystem::create_symlink(inside_ + "/real.txt", inside_ + "/alias.txt");
  EXPECT_EQ(Read(inside_ + "/alias.txt"), "x\r\n");
}

}  // namespace
}  // namespace zn::test
