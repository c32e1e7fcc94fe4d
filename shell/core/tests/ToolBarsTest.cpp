// Tool bars: the stored layout loaded and saved again, and the bars on screen on a main
// panel 1000 x 700 holding a column of a top host, a client panel and a bottom host.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnDocking.h"
#include "controls/forms/tests/FormFixture.h"
#include "controls/lists/ZnAction.h"
#include "controls/platform/PngFile.h"
#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "session/transport/AppSignals.h"
#include "shell/core/SC_ToolBars.h"
#include "shell/core/ZnDockToolbar.h"

namespace zn::testing {
namespace {

// A tool that keeps a number in its links' data and a text in their control state.
class TNoteTool : public TSCTBTool {
 public:
  explicit TNoteTool(std::string_view guid) { SetGuid(guid); }
  std::string GetCaption() const override { return "note"; }
  std::string GetCategory() const override { return "test"; }
  TZnCustomPanel* CreateLinkControl(TToolLink& link) override {
    auto* panel = new TZnPanel(link.Bar()->Panel());
    panel->SetBounds(0, 0, 10, 10);
    panel->SetWidthMode(2);
    panel->SetHeightMode(2);
    panel->SetParent(link.Bar()->Panel());
    panel->SetLayout(link.Bar()->Panel()->OwnLayout());
    return panel;
  }
  // The number written is the one LinkData has at the moment of saving, not the one loaded for
  // this link, so each link of the tool saves the same value and a test can tell that saving asks
  // the tool afresh.
  void SaveLink(TToolLink&, TObjMaker& maker) override { maker.WriteInt(1, LinkData); }
  // Raises before anything is recorded, so LoadedData lists just the links that could be read, in
  // load order. A negative number plays the part of data the tool cannot read.
  void LoadLink(TToolLink&, TObjMaker& maker) override {
    if (maker.ReadInt(1) < 0) RaiseError("unreadable");
    LoadedData.push_back(maker.ReadInt(1));
  }
  void SaveControlState(TToolLink&, TObjMaker& maker) override { maker.WriteStr(1, State); }
  void LoadControlState(TToolLink&, TObjMaker& maker) override { LoadedState = maker.ReadStr(1); }

  int32_t LinkData = 7;
  std::vector<int32_t> LoadedData;
  std::string State = "state";
  std::string LoadedState;
};

// Gives each test one manager with its tools registered and two dock hosts to place bars in. The
// order of the fields matters, because they are destroyed in reverse: the manager goes before the
// spacer and the note tool registered with it, and the actions outlive the action tools built on
// them.
class ToolBarsTest : public FormTest {
 protected:
  TSize DesktopSize() const override { return TSize{1000, 700}; }

  void SetUp() override {
    FormTest::SetUp();
    main_ = new TZnCustomPanel();
    main_->SetBounds(0, 0, 1000, 700);
    main_->SetParent(&Desktop());
    main_->SetVisible(true);
    SetMainPanel(main_);
    // The column stacks its panels in the order they are added, top host, client panel, bottom
    // host. The top host is also made first, and it is the one the fallback cases expect a bar to
    // land in.
    column_ = TZnLayout::CreateFor(main_, false, lkColumn);
    column_->SetMargin(0);
    column_->SetSpacing(0);
    top_ = MakeHost("top");
    auto* client = new TZnPanel();
    client->SetParent(main_);
    client->SetLayout(column_);
    bottom_ = MakeHost("bottom");
    for (const char* name : {"Open", "Save", "Print"}) {
      // The action gets its name before the tool is built on it, as the tool's GUID ends in that
      // name. The tool is given the action itself, not the unique_ptr; moving the pointer into
      // actions_ leaves the action at the same address.
      auto action = std::make_unique<TZnAction>();
      action->SetName(name);
      action->SetCaption(name);
      actionTools_.push_back(std::make_unique<TActionTool>(*action));
      manager_.RegisterTool(*actionTools_.back());
      actions_.push_back(std::move(action));
    }
    // With these two, five tools are registered; the first test counts from that number.
    manager_.RegisterTool(spacer_);
    manager_.RegisterTool(note_);
    Pump();
  }

