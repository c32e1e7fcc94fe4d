// Data parts: writing values back, typed dates and times, storing parts and their
// actions, edit modes, the class operations and the registry, and the "Редакция" box.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/ExtCells.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/ComponentSaver.h"
#include "shell/tests/DataPartFixture.h"

namespace zn::testing {
namespace {

using test::ErrorOf;

// The atom's text as an atom of its class shows the expected text.
std::string Canonical(const TAtomClass& cls, std::string_view text) {
  // Expected texts go through the same SetAsString and GetAsString as the part's own atom, so a
  // table row need not know how the class prints its values. Both sides of the comparison end up
  // in one format.
  std::unique_ptr<TAtomValue> atom = cls.Create();
  atom->SetAsString(text);
  return atom->GetAsString();
}

// Reads through PeekValue, which neither makes a node nor refreshes it. On a fresh part PeekValue
// is null, so call this after SetText or EnsureValue.
std::string AtomText(TTestTextPart& part) {
  TAtomVal* node = part.PeekValue()->AsAtomNode();
  return node->GetAtom()->GetAsString();
}

// A test kind that records the loading flag it was loaded with and its Prepare calls.
class TRecordingPart : public TTestTextPart {
  ZN_CLASS(TRecordingPart, TTestTextPart)

 public:
  explicit TRecordingPart(TComponent* owner = nullptr) : TTestTextPart(owner) {}
  void LoadFromMaker(TObjMaker& tree) override {
    // The flag is sampled before the inherited load runs, so it shows what the caller had set
    // beforehand and not something the base load does.
    LoadedWhileLoading = Loading();
    TTestTextPart::LoadFromMaker(tree);
  }
  // One element is stored for each call, so the length of the vector gives the number of calls and
  // each element the loading flag at that moment.
  void Prepare() override { PreparedWhileLoading.push_back(Loading()); }
  void DataSourceNotify() override { ++Notices; }

