// Actions: stored blocks against their defaults, shortcuts and their texts, running with
// a target, links; action lists, groups, the class registry and the disabler.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/lists/ZnAction.h"
#include "controls/platform/Messages.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"

namespace zn {
namespace {

// The modifier sits in the high byte and the key code in the low one: 0x4000 | 0x46 gives 0x4046,
// the number the tests below compare against literally.
constexpr TShortCut kCtrlF = scCtrl | 'F';
constexpr uint16_t kF3Key = VK_F1 + 2;
// A key without modifiers is its own shortcut value, here 0x0072.
constexpr TShortCut kF3 = kF3Key;

class ActionTest : public ::testing::Test {
 protected:
  // The class registry is filled before a test and emptied after it, so registrations do not pile
  // up between tests. The registry test relies on this when it expects exactly two classes.
  void SetUp() override { RegisterActions(); }
  void TearDown() override { UnregisterActions(); }

  // The children 1..5 that a block holds.
  static std::vector<int32_t> Children(PCell block) {
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(block, false);
    std::vector<int32_t> present;
    // Index 6 is probed as well, so a block that held a child there would fail the exact list
    // comparisons in the tests.
    for (int32_t i = 1; i <= 6; ++i)
      if (maker->GetCell(i) != nullptr) present.push_back(i);
    return present;
  }
};

std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<none>";
}

TEST_F(ActionTest, BlocksKeepOnlyWhatDiffersFromTheDefaults) {
  // The values passed here become both the current values and the defaults, so saving at once
  // writes none of them. Child 5 is written even then, and it is a node rather than a plain value.
  std::unique_ptr<TZnAction> action(TZnAction::CreateWithDefaults(nullptr, "Найти"_cp, "res>help", kCtrlF, nullptr));
  EXPECT_EQ(action->Hint(), "");
  TCellPtr unchanged(action->SaveToBlock());
  EXPECT_EQ(Children(unchanged.get()), (std::vector<int32_t>{5}));
  {
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(unchanged.get(), false);
    EXPECT_TRUE(maker->IsNode(5));
  }

  // One changed property adds one child: the hint is child 2, so the block goes from {5} to {2,
  // 5}.
  action->SetHint("Поиск"_cp);
  TCellPtr hinted(action->SaveToBlock());
  EXPECT_EQ(Children(hinted.get()), (std::vector<int32_t>{2, 5}));

  std::unique_ptr<TZnAction> fresh(TZnAction::CreateWithDefaults(nullptr, "Найти"_cp, "res>help", kCtrlF, nullptr));
  // The caption is moved off its default on purpose. The block has no child 1, so loading cannot
  // bring "Найти" back; only ResetToDefaults followed by the load restores the state that was
  // saved. Code that reuses an action needs that order.
  fresh->SetCaption("другое"_cp);
  fresh->LoadFromBlock(hinted.get());
  EXPECT_EQ(fresh->Hint(), "Поиск"_cp);
  EXPECT_EQ(fresh->Caption(), "другое"_cp) << "a missing child leaves the value";
  fresh->ResetToDefaults();
  fresh->LoadFromBlock(hinted.get());
  EXPECT_EQ(fresh->Caption(), "Найти"_cp);
  EXPECT_EQ(fresh->ImageName(), "res>help");
  EXPECT_EQ(fresh->GetShortCut(), kCtrlF);
}

TEST_F(ActionTest, CreateShortCutStoresCaptionAsHintAndTheShortcutValue) {
  // Unlike CreateWithDefaults, this factory leaves its arguments different from the defaults, so
  // they are stored: caption in child 1, hint in 2, image name in 3, shortcut in 4. The hint is
  // never passed; it repeats the caption.
  std::unique_ptr<TZnAction> action(TZnAction::CreateShortCut(nullptr, "Найти"_cp, "view", kCtrlF, nullptr));
  TCellPtr block(action->SaveToBlock());
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(block.get(), false);
  EXPECT_EQ(maker->ReadStr(1), "Найти"_cp);
  EXPECT_EQ(maker->ReadStr(2), "Найти"_cp);
  EXPECT_EQ(maker->ReadStr(3), "view");
  EXPECT_EQ(CellGetType(maker->GetCell(4)), CELL_INT);
  EXPECT_EQ(maker->ReadInt(4), 0x4046);
}

TEST_F(ActionTest, ShortcutValuesAndTexts) {
  // Shift adds 0x2000, Ctrl 0x4000 and Alt 0x8000 to the key code: 'A' (0x41) with Ctrl and Shift
  // is 0x6041. The text names Shift before Ctrl whatever order the bits are given in, and a zero
  // shortcut has an empty text.
  struct Case {
    uint16_t key;
    uint8_t shift;
    TShortCut value;
    const char* text;
  } cases[] = {
      {'F', kCtrlBit, 0x4046, "Ctrl+F"},
      {'A', kCtrlBit | kShiftBit, 0x6041, "Shift+Ctrl+A"},
      {kF3Key, 0, 0x0072, "F3"},
      {VK_DELETE, 0, 0x002E, "Del"},
      {VK_RETURN, kAltBit, 0x800D, "Alt+Enter"},
      {0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ShortCut(c.key, c.shift), c.value);
    EXPECT_EQ(ShortCutToText(c.value), c.text);
  }
  // The primary shortcut is 0 here and still takes place 0, so two additions make a count of 3 and
  // put F3 at index 2. The joined text leaves the zero one out.
  std::unique_ptr<TZnAction> action(TZnAction::CreateShortCut(nullptr, "x", "", 0, nullptr));
  action->AddShortCut(kCtrlF);
  action->AddShortCut(kF3);
  EXPECT_EQ(action->GetShortCutsText(), "Ctrl+F, F3");
  EXPECT_EQ(action->GetShortCutCount(), 3);
  EXPECT_EQ(action->GetShortCutAt(2), kF3);
  EXPECT_TRUE(action->HasShortCut(kF3));
  // The whole value has to match: the same key with another modifier is not found.
  EXPECT_FALSE(action->HasShortCut(scShift | 'F'));
}

TEST_F(ActionTest, ExecuteRunsOnlyEnabledVisibleActionsAndClearsTheTarget) {
  std::vector<TObject*> seen;
  TZnAction* running = nullptr;
  // The handler reads Target while it runs, because ExecuteFor has cleared it again by the time
  // the caller could look. It reaches the action through the captured variable, which must
  // therefore be set before the first execution.
  auto handler = [&](TObject*) { seen.push_back(running->Target); };
  std::unique_ptr<TZnAction> action(TZnAction::CreateShortCut(nullptr, "x", "", 0, handler));
  running = action.get();
  TObject target;
  EXPECT_TRUE(action->ExecuteFor(&target));
  EXPECT_EQ(seen, (std::vector<TObject*>{&target}));
  EXPECT_EQ(action->Target, nullptr);

  // A refused run returns false and leaves Target set, so a Target that is not nil does not prove
  // that the handler ran.
  action->SetVisible(false);
  EXPECT_FALSE(action->ExecuteFor(&target));
  EXPECT_EQ(seen.size(), 1u) << "nothing ran";
  EXPECT_EQ(action->Target, &target) << "the target stays";

  action->SetVisible(true);
  action->OnExecute = [](TObject*) { RaiseError("сбой"_cp); };
  EXPECT_THROW(action->ExecuteFor(&target), EZnException);
  EXPECT_EQ(action->Target, nullptr) << "cleared also when the handler raises";
}

TEST_F(ActionTest, ExecuteShortCutFallsThroughDisabledActions) {
  std::vector<int> ran;
  TZnActionList list;
  // Naming the list as owner does not enter the action in it; the Add calls below do that, and
  // their order decides which action is tried first.
  auto* first = TZnAction::CreateShortCut(&list, "1", "", kCtrlF, [&](TObject*) { ran.push_back(1); });
  auto* second = TZnAction::CreateShortCut(&list, "2", "", kCtrlF, [&](TObject*) { ran.push_back(2); });
  list.Add(first);
  list.Add(second);
  first->SetEnabled(false);
  EXPECT_TRUE(list.ExecuteShortCut(kCtrlF, nullptr));
  EXPECT_EQ(ran, (std::vector<int>{2}));
  second->SetEnabled(false);
  EXPECT_FALSE(list.ExecuteShortCut(kCtrlF, nullptr));
  // A found action may therefore be one that ExecuteShortCut would pass over.
  EXPECT_EQ(list.FindByShortCut(kCtrlF), first) << "finding looks at no state";
}

// Links that count what reaches them.
struct TCountingLink : TZnCustomActionLink {
  std::vector<std::string> Names;
  int Images = 0;
  void SetImageName(std::string_view name) override { Names.emplace_back(name); }
  void SetImage(TZnImage*) override { ++Images; }
};
struct TCountingMenuLink : TZnCustomMenuActionLink {
  std::vector<std::string> Names;
  void SetImageName(std::string_view name) override { Names.emplace_back(name); }
};

TEST_F(ActionTest, ImageNamesReachEveryLinkOnce) {
  std::unique_ptr<TZnAction> action(TZnAction::CreateShortCut(nullptr, "x", "a", 0, nullptr));
  TCountingLink control;
  TCountingMenuLink menu;
  TWinControlActionLink plain;
  control.SetAction(action.get());
  menu.SetAction(action.get());
  plain.SetAction(action.get());
  // Hooking a link up sends it no name, so the initial "a" never shows in the lists. The second
  // call sets an equal name and is not passed on, which leaves a single "b" in both.
  action->SetImageName("b");
  action->SetImageName("b");
  EXPECT_EQ(control.Names, (std::vector<std::string>{"b"}));
  EXPECT_EQ(menu.Names, (std::vector<std::string>{"b"}));
  action->SetImage(std::make_unique<TZnImage>());
  EXPECT_EQ(control.Images, 1);
  // The action goes while its links still live, so they must drop their pointer to it.
  action.reset();
  EXPECT_EQ(control.Action(), nullptr) << "a destroyed action unhooks its links";
}

TEST_F(ActionTest, UniqueNamesRefuseEveryClash) {
  TZnActionList list;
  list.UniqueNames = true;
  int changes = 0;
  list.OnChange = [&](TZnActionList*) { ++changes; };
  auto* find = TZnAction::CreateNamedShortCut(&list, "find", "1", "", 0, nullptr);
  auto* again = TZnAction::CreateNamedShortCut(&list, "find", "2", "", 0, nullptr);
  auto* unnamed1 = TZnAction::CreateShortCut(&list, "3", "", 0, nullptr);
  auto* unnamed2 = TZnAction::CreateShortCut(&list, "4", "", 0, nullptr);
  list.Add(find);
  list.Add(unnamed1);
  // Forgets what the two accepted additions fired, so the check below counts only the refused
  // ones.
  changes = 0;
  // Three kinds of clash: another action with the same name, the very action already in the list,
  // and a second action without a name, since missing names count as equal.
  for (TZnCustomAction* clash : std::vector<TZnCustomAction*>{again, find, unnamed2}) {
    EXPECT_EQ(MessageOf([&] { list.Add(clash); }), "Совпадение имени"_cp);
  }
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(changes, 0);

  TZnActionList plain;
  plain.OnChange = [&](TZnActionList*) { ++changes; };
  plain.Add(find);
  changes = 0;
  // Without UniqueNames a repeated Add is ignored quietly instead of raising, and the list keeps
  // one entry.
  plain.Add(find);
  EXPECT_EQ(changes, 0) << "a present action fires nothing";
  EXPECT_EQ(plain.Count(), 1);
}

TEST_F(ActionTest, ListsForgetDestroyedActionsAndOwningListsFreeRemovedOnes) {
  TZnActionList list;
  int changes = 0;
  list.OnChange = [&](TZnActionList*) { ++changes; };
  auto* action = TZnAction::CreateShortCut(nullptr, "x", "", 0, nullptr);
  list.Add(action);
  changes = 0;
  // The list drops the entry by itself and does not fire OnChange, so a listener is not told of an
  // action that disappears this way.
  delete action;
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(changes, 0);

  TZnActionList owning;
  owning.SetOwnsActions(true);
  TZnActionList watcher;  // sees the owned action go through its free notification
  auto* owned = TZnAction::CreateShortCut(nullptr, "y", "", 0, nullptr);
  owning.Add(owned);
  watcher.Add(owned);
  // Remove frees the action here, so the pointer must not be used afterwards; the emptied watcher
  // is the evidence.
  owning.Remove(owned);
  EXPECT_EQ(owning.Count(), 0);
  EXPECT_EQ(watcher.Count(), 0) << "the removed action was freed";

  // An owning list whose action is freed elsewhere forgets it: no second free.
  auto* elsewhere = TZnAction::CreateShortCut(nullptr, "z", "", 0, nullptr);
  owning.Add(elsewhere);
  delete elsewhere;
  EXPECT_EQ(owning.Count(), 0);
}

TEST_F(ActionTest, AssignCopiesEntriesWithoutEventsOrMode) {
  TZnActionList source;
  source.SetOwnsActions(true);
  source.UniqueNames = true;
  auto* a = TZnAction::CreateNamedShortCut(nullptr, "a", "a", "", 0, nullptr);
  source.Add(a);
  TZnActionList copy;
  int changes = 0;
  copy.OnChange = [&](TZnActionList*) { ++changes; };
  // Both lists now hold the same action, and only the source frees it. Copying the owning mode too
  // would have both lists free one object.
  copy.Assign(source);
  EXPECT_EQ(copy.Count(), 1);
  EXPECT_EQ(copy.GetAction(0), a);
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(copy.GetOwnsActions());
  EXPECT_FALSE(copy.UniqueNames);
  EXPECT_EQ(copy.FindByName("a"), a);
  EXPECT_EQ(copy.FindByCaption("a"), a);
  EXPECT_EQ(copy.FindByName("A"), nullptr) << "names compare with case";
}

TEST_F(ActionTest, GroupsShowOneObjectsActionsOrMergeSeveralByKey) {
  std::vector<std::pair<int, TObject*>> ran;
  auto grouped = [&](int id, const char* key) {
    auto* action = new TZnGroupedAction();
    action->SetCaption(key);
    action->GroupKey = key;
    // Records the action's own Target during the run, which later shows whether a merged action
    // hands its target on to its members.
    action->OnExecute = [&ran, id, action](TObject*) { ran.emplace_back(id, action->Target); };
    return action;
  };
  std::unique_ptr<TZnGroupedAction> a1(grouped(1, "A")), b1(grouped(2, "B")), a2(grouped(3, "A"));
  TZnActionGroup group;
  // The number tells the objects apart. 20 is added before 10 so that the run order checked below
  // can only come from sorting, not from the order of insertion.
  group.AddToGroup(20, a2.get());
  group.AddToGroup(10, a1.get());
  group.AddToGroup(10, b1.get());

  TZnActionGroup single;
  single.AddToGroup(10, a1.get());
  single.AddToGroup(10, b1.get());
  // Only the number 10 occurs, so Build lists the given actions themselves and leaves their
  // ownership with the caller.
  single.Build();
  EXPECT_EQ(single.Count(), 2);
  EXPECT_FALSE(single.GetOwnsActions());
  EXPECT_EQ(single.GetAction(0), a1.get());

  // Two numbers occur, so Build makes new actions by GroupKey and owns them: ids 1 and 3 share
  // "A", id 2 is alone under "B", and three entries become two.
  group.Build();
  EXPECT_TRUE(group.GetOwnsActions());
  ASSERT_EQ(group.Count(), 2) << "one merged action per key";
  auto* mergedA = dynamic_cast<TZnGroupedAction*>(group.GetAction(0));
  ASSERT_NE(mergedA, nullptr);
  EXPECT_EQ(mergedA->GroupKey, "A");
  EXPECT_NE(mergedA, a1.get());
  TObject target;
  EXPECT_TRUE(mergedA->ExecuteFor(&target));
  EXPECT_EQ(ran, (std::vector<std::pair<int, TObject*>>{{1, &target}, {3, &target}}))
      << "both, in ascending key order, with the merged action's target";
  EXPECT_EQ(mergedA->Target, nullptr);
  // The merged actions belong to the group, so mergedA is not to be used from here on.
  group.Clear();
  EXPECT_EQ(group.Count(), 0);
  single.Clear();
}

TEST_F(ActionTest, ActionClassesAcceptOnlyActions) {
  TClassList* classes = ActionClasses();
  ASSERT_NE(classes, nullptr);
  EXPECT_EQ(&classes->ClassByName("TZnAction"), &TZnAction::StaticClass());
  EXPECT_EQ(&classes->ClassByName("TZnGroupedAction"), &TZnGroupedAction::StaticClass());
  // The registry accepts only descendants of TZnCustomAction. A refused class leaves no trace, as
  // the count of two below confirms.
  EXPECT_EQ(MessageOf([&] { classes->RegisterClass(TZnActionList::StaticClass()); }),
            "Попытка зарегистрировать класс \"TZnActionList\" в списке, котором разрешены наследники "
            "\"TZnCustomAction\""_cp);
  EXPECT_EQ(MessageOf([&] { classes->ClassByName("TNoSuchAction"); }),
            "Класс \"TNoSuchAction\" не зарегистрирован"_cp);
  EXPECT_EQ(classes->GetCount(), 2);

  // Restoring a stored action: the class by name, made without owner, then the block.
  std::unique_ptr<TZnAction> stored(TZnAction::CreateShortCut(nullptr, "Найти"_cp, "view", kCtrlF, nullptr));
  TCellPtr block(stored->SaveToBlock());
  std::unique_ptr<TObject> made = classes->ClassByName("TZnAction").CreateInstance();
  auto* restored = dynamic_cast<TZnCustomAction*>(made.get());
  ASSERT_NE(restored, nullptr);
  // Loading into a fresh instance is enough here because CreateShortCut had its caption and
  // shortcut written to the block.
  restored->LoadFromBlock(block.get());
  EXPECT_EQ(restored->Caption(), "Найти"_cp);
  EXPECT_EQ(restored->GetShortCut(), kCtrlF);
}

TEST_F(ActionTest, ADisablerDisablesWhileItsOwnerLives) {
  std::unique_ptr<TZnAction> action(TZnAction::CreateShortCut(nullptr, "x", "", 0, nullptr));
  auto owner = std::make_unique<TComponent>();
  // The pointer is not kept: the owner component frees the disabler, and that is what enables the
  // action again.
  new TZnActionDisabler(action.get(), owner.get());
  EXPECT_FALSE(action->Enabled());
  owner.reset();
  EXPECT_TRUE(action->Enabled());

  // An action freed before its disabler is forgotten by it.
  auto* early = TZnAction::CreateShortCut(nullptr, "y", "", 0, nullptr);
  auto keeper = std::make_unique<TComponent>();
  new TZnActionDisabler(early, keeper.get());
  // The reverse order of destruction: when the keeper later frees the disabler, it must not touch
  // the action that is already gone.
  delete early;
  EXPECT_NO_THROW(keeper.reset());
}

}  // namespace
}  // namespace zn
