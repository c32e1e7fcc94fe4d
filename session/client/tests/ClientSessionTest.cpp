// The client session: start modes, actions and their tool names, run and design mode,
// opening forms, loading and saving entity trees; then opened sessions on a prepared
// local store: the opening's order and failures, the desktop frame, the stored layout and
// the designer's desktop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/forms/ZnDocking.h"
#include "controls/forms/ZnForms.h"
#include "controls/lists/ZnAction.h"
#include "controls/platform/PngFile.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "controls/widgets/ZnTextContainer.h"
#include "controls/widgets/ZnDesktopPainter.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "objectmodel/access/ComponentSaver.h"
#include "foundation/Values.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omFormDecl.h"
#include "objectmodel/access/omForms.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/access/omUsers.h"
#include "session/client/ClientApplication.h"
#include "session/client/tests/ClientSessionFixture.h"
#include "shell/core/SC_ToolBars.h"
#include "shell/core/ScreenScale.h"

namespace zn::testing {
namespace {

// Runs the call and gives back the text of the std::exception it threw, or an empty string when it
// returned normally. A comparison with an expected message therefore also fails when nothing was
// thrown; an exception of another type passes through to the test framework.
std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

// The mapping is a table, not an offset: kinds 0 and 2 keep their number while 1 and 3 change
// places, so a user kind must go through UserKindToStartMode before it is handed on as a start
// mode.
TEST(ClientSessionRules, StartModeOfEachUserKind) {
  const struct {
    int32_t Kind;
    uint8_t Mode;
  } cases[] = {{0, 0}, {1, 3}, {2, 2}, {3, 1}};
  for (const auto& c : cases) EXPECT_EQ(UserKindToStartMode(c.Kind), c.Mode) << c.Kind;
  // The nearest values on both sides of the valid range 0..3. They have to raise rather than fall
  // back to some mode.
  for (int32_t kind : {4, -1})
    EXPECT_EQ(ErrorOf([&] { UserKindToStartMode(kind); }), "CASE OUT OF RANGE: AUSerKind") << kind;
}

TEST(ClientSessionRules, UnnamedActionGetsTheCaptionChecksumWithoutSign) {
  EXPECT_EQ(ActionNameFromCaption("Выйти из приложения"_cp), "A78683558");
  // Its checksum 0x92911DAF is negative as a signed number: the minus sign goes.
  EXPECT_EQ(ActionNameFromCaption("Завершение работы приложения"_cp), "A1835983441");
}

// --- Without opening -----------------------------------------------------------------

TEST_F(ClientSessionTest, ActionsHaveUniqueNamesAndReachTheMainPanel) {
  TClientSession& session = NewSession();
  TZnAction first(nullptr), second(nullptr);
  first.SetName("X");
  second.SetName("X");
  TZnAction other(nullptr);
  other.SetName("Y");
  // The list is taken in order and stops at the first name already present: first goes in, second
  // raises, and other is never reached although its name is free. What was registered before the
  // error stays registered.
  EXPECT_EQ(ErrorOf([&] { session.RegisterActions({&first, &second, &other}); }),
            "Совпадение имени"_cp);
  EXPECT_EQ(session.Actions().Count(), 1);
  EXPECT_EQ(app_->MainActions, (std::vector<TZnCustomAction*>{&first}))
      << "the main panel holds what the session list holds";
  // Ends the session while the actions on the stack still exist. TearDown would end it too, but
  // only after this function's locals are gone.
  EndSession();
}

TEST_F(ClientSessionTest, UnnamedToolbarActionsAreNamedAndBecomeTools) {
  TClientSession& session = NewSession();
  TZnAction leave(nullptr), shutdown(nullptr), named(nullptr);
  leave.SetCaption("Выйти из приложения"_cp);
  shutdown.SetCaption("Завершение работы приложения"_cp);
  // Has the same caption as leave but a name of its own, so it shows that a given name wins over
  // the one made from the caption.
  named.SetName("Keep");
  named.SetCaption("Выйти из приложения"_cp);
  session.AddToolbarActions({&leave, &named});
  // The second way in: an action added through the toolbar emulator has to be named and turned
  // into a tool just like those passed to AddToolbarActions.
  session.ToolbarEmulator().AddAction(&shutdown);
  EXPECT_EQ(leave.Name(), "A78683558");
  EXPECT_EQ(shutdown.Name(), "A1835983441");
  EXPECT_EQ(named.Name(), "Keep");
  // A tool is found by the fixed prefix followed by the action's name. The name made from a
  // caption depends on the caption alone, so the key of an unnamed action stays the same from one
  // session to the next.
  for (const char* name : {"A78683558", "A1835983441", "Keep"})
    EXPECT_NE(session.ToolbarManager().Tools().Find(std::string(kActionToolGuid) + name), nullptr)
        << name;
  EndSession();
}

TEST_F(ClientSessionTest, RunModeChangesOnlyWhenNeitherFlagIsSet) {
  TClientSession& session = NewSession();
  EXPECT_TRUE(session.RunMode());
  EXPECT_FALSE(ControlsDesignMode());
  // Counts the edit-mode signals. It derives from TObject and has the handler signature that
  // SignalMethod binds; it lives on the stack, so the session is ended before the function
  // returns.
  struct TCounter : TObject {
    int32_t Fired = 0;
    void OnEditMode(TObject*, intptr_t) { ++Fired; }
  } counter;
  session.EditModeSignal().Connect(SignalMethod<&TCounter::OnEditMode>(&counter));

  session.SetDesignMode(true);
  EXPECT_FALSE(session.RunMode());
  EXPECT_TRUE(ControlsDesignMode());
  // Two independent flags hold the run mode off. The second one set, or the first one cleared
  // while the other holds, changes nothing visible and so must not fire the signal.
  session.SetEditLock(true);
  EXPECT_FALSE(session.RunMode());
  session.SetDesignMode(false);
  EXPECT_FALSE(session.RunMode()) << "the edit lock still holds";
  EXPECT_EQ(counter.Fired, 1) << "only the first change moved the run mode";
  session.SetEditLock(false);
  EXPECT_TRUE(session.RunMode());
  EXPECT_FALSE(ControlsDesignMode());
  // The whole sequence gives two signals for four calls: design mode on fires, lock on and design
  // mode off do not, lock off fires.
  EXPECT_EQ(counter.Fired, 2);
  EndSession();
}

TEST_F(ClientSessionTest, OpenFormWithoutAnAnswerRaisesAndListsNothing) {
  TClientSession& session = NewSession();
  // The loader still receives the signal but leaves FormEntity unset, which is how OpenForm learns
  // that no handler produced a form.
  loader_.Answer = false;
  TFormLoadParams params;
  EXPECT_EQ(ErrorOf([&] { session.OpenForm(params); }), "Форма не загружена"_cp);
  EXPECT_EQ(session.OpenFormCount(), 0);
  EXPECT_EQ(loader_.Opened, 0);
  // The current parameters must be cleared on the error path as well; otherwise the session would
  // keep a pointer to this function's local variable.
  EXPECT_EQ(session.CurrentLoadParams(), nullptr);
}

TEST_F(ClientSessionTest, AnOpenedFormIsListedUntilItIsFreed) {
  TClientSession& session = NewSession();
  struct TWatcher : TObject {
    TClientSession* Session = nullptr;
    TFormLoadParams* Seen = nullptr;
    void OnLoad(TObject*, intptr_t) { Seen = Session->CurrentLoadParams(); }
  } watcher;
  watcher.Session = &session;
  // Connected in addition to the fixture's loader, which still supplies the form. The watcher just
  // notes what CurrentLoadParams gives during the signal.
  session.FormLoadSignal().Connect(SignalMethod<&TWatcher::OnLoad>(&watcher));
  TFormLoadParams params;
  session.OpenForm(params);
  EXPECT_EQ(watcher.Seen, &params) << "the handlers see the parameters as the current ones";
  EXPECT_EQ(session.CurrentLoadParams(), nullptr);
  ASSERT_EQ(session.OpenFormCount(), 1);
  EXPECT_EQ(session.GetOpenForm(0), params.FormEntity);
  EXPECT_EQ(loader_.Opened, 1);
  EXPECT_EQ(loader_.LastOpened, &params);
  // Deletes the form directly, without asking the session, so the list has to be updated by the
  // form's own destruction.
  delete params.FormEntity;
  EXPECT_EQ(session.OpenFormCount(), 0) << "a form freed elsewhere leaves the list";
  EndSession();
}

TEST_F(ClientSessionTest, AFormStillOpenWhenTheSessionEndsIsToldBeforeItGoes) {
  // An entity writes its user's settings in BeforeDestruction, which a plain delete
  // would skip.
  TClientSession& session = NewSession();
  TFormLoadParams params;
  session.OpenForm(params);
  ASSERT_EQ(session.OpenFormCount(), 1);
  // The counter is static and keeps growing through the tests of the program, so the check
  // compares with its value just before the end of the session.
  const int32_t before = TSessionPanelEntity::BeforeDestructions;
  EndSession();
  EXPECT_EQ(TSessionPanelEntity::BeforeDestructions, before + 1);
}

TEST_F(ClientSessionTest, OpenFormsOfTheSessionAndFormsTheyOwnLeaveTheListOnce) {
  // A scenario entity is linked to its session by the same link through which the
  // session lists it; a form may own forms opened after it.
  TClientSession& session = NewSession();
  // Silences the fixture's loader, so that the entity set by TEntityLoader below is the one
  // OpenForm gets.
  loader_.Answer = false;
  struct TEntityLoader : TObject {
    TClientSession* Session = nullptr;
    TComponent* Owner = nullptr;
    void OnLoad(TObject*, intptr_t param) {
      // Owner is null for the first two forms and the outer form for the third, which builds the
      // nesting the end of the session has to cope with.
      auto* entity = new TSessionEntity(Owner);
      entity->SetSession(Session);
      reinterpret_cast<TFormLoadParams*>(param)->FormEntity = entity;
    }
  } loader;
  loader.Session = &session;
  session.FormLoadSignal().Connect(SignalMethod<&TEntityLoader::OnLoad>(&loader));
  TFormLoadParams freed;
  session.OpenForm(freed);
  ASSERT_EQ(session.OpenFormCount(), 1);
  // Release frees the entity outside the session. Its link to the session serves both as its
  // binding and as its place in the list, so dropping it once must be enough.
  freed.FormEntity->Release();
  EXPECT_EQ(session.OpenFormCount(), 0) << "a freed scenario entity leaves the list";

  TFormLoadParams outer;
  session.OpenForm(outer);
  // From here on a newly loaded form belongs to outer. Both are listed, yet freeing outer takes
  // inner along, so the session must not go on to free inner from a stale list entry.
  loader.Owner = outer.FormEntity;
  TFormLoadParams inner;
  session.OpenForm(inner);
  ASSERT_EQ(session.OpenFormCount(), 2);
  EndSession();  // each form is freed once
}

// --- Entity trees --------------------------------------------------------------------

class EntityTreeTest : public ClientSessionTest {
 protected:
  // A stored node of the class with a name, at the maker's route.
  static void WriteNode(TObjMaker& maker, std::string_view className, std::string_view name) {
    // A stored node keeps its class name in child 1 and its saved properties in child 2; the
    // control state is in child 3 and the child nodes are in child 4, which this helper leaves to
    // its callers.
    maker.WriteStr(1, className);
    maker.Enter(2);
    // The properties come from a panel entity whatever class name was written, since the tests
    // need no more than a Name. This also allows nodes of classes that do not exist or are no
    // entities.
    TSessionPanelEntity probe;
    probe.Name = std::string(name);
    TComponentSaver::SaveObject(probe, maker);
    // Returns the maker to the route it had on entry, so that callers can go on to child 4 of the
    // same node.
    maker.Leave();
  }
  // A root panel entity with three children, the second of the class given.
  static std::unique_ptr<TObjMaker> TreeWithSecond(std::string_view secondClass) {
    auto tree = TObjMaker::CreateNew();
    WriteNode(*tree, "TSessionPanelEntity", "root");
    tree->Enter(4);
    const std::string_view classes[] = {"TSessionPanelEntity", secondClass, "TSessionPanelEntity"};
    for (int32_t i = 0; i < 3; ++i) {
      // Children are numbered from 1: i = 1 goes to node 2, gets the class under test and is named
      // "child2".
      tree->Enter(i + 1);
      WriteNode(*tree, classes[i], "child" + std::to_string(i + 1));
      tree->Leave();
    }
    // Brings the route back to the root, where LoadEntityTree expects to find the class name.
    tree->Leave();
    return tree;
  }
  // Lists the direct children in their order, without descending, so a missing name shows which
  // node was left out.
  static std::vector<std::string> ChildNames(TCustomScenarioEntity& entity) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < entity.GetEntityCount(); ++i) names.push_back(entity.GetEntity(i)->Name);
    return names;
  }
};

