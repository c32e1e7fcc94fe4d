// Data and transaction actions: class descriptors, cloning, sub-action lists, the
// stack of executing actions, the class registry and the stored form.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omDataAction.h"
#include "objectmodel/declarations/omTransactionAction.h"
#include "objectmodel/declarations/tests/CellObjPoint.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {
namespace {

using test::ErrorOf;
using test::ErrorOfClass;

// What the test actions did: executions in order, and destructions.
std::vector<std::string> gRuns;
// Raised by the TNoteAction destructor alone, so plain and bare actions leave no trace here. A
// TLoudNoteAction counts once, through its base destructor.
int gFreed = 0;

// A transaction action with a note and a number; saves them as entries 1 and 2.
class TNoteAction : public TCustomTransactionAction {
  // The second argument must be the direct base: InheritsFrom is expected to climb from
  // TLoudNoteAction through this class to TCustomTransactionAction.
  ZN_ACTION_CLASS(TNoteAction, TCustomTransactionAction)

 public:
  // Create() of the class descriptor takes no arguments, so the class needs a default constructor;
  // Assign or LoadFromPoint fills the fields afterwards.
  TNoteAction() = default;
  explicit TNoteAction(std::string note, int32_t number = 0)
      : Note(std::move(note)), Number(number) {}
  ~TNoteAction() override { ++gFreed; }

  static std::string ClassGetCaption() { return "Заметка"_cp; }
  // The call is bound at compile time to TNoteAction's caption. A derived class that declares a
  // caption of its own would still inherit a hint with this text.
  static std::string ClassGetHint() { return ClassGetCaption(); }
  std::string GetDescription() const override { return "note=" + Note; }
  void Assign(const TOMDataAction& source, bool deep) override {
    // The base goes first because its refusals must come before any field changes: the shallow
    // copy error, then EInvalidCast for a source of another base. The reference dynamic_cast below
    // would report a wrong class as std::bad_cast instead.
    TCustomTransactionAction::Assign(source, deep);
    const auto& other = dynamic_cast<const TNoteAction&>(source);
    Note = other.Note;
    Number = other.Number;
  }
  void SaveToPoint(HDSPPtr& point) const override {
    // The length is passed explicitly and no terminator is written, so a note may hold zero bytes;
    // LoadFromPoint takes its length from the stored size in turn.
    point.WriteData(1, Note.data(), static_cast<int32_t>(Note.size()));
    uint8_t number[4];
    // The number travels as four raw bytes, lowest first: 7 is stored as 07 00 00 00, which the
    // stored form test compares byte for byte.
    detail::Store<int32_t>(number, Number);
    point.WriteData(2, number, 4);
  }
  void LoadFromPoint(const HDSPPtr& point) override {
    int32_t size = 0;
    // Item 0 asks for the data of the entry itself; a higher item would ask for a child of its
    // node.
    const auto* note = static_cast<const char*>(point.ReadItem(1, 0, size));
    Note.assign(note != nullptr ? note : "", static_cast<std::size_t>(size));
    const auto* number = static_cast<const uint8_t*>(point.ReadItem(2, 0, size));
    // The size variable is reused, so it now describes entry 2. Anything but exactly four bytes, a
    // missing entry included, gives 0 without touching the pointer.
    Number = size == 4 ? detail::Load<int32_t>(number) : 0;
  }

  std::string Note;
  int32_t Number = 0;

 protected:
  // Protected, so the tests run it through ExecuteNow. The note is what identifies the run in
  // gRuns.
  void Execute() override { gRuns.push_back(Note); }
};

// Inherits the caption, has a hint of its own.
class TLoudNoteAction : public TNoteAction {
  // Gives the class a descriptor of its own. Without it, objects would report TNoteAction as their
  // class, and cloning and the registry could not tell the two apart.
  ZN_ACTION_CLASS(TLoudNoteAction, TNoteAction)