  bool LoadedWhileLoading = false;
  std::vector<bool> PreparedWhileLoading;
  int32_t Notices = 0;
};

// --- Writing --------------------------------------------------------------------------

TEST_F(DataPartTest, WritingOutsideRunModeRaisesAndKeepsTheTypedValue) {
  TRecordingSession& session = NewSession();
  TTestTextPart part;
  part.SetDataSource(&Source());
  // Without a session nothing may be written either.
  EXPECT_EQ(ErrorOf([&] { part.SetText("a"); }), "Не допустима модификация"_cp);
  // The text reaches the atom before the write is refused, so what was typed survives the error.
  // The second attempt below shows the same with "b" replacing "a".
  EXPECT_EQ(AtomText(part), "a");

  part.SetSession(&session);
  session.SetDesignMode(true);
  ASSERT_FALSE(session.RunMode());
  EXPECT_EQ(ErrorOf([&] { part.SetText("b"); }), "Не допустима модификация"_cp);
  EXPECT_EQ(AtomText(part), "b");
  // The refusal comes before the source is touched: no command was recorded and the source did not
  // enter edit mode.
  EXPECT_TRUE(TakeCommands().empty());
  EXPECT_FALSE(Source().IsModifying());
}

TEST_F(DataPartTest, BufferedEditPutsTheSourceIntoEditModeOnce) {
  struct TCase {
    const char* name;
    // Two conditions decide whether SetText starts an edit: the buffered flag has to be set and
    // the source must not be modifying yet. Only the first row meets both, so only it expects a
    // command.
    bool buffered;
    bool editing;
    std::vector<std::string> commands;
  } cases[] = {
      {"buffered", true, false, {"8:1"}},
      {"already editing", true, true, {}},
      {"flag clear", false, false, {}},
  };
  TRecordingSession& session = NewSession();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one source and the first row leaves it in edit mode. That edit has to be
    // ended before the requery, or the next row would start from the state of the previous one.
    if (Source().IsModifying()) Source().SendEndModify(false, false);
    Source().Requery(false);
    if (c.editing) Source().BeginModify(kDSModifyEdit, nullptr, false);
    // Drops the commands caused by the reset and by BeginModify, so that the comparison below sees
    // those of SetText alone.
    TakeCommands();
    TTestTextPart part;
    part.SetSession(&session);
    part.SetDataSource(&Source());
    part.SetBufferedEdit(c.buffered);
    int32_t applied = 0;
    part.OnAfterApply = [&](TCustomDataPart* sender) {
      EXPECT_EQ(sender, &part);
      ++applied;
    };
    part.SetText("x");
    EXPECT_EQ(TakeCommands(), c.commands);
    EXPECT_EQ(AtomText(part), "x");
    // The apply event comes once in each row, also where no edit had to be started.
    EXPECT_EQ(applied, 1);
    // Writing does not end the edit. In the first row SetText opened it, in the second it was open
    // before, and in the third the source stays out of edit mode.
    EXPECT_EQ(Source().IsModifying(), c.buffered || c.editing);
  }
}

// --- Typed dates and times ------------------------------------------------------------

TEST_F(DataPartTest, TypedDatesAndTimesTakeMissingPartsFromThePreviousValue) {
  // What the typed text leaves out is filled from the previous value. Over "01.01.2008 14:30:00",
  // "05.03.2008 16" changes the date and the hour and keeps minute 30, giving 16:30:00;
  // "#.03.2008" keeps day 01. For a plain date "5" replaces the day only. The string row shows
  // that other kinds take the text as it is, even if it looks like a date.
  struct TCase {
    const TAtomClass* kind;
    const char* previous;
    const char* typed;
    const char* stored;
  } cases[] = {
      {&TAtomEvent::StaticClass(), "01.01.2008 14:30:00", "05.03.2008", "05.03.2008 14:30:00"},
      {&TAtomEvent::StaticClass(), "01.01.2008 14:30:00", "16:00", "01.01.2008 16:00:00"},
      {&TAtomEvent::StaticClass(), "01.01.2008 14:30:00", "05.03.2008 16", "05.03.2008 16:30:00"},
      {&TAtomEvent::StaticClass(), "01.01.2008 14:30:00", "#.03.2008", "01.03.2008 14:30:00"},
      {&TAtomTime::StaticClass(), "14:30:00", "16:05", "16:05:00"},
      {&TAtomDate::StaticClass(), "01.01.2008", "5", "05.01.2008"},
      {&TAtomDate::StaticClass(), "01.01.2008", "05.03", "05.03.2008"},
      {&TAtomString::StaticClass(), "a", "05.03.2008", "05.03.2008"},
  };
  TRecordingSession& session = NewSession();
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.kind->Name) + " " + c.typed);
    TTestTextPart part;
    part.SetSession(&session);
    // The kind has to be set before EnsureValue, because the node is made with an atom of that
    // kind.
    part.AtomKind = c.kind;
    // The previous value is put straight into the atom, so the SetText below is the first write
    // that goes through the part.
    part.EnsureValue()->AsAtomNode()->GetAtom()->SetAsString(c.previous);
    part.SetText(c.typed);
    EXPECT_EQ(AtomText(part), Canonical(*c.kind, c.stored));
  }
}

TEST_F(DataPartTest, ATextThatIsNoDateOrTimeKeepsTheValue) {
  TRecordingSession& session = NewSession();
  for (const TAtomClass* kind : {&TAtomEvent::StaticClass(), &TAtomDate::StaticClass(), &TAtomTime::StaticClass()}) {
    SCOPED_TRACE(kind->Name);
    TTestTextPart part;
    part.SetSession(&session);
    part.AtomKind = kind;
    // One text serves all three kinds, although a date and a time each hold just a part of it.
    // What the atom really kept is read back on the next line and used as the reference.
    part.EnsureValue()->AsAtomNode()->GetAtom()->SetAsString("01.01.2008 14:30:00");
    const std::string before = AtomText(part);
    // The address is kept to show that the failed conversion leaves the same node in place, not an
    // equal new one.
    const TCustomVal* node = part.PeekValue();
    int32_t applied = 0;
    part.OnAfterApply = [&](TCustomDataPart*) { ++applied; };
    // Unlike a write refused outside run mode, where the typed text stays in the atom, a text that
    // cannot be converted leaves the old value. No apply event follows either.
    EXPECT_EQ(ErrorOf([&] { part.SetText("abc"); }), "Ошибка перевода"_cp);
    EXPECT_EQ(part.PeekValue(), node);
    EXPECT_EQ(AtomText(part), before);
    EXPECT_EQ(applied, 0);
  }
}

