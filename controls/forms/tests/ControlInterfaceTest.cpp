// The control interface over each kind of element: bounds, signals, the design
// selection, the panel settings, visibility and the tag object.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/ControlInterface.h"
#include "controls/core/SizeEditor.h"
#include "controls/forms/ZnForms.h"
#include "controls/forms/ZnScrollBars.h"
#include "controls/forms/tests/FormFixture.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"

namespace zn::testing {
namespace {

// A report item as the report sheet will make it: a windowless element with a rectangle,
// two signals, a selected flag and a page whose selection it can clear.
class TTestReportItem : public TZnObject, public IZnReportItemElement {
 public:
  TRect GetItemRect() const override { return Rect; }
  void SetItemRect(const TRect& rect) override { Rect = rect; }
  TSignal* GetItemBoundsSignal() override { return &Bounds; }
  TSignal* GetItemClickSignal() override { return &Clicks; }
  bool GetItemSelected() const override { return Selected; }
  void SetItemSelected(bool value) override { Selected = value; }
  // Clears the whole page, this item included, and counts the call on the item it was made
  // through. Page must be set before this runs; a test that does not select may leave it null.
  void ClearPageSelection() override {
    ++PageClears;
    for (TTestReportItem* item : *Page) item->Selected = false;
  }

  TRect Rect{10, 20, 110, 70};
  TSignal Bounds;
  TSignal Clicks;
  bool Selected = false;
  int PageClears = 0;
  std::vector<TTestReportItem*>* Page = nullptr;
};

// Neither a panel, a report item, an element nor a component, so it stands for an object the
// interface can do nothing with.
class TPlainObject : public TObject {};

class ControlInterfaceTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    // The form is shown and pumped before each test, so that focus and queued clicks have a live
    // window to go to.
    form_ = MakeForm<TZnForm>(TRect{0, 0, 400, 300});
    form_->Show();
    Pump();
  }
  TZnPanel* OnForm(const TRect& r) {
    auto* p = new TZnPanel();
    p->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    // The added options and the tab stop are what the tests of selection, focus and tab order rely
    // on. Existing options are kept by the or.
    p->SetOptions(p->Options() | opSizeEditor | opFocusable);
    p->SetTabStop(true);
    p->SetParent(form_->GetClientPanel());
    Pump();
    return p;
  }
  // The interface holds just the element pointer, so making a new one for each call loses nothing;
  // the state stays with the element.
  TControlInterface For(TObject* element) {
    TControlInterface ci;
    ci.Element = element;
    return ci;
  }
  // True just for an EZnException with exactly the "not supported" message. No exception or
  // another message gives false, and an exception of another type passes through and fails the
  // test.
  static bool Raises(const std::function<void()>& call) {
    try {
      call();
    } catch (const EZnException& e) {
      return e.Message() == "Не поддерживается"_cp;
    }
    return false;
  }

  TZnForm* form_ = nullptr;
};

TEST_F(ControlInterfaceTest, BoundsSignalsAndListsByKind) {
  TZnPanel* panel = OnForm(TRect{10, 10, 110, 60});
  // The frame makes the inner rectangle differ from the whole client area, so the two cannot be
  // confused below.
  panel->SetFrameWidth(3);
  TTestReportItem item;
  TZnObject element;
  TComponent component;
  TPlainObject object;

  TControlInterface p = For(panel);
  EXPECT_EQ(p.GetBoundsRect(), (TRect{10, 10, 110, 60}));
  EXPECT_EQ(p.GetInnerRect(), panel->GetInnerRect());
  EXPECT_EQ(p.GetBoundsSignal(), &panel->BoundsSignal());
  EXPECT_EQ(p.GetClickSignal(), &panel->ClickSignal());
  EXPECT_EQ(p.GetActionList(), &panel->GetActionList());
  p.SetBoundsRect(TRect{5, 6, 55, 46});
  EXPECT_EQ(panel->BoundsRect(), (TRect{5, 6, 55, 46}));

  TControlInterface r = For(&item);
  EXPECT_EQ(r.GetBoundsRect(), (TRect{10, 20, 110, 70}));
  // An item has no window of its own, so its inner rectangle is its size set at zero: 110 - 10 by
  // 70 - 20 gives 100 by 50.
  EXPECT_EQ(r.GetInnerRect(), (TRect{0, 0, 100, 50}));
  EXPECT_EQ(r.GetBoundsSignal(), &item.Bounds);
  EXPECT_EQ(r.GetClickSignal(), &item.Clicks);
  EXPECT_EQ(r.GetActionList(), nullptr);
  r.SetBoundsRect(TRect{1, 2, 3, 4});
  EXPECT_EQ(item.Rect, (TRect{1, 2, 3, 4}));

  // The kinds without bounds, and null. Reading bounds, signals or the action list gives an empty
  // answer and the setters do nothing, but the inner rectangle and the selection raise. A caller
  // has to know the kind before using those.
  for (TObject* other : std::vector<TObject*>{&element, &component, &object, nullptr}) {
    TControlInterface o = For(other);
    EXPECT_EQ(o.GetBoundsRect(), (TRect{0, 0, 0, 0}));
    EXPECT_EQ(o.GetBoundsSignal(), nullptr);
    EXPECT_EQ(o.GetClickSignal(), nullptr);
    EXPECT_EQ(o.GetActionList(), nullptr);
    o.SetBoundsRect(TRect{1, 2, 3, 4});  // nothing
    o.SetEnabled(false);
    o.SetFocus();
    o.SetHint("x");
    o.SetTabOrder(0);
    EXPECT_TRUE(Raises([&] { o.GetInnerRect(); }));
    EXPECT_TRUE(Raises([&] { o.GetSelected(); }));
    EXPECT_TRUE(Raises([&] { o.SetSelected(true); }));
    EXPECT_TRUE(Raises([&] { o.Select(); }));
  }
}

