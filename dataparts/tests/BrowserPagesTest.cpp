// The browser's pages: the start page's tiles and their clicks, the access roles with
// the creation of a role, and the data page's object with its attributes as read through
// the client session's data source.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnEditCtrls.h"
#include "controls/lists/ZnTree.h"
#include "controls/platform/Messages.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "dataparts/tests/BrowserFixture.h"
#include "foundation/Errors.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn::testing {
namespace {

// --- Start page ---------------------------------------------------------------------------

class StartPageTest : public BrowserTest {
 protected:
  // The tile buttons of the page, in order.
  static std::vector<TZnButton*> Tiles(TControl* page) {
    // Looks at direct children only and keeps their order, so an index here matches the tile's
    // place on the page. Caption labels are passed over, and a null page or one that is no window
    // control gives an empty list.
    std::vector<TZnButton*> tiles;
    auto* panel = dynamic_cast<TWinControl*>(page);
    for (int32_t i = 0; panel != nullptr && i < panel->ControlCount(); ++i)
      if (auto* button = dynamic_cast<TZnButton*>(panel->Controls(i))) tiles.push_back(button);
    return tiles;
  }
};

TEST_F(StartPageTest, FourTilesLinkTheMainPages) {
  TBrowserWindow* window = WindowOn("start:x");
  EXPECT_EQ(TabButton(*window, 0).Text().Text(), "Стартовая страница"_cp) << "parameters are ignored";
  auto* page = dynamic_cast<TZnPanel*>(PageOf(*window));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->Color(), static_cast<TColor>(0xFFFFFF));
  EXPECT_EQ(page->SkinType(), 1);
  EXPECT_EQ(page->Frame(), fsSunken);
  EXPECT_EQ(page->FrameWidth(), 1);
  EXPECT_NE(page->Options() & opFullRepaint, 0u);
  ASSERT_NE(page->OwnLayout(), nullptr);
  EXPECT_EQ(page->OwnLayout()->Kind(), lkGrid);

  struct TTile {
    const char* Image;
    const char* Caption;
    const char* Address;
  };
  // The captions are UTF-8 here and are converted to the code page where they are compared. The
  // third tile leads back to the start page itself.
  const std::vector<TTile> expected = {{"ds", "Данные", "data:1"},
                                       {"colors", "Схемы объектной модели", "omscheme:"},
                                       {"classes", "Классы", "start:"},
                                       {"accessuser:::::password", "Права доступа", "omaccess:"}};
  const std::vector<TZnButton*> tiles = Tiles(page);
  // A fatal check, because the loop below uses the tile's index to read the expected row.
  ASSERT_EQ(tiles.size(), expected.size());
  for (size_t i = 0; i < tiles.size(); ++i) {
    SCOPED_TRACE(expected[i].Address);
    TZnButton& tile = *tiles[i];
    EXPECT_EQ(tile.Image().ImageName(), expected[i].Image);
    EXPECT_EQ(tile.Image().Border(), 5);
    // The button carries only its picture; the caption is a separate label, and the address shows
    // as the hint.
    EXPECT_TRUE(tile.Text().Text().empty());
    EXPECT_EQ(tile.Hint(), expected[i].Address);
    EXPECT_TRUE(tile.ShowHint());
    EXPECT_TRUE(tile.Flat());
    EXPECT_EQ(tile.Color(), static_cast<TColor>(0xFFFFFF));
    // The wanted size and the size after layout are checked apart: the first is what the tile asks
    // for, the second what the grid gave it.
    EXPECT_EQ(tile.GetLayoutSize(), (TSize{80, 80}));
    EXPECT_EQ(tile.WidthMode(), 2);
    EXPECT_EQ(tile.HeightMode(), 2);
    EXPECT_EQ(tile.Width(), 80);
    EXPECT_EQ(tile.Height(), 80);
    // The caption stands under the tile in the same column.
    TZnLayout* column = tile.Layout();
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->Kind(), lkColumn);
    // Two items in the column, the tile first, so the label is item 1.
    ASSERT_EQ(column->GetCount(), 2);
    auto* label = dynamic_cast<TZnImagePanel*>(column->GetItem(1).Panel);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->Text().Text(), Utf8ToCp1251(expected[i].Caption));
    EXPECT_EQ(label->Text().TextStyle(), 18);
    EXPECT_GE(label->Top(), tile.Top() + tile.Height());
  }
  Dump(Desktop(), "browser-start-page");
  // The window is deleted by hand before TearDown resets the plug-in it was built on.
  delete window;
}