TEST_F(EntityTreeTest, AnUnknownChildClassLeavesOnlyThatNodeOutAndNoticesOnce) {
  TClientSession& session = NewSession();
  TRecordedPrompts prompts;
  auto tree = TreeWithSecond("TNoSuchEntity");
  bool failed = false;
  // With no existing root given, the loader creates one from the stored class name. A failing
  // child is reported through failed and the notice, not by an exception or a null result.
  TCustomScenarioEntity* root = session.LoadEntityTree(*tree, nullptr, failed, 0, nullptr, nullptr);
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(failed);
  EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"child1", "child3"}));
  EXPECT_EQ(root->Owner(), &session) << "without parent and owner the session owns the tree";
  EXPECT_FALSE(root->IsLoading());
  // Index 1 is child3 here, since child2 was left out. The node after the failing one must also
  // have finished loading.
  EXPECT_FALSE(root->GetEntity(1)->IsLoading());
  EXPECT_EQ(TRecordedPrompts::ErrorNotices(),
            (std::vector<std::string>{"В процессе загрузки произошла ошибка"_cp}));
  // The destructor of the panel entity frees the children before its own panel, because their
  // panels lie on it.
  delete root;
}

TEST_F(EntityTreeTest, TheNodesThatFailOrAreSwallowed) {
  TClientSession& session = NewSession();
  const struct {
    const char* Case;
    std::string_view Second;
    bool Failed;
    std::vector<std::string> Children;
  } cases[] = {
      {"an entity without control is loaded", "TSessionBareEntity", false, {"child1", "child2", "child3"}},
      {"a class that is no entity fails", "TZnAction", true, {"child1", "child3"}},
  };
  for (const auto& c : cases) {
    TRecordedPrompts prompts;
    auto tree = TreeWithSecond(c.Second);
    // Starts as the opposite of the expected value, so the test fails if the loader leaves the
    // flag untouched, in the success case as well as in the failing one.
    bool failed = !c.Failed;
    TCustomScenarioEntity* root = session.LoadEntityTree(*tree, nullptr, failed, 0, nullptr, nullptr);
    ASSERT_NE(root, nullptr) << c.Case;
    EXPECT_EQ(failed, c.Failed) << c.Case;
    EXPECT_EQ(ChildNames(*root), c.Children) << c.Case;
    // A swallowed peculiarity, such as an entity without control, must not bother the user; a real
    // failure gives exactly one notice.
    EXPECT_EQ(TRecordedPrompts::ErrorNotices().size(), c.Failed ? 1u : 0u) << c.Case;
    delete root;
  }
}

