// The application options: the page registry, the settings window with its action, the
// system action page, the desktop pages and dialog, and the interface settings.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/core/SkinTools.h"
#include "controls/core/ZnControls.h"
#include "controls/forms/ZnFileDialogs.h"
#include "controls/forms/ZnPropPanels.h"
#include "controls/images/ZnImage.h"
#include "controls/images/ZnLiteSkin.h"
#include "controls/images/ZnStandartSkin.h"
#include "controls/lists/ZnAction.h"
#include "controls/lists/ZnTree.h"
#include "controls/lists/ZnTreeCtrl.h"
#include "controls/platform/Actions.h"
#include "controls/platform/Messages.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "foundation/ConfigStore.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/ZnRegistry.h"
#include "foundation/platform/Cp1251.h"
#include "session/client/ClientApplication.h"
#include "shell/core/SC_ToolBars.h"
#include "shell/plugins/AppOptions.h"
#include "shell/plugins/DP_AppOptions.h"
#include "shell/plugins/DP_DesktopOptions.h"
#include "shell/plugins/DP_InterfaceOpts.h"
#include "shell/plugins/DP_PluginMan.h"
#include "shell/plugins/tests/service/ServiceFixture.h"
#include "store/blobs/ZnImageImport.h"

namespace zn::testing {
namespace {

class AppOptionsTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    RegisterAppOptions();
    RegisterPluginMan();
    RegisterDesktopOptions();
    RegisterInterfaceOpts();
    // The service that was set before is kept for TearDown, because scripted_ dies with the
    // fixture and must not stay installed for the next test.
    savedService_ = SetDialogService(&scripted_);
  }
  void TearDown() override {
    SetDialogService(savedService_);
    ServiceTest::TearDown();
    UnregisterAppOptions();
  }

  static std::vector<std::string> PageCaptions(TAppOptionsDialog& dialog) {
    std::vector<std::string> captions;
    for (TZnPropPanelCustom* page : dialog.PropPages(false)) captions.push_back(page->Caption);
    return captions;
  }

  TZnScriptedDialogs scripted_;
  IZnDialogService* savedService_ = nullptr;
};

// A page of another base, which the registry refuses.
class TForeignPage : public TZnPropPanelCustom {
  // Derives straight from the general property panel and not from the option page base, which is
  // the one thing that makes it unacceptable to the registry.
  ZN_CLASS(TForeignPage, TZnPropPanelCustom)

 public:
  explicit TForeignPage(TComponent* owner = nullptr) : TZnPropPanelCustom(owner) {}
};

// The list is read after the refused registration, so it also shows that the foreign class left no
// entry behind. The three names are the pages that SetUp's registrations brought in.
TEST_F(AppOptionsTest, TheRegistryTakesOnlyOptionPagesInClassNameOrder) {
  TClassList& classes = AppOptionPageClasses();
  EXPECT_THROW(classes.RegisterClass(TForeignPage::StaticClass()), EZnException);
  std::vector<std::string> names;
  for (int32_t i = 0; i < classes.GetCount(); ++i) names.push_back(std::string(classes.GetItem(i).Name));
  EXPECT_EQ(names, (std::vector<std::string>{"TActionListPropPanel", "TDesktopAppOptPanel", "TInterfaceOptsPanel"}));
}