// --- Storing ---------------------------------------------------------------------------

TEST_F(DataPartTest, AHostStoresThePartByClassNameAndItsActionsInListOrder) {
  TTestTextPart part;
  part.Name = "part1";
  part.Tag = 5;
  part.SetEditMode(dpemAlwaysOn);
  part.SetTemplate("|s|x|");
  // Only the second action is selected, so a mix-up of the two entries would show in the stored
  // flags and again in the loaded part.
  part.ActionNamed("Clear")->Selected = true;

  auto tree = TObjMaker::CreateNew();
  SaveHostedDataPart(*tree, part);
  EXPECT_EQ(CellToStr(TComponentSaver::FindValue(*tree, "DataPartClass")), "TTestTextPart");
  // A copy of the cell is opened, so the tree keeps its own "DataPart" for the load further down.
  auto stored = TObjMaker::CreateOn(CellCopy(TComponentSaver::FindValue(*tree, "DataPart")), true);
  EXPECT_EQ(CellToStr(TComponentSaver::FindValue(*stored, "Name")), "part1");
  EXPECT_EQ(CellToInt(TComponentSaver::FindValue(*stored, "EditMode")), dpemAlwaysOn);
  EXPECT_EQ(CellToStr(TComponentSaver::FindValue(*stored, "Template")), "|s|x|");
  auto actions = TObjMaker::CreateOn(CellCopy(TComponentSaver::FindValue(*stored, "Actions")), true);
  // Checked with ASSERT because the loop below enters children 1 and 2, which must exist.
  ASSERT_EQ(actions->ChildCount(0), 2);
  const char* names[] = {"Pick", "Clear"};
  for (int32_t i = 1; i <= 2; ++i) {
    // The level enters child i for the length of one pass, and FindValue then looks inside that
    // child. Its destructor has to run before the next child is entered.
    TMakerLevel level(*actions, i);
    EXPECT_EQ(CellToStr(TComponentSaver::FindValue(*actions, "Name")), names[i - 1]);
    PCell selected = TComponentSaver::FindValue(*actions, "Selected");
    // A missing "Selected" counts as false, so the test holds whether an unselected action stores
    // a zero or stores nothing.
    EXPECT_EQ(selected != nullptr && CellToInt(selected) != 0, i == 2);
  }

  std::unique_ptr<TCustomDataPart> loaded = LoadHostedDataPart(*tree);
  auto* copy = dynamic_cast<TTestTextPart*>(loaded.get());
  ASSERT_NE(copy, nullptr);
  // The cast above would also accept a derived kind; comparing class types pins the exact class.
  EXPECT_EQ(copy->ClassType(), TTestTextPart::StaticClass());
  EXPECT_EQ(copy->Name, "part1");
  EXPECT_EQ(copy->Tag, 5);
  EXPECT_EQ(copy->EditMode(), dpemAlwaysOn);
  EXPECT_EQ(copy->Template(), "|s|x|");
  EXPECT_FALSE(copy->ActionNamed("Pick")->Selected);
  EXPECT_TRUE(copy->ActionNamed("Clear")->Selected);
  // The loaded part has no owner component, so the unique_ptr alone decides when it is destroyed.
  EXPECT_EQ(copy->Owner(), nullptr);
}

TEST_F(DataPartTest, LoadingRunsWithTheLoadingFlagAndPreparesAfterwards) {
  // The host stores just the class name, and loading looks the class up in this list. Without the
  // registration the load would raise the error for an unregistered class.
  DataPartClassList()->RegisterClass(DataPartClassOf<TRecordingPart>());
  TRecordingPart part;
  auto tree = TObjMaker::CreateNew();
  SaveHostedDataPart(*tree, part);
  std::unique_ptr<TCustomDataPart> loaded = LoadHostedDataPart(*tree);
  auto& copy = dynamic_cast<TRecordingPart&>(*loaded);
  EXPECT_TRUE(copy.LoadedWhileLoading);
  // One element with the value false: Prepare ran exactly once, and the loading flag had already
  // been cleared by then.
  EXPECT_EQ(copy.PreparedWhileLoading, std::vector<bool>{false});
  EXPECT_FALSE(copy.Loading());

  // Without "DataPartClass" there is no part; without "DataPart" a bare one.
  auto empty = TObjMaker::CreateNew();
  EXPECT_EQ(LoadHostedDataPart(*empty), nullptr);
  auto bare = TObjMaker::CreateNew();
  TComponentSaver::StoreValue(*bare, "DataPartClass", StrToCell("TRecordingPart"));
  // The assignment destroys the part loaded before, so the reference "copy" above must not be used
  // from here on.
  loaded = LoadHostedDataPart(*bare);
  ASSERT_NE(loaded, nullptr);
  // A part with no stored properties is still prepared once with the flag clear, like one that was
  // loaded from its properties.
  EXPECT_EQ(dynamic_cast<TRecordingPart&>(*loaded).PreparedWhileLoading, std::vector<bool>{false});
}