 public:
  using TNoteAction::TNoteAction;
  // Hides the inherited static function rather than overriding it; the descriptor of this class
  // has to pick up the nearest declaration.
  static std::string ClassGetHint() { return "Заметка, которую слышно"_cp; }
};

// A data action that is not a transaction action.
class TPlainAction : public TOMDataAction {
  // Derives straight from the root action class, which makes it the negative case for
  // InheritsFrom, the registry lookup and the typecast in Assign.
  ZN_ACTION_CLASS(TPlainAction, TOMDataAction)

 public:
  static std::string ClassGetCaption() { return "plain"; }
  static std::string ClassGetHint() { return ClassGetCaption(); }

 protected:
  void Execute() override { gRuns.push_back("plain"); }
};

// Defines no class operations: they stay abstract.
class TBareAction : public TCustomTransactionAction {
  // Also leaves saving and loading to the base class, so it serves as the action whose stored
  // object is empty.
  ZN_ACTION_CLASS(TBareAction, TCustomTransactionAction)

 protected:
  void Execute() override {}
};

// Counts its own destruction, to see who frees a list.
class TCountedList : public TOMDataActionList {
 public:
  // Keeps a reference to the caller's counter, so the counter must still exist when the list is
  // destroyed.
  explicit TCountedList(int& freed) : freed_(freed) {}
  ~TCountedList() override { ++freed_; }

 private:
  int& freed_;
};

// Hands over ownership; the result converts to a pointer to the base action when it is passed to a
// list or a stack.
std::unique_ptr<TNoteAction> Note(std::string note) {
  return std::make_unique<TNoteAction>(std::move(note));
}

// The notes of a list, in order.
std::vector<std::string> Notes(const TOMDataActionList* list) {
  // A null list gives an empty vector. The cast below is unchecked, so the list may hold only
  // TNoteAction objects or objects derived from it.
  std::vector<std::string> notes;
  if (list != nullptr)
    for (int32_t i = 1; i <= list->Count(); ++i)
      notes.push_back(static_cast<TNoteAction*>(list->Get(i))->Note);
  return notes;
}

class DataActionTest : public test::CellTempFolder {
 protected:
  void SetUp() override {
    gRuns.clear();
    // Needed for each test, since locals of an earlier test body are destroyed after its last
    // check and still raise the counter.
    gFreed = 0;
  }
};

// --- Class descriptors ---------------------------------------------------------------

TEST_F(DataActionTest, ClassOperationsAnswerThroughTheActionsOwnClass) {
  struct TCase {
    // A reference, so the descriptors returned by StaticClass() must outlive the table.
    const TActionClass& Class;
    std::string Caption, Hint;
  };
  // The rows cover a class with both operations, one that inherits its caption but replaces its
  // hint, and one outside the transaction branch.
  const std::vector<TCase> cases = {
      {TNoteAction::StaticClass(), "Заметка"_cp, "Заметка"_cp},
      {TLoudNoteAction::StaticClass(), "Заметка"_cp, "Заметка, которую слышно"_cp},
      {TPlainAction::StaticClass(), "plain", "plain"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Class.Name));
    EXPECT_EQ(c.Class.GetCaption(), c.Caption);
    EXPECT_EQ(c.Class.GetHint(), c.Hint);
    std::unique_ptr<TOMDataAction> action = c.Class.Create();
    EXPECT_TRUE(action->ClassType() == c.Class);
    // Asking through the root type shows that the answer depends on the object's real class and
    // not on the type of the reference.
    const TOMDataAction& base = *action;
    EXPECT_EQ(base.GetCaption(), c.Caption);
    EXPECT_EQ(base.GetHint(), c.Hint);
  }
  EXPECT_TRUE(TLoudNoteAction::StaticClass().InheritsFrom(TCustomTransactionAction::StaticClass()));
  EXPECT_TRUE(TCustomTransactionAction::StaticClass().InheritsFrom(TOMDataAction::StaticClass()));
  EXPECT_FALSE(TPlainAction::StaticClass().InheritsFrom(TCustomTransactionAction::StaticClass()));
}