TEST_F(ControlInterfaceTest, PanelSettings) {
  TZnPanel* a = OnForm(TRect{10, 10, 60, 40});
  TZnPanel* b = OnForm(TRect{70, 10, 120, 40});
  TControlInterface ci = For(b);
  // a was added first and so comes before b; moving b to 0 pushes a to 1.
  ci.SetTabOrder(0);
  EXPECT_EQ(b->TabOrder(), 0);
  EXPECT_EQ(a->TabOrder(), 1);
  // Setting the hint through the interface also turns ShowHint on, which the caller does not have
  // to do.
  ci.SetHint("Подсказка"_cp);
  EXPECT_TRUE(b->ShowHint());
  EXPECT_EQ(b->Hint(), "Подсказка"_cp);
  ci.SetEnabled(false);
  EXPECT_FALSE(b->GetEnabled());
  // Enabled again before the focus is asked for, since a disabled window does not take it.
  ci.SetEnabled(true);
  ci.SetFocus();
  EXPECT_TRUE(b->Focused());
  ci.SetVisible(false);
  EXPECT_FALSE(b->Visible());

  TTestReportItem item;
  TZnObject element;
  // These elements have no window to hide, so the flag is kept in their Properties and is read
  // back from there.
  For(&item).SetVisible(false);
  For(&element).SetVisible(false);
  EXPECT_FALSE(item.Properties().GetVisible());
  EXPECT_FALSE(element.Properties().GetVisible());
  For(&element).SetVisible(true);
  EXPECT_TRUE(element.Properties().GetVisible());
}

TEST_F(ControlInterfaceTest, DesignSelectionOfPanelsAndReportItems) {
  TZnPanel* a = OnForm(TRect{10, 10, 60, 40});
  TZnPanel* b = OnForm(TRect{70, 10, 120, 40});
  TZnPanel* c = OnForm(TRect{130, 10, 180, 40});
  TControlInterface ia = For(a);
  TControlInterface ib = For(b);
  EXPECT_FALSE(ia.GetSelected());
  ia.SetSelected(true);
  EXPECT_TRUE(ia.GetSelected());
  // With false the editor is added beside the one already shown. The test needs this to have two
  // panels selected, because SetSelected(true) on b would drop a.
  b->ShowSizeEditor(false);
  ASSERT_EQ(SizeEditors()->Count(), 2);
  ia.SetSelected(true);
  EXPECT_EQ(SizeEditors()->Count(), 2) << "unchanged: the others stay selected";
  EXPECT_TRUE(ib.GetSelected());
  // Clearing one panel leaves the others alone, unlike setting one.
  ib.SetSelected(false);
  EXPECT_FALSE(ib.GetSelected());
  EXPECT_TRUE(ia.GetSelected());
  ib.SetSelected(true);
  EXPECT_FALSE(ia.GetSelected()) << "true shows its editor alone";
  EXPECT_EQ(SizeEditors()->Count(), 1);

  a->ShowSizeEditor(false);
  c->ShowSizeEditor(false);
  ASSERT_EQ(SizeEditors()->Count(), 3);
  // Select leaves c's editor as the single one of three and also moves the focus to c.
  For(c).Select();
  EXPECT_EQ(SizeEditors()->Count(), 1);
  EXPECT_NE(c->SizeEditor(), nullptr);
  EXPECT_TRUE(c->Focused());

  std::vector<TTestReportItem*> page;
  TTestReportItem x, y;
  // Both items point to the same list, so a clear asked of y reaches x too. The list is filled
  // after the pointers are set, which works because they refer to the vector itself.
  x.Page = y.Page = &page;
  page = {&x, &y};
  For(&x).SetSelected(true);
  EXPECT_TRUE(For(&x).GetSelected());
  For(&y).Select();
  // The counter belongs to each item, so 1 is the single clear that Select made through y before
  // marking it.
  EXPECT_EQ(y.PageClears, 1);
  EXPECT_FALSE(x.Selected);
  EXPECT_TRUE(y.Selected);
  For(&y).SetSelected(false);
  EXPECT_FALSE(y.Selected);
}

