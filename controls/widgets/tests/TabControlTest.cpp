// Tabs, the tab control and the page control: children sorted into tabs and pages, the
// current tab and page, automatic tabs, removal, geometry and looks, keys and focus, page
// updates, moving pages and the tab's stored flag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/widgets/tests/ExtCtrlsFixture.h"
#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "objectmodel/access/ComponentSaver.h"

namespace zn::testing {
namespace {

// Builds tab controls and page controls in the headless window and checks that tabs, pages, the
// current index and the visible page stay in step. Tabs makes the control and counts its OnChange
// calls in changes_, Page adds a bare panel as a child, and Shown lists which pages are visible.
// The tests then select, delete and move pages and compare those results with the count, which
// tells a selection that reports from a removal that changes the index silently.
class TabControlTest : public ExtCtrlsTest {
 protected:
  // The type parameter lets the page control run with the same bounds and the same counting
  // handler. The bounds make the control 280 wide and 180 high, which the geometry test relies on.
  template <typename T = TZnTabControl>
  T* Tabs() {
    auto* t = Make<T>(TRect{10, 10, 290, 190});
    t->OnChange = [this](TObject* sender) {
      EXPECT_NE(sender, nullptr);
      ++changes_;
    };
    return t;
  }
  // The panel goes in through SetParent and not through AddTab, so a tab for it appears only when
  // the control makes one itself under AutoTabs.
  TZnPanel* Page(TZnTabControl& t) {
    auto* p = new TZnPanel();
    p->SetParent(&t);
    return p;
  }
  // The indexes of the visible pages.
  static std::vector<int32_t> Shown(const TZnTabControl& t) {
    std::vector<int32_t> shown;
    for (int32_t i = 0; i < t.PageCount(); ++i)
      if (t.Pages(i)->Visible()) shown.push_back(i);
    return shown;
  }

  int changes_ = 0;
};

TEST_F(TabControlTest, TheFirstChildBecomesCurrentAndAddTabMakesATabAndAPage) {
  TZnTabControl* t = Tabs();
  EXPECT_EQ(t->TabIndex(), -1);
  EXPECT_EQ(t->CurrentTab(), nullptr);
  EXPECT_EQ(t->CurrentPage(), nullptr);
  EXPECT_EQ(t->Frame(), fsRaised);
  EXPECT_TRUE(t->ShowTabs());

  TControl* added = nullptr;
  // The variable keeps the last control reported, which must be the page and not the tab.
  t->OnControlAdded = [&](TObject*, TControl* c) { added = c; };
  TZnTab* general = t->AddTab("Общие"_cp, "view");
  // The first child moves the index from -1 to 0. Although a tab and a page are both added, that
  // is one change; adding the second pair later leaves the index at 0 and reports nothing.
  EXPECT_EQ(t->TabIndex(), 0);
  EXPECT_EQ(changes_, 1) << "OnChange fires once";
  ASSERT_EQ(t->TabCount(), 1);
  ASSERT_EQ(t->PageCount(), 1);
  EXPECT_EQ(t->GetTab(0), general);
  EXPECT_EQ(general->Text().Text(), "Общие"_cp);
  EXPECT_EQ(general->Image().ImageName(), "view");
  EXPECT_EQ(added, t->Pages(0));
  auto* page = dynamic_cast<TZnPanel*>(t->Pages(0));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->FrameWidth(), 0);
  EXPECT_EQ(page->Color(), 0xF0F0F0u);
  EXPECT_EQ(general->Page(), page);
  EXPECT_EQ(general->TabControl(), t);
  EXPECT_TRUE(general->IsCurrent());