TEST_F(StartPageTest, ALeftClickOpensTheTileInTheSameTabAfterTheClick) {
  TBrowserWindow* window = WindowOn("start:");
  // Index 1 is the tile for "omscheme:" in the order checked by the test above.
  TZnButton* schemes = Tiles(PageOf(*window))[1];
  Click(*schemes, 40, 40);
  // The loop has to run before the result is looked at, since the tile is opened after the click
  // has been handled. The tile pointer is not used again, as the tab has moved to another page by
  // then.
  Pump();
  EXPECT_EQ(window->TabPageCount(), 1);
  // The address enters the history although its page could not be shown.
  EXPECT_EQ(Tab(*window).History, (std::vector<std::string>{"start:", "omscheme:"}));
  EXPECT_EQ(TabButton(*window, 0).Text().Text(), "Ошибка"_cp) << "no provider of the scheme view here";
  // The failure appears as the tab's error page and is not reported as an application error.
  EXPECT_TRUE(Errors.empty());
  delete window;
}

TEST_F(StartPageTest, ARightClickWithoutModifierKeysShowsTheLinkMenu) {
  TBrowserWindow* window = WindowOn("start:");
  TBrowserCustom* provider = Tab(*window).Provider();
  TZnButton* data = Tiles(PageOf(*window))[0];
  struct TCase {
    uint8_t Shift;
    bool Shown;
  };
  for (const TCase& c : {TCase{ssCtrl, false}, TCase{ssShift, false}, TCase{0, true}}) {
    SCOPED_TRACE(c.Shift);
    bool shown = false;
    TPoint at{};
    // The menu is looked at from an idle action while it is still open; after the click returns it
    // may be gone. The action notes whether and where it shows, then queues Escape to close it, so
    // that the click can finish.
    Backend().AddIdleAction([&] {
      shown = provider->LinkMenu() != nullptr && provider->LinkMenu()->IsShowing();
      if (shown) at = TPoint{GetWindowRect(provider->LinkMenu()->Window()).Left,
                             GetWindowRect(provider->LinkMenu()->Window()).Top};
      Backend().QueueKey(VK_ESCAPE);
    });
    // Button 1 is the right one. The modifier state goes with the click, so Ctrl and Shift must
    // each suppress the menu and 0 must bring it up.
    Click(*data, 30, 20, 1, c.Shift);
    Pump();
    EXPECT_EQ(shown, c.Shown);
    if (c.Shown) {
      EXPECT_EQ(provider->LinkAddress, "data:1");
      // The menu's top left corner has to match the tile's point (30, 20) turned into screen
      // coordinates.
      EXPECT_EQ(at, ScreenOf(*data, 30, 20)) << "at the click's screen point";
    }
  }
  EXPECT_EQ(Tab(*window).History, (std::vector<std::string>{"start:"})) << "a right click opens nothing";
  delete window;
}

// --- Access roles -------------------------------------------------------------------------

class RolesPageTest : public BrowserTest {
 protected:
  // Collects the item texts in tree order and checks on the way that each item has the role
  // picture.
  static std::vector<std::string> RoleItems(TBrowserOMRoles& provider) {
    std::vector<std::string> names;
    TZnTreeItemList& items = provider.RolesTree()->Items();
    for (int32_t i = 0; i < items.Count(); ++i) {
      auto* item = dynamic_cast<TZnTreeItem*>(items.GetItem(i));
      EXPECT_EQ(item->GetImage().ImageName(), "accessuser:::::password");
      names.push_back(item->GetText().Text());
    }
    return names;
  }
  std::vector<std::string> DeclaredRoles() const {
    std::vector<std::string> names;
    TDeclRoles& roles = global_->GetDeclaration()->Roles();
    // Declared roles are numbered from 1, unlike the tree items, which count from 0. Deleted roles
    // stay in the declaration and are left out here.
    for (int32_t i = 1; i <= roles.Count(); ++i)
      if (!roles.GetRole(i)->isDeleted) names.push_back(roles.GetRole(i)->Name);
    return names;
  }
};