TEST_F(DataPartTest, AnUnregisteredClassNameRaisesAndMakesNoPart) {
  auto tree = TObjMaker::CreateNew();
  TComponentSaver::StoreValue(*tree, "DataPartClass", StrToCell("TNoSuchPart"));
  std::unique_ptr<TCustomDataPart> loaded;
  // The error leaves the lambda before the assignment, so "loaded" keeps its null. The message
  // quotes the name as it was stored.
  EXPECT_EQ(ErrorOf([&] { loaded = LoadHostedDataPart(*tree); }), "Класс \"TNoSuchPart\" не зарегистрирован"_cp);
  EXPECT_EQ(loaded, nullptr);
}

// The stored "Actions" of a part: child i is a named-value node of the action's
// properties.
PCell StoredActions(const std::vector<std::vector<std::pair<std::string, PCell>>>& entries) {
  auto list = TObjMaker::CreateNew();
  for (size_t i = 0; i < entries.size(); ++i) {
    // Children are counted from 1 while the vector counts from 0, hence the + 1. As long as the
    // level lives, StoreValue writes into this child and not into the list itself.
    TMakerLevel level(*list, static_cast<int32_t>(i) + 1);
    for (const auto& [name, value] : entries[i]) TComponentSaver::StoreValue(*list, name, value);
  }
  return list->ExtractObj(true);
}

TEST_F(DataPartTest, StoredActionsAreMatchedByName) {
  // An entry of an action the kind lacks is skipped; the others load.
  TTestTextPart part;
  auto tree = TObjMaker::CreateNew();
  // The unknown "Gone" stands first on purpose: a load that stopped at it would leave "Clear"
  // unselected, and the test would fail.
  TComponentSaver::StoreValue(*tree, "Actions",
                              StoredActions({{{"Name", StrToCell("Gone")}, {"Selected", IntToCell(1)}},
                                             {{"Name", StrToCell("Clear")}, {"Selected", IntToCell(1)}}}));
  part.LoadFromMaker(*tree);
  EXPECT_FALSE(part.ActionNamed("Pick")->Selected);
  EXPECT_TRUE(part.ActionNamed("Clear")->Selected);
  // The skipped entry adds no action: the part keeps the two it was made with.
  EXPECT_EQ(part.Actions().Count(), 2);
}

TEST_F(DataPartTest, MalformedActionsRaise) {
  {
    TTestTextPart part;
    // The added action has no name. Stored actions are matched by name when loading, so an unnamed
    // one could not be found again, and saving raises instead.
    part.Actions().Add(new TDPAction());
    auto tree = TObjMaker::CreateNew();
    EXPECT_EQ(ErrorOf([&] { part.SaveToMaker(*tree); }), "TDPAction.Name не заполнено"_cp);
  }
  {
    TTestTextPart part;
    // The entry's Name, "Renamed", finds the action, while its Alias, "Other", is there to leave
    // the action under another name once loaded. The part compares the names after the load and
    // raises on a difference.
    auto* renaming = new TRenamingAction();
    renaming->SetName("Renamed");
    part.Actions().Add(renaming);
    auto tree = TObjMaker::CreateNew();
    TComponentSaver::StoreValue(*tree, "Actions",
                                StoredActions({{{"Name", StrToCell("Renamed")}, {"Alias", StrToCell("Other")}}}));
    EXPECT_EQ(ErrorOf([&] { part.LoadFromMaker(*tree); }), "TDPAction.Name при загрузке не совпало с родным"_cp);
  }
}

