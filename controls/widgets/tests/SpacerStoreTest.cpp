// A spacer as a stored part of a stored form: its position is kept as an integer and
// comes back through SetPosition, limited to 0 .. 10000.
#include <gtest/gtest.h>

#include "controls/forms/ZnStoredForm.h"
#include "controls/forms/tests/FormFixture.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "foundation/ConfigStore.h"
#include "foundation/ExtCells.h"
#include "foundation/ZnRegistry.h"
#include "foundation/platform/Classes.h"
#include "foundation/tests/TestFolder.h"

namespace zn::testing {
namespace {

// Takes a spacer's position through a form's store and back: once by closing one form and opening
// a second, once by writing the cell by hand before the form is shown. SplitForm builds the same
// form each time and points the three row members at its controls, so the tests read them between
// a SplitForm call and the delete of that form.
class SpacerStoreTest : public StoredFormTest {
 protected:
  // A stored form "Split" whose client panel holds a row: panel, spacer, panel.
  TZnStoredForm* SplitForm() {
    auto* f = MakeForm<TZnStoredForm>(TRect{50, 50, 450, 250});
    f->SetName("Split");
    f->StorePlacement = true;
    auto* host = new TZnCustomPanel();
    host->SetBounds(0, 0, 300, 100);
    host->SetParent(&f->ClientPanel());
    TZnLayout* row = TZnLayout::CreateFor(host, false, lkRow);
    before_ = new TZnCustomPanel();
    spacer_ = new TZnSpacer();
    after_ = new TZnCustomPanel();
    for (TZnCustomPanel* p : {before_, static_cast<TZnCustomPanel*>(spacer_), after_}) {
      p->SetParent(host);
      p->SetLayout(row);
    }
    f->AddStoredPart(spacer_);
    return f;
  }

  TZnCustomPanel* before_ = nullptr;
  TZnSpacer* spacer_ = nullptr;
  TZnCustomPanel* after_ = nullptr;
};

TEST_F(SpacerStoreTest, ThePositionIsSavedAsAnIntegerAndLoadedThroughSetPosition) {
  TZnStoredForm* f = SplitForm();
  f->Show();
  spacer_->SetPosition(8000);
  // The key is taken while the form and its spacer still exist, because PartKey needs both.
  const std::string key = f->PartKey(*spacer_);
  delete f;
  {
    TConfigStore store("Split");
    EXPECT_EQ(CellToInt(store.ReadCell(key)), 8000);
  }

  TZnStoredForm* g = SplitForm();
  g->Show();
  // The shares of the row add up to 10000: the panel before the spacer gets its position, 8000,
  // and the panel after it the remaining 2000.
  EXPECT_EQ(before_->GetLayoutSize().cx, 8000);
  EXPECT_EQ(after_->GetLayoutSize().cx, 2000);
  EXPECT_EQ(spacer_->GetPosition(), 8000);
  delete g;
}

TEST_F(SpacerStoreTest, AStoredPositionOutsideTheRangeIsLimited) {
  struct TCase {
    int32_t Stored;
    int32_t Before;
    int32_t After;
  };
  for (const TCase& tc : {TCase{20000, 10000, 0}, TCase{-5, 0, 10000}}) {
    SCOPED_TRACE(tc.Stored);
    TZnStoredForm* f = SplitForm();
    const std::string key = f->PartKey(*spacer_);
    {
      TConfigStore store("Split");
      // Show loads the stored position, so the cell must be written before it.
      store.WriteCell(key, IntToCell(tc.Stored));
    }
    f->Show();
    EXPECT_EQ(before_->GetLayoutSize().cx, tc.Before);
    EXPECT_EQ(after_->GetLayoutSize().cx, tc.After);
    EXPECT_GE(after_->GetLayoutSize().cx, 0) << "never a negative share";
    // With storing off, this form's end leaves no position behind for the next case.
    f->StorePlacement = false;
    delete f;
  }
}

}  // namespace
}  // namespace zn::testing
