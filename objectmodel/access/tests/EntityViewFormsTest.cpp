// Forms of types on controls: their captions (made from the form type and kind when
// they have none of their own) and pictures, through entities and form addresses.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omEntityView.h"
#include "objectmodel/access/omForms.h"
#include "objectmodel/access/tests/FormsFixture.h"
#include "objectmodel/access/tests/ShownImages.h"

namespace zn {
namespace {

class EntityViewFormsTest : public test::FormsFixture {
 protected:
  void SetUp() override {
    FormsFixture::SetUp();
    SetImageSource(&images_);
  }
  void TearDown() override {
    SetImageSource(nullptr);
    FormsFixture::TearDown();
  }
  std::string Picture(TObject* entity) {
    return test::Describe(CreateEntityImage(entity, global_.get()));
  }
  test::TShownImages images_;
};

TEST_F(EntityViewFormsTest, FormsShowTheirCaptionsAndPictures) {
  struct Case {
    const char* Caption;
    TFormType Type;
    TFormKind Kind;
    const char* Expected;
    const char* Picture;
  };
  const Case cases[] = {
      {"", ftClass, fkObject, "Объект класса \"P\"", "form:object 0,0,1000,1000"},
      {"", ftClass, fkList, "Список класса \"P\"", "form:list2 0,0,1000,1000"},
      {"Карточка", ftClass, fkObject, "Карточка", "form:object 0,0,1000,1000"},
      {"", ftDesktop, fkNone, "", "desktop: 0,0,1000,1000"},
      {"", ftReport, fkList, "Списковый отчет класса \"P\"", "list:list2 0,0,1000,1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Expected);
    const TGUID guid = NewForm(*parent_, test::Cp(c.Caption), c.Type, c.Kind, 1);
    TOMFormAddr addr(parent_->IDT, guid);
    std::shared_ptr<TOMEntity> form = global_->GetForm(addr);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(GetEntityCaption(form.get(), global_.get()), test::Cp(c.Expected));
    EXPECT_EQ(GetEntityCaption(&addr, global_.get()), test::Cp(c.Expected));
    EXPECT_EQ(Picture(form.get()), c.Picture);
    EXPECT_EQ(Picture(&addr), c.Picture);
  }
  // An inherited form shows with the type it is listed on.
  const TGUID guid = NewForm(*parent_, "", ftFolder, fkObject, 2);
  std::shared_ptr<TOMForm> inherited = Type(*child_)->FindFormByGUID(guid);
  ASSERT_NE(inherited, nullptr);
  EXPECT_EQ(GetEntityCaption(inherited.get(), global_.get()), "Объектная папка класса \"C\""_cp);
  EXPECT_EQ(Picture(inherited.get()), "folder: 0,0,1000,1000");
  // A form address that names no form of the type.
  TOMFormAddr nowhere(parent_->IDT, test::Guid(99));
  EXPECT_EQ(GetEntityCaption(&nowhere, global_.get()), "<Ошибка>"_cp);
}

}  // namespace
}  // namespace zn