  TZnTab* second = t->AddTab("Ещё"_cp, "");
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(second->TabIndex(), 1);
  EXPECT_EQ(Shown(*t), (std::vector<int32_t>{0})) << "exactly the current page";
  t->SetTabIndex(1);
  EXPECT_EQ(changes_, 2);
  EXPECT_EQ(Shown(*t), (std::vector<int32_t>{1}));
  t->SetTabIndex(1);
  EXPECT_EQ(changes_, 2) << "unchanged";
  t->SelectTab(general);
  EXPECT_EQ(t->TabIndex(), 0);
  t->SelectPage(t->Pages(1));
  EXPECT_EQ(t->TabIndex(), 1);
  // Selecting no tab is allowed: the index goes to -1 and the page shown before is hidden.
  t->SelectTab(nullptr);
  EXPECT_EQ(t->TabIndex(), -1);
  EXPECT_EQ(Shown(*t), (std::vector<int32_t>{}));
  EXPECT_EQ(t->PageIndexOf(second), -1) << "a tab is no page";
}

TEST_F(TabControlTest, AutomaticTabsComeAndGoWithTheirPages) {
  TZnTabControl* t = Tabs();
  t->AutoTabs = true;
  TZnPanel* p0 = Page(*t);
  TZnPanel* p1 = Page(*t);
  TZnPanel* p2 = Page(*t);
  ASSERT_EQ(t->TabCount(), 3);
  int tabFrees = 0;
  // The tab is watched before its page is deleted, because its pointer cannot be used afterwards.
  WatchFree(*t->GetTab(2), tabFrees);
  // The last page is made current so that deleting it leaves index 2 without a page and forces a
  // new choice.
  t->SetTabIndex(2);
  const int before = changes_;

  delete p2;
  EXPECT_EQ(tabFrees, 1) << "the removed page's tab is freed";
  EXPECT_EQ(t->TabCount(), 2);
  EXPECT_EQ(t->TabIndex(), 1) << "the new last";
  EXPECT_EQ(changes_, before) << "without OnChange";
  EXPECT_TRUE(t->GetTab(1)->IsCurrent());
  EXPECT_EQ(Shown(*t), (std::vector<int32_t>{1}));
  EXPECT_NE(t->GetTab(1)->VisualState() & vsDown, 0);

  // This page stands in front of the current one, so p1 stays current while its index drops from 1
  // to 0.
  delete p0;
  EXPECT_EQ(t->TabCount(), 1);
  EXPECT_EQ(t->Pages(0), p1);
  EXPECT_EQ(t->TabIndex(), 0);
  delete p1;
  EXPECT_EQ(t->TabCount(), 0);
  EXPECT_EQ(t->TabIndex(), -1) << "no page left";
}

TEST_F(TabControlTest, WithoutAutoTabsARemovedPageLeavesItsTab) {
  TZnTabControl* t = Tabs();
  t->AddTab("a", "");
  t->AddTab("b", "");
  t->SetTabIndex(1);
  // Tab 1 stays current with no page behind it, so the index remains 1, CurrentPage is null and no
  // page is shown.
  delete t->Pages(1);
  EXPECT_EQ(t->TabCount(), 2) << "TabCount counts tabs";
  EXPECT_EQ(t->PageCount(), 1);
  EXPECT_EQ(t->TabIndex(), 1);
  EXPECT_EQ(t->CurrentPage(), nullptr);
  EXPECT_EQ(Shown(*t), (std::vector<int32_t>{}));
}

TEST_F(TabControlTest, APageControlCountsItsPagesAsTabs) {
  auto* t = Tabs<TZnPageControl>();
  t->AutoTabs = true;  // no tabs all the same
  EXPECT_FALSE(t->ShowTabs());
  EXPECT_EQ(t->Frame(), fsSolid);
  EXPECT_EQ(t->FrameWidth(), 0);
  TZnPanel* p0 = Page(*t);
  TZnPanel* p1 = Page(*t);
  EXPECT_EQ(t->TabCount(), 2);
  EXPECT_EQ(t->PageCount(), 2);
  // TabCount gives 2 for a page control, yet there are no tab objects to fetch, so callers must be
  // ready for null here.
  EXPECT_EQ(t->GetTab(0), nullptr);
  EXPECT_EQ(t->StripHeight(), 0);
  EXPECT_EQ(t->TabIndex(), 0);
  EXPECT_EQ(changes_, 1);
  t->SelectPage(p1);
  EXPECT_EQ(changes_, 2);
  delete p1;
  EXPECT_EQ(t->TabIndex(), 0) << "the new last, no OnChange";
  EXPECT_EQ(changes_, 2);
  Pump();
  // With no strip at the top, the page takes the whole inner rectangle.
  EXPECT_EQ(p0->BoundsRect(), t->GetInnerRect());
  delete p0;
  EXPECT_EQ(t->TabIndex(), -1);
}

TEST_F(TabControlTest, TabsStandInAStripAndPagesFillTheInnerArea) {
  TZnTabControl* t = Tabs();
  TZnTab* a = t->AddTab("Первая"_cp, "");
  TZnTab* b = t->AddTab("Вторая вкладка"_cp, "");
  Pump();
  EXPECT_EQ(a->Height(), 20);
  EXPECT_EQ(t->StripHeight(), 22);
  // The strip is 22 high, a gap of 2 above tabs of 20, and the page area takes the remaining 158
  // of the 180.
  EXPECT_EQ(t->TabStrip(), (TRect{0, 0, 280, 22}));
  EXPECT_EQ(t->PageArea(), (TRect{0, 22, 280, 180}));
  // Tab widths depend on the font, so they are asked for instead of written as numbers. The first
  // tab starts at 2 and the second directly after it, at 2 + wa.
  const int32_t wa = a->CalcAutoSize().cx;
  const int32_t wb = b->CalcAutoSize().cx;
  EXPECT_EQ(a->BoundsRect(), (TRect{2, 2, 2 + wa, 22}));
  EXPECT_EQ(b->BoundsRect(), (TRect{2 + wa, 2, 2 + wa + wb, 22}));
  EXPECT_GT(wb, wa);
  TRect inner;
  // The frame is drawn round the page area and not round the whole control, so the expected inner
  // rectangle is worked out from PageArea.
  t->GetSkinTool()->GetInnerRect(t->PageArea(), t->Frame(), inner, t->FrameWidth(), t->Sides());
  EXPECT_EQ(t->GetInnerRect(), inner);
  EXPECT_EQ(t->CurrentPage()->BoundsRect(), inner);
  EXPECT_GE(t->GetContentSize().cx, 2 + wa + wb);

  EXPECT_EQ(a->Color(), 0xE0E0E0u);
  EXPECT_EQ(b->Color(), 0xC0C0C0u);
  // The current tab alone is a tab stop, so the Tab key has one way into the strip; the stop moves
  // along when the index changes.
  EXPECT_TRUE(a->TabStop());
  EXPECT_FALSE(b->TabStop());
  EXPECT_NE(a->VisualState() & vsDown, 0);
  EXPECT_EQ(b->VisualState() & vsDown, 0);
  EXPECT_EQ(a->SkinType(), skTab);
  EXPECT_EQ(a->Sides(), fsLeft | fsTop | fsRight);
  EXPECT_EQ(a->Image().Border(), 2);
  Dump(Root(), "tabs");
  t->SetTabIndex(1);
  EXPECT_EQ(a->Color(), 0xC0C0C0u);
  EXPECT_EQ(b->Color(), 0xE0E0E0u);
  EXPECT_FALSE(a->TabStop());
  EXPECT_TRUE(b->TabStop());
  Pump();
  EXPECT_EQ(t->CurrentPage()->BoundsRect(), inner);
  Dump(Root(), "tabs-second");
}

TEST_F(TabControlTest, ArrowsWrapAroundTheTabsAndStayWithThem) {
  TZnTabControl* t = Tabs();
  TZnTab* a = t->AddTab("a", "");
  t->AddTab("b", "");
  TZnTab* c = t->AddTab("c", "");
  Pump();
  int childKeys = 0;
  // The hook counts left and right arrows offered to the tab control as CM_CHILDKEY; a tab that
  // handles them itself leaves the count at 0.
  t->WndProcHook = [&](TZnCustomPanel&, TMessage& m) -> intptr_t {
    if (m.Msg == CM_CHILDKEY && (m.WParam == VK_LEFT || m.WParam == VK_RIGHT)) ++childKeys;
    return 0;
  };
  Focus(*c);
  EXPECT_EQ(t->TabIndex(), 2) << "a tab that takes the focus becomes current";
  Key(VK_RIGHT);
  EXPECT_EQ(t->TabIndex(), 0) << "from the last to the first";
  EXPECT_TRUE(a->Focused());
  Key(VK_LEFT);
  EXPECT_EQ(t->TabIndex(), 2) << "from the first to the last";
  EXPECT_TRUE(c->Focused());
  Key(VK_LEFT);
  EXPECT_EQ(t->TabIndex(), 1);
  EXPECT_EQ(childKeys, 0) << "the arrows are not offered to the parents";
}

TEST_F(TabControlTest, PageUpdatesHoldThePagesAndMovingKeepsTheCurrentPage) {
  TZnTabControl* t = Tabs();
  for (const char* caption : {"a", "b", "c"}) t->AddTab(caption, "");
  // An end without a begin must not take the lock to -1, or the next begin would bring it just to
  // 0 and hold nothing.
  t->EndPageUpdate();
  EXPECT_EQ(t->PageLock(), 0) << "at 0 nothing happens";
  t->BeginPageUpdate();
  t->BeginPageUpdate();
  // The index changes at once, but with two locks open the visible page stays at 0 until the
  // second end.
  t->SetTabIndex(2);
  EXPECT_EQ(Shown(*t), (std::vector<int32_t>{0}));
  t->EndPageUpdate();
  EXPECT_EQ(Shown(*t), (std::vector<int32_t>{0})) << "still locked";
  t->EndPageUpdate();
  EXPECT_EQ(Shown(*t), (std::vector<int32_t>{2}));

  TControl* page = t->Pages(2);
  TZnTab* tab = t->GetTab(2);
  // Page 2 goes to the front and takes its tab along. The current index follows the page from 2 to
  // 0, so the same page stays current and visible.
  t->MovePage(page, 0);
  EXPECT_EQ(t->Pages(0), page);
  EXPECT_EQ(t->GetTab(0), tab);
  EXPECT_EQ(t->TabIndex(), 0);
  EXPECT_TRUE(tab->IsCurrent());
  EXPECT_EQ(Shown(*t), (std::vector<int32_t>{0}));
  Pump();
  EXPECT_LT(tab->Left(), t->GetTab(1)->Left()) << "the tab moved to the front";

  // After the first move the order is c, a, b; this puts b between them, behind the current page
  // at 0.
  t->MovePage(t->Pages(2), 1);  // not the current one: the index stays
  EXPECT_EQ(t->TabIndex(), 0);
  EXPECT_EQ(t->CurrentPage(), page);
}

TEST_F(TabControlTest, ATabStoresSelectedOnlyWhenSet) {
  TZnTabControl* t = Tabs();
  TZnTab* tab = t->AddTab("a", "");
  auto plain = TObjMaker::CreateNew();
  tab->SaveProps(*plain);
  EXPECT_EQ(TComponentSaver::FindValue(*plain, "Selected"), nullptr);

  tab->Selected = true;
  auto selected = TObjMaker::CreateNew();
  tab->SaveProps(*selected);
  PCell cell = TComponentSaver::FindValue(*selected, "Selected");
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(CellGetType(cell), CELL_BOOL);

  TZnTab loaded;
  loaded.LoadProps(*selected);
  EXPECT_TRUE(loaded.Selected);
  // The same tab is loaded a second time while Selected is true, so the missing key has to reset
  // it and not merely leave it alone.
  loaded.LoadProps(*plain);
  EXPECT_FALSE(loaded.Selected) << "absent means false";
}

TEST_F(TabControlTest, DestroyingTheControlFreesTabsAndPagesQuietly) {
  TZnTabControl* t = Tabs();
  t->AutoTabs = true;
  Page(*t);
  t->AddTab("b", "");
  int frees = 0;
  WatchFree(*t->GetTab(0), frees);
  delete t;
  EXPECT_EQ(frees, 1);
  // The one change is the first page becoming current; the teardown adds none.
  EXPECT_EQ(changes_, 1);
}

}  // namespace
}  // namespace zn::testing
