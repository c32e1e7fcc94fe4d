// The prompts of a program without the control set's windows: scripted answers, taken in
// order and No once they run out, and the record of what was shown, with services
// installed (their base bodies) and without.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/blobs/ZnImageServices.h"
#include "store/blobs/tests/ImageTestSupport.h"

namespace zn::test {
namespace {

// The parameter says whether services are installed. Scripted answers and the record live outside
// the fixture, so both SetUp and TearDown reset them to keep one test's leftovers from the next.
class PromptsTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ResetPrompts();
    if (GetParam()) SetImageSource(&services_);
  }
  void TearDown() override {
    SetImageSource(nullptr);
    ResetPrompts();
  }
  TTestServices services_;
};

TEST_P(PromptsTest, QuestionsTakeTheScriptedAnswersAndEverythingShownIsRecorded) {
  // The second call adds to the queue instead of replacing it, giving yes, no, yes for the first
  // three questions. The notice shown between them uses up no answer.
  ScriptPromptAnswers({true, false});
  ScriptPromptAnswers({true});
  EXPECT_TRUE(AskConfirmation("c1", "q1"));
  ShowInfoNotice("n1", "nc");
  EXPECT_FALSE(AskConfirmation("c2", "q2"));
  EXPECT_TRUE(AskConfirmation("c3", "q3"));
  EXPECT_FALSE(AskConfirmation("c4", "q4"));  // none left
  ShowErrorMessage("e1");
  ShowErrorNotice("en1", "Сервер :");

  struct Row {
    TShownPrompt::TKind kind;
    const char *caption, *text;
    bool answer;
  };
  // Notices take the text first and the caption second, the reverse of AskConfirmation, so "n1",
  // "nc" is recorded with caption "nc". Whatever is not a question records the answer false.
  const std::vector<Row> expected = {
      {TShownPrompt::pkQuestion, "c1", "q1", true}, {TShownPrompt::pkNotice, "nc", "n1", false},
      {TShownPrompt::pkQuestion, "c2", "q2", false}, {TShownPrompt::pkQuestion, "c3", "q3", true},
      {TShownPrompt::pkQuestion, "c4", "q4", false}, {TShownPrompt::pkError, "", "e1", false},
      {TShownPrompt::pkErrorNotice, "Сервер :", "en1", false},
  };
  const std::vector<TShownPrompt> shown = ShownPrompts();
  ASSERT_EQ(shown.size(), expected.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].Kind, expected[i].kind) << i;
    EXPECT_EQ(shown[i].Caption, expected[i].caption) << i;
    EXPECT_EQ(shown[i].Text, expected[i].text) << i;
    EXPECT_EQ(shown[i].Answer, expected[i].answer) << i;
  }

  ScriptPromptAnswers({true});
  // The reset also drops answers not yet used, so the scripted yes is gone and the question gets
  // No.
  ResetPrompts();
  EXPECT_TRUE(ShownPrompts().empty());
  EXPECT_FALSE(AskConfirmation("c", "q"));
}

TEST_P(PromptsTest, TheRecordKeepsOnlyTheLatestPrompts) {
  // The texts run from 0 to kMaxShownPrompts + 4; the five oldest, "0" to "4", are pushed out.
  for (size_t i = 0; i < kMaxShownPrompts + 5; ++i) ShowInfoNotice(std::to_string(i));
  const std::vector<TShownPrompt> shown = ShownPrompts();
  ASSERT_EQ(shown.size(), kMaxShownPrompts);
  EXPECT_EQ(shown.front().Text, "5");
  EXPECT_EQ(shown.back().Text, std::to_string(kMaxShownPrompts + 4));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutServices, PromptsTest, ::testing::Bool());

}  // namespace
}  // namespace zn::test