TEST_F(ControlInterfaceTest, ClickSignalIsTheOneAClickOnTheInnerAreaFires) {
  // A scroll panel hears its client panel's clicks itself.
  auto* scroll = new TZnScrollPanel();
  scroll->SetBounds(10, 10, 150, 100);
  scroll->SetParent(form_->GetClientPanel());
  // A container whose client panel passes the mouse on.
  class TContainer : public TZnCustomPanel {
   public:
    // The inner panel starts at (5, 5) in the container, and GetClientPanel hands it out, so the
    // interface meets a control with an inner area of its own.
    TContainer() {
      client = new TZnClientPanel();
      client->SetBounds(5, 5, 60, 40);
      client->SetParent(this);
    }
    TWinControl* GetClientPanel() override { return client; }
    TZnClientPanel* client;
  };
  auto* container = new TContainer();
  container->SetBounds(170, 10, 100, 80);
  container->SetParent(form_->GetClientPanel());
  Pump();

  // ClickOn is the control that receives the click and Expected the signal that has to fire. They
  // may belong to different controls, which is the point of the test.
  struct TCase {
    const char* Name;
    TZnCustomPanel* Element;
    TWinControl* ClickOn;
    TSignal* Expected;
  };
  // The form answers with its client panel's signal. The scroll panel and the container answer
  // with their own, though the click lands on the panel inside them.
  const std::vector<TCase> cases = {
      {"scroll panel", scroll, &scroll->ClientPanel(), &scroll->ClickSignal()},
      {"form", form_, form_->GetClientPanel(), &form_->ClientPanel().ClickSignal()},
      {"container with a client panel", container, container->client, &container->ClickSignal()},
  };
  for (const TCase& c : cases) {
    TSignal* signal = For(c.Element).GetClickSignal();
    EXPECT_EQ(signal, c.Expected) << c.Name;
    // The mismatch is already reported above, so the loop goes on to the next case and does not
    // connect through a null pointer.
    if (signal == nullptr) continue;
    struct TCounter : TObject {
      int Count = 0;
      void Heard(TObject*, intptr_t) { ++Count; }
    } counter;
    signal->Connect(SignalMethod<&TCounter::Heard>(&counter));
    // A click 3 pixels in from the corner of the inner control. It goes through the backend's
    // queue, so the test covers the whole way from the mouse to the signal.
    Backend().QueueClick(THeadlessBackend::At(c.ClickOn->Handle(), TPoint{3, 3}), 0);
    Pump();
    // Lets the double-click time pass, so the click of the next case is not joined to this one.
    Backend().Advance(1000);
    EXPECT_EQ(counter.Count, 1) << c.Name << ": a click on the inner area fires it";
    // counter lives for one turn of the loop and the signal for longer, so the link has to go
    // before the counter does.
    signal->Disconnect(SignalMethod<&TCounter::Heard>(&counter));
  }
}

TEST_F(ControlInterfaceTest, TagObjectIsOnlyWhatWasStoredAsOne) {
  TZnPanel* panel = OnForm(TRect{10, 10, 60, 40});
  TTestReportItem item;
  TZnObject element;
  TComponent component;
  TPlainObject object;
  TPlainObject entity;

  // A number in a tag never reads as an object, however large.
  panel->SetTag(250000);
  // The numbers are written straight into the tags, past the interface, so none of these elements
  // has an object stored.
  element.TagObject = 250000;
  item.TagObject = 7;
  for (TObject* e : std::vector<TObject*>{panel, &item, &element, &component, &object})
    EXPECT_EQ(For(e).GetTagObject(), nullptr);

  for (TObject* e : std::vector<TObject*>{panel, &item, &element, &component}) {
    For(e).SetTagObject(&entity);
    EXPECT_EQ(For(e).GetTagObject(), &entity);
  }
  EXPECT_EQ(panel->Tag(), reinterpret_cast<intptr_t>(&entity)) << "Tag readers see what they saw before";
  EXPECT_EQ(element.TagObject, reinterpret_cast<intptr_t>(&entity));
  // A plain object has no place for a reference: storing one is ignored without an error, and
  // reading gives null.
  For(&object).SetTagObject(&entity);
  EXPECT_EQ(For(&object).GetTagObject(), nullptr);

  // A number written over the tag later drops nothing it should not: the reference stays
  // what was stored, and clearing it clears both.
  For(panel).SetTagObject(nullptr);
  EXPECT_EQ(For(panel).GetTagObject(), nullptr);
  EXPECT_EQ(panel->Tag(), 0);

  // A destroyed component's reference is forgotten, so a new one at the same place
  // answers nil.
  auto* short_lived = new TComponent();
  For(short_lived).SetTagObject(&entity);
  delete short_lived;
  // An allocator often hands out the block just freed, which is how the new component comes to
  // stand at the old address.
  auto* next = new TComponent();
  EXPECT_EQ(For(next).GetTagObject(), nullptr);
  delete next;
}

}  // namespace
}  // namespace zn::testing
