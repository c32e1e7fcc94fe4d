// Quick print: the settings and their text form, what is started for a file with the
// flag on and off (a recorder in place of the program starts), the flag stack and the
// settings dialog.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "controls/widgets/ZnExtCtrls.h"
#include "foundation/Errors.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestSupport.h"
#include "shell/plugins/DP_QuickPrint.h"
#include "shell/plugins/tests/service/ServiceFixture.h"

namespace zn::testing {
namespace {

// Fixture that swaps the real program start for a recorder: a print request made through the
// plug-in or the free functions ends as an entry in Started, which the tests then compare. It also
// holds the plug-in of the running test and the start folder.
class QuickPrintTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // The recorder captures this fixture, so it has to be taken out again before the fixture goes;
    // TearDown does that first.
    SetQuickPrintStarter([this](const TQuickPrintStart& start) { Started.push_back(start); });
    plugin_ = &MakePlugin<TDPQuickPrint>();
    Folder = ExcludeTrailingPathDelimiter(GetStartDir());
  }
  void TearDown() override {
    // A null starter brings back the real program start, which the cp test below uses on purpose.
    SetQuickPrintStarter(nullptr);
    ServiceTest::TearDown();
  }

  // Each entry needs three strings: extension, program and format. A shorter one would be read
  // past its end. The settings object starts empty, so the saved file holds just these entries,
  // and an empty list saves none.
  static void WriteSettings(const std::vector<std::vector<std::string>>& entries) {
    TDPQuickPrintSettings settings;
    for (const auto& e : entries) settings.Add(e[0], e[1], e[2]);
    settings.SaveToFile(QuickPrintSettingsPath());
  }

  TDPQuickPrint* plugin_ = nullptr;
  std::vector<TQuickPrintStart> Started;
  std::string Folder;
};