TEST_F(DataPartTest, AClonePassesThroughTheStoredForm) {
  // Null in gives null out, so callers need not test for a missing part first.
  EXPECT_EQ(CloneDataPart(nullptr), nullptr);
  TTestOtherPart part;
  part.Name = "p";
  part.SetTemplate("|n|");
  part.SetEditMode(dpemAlwaysOff);
  part.ActionNamed("Pick")->Selected = true;
  part.CanEdit = false;  // not stored: the clone keeps its own
  std::unique_ptr<TCustomDataPart> clone = CloneDataPart(&part);
  auto* copy = dynamic_cast<TTestOtherPart*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Name, "p");
  EXPECT_EQ(copy->Template(), "|n|");
  EXPECT_EQ(copy->EditMode(), dpemAlwaysOff);
  EXPECT_TRUE(copy->ActionNamed("Pick")->Selected);
  EXPECT_TRUE(copy->CanEdit);

  // A part stored in one cell reads back through LoadDataPart.
  TCellPtr cell(SaveDataPart(part));
  TTestOtherPart other;
  LoadDataPart(other, cell.get());
  EXPECT_EQ(other.Template(), "|n|");
}

// --- Edit modes, the value node and the data signal ------------------------------------

TEST_F(DataPartTest, AlwaysOffIsNeverEditable) {
  // The answer is true only if CanEdit is set and the mode is not dpemAlwaysOff. dpemAlwaysOn does
  // not override a cleared CanEdit: that row expects false, just as dpemAuto does.
  struct TCase {
    TDPEditMode mode;
    bool canEdit;
    bool now;
  } cases[] = {
      {dpemAuto, true, true},        {dpemAuto, false, false},     {dpemAlwaysOn, true, true},
      {dpemAlwaysOn, false, false},  {dpemAlwaysOff, true, false}, {dpemAlwaysOff, false, false},
  };
  for (const TCase& c : cases) {
    TTestTextPart part;
    part.SetEditMode(c.mode);
    part.CanEdit = c.canEdit;
    EXPECT_EQ(part.CanEditNow(), c.now) << int(c.mode) << " " << c.canEdit;
  }
}

TEST_F(DataPartTest, GetValueMakesTheNodeOnceAndRefreshesOnEveryCall) {
  TTestTextPart part;
  EXPECT_EQ(part.PeekValue(), nullptr);
  TCustomVal* first = part.GetValue();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(part.Updates, 1);
  // The second call returns the same node, so a pointer obtained earlier stays valid across a
  // refresh, while the update count goes up by one.
  EXPECT_EQ(part.GetValue(), first);
  EXPECT_EQ(part.Updates, 2);
  // EnsureValue never refreshes.
  TTestTextPart other;
  other.EnsureValue();
  other.EnsureValue();
  EXPECT_EQ(other.Updates, 0);
}

TEST_F(DataPartTest, TheDataSubscriptionFollowsTheSource) {
  DataPartClassList()->RegisterClass(DataPartClassOf<TRecordingPart>());
  TRecordingPart part;
  part.SetDataSource(&Source());
  Source().Requery(false);
  // The count is 1 after both calls, so attaching the source gives no notice of its own; the
  // requery does.
  EXPECT_EQ(part.Notices, 1);
  part.SetDataSource(nullptr);
  Source().Requery(false);
  EXPECT_EQ(part.Notices, 1);
  part.SetDataSource(&Source());
  Source().Requery(false);
  // The count is 2 and not 3: the requery made while detached was missed for good, and attaching
  // again subscribed the part just once.
  EXPECT_EQ(part.Notices, 2);
}

TEST_F(DataPartTest, AcceptanceAsksTheHostClass) {
  TTestTextPart part;
  TDPTypeFilterRec rec;
  // A value other than zero is written first, so that the check below proves the initialisation
  // clears the field.
  rec.ObjectType = 9;
  InitDPTypeFilterRec(rec);
  EXPECT_EQ(rec.ObjectType, 0u);
  // With no callback set the part accepts the record.
  EXPECT_TRUE(part.AcceptsValue(rec));
  // Static, so that the lambda below can write to it without capturing anything.
  static const TClassInfo* asked = nullptr;
  part.SetAcceptCallback({&TTestOtherPart::StaticClass(), [](const TClassInfo& host, const TDPTypeFilterRec& r) {
                            asked = &host;
                            return r.SourceWord == 3;
                          }});
  // The callback is asked with the class given beside it, not with the class of the part.
  // SourceWord is not 3 after the initialisation, so the answer is no.
  EXPECT_FALSE(part.AcceptsValue(rec));
  EXPECT_EQ(asked, &TTestOtherPart::StaticClass());
  rec.SourceWord = 3;
  EXPECT_TRUE(part.AcceptsValue(rec));
}

