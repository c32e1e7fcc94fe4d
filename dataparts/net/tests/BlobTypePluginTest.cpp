// The document type plug-in over a meta constructor of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dataparts/net/DP_BlobType.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/tests/MetaConstructorTestSupport.h"

namespace zn {
namespace {

using test::AddType;

// Checks how EnsureType finds, creates and records the document type, and that registering the
// plug-in twice lists it once. AddExternalType supplies the parent that creation needs, so a test
// that leaves it out exercises the refusal. Recorded reads the cache slot the plug-in writes,
// while DocumentTypeCount scans the declaration itself by GUID, which would reveal a duplicate
// that the slot cannot show.
class BlobTypePluginTest : public test::MetaConstructorTest {
 protected:
  TType* AddExternalType() {
    TType* external = AddType(Decl(), "Внешние данные"_cp, tkExternal, {2});
    external->GUID = std::string(kExternalDataTypeGUID);
    external->CID = 7;
    return external;
  }
  int32_t DocumentTypeCount() {
    int32_t n = 0;
    for (int32_t idt = 1; idt <= Decl().Types().Count(); ++idt) {
      TType* type = Decl().TypeOrNil(idt);
      if (type != nullptr && type->GUID == kDocumentTypeGUID) ++n;
    }
    return n;
  }
  TType* Recorded() { return dynamic_cast<TType*>(Decl().Types().Cache[tcsDocumentType]); }
  TBlobTypePlugin plugin_;
};

TEST_F(BlobTypePluginTest, FindingOnlyRecordsNilAndMakesNothing) {
  AddExternalType();
  const int32_t count = Decl().Types().Count();
  // Seeds the slot with an unrelated type, so the nil expected below proves that the call
  // overwrote it.
  Decl().Types().Cache[tcsDocumentType] = Decl().GetType(1);
  plugin_.EnsureType(*ctor_, true);
  EXPECT_EQ(Decl().Types().Cache[tcsDocumentType], nullptr);
  EXPECT_EQ(Decl().Types().Count(), count);
}

TEST_F(BlobTypePluginTest, TheDocumentTypeIsMadeOnceUnderTheExternalType) {
  TType* external = AddExternalType();
  plugin_.EnsureType(*ctor_, false);
  TType* document = Recorded();
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->Name, "Документ"_cp);
  EXPECT_EQ(document->GUID, "{01ABAA11-41B5-430C-AEA1-13144F426DA1}");
  ASSERT_EQ(document->Ancestors().Count(), 1);
  EXPECT_EQ(document->Ancestors().GetItem(1), external);
  // The type already exists by now, so creating and finding must both return the same object.
  // Clearing the slot first keeps a leftover pointer from passing the check.
  for (bool onlyFind : {false, true}) {
    Decl().Types().Cache[tcsDocumentType] = nullptr;
    plugin_.EnsureType(*ctor_, onlyFind);
    EXPECT_EQ(Recorded(), document);
  }
  EXPECT_EQ(DocumentTypeCount(), 1);
}

TEST_F(BlobTypePluginTest, WithoutTheExternalTypeTheTypeIsRefused) {
  // Creation needs the parent: the GUID lookup yields nil here, and the call raises instead of
  // making a type without an ancestor.
  EXPECT_EQ(test::ErrorOf([&] { plugin_.EnsureType(*ctor_, false); }),
            "не удалось получить предка"_cp);
  RegisterBlobTypePlugin();
  RegisterBlobTypePlugin();
  const std::vector<const TClassInfo*> classes = TypePluginClasses();
  EXPECT_EQ(std::count(classes.begin(), classes.end(), &TBlobTypePlugin::StaticClass()), 1);
}

}  // namespace
}  // namespace zn