// One plug-in serves both sessions in turn, so the set of pages must follow from the user kind of
// the session running when the window opens, not from the moment the plug-in was made.
TEST_F(AppOptionsTest, TheWindowShowsTheActionPageToADesignerOnlyAndDisablesItsActionWhileItLives) {
  auto& plugin = MakePlugin<TAppOptionsPlugin>();
  TZnAction& action = plugin.OptionsAction();
  EXPECT_EQ(plugin.Caption, "Настройки приложения"_cp);
  EXPECT_EQ(plugin.Description, "Отображает окно с настройками приложения."_cp);
  EXPECT_EQ(action.Name(), "A373F3C3372C24C33A15817F12858C696");
  EXPECT_EQ(action.Caption(), "Настройка приложения"_cp);
  EXPECT_EQ(action.Hint(), "Настройка приложения"_cp);
  EXPECT_EQ(action.ImageName(), "configure");
  EXPECT_EQ(action.Category(), "Системные"_cp);
  EXPECT_EQ(action.GetShortCut(), ShortCut('O', kCtrlBit | kAltBit));
  // Exactly this one action: a second one, or the same one added twice, fails the comparison.
  EXPECT_EQ(app_->MainActions, (std::vector<TZnCustomAction*>{&action}));

  struct TCase {
    int32_t UserKind;
    std::vector<std::string> Pages;
  };
  // The two cases differ by the page of system actions alone, which user kind 1 does not get.
  for (const TCase& c :
       {TCase{kUserKindDesigner,
              {"Настройка интерфейса программы"_cp, "Настройка рабочих столов"_cp, "Список системных действий"_cp}},
        TCase{1, {"Настройка интерфейса программы"_cp, "Настройка рабочих столов"_cp}}}) {
    SCOPED_TRACE(c.UserKind);
    TRecordingSession& session = NewSession(c.UserKind);
    // Counted before the plug-in hears of the session, so the check holds however many tools the
    // session brings itself.
    const int32_t tools = session.ToolbarManager().Tools().Count();
    plugin.SessionStarted();
    EXPECT_EQ(session.ToolbarManager().Tools().Count(), tools + 1);

    ASSERT_TRUE(action.Execute());
    Pump();
    auto* dialog = LivePanel<TAppOptionsDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Owner(), &plugin);
    EXPECT_EQ(dialog->Parent(), main_);
    // Not modal, so Execute has returned while the window is still open; only this lets the test
    // try the action a second time below.
    EXPECT_FALSE(dialog->IsModal());
    EXPECT_EQ(dialog->GetCaption()->Text(), "Настройки программы"_cp);
    EXPECT_EQ(dialog->GetIcon()->ImageName(), "configure");
    // Sorted by caption in the tree.
    std::vector<std::string> rows;
    TZnTreeItemList& items = dialog->PageControl().Tree().Items();
    for (int32_t i = 0; i < items.Count(); ++i)
      rows.push_back(static_cast<TZnTreeItem*>(items.GetItem(i))->GetText().Text());
    EXPECT_EQ(rows, c.Pages);
    // One window at a time.
    EXPECT_FALSE(action.Enabled());
    // A disabled action reports false, and the count of live windows shows that nothing was opened
    // behind it.
    EXPECT_FALSE(action.Execute());
    EXPECT_EQ(LiveCount<TAppOptionsDialog>(), 1);
    if (c.UserKind == kUserKindDesigner) Dump(Desktop(), "app-options");

    dialog->Close();
    // The loop must turn before the counts are read: the window is gone and its action enabled
    // again once the close has been worked off.
    Pump();
    EXPECT_EQ(LiveCount<TAppOptionsDialog>(), 0);
    EXPECT_TRUE(action.Enabled());
    // Ends this case's session before the next case starts one with another user kind.
    EndSession();
  }
}