TEST_F(EntityTreeTest, AnExistingRootMustBeOfTheStoredClass) {
  TClientSession& session = NewSession();
  TRecordedPrompts prompts;
  auto tree = TreeWithSecond("TSessionPanelEntity");
  TSessionBareEntity other;
  bool failed = false;
  // The stored root is a TSessionPanelEntity and the given one a TSessionBareEntity, so the load
  // is refused at the root: the result is null and the given entity receives none of the children.
  EXPECT_EQ(session.LoadEntityTree(*tree, &other, failed, 0, nullptr, nullptr), nullptr);
  EXPECT_TRUE(failed);
  EXPECT_EQ(other.GetEntityCount(), 0);
  EXPECT_EQ(TRecordedPrompts::ErrorNotices().size(), 1u);

  TSessionPanelEntity same;
  // Loads the same maker again, which works only if the refused load left the route at the root.
  // The flag is still true from that load and has to be reset.
  EXPECT_EQ(session.LoadEntityTree(*tree, &same, failed, 0, nullptr, nullptr), &same);
  EXPECT_FALSE(failed);
  EXPECT_EQ(same.Name, "root");
  EXPECT_EQ(ChildNames(same), (std::vector<std::string>{"child1", "child2", "child3"}));
}

TEST_F(EntityTreeTest, ASavedTreeLoadsBackWithItsControlsState) {
  TClientSession& session = NewSession();
  TSessionPanelEntity root;
  root.Name = "root";
  root.Realize();
  auto* child = new TSessionPanelEntity(&root);
  // The owner entity is set before Realize because CreateControl asks for the owner's panel at
  // that moment; set later, the child's panel would land on the fixture's parent panel.
  child->SetOwnerEntity(&root);
  child->Name = "inner";
  child->Realize();
  // Realize has just given the panel its bounds 0, 0, 40, 30, so other numbers are needed to show
  // that the position was stored and not merely created anew.
  child->Panel()->SetBounds(7, 9, 33, 21);
  auto* bare = new TSessionBareEntity(&root);
  bare->SetOwnerEntity(&root);
  bare->Name = "bare";

  auto tree = TObjMaker::CreateNew();
  session.SaveEntityTree(*tree, root, 0);
  EXPECT_EQ(tree->ReadStr(1), "TSessionPanelEntity");
  EXPECT_TRUE(tree->IsNode(3)) << "the realised root stores its control";
  // Goes to the list of children and then to its second node, the bare entity. The two Leave calls
  // afterwards restore the route for the loading below.
  tree->Enter(4);
  EXPECT_EQ(tree->ChildCount(0), 2);
  tree->Enter(2);
  EXPECT_FALSE(tree->IsNode(3)) << "an entity without control stores no control state";
  tree->Leave();
  tree->Leave();

  bool failed = true;
  TCustomScenarioEntity* copy = session.LoadEntityTree(*tree, nullptr, failed, 0, nullptr, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(failed);
  EXPECT_EQ(ChildNames(*copy), (std::vector<std::string>{"inner", "bare"}));
  auto* inner = dynamic_cast<TSessionPanelEntity*>(copy->GetEntity(0));
  ASSERT_NE(inner, nullptr);
  ASSERT_NE(inner->Panel(), nullptr);
  EXPECT_EQ(inner->Panel()->Left(), 7);
  EXPECT_EQ(inner->Panel()->Width(), 33);
  // The loaded child's panel lies on the panel of the loaded root, so the root must have been
  // realised before its children.
  EXPECT_EQ(inner->Panel()->Parent(), dynamic_cast<TSessionPanelEntity*>(copy)->Panel());

  bool noViewFailed = true;
  // The same stored tree a second time, control state included. Without realising, the state in
  // child 3 has no control to go to and is passed over.
  TCustomScenarioEntity* plain =
      session.LoadEntityTree(*tree, nullptr, noViewFailed, kTreeNoRealize, nullptr, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->IsRealized()) << "option bit 1 leaves the view out";
  delete plain;
  delete copy;
}

TEST_F(EntityTreeTest, LoadedScenarioEntitiesAreBoundToTheLoadingSession) {
  TClientSession& session = NewSession();
  auto tree = TObjMaker::CreateNew();
  WriteNode(*tree, "TSessionEntity", "bound");
  // An owner that is given takes the place of the session as the tree's owner, so the session
  // cannot be found by walking up the owners and the loader has to set it.
  TComponent owner;  // not the session: the owners do not lead to it
  bool failed = true;
  auto* entity = dynamic_cast<TSessionEntity*>(
      session.LoadEntityTree(*tree, nullptr, failed, kTreeNoRealize, &owner, nullptr));
  ASSERT_NE(entity, nullptr);
  EXPECT_FALSE(failed);
  EXPECT_EQ(entity->Owner(), &owner);
  EXPECT_EQ(entity->GetSession(), &session);
}

TEST_F(EntityTreeTest, ATreeNestedTooDeepIsCutLikeAFailingNode) {
  TClientSession& session = NewSession();
  TRecordedPrompts prompts;
  auto tree = TObjMaker::CreateNew();
  // A few levels more than allowed, so that the cut happens inside the tree and not at its last
  // node.
  const int32_t depth = kMaxEntityTreeDepth + 5;
  for (int32_t level = 1; level <= depth; ++level) {
    WriteNode(*tree, "TSessionBareEntity", "n" + std::to_string(level));
    // The deepest node gets no children, so each of the other depth - 1 levels enters two steps, 4
    // for the child list and 1 for its first node. For a depth of 3 that is 4, 1, 4, 1 and takes
    // four steps back.
    if (level == depth) break;
    tree->Enter(4);
    tree->Enter(1);
  }
  tree->LeaveLevels(2 * (depth - 1));
  bool failed = false;
  TCustomScenarioEntity* root = session.LoadEntityTree(*tree, nullptr, failed, 0, nullptr, nullptr);
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(failed);
  // The root counts as level 1. The entity at level kMaxEntityTreeDepth is still loaded and the
  // one below it is the first to be refused; the levels beneath that are not visited, hence the
  // single notice.
  int32_t levels = 1;
  for (TCustomScenarioEntity* e = root; e->GetEntityCount() > 0; e = e->GetEntity(0)) ++levels;
  EXPECT_EQ(levels, kMaxEntityTreeDepth);
  EXPECT_EQ(TRecordedPrompts::ErrorNotices().size(), 1u);
  delete root;
}

// --- Opened sessions ------------------------------------------------------------------

// A mapper whose Init refuses while the flag is set; registered once for the program.
bool gMapperRefuses = false;

// The names of the actions the mapper allows and excludes at every mapping.
std::vector<std::string> gAllowed;
// Both lists hold names rather than pointers, because the actions are made anew in each test while
// the mapper class stays registered.
std::vector<std::string> gExcluded;

// Takes its behaviour from the globals above, since the session creates its mappers itself from
// the registered class and a test cannot pass anything to them. With the flag off and the lists
// empty it opens normally and allows no action.
class TRefusingMapper : public TCustomActionMapper {
  ZN_CLASS(TRefusingMapper, TCustomActionMapper)

 public:
  void Init() override {
    if (gMapperRefuses) RaiseError("mapper refused");
  }
  void MapActions() override {
    // Looks the actions up at each mapping, so a change to the lists takes effect at the next
    // selection without a new session.
    for (const std::string& name : gAllowed) AllowAction(Session()->Actions().FindByName(name));
    for (const std::string& name : gExcluded) ExcludeAction(Session()->Actions().FindByName(name));
  }
};

// The initialiser of a static local runs once, so several tests may call this without registering
// the class twice. The class is never taken out again, which is why tests must leave its globals
// in their neutral state.
void RegisterTestMapper() {
  static const bool registered = [] {
    GetActionMapperClasses().RegisterClass(TRefusingMapper::StaticClass());
    return true;
  }();
  (void)registered;
}

class OpenedSessionTest : public ClientSessionTest {
 protected:
  // The base SetUp comes first because it writes config.ini with the store settings and registers
  // it; the store is built from those settings.
  void SetUp() override {
    ClientSessionTest::SetUp();
    PrepareStore();
  }
};

TEST_F(OpenedSessionTest, OpeningStartsTheDataLayerConvertsTheScenarioThenOpensTheAccessLayer) {
  const struct {
    int32_t Kind;
    uint8_t StartMode;
    bool Designer;
  } cases[] = {{2, 2, true}, {0, 0, false}};
  for (const auto& c : cases) {
    std::vector<std::string> steps;
    SetScenarioOpener([&](bool designer) {
      // The suffix appears if the access layer is already open when the scenario is converted. The
      // expected text has none, so the comparison proves the order, and the single entry proves
      // that the conversion ran once.
      steps.push_back(std::string("convert ") + (designer ? "designer" : "user") +
                      (OMGlobal()->FormConfigurations() != nullptr ? " after access" : ""));
      EXPECT_TRUE(DataStarter()->IsStarted());
      // The data layer is started with the mode made from the user kind, not with the kind itself;
      // for the two kinds tried here the numbers happen to be equal.
      EXPECT_EQ(DataStarter()->UserKind(), c.StartMode);
    });
    TClientSession& session = NewSession(c.Kind);
    session.Open();
    EXPECT_EQ(steps, (std::vector<std::string>{std::string("convert ") +
                                               (c.Designer ? "designer" : "user")}))
        << c.Kind;
    EXPECT_EQ(DataStarter()->Mode(), dsmLocal);
    EXPECT_EQ(OMGlobal()->OpenMode(), c.Designer ? 0 : 1) << "a local designer opens mode 0";
    // Each case has to close its session, as the next one starts the data layer again in another
    // mode.
    EndSession();
    EXPECT_FALSE(DataStarter()->IsStarted()) << "closing stops the data layer";
  }
}

TEST_F(OpenedSessionTest, AFailingOpeningLeavesNothingBehind) {
  const struct {
    const char* Case;
    int32_t Kind;
    bool FailConversion;
    std::string Error;
  } cases[] = {
      {"unknown user kind", 4, false, "CASE OUT OF RANGE: AUSerKind"},
      {"the conversion fails", 0, true, "bad scenario"},
  };
  for (const auto& c : cases) {
    int32_t conversions = 0;
    // Kind 4 fails when it is turned into a start mode, before the conversion, so the counter
    // stays 0. In the other case the data layer is already running when the conversion raises, and
    // the opening has to stop it again.
    SetScenarioOpener([&](bool) {
      ++conversions;
      if (c.FailConversion) RaiseError("bad scenario");
    });
    TClientSession& session = NewSession(c.Kind);
    EXPECT_EQ(ErrorOf([&] { session.Open(); }), c.Error) << c.Case;
    EXPECT_FALSE(session.IsOpen()) << c.Case;
    EXPECT_EQ(conversions, c.FailConversion ? 1 : 0) << c.Case;
    EXPECT_FALSE(DataStarter()->IsStarted()) << c.Case;
    EXPECT_EQ(OMGlobal()->FormConfigurations(), nullptr) << c.Case << ": the access layer is closed";
    EXPECT_EQ(session.DesktopPanel(), nullptr) << c.Case;
    EXPECT_EQ(main_->ControlCount(), 0) << c.Case << ": no frame on the main panel";
    // Ending a session whose opening failed has to work like ending an open one; the next case
    // needs a fresh session.
    EndSession();
  }
}

TEST_F(OpenedSessionTest, TheDesktopFrameHasFourNamedHostsAroundThePaintedDesktop) {
  SetScenarioOpener([](bool) {});
  TClientSession& session = NewSession(0);
  // Both colours are the same, so a mix of the two is that colour as well and one value can be
  // expected at the corners and in the middle.
  session.Painter().SetColor1(0x00302010);
  session.Painter().SetColor2(0x00302010);
  session.Open();
  const struct {
    TDockSide Side;
    std::string_view Name;
    uint8_t Orientation;
    TSkinBoxSides Drawn;
  } hosts[] = {{dsTop, kDockHostTop, 0, fsBottom},
               {dsLeft, kDockHostLeft, 1, fsRight},
               {dsRight, kDockHostRight, 1, fsLeft},
               {dsBottom, kDockHostBottom, 0, fsTop}};
  // Each host draws the one edge that faces the desktop: the top host its bottom edge, the left
  // host its right edge. Orientation 0 goes with the horizontal hosts and 1 with the vertical
  // ones.
  for (const auto& h : hosts) {
    TDockHostPanel* host = session.DockHost(h.Side);
    ASSERT_NE(host, nullptr) << h.Name;
    EXPECT_EQ(host->HostName, h.Name);
    EXPECT_EQ(host->Orientation(), h.Orientation) << h.Name;
    EXPECT_EQ(host->Frame(), fsRaised) << h.Name;
    EXPECT_EQ(host->Sides(), h.Drawn) << h.Name;
  }
  TZnDesktopPanel* desktop = session.DesktopPanel();
  ASSERT_NE(desktop, nullptr);
  EXPECT_EQ(desktop->Options() & opFocusable, 0u) << "the desktop cannot take the focus";
  EXPECT_EQ(desktop->Painter(), &session.Painter());
  // Handles the pending messages before the bounds are read and the picture is taken.
  Pump();
  const TRect inner = desktop->GetInnerRect();
  EXPECT_EQ(desktop->BoundsRect(), (TRect{0, 0, 800, 600})) << "empty hosts leave it the whole panel";
  // An empty host has no extent, so the right one starts at 800, where the desktop ends, and the
  // bottom one at 600.
  EXPECT_EQ(session.DockHost(dsRight)->Left(), 800);
  EXPECT_EQ(session.DockHost(dsBottom)->Top(), 600);
  const TPixelSurface shot = Backend().Snapshot(desktop->Handle());
  // Right and Bottom lie just outside the rectangle, so the last pixel inside is one less on both
  // axes.
  for (const TPoint p : {TPoint{inner.Left, inner.Top}, TPoint{inner.Right - 1, inner.Bottom - 1},
                         TPoint{(inner.Left + inner.Right) / 2, (inner.Top + inner.Bottom) / 2}})
    EXPECT_EQ(PixelAt(shot, p.X, p.Y) & 0xFFFFFF, 0x302010u) << p.X << "," << p.Y;
  Dump(*main_, "session-frame");
  EndSession();
  EXPECT_EQ(main_->ControlCount(), 0) << "the frame goes with the session";
}

TEST_F(OpenedSessionTest, AMapperThatFailsItsInitFailsTheOpening) {
  SetScenarioOpener([](bool) {});
  RegisterTestMapper();
  TClientSession& session = NewSession(0);
  gMapperRefuses = true;
  const std::string error = ErrorOf([&] { session.Open(); });
  // ErrorOf has caught the exception, so this line is reached in either case. It must run before
  // the checks: the mapper class stays registered, and a flag left on would make later sessions
  // fail to open.
  gMapperRefuses = false;
  EXPECT_EQ(error, "mapper refused");
  EXPECT_FALSE(session.IsOpen());
  // A mapper joins the session's list only if its Init succeeds; the failure also undoes the start
  // of the data layer.
  EXPECT_EQ(session.ActionMapperCount(), 0);
  EXPECT_FALSE(DataStarter()->IsStarted());
  EndSession();
}

TEST_F(OpenedSessionTest, TheLayoutIsWrittenOnlyAfterItWasRead) {
  SetScenarioOpener([](bool) {});
  {
    // The inner block closes the store before the session opens. The two texts are no real
    // layouts, just marks that show whether something was written over them.
    TConfigStore store(kSessionLayoutStore);
    store.WriteCell(kLayoutToolbars, StrToCell("old bars"));
    store.WriteCell(kLayoutDockHosts, StrToCell("old hosts"));
  }
  TClientSession& early = NewSession(0);
  early.Open();
  EndSession();
  EXPECT_EQ(CellToStr(StoredLayout(kLayoutToolbars).get()), "old bars")
      << "a session that ends before Started keeps the stored layout";
  EXPECT_EQ(CellToStr(StoredLayout(kLayoutDockHosts).get()), "old hosts");

  {
    TConfigStore store(kSessionLayoutStore);
    // The next session does read the layout, so the toolbar entry is replaced by a properly saved
    // empty one. The dock host entry keeps its text, and the session has to get past it and write
    // a real one.
    store.WriteCell(kLayoutToolbars, TSCToolbarManager().SaveToCell());
  }
  StartSession(0);
  EndSession();
  TCellPtr hosts = StoredLayout(kLayoutDockHosts);
  ASSERT_NE(hosts, nullptr);
  // The maker works on the cell that hosts owns, so hosts is declared first and outlives it.
  auto maker = TObjMaker::CreateOn(hosts.get(), false);
  for (int32_t child = 1; child <= 4; ++child) EXPECT_TRUE(maker->IsNode(child)) << child;
  EXPECT_NE(StoredLayout(kLayoutToolbars), nullptr);
  EXPECT_EQ(StoredLayout(kLayoutLastDesktop), nullptr) << "no desktop for a user";
  EXPECT_EQ(StoredLayout(kLayoutDesignerMenus), nullptr);
}

TEST_F(OpenedSessionTest, TheStoredLayoutComesBackInTheNextSession) {
  SetScenarioOpener([](bool) {});
  TClientSession& first = StartSession(0);
  // One vertical and one horizontal host are changed and the other two are not, so a mix-up of the
  // stored order would show.
  first.DockHost(dsLeft)->SetAutoHide(true);
  first.DockHost(dsBottom)->SetAutoHide(true);
  first.Painter().SetColor1(0x00112233);
  first.MarkLayoutChanged();
  // Set for a plain user on purpose: the check further down expects that it is not stored.
  auto config = std::make_unique<TDesignMenuConfig>();
  config->SetItem(0, std::make_unique<TDesignMenuItem>());
  first.SetMenuConfig(std::move(config));
  EndSession();
  TCellPtr hosts = StoredLayout(kLayoutDockHosts);
  ASSERT_NE(hosts, nullptr);
  auto stored = TObjMaker::CreateOn(hosts.get(), false);
  std::vector<bool> autoHide;
  for (int32_t child = 1; child <= 4; ++child) {
    stored->Enter(child);
    // A property that is not stored counts as false, the same as one stored as false.
    PCell value = TComponentSaver::FindValue(*stored, "AutoHide");
    autoHide.push_back(value != nullptr && CellToBool(value, false));
    stored->Leave();
  }
  EXPECT_EQ(autoHide, (std::vector<bool>{true, false, false, true}))
      << "children 1 left, 2 top, 3 right, 4 bottom";
  EXPECT_NE(StoredLayout("Painter.ivan"), nullptr) << "a changed painter is kept per user";
  EXPECT_EQ(StoredLayout(kLayoutDesignerMenus), nullptr) << "menus are kept for designers only";

  TClientSession& second = StartSession(0);
  EXPECT_TRUE(second.DockHost(dsLeft)->AutoHide());
  EXPECT_FALSE(second.DockHost(dsRight)->AutoHide());
  EXPECT_TRUE(second.DockHost(dsBottom)->AutoHide());
  EXPECT_EQ(second.Painter().Color1(), 0x00112233u);
  EndSession();

  TClientSession& designer = StartSession(kUserKindDesigner);
  auto menus = std::make_unique<TDesignMenuConfig>();
  auto tree = std::make_unique<TDesignMenuItem>();
  auto item = std::make_unique<TDesignMenuItem>();
  item->Caption = "Пункт"_cp;
  tree->AddSub(std::move(item));
  // The index is the form kind whose context menu the tree describes. The tree's root is not an
  // item itself; the menu offers its sub items.
  menus->SetItem(3, std::move(tree));
  designer.SetMenuConfig(std::move(menus));
  EndSession();
  ASSERT_NE(StoredLayout(kLayoutDesignerMenus), nullptr);
  TClientSession& again = StartSession(kUserKindDesigner);
  ASSERT_NE(again.MenuConfig(), nullptr);
  ASSERT_NE(again.MenuConfig()->GetItem(3), nullptr);
  ASSERT_EQ(again.MenuConfig()->GetItem(3)->SubCount(), 1);
  EXPECT_EQ(again.MenuConfig()->GetItem(3)->Sub(0)->Caption, "Пункт"_cp);
  EndSession();
}

TEST_F(OpenedSessionTest, ADesignerGetsTheDesignerDesktopAndItsTitle) {
  SetScenarioOpener([](bool) {});
  TClientSession& session = StartSession(kUserKindDesigner);
  // The store has no remembered desktop at this point, so the session has made the form itself and
  // keeps its address.
  ASSERT_NE(session.DesktopAddr(), nullptr);
  std::shared_ptr<TOMForm> form = OMGlobal()->GetForm(*session.DesktopAddr());
  ASSERT_TRUE(form);
  std::shared_ptr<const TFormDecl> decl = form->GetDecl();
  ASSERT_TRUE(decl);
  EXPECT_EQ(decl->Caption, "Рабочий стол конструктора"_cp);
  EXPECT_EQ(decl->FormType, ftConstructDesktop);
  EXPECT_EQ(decl->FormKind, fkObject);
  EXPECT_EQ(session.DesktopAddr()->IDT, 30) << "a form of the root type";
  ASSERT_NE(session.Desktop(), nullptr) << "the desktop was opened";
  EXPECT_EQ(loader_.Opened, 1);
  EXPECT_EQ(app_->Title, "Рабочий стол конструктора"_cp);
  // Copied before the session ends, because the address belongs to the session.
  const TGUID shown = session.DesktopAddr()->GUID;
  EndSession();
  TCellPtr last = StoredLayout(kLayoutLastDesktop);
  ASSERT_NE(last, nullptr) << "the designer's desktop is remembered";
  TOMFormAddr stored;
  LoadFromCell(stored, last.get());
  EXPECT_EQ(stored.GUID, shown);
}

TEST_F(OpenedSessionTest, ADesignerReopensTheStoredDesktopWhenItExists) {
  SetScenarioOpener([](bool) {});
  // Keeps a copy of the GUID and leaves the session running, as the form below is created through
  // the access layer that this session has open.
  const TGUID shownFirst = StartSession(kUserKindDesigner).DesktopAddr()->GUID;
  std::unique_ptr<TFormModifier> other = TFormModifier::CreateNew(*OMGlobal());
  other->TypeId = 30;
  other->Decl().Caption = "Второй стол"_cp;
  other->Decl().FormType = ftConstructDesktop;
  other->Decl().FormKind = fkObject;
  other->Apply();
  TOMFormAddr otherAddr;
  // The address is taken after Apply, once the form has been created.
  otherAddr.Assign(other->GetAddr());
  {
    TConfigStore store(kSessionLayoutStore);
    // Written while the first session is still current. The next one must find this address, so
    // the ending of the first session must not put its own desktop back in its place.
    store.WriteCell(kLayoutLastDesktop, SaveToCell(&otherAddr));
  }
  app_->SetSession(nullptr);
  TClientSession& again = StartSession(kUserKindDesigner);
  ASSERT_NE(again.DesktopAddr(), nullptr);
  EXPECT_EQ(again.DesktopAddr()->GUID, otherAddr.GUID);
  EXPECT_EQ(app_->Title, "Второй стол"_cp);

  // A copy of the current address with the GUID exchanged, so the other parts of the address stay
  // valid. SetDesktopAddr takes ownership, closes the shown desktop and opens the new one, so the
  // count stays at 1.
  auto first = std::make_unique<TOMFormAddr>();
  first->Assign(*again.DesktopAddr());
  first->GUID = shownFirst;
  again.SetDesktopAddr(std::move(first));
  EXPECT_EQ(again.OpenFormCount(), 1) << "the previous desktop was freed";
  ASSERT_NE(again.Desktop(), nullptr);
  EXPECT_EQ(again.GetOpenForm(0), again.Desktop());
  EXPECT_EQ(app_->Title, "Рабочий стол конструктора"_cp);
  // Desktop and the list of open forms both refer to this entity, so its destruction has to clear
  // both.
  delete again.Desktop();
  EXPECT_EQ(again.Desktop(), nullptr) << "a desktop freed elsewhere is forgotten";
  EXPECT_EQ(again.OpenFormCount(), 0);
  EndSession();
}

TEST_F(OpenedSessionTest, TheSessionChannelsAndTheDisplaySizeOfTheReports) {
  SetScenarioOpener([](bool) {});
  // The fixture's settings once more with the display size added. The configuration has to be
  // registered again for the new text to be read.
  WriteStartFile("config.ini",
                 "[standart_store]\nclastersbybank=1024\n[CACHE]\nCH_SIZE=4194304\n"
                 "[SESSION]\nSES_CATABLESIZE=20000\n[common]\nDisplaySize=640x480\n");
  UnregisterAppConfig();
  RegisterAppConfig();
  TSize display{0, 0};
  SetReportDisplaySizeHook([&](int32_t w, int32_t h) { display = TSize{w, h}; });
  // The transport must be in place before the session is opened, since opening registers the
  // channel handlers on it. The application owns it, so the reference below remains valid after
  // the session has ended.
  app_->SetTransport(std::make_unique<TLoobBackTransport>());
  TCustomTransport& transport = *app_->Transport();
  TClientSession& session = NewSession(0);
  session.Open();
  // The hook writes to a local variable, so it is removed as soon as the opening is done.
  SetReportDisplaySizeHook(nullptr);
  // The reports get ten times the configured size: 640 x 480 becomes 6400 x 4800.
  EXPECT_EQ(display, (TSize{6400, 4800}));
  for (std::string_view channel : {"ClSession", "ClGlobalVars", "ClDSGroup"})
    EXPECT_NE(transport.FindHandler(channel), nullptr) << channel;
  EXPECT_EQ(session.Vars().Tree().RemoteName, "SrvGlobalVars");
  EndSession();
  EXPECT_EQ(transport.FindHandler("ClSession"), nullptr) << "the session channel goes with it";
}

TEST_F(OpenedSessionTest, TheClientApplicationRunsTheSessionInItsMainPanelAndUndoesAFailedOne) {
  // The real application takes the place of the fixture's host here and serves as the session's
  // host itself; app_ gets no session in this test.
  TClientApplication app;
  app.Initialize();
  TUserLoginInfo login;
  login.UserName = std::string(BuiltinUserLogin(0));
  login.Password = BuiltinUserPassword(0);
  SetScenarioOpener([](bool) {});
  app.StartSession(true, login);
  TClientSession* session = app.GetSession();
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(session->IsOpen());
  EXPECT_EQ(session->Host(), &app);
  ASSERT_NE(session->DesktopPanel(), nullptr);
  // The desktop panel does not lie directly on the main panel. The frame that also carries the
  // dock hosts is in between, so removing that one control clears the main panel.
  TWinControl* frame = session->DesktopPanel()->Parent();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->Parent(), app.GetMainPanel()) << "the frame lies in the main form's panel";
  app.EndSession();
  EXPECT_EQ(app.GetSession(), nullptr);
  EXPECT_EQ(app.GetMainPanel()->ControlCount(), 0) << "the frame went with the session";
  EXPECT_FALSE(DataStarter()->IsStarted());

  SetScenarioOpener([](bool) { RaiseError("bad scenario"); });
  // The same application is used after a completed session, so this also shows that a start works
  // after an end. The error reaches the caller, and session, transport, data layer and access
  // layer are all back in their closed state.
  EXPECT_EQ(ErrorOf([&] { app.StartSession(true, login); }), "bad scenario");
  EXPECT_EQ(app.GetSession(), nullptr) << "the failed session was freed";
  EXPECT_FALSE(app.GetTransport()->Active);
  EXPECT_FALSE(DataStarter()->IsStarted());
  EXPECT_EQ(OMGlobal()->FormConfigurations(), nullptr);
}

