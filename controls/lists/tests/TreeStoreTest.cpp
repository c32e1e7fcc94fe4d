// The tree's column widths as a stored part of a stored form.

#include <gtest/gtest.h>

#include <memory>

#include "controls/forms/tests/FormFixture.h"
#include "controls/lists/ZnTree.h"
#include "foundation/ObjectMaker.h"
#include "foundation/ConfigStore.h"
#include "foundation/ExtCells.h"

namespace zn::testing {
namespace {

TEST_F(StoredFormTest, ATreeKeepsItsColumnWidthsUnderItsKey) {
  // The first form is the writing half of the round trip: its tree has widths 150 and 80 when the
  // form is deleted.
  auto* f = MakeForm<TZnStoredForm>(TRect{100, 100, 400, 300});
  f->SetName("Lists");
  f->StorePlacement = true;
  auto* tree = new TZnTree();
  tree->SetParent(&f->ClientPanel());
  tree->AddColumn("a", "", 150);
  tree->AddColumn("b", "", 80);
  f->AddStoredPart(tree);
  // The key is asked for while the form and the tree still exist, since both are needed to form it
  // and the form is deleted before the store is read.
  const std::string key = f->PartKey(*tree);
  f->Show();
  delete f;

  {
    TConfigStore store("Lists");
    PCell cell = store.ReadCell(key);
    ASSERT_NE(cell, nullptr);
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(cell, false);
    ASSERT_EQ(maker->ChildCount(1), 2);
    maker->Enter(1);
    // A sample integer cell supplies the type to compare with, so the test pins how a width is
    // stored as well as its value.
    TCellPtr integer(IntToCell(0));
    EXPECT_EQ(CellGetType(maker->GetCell(1)), CellGetType(integer.get()));
    EXPECT_EQ(maker->ReadInt(1), 150);
    EXPECT_EQ(maker->ReadInt(2), 80);
  }

  auto* g = MakeForm<TZnStoredForm>(TRect{100, 100, 400, 300});
  g->SetName("Lists");
  g->StorePlacement = true;
  auto* loaded = new TZnTree();
  loaded->SetParent(&g->ClientPanel());
  // The starting widths 10 and 20 differ from the stored 150 and 80, so the last checks pass only
  // if loading replaced them.
  loaded->AddColumn("a", "", 10);
  loaded->AddColumn("b", "", 20);
  g->AddStoredPart(loaded);
  g->Show();
  EXPECT_EQ(loaded->GetColumn(0).Width(), 150);
  EXPECT_EQ(loaded->GetColumn(1).Width(), 80);
  delete g;
}

}  // namespace
}  // namespace zn::testing