TEST_F(DataPartTest, TheDefaultActionIsOneOfThePartsOwn) {
  TTestTextPart part;
  // This action is in no list of the part. SetDefaultAction refuses it and the default stays null.
  TDPAction stranger;
  EXPECT_THROW(part.SetDefaultAction(&stranger), EInvalidOperation);
  EXPECT_EQ(part.DefaultAction(), nullptr);
  TDPAction* pick = part.ActionNamed("Pick");
  part.SetDefaultAction(pick);
  EXPECT_EQ(part.DefaultAction(), pick);
  // Removed from the list, the action is freed and forgotten.
  part.Actions().Remove(pick);
  EXPECT_EQ(part.DefaultAction(), nullptr);
}

TEST_F(DataPartTest, SortingIsRefusedByTheBase) {
  TTestTextPart part;
  EXPECT_EQ(ErrorOf([&] { part.ApplySort(true); }), "Сортировка запрещена"_cp);
  // Switching sorting off is accepted; an exception from this call would fail the test.
  part.ApplySort(false);
}

// --- Class operations and the registry -----------------------------------------------

TEST_F(DataPartTest, ClassOperationsAreInheritedAsClassMethods) {
  TTestTextPart text;
  TTestOtherPart other;
  EXPECT_EQ(text.GetKindCaption(), "TTestTextPart");
  EXPECT_EQ(other.GetKindCaption(), "Другой"_cp);
  EXPECT_EQ(text.GetPropPanelClass(), nullptr);
  EXPECT_EQ(other.GetPropPanelClass(), &TDataPartPropPanel::StaticClass());
  EXPECT_EQ(other.GetKindDescription(), "");
  // A kind without a caption of its own answers its class name.
  TRecordingPart recording;
  EXPECT_EQ(recording.GetKindCaption(), "TRecordingPart");

  TClassList& list = *DataPartClassList();
  // The count is exact, although other tests here register TRecordingPart as well. It relies on
  // such registrations not lasting beyond their own test.
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetItem(0).Name, "TTestOtherPart");
  EXPECT_EQ(list.GetItem(1).Name, "TTestTextPart");
  // Addresses are compared: the lookup has to answer the class object itself, since there is one
  // for each class.
  EXPECT_EQ(&FindDataPartClass("TTestTextPart"), &TTestTextPart::StaticClass());
  // The list takes data part classes, and an action class is none. Just the fact that it raises is
  // checked, not the wording.
  EXPECT_NE(ErrorOf([&] { list.RegisterClass(TRenamingAction::StaticClass()); }), "");
}

// --- The "Редакция" box ------------------------------------------------------------------

TEST_F(DataPartTest, TheEditBoxSwitchesBetweenAutoAndAlwaysOff) {
  // The box knows two states but the mode has three. dpemAlwaysOn shows as checked, and applying
  // the untouched box turns it into dpemAuto, so applying never keeps dpemAlwaysOn. Unchecked
  // gives dpemAlwaysOff.
  struct TCase {
    TDPEditMode mode;
    bool loaded;
    bool applied;
    TDPEditMode result;
  } cases[] = {
      {dpemAuto, true, true, dpemAuto},           {dpemAlwaysOff, false, false, dpemAlwaysOff},
      {dpemAlwaysOn, true, true, dpemAuto},       {dpemAlwaysOn, true, false, dpemAlwaysOff},
      {dpemAlwaysOff, false, true, dpemAuto},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(int(c.mode));
    TTestTextPart part;
    part.SetEditMode(c.mode);
    TDataPartPropPanel panel;
    panel.SetDataPart(&part);
    EXPECT_EQ(panel.EditCheck().IsChecked(), c.loaded);
    panel.EditCheck().SetChecked(c.applied ? 1 : 0);
    panel.ApplyChanges();
    EXPECT_EQ(part.EditMode(), c.result);
  }
  // A freed part is forgotten.
  TDataPartPropPanel panel;
  {
    TTestTextPart part;
    panel.SetDataPart(&part);
  }
  EXPECT_EQ(panel.DataPart(), nullptr);
  // Applying with no part left must do nothing and must not reach for the destroyed one.
  panel.ApplyChanges();
}


