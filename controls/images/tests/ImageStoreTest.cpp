// The image stores: the registry store, the resource store of the built-in pictures, the
// seeding of "SystemImages", and the services installed at start-up.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "controls/core/Controls.h"
#include "controls/images/tests/ImageFixture.h"
#include "controls/images/znImageResStore.h"
#include "foundation/StartDir.h"
#include "objectmodel/declarations/omImageSource.h"

namespace zn {
namespace {

using test::ImageTest;

// Every entry of a folder as (name, folder flag).
std::vector<std::pair<std::string, bool>> List(TImageCustomStore& store, std::string_view folder) {
  // Entries come back in the order the store yields them. The registry tests therefore sort
  // listings of several entries before comparing, while the resource store test compares the order
  // itself.
  std::vector<std::pair<std::string, bool>> entries;
  TImageItemEnumRec rec;
  store.BeginEnum(folder, rec);
  while (store.EnumNext(rec)) entries.emplace_back(rec.Name, rec.IsFolder);
  // EndEnum releases what BeginEnum opened, so a finished listing must not leave its folder open
  // for the deletions that follow.
  store.EndEnum(rec);
  return entries;
}

// Writes go through the store and are checked twice, by the store's own read and by a direct
// registry read under "ImageCollection". This ties a picture path to its place in the registry.
// Writing "a\\b\\q" makes the folders on the way, since none was created beforehand.
TEST_F(ImageTest, TheRegistryStoreKeepsWholeCellsInFolderKeys) {
  TImageCustomStore& store = Store(3);
  TCellPtr cell(test::SolidCell(3, 3, 0xFF102030u));
  store.WriteImage(cell.get(), "a\\p");
  store.WriteImage(cell.get(), "a\\b\\q");
  store.WriteImage(cell.get(), "top");
  store.CreateFolder("empty");
  TCellPtr back(store.ReadImage("a\\p"));
  EXPECT_EQ(test::CellBytes(back.get()), test::CellBytes(cell.get()));
  TCellPtr direct(ZnRegReadCellByPath("ImageCollection\\a\\b\\q"));
  EXPECT_EQ(test::CellBytes(direct.get()), test::CellBytes(cell.get()));

  // Here the folder "x" itself is absent, so the store reports its own error with the full
  // registry path. The next check uses the existing folder "a" and gets a different message.
  EXPECT_EQ(test::ErrorOfClass<EZnImage>([&] { TCellPtr c(store.ReadImage("x\\y")); }),
            "Не удалось прочесть изображение из реестра \"ImageCollection\\x\\y\""_cp);
  // A missing value in an existing key is the registry's own refusal.
  EXPECT_EQ(test::Raised([&] { TCellPtr c(store.ReadImage("a\\none")); }).Message, "Sz < 0");

  // A listing goes one level deep: "a\\p" and "a\\b\\q" show up in the root just as the folder
  // "a". The folder made by CreateFolder is listed although it holds no picture.
  auto root = List(store, "");
  std::sort(root.begin(), root.end());
  EXPECT_EQ(root, (std::vector<std::pair<std::string, bool>>{
                      {"a", true}, {"empty", true}, {"top", false}}));
  auto a = List(store, "a");
  std::sort(a.begin(), a.end());
  EXPECT_EQ(a, (std::vector<std::pair<std::string, bool>>{{"b", true}, {"p", false}}));
  EXPECT_EQ(test::ErrorOfClass<EZnImage>([&] { List(store, "none"); }),
            "Не удалось открыть ключ в реестре ImageCollection\\none"_cp);

  // Ending right after beginning does nothing.
  TImageItemEnumRec rec;
  store.BeginEnum("a", rec);
  store.EndEnum(rec);
  // The null handle tells that the record no longer holds the folder, though EnumNext was never
  // called.
  EXPECT_EQ(rec.Handle, nullptr);

  // A folder key goes with everything under it.
  store.DeleteItem("a");
  // ZnRegOpenKey answers -1 for a key that does not exist. DeleteItem was given a folder name
  // here, so it has to remove folders as well as single pictures.
  EXPECT_EQ(ZnRegOpenKey(0, "ImageCollection\\a"), -1);
  EXPECT_EQ(List(store, "").size(), 2u);
  store.DeleteFolder("empty");
  store.DeleteItem("top");
  EXPECT_TRUE(List(store, "").empty());
  // The two failures differ by how far the deletion gets. For "top" the parent key opens but the
  // value is already gone; for "no\\top" the parent key cannot be opened, and the message names
  // that key with its closing backslash.
  EXPECT_EQ(test::ErrorOfClass<EZnImage>([&] { store.DeleteItem("top"); }),
            "Не удалось удалить в реестре \"ImageCollection\\top\""_cp);
  EXPECT_EQ(test::ErrorOfClass<EZnImage>([&] { store.DeleteItem("no\\top"); }),
            "Не удалось открыть ключ в реестре \"ImageCollection\\no\\\""_cp);
}

// Deletion has to be refused before the first write, because a folder removed halfway could not be
// restored. The test holds "a\\p" in a live image, tries both kinds of deletion, and compares the
// whole registry file before and after.
TEST_F(ImageTest, WhatALayerShowsCannotBeDeleted) {
  TImageCustomStore& store = Store(3);
  TCellPtr cell(test::SolidCell(3, 3, 0xFF102030u));
  store.WriteImage(cell.get(), "a\\p");
  store.WriteImage(cell.get(), "a\\q");
  // The name "ab" begins with "a" but lies outside that folder, so it must survive the final
  // deletion of "a".
  store.WriteImage(cell.get(), "ab");
  auto shown = TZnImage::CreateByName("col>a\\p", 2);
  // A size of 3 x 3 proves that the picture has been read and is in use when the deletions are
  // tried.
  ASSERT_EQ(shown->GetSize(), (TSize{3, 3}));
  const std::vector<uint8_t> before = test::FileBytes(Path("zn.znr"));
  EXPECT_EQ(test::ErrorOfClass<EZnImage>([&] { store.DeleteFolder("a"); }),
            "Данная папка открыта - удаление невозможно"_cp);
  EXPECT_EQ(test::ErrorOfClass<EZnImage>([&] { store.DeleteItem("a\\p"); }),
            "Данное изображение открыто - удаление невозможно"_cp);
  EXPECT_EQ(test::FileBytes(Path("zn.znr")), before) << "the registry is left as it was";
  TCellPtr still(store.ReadImage("a\\p"));
  EXPECT_NE(still, nullptr);
  // Both pictures are still there: the refused folder deletion did not take the unused "a\\q"
  // either.
  EXPECT_EQ(List(store, "a").size(), 2u);
  // A picture of the same path in another store, and another picture, are not in the way.
  Put(2, "a\\p", cell.get());
  // The use check goes by store and path together, so the open "a\\p" of store 3 does not block
  // the same path in store 2. Within store 3, the unused neighbour "a\\q" can go while "a\\p" is
  // still shown.
  Store(2).DeleteFolder("a");
  store.DeleteItem("a\\q");
  // Once released, it goes.
  shown.reset();
  store.DeleteFolder("a");
  EXPECT_EQ(List(store, ""), (std::vector<std::pair<std::string, bool>>{{"ab", false}}));
}

// This store is one flat, fixed list. The test pins its order, its picture headers and its refusal
// of changes, so a new built-in picture needs a new entry in the list below.
TEST_F(ImageTest, TheResourceStoreHoldsTheBuiltInPicturesReadOnly) {
  TImageCustomStore& store = Store(1);
  EXPECT_EQ(store.GetName(), "Встроенные системные иконы"_cp);
  const std::vector<std::pair<std::string, bool>> names = {
      {"apply", false},
      {"cancel", false},
      {"ctl_checkbox", false},
      {"ctl_close", false},
      {"ctl_combo_down", false},
      {"ctl_maximize", false},
      {"ctl_radio", false},
      {"ctl_scroll_down", false},
      {"ctl_scroll_left", false},
      {"ctl_scroll_right", false},
      {"ctl_scroll_thumb_horiz", false},
      {"ctl_scroll_thumb_vert", false},
      {"ctl_scroll_up", false},
      {"error", false},
      {"folder", false},
      {"help", false},
      {"img_configure", false},
      {"img_connect", false},
      {"img_console", false},
      {"img_exit", false},
      {"img_personal", false},
      {"img_server", false},
      {"info", false},
      {"ok", false},
      {"warning", false}};
  EXPECT_EQ(List(store, ""), names);
  // The folder argument has no effect here: even a folder that does not exist gives the full list.
  EXPECT_EQ(List(store, "any\\folder"), names);

  for (const auto& [name, folder] : names) {
    TCellPtr cell(store.ReadImage(name));
    TZnBitmap p;
    p.LoadFromCell(cell.get());
    EXPECT_EQ(GetI32(CellGetData(cell.get()) + 4), 0x201) << name;
    EXPECT_EQ(p.Flags(), kPictureAlpha) << name;
    // The two controls with two states keep them as frames. They carry a speed of 5, yet their
    // animation mode is 0, so the speed alone does not set them moving.
    const bool two = name == "ctl_checkbox" || name == "ctl_radio";
    EXPECT_EQ(p.FrameCount(), two ? 2 : 1) << name;
    EXPECT_EQ(p.Header().FramesPerSecond, two ? 5 : 0) << name;
    EXPECT_EQ(p.Header().AnimationMode, 0) << name;
  }
  // Lookup ignores letter case, and the refusal for an unknown name quotes that name.
  TCellPtr help(store.ReadImage("HeLp"));
  EXPECT_EQ(TZnBitmap::CellHeader(help.get()).Width, 64);
  EXPECT_EQ(TZnBitmap::CellHeader(help.get()).Height, 64);
  EXPECT_EQ(test::Raised([&] { TCellPtr c(store.ReadImage("nothing")); }).Message,
            "Не найден ресурс изображения \"nothing\""_cp);

  TCellPtr cell(test::SolidCell(2, 2, 0));
  // The refusal does not depend on the argument: it comes for a new name, for the existing "help"
  // and for an empty folder name alike.
  const std::vector<std::function<void()>> refused = {
      [&] { store.WriteImage(cell.get(), "x"); }, [&] { store.DeleteItem("help"); },
      [&] { store.CreateFolder("x"); }, [&] { store.DeleteFolder(""); }};
  for (const auto& f : refused)
    EXPECT_EQ(test::ErrorOfClass<EZnImage>(f), "Недопустимая операция"_cp);
}

// Seeding must fill gaps without overwriting. The test checks the seeded pictures, then replaces
// one and starts again, then removes a folder and seeds once more.
TEST_F(ImageTest, AFreshRegistryIsSeededWithTheSystemPicturesOnce) {
  // The fixture's start-up seeded this registry.
  for (const char* name : {"folder", "image", "add", "view", "menuheader", "format-center",
                           "types\\list", "types\\NUMBERS 41", "func_add", "execution"}) {
    TCellPtr cell(ZnRegReadCellByPath(ConcatPath("SystemImages", name)));
    ASSERT_NE(cell, nullptr) << name;
    EXPECT_EQ(TZnBitmap::CellHeader(cell.get()).Flags, kPictureAlpha) << name;
  }
  for (const char* name : {"tree_status", "checkbox", "radio"}) {
    TCellPtr cell(Store(2).ReadImage(name));
    EXPECT_EQ(TZnBitmap::CellHeader(cell.get()).FrameCount, 2) << name;
  }
  int32_t sys = 0;
  // The count is a lower bound, so adding system pictures does not break the test.
  for (const TBuiltInPicture& p : BuiltInPictures()) sys += p.Group == "sys";
  EXPECT_GE(sys, 90);

  // A picture the user changed stays; a second start writes nothing.
  TCellPtr mine(test::SolidCell(2, 2, 0xFF00FF00u));
  Put(2, "folder", mine.get());
  UnregisterImageManager();
  const std::vector<uint8_t> before = test::FileBytes(Path("zn.znr"));
  // SeedSystemImages returns how many pictures it wrote. It runs here with the manager
  // unregistered, and the file comparison after registering again covers the start-up path too.
  EXPECT_EQ(SeedSystemImages(), 0);
  RegisterImageManager();
  EXPECT_EQ(test::FileBytes(Path("zn.znr")), before);
  TCellPtr kept(ZnRegReadCellByPath("SystemImages\\folder"));
  EXPECT_EQ(test::CellBytes(kept.get()), test::CellBytes(mine.get()));
  // A removed folder comes back.
  const int32_t root = ZnRegOpenKey(0, "SystemImages");
  ASSERT_TRUE(ZnRegDeleteValue(root, "types"));
  ZnRegCloseKey(root);
  // The earlier call returned 0, so nothing else was missing, and the 24 pictures written now are
  // those of the removed "types" folder.
  EXPECT_EQ(SeedSystemImages(), 24);
}

// Lower layers ask by name and get null when there is no picture, whereas TZnImage::SetName raises
// for an unknown prefix. Callers of the services can therefore test the result instead of
// catching.
TEST_F(ImageTest, TheServicesAreTheImageSourceOfTheLayersBelow) {
  ASSERT_NE(ImageServices(), nullptr);
  TCellPtr cell(ImageSource()->ImageCellByName("res>help", 2));
  ASSERT_NE(cell, nullptr);
  ASSERT_EQ(CellGetType(cell.get()), kLayeredImageCellType);
  // Offset 12 is the part count, after three 32-bit fields: a leading 1, the nominal width and the
  // nominal height.
  EXPECT_EQ(GetI32(CellGetData(cell.get()) + 12), 1) << "one part";
  TCellPtr sys(ImageSource()->ImageCellByName("types\\list", 2));
  EXPECT_NE(sys, nullptr);
  EXPECT_EQ(ImageSource()->ImageCellByName("zz>x", 2), nullptr);
  EXPECT_EQ(ImageSource()->ImageCellByName("nothing", 2), nullptr);
  EXPECT_EQ(ImageSource()->ImageCellByName("", 2), nullptr);

  EXPECT_EQ(LoadNamedImage("zz>x"), nullptr);
  EXPECT_EQ(LoadNamedImage(""), nullptr);
  std::unique_ptr<IZnImage> named = LoadNamedImage("folder:::::add");
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->PartCount(), 2);
  // Five colons put "add" at position 5, the lower left corner: 0 to 600 across and 400 to 1000
  // down, in thousandths of the image.
  EXPECT_EQ(named->Part(1).GetRect(), (TRect{0, 400, 600, 1000}));