TEST_F(DataActionTest, AbstractClassOperationsAndAbstractClassesRaise) {
  const std::string abstractError = "Abstract Error";
  TBareAction bare;
  EXPECT_EQ(ErrorOfClass<EAbstractError>([&] { bare.GetCaption(); }), abstractError);
  EXPECT_EQ(ErrorOfClass<EAbstractError>([&] { bare.GetHint(); }), abstractError);
  EXPECT_EQ(ErrorOfClass<EAbstractError>([] { TOMDataAction::StaticClass().GetCaption(); }),
            abstractError);
  // Both abstract classes have a descriptor that can be compared and passed around; it is the
  // factory call that raises.
  EXPECT_EQ(ErrorOfClass<EAbstractError>([] { TOMDataAction::StaticClass().Create(); }),
            abstractError);
  EXPECT_EQ(
      ErrorOfClass<EAbstractError>([] { TCustomTransactionAction::StaticClass().Create(); }),
      abstractError);
  // A class without class operations of its own still has a description and a factory.
  EXPECT_EQ(bare.DescriptionText(), "нет описания"_cp);
  // Having no caption or hint does not make a class abstract for the factory; defining Execute is
  // enough here.
  EXPECT_NE(TBareAction::StaticClass().Create(), nullptr);
}

// --- Assign and Clone ----------------------------------------------------------------

TEST_F(DataActionTest, CloneMakesTheSameClassAndKeepsRecordedButNotApplied) {
  // The arguments go on to the action's constructor, and the result comes back with Recorded set,
  // unlike the directly made action at the end of this test.
  auto source = TCustomTransactionAction::CreateRecorded<TLoudNoteAction>("n1", 7);
  source->Applied = true;
  source->NoEffect = true;
  source->Flag = 5;
  // Gives the source a sub-action, so that an empty list in the clone proves it was left out and
  // not merely absent.
  source->SubActions().Add(Note("sub"));

  std::unique_ptr<TOMDataAction> clone = TOMDataAction::Clone(*source, true);
  // Has to be an ASSERT: the static_cast on the next line is valid only if the clone really is a
  // TLoudNoteAction.
  ASSERT_TRUE(clone->ClassType() == TLoudNoteAction::StaticClass());
  auto& copy = static_cast<TLoudNoteAction&>(*clone);
  EXPECT_TRUE(copy.Recorded);
  EXPECT_FALSE(copy.Applied);
  EXPECT_TRUE(copy.NoEffect);
  EXPECT_EQ(copy.Flag, 5);
  // Reset forgets the byte flag only.
  copy.Reset();
  EXPECT_EQ(copy.Flag, 0);
  EXPECT_TRUE(copy.NoEffect);
  EXPECT_EQ(copy.Note, "n1");
  EXPECT_EQ(copy.Number, 7);
  // Sub-actions are moved by the engine, never copied.
  EXPECT_EQ(copy.SubActionCount(), 0);
  EXPECT_EQ(source->SubActionCount(), 1);

  auto plain = std::make_unique<TNoteAction>("n2");
  EXPECT_FALSE(plain->Recorded);
  // The clone is a temporary that lives to the end of the full expression, long enough for its
  // flag to be read.
  EXPECT_FALSE(static_cast<TCustomTransactionAction&>(*TOMDataAction::Clone(*plain, true)).Recorded);
}

TEST_F(DataActionTest, AssignRefusesShallowCopiesAndActionsOfAnotherBase) {
  const std::string refused = "данный тип клонирования не поддерживается"_cp;
  TNoteAction target("target");
  TNoteAction source("source");
  TPlainAction plain;
  EXPECT_EQ(ErrorOf([&] { target.Assign(source, false); }), refused);
  EXPECT_EQ(ErrorOf([&] { TOMDataAction::Clone(source, false); }), refused);
  // Even assigning an action to itself is refused when shallow, and for a class that defines no
  // Assign of its own.
  EXPECT_EQ(ErrorOf([&] { plain.Assign(plain, false); }), refused);
  // The refusal of a shallow copy comes before the type check.
  EXPECT_EQ(ErrorOf([&] { target.Assign(plain, false); }), refused);
  EXPECT_EQ(ErrorOfClass<EInvalidCast>([&] { target.Assign(plain, true); }),
            "Invalid class typecast");
  // Every call above failed before a field was written, so the target keeps its old note.
  EXPECT_EQ(target.Note, "target");
}