// --- Choosing the kind ------------------------------------------------------------------

std::vector<std::string> ComboTexts(const TSelectDataPartPropPanel& panel) {
  std::vector<std::string> texts;
  panel.KindCombo().GetStrings(texts);
  return texts;
}

TEST_F(DataPartTest, TheKindsAreListedInRegistryOrderAfterTheNoneEntryWhenAllowed) {
  for (bool allowNone : {false, true}) {
    SCOPED_TRACE(allowNone);
    TSelectDataPartPropPanel panel;
    // Set before LoadControls, which fills the combo box and needs to know whether the none entry
    // belongs in it.
    panel.AllowNone = allowNone;
    panel.LoadControls();
    std::vector<std::string> expected = {"Другой"_cp, "TTestTextPart"};
    if (allowNone) expected.insert(expected.begin(), "[Не выбран]"_cp);
    EXPECT_EQ(ComboTexts(panel), expected);
    EXPECT_EQ(panel.WorkingPart(), nullptr);
    // Without the none entry the combo box starts empty: no kind is picked on the user's behalf.
    EXPECT_EQ(panel.KindCombo().GetText(), allowNone ? "[Не выбран]"_cp : "");
  }
  TSelectDataPartPropPanel panel;
  EXPECT_EQ(panel.Caption, "Получатель"_cp);
  EXPECT_EQ(panel.ImageName, "list:apply");
  EXPECT_EQ(panel.PropsBox().Caption().Text(), "Свойства получателя"_cp);
}

TEST_F(DataPartTest, ChangingTheKindOfAWorkingPartAsksFirst) {
  TRecordedPrompts prompts;
  TTestTextPart edited;
  edited.Name = "edited";
  edited.SetDataSource(&Source());
  TSelectDataPartPropPanel panel;
  panel.SetEditedPart(&edited);
  panel.AllowNone = true;
  int32_t changes = 0;
  panel.OnChanged = [&](TSelectDataPartPropPanel* sender) {
    EXPECT_EQ(sender, &panel);
    ++changes;
  };
  panel.LoadControls();
  TCustomDataPart* working = panel.WorkingPart();
  ASSERT_NE(working, nullptr);
  // The panel works on a copy, so nothing done in it reaches the edited part. The copy has the
  // same class, name and source.
  EXPECT_NE(working, &edited);
  EXPECT_EQ(working->ClassType(), TTestTextPart::StaticClass());
  EXPECT_EQ(working->Name, "edited");
  EXPECT_EQ(working->DataSource(), &Source());
  EXPECT_EQ(panel.KindCombo().GetText(), "TTestTextPart");
  EXPECT_EQ(panel.KindPanel(), nullptr);  // the kind has no panel of its own

  // No: the old kind stays chosen and the part stays.
  ScriptPromptAnswers({false});
  // The question is answered during this call, so the answer has to be scripted before it.
  panel.KindCombo().SelectByText("Другой"_cp);
  std::vector<TShownPrompt> shown = ShownPrompts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Kind, TShownPrompt::pkQuestion);
  EXPECT_EQ(shown[0].Caption, "Изменение"_cp);
  EXPECT_EQ(shown[0].Text, "Изменение типа получателя приведет \rк потере настроек текущего.\r\rПродолжить ?"_cp);
  EXPECT_EQ(panel.WorkingPart(), working);
  EXPECT_EQ(panel.KindCombo().GetText(), "TTestTextPart");
  EXPECT_EQ(changes, 0);

  // Yes: a new part of the chosen kind on the old part's source, with its panel.
  ScriptPromptAnswers({true});
  panel.KindCombo().SelectByText("Другой"_cp);
  // Fetched anew because the change of kind replaced the part; the pointer from before must not be
  // used any more.
  working = panel.WorkingPart();
  ASSERT_NE(working, nullptr);
  EXPECT_EQ(working->ClassType(), TTestOtherPart::StaticClass());
  // Of the old part just the data source is carried over. Its name is gone with the other
  // settings, which is what the question warns about.
  EXPECT_EQ(working->Name, "");
  EXPECT_EQ(working->DataSource(), &Source());
  ASSERT_NE(panel.KindPanel(), nullptr);
  EXPECT_EQ(panel.KindPanel()->DataPart(), working);
  EXPECT_EQ(panel.KindPanel()->Parent(), &panel.PropsBox());
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(edited.Name, "edited");

  // "[Не выбран]" leaves the panel without a part.
  ScriptPromptAnswers({true});
  panel.KindCombo().SelectByText("[Не выбран]"_cp);
  EXPECT_EQ(panel.WorkingPart(), nullptr);
  EXPECT_EQ(panel.KindPanel(), nullptr);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(panel.TakePanelDataPart(), nullptr);

  // Without a part nothing is asked; a new part gets the panel's source.
  TClDataSource other;
  panel.SetDataSource(&other);
  panel.KindCombo().SelectByText("TTestTextPart");
  // ShownPrompts keeps counting through the test: one question refused and two accepted make 3,
  // and this selection added none.
  EXPECT_EQ(ShownPrompts().size(), 3u);
  ASSERT_NE(panel.WorkingPart(), nullptr);
  EXPECT_EQ(panel.WorkingPart()->DataSource(), &other);
  // The part passes to the caller and the panel is left without one.
  std::unique_ptr<TCustomDataPart> taken = panel.TakePanelDataPart();
  EXPECT_EQ(taken->ClassType(), TTestTextPart::StaticClass());
  EXPECT_EQ(panel.WorkingPart(), nullptr);
  // Detaches the part from "other" before both are destroyed at the end of the test.
  taken->SetDataSource(nullptr);
}

