// The image type plug-in over a meta constructor of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/omImageTypePlugin.h"
#include "objectmodel/declarations/tests/MetaConstructorTestSupport.h"

namespace zn {
namespace {

using test::AddType;

// Runs the image type plug-in over a small type list and checks when it finds, creates or refuses
// the image type. EnsureType leaves its result in the tcsPluginSlot0 entry of the type list's
// cache, where GetImageType picks it up. Tests therefore fill or clear that slot beforehand, to
// prove that a run really set it. Creation needs the external type as ancestor, so AddExternalType
// has to come first.
class ImageTypePluginTest : public test::MetaConstructorTest {
 protected:
  TType* AddExternalType() {
    TType* external = AddType(Decl(), "Внешние данные"_cp, tkExternal, {2});
    external->GUID = std::string(kExternalDataTypeGUID);
    // New types are numbered after the stored ones.
    external->CID = 7;
    return external;
  }
  // Counts by GUID over IDTs from 1 to the count, skipping numbers that have no type.
  int32_t ImageTypeCount() {
    int32_t n = 0;
    for (int32_t idt = 1; idt <= Decl().Types().Count(); ++idt) {
      TType* type = Decl().TypeOrNil(idt);
      if (type != nullptr && type->GUID == kImageTypeGUID) ++n;
    }
    return n;
  }
  TImageTypePlugin plugin_;
};

TEST_F(ImageTypePluginTest, FindingOnlyMakesNothingAndRecordsNil) {
  const int32_t count = Decl().Types().Count();
  const uint32_t version = Decl().VersionNum;
  // Puts an unrelated type in the slot, so the null below shows that the run overwrote it.
  Decl().Types().Cache[tcsPluginSlot0] = Decl().GetType(1);
  plugin_.EnsureType(*ctor_, true);
  EXPECT_EQ(GetImageType(Decl().Types()), nullptr);
  // Even with the ancestor available, a finding run creates nothing.
  AddExternalType();
  plugin_.EnsureType(*ctor_, true);
  EXPECT_EQ(GetImageType(Decl().Types()), nullptr);
  EXPECT_EQ(Decl().Types().Count(), count + 1) << "only the external type added by the test";
  EXPECT_EQ(Decl().VersionNum, version);
}

TEST_F(ImageTypePluginTest, CreatingAddsTheImageTypeUnderTheExternalTypeOnce) {
  TType* external = AddExternalType();
  plugin_.EnsureType(*ctor_, false);
  TType* image = GetImageType(Decl().Types());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Name, "Изображение"_cp);
  EXPECT_EQ(image->GUID, kImageTypeGUID);
  EXPECT_EQ(image->Kind, external->Kind);
  ASSERT_EQ(image->Ancestors().Count(), 1);
  EXPECT_EQ(image->Ancestors().GetItem(1), external);
  EXPECT_EQ(ctor_->AlterationDeep(), 0) << "its own session is closed";
  // Later runs, finding only or not, keep that one type.
  for (bool onlyFind : {false, true}) {
    // With the slot empty, the run has to search the types again. When onlyFind is false, it must
    // find the existing type before it thinks of creating one.
    Decl().Types().Cache[tcsPluginSlot0] = nullptr;
    plugin_.EnsureType(*ctor_, onlyFind);
    EXPECT_EQ(GetImageType(Decl().Types()), image);
  }
  EXPECT_EQ(ImageTypeCount(), 1);
}

TEST_F(ImageTypePluginTest, CreatingWithoutTheExternalTypeIsRefused) {
  const int32_t count = Decl().Types().Count();
  EXPECT_EQ(test::ErrorOf([&] { plugin_.EnsureType(*ctor_, false); }),
            "не удалось получить предка"_cp);
  // The refusal leaves no half-made type behind.
  EXPECT_EQ(Decl().Types().Count(), count);
}

TEST_F(ImageTypePluginTest, RegisteredOnceItRunsAfterEverySession) {
  RegisterImageTypePlugin();
  RegisterImageTypePlugin();
  const std::vector<const TClassInfo*> classes = TypePluginClasses();
  // Compares class info addresses, so the second registration must not have added another entry.
  EXPECT_EQ(std::count(classes.begin(), classes.end(), &TImageTypePlugin::StaticClass()), 1);
  AddExternalType();
  plugin_.EnsureType(*ctor_, false);
  TType* image = GetImageType(Decl().Types());
  // From here on plugin_ is not called directly. Only the registered class, run when the session
  // ends, can fill the slot again.
  Decl().Types().Cache[tcsPluginSlot0] = nullptr;
  ctor_->BeginAlteration();
  ctor_->EndAlteration(true);
  EXPECT_EQ(GetImageType(Decl().Types()), image);
}

}  // namespace
}  // namespace zn