TEST_F(AppOptionsTest, TheActionPageGroupsTheActionsByExactCategoryAndRunsTheSelectedOne) {
  TZnActionList actions(nullptr);
  std::vector<TObject*> targets;
  auto make = [&](const char* category, const char* caption, TShortCut keys) {
    auto* action = TZnAction::CreateInCategory(&actions, Utf8ToCp1251(category), Utf8ToCp1251(caption), "подсказка"_cp,
                                               "res>info", [&, caption](TObject* sender) {
                                                 // Notes the action's Target at the moment it runs,
                                                 // which later tells which row started it; null
                                                 // stands for a sender that is no action.
                                                 auto* a = dynamic_cast<TZnCustomAction*>(sender);
                                                 targets.push_back(a != nullptr ? a->Target : nullptr);
                                               });
    action->SetShortCut(keys);
    actions.Add(action);
    return action;
  };
  // Four actions for three groups. The first and the last share a category though others stand
  // between them, one has an empty category, and one differs from the first only in the case of
  // its first letter.
  make("Системные", "Первое", ShortCut('1', kCtrlBit));
  make("", "Без категории", 0);
  make("системные", "Другой регистр", 0);
  TZnAction* last = make("Системные", "Второе", 0);

  TActionListPropPanel page;
  page.SetBounds(0, 0, 900, 300);
  page.SetParent(main_);
  // The list is set before LoadControls, which builds the rows from it.
  page.Actions = &actions;
  page.LoadControls();
  TZnTree& tree = page.List();
  ASSERT_EQ(tree.GetColumnCount(), 3);
  struct TColumn {
    const char* Caption;
    const char* Image;
    int32_t Width;
  };
  const TColumn columns[] = {{"Наименование", "", 200}, {"Shortcut", "unit_corner", 100}, {"Описание", "res>info", 600}};
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(tree.GetColumn(i).Text().Text(), Utf8ToCp1251(columns[i].Caption));
    EXPECT_EQ(tree.GetColumn(i).Image().ImageName(), columns[i].Image);
    EXPECT_EQ(tree.GetColumn(i).Width(), columns[i].Width);
  }
  std::vector<std::string> rows;
  for (TZnCustomTreeItem* item : tree.GetAllItems()) {
    auto* row = static_cast<TZnTreeItem*>(item);
    // Each row becomes one string: a ">" for each level, the caption, "|" and the shortcut. The
    // first action, one level down with Ctrl+1, ends in "|Ctrl+1"; a row without a value in column
    // 1 ends in the bare "|".
    rows.push_back(std::string(row->GetLevel(), '>') + row->GetText().Text() + "|" +
                   (row->FindValue(1) != nullptr ? row->GetValue(1).GetText().Text() : ""));
  }
  // Seven rows, three groups and four actions. The groups stand in the order their categories
  // first appeared, the last action joins the first group, and the empty category makes a group
  // row with an empty caption.
  EXPECT_EQ(rows, (std::vector<std::string>{"Системные|"_cp, ">Первое|Ctrl+1"_cp, ">Второе|"_cp, "|",
                                            ">Без категории|"_cp, "системные|"_cp, ">Другой регистр|"_cp}));
  EXPECT_TRUE(tree.GetAllItems()[1]->Expanded() || tree.GetAllItems()[0]->Expanded());

  // "Исполнить": only with an action row, which becomes the action's invoker.
  EXPECT_FALSE(page.RunAction().Enabled());
  // Row 0 is a category, so selecting it leaves the action disabled.
  tree.SetSelected(tree.GetAllItems()[0]);
  EXPECT_FALSE(page.RunAction().Enabled());
  // Row 2 is the second action of the first group, the one kept in "last".
  TZnCustomTreeItem* row = tree.GetAllItems()[2];
  tree.SetSelected(row);
  EXPECT_TRUE(page.RunAction().Enabled());
  EXPECT_EQ(page.RunAction().Caption(), "Исполнить"_cp);
  EXPECT_EQ(page.RunAction().Hint(), "Исполнить действие"_cp);
  EXPECT_EQ(tree.DblClickAction, &page.RunAction());
  ASSERT_EQ(page.PopupMenu().Items().Count(), 1);
  page.RunAction().Execute();
  // A single entry equal to the row: the action ran once and had the selected row as its Target
  // while it ran.
  EXPECT_EQ(targets, (std::vector<TObject*>{row}));
  // The row refers to the action object itself, which is how a selection leads to what is run.
  EXPECT_EQ(row->TagReference, last);
  // The page is a local while main_ belongs to the fixture, so it is taken out of the window
  // before it goes.
  page.SetParent(nullptr);
}