TEST_F(DataPartTest, ApplyingTheChoiceAppliesTheKindPanel) {
  TTestOtherPart edited;
  edited.SetEditMode(dpemAlwaysOn);
  for (bool showEditCheck : {true, false}) {
    SCOPED_TRACE(showEditCheck);
    TSelectDataPartPropPanel panel;
    panel.SetEditedPart(&edited);
    panel.ShowEditCheck = showEditCheck;
    panel.LoadControls();
    ASSERT_NE(panel.KindPanel(), nullptr);
    EXPECT_EQ(panel.KindPanel()->EditCheck().Visible(), showEditCheck);
    // The box is loaded from the mode even when it is hidden; dpemAlwaysOn shows as checked.
    EXPECT_TRUE(panel.KindPanel()->EditCheck().IsChecked());
    panel.KindPanel()->EditCheck().SetChecked(0);
    panel.ApplyChanges();
    // Applying the outer panel also applies the kind panel, but to the working copy. The edited
    // part keeps dpemAlwaysOn, so the second pass starts from the same state.
    EXPECT_EQ(panel.WorkingPart()->EditMode(), dpemAlwaysOff);
    EXPECT_EQ(edited.EditMode(), dpemAlwaysOn);
  }
}

TEST_F(DataPartTest, TheChoicePageShowsTheKindAndItsPanel) {
  TTestOtherPart edited;
  auto* panel = new TSelectDataPartPropPanel();
  panel->SetParent(&Desktop());
  panel->SetBounds(10, 10, 360, 160);
  panel->SetEditedPart(&edited);
  panel->LoadControls();
  panel->Show();
  Pump();
  Dump(*panel, "select-data-part");
  // The group fills the page under the combo box and the kind panel fills the group.
  const TRect comboRect = panel->KindCombo().BoundsRect();
  const TRect boxRect = panel->PropsBox().BoundsRect();
  EXPECT_LE(comboRect.Bottom, boxRect.Top);
  // The page is 160 high, so the group must end within 20 of its lower edge.
  EXPECT_GE(boxRect.Bottom, 140);
  ASSERT_NE(panel->KindPanel(), nullptr);
  const TRect kindRect = panel->KindPanel()->BoundsRect();
  EXPECT_GE(kindRect.Bottom - kindRect.Top, 60);
  // The kind panel's bounds are relative to the group, so they are compared with the group's
  // height and not with its bottom edge on the page.
  EXPECT_LE(kindRect.Bottom, boxRect.Bottom - boxRect.Top);
  EXPECT_TRUE(panel->KindPanel()->EditCheck().Visible());
  delete panel;
}

}  // namespace
}  // namespace zn::testing