// --- Sub-actions ---------------------------------------------------------------------

TEST_F(DataActionTest, SubActionListsAreMadeOnDemandAndMovedBetweenActions) {
  TNoteAction action("a");
  EXPECT_EQ(action.SubActionCount(), 0);
  EXPECT_EQ(action.TakeSubActions(), nullptr);  // asking made no list

  action.SubActions().Add(Note("s1"));
  action.SubActions().Add(Note("s2"));
  EXPECT_EQ(action.SubActionCount(), 2);

  // Ownership of the list and its actions passes to the caller; the action is left as if it had
  // never had sub-actions, and nothing is freed.
  std::unique_ptr<TOMDataActionList> taken = action.TakeSubActions();
  EXPECT_EQ(action.SubActionCount(), 0);
  EXPECT_EQ(Notes(taken.get()), (std::vector<std::string>{"s1", "s2"}));
  EXPECT_EQ(gFreed, 0);

  // Setting a list frees the one the action had, with its actions.
  TNoteAction other("b");
  // Declared after other, so it goes out of scope first. The counted list must therefore leave
  // other within the body, which the second SetSubActions call sees to.
  int listsFreed = 0;
  auto old = std::make_unique<TCountedList>(listsFreed);
  old->Add(Note("old"));
  other.SetSubActions(std::move(old));
  other.SetSubActions(std::move(taken));
  EXPECT_EQ(listsFreed, 1);
  EXPECT_EQ(gFreed, 1);
  EXPECT_EQ(Notes(&other.SubActions()), (std::vector<std::string>{"s1", "s2"}));
  other.SetSubActions(nullptr);
  EXPECT_EQ(other.SubActionCount(), 0);
  // One for "old" plus s1 and s2, freed when null replaced their list; the two outer actions are
  // still alive.
  EXPECT_EQ(gFreed, 3);
}

TEST_F(DataActionTest, AnActionFreesItsSubActionsDeeply) {
  {
    auto outer = Note("outer");
    auto inner = Note("inner");
    // The leaf goes in before inner is moved into outer, because inner is null after the move.
    inner->SubActions().Add(Note("leaf"));
    outer->SubActions().Add(std::move(inner));
  }
  // Outer, inner and leaf. The block above ends first so that the whole tree is gone before the
  // count is read.
  EXPECT_EQ(gFreed, 3);
}

// --- TOMDataActionList ---------------------------------------------------------------

TEST_F(DataActionTest, ActionListsCountFromOneAndOwnTheirActions) {
  TOMDataActionList list;
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Add(Note("a")), 1);
  EXPECT_EQ(list.Add(Note("b")), 2);
  EXPECT_EQ(list.Add(Note("c")), 3);
  EXPECT_EQ(list.Add(Note("d")), 4);

  // Extract gives the action to the caller instead of freeing it and closes the gap: a, c, d
  // remain, numbered 1 to 3.
  std::unique_ptr<TOMDataAction> b = list.Extract(2);
  EXPECT_EQ(static_cast<TNoteAction&>(*b).Note, "b");
  EXPECT_EQ(gFreed, 0);
  list.DeleteFirst();  // a
  EXPECT_EQ(gFreed, 1);
  // With a gone the list is c, d, so number 2 is now d.
  list.Delete(2);  // d
  EXPECT_EQ(gFreed, 2);
  EXPECT_EQ(Notes(&list), (std::vector<std::string>{"c"}));

  // One action is left, so 1 is the sole valid number: 0 and -1 lie below the range and 2 is just
  // past it.
  for (int32_t bad : {0, 2, -1}) {
    SCOPED_TRACE(bad);
    EXPECT_NE(ErrorOfClass<EListError>([&] { list.Get(bad); }), "<no error>");
    EXPECT_NE(ErrorOfClass<EListError>([&] { list.Delete(bad); }), "<no error>");
    EXPECT_NE(ErrorOfClass<EListError>([&] { list.Extract(bad); }), "<no error>");
  }
  TOMDataActionList empty;
  EXPECT_NE(ErrorOfClass<EListError>([&] { empty.DeleteFirst(); }), "<no error>");

  list.Add(Note("e"));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  // These are a, d, c and e; b was extracted and is still held by its own pointer.
  EXPECT_EQ(gFreed, 4);
}