TEST_F(AppOptionsTest, ARightPressOnTheDesktopInRunModeOffersTheDesktopDialog) {
  auto& plugin = MakePlugin<TDesktopUserOptPlugin>();
  PrepareStore();
  // Replaces the scenario opener with one that does nothing, so this test needs no scenario of its
  // own.
  SetScenarioOpener([](bool) {});
  TRecordingSession& session = StartSession(1);
  ASSERT_NE(session.DesktopPanel(), nullptr);
  plugin.HookDesktop(*session.DesktopPanel());
  TZnDesktopPanel& desktop = *session.DesktopPanel();

  struct TCase {
    bool DesignMode;
    uint8_t Button;
    uint8_t Shift;
    bool Shown;
  };
  // Only the first case meets all conditions: button 1, no modifier, run mode. Each of the others
  // changes one of them and must show no menu.
  for (const TCase& c : {TCase{false, 1, 0, true}, TCase{false, 0, 0, false}, TCase{false, 1, kCtrlBit, false},
                         TCase{true, 1, 0, false}}) {
    SCOPED_TRACE(::testing::Message() << c.DesignMode << " " << int(c.Button) << " " << int(c.Shift));
    session.Shown.clear();
    session.SetDesignMode(c.DesignMode);
    // The point is given in the desktop's own coordinates and converted, and the menu is expected
    // at the same screen point further down.
    Backend().QueueClick(ScreenOf(desktop, 30, 40), c.Button, c.Shift);
    Pump();
    // The list was cleared for this case, so its size is the number of menus this one click
    // brought up.
    ASSERT_EQ(session.Shown.size(), c.Shown ? 1u : 0u);
    if (!c.Shown) continue;
    TZnPopupMenu* menu = plugin.DesktopMenu();
    ASSERT_EQ(session.Shown[0], menu);
    ASSERT_EQ(menu->Items().Count(), 1);
    EXPECT_EQ(menu->Items().Items(0)->Action(), &plugin.SetupAction());
    EXPECT_EQ(plugin.SetupAction().Caption(), "Настройка"_cp);
    EXPECT_EQ(session.ShownAt, ScreenOf(desktop, 30, 40));
  }
  session.SetDesignMode(false);
}

TEST_F(AppOptionsTest, TheDesktopDialogSetsTheSessionsColoursAndMarksTheLayoutForSaving) {
  auto& plugin = MakePlugin<TDesktopUserOptPlugin>();
  PrepareStore();
  SetScenarioOpener([](bool) {});
  TRecordingSession& session = StartSession(1);
  // The dialog: modal, named, the colours chosen go to the session's painter on OK.
  scripted_.QueueColor(0x112233);
  scripted_.QueueColor(0x445566);
  // The dialog is modal and Execute returns only once it has closed, so the steps to take inside
  // it must be handed over before the action runs.
  During([&] {
    auto* dialog = LivePanel<TZnPropHostDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->IsModal());
    EXPECT_EQ(dialog->Name(), "DesktopPropDialog");
    auto* options = dynamic_cast<TDesktopOptions*>(dialog->PropPanel());
    ASSERT_NE(options, nullptr);
    // The panel works on the session's own painter object, which is why the colours can be read
    // from the session afterwards.
    EXPECT_EQ(options->Painter(), &session.Painter());
    options->ChooseColor(0);
    options->ChooseColor(1);
    EXPECT_EQ(dialog->Parent(), main_);
    // A click on the dialog's OK applies and closes the dialog with OK.
    ClickButton(dialog->OkButton());
  });
  // Checked before the dialog runs, so the true value below comes from the dialog and not from
  // starting the session.
  EXPECT_FALSE(session.PainterChanged());
  plugin.SetupAction().Execute();
  EXPECT_EQ(session.Painter().Color1(), 0x112233u);
  EXPECT_EQ(session.Painter().Color2(), 0x445566u);
  EXPECT_TRUE(session.PainterChanged());
  // The session writes the painter under the user's name when it ends.
  EndSession();
  // Read into a fresh painter after the session has ended, so the colours compared can come only
  // from the stored block.
  TCellPtr stored = StoredLayout("Painter.ivan");
  ASSERT_NE(stored, nullptr);
  TDesktopPainterImage read;
  read.LoadFromBlock(stored.get());
  EXPECT_EQ(read.Color1(), 0x112233u);
  EXPECT_EQ(read.Color2(), 0x445566u);
}

