// The store of class icons: reading a type's icon by name, the refusal of every change,
// the dictionary rebuilt only for a new declaration version, the enumeration of the type
// names and the registration at its slot.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/images/ZnImage.h"
#include "controls/images/ZnImageCommon.h"
#include "dataparts/OmImagesStore.h"
#include "dataparts/tests/BrowserFixture.h"
#include "foundation/Cells.h"
#include "foundation/Errors.h"

namespace zn::testing {
namespace {

class OmImagesStoreTest : public BrowserTest {
 protected:
  TDeclaration& Decl() { return *global_->GetDeclaration(); }
  // A new class of the declaration with the icon of the image name (none for empty).
  TType* AddClass(std::string_view name, std::string_view icon) {
    TType* type = test::AddType(Decl(), name, tkClass, {31});
    if (!icon.empty()) type->SetIcon(IconFromImageName(icon));
    return type;
  }
  static std::vector<uint8_t> Bytes(PCell cell) { return test::CellBytes(cell); }
};

TEST_F(OmImagesStoreTest, ATypesIconIsReadAsACopyByTheTypesName) {
  TOMImageStore store(global_.get());
  EXPECT_EQ(store.GetName(), "Классы объектной модели"_cp);
  EXPECT_EQ(store.Prefix(), "om");
  ASSERT_NE(goods_->Icon(), nullptr);
  TCellPtr icon(store.ReadImage("Товар"_cp));
  ASSERT_NE(icon, nullptr);
  EXPECT_NE(icon.get(), goods_->Icon()) << "a copy, the caller's";
  EXPECT_EQ(Bytes(icon.get()), Bytes(goods_->Icon()));

  AddClass("Без значка"_cp, "");
  Decl().VersionNum += 1;
  for (const char* name : {"Без значка", "Нет такого", "товар", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(store.ReadImage(Utf8ToCp1251(name)), nullptr);
  }
}

TEST_F(OmImagesStoreTest, EveryChangeIsRefused) {
  TOMImageStore store(global_.get());
  TCellPtr icon(CellCopy(goods_->Icon()));
  const std::vector<std::function<void()>> changes = {
      [&] { store.WriteImage(icon.get(), "Товар"_cp); }, [&] { store.DeleteItem("Товар"_cp); },
      [&] { store.CreateFolder("Папка"_cp); }, [&] { store.DeleteFolder("Папка"_cp); }};
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    try {
      changes[i]();
      ADD_FAILURE() << "no error";
    } catch (const EZnImage& e) {
      EXPECT_STREQ(e.what(), "Изменения запрещены для этого хранилища"_cp.c_str());
    }
  }
  EXPECT_EQ(Bytes(goods_->Icon()), Bytes(icon.get()));
}

TEST_F(OmImagesStoreTest, TheDictionaryFollowsTheDeclarationsVersion) {
  TOMImageStore store(global_.get());
  EXPECT_EQ(store.MapVersion(), -1);
  EXPECT_NE(TCellPtr(store.ReadImage("Товар"_cp)), nullptr);
  EXPECT_NE(TCellPtr(store.ReadImage("Товар"_cp)), nullptr);
  EXPECT_EQ(store.MapBuilds(), 1) << "an unchanged version reuses the dictionary";
  EXPECT_EQ(store.MapVersion(), Decl().VersionNum);

  // A type added without a new version is not known yet; with one it is.
  AddClass("Услуга"_cp, "res>help");
  EXPECT_EQ(store.ReadImage("Услуга"_cp), nullptr);
  EXPECT_EQ(store.MapBuilds(), 1);
  Decl().VersionNum += 1;
  EXPECT_NE(TCellPtr(store.ReadImage("Услуга"_cp)), nullptr);
  EXPECT_EQ(store.MapBuilds(), 2);
  EXPECT_EQ(store.MapVersion(), Decl().VersionNum);

  // Two types of one name make the rebuild fail with the dictionary's error, every time.
  AddClass("Услуга"_cp, "");
  Decl().VersionNum += 1;
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(test::ErrorOf([&] { (void)store.ReadImage("Товар"_cp); }),
              "В словаре уже имеется запись с таким именем 'Услуга'"_cp);
}

TEST_F(OmImagesStoreTest, TheEnumerationListsTheTypeNamesInDeclarationOrder) {
  AddClass("Услуга"_cp, "");
  std::vector<std::string> expected;
  std::shared_ptr<TOMType> type;
  while (global_->NextType(type)) expected.push_back(type->Decl()->Name);
  ASSERT_GT(expected.size(), 2u);
  EXPECT_EQ(expected.back(), "Услуга"_cp);

  TOMImageStore store(global_.get());
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    TImageItemEnumRec rec;
    rec.Name = "stale";
    store.BeginEnum("", rec);
    EXPECT_TRUE(rec.Name.empty());
    std::vector<std::string> names;
    while (store.EnumNext(rec)) {
      EXPECT_FALSE(rec.IsFolder);
      names.push_back(rec.Name);
    }
    store.EndEnum(rec);
    EXPECT_EQ(names, expected);
  }
}

TEST_F(OmImagesStoreTest, TheStoreTakesSlotFourOnce) {
  ASSERT_NE(ImageMan(), nullptr);
  ASSERT_EQ(ImageMan()->Stores(kOMImageStoreIndex), nullptr);
  RegisterOmImagesStore();
  auto* store = dynamic_cast<TOMImageStore*>(ImageMan()->Stores(4));
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(ImageMan()->StoreIndexByPrefix("om"), 4);
  EXPECT_EQ(test::ErrorOf([] { RegisterOmImagesStore(); }), "Хранилище с заданным индексом уже зарегистрировано"_cp);
  EXPECT_EQ(ImageMan()->Stores(4), store);
}

}  // namespace
}  // namespace zn::testing
