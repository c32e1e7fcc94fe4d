// The panel's actions: the action list and its shortcuts, keys offered up the parent
// panels, clicks through an action link, the target's centre and painting by script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/core/tests/PanelFixture.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/tests/TestSupport.h"

namespace zn::testing {
namespace {

// An action that paints by script: it fills the canvas's clip rectangle and remembers
// whether the panel's skin tool was bound to the canvas meanwhile.
class TTestDrawAction : public TZnAction, public IZnCanvasScript {
 public:
  // The action keeps a reference to the panel, so the panel must outlive every run of the script.
  explicit TTestDrawAction(TZnCustomPanel& panel) : panel_(panel) {}
  void ExecuteOnCanvas(TCanvas& canvas) override {
    ++Runs;
    TSkinToolCustom* tool = panel_.GetSkinTool();
    // Any bound canvas is not enough: the tool has to hold the very canvas that was passed in.
    ToolBound = tool != nullptr && tool->Canvas() == &canvas;
    canvas.Brush.Color = clBlue;
    canvas.Brush.Style = TBrushStyle::bsSolid;
    // The fill covers pixel (1, 1), the one the test reads back, so one colour check tells whether
    // the script painted.
    canvas.FillRect(TRect{0, 0, 4, 4});
  }
  int Runs = 0;
  bool ToolBound = false;