TEST_F(DataActionTest, MoveAllFromKeepsTheOrderAndFreesTheEmptiedList) {
  TOMDataActionList target;
  target.Add(Note("x"));
  int listsFreed = 0;
  auto source = std::make_unique<TCountedList>(listsFreed);
  for (const char* note : {"a", "b", "c"}) source->Add(Note(note));

  target.MoveAllFrom(std::move(source));
  EXPECT_EQ(listsFreed, 1);
  EXPECT_EQ(gFreed, 0);  // the actions moved, none was freed
  EXPECT_EQ(Notes(&target), (std::vector<std::string>{"x", "a", "b", "c"}));

  // Null is accepted and changes nothing, so a caller may pass on the result of TakeSubActions
  // unchecked.
  target.MoveAllFrom(nullptr);
  auto emptySource = std::make_unique<TCountedList>(listsFreed);
  target.MoveAllFrom(std::move(emptySource));
  // An emptied or an initially empty source is consumed alike, which makes two lists freed in
  // total.
  EXPECT_EQ(listsFreed, 2);
  EXPECT_EQ(target.Count(), 4);
}

// --- TDataActionStack ----------------------------------------------------------------

TEST_F(DataActionTest, TheStackKeepsEachActionWithTheActionsItDeferred) {
  TDataActionStack stack;
  EXPECT_EQ(stack.Top(), nullptr);
  EXPECT_EQ(stack.TopList(), nullptr);

  TNoteAction outer("outer");
  TNoteAction inner("inner");
  // The stack borrows the action through a plain pointer, whereas AddToTop takes ownership of what
  // it is given.
  stack.Push(&outer);
  stack.AddToTop(Note("deferred by outer"));
  stack.Push(&inner);
  stack.AddToTop(Note("deferred by inner 1"));
  stack.AddToTop(Note("deferred by inner 2"));
  EXPECT_EQ(stack.Count(), 2);
  EXPECT_EQ(stack.Top(), &inner);
  EXPECT_EQ(Notes(stack.TopList()),
            (std::vector<std::string>{"deferred by inner 1", "deferred by inner 2"}));

  // Pop frees the top list with what is left in it, never the action itself.
  EXPECT_EQ(stack.Pop(), &inner);
  // The two actions deferred by inner; inner itself is a local and stays alive.
  EXPECT_EQ(gFreed, 2);
  EXPECT_EQ(stack.Top(), &outer);
  EXPECT_EQ(Notes(stack.TopList()), (std::vector<std::string>{"deferred by outer"}));

  EXPECT_EQ(stack.Pop(), &outer);
  EXPECT_EQ(stack.Count(), 0);
  EXPECT_EQ(stack.Top(), nullptr);
  EXPECT_EQ(stack.TopList(), nullptr);
  EXPECT_EQ(gFreed, 3);

  EXPECT_NE(ErrorOfClass<EListError>([&] { stack.Pop(); }), "<no error>");
  EXPECT_NE(ErrorOfClass<EListError>([&] { stack.AddToTop(Note("lost")); }), "<no error>");
  // Two from the first Pop, one from the second and "lost", whose ownership had already passed to
  // the failing call.
  EXPECT_EQ(gFreed, 4);  // the refused action was not leaked

  stack.Push(&outer);
  stack.AddToTop(Note("cleared"));
  stack.Clear();
  EXPECT_EQ(stack.Count(), 0);
  EXPECT_EQ(stack.TopList(), nullptr);
  // Clear frees the deferred actions in the same way as Pop and leaves outer alone, so the count
  // rises by one.
  EXPECT_EQ(gFreed, 5);
}