  void TearDown() override {
    manager_.LoadFromCell(nullptr);
    actionTools_.clear();
    // Unset before the delete, so that no pointer to the freed panel stays behind as the main
    // panel.
    SetMainPanel(nullptr);
    delete main_;
    FormTest::TearDown();
  }

  TDockHostPanel* MakeHost(const std::string& name) {
    auto* host = new TDockHostPanel();
    host->HostName = name;
    host->SetOrientation(0);
    host->SetHeightMode(1);
    host->SetParent(main_);
    host->SetLayout(column_);
    return host;
  }

  // A stored bar with the links of the GUIDs; extra lets a case add or drop children.
  static void WriteBar(TObjMaker& maker, const std::vector<std::string>& guids, std::string_view host) {
    // A bar keeps its name in child 1, its links in child 2 and its host name in child 3. The
    // floating rectangle (5) and the button size (6) are left out here, and a case that needs them
    // adds them. On return the maker is back at the bar's level, which the edit in Layout relies
    // on.
    maker.WriteStr(1, "Bar");
    maker.Enter(2);
    for (size_t i = 0; i < guids.size(); ++i) {
      // Children are numbered from 1, so guids[0] becomes link 1. Within a link, child 1 is the
      // GUID and child 2 the Stored flag.
      maker.Enter(static_cast<int32_t>(i + 1));
      maker.WriteStr(1, guids[i]);
      maker.WriteBool(2, false);
      maker.Leave();
    }
    maker.Leave();
    maker.WriteStr(3, host);
    maker.WriteBool(4, false);
  }

  // A layout of one bar as WriteBar makes it, then the edit applied at the bar's level.
  static TCellPtr Layout(const std::vector<std::string>& guids, std::string_view host,
                         const std::function<void(TObjMaker&)>& edit = nullptr) {
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
    // Child 1 of the root holds the bars, and child 1 of that is the first bar: the same route {1,
    // 1} that SavedFirstBar opens.
    maker->Enter(1);
    maker->Enter(1);
    WriteBar(*maker, guids, host);
    // The edit has to return to the bar's level, with one Leave for each Enter or EnterRoute,
    // because the two Leave calls below climb from the bar to the root.
    if (edit) edit(*maker);
    maker->Leave();
    maker->Leave();
    maker->WriteInt(2, 2);
    return TCellPtr(maker->ExtractObj(true));
  }

  // The manager's layout saved, opened at its first bar.
  std::unique_ptr<TObjMaker> SavedFirstBar() {
    // The cell stays in saved_ because the returned maker reads from it. Another call replaces the
    // cell, so a maker or cell pointer from an earlier call must not be used after it.
    saved_.reset(manager_.SaveToCell());
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(saved_.get(), false);
    maker->EnterRoute({1, 1}, true);
    return maker;
  }

  std::string ActionGuid(const char* name) { return std::string(kActionToolGuid) + name; }

  TSCToolbar* LoadOne(const TCellPtr& layout) {
    // Loading replaces the bars of the layout before: tests call this several times and still
    // expect one bar. A bar pointer from an earlier call is therefore no longer valid.
    manager_.LoadFromCell(layout.get());
    EXPECT_EQ(manager_.ToolbarCount(), 1);
    return manager_.Toolbar(0);
  }