TEST_F(RolesPageTest, TheRolesThatAreNotDeletedAreListed) {
  TBrowserWindow* window = WindowOn("omaccess:");
  auto* provider = dynamic_cast<TBrowserOMRoles*>(Tab(*window).Provider());
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(TabButton(*window, 0).Text().Text(), "Права доступа"_cp);
  EXPECT_EQ(TabButton(*window, 0).Image().ImageName(), "accessuser");
  // The model holds two roles, but the second is marked deleted, so one item remains.
  EXPECT_EQ(RoleItems(*provider), (std::vector<std::string>{"Кладовщик"_cp}));
  EXPECT_EQ(provider->AddRoleAction().Caption(), "Добавить роль"_cp);
  EXPECT_EQ(provider->AddRoleAction().ImageName(), "accessuser:::::add");

  // Filling again keeps the items of the roles still there and drops the others.
  TZnCustomTreeItem* kept = provider->RolesTree()->Items().GetItem(0);
  // The declaration is changed directly, outside any metadata change, so the list stays as it was
  // until FillRoles is called.
  global_->GetDeclaration()->Roles().GetRole(1)->Name = "Старший кладовщик"_cp;
  global_->GetDeclaration()->Roles().GetRole(2)->SetDeleted(false);
  provider->FillRoles();
  EXPECT_EQ(RoleItems(*provider), (std::vector<std::string>{"Старший кладовщик"_cp, "Уволенный"_cp}));
  // The same item object stands for the renamed role, so items are matched by something other than
  // their text.
  EXPECT_EQ(provider->RolesTree()->Items().GetItem(0), kept);
  global_->GetDeclaration()->Roles().GetRole(1)->SetDeleted(true);
  provider->FillRoles();
  EXPECT_EQ(RoleItems(*provider), (std::vector<std::string>{"Уволенный"_cp}));

  // A parameter is an error for this page, whereas the start page ignores one.
  Tab(*window).Navigate("omaccess:x");
  EXPECT_EQ(TabButton(*window, 0).Text().Text(), "Ошибка"_cp);
  delete window;
}

TEST_F(RolesPageTest, ANewRoleIsMadeInOneChangeAndShownAfterRefresh) {
  TBrowserWindow* window = WindowOn("omaccess:");
  auto* provider = dynamic_cast<TBrowserOMRoles*>(Tab(*window).Provider());
  ASSERT_NE(provider, nullptr);
  // Saves are compared as a difference, so whatever the fixture's setup counted does not matter.
  const int32_t saves = model_.Keeper().Saves;
  // The dialog is not modal: AddRole returns with it open, and the test drives it through its
  // pointer.
  TOMRolePropPanel* dialog = provider->AddRole();
  Pump();
  // The provider owns the dialog, but it is placed beside the browser window, under the same
  // parent.
  EXPECT_EQ(dialog->Owner(), provider);
  EXPECT_EQ(dialog->Parent(), window->Parent());
  EXPECT_TRUE(dialog->Visible());
  EXPECT_FALSE(dialog->IsModal());
  EXPECT_EQ(dialog->GetCaption()->Text(), "Создание роли доступа"_cp);
  EXPECT_EQ(dialog->GetIcon()->ImageName(), "accessuser:::::password");
  ASSERT_NE(CaptionLabelOf(dialog->NameEdit()), nullptr);
  EXPECT_EQ(CaptionLabelOf(dialog->NameEdit())->Text().Text(), "Имя"_cp);
  EXPECT_EQ(dialog->Buttons(), dbOk | dbCancel);
  EXPECT_GE(dialog->Height(), dialog->NameEdit().Top() + dialog->NameEdit().Height()) << "fitted to the edit";
  Pump();
  Pump();
  Dump(*dialog, "browser-new-role-dialog");

  dialog->NameEdit().Text().SetText("Ревизор"_cp);
  // Applies the dialog directly instead of pressing its button, so the creation is tested without
  // the closing of the dialog.
  dialog->ApplyChanges();
  EXPECT_EQ(DeclaredRoles(), (std::vector<std::string>{"Кладовщик"_cp, "Ревизор"_cp}));
  EXPECT_EQ(model_.Keeper().Saves, saves + 1) << "one metadata change";
  EXPECT_EQ(global_->MetaChangeDepth(), 0);
  EXPECT_EQ(RoleItems(*provider), (std::vector<std::string>{"Кладовщик"_cp})) << "the page waits for a refresh";

  Tab(*window).RefreshAction().Execute();
  // The provider is fetched again after the refresh instead of trusting the old pointer.
  auto* refreshed = dynamic_cast<TBrowserOMRoles*>(Tab(*window).Provider());
  ASSERT_NE(refreshed, nullptr);
  EXPECT_EQ(RoleItems(*refreshed), (std::vector<std::string>{"Кладовщик"_cp, "Ревизор"_cp}));
  delete window;
}