// How the data engine uses the pieces: it executes an action unless it was applied,
// then the actions it deferred in order, and records a clone that carries the action's
// sub-actions.
TEST_F(DataActionTest, TheEnginesExecuteAndRecordCycle) {
  TDataActionStack stack;
  TOMDataActionList recorded;
  // The deferred actions come as raw pointers because a braced list cannot give up unique_ptr
  // elements; each gets its owner when it is added to the stack.
  auto run = [&](TCustomTransactionAction& action, std::vector<TNoteAction*> deferred) {
    stack.Push(&action);
    // An applied action skips its own execution but still goes through the rest of the cycle,
    // including the recording.
    if (!action.Applied) action.ExecuteNow();
    for (TNoteAction* d : deferred) stack.AddToTop(std::unique_ptr<TOMDataAction>(d));
    TOMDataActionList& top = *stack.TopList();
    // Count is read again on every pass, so an action deferred to this list while the loop runs
    // would be executed too.
    for (int32_t i = 1; i <= top.Count(); ++i) top.Get(i)->ExecuteNow();
    // Must follow the loop: Pop destroys the top list, to which the reference above still points,
    // along with the deferred actions.
    stack.Pop();
    std::unique_ptr<TOMDataAction> clone = TOMDataAction::Clone(action, true);
    // Clone leaves sub-actions behind, so they are moved over separately; afterwards the executed
    // action has none.
    clone->SetSubActions(action.TakeSubActions());
    recorded.Add(std::move(clone));
  };

  TNoteAction first("first");
  first.SubActions().Add(Note("sub"));
  run(first, {new TNoteAction("d1"), new TNoteAction("d2")});
  TNoteAction applied("applied");
  applied.Applied = true;
  run(applied, {});

  // "applied" is missing because it was skipped, and "sub" because the cycle moves sub-actions
  // without running them.
  EXPECT_EQ(gRuns, (std::vector<std::string>{"first", "d1", "d2"}));
  EXPECT_EQ(Notes(&recorded), (std::vector<std::string>{"first", "applied"}));
  EXPECT_EQ(first.SubActionCount(), 0);
  EXPECT_EQ(Notes(&recorded.Get(1)->SubActions()), (std::vector<std::string>{"sub"}));
  EXPECT_EQ(recorded.Get(1)->DescriptionText(), "note=first");
}

// --- One-byte sets ---------------------------------------------------------------------

TEST(ActionFlagsTest, SetTestsAndAdditions) {
  struct TCase {
    uint8_t Value, Flags;
    bool Include, Any;
  };
  // FlagsInclude wants all the given bits, FlagsAny at least one. For 0x05 against 0x03, bit 0 is
  // shared but bit 1 is missing, giving false and true. An empty set of flags is included in any
  // value yet meets none.
  const TCase cases[] = {
      {0x00, 0x00, true, false}, {0x05, 0x00, true, false}, {0x05, 0x05, true, true},
      {0x05, 0x01, true, true},  {0x05, 0x03, false, true}, {0x05, 0x0A, false, false},
      {0xFF, 0x80, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.Value) << "/" << int(c.Flags));
    EXPECT_EQ(FlagsInclude(c.Value, c.Flags), c.Include);
    EXPECT_EQ(FlagsAny(c.Value, c.Flags), c.Any);
    uint8_t set = c.Value;
    FlagsAdd(set, c.Flags);
    EXPECT_EQ(set, c.Value | c.Flags);
    // After the addition inclusion must hold for every row, even those where it was false before.
    EXPECT_TRUE(FlagsInclude(set, c.Flags));
  }
}

