/*
 * Runs the file, folder and colour dialogs on the headless backend and checks what they show and
 * hand back. A dialog call does not return until its dialog closes, so a test first gives During a
 * step, then makes the call; the step finds the open dialog with LivePanel, works it with queued
 * mouse and key input and closes it. Values read in the step go into locals that are checked after
 * the call. Later tests replace the dialog service with queued answers, and the last ones call the
 * filter and custom colour parsers directly without a form. Expected texts are CP1251, hence the
 * _cp literals.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "controls/forms/ZnFileDialogs.h"
#include "controls/forms/tests/DialogFixture.h"
#include "controls/lists/ZnTree.h"
#include "controls/widgets/ZnComboBox.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"

namespace zn::testing {
namespace {

constexpr char kPictureFilter[] =
    "Все изображения (*.ico;*.bmp; *.jpg; *.png)|*.ICO;*.BMP;*.JPG;*.JPEG;*.PNG|Все файлы "
    "(*.*)|*.*";

// Dialogs over a folder "папка" (UTF-8 on disk) with "b.PNG", "a.png", "c.txt", a name
// that CP1251 cannot hold and a sub-folder "d" holding "inner.png".
class FileDialogTest : public DialogTestOn<StoredFormTest> {
 protected:
  // The base SetUp has to come first: it makes the test folder current, and Folder is built from
  // the current directory.
  void SetUp() override {
    DialogTestOn<StoredFormTest>::SetUp();
    Folder = GetCurrentDir() + "/" + "папка"_cp;  // inside the fixture's own folder
    ASSERT_TRUE(ForceDirectories(Folder + "/d"));
    // "d" must exist by now, because an output stream creates a file but not its folder. "b.PNG"
    // is made before "a.png", so a listing in name order does not just echo the order of creation.
    for (const char* name : {"b.PNG", "a.png", "c.txt", "d/inner.png"}) Touch(Folder + "/" + name);
    // A CJK character: no CP1251 form.
    std::ofstream(ToOsPath(Folder) + "/\xE4\xB8\xAD.png").put('x');
  }

  // The temporary stream closes at the end of the statement, so the one-byte file is on disk when
  // this returns. A failed open is not reported here; it would show up later as a missing row.
  static void Touch(const std::string& path) { std::ofstream(ToOsPath(path)).put('x'); }

  // Options are left at their default; a test that needs a flag sets it on the returned copy. The
  // filter literal is UTF-8 in the source and is converted here as a whole.
  TFileDialogParams Params() const {
    TFileDialogParams p;
    p.Title = "Выбор картинки"_cp;
    p.Filter = Utf8ToCp1251(kPictureFilter);
    p.InitialDir = Folder;
    return p;
  }

  // Clicks the middle of the list row that shows the name (twice: a double click).
  void ClickRow(TZnFileDialog& d, std::string_view name, uint8_t shift = 0, bool twice = false) {
    for (int32_t i = 0; i < d.List().Items().Count(); ++i) {
      auto* item = static_cast<TZnTreeItem*>(d.List().Items().GetItem(i));
      // The comparison is exact, case included, so "b.PNG" has to be asked for as it is on disk.
      if (item->GetText().Text() != name) continue;
      const TRect r = d.List().GetItemRect(item);
      Backend().Advance(1000);  // never a double click with the previous press
      const TPoint at = ScreenOf(d.List().ClientPanel(), r.Left + 10, (r.Top + r.Bottom) / 2);
      Backend().QueueClick(at, 0, shift);
      // The clock is not advanced between the two clicks, which is what makes them a double click.
      if (twice) Backend().QueueClick(at, 0, shift);
      Pump();
      return;
    }
    // This marks the test as failed but lets the step go on, so its later button press can still
    // close the dialog.
    ADD_FAILURE() << "no row " << name;
  }

  // A button press well after the previous one, so that it is no double click.
  void Press(TZnButton& b) {
    Backend().Advance(1000);
    ClickButton(b);
  }

  std::string Folder;
};

// The picture filter holds back "c.txt" but not the folder "d". The file with the CJK name is in
// neither list, not even under "*.*", since its name has no CP1251 form.
TEST_F(FileDialogTest, OpenListsFoldersThenMatchingFilesAndGivesTheChosenPaths) {
  std::vector<std::string> shown;
  std::vector<std::string> all;
  int32_t choices = 0;
  std::string caption;
  During([&] {
    auto* d = LivePanel<TZnFileDialog>();
    // An ASSERT inside the lambda leaves just the lambda, not the test.
    ASSERT_NE(d, nullptr);
    caption = d->GetCaption()->Text();
    choices = d->FilterBox().Items().Count();
    Pump();
    Dump(*d, "open-dialog");
    shown = d->ListedNames();
    d->FilterBox().SetItemIndex(1);
    all = d->ListedNames();
    // Going back to the first filter lists the pictures again before the rows are clicked.
    d->FilterBox().SetItemIndex(0);
    ClickRow(*d, "a.png");
    // Ctrl adds this row to the selection, so both paths come back, each with the folder in front.
    ClickRow(*d, "b.PNG", ssCtrl);
    Press(d->OkButton());
  });
  TFileDialogParams p = Params();
  p.Options = fdAllowMultiSelect;
  std::vector<std::string> files;
  ASSERT_TRUE(DialogService().OpenFiles(p, files));
  EXPECT_EQ(caption, "Выбор картинки"_cp);
  EXPECT_EQ(choices, 2);
  EXPECT_EQ(shown, (std::vector<std::string>{"d", "a.png", "b.PNG"}));
  EXPECT_EQ(all, (std::vector<std::string>{"d", "a.png", "b.PNG", "c.txt"}));
  EXPECT_EQ(files, (std::vector<std::string>{Folder + "/a.png", Folder + "/b.PNG"}));
  EXPECT_EQ(LiveCount<TZnFileDialog>(), 0);
}

// A row is selected before each way out, so the test shows that a choice already made is dropped
// and the caller's string keeps its old value.
TEST_F(FileDialogTest, CancelAndEscapeGiveNothing) {
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "escape" : "cancel");
    During([&] {
      auto* d = LivePanel<TZnFileDialog>();
      ClickRow(*d, "a.png");
      if (escape) {
        Backend().QueueKey(VK_ESCAPE);
      } else {
        ClickButton(d->CancelButton());
      }
    });
    std::string file = "прежний"_cp;
    EXPECT_FALSE(OpenFileDialog(Params(), file));
    EXPECT_EQ(file, "прежний"_cp);
  }
}

TEST_F(FileDialogTest, AFolderIsEnteredByDoubleClickAndLeftByTheUpButton) {
  std::vector<std::string> inside;
  std::vector<std::string> back;
  During([&] {
    auto* d = LivePanel<TZnFileDialog>();
    ClickRow(*d, "d", 0, true);
    // "d" holds no folders, so its one file is the whole list; there is no row for the parent
    // folder.
    inside = d->ListedNames();
    Press(d->UpButton());
    back = d->ListedNames();
    // A typed folder name and OK enter that folder too; the dialog stays.
    d->NameEdit().Text().SetText("d");
    Press(d->OkButton());
    // The folder has changed while the result is still mrNone: this OK was used up by entering the
    // folder and did not end the run.
    EXPECT_EQ(d->Folder(), Folder + "/d");
    EXPECT_EQ(d->ModalResult(), mrNone);
    ClickRow(*d, "inner.png");
    Press(d->OkButton());
  });
  std::string file;
  ASSERT_TRUE(OpenFileDialog(Params(), file));
  EXPECT_EQ(inside, (std::vector<std::string>{"inner.png"}));
  EXPECT_EQ(back, (std::vector<std::string>{"d", "a.png", "b.PNG"}));
  EXPECT_EQ(file, Folder + "/d/inner.png");
}

TEST_F(FileDialogTest, SaveAddsTheDefaultExtensionAndAsksBeforeOverwriting) {
  TFileDialogParams p = Params();
  p.Filter = "Тексты|*.txt"_cp;
  // The extension is given as a pattern, yet "x" becomes "x.txt": the star is not carried into the
  // name.
  p.DefaultExt = "*.txt";
  p.Options = fdOverwritePrompt;
  std::string file;
  During([&] {
    // The text is queued without focusing anything first, so the test also relies on the name box
    // having the focus when the dialog opens.
    Backend().QueueText("x");
    ClickButton(LivePanel<TZnFileDialog>()->OkButton());
  });
  ASSERT_TRUE(SaveFileDialog(p, file));
  EXPECT_EQ(file, Folder + "/x.txt");

  // "c" becomes "c.txt", which exists: No keeps the dialog open, another name closes it.
  std::string question;
  bool stillOpen = false;
  // Three steps work one run in turn: OK with "c" raises the question, AnswerBox notes its text
  // and presses No, and the last step goes on in the same dialog. False is passed for the step
  // that leaves the dialog open.
  During(
      [&] {
        Backend().QueueText("c");
        ClickButton(LivePanel<TZnFileDialog>()->OkButton());
      },
      false);
  AnswerBox(question, &TZnMessageBox::NoButton);
  During([&] {
    auto* d = LivePanel<TZnFileDialog>();
    stillOpen = d != nullptr && d->ModalResult() == mrNone;
    d->NameEdit().Text().SetText("y");
    Press(d->OkButton());
  });
  // "y.txt" does not exist, so the second OK closes the dialog without another question.
  ASSERT_TRUE(SaveFileDialog(p, file));
  EXPECT_EQ(question, "Файл \"c.txt\" уже существует. Заменить?"_cp);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(file, Folder + "/y.txt");
}

TEST_F(FileDialogTest, FileMustExistRefusesAMissingName) {
  TFileDialogParams p = Params();
  p.Options = fdFileMustExist;
  std::string error;
  During(
      [&] {
        LivePanel<TZnFileDialog>()->NameEdit().Text().SetText("нет.png"_cp);
        ClickButton(LivePanel<TZnFileDialog>()->OkButton());
      },
      false);
  AnswerBox(error, &TZnMessageBox::OkButton);
  // The refused name leaves the dialog running, so a separate step has to cancel it or the call
  // below would not return.
  During([&] { ClickButton(LivePanel<TZnFileDialog>()->CancelButton()); });
  std::string file;
  EXPECT_FALSE(OpenFileDialog(p, file));
  // Folder is already CP1251 and is joined as it is; the literals around it are converted one by
  // one.
  EXPECT_EQ(error, "Файл \""_cp + Folder + "/" + "нет.png"_cp + "\" не найден"_cp);
}

TEST_F(FileDialogTest, FolderDialogShowsTheTreeFromTheRootAndGivesTheSelectedFolder) {
  std::string caption;
  std::string rootText;
  std::string first;
  During([&] {
    auto* d = LivePanel<TZnFolderDialog>();
    ASSERT_NE(d, nullptr);
    caption = d->GetCaption()->Text();
    rootText = static_cast<TZnTreeItem*>(d->Tree().Items().GetItem(0))->GetText().Text();
    // Read before any click, so this is the path the dialog took from the caller's string.
    first = d->SelectedPath();
    Pump();
    Dump(*d, "folder-dialog");
    // "папка" is expanded down to it: its child "d" is a row to click.
    TZnCustomTreeItem* folder = d->Tree().GetSelected();
    folder->SetExpanded(true);
    Pump();
    // "d" is the one folder inside "папка", so the first child is the row wanted. The Pump before
    // this lets the expansion take effect before the row's rectangle is read.
    TZnCustomTreeItem* child = folder->Children().GetItem(0);
    const TRect r = d->Tree().GetItemRect(child);
    Backend().Advance(1000);
    Click(d->Tree().ClientPanel(), r.Right - 10, (r.Top + r.Bottom) / 2);
    Press(d->OkButton());
  });
  std::string folder = Folder;
  ASSERT_TRUE(SelectFolderDialog("Укажите папку"_cp, folder));
  EXPECT_EQ(caption, "Укажите папку"_cp);
  EXPECT_EQ(rootText, "/");
  EXPECT_EQ(first, Folder);
  EXPECT_EQ(folder, Folder + "/d");

  During([&] { ClickButton(LivePanel<TZnFolderDialog>()->CancelButton()); });
  EXPECT_FALSE(SelectFolderDialog("Укажите папку"_cp, folder));
  // After a cancel the string still holds the folder chosen in the first run.
  EXPECT_EQ(folder, Folder + "/d");
}

// --- Colour -----------------------------------------------------------------------------

TEST_F(FileDialogTest, ColorDialogShowsTheColoursAndGivesTheChosenOneWithAllCustomColours) {
  std::vector<std::string> channels;
  TColor sample = 0;
  TColor slotA = 0;
  TColor slotB = 0;
  uint32_t basic9 = 0;
  During([&] {
    auto* d = LivePanel<TZnColorDialog>();
    ASSERT_NE(d, nullptr);
    Pump();
    Dump(*d, "color-dialog");
    // The edits run from the lowest byte up: 0x406080 gives 0x80 = 128, 0x60 = 96 and 0x40 = 64.
    for (int i = 0; i < 3; ++i) channels.push_back(d->ChannelEdit(i).Text().Text());
    // The picture is taken before any click, so the pixels read below show the values passed in by
    // the caller.
    const TPixelSurface shot = Backend().Snapshot(d->Handle());
    // The picture covers the whole dialog, so a point inside a child control is first mapped to
    // the dialog's coordinates.
    auto at = [&](TWinControl& c, int32_t x, int32_t y) {
      const TPoint p = d->MapPointFrom(c, TPoint{x, y});
      return PixelAt(shot, p.X, p.Y);
    };
    sample = at(d->Sample(), 60, 30);
    // Cells are 18 pixels apart, so 9 is the middle of the first and 18 + 9 = 27 that of the
    // second.
    slotA = at(d->CustomCells(), 9, 9);
    slotB = at(d->CustomCells(), 18 + 9, 9);
    // Slot D, then basic colour 9, then "Добавить в набор".
    basic9 = d->BasicCells().Colors()[9];
    Click(d->CustomCells(), 3 * 18 + 9, 9);
    Click(d->BasicCells(), 18 + 9, 18 + 9);
    ClickButton(d->AddCustomButton());
    Press(d->OkButton());
  });
  uint32_t color = 0x406080;
  std::vector<std::string> custom{"ColorA=FF0000", "ColorB=00FF00", "ColorC=zz"};
  ASSERT_TRUE(SelectColorDialog(color, custom));
  EXPECT_EQ(channels, (std::vector<std::string>{"128", "96", "64"}));
  EXPECT_EQ(sample, 0x406080u);
  EXPECT_EQ(slotA, 0xFF0000u);
  EXPECT_EQ(slotB, 0x00FF00u);
  EXPECT_EQ(color, basic9);
  // Three texts went in, but the list comes back with all sixteen slots, A to P, the unset ones
  // white.
  ASSERT_EQ(custom.size(), 16u);
  EXPECT_EQ(custom[0], "ColorA=FF0000");
  EXPECT_EQ(custom[1], "ColorB=00FF00");
  EXPECT_EQ(custom[2], "ColorC=FFFFFF");  // did not parse: the default
  EXPECT_EQ(custom[3], CustomColorText(3, basic9));
  EXPECT_EQ(custom[15], "ColorP=FFFFFF");

  During([&] {
    auto* d = LivePanel<TZnColorDialog>();
    Click(d->BasicCells(), 9, 9);
    ClickButton(d->CancelButton());
  });
  const uint32_t before = color;
  // Copies are needed because the cancelled call gets the same variables and must leave them as
  // they were.
  const std::vector<std::string> kept = custom;
  EXPECT_FALSE(SelectColorDialog(color, custom));
  EXPECT_EQ(color, before);
  EXPECT_EQ(custom, kept);
}

TEST_F(FileDialogTest, ColorChannelsTakeAnyColourAndRefuseABadNumber) {
  std::vector<std::string> errors;
  During([&] {
    auto* d = LivePanel<TZnColorDialog>();
    // 300 does not fit a channel's 0 to 255. The refusal adds one entry to Errors and leaves the
    // dialog open for the next values.
    d->ChannelEdit(0).Text().SetText("300");
    Press(d->OkButton());  // refused: the dialog stays
    d->ChannelEdit(0).Text().SetText("1");
    d->ChannelEdit(1).Text().SetText("2");
    d->ChannelEdit(2).Text().SetText("3");
    Press(d->OkButton());
  });
  uint32_t color = 0;
  std::vector<std::string> custom;
  ASSERT_TRUE(SelectColorDialog(color, custom));
  // Channel 0 is the low byte: 1 + 2 * 0x100 + 3 * 0x10000 = 0x030201.
  EXPECT_EQ(color, 0x030201u);
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(Errors[0].find("300"), std::string::npos);
}

// --- Scripted answers -------------------------------------------------------------------

TEST_F(FileDialogTest, ScriptedAnswersAreTakenInOrderAndTheDialogShowsWhenNoneIsLeft) {
  // Constructing the object makes it the current dialog service, so the calls below reach it
  // without being told.
  TZnScriptedDialogs scripted;
  EXPECT_EQ(&DialogService(), &scripted);
  scripted.QueueOpen({"/x/1.png", "/x/2.png"});
  scripted.QueueOpenCancel();
  scripted.QueueSave("/x/s.txt");
  scripted.QueueFolder("/x");
  scripted.QueueColor(0x123456, {"ColorB=0000FF"});
  // One count covers the answers of all kinds, and a queued cancel counts as an answer too.
  EXPECT_EQ(scripted.Pending(), 5);

  TFileDialogParams p = Params();
  p.Options = fdAllowMultiSelect;
  std::vector<std::string> files;
  ASSERT_TRUE(DialogService().OpenFiles(p, files));
  EXPECT_EQ(files, (std::vector<std::string>{"/x/1.png", "/x/2.png"}));
  EXPECT_FALSE(DialogService().OpenFiles(p, files));
  std::string file;
  ASSERT_TRUE(SaveFileDialog(p, file));
  EXPECT_EQ(file, "/x/s.txt");
  std::string folder;
  ASSERT_TRUE(SelectFolderDialog("Папка"_cp, folder));
  EXPECT_EQ(folder, "/x");
  uint32_t color = 0;
  std::vector<std::string> custom{"ColorA=00FF00"};
  ASSERT_TRUE(SelectColorDialog(color, custom));
  EXPECT_EQ(color, 0x123456u);
  // The answer is merged into the caller's list: slot A keeps the caller's colour, slot B takes
  // the scripted one, and the list is filled up to sixteen.
  ASSERT_EQ(custom.size(), 16u);
  EXPECT_EQ(custom[0], "ColorA=00FF00");
  EXPECT_EQ(custom[1], "ColorB=0000FF");
  EXPECT_EQ(scripted.Pending(), 0);
  EXPECT_EQ(LiveCount<TZnCustomDialog>(), 0);  // nothing was shown
  // The cancelled call is recorded as well, so two requests are kept.
  ASSERT_EQ(scripted.OpenRequests.size(), 2u);
  EXPECT_EQ(scripted.OpenRequests[0].Title, "Выбор картинки"_cp);
  EXPECT_EQ(scripted.FolderTitles, (std::vector<std::string>{"Папка"_cp}));

  // Nothing queued: the dialog shows.
  bool shown = false;
  During([&] {
    shown = LivePanel<TZnFileDialog>() != nullptr;
    ClickButton(LivePanel<TZnFileDialog>()->CancelButton());
  });
  EXPECT_FALSE(OpenFileDialog(p, file));
  EXPECT_TRUE(shown);
}

TEST_F(FileDialogTest, TheScriptedServiceRestoresTheOneItReplaced) {
  IZnDialogService* standard = &DialogService();
  {
    TZnScriptedDialogs outer;
    {
      TZnScriptedDialogs inner;
      // The answer goes to the outer object although the inner one is current at this point.
      outer.QueueFolder("/outer");
      std::string folder;
      // The inner service has no answer and passes the call to the outer one.
      ASSERT_TRUE(SelectFolderDialog("", folder));
      EXPECT_EQ(folder, "/outer");
    }
    // Each object puts back the service it found, so they have to go in the reverse order of their
    // making, as the nested scopes ensure.
    EXPECT_EQ(&DialogService(), &outer);
  }
  EXPECT_EQ(&DialogService(), standard);
}

// --- Helpers ----------------------------------------------------------------------------

TEST(FileDialogHelpers, FilterPatternsMatchCaseBlind) {
  // The filter is a row of label and pattern pairs split by "|", so its four parts make two
  // filters. The label is just text: it does not name *.JPEG, which the patterns include.
  const std::vector<TFileFilter> filters = ParseFileFilter(Utf8ToCp1251(kPictureFilter));
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0].Text, "Все изображения (*.ico;*.bmp; *.jpg; *.png)"_cp);
  EXPECT_EQ(filters[0].Patterns,
            (std::vector<std::string>{"*.ICO", "*.BMP", "*.JPG", "*.JPEG", "*.PNG"}));
  EXPECT_EQ(filters[1].Patterns, (std::vector<std::string>{"*.*"}));

  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  };
  // The whole name has to match, so "a.png.txt" fails "*.png", and "?" stands for exactly one
  // character. "*.*" also takes "noext", which has no dot, while "*.png" still needs its dot.
  const Case cases[] = {
      {"a.png", "*.PNG", true},  {"A.PnG", "*.png", true},     {"a.png.txt", "*.png", false},
      {"png", "*.png", false},   {"noext", "*.*", true},       {"ab.c", "a?.c", true},
      {"a.c", "a?.c", false},    {"x.tar.gz", "*.*.gz", true}, {"abc", "a*b*c", true},
      {"acb", "a*b*c*d", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesFilePattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
  // Cyrillic letters fold too.
  EXPECT_TRUE(MatchesFilePattern("Фото.JPG"_cp, "фото.*"_cp));
}

TEST(FileDialogHelpers, CustomColourTextsReadByTheirLetter) {
  const auto colors =
      ParseCustomColors({"ColorP=0000FF", "ColorB=abcdef", "ColorC=", "ColorQ=000000",
                         "ColorD=12345G", "ColorE=FF00FF00"});
  // The letter picks the slot, not the place in the list: P is the sixteenth letter and so index
  // 15, though it comes first here.
  EXPECT_EQ(colors[15], 0x0000FFu);
  EXPECT_EQ(colors[1], 0xABCDEFu);
  EXPECT_EQ(colors[2], 0xFFFFFFu);  // no digits
  EXPECT_EQ(colors[3], 0xFFFFFFu);  // not hex
  EXPECT_EQ(colors[4], 0x00FF00u);  // eight digits: the colour value's low 24 bits
  // No text names slot A, so it stays white; "ColorQ" lies past the last slot and changes none of
  // those checked.
  EXPECT_EQ(colors[0], 0xFFFFFFu);
  EXPECT_EQ(CustomColorText(0, 0x406080), "ColorA=406080");
}

}  // namespace
}  // namespace zn::testing
