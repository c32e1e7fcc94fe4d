/*
 * Drives the picture library dialog, its grid, the statistics window, the extended import dialog
 * and the six-slot selector on a test desktop, and checks what they show, store and write. The
 * base fixture registers and fills stores 2 and 3 and answers file choosers from a queue, so
 * answers must be queued before the call that asks. For a modal run, During is given a callback
 * before the blocking call; the callback works on the live panel, copies what it sees into locals
 * and closes it, and the checks follow afterwards. Backend().Advance moves the timers and Pump
 * handles waiting events, so both must run before results are read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/forms/ZnFileDialogs.h"
#include "controls/forms/tests/DialogFixture.h"
#include "controls/images/Cache.h"
#include "controls/images/ZnImageDialog.h"
#include "controls/images/ZnImageStore.h"
#include "controls/images/ZnStandartSkin.h"
#include "controls/images/tests/ImageFixture.h"
#include "controls/lists/ZnAction.h"
#include "controls/lists/ZnTree.h"
#include "controls/platform/Timers.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "foundation/ConfigStore.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "store/blobs/ImageCodecs.h"
#include "store/blobs/tests/ImageTestSupport.h"

namespace zn::testing {
namespace {

using test::SolidCell;

// The four bytes added are the cell's header before its data, so comparing two results compares
// type and size as well as content. The cell stays the caller's.
std::vector<uint8_t> CellBytes(PCell cell) {
  const auto* p = static_cast<const uint8_t*>(cell);
  return std::vector<uint8_t>(p, p + CellGetDataSize(cell) + 4);
}

// The dialogs over a registry of their own with store 2 (folders "a" and "a\b") and
// store 3 registered, the file dialogs answered by the scripted service.
class ImageDialogTest : public DialogTestOn<StoredFormTest> {
 protected:
  void SetUp() override {
    DialogTestOn<StoredFormTest>::SetUp();
    // Read after the base SetUp has run, since files made through File are placed relative to this
    // folder.
    base_ = GetCurrentDir();  // the fixture's own folder
    // Group boxes need the tools of a real skin.
    SkinManager().SetSkin(std::make_unique<TSkinStandart>());
    ImageMan()->RegisterStore(
        std::make_unique<TImageRegStore>("Системные иконы"_cp, "TestSys", "sys"), 2);
    ImageMan()->RegisterStore(std::make_unique<TImageRegStore>("Коллекция"_cp, "TestCol", "col"),
                              3);
    // The parent folder comes before its child. The order of the pictures below counts too: red
    // before green is what the grid tests expect as index 0 and 1.
    Store(2).CreateFolder("a");
    Store(2).CreateFolder("a\\b");
    Put(2, "a\\red", SolidCell(8, 8, 0xFFFF0000));
    Put(2, "a\\green", SolidCell(8, 4, 0xFF00FF00));
    Put(2, "a\\b\\blue", SolidCell(8, 8, 0xFF0000FF));
    Put(3, "col1", SolidCell(16, 16, 0xFF808080));
    scripted_ = std::make_unique<TZnScriptedDialogs>();
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: the scripted service goes while the rest of the
    // fixture still stands.
    scripted_.reset();
    DialogTestOn<StoredFormTest>::TearDown();
  }

  TImageCustomStore& Store(int32_t index) { return *ImageMan()->Stores(index); }
  // Takes the cell over and frees it after writing, so callers pass a fresh cell. A cell still
  // held by a TCellPtr must not be passed, or it would be freed twice.
  void Put(int32_t store, const std::string& path, PCell cell) {
    TCellPtr owned(cell);
    Store(store).WriteImage(owned.get(), path);
  }
  // A null result and an exception both count as missing, so a true answer means that the entry
  // could really be read.
  bool Exists(int32_t store, const std::string& path) {
    try {
      TCellPtr cell(Store(store).ReadImage(path));
      return cell != nullptr;
    } catch (const std::exception&) {
      return false;  // the store refuses a missing entry
    }
  }
  std::string File(const std::string& name) const { return base_ + "/" + name; }
  TZnScriptedDialogs& Scripted() { return *scripted_; }

  // A dialog shown without a modal run, over the stores of the filter (none: all).
  TZnImageDialog* Browse(std::vector<int32_t> stores = {}) {
    // The caller must delete the result. The stores are added before Show so that the dialog opens
    // with its filter complete, and Pump lets it finish opening.
    auto* d = new TZnImageDialog();
    d->SetParent(&Desktop());
    for (int32_t s : stores) d->AddStore(s);
    d->Show();
    Pump();
    return d;
  }
  // Finds a store's top-level item by asking the dialog, so tests do not rely on the order of the
  // roots. Gives null when the filter left the store out.
  TZnCustomTreeItem* Root(TZnImageDialog& d, int32_t store) {
    for (int32_t i = 0; i < d.Tree().Items().Count(); ++i)
      if (d.StoreIndexOf(*d.Tree().Items().GetItem(i)) == store) return d.Tree().Items().GetItem(i);
    return nullptr;
  }
  std::vector<std::string> GridNames(TZnImageDialog& d) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < d.Grid().ItemCount(); ++i) names.push_back(d.Grid().Items(i).Info.Name);
    return names;
  }

 private:
  std::string base_;
  std::unique_ptr<TZnScriptedDialogs> scripted_;
};

// --- Library dialog: construction -------------------------------------------------------

TEST_F(ImageDialogTest, ActionsStandOnTheToolBarInOrderWithTheirTexts) {
  TZnImageDialog d;
  struct Row {
    const char* image;
    std::string caption, hint, category;
  };
  // The rows stand in the order of Actions(), so moving an action means moving its row. In an
  // image name colons separate positions: five of them leave positions 2 to 5 empty and put the
  // second picture in position 6.
  const Row rows[7] = {
      {"image", "Простой импорт"_cp, "Простой импорт"_cp, "Импорт"_cp},
      {"image:::::idea", "Импорт"_cp, "Импорт"_cp, "Импорт"_cp},
      {"image:::::place", "Экспорт"_cp, "Экспорт"_cp, "Экспорт"_cp},
      {"folder:::::add", "Создать папку"_cp, "Создать папку"_cp, "Папки"_cp},
      {"folder:::::delete", "Удалить папку"_cp, "Удалить папку"_cp, "Папки"_cp},
      {"image:::::delete", "Удалить изображение"_cp, "Удалить изображение"_cp, "Изображения"_cp},
      {"res>help", "Показать статистику"_cp, "Статистика"_cp, "Статистика"_cp},
  };
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    TZnAction& a = *d.Actions()[i];
    EXPECT_EQ(a.ImageName(), rows[i].image);
    EXPECT_EQ(a.Caption(), rows[i].caption);
    EXPECT_EQ(a.Hint(), rows[i].hint);
    EXPECT_EQ(a.Category(), rows[i].category);
  }
  EXPECT_EQ(d.GetCaption()->Text(), "Изображения"_cp);
  EXPECT_EQ(d.Width(), 640);
  EXPECT_EQ(d.Height(), 480);
}

TEST_F(ImageDialogTest, BrowsingShowsOnlyCloseAndAModalRunListsTheFilteredStores) {
  TZnImageDialog* browse = Browse();
  EXPECT_FALSE(browse->OkAction().Visible());
  EXPECT_FALSE(browse->OkAction().Enabled());
  EXPECT_EQ(browse->CancelAction().Caption(), "Закрыть"_cp);
  // Deleted before the modal part, so that a single dialog of this type is alive when LivePanel
  // looks for one.
  delete browse;

  std::vector<std::string> roots;
  std::string name;
  bool okShown = false;
  // Runs while Execute below is blocking. What it sees is copied into locals because the checks
  // come after the run, and the click on Cancel is what lets Execute return.
  During([&] {
    auto* d = LivePanel<TZnImageDialog>();
    for (int32_t i = 0; i < d->Tree().Items().Count(); ++i)
      roots.push_back(static_cast<TZnTreeItem*>(d->Tree().Items().GetItem(i))->GetText().Text());
    name = d->Name();
    okShown = d->OkAction().Visible() && d->CancelButton().Visible();
    ClickButton(d->CancelButton());
  });
  auto d = std::make_unique<TZnImageDialog>();
  d->SetParent(&Desktop());
  d->AddStore(3);
  d->AddStore(4);  // not registered: skipped
  EXPECT_FALSE(d->Execute());
  EXPECT_EQ(roots, (std::vector<std::string>{"Коллекция"_cp}));
  // The name is made from the filter as given, so store 4 is part of it although it has no root in
  // the tree. The settings are kept under the same kind of name, one set per filter.
  EXPECT_EQ(name, "TZnImageDialog_3_4");
  EXPECT_TRUE(okShown);
}

// --- Tree and grid --------------------------------------------------------------------

TEST_F(ImageDialogTest, TheTreeHoldsTheStoresFoldersExpandedWithBackslashPaths) {
  std::unique_ptr<TZnImageDialog> d(Browse({1, 2, 3}));
  TZnCustomTreeItem* root = Root(*d, 2);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(static_cast<TZnTreeItem*>(root)->GetText().Text(), "Системные иконы"_cp);
  ASSERT_EQ(root->GetCount(), 1);
  TZnCustomTreeItem* a = root->Children().GetItem(0);
  ASSERT_EQ(a->GetCount(), 1);
  TZnCustomTreeItem* b = a->Children().GetItem(0);
  EXPECT_TRUE(root->Expanded());
  EXPECT_TRUE(a->Expanded());
  // The root's path is the empty string, and SelectFolder(2, "") below uses the same form to go
  // back to the root.
  EXPECT_EQ(d->FolderPathOf(*root), "");
  EXPECT_EQ(d->FolderPathOf(*a), "a");
  EXPECT_EQ(d->FolderPathOf(*b), "a\\b");
  EXPECT_EQ(d->StoreIndexOf(*b), 2);

  // Selecting "a" lists its pictures; a folder of the grid gives no item.
  ASSERT_TRUE(d->SelectFolder(2, "a"));
  // Folder "b" also lies in "a" but is not listed, so grid indexes count pictures alone.
  EXPECT_EQ(GridNames(*d), (std::vector<std::string>{"red", "green"}));  // in store order
  d->Grid().SetItemIndex(0);
  Pump();
  Dump(*d, "library-dialog");
  // Folder actions: everything but deleting a root.
  EXPECT_TRUE(d->DeleteFolderAction().Enabled());
  ASSERT_TRUE(d->SelectFolder(2, ""));
  EXPECT_FALSE(d->DeleteFolderAction().Enabled());
  EXPECT_TRUE(d->CreateFolderAction().Enabled());
}

// Tests the grid by itself on a form. A second field holds the focus at the start, so that the
// grid's own reaction to gaining it can be seen.
class ImageGridTest : public ImageDialogTest {
 protected:
  void SetUp() override {
    ImageDialogTest::SetUp();
    form_ = MakeForm<TZnForm>(TRect{0, 0, 400, 400});
    grid_ = new TZnImageList(form_);
    grid_->SetParent(form_);
    // The outer width is 202 because the frame takes one pixel on each side.
    grid_->SetBounds(10, 10, 202, 300);  // 200 inside the frame
    other_ = Field(*form_, TRect{250, 10, 300, 30});
    form_->Show();
    Application().SetActive(true);
    other_->SetFocus();
    Pump();
  }
  // The items are added in one update block, and Pump then lets the layout settle before sizes and
  // columns are read.
  void Fill(int32_t count) {
    grid_->BeginUpdate();
    for (int32_t i = 0; i < count; ++i) grid_->AddItem();
    grid_->EndUpdate();
    Pump();
  }
  TZnForm* form_ = nullptr;
  TZnImageList* grid_ = nullptr;
  TZnPanel* other_ = nullptr;
};

TEST_F(ImageGridTest, ColumnsAndContentHeightFollowTheWidth) {
  Fill(100);
  // The client 200 wide beside the vertical bar that 100 pictures need.
  const TRect inner = grid_->ClientPanel().GetInnerRect();
  // Widens the grid by whatever the frame and bar take, without assuming their size: an inner
  // width of 183 would add 17. The check below confirms that 200 was reached.
  grid_->SetBounds(10, 10, grid_->Width() + 200 - (inner.Right - inner.Left), 300);
  Pump();
  ASSERT_EQ(grid_->ClientPanel().GetInnerRect().Right - grid_->ClientPanel().GetInnerRect().Left,
            200);
  // A cell is 40 pixels wide and high: 200 / 40 gives 5 columns, and 100 pictures make 20 rows of
  // 40, or 800. With a single column the same pictures need 100 rows, or 4000.
  EXPECT_EQ(grid_->ColumnCount(), 5);
  EXPECT_EQ(grid_->ContentHeight(), 800);
  grid_->SetBounds(10, 10, 30, 300);  // narrower than a cell: still one column
  Pump();
  EXPECT_EQ(grid_->ColumnCount(), 1);
  EXPECT_EQ(grid_->ContentHeight(), 4000);
}

TEST_F(ImageGridTest, ArrowKeysMoveByCellsAndRowsClampedToTheItems) {
  Fill(12);  // 5 columns: rows of 5, 5, 2
  grid_->SetFocus();
  Pump();
  EXPECT_TRUE(grid_->Focused());
  EXPECT_EQ(form_->ActiveControl(), grid_);
  EXPECT_EQ(grid_->ItemIndex(), 0);  // focus with nothing selected selects the first
  struct Case {
    int32_t from;
    uint16_t key;
    int32_t to;
  };
  // Left and right move by 1, up and down by the 5 columns, and the result is limited to 0..11.
  // Down from 8 would be 13 and stops at 11; up from 2 would be -3 and stops at 0. Left from 6
  // gives 5, and right from 3 or 4 would simply run on into the next row.
  const Case cases[] = {
      {0, VK_LEFT, 0},   {0, VK_RIGHT, 1}, {11, VK_RIGHT, 11}, {3, VK_DOWN, 8}, {8, VK_DOWN, 11},
      {11, VK_DOWN, 11}, {7, VK_UP, 2},    {2, VK_UP, 0},      {6, VK_LEFT, 5},
  };
  for (const Case& c : cases) {
    grid_->SetItemIndex(c.from);
    Key(c.key);
    EXPECT_EQ(grid_->ItemIndex(), c.to) << c.from << " key " << c.key;
  }
}

TEST_F(ImageGridTest, APressSelectsTheCellUnderItAndOutsideTheItemsNothing) {
  Fill(7);
  std::vector<int32_t> changes;
  grid_->OnChange = [&](TZnImageList& g) { changes.push_back(g.ItemIndex()); };
  // Item 6 is the second cell of the second row and the last of the seven.
  const TRect cell = grid_->CellRect(6);
  Click(grid_->ClientPanel(), cell.Left + 5, cell.Top + 5);
  EXPECT_EQ(grid_->ItemIndex(), 6);
  // Time passes between the two presses, so that they are not taken together as a double click.
  Backend().Advance(1000);
  // 45 pixels from the left edge of a 40 pixel cell is 5 pixels into the next one. That would be
  // item 7, which does not exist, so the selection is cleared and not moved to the nearest item.
  Click(grid_->ClientPanel(), cell.Left + 45, cell.Top + 5);  // beyond the last item
  EXPECT_EQ(grid_->ItemIndex(), -1);
  // The first press gives the focus, which selects the first item, then its cell.
  EXPECT_EQ(changes, (std::vector<int32_t>{0, 6, -1}));
  EXPECT_EQ(grid_->IndexAt(TPoint{-1, 5}), -1);
}

TEST_F(ImageDialogTest, GridEntriesGetTheirStoreAddressOrLayeredImage) {
  // A layered-image entry and one of another type beside the pictures.
  TZnImage layered;
  // The layered entry holds two store addresses, not pixels. Put then frees the cell that
  // SaveToCell made.
  layered.BasePart().SetAddress(MakeImageAddress(2, "a\\red"));
  layered.AddPart().SetAddress(MakeImageAddress(2, "a\\green"));
  Put(2, "a\\layered", layered.SaveToCell());
  Put(2, "a\\text", StrToCell("не картинка"_cp));
  std::unique_ptr<TZnImageDialog> d(Browse({2}));
  ASSERT_TRUE(d->SelectFolder(2, "a"));
  ASSERT_EQ(GridNames(*d), (std::vector<std::string>{"red", "green", "layered", "text"}));
  // A plain picture is shown through its address in the store, a layered entry with its own two
  // parts. The text entry keeps its name in the list but has an empty image, so not every listed
  // item has a picture.
  EXPECT_EQ(d->Grid().Items(1).Image().BasePart().GetSource().Address,
            MakeImageAddress(2, "a\\green"));
  EXPECT_EQ(d->Grid().Items(2).Image().PartCount(), 2);
  EXPECT_TRUE(d->Grid().Items(3).Image().IsEmpty());
}

// --- Selection, information and preview ------------------------------------------------

TEST_F(ImageDialogTest, SelectionShowsTheInformationAndEnablesOkAndDelete) {
  std::string info;
  bool before = true;
  bool after = false;
  bool deleteAfter = false;
  // A modal run is needed here, because a dialog that is merely shown hides and disables OK.
  During([&] {
    auto* d = LivePanel<TZnImageDialog>();
    d->SelectFolder(1, "");
    before = d->OkAction().Enabled() || d->DeleteImageAction().Enabled();
    // Looks the entry up by name, since its index in the built-in store is not fixed by this test.
    for (int32_t i = 0; i < d->Grid().ItemCount(); ++i)
      if (d->Grid().Items(i).Info.Name == "help") d->Grid().SetItemIndex(i);
    info = d->InfoLine().Text().Text();
    after = d->OkAction().Enabled();
    deleteAfter = d->DeleteImageAction().Enabled();
    ClickButton(d->CancelButton());
  });
  auto d = std::make_unique<TZnImageDialog>();
  d->SetParent(&Desktop());
  d->AddStore(1);
  d->Execute();
  EXPECT_FALSE(before);
  EXPECT_EQ(info, "res>help, 64x64");
  EXPECT_TRUE(after);
  EXPECT_TRUE(deleteAfter);
}

TEST_F(ImageDialogTest, ThePreviewTimerFollowsTheFramesRateAndMode) {
  struct Case {
    const char* name;
    int32_t frames, fps;
    uint8_t mode;
    bool running;
    uint32_t interval;
  };
  // With a rate and mode 1 the interval is 1000 / rate, so 10 gives 100. Mode 0 steps once a
  // second whatever the rate, so 5 still gives 1000 and not 200. A rate of 0 also falls back to
  // 1000, which avoids dividing by it, and a single frame needs no timer.
  const Case cases[] = {
      {"two", 2, 5, 0, true, 1000},
      {"four", 4, 10, 1, true, 100},
      {"one", 1, 10, 1, false, 0},
      {"still", 4, 0, 1, true, 1000},
  };
  for (const Case& c : cases) {
    auto p =
        test::MakePicture(4, 4, c.frames, 0, [](int32_t, int32_t, int32_t) { return 0xFF000000u; });
    p->SetFramesPerSecond(c.fps);
    p->SetAnimationMode(c.mode);
    Put(3, c.name, p->SaveToCell());
  }
  std::unique_ptr<TZnImageDialog> d(Browse({3}));
  ASSERT_TRUE(d->SelectFolder(3, ""));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int32_t i = 0; i < d->Grid().ItemCount(); ++i)
      if (d->Grid().Items(i).Info.Name == c.name) d->Grid().SetItemIndex(i);
    EXPECT_EQ(d->AnimationTimer().Enabled(), c.running);
    // A stopped timer's interval is not compared, so the 0 in the "one" row is a mere filler.
    if (c.running) {
      EXPECT_EQ(d->AnimationTimer().Interval(), c.interval);
    }
  }
}

TEST_F(ImageDialogTest, AReversingPictureRunsForthAndBack) {
  auto p = test::MakePicture(4, 4, 4, 0, [](int32_t, int32_t, int32_t) { return 0xFF000000u; });
  p->SetFramesPerSecond(10);
  p->SetAnimationMode(2);
  Put(3, "rev", p->SaveToCell());
  std::unique_ptr<TZnImageDialog> d(Browse({3}));
  d->SelectFolder(3, "");
  for (int32_t i = 0; i < d->Grid().ItemCount(); ++i)
    if (d->Grid().Items(i).Info.Name == "rev") d->Grid().SetItemIndex(i);
  // The first value is read before time moves. Each step of 100 is one tick at 10 frames a second,
  // and 3 appears once at the turn, so four frames make a cycle of six steps.
  std::vector<int32_t> frames{d->PreviewFrame()};
  for (int i = 0; i < 6; ++i) {
    Backend().Advance(100);
    frames.push_back(d->PreviewFrame());
  }
  EXPECT_EQ(frames, (std::vector<int32_t>{0, 1, 2, 3, 2, 1, 0}));
}

// --- Folder and picture actions --------------------------------------------------------

TEST_F(ImageDialogTest, CreateFolderAsksForTheNameAndACancelCreatesNothing) {
  std::unique_ptr<TZnImageDialog> d(Browse({2}));
  ASSERT_TRUE(d->SelectFolder(2, "a"));
  std::string caption;
  During([&] {
    auto* input = LivePanel<TZnInputDialog>();
    caption = input->GetCaption()->Text();
    ClickButton(input->CancelButton());
  });
  d->CreateFolder();
  EXPECT_EQ(caption, "Введите название папки"_cp);
  EXPECT_FALSE(d->SelectFolder(2, "a\\c"));

  // Selects "a" again so that the new folder's parent does not depend on what the failed selection
  // above left behind.
  d->SelectFolder(2, "a");
  During([&] {
    auto* input = LivePanel<TZnInputDialog>();
    input->Edit().Text().SetText("c");
    ClickButton(input->OkButton());
  });
  d->CreateFolder();
  // The new folder is selected at once. The enumeration below then asks the store itself, so a
  // folder that existed in the tree alone would not pass.
  TZnCustomTreeItem* selected = d->Tree().GetSelected();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(d->FolderPathOf(*selected), "a\\c");
  TImageItemEnumRec rec;
  bool found = false;
  // BeginEnum and EndEnum are a pair over the same record. The loop runs to the end, without
  // stopping at the first hit, so that EndEnum is always reached.
  Store(2).BeginEnum("a", rec);
  while (Store(2).EnumNext(rec)) found = found || (rec.IsFolder && rec.Name == "c");
  Store(2).EndEnum(rec);
  EXPECT_TRUE(found);
}

TEST_F(ImageDialogTest, DeletingAFolderRemovesItUnlessOneOfItsPicturesIsInUse) {
  std::unique_ptr<TZnImageDialog> d(Browse({2}));
  {
    // A layer elsewhere holds "a\b\blue".
    TZnImage held;
    held.BasePart().SetAddress(MakeImageAddress(2, "a\\b\\blue"));
    // Makes the layer take hold of its source, which is what puts the picture in use. The hold
    // ends with held at the close of this scope, and the same deletion then succeeds.
    held.BasePart().EnsureSource();
    ASSERT_TRUE(d->SelectFolder(2, "a\\b"));
    EXPECT_EQ(test::ErrorOf([&] { d->DeleteFolder(); }),
              "Данная папка открыта - удаление невозможно"_cp);
    EXPECT_TRUE(Exists(2, "a\\b\\blue"));
  }
  // Browse runs before reset deletes the old dialog, so the two overlap for a moment. The folder
  // is therefore selected explicitly and not left to the remembered position.
  d.reset(Browse({2}));
  ASSERT_TRUE(d->SelectFolder(2, "a\\b"));
  d->DeleteFolder();  // no question asked
  EXPECT_FALSE(Exists(2, "a\\b\\blue"));
  EXPECT_FALSE(d->SelectFolder(2, "a\\b"));
}

TEST_F(ImageDialogTest, DeleteKeyRemovesThePictureAndCopyWritesItsCellUnchanged) {
  std::unique_ptr<TZnImageDialog> d(Browse({2}));
  ASSERT_TRUE(d->SelectFolder(2, "a"));
  // Copy "red" into "a\b".
  d->Grid().SetItemIndex(0);
  // Fills the copy menu for the current selection, so it must be called again after the selection
  // changes, as at the end of this test.
  d->FillCopyItem();
  ASSERT_TRUE(d->CopyItem().Enabled());
  TMenuItem* copyHere = nullptr;
  // Folders appear as items named after them, and the first entry below each one is the command
  // that copies into that folder. The loop looks for "b" by caption.
  for (int32_t i = 0; i < d->CopyItem().Count(); ++i)
    if (static_cast<TZnMenuItem*>(d->CopyItem().Items(i))->CaptionContainer().Text() == "b")
      copyHere = d->CopyItem().Items(i)->Items(0);
  ASSERT_NE(copyHere, nullptr);
  EXPECT_EQ(static_cast<TZnMenuItem*>(copyHere)->CaptionContainer().Text(), "Копировать сюда"_cp);
  copyHere->Click();
  TCellPtr original(Store(2).ReadImage("a\\red"));
  TCellPtr copy(Store(2).ReadImage("a\\b\\red"));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(CellBytes(copy.get()), CellBytes(original.get()));

  // The key goes to the focused control, so the grid needs the focus first. Index 0 is still
  // "red", which is therefore the picture deleted.
  d->Grid().SetFocus();
  Pump();
  Key(VK_DELETE);
  EXPECT_EQ(GridNames(*d), (std::vector<std::string>{"green"}));
  EXPECT_FALSE(Exists(2, "a\\red"));
  d->Grid().SetItemIndex(-1);
  d->FillCopyItem();
  EXPECT_FALSE(d->CopyItem().Enabled());
}

// --- Import and export -------------------------------------------------------------------

TEST_F(ImageDialogTest, SimpleImportStoresThePicturesAndSkipsAFileThatIsNone) {
  test::WriteBytes(File("p.png"), EncodePng(zn::MakeSurface(6, 3, 10, 20, 30, 255)));
  TCellPtr zni(SolidCell(5, 5, 0xFF123456));
  CellSaveToFile(zni.get(), File("q.zni"));
  test::WriteBytes(File("bad.png"), {'n', 'o', 't'});
  // One answer holds all three files, so the good ones must be stored although the last cannot be
  // read. Entries are named after the files without their extension.
  Scripted().QueueOpen({File("p.png"), File("q.zni"), File("bad.png")});
  std::unique_ptr<TZnImageDialog> d(Browse({2}));
  ASSERT_TRUE(d->SelectFolder(2, "a\\b"));
  d->SimpleImport();
  ASSERT_EQ(Scripted().OpenRequests.size(), 1u);
  EXPECT_EQ(Scripted().OpenRequests[0].Title, "Импорт изображения"_cp);
  EXPECT_EQ(
      Scripted().OpenRequests[0].Filter,
      "Все изображения (*.ico; *.bmp; *.jpg; *.png; *.zni)|*.ICO;*.BMP;*.JPG;*.JPEG;*.PNG;*.ZNI|"
      "Все файлы (*.*)|*.*"_cp);
  EXPECT_EQ(GridNames(*d), (std::vector<std::string>{"blue", "p", "q"}));
  TCellPtr stored(Store(2).ReadImage("a\\b\\q"));
  // A .zni file is already a finished cell and is stored byte for byte, header included.
  EXPECT_EQ(CellBytes(stored.get()), CellBytes(zni.get()));
  EXPECT_TRUE(Errors.empty());
}

TEST_F(ImageDialogTest, ExportWritesOneFilePerPictureAndACancelWritesNothing) {
  const std::string out = File("out");
  ASSERT_TRUE(CreateDir(out));
  test::WriteBytes(out + "/red.zni", {1, 2, 3});  // overwritten
  std::unique_ptr<TZnImageDialog> d(Browse({2}));
  ASSERT_TRUE(d->SelectFolder(2, "a"));
  Scripted().QueueFolderCancel();
  d->Export();
  // "red.zni" was there before, so the absence of "green.zni" is what shows that the cancelled run
  // wrote nothing. The cancel must be queued first, as each Export takes one answer.
  EXPECT_FALSE(FileExists(out + "/green.zni"));
  Scripted().QueueFolder(out);
  d->Export();
  EXPECT_EQ(Scripted().FolderTitles.back(), "Укажите папку для выгрузки икон"_cp);
  for (const char* name : {"red", "green"}) {
    TCellPtr cell(Store(2).ReadImage(std::string("a\\") + name));
    EXPECT_EQ(test::FileBytes(out + "/" + name + ".zni"), CellBytes(cell.get())) << name;
  }
}

TEST_F(ImageDialogTest, ExportKeepsAnEntryNameFromLeavingTheChosenFolder) {
  // A registry value named by a foreign file: "../evil" would write beside the folder.
  Put(3, "..\\..\\evil", SolidCell(2, 2, 0xFF000000));
  Put(3, "x/y", SolidCell(2, 2, 0xFF000000));
  const std::string out = File("out");
  // The folder lies two levels down, so that a name with two steps upwards would end at a place
  // the test can look at. The last two checks cover one step up, "out", and two steps up, the base
  // folder.
  ASSERT_TRUE(ForceDirectories(out + "/deep"));
  std::unique_ptr<TZnImageDialog> d(Browse({3}));
  ASSERT_TRUE(d->SelectFolder(3, ""));
  Scripted().QueueFolder(out + "/deep");
  d->Export();
  std::vector<TDirEntry> listing;
  ASSERT_TRUE(ListDirectory(out + "/deep", listing));
  std::vector<std::string> names;
  for (const TDirEntry& e : listing) names.push_back(e.Name);
  // The slash in "x/y" becomes an underscore, so the entry is still exported, as a file directly
  // in the chosen folder.
  EXPECT_EQ(std::count(names.begin(), names.end(), "x_y.zni"), 1);
  EXPECT_FALSE(FileExists(out + "/evil.zni"));
  EXPECT_FALSE(FileExists(File("evil.zni")));
}

// --- Statistics and placement ------------------------------------------------------------

TEST_F(ImageDialogTest, StatisticsShowTheCacheFiguresAfterEachTick) {
  auto* w = new TZnImageStateDialog();
  w->SetParent(&Desktop());
  w->Show();
  Pump();
  EXPECT_EQ(w->GetIcon()->ImageName(), "res>help");
  EXPECT_EQ(w->GetCaption()->Text(), "Статистика изображений"_cp);
  EXPECT_EQ(w->SourcePanel().Caption().Text(), "КЭШ источников"_cp);
  EXPECT_EQ(w->ModifyPanel().Caption().Text(), "КЭШ модификаций"_cp);
  auto fields = [&] {
    return std::vector<std::string>{
        w->SourcePanel().Used->Text().Text(), w->SourcePanel().Locks->Text().Text(),
        w->SourcePanel().Memory->Text().Text(), w->ModifyPanel().Used->Text().Text(),
        w->LiveField().Text().Text()};
  };
  // Reads the live figures when called, so the test does not depend on what earlier steps left in
  // the caches.
  auto expected = [&] {
    TCustomCache& s = ImageMan()->SourceCache();
    return std::vector<std::string>{
        IntToStr(s.UsedCount()), IntToStr(s.LockCount()), IntToStr(s.MemorySize()),
        IntToStr(ImageMan()->ModifyCache().UsedCount()), IntToStr(ImageMan()->LiveImageCount())};
  };
  // The window refreshes its fields on its timer, so time must move before they are compared.
  Backend().Advance(1000);
  EXPECT_EQ(fields(), expected());
  // Holding a loaded source changes the cache figures, so the second comparison would fail if the
  // window had kept its first values.
  TZnImage held;
  held.BasePart().SetAddress(MakeImageAddress(2, "a\\red"));
  held.BasePart().EnsureSource();
  Backend().Advance(1000);
  EXPECT_EQ(fields(), expected());
  EXPECT_EQ(w->SourcePanel().Locks->Text().Text(), IntToStr(ImageMan()->SourceCache().LockCount()));
  delete w;
}

TEST_F(ImageDialogTest, ClosingKeepsTheFolderAndPictureForTheNextDialogOfTheSameFilter) {
  {
    std::unique_ptr<TZnImageDialog> d(Browse({2}));
    ASSERT_TRUE(d->SelectFolder(2, "a"));
    d->Grid().SetItemIndex(1);
  }
  // Leaving the scope above destroyed the dialog, and by then folder and selection are written.
  // The picture is kept as its index, here 1 for "green", and not as its name.
  TConfigStore store("TZnImageDialog_2");
  EXPECT_EQ(CellToInt(store.ReadCell("Store")), 2);
  EXPECT_EQ(CellToStr(store.ReadCell("Path")), "a");
  EXPECT_EQ(CellToInt(store.ReadCell("Image")), 1);
  std::unique_ptr<TZnImageDialog> d(Browse({2}));
  ASSERT_NE(d->Tree().GetSelected(), nullptr);
  EXPECT_EQ(d->FolderPathOf(*d->Tree().GetSelected()), "a");
  EXPECT_EQ(d->Grid().ItemIndex(), 1);
}

// --- Import dialog ---------------------------------------------------------------------

class ImportDialogTest : public ImageDialogTest {
 protected:
  void SetUp() override {
    ImageDialogTest::SetUp();
    // The dialog is shown without a modal run, so the tests can call ChooseFile, LoadFile and
    // ApplyChanges directly and look at the state in between.
    d_ = MakeForm<TZnImageImportDialog>(TRect{0, 0, 640, 420});
    d_->Show();
    Pump();
  }
  TZnImageImportDialog& D() { return *d_; }
  // A 32-bit bitmap file of w x h, every pixel (b, g, r, a).
  std::string Bmp32(const std::string& name, int32_t w, int32_t h) {
    // The alpha of 128 matters: it makes the file one with real transparency, which the dialog is
    // expected to notice when loading.
    test::WriteBytes(File(name), EncodeBmp32(zn::MakeSurface(w, h, 200, 100, 50, 128)));
    return File(name);
  }
  std::string Bmp24(const std::string& name, int32_t w, int32_t h) {
    // Bitmap rows are padded to a multiple of four bytes: a width of 10 needs 30 bytes and gets
    // (30 + 3) / 4 * 4 = 32.
    const int32_t stride = (w * 3 + 3) / 4 * 4;
    std::vector<uint8_t> rows(static_cast<std::size_t>(stride * h), 0x40);
    test::WriteBytes(File(name), test::BmpFile(test::InfoHeader(w, h, 24), rows));
    return File(name);
  }
  // Applies the current settings and reads the header of the cell they give, so it can be called
  // again after each change. The check is an EXPECT because an ASSERT cannot stand in a function
  // that returns a value.
  TZnImageHeader OkHeader() {
    D().ApplyChanges();
    EXPECT_NE(D().ResultCell(), nullptr);
    return TZnBitmap::CellHeader(D().ResultCell());
  }
  TZnImageImportDialog* d_ = nullptr;
};

TEST_F(ImportDialogTest, DefaultsAndTheChooserFilter) {
  EXPECT_EQ(D().GetCaption()->Text(), "Расширенный импорт изображения"_cp);
  EXPECT_EQ(D().FrameCount(), 3);
  EXPECT_TRUE(D().Horizontal());
  EXPECT_TRUE(D().HorizontalButton().Down());
  EXPECT_EQ(D().TypeBox().Items().Count(), 3);
  EXPECT_EQ(D().TypeBox().Selected()->GetText().Text(), "Нет"_cp);
  EXPECT_EQ(D().FpsEdit().Text().Text(), "5");
  EXPECT_FALSE(D().OkAction().Enabled());  // no file yet
  // A cancelled chooser still records its title and filter, and leaves the dialog without a
  // bitmap.
  Scripted().QueueOpenCancel();
  D().ChooseFile();
  EXPECT_EQ(
      Scripted().OpenRequests.at(0).Filter,
      "Все изображения (*.ico;*.bmp; *.jpg; *.png)|*.ICO;*.BMP;*.JPG;*.JPEG;*.PNG|Все файлы (*.*)|*.*"_cp);
  EXPECT_EQ(Scripted().OpenRequests.at(0).Title, "Импорт изображения"_cp);
  EXPECT_FALSE(D().HasBitmap());
}

TEST_F(ImportDialogTest, AStripOfThreeFramesShowsItsCutLinesAndGivesThreeFrames) {
  Scripted().QueueOpen({Bmp32("strip.bmp", 96, 32)});
  D().ChooseFile();
  ASSERT_TRUE(D().HasBitmap());
  EXPECT_EQ(D().NameField().Text().Text(), "strip");
  EXPECT_EQ(D().TransparencyBox().Checked(), 1);
  EXPECT_TRUE(D().OkAction().Enabled());
  // The preview must be redrawn before the snapshot below is taken, since the pixels are read from
  // the screen.
  D().Preview().Invalidate();
  Pump();
  Dump(D(), "import-dialog");
  // Pixels of the preview, through the dialog's window.
  const TPixelSurface shot = Backend().ScreenSnapshot();
  auto at = [&](int32_t x, int32_t y) {
    const TPoint p = ScreenOf(D().Preview(), x, y);
    return PixelAt(shot, p.X, p.Y);
  };
  const TRect r = D().BitmapRect();
  // Three frames over 96 pixels give cuts at 0, 32, 64 and 96, both outer edges included. Each
  // line is sampled at the top, the middle and the last row to show that it runs the full height.
  for (int32_t k = 0; k <= 3; ++k)
    for (int32_t y : {r.Top, r.Top + 16, r.Bottom - 1})
      EXPECT_EQ(at(r.Left + 32 * k, y), 0x0000FFu) << k << " " << y;
  EXPECT_EQ(at(r.Left - 1, r.Top + 10), 0u);  // the black frame
  EXPECT_EQ(at(r.Left + 10, r.Bottom), 0u);
  EXPECT_NE(at(r.Left + 10, r.Top + 10), 0x0000FFu);
  const TZnImageHeader h = OkHeader();
  EXPECT_EQ(h.Width, 32);
  EXPECT_EQ(h.Height, 32);
  EXPECT_EQ(h.FrameCount, 3);
  EXPECT_EQ(h.Flags & kZnBitmapAlpha, kZnBitmapAlpha);
  EXPECT_EQ(D().ResultName(), "strip");
}

TEST_F(ImportDialogTest, FrameCountTextsDirectionAndAFrameCountAboveTheStripLength) {
  D().LoadFile(Bmp32("tall.bmp", 32, 128));
  struct Case {
    const char* text;
    int32_t count;
  };
  // A count of 0 and a text that is no number both become 1, so the preview always has a usable
  // count while the user is typing.
  for (const Case& c : {Case{"0", 1}, Case{"x", 1}, Case{"4", 4}}) {
    D().FrameCountEdit().Text().SetText(c.text);
    EXPECT_EQ(D().FrameCount(), c.count) << c.text;
  }
  ClickButton(D().VerticalButton());
  EXPECT_FALSE(D().Horizontal());
  EXPECT_TRUE(D().VerticalButton().Down());
  // With the vertical direction the height is divided: 128 / 4 gives frames of 32 x 32.
  TZnImageHeader h = OkHeader();
  EXPECT_EQ(h.Width, 32);
  EXPECT_EQ(h.Height, 32);
  EXPECT_EQ(h.FrameCount, 4);
  // More frames than rows: one row per frame.
  D().FrameCountEdit().Text().SetText("500");
  // 500 is limited to the 128 rows there are, since a frame must keep at least one row.
  h = OkHeader();
  EXPECT_EQ(h.FrameCount, 128);
  EXPECT_EQ(h.Height, 1);
}

TEST_F(ImportDialogTest, A24BitBitmapIsKeptLossyUnlessTransparencyIsChecked) {
  D().LoadFile(Bmp24("flat.bmp", 96, 32));
  EXPECT_EQ(D().TransparencyBox().Checked(), 0);
  TZnImageHeader h = OkHeader();
  // The mask leaves just the two flags under test. Without transparency the JPEG flag stands
  // alone; ticking the box adds the alpha flag and keeps the other.
  EXPECT_EQ(h.Flags & (kZnBitmapAlpha | kZnBitmapJpeg), kZnBitmapJpeg);
  D().TransparencyBox().SetChecked(1);
  h = OkHeader();
  EXPECT_EQ(h.Flags & (kZnBitmapAlpha | kZnBitmapJpeg), kZnBitmapAlpha | kZnBitmapJpeg);
}

TEST_F(ImportDialogTest, AnimationTypeAndRateGoIntoTheCellAndABadRateKeepsTheDialogOpen) {
  D().LoadFile(Bmp32("anim.bmp", 96, 32));
  D().TypeBox().SetItemIndex(2);
  D().FpsEdit().Text().SetText("10");
  D().ApplyChanges();
  // Skips the cell's four-byte header. Within the data the animation type lies at offset 33 and
  // the frame rate at 29, so this test breaks if the stored layout moves.
  const auto* data = static_cast<const uint8_t*>(D().ResultCell()) + 4;
  EXPECT_EQ(data[33], 2);
  EXPECT_EQ(data[29], 10);
  // Unlike the frame count, which turns "x" into 1, a rate that is no number is an error and
  // leaves ApplyChanges as an exception.
  D().FpsEdit().Text().SetText("x");
  EXPECT_THROW(D().ApplyChanges(), EConvertError);
}

TEST_F(ImportDialogTest, AFileThatIsNoPictureOrTooLargeLeavesThePreviousBitmap) {
  // The width of 10 marks this bitmap, so the check at the end of each pass shows that it is still
  // the one held. A failed load must not replace it before the new file has been read completely.
  D().LoadFile(Bmp32("good.bmp", 10, 10));
  test::WriteBytes(File("text.txt"), {'a'});
  test::WriteBytes(File("bad.png"), {'n', 'o'});
  // Headers claiming 20000 x 20000.
  test::WriteBytes(File("huge.bmp"), test::BmpFile(test::InfoHeader(20000, 20000, 24), {}));
  // The large file has a header and no pixel rows, so it has to be refused too, without harm to
  // the bitmap already loaded.
  for (const char* name : {"text.txt", "bad.png", "huge.bmp"}) {
    SCOPED_TRACE(name);
    const std::string error = test::ErrorOf([&] { D().LoadFile(File(name)); });
    EXPECT_FALSE(error.empty());
    if (std::string(name) == "text.txt") {
      EXPECT_EQ(error, "Формат изображения пока не поддерживается"_cp);
    }
    ASSERT_TRUE(D().HasBitmap());
    EXPECT_EQ(D().Bitmap()->Surface.Width, 10);
  }
}

// --- Selector --------------------------------------------------------------------------

class SelectorTest : public ImageDialogTest {
 protected:
  void SetUp() override {
    ImageDialogTest::SetUp();
    form_ = MakeForm<TZnForm>(TRect{0, 0, 400, 400});
    s_ = new TZnImageSelector(form_);
    s_->SetParent(form_);
    s_->SetBounds(20, 20, 212, 212);
    form_->Show();
    Pump();
    // An inner rectangle of 210 x 210 inside the skin's frame.
    const TRect first = s_->GetInnerRect();
    // Corrects the first bounds by what the frame turned out to take: if the inner width came out
    // as 206, the outer width grows by 4. The tests below count on exactly 210.
    s_->SetBounds(20, 20, 212 + 210 - (first.Right - first.Left),
                  212 + 210 - (first.Bottom - first.Top));
    Pump();
    const TRect inner = s_->GetInnerRect();
    ASSERT_EQ(inner.Right - inner.Left, 210);
    // The slots fill a square of 200 inside the 210, which leaves a margin of 5 on each side. At
    // measures from the corner of that square.
    origin_ = TPoint{inner.Left + 5, inner.Top + 5};
    // Attached last, so that nothing done during the setup is counted.
    s_->OnChange = [this](TObject*) { ++changes_; };
  }
  TPoint At(int32_t dx, int32_t dy) const { return TPoint{origin_.X + dx, origin_.Y + dy}; }
  TZnForm* form_ = nullptr;
  TZnImageSelector* s_ = nullptr;
  TPoint origin_;
  int32_t changes_ = 0;
};

TEST_F(SelectorTest, SlotsAreHitWithTheirRightAndBottomEdgesExclusive) {
  EXPECT_EQ(s_->SquareRect(), (TRect{origin_.X, origin_.Y, origin_.X + 200, origin_.Y + 200}));
  struct Case {
    int32_t dx, dy, slot;
  };
  // The centre, slot 5, is tried first and ends before 140; the quarters come next, so (140, 140)
  // falls to slot 3. Slot 0 is what remains of the square, as at (5, 5) and (199, 199). Outside
  // the square the answer is -1, also in the margin.
  for (const Case& c :
       {Case{139, 139, 5}, Case{140, 140, 3}, Case{5, 5, 0}, Case{-2, -2, -1}, Case{30, 30, 1},
        Case{150, 50, 2}, Case{50, 150, 4}, Case{199, 199, 0}, Case{200, 200, -1}})
    EXPECT_EQ(s_->HitTest(At(c.dx, c.dy)), c.slot) << c.dx << "," << c.dy;
  // An inner size of 10 less the two margins of 5 leaves nothing for the square, so no point may
  // hit, slot 0 included.
  s_->SetBounds(20, 20, s_->Width() - 200, s_->Height() - 200);  // inner 10 x 10: no square
  Pump();
  EXPECT_EQ(s_->HitTest(TPoint{6, 6}), -1);
  EXPECT_TRUE(IsRectEmpty(s_->SquareRect()));
}

TEST_F(SelectorTest, TheHotSlotIsOutlinedInRedWhileEnabledAndUntilTheMouseLeaves) {
  // Redraws before each reading, so a colour left over from the previous state cannot be mistaken
  // for the current one.
  auto pixel = [&](int32_t dx, int32_t dy) {
    s_->Invalidate();
    Pump();
    return PixelAt(Backend().Snapshot(s_->Handle()), origin_.X + dx, origin_.Y + dy);
  };
  Backend().QueueMouseMove(ScreenOf(*s_, At(100, 100).X, At(100, 100).Y));
  Pump();
  EXPECT_EQ(s_->HotSlot(), 5);
  Dump(*s_, "selector-hot");
  // The outline of slot 5 is two pixels thick and lies inside it: 60 and 61 are coloured and 62 is
  // not, and 139 is the last column before the exclusive edge at 140.
  EXPECT_EQ(pixel(60, 95), 0x0000FFu);
  EXPECT_EQ(pixel(61, 95), 0x0000FFu);
  EXPECT_EQ(pixel(139, 95), 0x0000FFu);
  EXPECT_NE(pixel(62, 95), 0x0000FFu);
  // Disabling hides the outline even though the mouse has not moved. It is enabled again before
  // the move, so the last check sees the effect of leaving and not of being disabled.
  s_->SetEnabled(false);
  EXPECT_NE(pixel(60, 95), 0x0000FFu);
  s_->SetEnabled(true);
  Backend().QueueMouseMove(ScreenOf(*form_, 380, 380));
  Pump();
  EXPECT_EQ(s_->HotSlot(), -1);
  EXPECT_NE(pixel(60, 95), 0x0000FFu);
}

TEST_F(SelectorTest, PickingTakesAStoreAddressByReferenceAndACellAsACopy) {
  std::vector<int32_t> stores;
  // Prepares the answer to the next dialog and returns at once; the dialog opens with the Click
  // that follows. The name is therefore captured by value, as the parameter is gone when the
  // callback runs.
  auto pick = [&](const char* name) {
    During([&, name] {
      auto* d = LivePanel<TZnImageDialog>();
      stores.clear();
      for (int32_t i = 0; i < d->Tree().Items().Count(); ++i)
        stores.push_back(d->StoreIndexOf(*d->Tree().Items().GetItem(i)));
      d->SelectFolder(3, "");
      for (int32_t i = 0; i < d->Grid().ItemCount(); ++i)
        if (d->Grid().Items(i).Info.Name == name) d->Grid().SetItemIndex(i);
      ClickButton(d->OkButton());
    });
  };
  pick("col1");
  Click(*s_, At(100, 100).X, At(100, 100).Y);
  EXPECT_EQ(stores, (std::vector<int32_t>{3}));  // 3 and 4; 4 is not registered
  // The point (100, 100) lies in the centre, so the pick goes to slot 5. The slot keeps the
  // address and not the pixels, and so follows the store's entry.
  EXPECT_EQ(s_->Image().Part(5).GetSource().Address, MakeImageAddress(3, "col1"));
  EXPECT_EQ(changes_, 1);
  // While the selector shows it, the store refuses to delete it.
  EXPECT_FALSE(test::ErrorOf([&] { Store(3).DeleteItem("col1"); }).empty());

  // A layered entry whose one part holds its picture as a cell.
  TZnImage cellImage;
  TCellPtr cell(SolidCell(3, 3, 0xFFFF00FF));
  // The part's picture has no store address of its own, so a reference is not possible and the
  // selector must keep the cell itself: store index 0 and a key that holds a cell.
  cellImage.BasePart().SetSourceCell(cell.get());
  Put(3, "held", cellImage.SaveToCell());
  pick("held");
  Backend().Advance(1000);
  Click(*s_, At(30, 30).X, At(30, 30).Y);
  EXPECT_EQ(s_->Image().Part(1).GetSource().Address.StoreIndex, 0);
  EXPECT_TRUE(s_->Image().Part(1).SourceKey().HoldsCell());
  EXPECT_EQ(s_->Image().Part(1).GetInfo().Width, 3);

  // Cancel changes nothing and fires nothing.
  During([&] { ClickButton(LivePanel<TZnImageDialog>()->CancelButton()); });
  Backend().Advance(1000);
  Click(*s_, At(5, 5).X, At(5, 5).Y);
  EXPECT_TRUE(s_->Image().Part(0).IsEmpty());
  // The two picks made the count 2, and the cancelled dialog must leave it there.
  EXPECT_EQ(changes_, 2);
}

TEST_F(SelectorTest, ACompositeOfTheSixNamePositionsFillsTheSlotsOneToOne) {
  TZnImage composite;
  composite.SetName("col>col1:col>col1:col>col1:col>col1:col>col1:col>col1", 3);
  ASSERT_EQ(composite.PartCount(), 6);
  // Setting the image from code does not fire OnChange; the event is for changes made by the user.
  // The same holds for the null image below.
  s_->SetImage(&composite);
  EXPECT_EQ(changes_, 0);
  // Name position 1 is the centre (slot 5), positions 2 to 5 the quarters (slots 1 to 4).
  for (int32_t slot = 0; slot < 6; ++slot) EXPECT_FALSE(s_->Image().Part(slot).IsEmpty()) << slot;
  EXPECT_EQ(s_->Image().Part(5).GetRect(), (TRect{200, 200, 800, 800}));
  // GetImage gives the filled slots alone: 6 parts here, 0 after a null image and 1 for a single
  // picture. Image() keeps a part for each slot, the empty ones included.
  EXPECT_EQ(s_->GetImage()->PartCount(), 6);

  s_->SetImage(nullptr);
  EXPECT_EQ(changes_, 0);
  EXPECT_EQ(s_->GetImage()->PartCount(), 0);
  TZnImage one;
  one.BasePart().SetAddress(MakeImageAddress(3, "col1"));
  s_->SetImage(&one);
  EXPECT_EQ(s_->GetImage()->PartCount(), 1);

  // A right click clears a slot and tells.
  Click(*s_, At(5, 5).X, At(5, 5).Y, 1);
  EXPECT_TRUE(s_->Image().Part(0).IsEmpty());
  EXPECT_EQ(changes_, 1);

  s_->SetImage(&composite);
  // Switching to a single slot with six filled ones must leave a picture in the one that remains,
  // not an empty part.
  s_->SetSingle(true);
  EXPECT_EQ(s_->SlotCount(), 1);
  EXPECT_EQ(s_->Image().PartCount(), 1);
  EXPECT_FALSE(s_->Image().Part(0).IsEmpty());
}

}  // namespace
}  // namespace zn::testing