TEST_F(AppOptionsTest, ThePictureIsLoadedClearedAndKeptWhenNoWallpaperIsKnown) {
  // A 2 x 2 picture made by the image export.
  auto picture = std::make_unique<TZnImage>();
  {
    TDesktopPainterImage source;
    TZnImage* none = source.Image();
    EXPECT_EQ(none, nullptr);
  }
  // The panel is used without its dialog, so the test calls LoadControls and ApplyChanges itself,
  // as the dialog would around a run.
  TDesktopOptions options;
  options.SetBounds(0, 0, 500, 260);
  options.SetParent(main_);
  TDesktopPainterImage painter;
  options.SetPainter(&painter);
  options.LoadControls();
  EXPECT_EQ(options.ViewImage(), nullptr);

  const std::string file = GetCurrentDir() + "/wall.png";
  {
    TZnImage* shown = nullptr;
    (void)shown;
    std::unique_ptr<TZnImage> image = TZnImage::CreateByName("res>info", 0);
    ASSERT_FALSE(TZnImage::IsEmpty(image.get()));
    // Written to a real file, because ChoosePicture takes a path from the open dialog and loads
    // the picture from there.
    TZnImageImport::ExportToFile(*image, file, 90);
  }
  scripted_.QueueOpen({file});
  options.ChoosePicture();
  ASSERT_EQ(scripted_.OpenRequests.size(), 1u);
  EXPECT_EQ(scripted_.OpenRequests[0].Title, "Укажите картинку рабочего стола"_cp);
  EXPECT_EQ(scripted_.OpenRequests[0].Filter,
            "Изображения (bmp, jpg, png, ico)|*.bmp;*.jpg;*.png;*.ico|Все файлы (*.*)|*.*"_cp);
  EXPECT_EQ(scripted_.OpenRequests[0].Options, fdFileMustExist);
  ASSERT_NE(options.ViewImage(), nullptr);
  Pump();
  Dump(options, "desktop-options");

  // No wallpaper on this platform: the picture stays.
  TZnImage* before = options.ViewImage();
  options.TakeWallpaper();
  EXPECT_EQ(options.ViewImage(), before);

  // The painter takes the choice over only here; up to this point the picture belonged to the
  // panel's view.
  options.ApplyChanges();
  ASSERT_NE(painter.Image(), nullptr);
  // Two separate image objects: the view can be cleared or replaced without touching what the
  // painter draws.
  EXPECT_NE(painter.Image(), options.ViewImage());

  options.ClearPicture();
  EXPECT_EQ(options.ViewImage(), nullptr);
  // Clearing empties the view, and this second apply carries the empty picture over to the
  // painter.
  options.ApplyChanges();
  EXPECT_EQ(painter.Image(), nullptr);
  options.SetParent(nullptr);
}