TEST_F(RolesPageTest, AFailedCreationLeavesTheMetadataAsItWas) {
  TBrowserWindow* window = WindowOn("omaccess:");
  auto* provider = dynamic_cast<TBrowserOMRoles*>(Tab(*window).Provider());
  ASSERT_NE(provider, nullptr);
  // A reference without its other side fails the checks of the commit, which rolls the
  // whole change back.
  AddReferenceAttr();
  // Counted after the stray attribute was added, so any later difference comes from the dialog
  // alone.
  const int32_t saves = model_.Keeper().Saves;
  TOMRolePropPanel* dialog = provider->AddRole();
  dialog->NameEdit().Text().SetText("Ревизор"_cp);
  // The commit's error passes out of ApplyChanges to its caller. The checks that follow then prove
  // that no change is left open, no alteration is held and nothing was saved.
  EXPECT_EQ(test::ErrorOf([&] { dialog->ApplyChanges(); }), "Оппозитный атрибут не получен"_cp);
  EXPECT_EQ(global_->MetaChangeDepth(), 0);
  EXPECT_FALSE(model_.Constructor().HoldsAlteration());
  EXPECT_EQ(DeclaredRoles(), (std::vector<std::string>{"Кладовщик"_cp}));
  EXPECT_EQ(model_.Keeper().Saves, saves);

  // The rollback took the stray reference with it: the next attempt succeeds.
  dialog->ApplyChanges();
  // The dialog still holds the typed name, so the same call is simply repeated. The reference was
  // never put into the keeper, and the rollback brings back the model stored by the fixture, which
  // lacks it.
  EXPECT_EQ(DeclaredRoles(), (std::vector<std::string>{"Кладовщик"_cp, "Ревизор"_cp}));
  delete window;
}

// --- Data page ----------------------------------------------------------------------------

class DataPageTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    AddReferenceAttr();
    ServedSession();
    TypeAnswer = GoodsIdt();
  }
  static TBrowserData* DataProvider(TBrowserWindow& window) {
    // Null when the tab shows some other provider, such as after a failed navigation.
    return dynamic_cast<TBrowserData*>(Tab(window).Provider());
  }
  static std::vector<std::string> Rows(TZnTreeItem& root) {
    std::vector<std::string> rows;
    for (int32_t i = 0; i < root.GetCount(); ++i) {
      auto* item = dynamic_cast<TZnTreeItem*>(root.Children().GetItem(i));
      std::string row = item->GetText().Text();
      // The value in column 1 is added only where the item has one, so an empty value still leaves
      // the separator while a reference row has none.
      if (TZnItemValue* value = dynamic_cast<TZnItemValue*>(item->FindValue(1))) row += " | " + value->GetText().Text();
      rows.push_back(row);
    }
    return rows;
  }
  int32_t ScriptCalls() const {
    int32_t n = 0;
    // Sent also records the other commands of the sources, so only the script calls are counted.
    for (const TSentCommand& c : Sent) n += c.Code == kDSCmdRunScript ? 1 : 0;
    return n;
  }
};