  TZnCustomPanel* main_ = nullptr;
  TZnLayout* column_ = nullptr;
  TDockHostPanel* top_ = nullptr;
  TDockHostPanel* bottom_ = nullptr;
  std::vector<std::unique_ptr<TZnAction>> actions_;
  std::vector<std::unique_ptr<TActionTool>> actionTools_;
  TSpacerTool spacer_;
  TNoteTool note_{"NOTE"};
  TSCToolbarManager manager_;
  TCellPtr saved_;
};

TEST_F(ToolBarsTest, ToolsAreKnownByGuidAndASecondOfOneGuidIsRefused) {
  EXPECT_EQ(actionTools_[0]->Guid(), "419E5C2842AE44D8903B531D21C5DFCBOpen");
  EXPECT_EQ(actionTools_[0]->GetCaption(), "Open");
  EXPECT_FALSE(actionTools_[0]->SeveralPlacements());
  EXPECT_EQ(spacer_.Guid(), "D4CC50316BCB497B89480ED2A8731EC1");
  EXPECT_EQ(spacer_.GetCaption(), "——— Разделитель ———"_cp);
  EXPECT_TRUE(spacer_.SeveralPlacements());

  // A different action of the same name leads to the same GUID, so the clash is one of GUIDs and
  // not of objects.
  TZnAction same;
  same.SetName("Open");
  TActionTool twin(same);
  try {
    manager_.RegisterTool(twin);
    FAIL() << "a second tool of one GUID was registered";
  } catch (const EZnException& e) {
    EXPECT_EQ(std::string(e.what()), "Повторный GUID"_cp);
  }
  // The refused tool leaves no trace: the count is still five and its GUID still finds the first
  // tool.
  EXPECT_EQ(manager_.Tools().Count(), 5);
  EXPECT_EQ(manager_.Tools().Find(twin.Guid()), actionTools_[0].get());

  // A tool that goes leaves the registered list and the bars that placed it.
  auto bar = std::make_unique<TSCToolbar>();
  TSCToolbar* added = manager_.AddToolbar(std::move(bar));
  added->AddLink(*actionTools_[2]);
  added->AddLink(spacer_);
  // Destroying the tool is enough, without any call to the manager: five registered tools become
  // four, and the bar's two links become one, the spacer's.
  actionTools_[2].reset();
  EXPECT_EQ(manager_.Tools().Count(), 4);
  ASSERT_EQ(added->LinkCount(), 1);
  EXPECT_EQ(added->Link(0)->Tool(), &spacer_);
}

TEST_F(ToolBarsTest, StoredLayoutsLoadAndSaveAgain) {
  // Each case: a stored layout, and what its first bar holds once loaded and saved.
  const std::string open = ActionGuid("Open");
  const std::string save = ActionGuid("Save");
  {
    SCOPED_TRACE("a bar without child 6 keeps the button size 30");
    TSCToolbar* bar = LoadOne(Layout({open}, "top"));
    EXPECT_EQ(bar->ButtonSize(), 30);
    std::unique_ptr<TObjMaker> m = SavedFirstBar();
    EXPECT_EQ(CellGetType(m->GetCell(6)), CELL_INT);
    EXPECT_EQ(m->ReadInt(6), 30);
    EXPECT_EQ(m->ReadStr(1), "Bar");
    EXPECT_EQ(m->ReadStr(3), "top");
  }
  {
    SCOPED_TRACE("a link of an unknown GUID between two known ones is dropped");
    TSCToolbar* bar = LoadOne(Layout({open, "4F00DEAD", save}, "top"));
    ASSERT_EQ(bar->LinkCount(), 2);
    std::unique_ptr<TObjMaker> m = SavedFirstBar();
    // The saved links are numbered without a gap: the third stored link, Save, comes back as child
    // 2.
    ASSERT_EQ(m->ChildCount(2), 2);
    m->Enter(2);
    m->Enter(1);
    EXPECT_EQ(m->ReadStr(1), open);
    m->Leave();
    m->Enter(2);
    EXPECT_EQ(m->ReadStr(1), save);
  }
  {
    SCOPED_TRACE("a rectangle all zero is not written");
    TSCToolbar* bar = LoadOne(Layout({open}, "", [](TObjMaker& m) {
      m.WriteCell(5, CellCreate(CELL_NONE, std::array<uint8_t, 16>{}.data(), 16));
    }));
    EXPECT_EQ(bar->FloatingRect, (TRect{0, 0, 0, 0}));
    // The cell was there on loading and is absent after saving, so a saved layout can lack a child
    // that the loaded one had.
    EXPECT_EQ(SavedFirstBar()->GetCell(5), nullptr);
  }
  {
    SCOPED_TRACE("a floating bar's rectangle is 16 raw little-endian bytes");
    const std::array<uint8_t, 16> raw = {0x64, 0, 0, 0, 0x32, 0, 0, 0, 0x2C, 1, 0, 0, 0x5A, 0, 0, 0};
    // Each of Left, Top, Right and Bottom takes four bytes, in that order. The cell has the type
    // CELL_NONE, so its size and bytes are compared directly at the end of the case.
    TSCToolbar* bar = LoadOne(Layout({open}, "", [&](TObjMaker& m) {
      m.WriteCell(5, CellCreate(CELL_NONE, raw.data(), 16));
      m.WriteInt(6, 25);
    }));
    EXPECT_EQ(bar->FloatingRect, (TRect{100, 50, 300, 90}));
    EXPECT_EQ(bar->ButtonSize(), 25);
    std::unique_ptr<TObjMaker> m = SavedFirstBar();
    PCell rect = m->GetCell(5);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(CellGetType(rect), CELL_NONE);
    ASSERT_EQ(CellGetDataSize(rect), 16);
    EXPECT_EQ(std::memcmp(CellGetData(rect), raw.data(), 16), 0);
  }
  {
    SCOPED_TRACE("a button size no button can have keeps 30");
    TSCToolbar* bar = LoadOne(Layout({open}, "", [](TObjMaker& m) { m.WriteInt(6, -5); }));
    EXPECT_EQ(bar->ButtonSize(), 30);
  }
}

TEST_F(ToolBarsTest, ALinkKeepsItsToolDataAndControlStateAndAnUnreadableOneIsDropped) {
  TCellPtr state;
  {
    std::unique_ptr<TObjMaker> s = TObjMaker::CreateNew();
    s->WriteStr(1, "kept");
    state.reset(s->ExtractObj(true));
  }
  // Three links of one tool: the first has the Stored flag, data 11 and a control state, the
  // second has data that makes LoadLink raise, the third has data 33. The error must cost just the
  // second link, so the first and third become Link(0) and Link(1).
  TCellPtr layout = Layout({"NOTE", "NOTE", "NOTE"}, "top", [&](TObjMaker& m) {
    // A route is entered from the bar's level, and a single Leave undoes all of it, however many
    // levels it went down; that is why the next route can start with 2 again.
    m.EnterRoute({2, 1}, true);
    m.WriteBool(2, true);
    m.Enter(3);
    m.WriteInt(1, 11);
    m.Leave();
    // A copy goes into the layout, since state still owns the original cell and frees it at the
    // end of the test.
    m.WriteObj(4, CellCopy(state.get()));
    m.Leave();
    m.EnterRoute({2, 2}, true);
    m.Enter(3);
    m.WriteInt(1, -1);  // the tool cannot read it
    m.Leave();
    m.Leave();
    m.EnterRoute({2, 3}, true);
    m.Enter(3);
    m.WriteInt(1, 33);
    m.Leave();
    m.Leave();
  });
  TSCToolbar* bar = LoadOne(layout);
  ASSERT_EQ(bar->LinkCount(), 2);
  EXPECT_EQ(note_.LoadedData, (std::vector<int32_t>{11, 33}));
  EXPECT_TRUE(bar->Link(0)->Stored);
  EXPECT_FALSE(bar->Link(1)->Stored);

  // Loading alone makes no control, so the tool receives the saved control state here, when the
  // link's control comes into being.
  bar->Realize();
  Pump();
  EXPECT_EQ(note_.LoadedState, "kept") << "the saved state goes into the new control";
  ASSERT_NE(bar->Link(0)->Control(), nullptr);

  // Both values are changed after loading, so finding 5 and "now" in the saved cell, rather than
  // 11 and "kept", proves that saving asks the tool again.
  note_.State = "now";
  note_.LinkData = 5;
  std::unique_ptr<TObjMaker> m = SavedFirstBar();
  m->EnterRoute({2, 1}, true);
  EXPECT_TRUE(m->ReadBool(2));
  m->Enter(3);
  EXPECT_EQ(m->ReadInt(1), 5);
  m->Leave();
  ASSERT_EQ(CellGetType(m->GetCell(4)), CELL_OBJECT);
  std::unique_ptr<TObjMaker> state4 = TObjMaker::CreateOn(m->GetCell(4), false);
  EXPECT_EQ(state4->ReadStr(1), "now") << "the state is taken from the control at saving";
}

TEST_F(ToolBarsTest, ABarDocksByItsHostNameOrIntoTheFirstHostOrFloatsAtItsRectangle) {
  struct Case {
    const char* what;
    const char* host;
    TDockHostPanel* expected;  // nil: floating
  };
  const Case cases[] = {
      {"a host of the name", "bottom", bottom_},
      {"a host that no longer exists: the first host", "gone", top_},
      {"no host named: floating", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case loads a new bar, so nothing of the docking in the case before carries over.
    TSCToolbar* bar = LoadOne(Layout({ActionGuid("Open")}, c.host));
    // Set between loading and Realize, because the floating case takes its place on screen from
    // it. The docked cases have it too and must still end up in a host.
    bar->FloatingRect = TRect{300, 200, 420, 260};
    bar->Realize();
    Pump();
    TDockToolbar* panel = bar->Panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->Visible());
    EXPECT_EQ(panel->Caption(), "Bar");
    if (c.expected != nullptr) {
      EXPECT_EQ(panel->GetHost(), c.expected);
      // In the second case the name changes from "gone" to "top", so saving would then store the
      // host the bar really is in.
      EXPECT_EQ(bar->DockHostName, c.expected->HostName) << "the bar follows the panel";
    } else {
      EXPECT_EQ(panel->GetHost(), nullptr);
      ASSERT_NE(panel->FloatingWindow(), nullptr);
      EXPECT_EQ(panel->GetScreenBounds(), (TRect{300, 200, 420, 260}));
      EXPECT_EQ(panel->OwnLayout()->Kind(), lkGrid);
    }
  }
}

TEST_F(ToolBarsTest, WithoutAnyHostABarFloatsWhateverHostItNames) {
  // The hosts go before the bar is loaded, so neither the name "top" nor the fallback to a first
  // host can match, and the stored rectangle decides the place.
  delete top_;
  delete bottom_;
  Pump();
  ASSERT_EQ(DockMan()->GetHostCount(), 0);
  TSCToolbar* bar = LoadOne(Layout({ActionGuid("Open")}, "top", [](TObjMaker& m) {
    const uint8_t raw[16] = {0x64, 0, 0, 0, 0x32, 0, 0, 0, 0x2C, 1, 0, 0, 0x5A, 0, 0, 0};
    m.WriteCell(5, CellCreate(CELL_NONE, raw, 16));
  }));
  bar->Realize();
  Pump();
  ASSERT_NE(bar->Panel()->FloatingWindow(), nullptr);
  EXPECT_TRUE(bar->Panel()->FloatingWindow()->Visible());
  EXPECT_EQ(bar->Panel()->GetScreenBounds(), (TRect{100, 50, 300, 90}));
  std::unique_ptr<TObjMaker> m = SavedFirstBar();
  // The layout was loaded with "top" here; once the bar floats, that name is not written back.
  EXPECT_EQ(m->ReadStr(3), "") << "a floating bar is in no host";
}

TEST_F(ToolBarsTest, ChangingTheButtonSizeResizesTheButtonsAndTheDockedBar) {
  auto* bar = manager_.AddToolbar(std::make_unique<TSCToolbar>());
  bar->DockHostName = "top";
  for (auto& tool : actionTools_) bar->AddLink(*tool);
  bar->Realize();
  Pump();
  TDockToolbar* panel = bar->Panel();
  ASSERT_EQ(panel->GetHost(), top_);
  const int32_t before = panel->Width();
  // Reads the inner rectangle anew on each call, because a new button size changes the panel.
  auto check = [&](int32_t size) {
    const TRect inner = panel->GetInnerRect();
    for (int32_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      auto* button = dynamic_cast<TZnButton*>(bar->Link(i)->Control());
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->Action(), actions_[static_cast<size_t>(i)].get());
      EXPECT_EQ(button->Width(), size);
      EXPECT_EQ(button->Height(), size);
      // A gap of 4 comes before the first button and between neighbours: at size 30 the buttons
      // start 4, 38 and 72 from the inner edge, at size 25 they start at 4, 33 and 62.
      EXPECT_EQ(button->Left(), inner.Left + 4 + i * (size + 4));
      EXPECT_EQ(button->Top(), inner.Top + 4);
    }
    // The term in brackets is what the panel's frame adds, so the line requires an inner height of
    // the button plus 4 above and 4 below: 38 at size 30, 33 at size 25.
    EXPECT_EQ(panel->Height(), size + 8 + (panel->Height() - (inner.Bottom - inner.Top)));
  };
  check(30);
  bar->SetButtonSize(25);
  Pump();
  check(25);
  // Three buttons, each 5 narrower, with unchanged gaps: 3 * 5 = 15.
  EXPECT_EQ(panel->Width(), before - 15);
  // A picture is written just when the variable names a folder; the checks do not depend on it.
  if (const char* folder = std::getenv("ZN_GUI_DUMP"); folder != nullptr && *folder != 0)
    SavePng(Backend().ScreenSnapshot(), std::string(folder) + "/toolbar-docked-25.png");
}

TEST_F(ToolBarsTest, ABarForgetsAPanelFreedWithItsHost) {
  auto* bar = manager_.AddToolbar(std::make_unique<TSCToolbar>());
  bar->DockHostName = "bottom";
  bar->AddLink(*actionTools_[0]);
  bar->Realize();
  Pump();
  ASSERT_EQ(bar->Panel()->GetHost(), bottom_);
  // The docked panel is freed along with its host, behind the bar's back. The bar must drop its
  // pointers to the panel and to the link's control, while the link itself stays and is still
  // saved.
  delete bottom_;
  bottom_ = nullptr;
  EXPECT_EQ(bar->Panel(), nullptr);
  EXPECT_EQ(bar->Link(0)->Control(), nullptr);
  std::unique_ptr<TObjMaker> m = SavedFirstBar();
  EXPECT_EQ(m->ChildCount(2), 1);
  // Realize may be called again after the panel is lost; it makes a new panel and a new control
  // for the link that was kept.
  bar->Realize();
  Pump();
  ASSERT_NE(bar->Panel(), nullptr);
  EXPECT_EQ(bar->Panel()->GetHost(), top_) << "realized again into the first host left";
  EXPECT_NE(bar->Link(0)->Control(), nullptr);
}

TEST_F(ToolBarsTest, AnAutoHideBarShowsAfterTheDeferredUpdateOnceAToolIsAvailable) {
  auto* bar = manager_.AddToolbar(std::make_unique<TSCToolbar>());
  bar->DockHostName = "top";
  bar->AutoHide = true;
  for (auto& tool : actionTools_) {
    tool->SetAvailable(false);
    bar->AddLink(*tool);
  }
  Pump();
  bar->Realize();
  Pump();
  EXPECT_FALSE(bar->Panel()->Visible());

  // The change of availability just queues an update, so the bar's visibility may not change until
  // Pump runs the loop.
  actionTools_[1]->SetAvailable(true);
  EXPECT_FALSE(bar->Panel()->Visible()) << "not before the loop ran the deferred call";
  Pump();
  EXPECT_TRUE(bar->Panel()->Visible());

  actionTools_[1]->SetAvailable(false);
  Pump();
  EXPECT_FALSE(bar->Panel()->Visible());

  // A bar freed while its update is pending is not reached by it.
  actionTools_[1]->SetAvailable(true);
  // RemoveToolbar hands over ownership and reset frees the bar at once, with the update from the
  // line above still queued. The Pump that follows must not touch the freed bar.
  manager_.RemoveToolbar(bar).reset();
  Pump();
}

}  // namespace
}  // namespace zn::testing