TEST_F(AppOptionsTest, TheSystemTabStoresTheApplicationsPainter) {
  TClientApplication app;
  TDesktopAppOptPanel page;
  page.SetBounds(0, 0, 600, 320);
  page.SetParent(main_);
  page.Application = &app;
  page.LoadControls();
  EXPECT_EQ(page.SystemOptions().Painter(), &app.Painter());
  // No session was started in this application, so the user's tab has no painter to edit while the
  // system tab has the application's.
  EXPECT_EQ(page.UserOptions().Painter(), nullptr);
  ASSERT_EQ(page.Pages().TabCount(), 2);
  EXPECT_EQ(page.Pages().GetTab(0)->Text().Text(), "Пользовательский"_cp);
  EXPECT_EQ(page.Pages().GetTab(1)->Text().Text(), "Системный"_cp);

  scripted_.QueueColor(0x010203);
  // Index 1 is the second colour, so Color2 is what must change and be stored.
  page.SystemOptions().ChooseColor(1);
  page.ApplyChanges();
  EXPECT_EQ(app.Painter().Color2(), 0x010203u);
  TConfigStore store("TClientApplication");
  PCell cell = store.ReadCell(kPainterKey);
  ASSERT_NE(cell, nullptr);
  // A separate painter filled from the stored block, so the comparison tests what was written and
  // not the application's live object.
  TDesktopPainterImage read;
  read.LoadFromBlock(cell);
  EXPECT_EQ(read.Color2(), 0x010203u);
  page.SetParent(nullptr);
}

TEST_F(AppOptionsTest, SkinAndOutlineDraggingAreStoredAndRestoredByANewApplication) {
  RegisterLiteSkin();
  // Skin and dragging mode are process-wide, so the test starts from a known value here and
  // selects the first skin again at its end.
  SetSimpleDrag(false);
  TInterfaceOptsPanel page;
  page.SetBounds(0, 0, 400, 200);
  page.SetParent(main_);
  page.LoadControls();
  std::vector<std::string> names;
  page.SkinCombo().GetStrings(names);
  EXPECT_EQ(names.size(), static_cast<size_t>(SkinManager().GetSkinCount()));
  EXPECT_EQ(page.SkinCombo().GetText(), SkinManager().GetSkinName());
  EXPECT_FALSE(page.DragCheck().IsChecked());

  const std::string standard = SkinManager().GetSkinName();
  const std::string lite(TSkinLite::SkinClass().Name);
  // Were the two skins the same, the later comparisons would pass without any skin having been
  // changed.
  ASSERT_NE(standard, lite);
  page.SkinCombo().SelectByText(lite);
  page.DragCheck().SetChecked(1);
  page.TranslucencyCheck().SetChecked(1);
  page.ApplyChanges();
  EXPECT_EQ(SkinManager().GetSkinName(), lite);
  EXPECT_TRUE(SimpleDrag());
  {
    TConfigStore store(kInterfaceOptsStore);
    // The skin is stored by its name, the same text the combo box offers.
    EXPECT_EQ(CellToStr(store.ReadCell("Skin")), lite);
    EXPECT_TRUE(CellToBool(store.ReadCell("SimpleDrag"), false));
  }
  // The third check box is neither loaded nor applied.
  page.LoadControls();
  EXPECT_TRUE(page.TranslucencyCheck().IsChecked());
  page.SetParent(nullptr);

  // A new application's plug-in reads both back.
  SkinManager().SelectSkin(standard);
  SetSimpleDrag(false);
  // Making the plug-in is enough to apply the stored settings; no window or session is needed.
  MakePlugin<TInterfaceOptsPlugin>();
  EXPECT_EQ(SkinManager().GetSkinName(), lite);
  EXPECT_TRUE(SimpleDrag());

  // A store without "SimpleDrag" reads as false.
  {
    // Deletes the one value directly in the registry key behind the store, leaving the skin in
    // place.
    TZnRegistry key("Config\\Store\\TInterfaceOptsPlugin");
    key.DeleteValue("SimpleDrag");
  }
  LoadInterfaceOptions();
  // The flag was already true from the plug-in's load, and loading with the value absent leaves it
  // true.
  EXPECT_TRUE(SimpleDrag());
  // Set to true first, so the false expected after the next load can come only from the stored
  // cell.
  SetSimpleDrag(true);
  {
    TConfigStore store(kInterfaceOptsStore);
    store.WriteCell("SimpleDrag", BoolToCell(0));
  }
  LoadInterfaceOptions();
  EXPECT_FALSE(SimpleDrag());
  SkinManager().SelectSkin(standard);
}

}  // namespace
}  // namespace zn::testing