class DesignerContextTest : public OpenedSessionTest {
 protected:
  void SetUp() override {
    OpenedSessionTest::SetUp();
    SetScenarioOpener([](bool) {});
    RegisterTestMapper();
  }
  void TearDown() override {
    // The mapper reads these lists in later tests too, so names left here would change which
    // actions those tests see.
    gAllowed.clear();
    gExcluded.clear();
    // The entities' panels lie under the main panel, which the base TearDown deletes, so their
    // owner has to go first.
    owner_.reset();
    OpenedSessionTest::TearDown();
  }
  // A designer action of the form kinds, registered with the session.
  TDesignAction* DesignAction(TClientSession& session, std::string_view name, uint8_t kinds) {
    auto* action = new TDesignAction(owner_.get());
    action->SetName(name);
    action->SetCaption(name);
    // A bit mask in which bit n stands for form kind n.
    action->FormKinds = kinds;
    session.RegisterAction(action);
    return action;
  }
  TSessionPanelEntity* EntityOfKind(int32_t kind) {
    auto* entity = new TSessionPanelEntity(owner_.get());
    // The kind has to be known before the entity is selected, since it picks the menu. The owner
    // is a plain component and has no panel, so Realize puts the control on gEntityParent.
    entity->Kind = kind;
    entity->Realize();
    return entity;
  }
  static std::vector<std::string> Captions(TZnPopupMenu& menu, bool shownOnly) {
    std::vector<std::string> captions;
    // Starts at 1 because item 0 is the title and not an action.
    for (int32_t i = 1; i < menu.Items().Count(); ++i) {
      auto& item = dynamic_cast<TZnMenuItem&>(*menu.Items().Items(i));
      if (!shownOnly || item.Visible()) captions.push_back(item.CaptionContainer().Text());
    }
    return captions;
  }
  // The entities and actions of a test, freed before the session and the panels go.
  std::unique_ptr<TComponent> owner_ = std::make_unique<TComponent>();
};