// --- The class registry ----------------------------------------------------------------

TEST_F(DataActionTest, TheRegistryNumbersClassesInTheOrderOfRegistration) {
  TTransactionActionList list;
  const TTransactionActionClass& a = TNoteAction::StaticClass();
  const TTransactionActionClass& b = TLoudNoteAction::StaticClass();
  EXPECT_EQ(list.Register(a), 1);
  EXPECT_EQ(list.Register(b), 2);
  // Registering a class again is not refused and takes a new number. IndexOf then gives the first
  // one, 1, while both 1 and 3 lead back to the class.
  EXPECT_EQ(list.Register(a), 3);

  struct TCase {
    // The general descriptor type lets the table hold TPlainAction too, which is not a transaction
    // action class.
    const TClassInfo& Class;
    int32_t Number;
  };
  const TCase cases[] = {
      {a, 1},
      {b, 2},
      {TBareAction::StaticClass(), 0},
      {TPlainAction::StaticClass(), 0},
      {TCustomTransactionAction::StaticClass(), 0},
  };
  // Zero means not registered. The match is on the exact class: the common base of the registered
  // classes is not found either.
  for (const TCase& c : cases) EXPECT_EQ(list.IndexOf(c.Class), c.Number) << c.Class.Name;
  EXPECT_TRUE(list.GetClass(2) == b);
  EXPECT_TRUE(list.GetClass(3) == a);
  for (int32_t bad : {0, 4})
    EXPECT_NE(ErrorOfClass<EListError>([&] { list.GetClass(bad); }), "<no error>") << bad;

  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.IndexOf(a), 0);
  // Numbering starts over after Clear, so a class number kept in stored data holds only while the
  // classes are registered in the same order.
  EXPECT_EQ(list.Register(b), 1);
}

TEST_F(DataActionTest, TheGlobalRegistryIsMadeOnceAndEmptiedOnEveryStart) {
  // The registry is global and may be left over from other code, so the test first brings it to a
  // known state.
  FreeTransactionActionList();
  EXPECT_EQ(TransactionActionList(), nullptr);
  TTransactionActionList& list = StartTransactionActionList();
  EXPECT_EQ(TransactionActionList(), &list);
  list.Register(TNoteAction::StaticClass());
  // A second start empties the existing object instead of replacing it, so references taken
  // earlier stay valid.
  EXPECT_EQ(&StartTransactionActionList(), &list);
  EXPECT_EQ(list.Count(), 0);
  FreeTransactionActionList();
  EXPECT_EQ(TransactionActionList(), nullptr);
  FreeTransactionActionList();  // nothing to free
}

// --- The stored form -------------------------------------------------------------------

class StoredActionTest : public DataActionTest {
 protected:
  void SetUp() override {
    DataActionTest::SetUp();
    SetEngineFactory(&factory_);
  }
  void TearDown() override {
    // The factory is a member of the fixture and dies with it, so the global pointer is reset
    // first. The test that expects no factory depends on this as well.
    SetEngineFactory(nullptr);
    DataActionTest::TearDown();
  }
  test::TCellObjPointFactory factory_;
};