TEST_F(QuickPrintTest, TheFlagChoosesBetweenTheConfiguredProgramAndTheAssociation) {
  struct TCase {
    const char* Name;
    bool Flag;
    std::vector<std::vector<std::string>> Entries;
    std::string File;
    bool Result;
    bool ByAssociation;
    std::string Program;
    std::vector<std::string> Args;
  };
  const std::string ab = Folder + "/a b.xls";
  // A row gives the flag, the entries and the file, then the expected outcome. In the second row
  // ".XLS" matches "a b.xls" regardless of case, and the quoted "%s" becomes one argument despite
  // the blank. Where Result is false the last three fields are not compared.
  const std::vector<TCase> cases = {
      {"off: the association even with an entry", false, {{".xls", "calc", "/p %s"}}, Folder + "/a.xls", true, true,
       "", {}},
      {"on: the program with the quoted name as one argument", true, {{".XLS", "calc", "/p \"%s\""}}, ab, true, false,
       "calc", {"/p", ab}},
      {"on: no entry for .pdf", true, {{".xls", "calc", "/p %s"}}, "b.pdf", false, false, "", {}},
      {"off: no entry, a report file", false, {}, "c.zrp", true, true, "", {}},
      {"on: an entry without program falls back to the association", true, {{".txt", "", "%s"}},
       Folder + "/t.TXT", true, true, "", {}},
      {"on: no entry, an unknown type", true, {}, Folder + "/x.bin", false, false, "", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Started.clear();
    // The plug-in object stays the same for all rows while the file changes under it, so the rows
    // hold only if the settings are read afresh for a print.
    WriteSettings(c.Entries);
    plugin_->Push(c.Flag);
    EXPECT_EQ(plugin_->PrintFile(c.File), c.Result);
    plugin_->Pop();
    // A refused file must start nothing, and leaving here also keeps Started[0] from being read on
    // an empty list.
    if (!c.Result) {
      EXPECT_TRUE(Started.empty());
      continue;
    }
    ASSERT_EQ(Started.size(), 1u);
    const TQuickPrintStart& s = Started[0];
    EXPECT_EQ(s.ByAssociation, c.ByAssociation);
    EXPECT_EQ(s.File, c.File);
    EXPECT_EQ(s.Program, c.Program);
    EXPECT_EQ(s.Args, c.Args);
    // The expected folder is the file's own without the closing delimiter: for Folder + "/a.xls"
    // that is Folder.
    EXPECT_EQ(s.Folder, ExcludeTrailingPathDelimiter(ExtractFilePath(c.File)));
  }

  // An application without the plug-in: the flag counts as off, the push is ignored.
  Started.clear();
  // The entry matters: if the push below counted, calc would be started, so a start by association
  // shows that it did not.
  WriteSettings({{".xls", "calc", "/p %s"}});
  QuickPrintPush(true, app_.get());
  EXPECT_TRUE(QuickPrintFile(Folder + "/a.xls", app_.get()));
  QuickPrintPop(app_.get());
  ASSERT_EQ(Started.size(), 1u);
  EXPECT_TRUE(Started[0].ByAssociation);
}

// The format alone decides where arguments begin and end; blanks, quotes and percent signs in the
// file name are plain text.
TEST(QuickPrintArgumentsTest, AFileNameNeverAddsArgumentsOrFormats) {
  struct TCase {
    const char* Format;
    const char* File;
    std::vector<std::string> Args;
  };
  // The quote inside "x\" /evil.xls" does not close the quoted argument. "%s%s" gives one argument
  // with the name twice, and the "%s" within the name is not expanded again. "%s;" keeps its
  // semicolon attached to the name, and "%d" passes through as it is. An empty format gives no
  // arguments, whereas a pair of quotes gives one empty argument.
  for (const TCase& c : std::vector<TCase>{
           {"/p %s", "/d/a b.xls", {"/p", "/d/a b.xls"}},
           {"/p \"%s\"", "/d/x\" /evil.xls", {"/p", "/d/x\" /evil.xls"}},
           {"-o %s; rm -rf ~", "/d/a;b.pdf", {"-o", "/d/a;b.pdf;", "rm", "-rf", "~"}},
           {"%s%s", "/d/%n%s.txt", {"/d/%n%s.txt/d/%n%s.txt"}},
           {"  \"a  b\"  %d  ", "/f", {"a  b", "%d"}},
           {"", "/f", {}},
           {"\"\"", "/f", {""}},
       }) {
    SCOPED_TRACE(c.Format);
    EXPECT_EQ(QuickPrintArguments(c.Format, c.File), c.Args);
  }
}

TEST_F(QuickPrintTest, TheProgramGetsTheNameAsOneArgumentWithoutAShell) {
  // Drops the recorder set by SetUp, so cp really runs here.
  SetQuickPrintStarter(nullptr);
  // A shell would cut this name at the semicolon and run touch. The name ends in ".mark", so the
  // entry written below applies to it.
  const std::string file = Folder + "/a b;touch hacked.mark";
  zn::test::WriteBytes(file, {'x'});
  // cp must receive exactly two arguments, the name and the name with ".copy" added, although the
  // first %s is unquoted and the name has blanks.
  WriteSettings({{".mark", "cp", "%s \"%s.copy\""}});
  plugin_->Push(true);
  EXPECT_TRUE(plugin_->PrintFile(file));
  plugin_->Pop();
  // The copy appears once the detached program has run; bounded wait.
  for (int i = 0; i < 500 && !FileExists(file + ".copy"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop gives up after 500 waits of 10 ms, about 5 seconds, so a copy that never appears
  // fails here instead of hanging the test.
  EXPECT_TRUE(FileExists(file + ".copy"));
  EXPECT_FALSE(FileExists(Folder + "/hacked.mark"));
}

TEST_F(QuickPrintTest, TheTextFormGroupsThreeLinesAndTheStackRestoresTheFlag) {
  TDPQuickPrintSettings settings;
  // Four lines make two entries: the first takes three lines, ".PDF" opens the second, and its
  // missing program and format read as empty.
  settings.SetText(".xls\r\ncalc\r\n/p %s\r\n.PDF");
  ASSERT_EQ(settings.Count(), 2);
  EXPECT_EQ(settings.Program(1), "calc");
  EXPECT_EQ(settings.Extension(2), ".PDF");
  EXPECT_EQ(settings.Program(2), "");
  EXPECT_EQ(settings.Format(2), "");
  // Find ignores case and returns a one-based index, which leaves 0 free to mean no entry.
  EXPECT_EQ(settings.Find(".pdf"), 2);
  EXPECT_EQ(settings.Find(".doc"), 0);
  EXPECT_EQ(settings.GetText(), ".xls\r\ncalc\r\n/p %s\r\n.PDF\r\n\r\n");
  settings.SetText("");
  EXPECT_EQ(settings.Count(), 0);

  // Saved and read back through the file; a missing file gives none.
  settings.SetText(".doc\nword\n%s");
  // The test does not create sub/dir itself, so SaveToFile has to manage without it. The text set
  // with bare \n comes back with \r\n.
  const std::string file = GetStartDir() + "sub/dir/q.zno";
  settings.SaveToFile(file);
  TDPQuickPrintSettings read;
  read.LoadFromFile(file);
  EXPECT_EQ(read.GetText(), ".doc\r\nword\r\n%s");
  // The object still holds the .doc entry at this point, so a count of 0 shows that loading
  // replaces the old content even when there is no file.
  read.LoadFromFile(GetStartDir() + "none.zno");
  EXPECT_EQ(read.Count(), 0);

  EXPECT_FALSE(plugin_->QuickPrint());
  // The last push wins: true then false reads as off, one pop brings back true, and the empty
  // stack reads as off again.
  plugin_->Push(true);
  plugin_->Push(false);
  EXPECT_FALSE(plugin_->QuickPrint());
  plugin_->Pop();
  EXPECT_TRUE(plugin_->QuickPrint());
  plugin_->Pop();
  EXPECT_FALSE(plugin_->QuickPrint());
  EXPECT_EQ(plugin_->StackDepth(), 0);
}

TEST_F(QuickPrintTest, ADamagedOrOversizedSettingsFileRaisesWhenQuickPrintRuns) {
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
  };
  // 8 * 1024 * 1024 + 16 is 8388624 bytes, 16 more than 8 MiB.
  std::vector<uint8_t> big(8 * 1024 * 1024 + 16, 0);
  big[0] = 0xFF;
  big[1] = 0xFF;
  big[2] = 0x7F;
  for (const TCase& c : {TCase{"damaged", {1, 2, 3, 4, 5, 6, 7}}, TCase{"over the limit", big}}) {
    SCOPED_TRACE(c.Name);
    zn::test::WriteBytes(Cp1251ToUtf8(QuickPrintSettingsPath()), c.Bytes);
    Started.clear();
    // No flag is pushed, so the settings must be read, and their error raised, even when the flag
    // is off. The error has to come before any start.
    EXPECT_ANY_THROW(QuickPrintFile(Folder + "/a.xls", app_.get()));
    EXPECT_TRUE(Started.empty());
  }
}

TEST_F(QuickPrintTest, TheDialogSavesAndStaysOpenAndClosesWithoutSaving) {
  WriteSettings({{".xls", "calc", "/p %s"}});
  std::string shownText;
  // The steps are handed over before the action opens the dialog and run while it is modal. The
  // text shown is kept in a variable outside, to be compared after closing.
  During([&] {
    auto* dialog = LivePanel<TDPQuickPrintDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetCaption()->Text(), "Настройки быстрой печати"_cp);
    EXPECT_EQ(dialog->CancelAction().Caption(), "Закрыть"_cp);
    EXPECT_FALSE(dialog->ApplyButton().Visible());
    EXPECT_EQ(dialog->SaveAction().Caption(), "Сохранить"_cp);
    EXPECT_EQ(dialog->SaveAction().ImageName(), "res>apply");
    shownText = dialog->SettingsText().Text().Text();
    dialog->SettingsText().SetTextNoEvent(".pdf\r\nviewer\r\n-print %s");
    dialog->SaveAction().Execute();
    // Saving must not end the modal loop, so the result is still mrNone and the dialog can be used
    // further.
    EXPECT_TRUE(dialog->IsModal());
    EXPECT_EQ(dialog->ModalResult(), mrNone);
    Dump(*dialog, "quick-print");
    // This text is entered after the save and then abandoned; the file read at the end must still
    // hold the .pdf entry.
    dialog->SettingsText().SetTextNoEvent(".doc\r\nnot\r\nsaved");
    dialog->CancelAction().Execute();
  });
  plugin_->SettingsAction().Execute();
  EXPECT_EQ(shownText, ".xls\r\ncalc\r\n/p %s");
  TDPQuickPrintSettings read;
  read.LoadFromFile(QuickPrintSettingsPath());
  EXPECT_EQ(read.GetText(), ".pdf\r\nviewer\r\n-print %s");
}

}  // namespace
}  // namespace zn::testing