TEST_F(DesignerContextTest, ContextMenusOfferTheConfiguredItemsThenTheDesignActionsOfTheKind) {
  TRecordingSession& session = StartSession(kUserKindDesigner);
  DesignAction(session, "A", 0b110);  // kinds 1 and 2
  DesignAction(session, "B", 0b001);  // kind 0
  // A plain action has no form kinds, so it can enter a menu only through the configuration.
  auto* plain = new TZnAction(owner_.get());
  plain->SetName("C");
  plain->SetCaption("C");
  session.RegisterAction(plain);
  auto config = std::make_unique<TDesignMenuConfig>();
  auto tree = std::make_unique<TDesignMenuItem>();
  auto own = std::make_unique<TDesignMenuItem>();
  own->ActionName = "C";
  own->Caption = "Своё"_cp;
  tree->AddSub(std::move(own));
  auto group = std::make_unique<TDesignMenuItem>();
  group->Caption = "Группа"_cp;
  auto inner = std::make_unique<TDesignMenuItem>();
  inner->ActionName = "A";
  group->AddSub(std::move(inner));
  tree->AddSub(std::move(group));
  // Neither an action nor sub items: nothing decides over its visibility, so it stays shown.
  auto empty = std::make_unique<TDesignMenuItem>();
  empty->Caption = "Пусто"_cp;
  tree->AddSub(std::move(empty));
  config->SetItem(1, std::move(tree));
  session.SetMenuConfig(std::move(config));
  // Only A is allowed, so B and C are hidden. For kind 1 that removes the item tied to C but keeps
  // the group, whose inner item A is visible; for kind 0 the menu is built with B and shows
  // nothing but its title.
  gAllowed = {"A"};

  const struct {
    int32_t Kind;
    std::vector<std::string> Built;
    std::vector<std::string> Shown;
  } cases[] = {
      {1, {"Своё"_cp, "Группа"_cp, "Пусто"_cp}, {"Группа"_cp, "Пусто"_cp}},
      {2, {"A"}, {"A"}},
      {0, {"B"}, {}},
      {9, {}, {}},
  };
  for (const auto& c : cases) {
    TSessionPanelEntity* entity = EntityOfKind(c.Kind);
    session.Shown.clear();
    session.SelectEntityAt(entity, TPoint{12, 34}, 5);
    EXPECT_EQ(session.Selection().Primary(), entity) << c.Kind;
    EXPECT_EQ(session.Selection().ClickPoint, (TPoint{12, 34}));
    EXPECT_EQ(session.Selection().ClickShift, 5u);
    TZnPopupMenu* menu = session.ContextMenu(c.Kind);
    // Kind 9 has no menu, yet the entity was selected and the click recorded, as checked just
    // above.
    if (c.Kind >= kContextMenuKinds) {
      EXPECT_EQ(menu, nullptr) << "no menu for a kind outside 0..4";
      EXPECT_TRUE(session.Shown.empty());
      continue;
    }
    ASSERT_NE(menu, nullptr) << c.Kind;
    EXPECT_EQ(session.Shown, (std::vector<TZnPopupMenu*>{menu})) << c.Kind;
    EXPECT_EQ(session.ShownAt, (TPoint{12, 34}));
    EXPECT_EQ(dynamic_cast<TZnMenuItem&>(*menu->Items().Items(0)).CaptionContainer().Text(),
              "TSessionPanelEntity")
        << "the title without a hint";
    EXPECT_EQ(Captions(*menu, false), c.Built) << c.Kind;
    EXPECT_EQ(Captions(*menu, true), c.Shown) << c.Kind;
  }
  EXPECT_FALSE(session.Actions().FindByName("C")->Visible()) << "not allowed: hidden";

  TSessionEntity hinted(owner_.get());
  // The menu of kind 0 was built above for a panel entity, so the title has to be set at each
  // selection and not when the menu is built.
  session.SelectEntityAt(&hinted, TPoint{1, 1}, 0);
  ASSERT_NE(session.ContextMenu(0), nullptr);
  EXPECT_EQ(dynamic_cast<TZnMenuItem&>(*session.ContextMenu(0)->Items().Items(0)).CaptionContainer().Text(),
            hinted.GetDesignHint())
      << "the title shows the entity's designer hint";

  TZnPopupMenu* kept = session.ContextMenu(1);
  gExcluded = {"A"};
  // The mapping runs again with this selection. Exclusion wins over permission, so A disappears
  // although it is still in the allowed list.
  session.SelectEntityAt(EntityOfKind(1), TPoint{0, 0}, 0);
  EXPECT_EQ(session.ContextMenu(1), kept) << "a built menu is used again";
  EXPECT_EQ(Captions(*kept, true), (std::vector<std::string>{"Пусто"_cp}))
      << "allowed and excluded hides the action, and the group with it";

  // A change of the configuration discards the built menus, so the menu is asked for again instead
  // of using kept. Without configured items the design action of kind 1 remains; it is still
  // excluded, hence the list of built captions.
  session.SetMenuConfig(nullptr);
  session.SelectEntityAt(EntityOfKind(1), TPoint{0, 0}, 0);
  EXPECT_EQ(Captions(*session.ContextMenu(1), false), (std::vector<std::string>{"A"}))
      << "a new configuration rebuilds the menu";
  EndSession();
}