TEST_F(StoredActionTest, AStoredActionIsRebuiltFromItsClassNumberAndItsBlock) {
  TTransactionActionList registry;
  registry.Register(TNoteAction::StaticClass());
  registry.Register(TLoudNoteAction::StaticClass());

  TLoudNoteAction action("ab", 7);
  // The number is not part of the block. Whoever stores an action has to keep both, since the
  // block alone does not tell which class to create.
  const int32_t number = registry.IndexOf(action.TransactionActionClass());
  EXPECT_EQ(number, 2);
  // Each entry takes four bytes more than its data, so "ab" needs 6 and the number 8. With 12
  // bytes ahead of the root node and 12 for the node, the block has 38.
  TCellPtr block = action.SaveToCellObj();
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(CellObjIsPacked(block.get()));
  // The packed object: header, root reference, empty property cell, the root NODE with
  // two references, then the entries: the note, the number.
  EXPECT_EQ(test::CellBytes(block.get()),
            test::HexBytes("26 00 00 64  0C 00 00 00  04 00 00 00"
                           "0C 00 00 FE  18 00 00 00  1E 00 00 00"
                           "06 00 00 00  61 62"
                           "08 00 00 00  07 00 00 00"));

  // Number 2 selects TLoudNoteAction. The new object has default fields until the block is loaded
  // into it.
  std::unique_ptr<TCustomTransactionAction> rebuilt = registry.GetClass(number).Create();
  TCustomTransactionAction::LoadFromCellObj(*rebuilt, block.get());
  ASSERT_TRUE(rebuilt->ClassType() == TLoudNoteAction::StaticClass());
  EXPECT_EQ(static_cast<TLoudNoteAction&>(*rebuilt).Note, "ab");
  EXPECT_EQ(static_cast<TLoudNoteAction&>(*rebuilt).Number, 7);
  EXPECT_FALSE(rebuilt->Recorded);
  // The block stayed the caller's and unchanged.
  EXPECT_EQ(test::CellBytes(block.get()).size(), 38u);

  // An action that saves nothing stores an empty object.
  TBareAction bare;
  // The temporary block is freed at the end of the full expression, after its bytes have been
  // copied out for the comparison.
  EXPECT_EQ(test::CellBytes(bare.SaveToCellObj().get()),
            test::HexBytes("0C 00 00 64  00 00 00 00  04 00 00 00"));
  EXPECT_TRUE(bare.isReexecutable());
  EXPECT_EQ(bare.GetTargetObj(), nullptr);
}

TEST_F(StoredActionTest, ReadAtomMakesAnAtomOfTheClassFromTheStoredData) {
  test::TCellObjPoint point;
  uint8_t day[4];
  // A date atom is read from a four-byte day number, so the test writes exactly that form.
  detail::Store<uint32_t>(day, 730000);
  point.WriteData(1, day, 4);
  point.WriteData(2, "text", 4);

  // The stored bytes carry no type in this point, so the caller names the atom class; 1 and 0
  // select the data of entry 1 itself.
  std::unique_ptr<TAtomValue> date =
      TCustomTransactionAction::ReadAtom(point, TAtomDate::StaticClass(), 1, 0);
  ASSERT_TRUE(date->AtomClass() == TAtomDate::StaticClass());
  EXPECT_FALSE(date->IsNull());
  EXPECT_EQ(TAtomValue::GetDayNumber(date.get()), 730000u);

  std::unique_ptr<TAtomValue> text =
      TCustomTransactionAction::ReadAtom(point, TAtomString::StaticClass(), 2, 0);
  EXPECT_EQ(text->GetAsString(), "text");

  // Nothing stored there: a null atom of the class.
  std::unique_ptr<TAtomValue> missing =
      TCustomTransactionAction::ReadAtom(point, TAtomDate::StaticClass(), 3, 0);
  // A missing value still comes back as an object of the requested class, so callers test IsNull
  // and not the pointer.
  ASSERT_TRUE(missing->AtomClass() == TAtomDate::StaticClass());
  EXPECT_TRUE(missing->IsNull());
}

// Built on DataActionTest because StoredActionTest would install a factory.
TEST_F(DataActionTest, StoringWithoutAnEngineFactoryRaises) {
  TNoteAction action("x");
  const std::string noFactory = "Фабрика объектов движка данных не установлена"_cp;
  EXPECT_EQ(ErrorOf([&] { action.SaveToCellObj(); }), noFactory);
  // The null block does not matter: the lack of a factory is reported before the block is used.
  EXPECT_EQ(ErrorOf([&] { TCustomTransactionAction::LoadFromCellObj(action, nullptr); }),
            noFactory);
}

}  // namespace
}  // namespace zn