TEST_F(DataPageTest, TheObjectShowsItsTypeAndItsAttributesOnce) {
  TBrowserWindow* window = WindowOn("data:7");
  TBrowserData* provider = DataProvider(*window);
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(TabButton(*window, 0).Text().Text(), "Данные"_cp);
  EXPECT_EQ(TabButton(*window, 0).Image().ImageName(), "ds");

  // One script call, with the object's data address as its parameter.
  ASSERT_EQ(ScriptCalls(), 1);
  // The type script is the first command of all, sent before anything else is asked of the source.
  const TSentCommand& call = Sent[0];
  EXPECT_EQ(call.Code, 26);
  EXPECT_EQ(call.Script, "use db; transread(get(%{1}, $PARAM))");
  EXPECT_EQ(call.Param, TAtomDataAddr::CreateIdo(7)->GetAsString());

  ASSERT_EQ(provider->ObjectTree()->Items().Count(), 1);
  auto* root = dynamic_cast<TZnTreeItem*>(provider->ObjectTree()->Items().GetItem(0));
  // The text is built from the type's name, its number in square brackets and the object's id from
  // the address, here 7.
  EXPECT_EQ(root->GetText().Text(), "Товар"_cp + "[" + std::to_string(GoodsIdt()) + "] (7)");
  EXPECT_TRUE(root->GetHasChildren());
  EXPECT_NE(root->GetImage().GetImage(), nullptr) << "the type's icon";
  TItemManager* manager = provider->Manager();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->ObjectTypeId, GoodsIdt());
  // Opening the page finds out the type only; the attributes wait for the first expansion.
  EXPECT_FALSE(manager->AttrFilled);

  root->SetExpanded(true);
  Pump();
  // The live attributes in order: atoms with "id. name" and their value, the object
  // attributes as "? (id)" without one.
  // Without a current object in the stand-in's selection every value is emptied.
  const std::vector<std::string> expected = {"1. Наименование | "_cp, "2. Цена | 0"_cp, "? (3)"};
  EXPECT_EQ(Rows(*root), expected);
  EXPECT_TRUE(manager->AttrFilled);
  EXPECT_EQ(manager->DataSource()->GetColumns().Count() > 0, true);

  // Collapsing keeps the rows already made, and the second expansion must neither double them nor
  // run the script again.
  root->SetExpanded(false);
  root->SetExpanded(true);
  Pump();
  EXPECT_EQ(Rows(*root), expected) << "a second expansion adds nothing";
  EXPECT_EQ(ScriptCalls(), 1);
  Dump(Desktop(), "browser-data");
  delete window;
}

TEST_F(DataPageTest, AWrongParameterOrAFailedScriptShowsTheErrorPage) {
  struct TCase {
    const char* Address;
    const char* ScriptError;
    int32_t Calls;
  };
  TBrowserWindow* window = WindowOn("start:");
  // The first three addresses carry no single whole number and are refused before the server is
  // asked, so no call is counted. The last one is well formed and fails in the script, after one
  // call.
  for (const TCase& c : {TCase{"data:x", "", 0}, TCase{"data:", "", 0}, TCase{"data:1 2", "", 0},
                         TCase{"data:7", "нет такого объекта", 1}}) {
    SCOPED_TRACE(c.Address);
    // Cleared for each address, so that the count covers this navigation alone.
    Sent.clear();
    ScriptError = Utf8ToCp1251(c.ScriptError);
    Tab(*window).Navigate(c.Address);
    EXPECT_EQ(TabButton(*window, 0).Text().Text(), "Ошибка"_cp);
    EXPECT_EQ(ScriptCalls(), c.Calls);
  }
  ScriptError.clear();
  // After the last failure the tab holds no data provider, and the error went to the page without
  // being reported to the application.
  EXPECT_EQ(dynamic_cast<TBrowserData*>(Tab(*window).Provider()), nullptr);
  EXPECT_TRUE(Errors.empty());
  delete window;
}

}  // namespace
}  // namespace zn::testing
