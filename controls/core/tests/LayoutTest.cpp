// The layout: sharing out a row or column, rounding, centring, grids, visibility,
// nesting, locks and attachment.
#include <gtest/gtest.h>

#include "controls/core/tests/PanelFixture.h"
#include "foundation/platform/Cp1251.h"

namespace zn::testing {
namespace {

// Gives an empty string when nothing is thrown, so a call that wrongly succeeds fails the
// comparison with the expected message. What is not a std::exception passes through.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

class LayoutTest : public PanelTest {
 protected:
  // A host panel of the size with its own layout of the kind.
  TZnLayout* Host(int32_t width, int32_t height, uint8_t kind) {
    // Replaces the remembered host without deleting the one before. Items puts its panels on the
    // latest host, so call Host first and use the layout it returned.
    host_ = Make(TRect{0, 0, width, height});
    return TZnLayout::CreateFor(host_, false, kind);
  }
  // Panels of the layout widths (and height 20) in the layout.
  std::vector<TZnCustomPanel*> Items(TZnLayout* layout, std::vector<int32_t> widths) {
    std::vector<TZnCustomPanel*> out;
    for (int32_t w : widths) {
      TZnCustomPanel* p = Make(TRect{0, 0, w, 20}, host_);
      // The panel is already a child of the host when it joins the layout. Its width and height of
      // this moment serve as its layout size, the share it gets along the row.
      p->SetLayout(layout);
      out.push_back(p);
    }
    return out;
  }
  static std::vector<int32_t> Lefts(const std::vector<TZnCustomPanel*>& items) {
    std::vector<int32_t> out;
    for (auto* p : items) out.push_back(p->Left());
    return out;
  }
  static std::vector<int32_t> Widths(const std::vector<TZnCustomPanel*>& items) {
    std::vector<int32_t> out;
    for (auto* p : items) out.push_back(p->Width());
    return out;
  }
  TZnCustomPanel* host_ = nullptr;
};

TEST_F(LayoutTest, ARowSharesTheFreeLengthByTheLayoutWidths) {
  struct Case {
    const char* Name;
    int32_t Width;
    std::vector<int32_t> Weights;
    std::vector<int32_t> Widths;
    std::vector<int32_t> Lefts;
  };
  // The margins and the gaps are 10 each. At 400 three items share 400 - 20 - 20 = 360, at 401
  // they share 361, and 120 each leaves one pixel over. At 393 two items share 363: 181.5 rounds
  // to 182 twice, one too many, and the last gives it back.
  const Case cases[] = {
      {"by weight", 400, {50, 50, 100}, {90, 90, 180}, {10, 110, 210}},
      {"the leftover pixel to the last", 401, {1, 1, 1}, {120, 120, 121}, {10, 140, 270}},
      {"halves round to even, then give back from the last", 393, {1, 1}, {182, 181}, {10, 202}},
      {"one item", 100, {5}, {80}, {10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TZnLayout* row = Host(c.Width, 100, lkRow);
    auto items = Items(row, c.Weights);
    EXPECT_EQ(Widths(items), c.Widths);
    EXPECT_EQ(Lefts(items), c.Lefts);
    for (auto* p : items) EXPECT_EQ(p->Top(), 10) << "the cross size is the row's";
    for (auto* p : items) EXPECT_EQ(p->Height(), 80);
    // The next case builds a new host, so this one goes together with its panels.
    delete host_;
  }
}

TEST_F(LayoutTest, FittedAndMinimalItemsAreFixedAndTheRestIsSharedAgain) {
  TZnLayout* row = Host(400, 100, lkRow);
  auto items = Items(row, {50, 50, 100});
  // A child of 60 x 10 gives the first panel a content width of 60.
  Make(TRect{0, 0, 60, 10}, items[0]);
  // Mode 1 takes the width from the content. The 60 is taken off first, and 300 of the 360 remain
  // for the other two.
  items[0]->SetWidthMode(1);
  EXPECT_EQ(Widths(items), (std::vector<int32_t>{60, 100, 200})) << "content width, the rest 300 by 50:100";
  items[0]->SetWidthMode(0);
  items[1]->Constraints().SetMinWidth(150);
  row->Realign();  // a constraint alone only clamps the panel
  // 360 by 50:50:100 gives 90 to the second, below its 150: fixed there, 210 by 50:100.
  EXPECT_EQ(Widths(items), (std::vector<int32_t>{70, 150, 140}));
  items[1]->Constraints().SetMinWidth(0);
  items[2]->Constraints().SetMaxWidth(100);
  row->Realign();
  // A share of 180 is above the maximum of 100, so the third is fixed there and the remaining 260
  // go to the first two in equal parts.
  EXPECT_EQ(Widths(items), (std::vector<int32_t>{130, 130, 100})) << "a maximum fixes it too";
  items[2]->Constraints().SetMaxWidth(0);
  // Arranged once without the maximum, so the mode is changed from a plain state.
  row->Realign();
  items[1]->SetWidthMode(2);
  items[1]->SetLayoutWidth(30);
  // The 30 comes off the 360, and 330 by 50:100 gives 110 and 220.
  EXPECT_EQ(Widths(items), (std::vector<int32_t>{110, 30, 220})) << "mode 2 keeps the layout width";
  EXPECT_EQ(items[1]->GetLayoutSize(), (TSize{30, 20}));
}

TEST_F(LayoutTest, ItemsBelowTheCrossSizeAreCentredAcross) {
  TZnLayout* row = Host(400, 100, lkRow);
  auto items = Items(row, {1, 1});
  items[1]->Constraints().SetMaxHeight(41);
  row->Realign();
  // Two equal items share 400 - 20 - 10 = 370, which is 185 each.
  EXPECT_EQ(items[0]->BoundsRect(), (TRect{10, 10, 195, 90}));
  EXPECT_EQ(items[1]->BoundsRect(), (TRect{205, 29, 390, 70})) << "(80 - 41) / 2 = 19 down";
  TZnLayout* column = Host(100, 400, lkColumn);
  auto rows = Items(column, {20, 20});
  // In a column the layout height is the weight; equal values give both items 185 of the 370.
  for (auto* p : rows) p->SetLayoutHeight(1);
  rows[0]->Constraints().SetMaxWidth(30);
  column->Realign();
  // The width inside the margins is 80, so the panel of 30 moves (80 - 30) / 2 = 25 to the right
  // of the margin.
  EXPECT_EQ(rows[0]->BoundsRect(), (TRect{35, 10, 65, 195}));
  EXPECT_EQ(rows[1]->BoundsRect(), (TRect{10, 205, 90, 390}));
}

TEST_F(LayoutTest, GridsFlowIntoRowsFromTheOwnersOrigin) {
  struct Case {
    int32_t Width;
    std::vector<TRect> Places;
  };
  // Two items of 40 with a gap end at 100. A host of 110 less its margin ends there too, so they
  // just fit; with 100 the limit is 90 and each item gets a row of its own.
  const Case cases[] = {
      {110, {TRect{10, 10, 50, 30}, TRect{60, 10, 100, 30}, TRect{10, 40, 50, 60}}},
      {100, {TRect{10, 10, 50, 30}, TRect{10, 40, 50, 60}, TRect{10, 70, 50, 90}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Width);
    TZnLayout* grid = Host(c.Width, 200, lkGrid);
    std::vector<TZnCustomPanel*> items;
    for (int32_t i = 0; i < 3; ++i) {
      TZnCustomPanel* p = Make(TRect{0, 0, 10, 10}, host_);
      // The grid sizes its items by their minima: the panels start as 10 by 10 and end as 40 by
      // 20. The constraints are set before the panel joins, as a constraint alone does not arrange
      // the layout again.
      p->Constraints().SetMinWidth(40);
      p->Constraints().SetMinHeight(20);
      p->SetLayout(grid);
      items.push_back(p);
    }
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i]->BoundsRect(), c.Places[i]) << i;
    // The widest item and both margins, 40 + 20, whatever the width of the host and the number of
    // items in a row.
    EXPECT_EQ(grid->GetContentSize().cx, 60);
    delete host_;
  }
  // An over-wide first item adds an empty row with its spacing; a taller item centres
  // the others of its row.
  TZnLayout* grid = Host(100, 200, lkGrid);
  TZnCustomPanel* wide = Make(TRect{0, 0, 10, 10}, host_);
  wide->Constraints().SetMinWidth(90);
  wide->Constraints().SetMinHeight(20);
  wide->SetLayout(grid);
  // The item of 90 does not fit into the 80 between the margins, so it wraps even though its row
  // is still empty. That row has no height but its gap counts: 10 + 0 + 10 = 20 for the top.
  EXPECT_EQ(wide->BoundsRect(), (TRect{10, 20, 100, 40}));
  EXPECT_EQ(grid->GetContentSize(), (TSize{110, 2 * 10 + 10 + 20}));
}

TEST_F(LayoutTest, ContentSizesAddTheMinimaTheSpacingAndTheMargins) {
  TZnLayout* row = Host(400, 100, lkRow);
  auto items = Items(row, {1, 1, 1});
  items[0]->Constraints().SetMinWidth(30);
  items[1]->Constraints().SetMinWidth(20);
  items[2]->Constraints().SetMinHeight(15);
  // Minima add up along the row, and across it the largest counts. As a column the same items swap
  // the two rules: 30 is the largest width, and the single height of 15 is added to two gaps.
  EXPECT_EQ(row->GetContentSize(), (TSize{2 * 10 + 30 + 20 + 0 + 2 * 10, 15 + 2 * 10}));
  row->SetKind(lkColumn);
  EXPECT_EQ(row->GetContentSize(), (TSize{30 + 2 * 10, 2 * 10 + 15 + 2 * 10}));
  row->SetKind(lkNone);
  EXPECT_EQ(row->GetContentSize(), (TSize{0, 0}));
}

TEST_F(LayoutTest, NestedRowsTakeTheirPlaceAndHideWithTheirItems) {
  TZnLayout* column = Host(300, 200, lkColumn);
  TZnLayout* top = column->AddRow();
  TZnLayout* bottom = column->AddRow();
  EXPECT_EQ(top->Margin(), 0);
  EXPECT_EQ(top->LayoutOwner(), column);
  EXPECT_EQ(column->GetCount(), 2);
  std::vector<TZnCustomPanel*> a, b;
  for (int32_t i = 0; i < 2; ++i) {
    a.push_back(Make(TRect{0, 0, 1, 1}, host_));
    a.back()->SetLayout(top);
    b.push_back(Make(TRect{0, 0, 1, 1}, host_));
    b.back()->SetLayout(bottom);
  }
  column->SetHeight(200);
  top->SetHeight(1);
  bottom->SetHeight(1);
  // The column of 180 less 10 spacing gives each row 85; each row shares its 280.
  EXPECT_EQ(top->Bounds(), (TRect{10, 10, 290, 95}));
  EXPECT_EQ(bottom->Bounds(), (TRect{10, 105, 290, 190}));
  // The 280 of the row less one gap gives 135 to each panel, so the second starts at 10 + 135 + 10
  // = 155.
  EXPECT_EQ(b[1]->BoundsRect(), (TRect{155, 105, 290, 190}));
  for (auto* p : b) p->SetVisible(false);
  EXPECT_FALSE(bottom->IsVisible()) << "no visible item, no own visibility";
  EXPECT_EQ(column->VisibleCount(), 1);
  column->Realign();
  EXPECT_EQ(top->Bounds(), (TRect{10, 10, 290, 190})) << "the top row takes it all";
  bottom->SetOwnVisibility(true);
  EXPECT_FALSE(bottom->IsVisible()) << "the stored flag";
  bottom->SetVisible(true);
  EXPECT_TRUE(b[0]->Visible()) << "showing the layout shows its panels";
  EXPECT_EQ(top->Bounds(), (TRect{10, 10, 290, 95})) << "the owning column arranges again";
  top->SetVisible(false);
  // Here no Realign is called: hiding a layout itself makes the owning column arrange again.
  EXPECT_EQ(bottom->Bounds(), (TRect{10, 10, 290, 190}));
  top->SetVisible(true);
  column->MoveItem(bottom, 0);
  EXPECT_EQ(bottom->Bounds().Top, 10);
  TZnCustomPanel stranger;
  EXPECT_EQ(ErrorOf([&] { column->MoveItem(&stranger, 0); }), "Компонент не зарегистрирован"_cp);
  // The failed move has left the order as it was.
  EXPECT_EQ(column->IndexOf(bottom), 0);
  EXPECT_EQ(column->GetOwnerControl(), host_);
  EXPECT_EQ(bottom->GetOwnerControl(), host_);
  delete host_;  // frees the column and its rows; the panels are let go first
}

TEST_F(LayoutTest, LocksAndDetachmentOnlyMarkThePendingArrangement) {
  TZnLayout* row = Host(400, 100, lkRow);
  // Counted from here, as creating the layout may already have arranged it.
  const int32_t before = row->ArrangeCount();
  row->BeginUpdate(2);
  auto items = Items(row, {1, 1});
  EXPECT_EQ(row->ArrangeCount(), before);
  EXPECT_TRUE(row->RealignPending());
  EXPECT_EQ(items[0]->Width(), 1) << "nothing placed while locked";
  row->EndUpdate(1);
  EXPECT_EQ(row->ArrangeCount(), before);
  row->EndUpdate(1);
  EXPECT_EQ(row->ArrangeCount(), before + 1) << "once, at the last EndUpdate";
  EXPECT_FALSE(row->RealignPending());
  EXPECT_EQ(Widths(items), (std::vector<int32_t>{185, 185}));
  row->EndUpdate(1);  // not locked: nothing
  EXPECT_EQ(row->ArrangeCount(), before + 1);

  // A nested layout takes the locks of its owner and gives them back when it leaves.
  TZnLayout* nested = row->AddRow();
  row->BeginUpdate(3);
  // A lock taken by the owner reaches a nested layout as one, whatever its depth. A layout created
  // while the owner is locked takes over the full count of 3 instead, and leaving the owner brings
  // it back to 0.
  EXPECT_EQ(nested->UpdateCount(), 1);
  TZnLayout* late = TZnLayout::CreateFor(row, false, lkRow);
  EXPECT_EQ(late->UpdateCount(), 3);
  late->SetOwner(nullptr);
  EXPECT_EQ(late->UpdateCount(), 0);
  delete late;
  row->EndUpdate(3);

  // A layout of a panel without window is detached.
  TZnCustomPanel loose;
  TZnLayout* detached = TZnLayout::CreateFor(&loose, false, lkRow);
  EXPECT_FALSE(detached->IsAttached());
  EXPECT_TRUE(detached->RealignPending());
  EXPECT_EQ(detached->ArrangeCount(), 0);
}

TEST_F(LayoutTest, TheLeftoverEndsWhenNoItemCanTakeAPixel) {
  // Calls the sharing step on bare places, with no panels behind them. The return value is what
  // could not be placed.
  std::vector<TZnLayoutPlace> places(2);
  for (TZnLayoutPlace& p : places) {
    p.Size = 50;
    p.MinWidth = 0;
    p.MaxWidth = 50;
  }
  EXPECT_EQ(TZnLayout::DistributePixels(places, 1, true), 1) << "the pixel stays unused";
  EXPECT_EQ(places[0].Size + places[1].Size, 100);
  places[0].MaxWidth = 52;
  // The first place takes two of the three pixels up to its maximum of 52, the second is full, and
  // one is left over.
  EXPECT_EQ(TZnLayout::DistributePixels(places, 3, true), 1);
  EXPECT_EQ(places[0].Size, 52);
  places[1].MinWidth = 50;
  // A negative count takes pixels away. The second place is already at its minimum, so the first
  // gives all four, 52 to 48.
  EXPECT_EQ(TZnLayout::DistributePixels(places, -4, true), 0);
  EXPECT_EQ(places[0].Size, 48) << "only the first can give";
}

}  // namespace
}  // namespace zn::testing