 private:
  TZnCustomPanel& panel_;
};

class PanelActionsTest : public PanelTest {
 protected:
  // An action that counts its runs under the name.
  TZnAction* Counted(const std::string& name, TShortCut shortCut) {
    // The name is captured by value because the parameter is a reference that may die once this
    // call returns, while the handler runs much later.
    auto* action = TZnAction::CreateShortCut(nullptr, name, "", shortCut,
                                             [this, name](TObject*) { runs_.push_back(name); });
    owned_.emplace_back(action);
    return action;
  }
  std::vector<std::string> runs_;
  // Declared after runs_, so the actions are destroyed before the vector their handlers write to.
  // Members also outlive TearDown, so the actions still exist while the fixture deletes the
  // panels.
  std::vector<std::unique_ptr<TZnAction>> owned_;
};

TEST_F(PanelActionsTest, TheActionListIsMadeOnFirstUse) {
  TZnCustomPanel* p = Make(TRect{0, 0, 50, 50});
  EXPECT_FALSE(p->HasActionList());
  TZnActionList& list = p->GetActionList();
  EXPECT_TRUE(p->HasActionList());
  EXPECT_EQ(&p->GetActionList(), &list);
  EXPECT_FALSE(list.GetOwnsActions()) << "the panel's list keeps the actions of others";
  p->AddAction({Counted("a", 0), Counted("b", 0)});
  EXPECT_EQ(list.Count(), 2);
}

TEST_F(PanelActionsTest, ExecuteShortCutRunsOnlyAnEnabledVisibleFirstMatch) {
  const TShortCut ctrlS = ShortCut('S', ssCtrl);
  struct TCase {
    const char* Name;
    bool FirstEnabled, FirstVisible;
    std::vector<std::string> Runs;
    uint16_t KeyAfter;
  };
  // A taken key comes back as 0, a refused one unchanged. In the last two cases "later" has the
  // same shortcut and could run, yet nothing does: the first match ends the search even when it
  // cannot run.
  const std::vector<TCase> cases = {
      {"enabled and visible", true, true, {"first"}, 0},
      {"first disabled", false, true, {}, 'S'},
      {"first hidden", true, false, {}, 'S'},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    runs_.clear();
    TZnCustomPanel* p = Make(TRect{0, 0, 50, 50});
    TZnAction* first = Counted("first", ctrlS);
    first->SetEnabled(c.FirstEnabled);
    first->SetVisible(c.FirstVisible);
    p->AddAction({Counted("other", ShortCut('D', ssCtrl)), first, Counted("later", ctrlS)});
    uint16_t key = 'S';
    p->ExecuteShortCut(key, ssCtrl);
    EXPECT_EQ(runs_, c.Runs);
    EXPECT_EQ(key, c.KeyAfter);
    // The same key without Ctrl matches none of the three shortcuts, so it must come back
    // untouched.
    uint16_t plain = 'S';
    p->ExecuteShortCut(plain, 0);
    EXPECT_EQ(plain, 'S') << "no action with that shortcut";
    delete p;
  }
  TZnCustomPanel* none = Make(TRect{0, 0, 50, 50});
  uint16_t key = 'S';
  none->ExecuteShortCut(key, ssCtrl);
  EXPECT_EQ(key, 'S');
  EXPECT_FALSE(none->HasActionList()) << "asking makes no list";
}

TEST_F(PanelActionsTest, AKeyNobodyTookIsOfferedToTheParentPanelsInTurn) {
  TZnCustomPanel* outer = Make(TRect{0, 0, 200, 150});
  TZnCustomPanel* middle = Make(TRect{10, 10, 150, 100}, outer);
  TZnCustomPanel* inner = Make(TRect{10, 10, 100, 60}, middle);
  // The inner panel needs the option to take the focus, and the queued keys go to the focused
  // panel.
  inner->SetOptions(opFocusable);
  outer->AddAction({Counted("outer Q", 'Q'), Counted("outer W", 'W')});
  middle->AddAction({Counted("middle W", 'W')});
  inner->SetFocus();
  Pump();
  // Q is unknown to inner and middle and reaches outer. W stops at middle, so outer's own W does
  // not run. E finds no action anywhere.
  for (uint16_t key : {uint16_t{'Q'}, uint16_t{'W'}, uint16_t{'E'}}) Backend().QueueKey(key);
  Pump();
  EXPECT_EQ(runs_, (std::vector<std::string>{"outer Q", "middle W"}));

  runs_.clear();
  inner->OnKeyDown = [](TControl&, uint16_t& key, TShiftState) {
    if (key == 'Q') key = 0;
  };
  Backend().QueueKey('Q');
  Pump();
  EXPECT_TRUE(runs_.empty()) << "the panel's own handling took the key";
}

TEST_F(PanelActionsTest, AClickWithAnActionLinkRunsTheActionForThePanel) {
  TZnCustomPanel* p = Make(TRect{0, 0, 50, 50});
  TZnAction action;
  std::vector<TObject*> targets;
  // The target is recorded during the run because it is reset afterwards; reading it after the
  // click would always give null.
  action.OnExecute = [&](TObject*) { targets.push_back(action.Target); };
  p->SetAction(&action);
  EXPECT_EQ(p->Action(), &action);
  Click(*p, 5, 5);
  EXPECT_EQ(targets, (std::vector<TObject*>{p}));
  EXPECT_EQ(action.Target, nullptr) << "cleared when the run ends";

  // With an OnClick event the event replaces the run; the target is still set.
  int events = 0;
  p->OnClick = [&](TControl&) { ++events; };
  // Moving the clock on keeps this click from joining the earlier one into a double click.
  Backend().Advance(1000);
  Click(*p, 5, 5);
  EXPECT_EQ(events, 1);
  EXPECT_EQ(targets.size(), 1u);
  // No run took place that could reset the target, so it still points to the panel.
  EXPECT_EQ(action.Target, p);

  EXPECT_EQ(GetTargetScreenCenter(&action), GetTargetScreenCenter(p));
  action.Target = nullptr;
  EXPECT_EQ(test::ErrorOf([&] { GetTargetScreenCenter(&action); }),
            "Неизвестный компонент target"_cp);
}

TEST_F(PanelActionsTest, TheDrawActionPaintsByScriptWhileTheSkinToolIsBound) {
  TZnCustomPanel* p = Make(TRect{20, 20, 80, 80});
  p->SetColor(clWhite);
  auto* script = new TTestDrawAction(*p);
  owned_.emplace_back(script);
  TZnAction* wrongCase = Counted("x", 0);
  wrongCase->SetCaption("Draw");
  // The order matters at the end of the test: wrongCase stands before the script in the list.
  p->AddAction({wrongCase, script});
  script->SetCaption("Draw");
  p->Invalidate();
  Pump();
  EXPECT_EQ(script->Runs, 0) << "the caption must be exactly \"draw\"";
  EXPECT_EQ(At(*p, 1, 1), clWhite);

  script->SetCaption("draw");
  p->Invalidate();
  Pump();
  EXPECT_EQ(script->Runs, 1);
  EXPECT_TRUE(script->ToolBound);
  EXPECT_EQ(At(*p, 1, 1), clBlue);

  // A "draw" action that is no script.
  TPixelSurface surface = MakeSurface(10, 10);
  TCanvas canvas(surface);
  wrongCase->SetCaption("draw");
  // Both actions are now called "draw". The search settles on wrongCase, the first, and the cast
  // to the script interface throws instead of going on to the real script, whose count stays 1.
  EXPECT_THROW(p->PaintScript(canvas), EInvalidCast);
  EXPECT_EQ(script->Runs, 1);
}

}  // namespace
}  // namespace zn::testing