TEST_F(DesignerContextTest, SizeEditorsSelectAndDeselectTheirEntities) {
  TRecordingSession& session = StartSession(kUserKindDesigner);
  session.SetDesignMode(true);
  // Puts the entities' panels on the session's desktop, where they can be edited, instead of on
  // the main panel beside the frame.
  gEntityParent = session.DesktopPanel();
  TSessionPanelEntity* first = EntityOfKind(1);
  TSessionPanelEntity* second = EntityOfKind(1);
  // The option is needed before ShowSizeEditor is called, and it is added to the panel's other
  // options.
  for (TSessionPanelEntity* e : {first, second}) e->Panel()->SetOptions(e->Panel()->Options() | opSizeEditor);
  first->Panel()->ShowSizeEditor(true);
  // Passing false leaves the first panel's editor in place, so both entities end up selected and
  // the later one becomes the primary.
  second->Panel()->ShowSizeEditor(false);
  EXPECT_TRUE(session.Selection().Contains(first));
  EXPECT_TRUE(session.Selection().Contains(second));
  EXPECT_EQ(session.Selection().Primary(), second) << "the entity added last";
  first->Panel()->HideSizeEditor();
  EXPECT_FALSE(session.Selection().Contains(first));
  EXPECT_TRUE(session.Selection().Contains(second));
  // Leaving design mode has to take away the remaining editor, and with it the selection of its
  // entity.
  session.SetDesignMode(false);
  EXPECT_EQ(SizeEditors()->Count(), 0) << "run mode clears the size editors";
  EXPECT_EQ(session.Selection().Count(), 0);
  owner_.reset();  // the panels lie on the session's desktop
  EndSession();
}

}  // namespace
}  // namespace zn::testing