  std::unique_ptr<IZnImage> made = ImageServices()->CreateImage();
  EXPECT_EQ(made->PartCount(), 1);
  std::unique_ptr<IZnImage> back = ImageServices()->CreateImageFromCell(cell.get());
  EXPECT_EQ(back->GetSize(), (TSize{64, 64}));
  // The picture of "help" has passed through a layered cell and back, and its bytes still equal
  // those in the resource store, so it was not packed anew.
  TCellPtr stored(ImageServices()->ReadStoredPicture(back->BasePartSource()));
  TCellPtr help(Store(1).ReadImage("help"));
  EXPECT_EQ(test::CellBytes(stored.get()), test::CellBytes(help.get()));
}

// This runs without the image fixture, so the services must be absent at first. Without the
// fixture's registry stores, the resource store at index 1 is the single one.
TEST(ControlSetStartUp, InstallsTheImageServicesAndTakesThemAway) {
  EXPECT_EQ(ImageSource(), nullptr);
  InitializeControls();
  ASSERT_NE(ImageMan(), nullptr);
  EXPECT_NE(ImageServices(), nullptr);
  EXPECT_EQ(ImageMan()->Stores(1)->Prefix(), "res");
  EXPECT_EQ(ImageMan()->StoreCount(), 1);
  InitializeControls();
  // Initialising twice is not counted: one FinalizeControls takes the services away, and a further
  // one finds nothing to do and must not fail.
  FinalizeControls();
  EXPECT_EQ(ImageMan(), nullptr);
  EXPECT_EQ(ImageSource(), nullptr);
  FinalizeControls();
}

}  // namespace
}  // namespace zn
