// Property slots: the stored form of a list and of its entity, typed reading of a slot's
// value, the entity's binding of its slots and the designer page of the slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "controls/lists/ZnTree.h"
#include "foundation/ExtCells.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/ComponentSaver.h"
#include "shell/DPListEntity.h"
#include "shell/tests/DataPartFixture.h"

namespace zn::testing {
namespace {

// The slot helpers take 0-based indexes into this array. The GUIDs differ only in their last
// character, so index 0 ends in E1 and index 4 in E5. The stored form identifies a slot by this
// text, so the entries must stay distinct.
const char* const kGuids[] = {"0123456789ABCDEF0123456789ABCDE1", "0123456789ABCDEF0123456789ABCDE2",
                              "0123456789ABCDEF0123456789ABCDE3", "0123456789ABCDEF0123456789ABCDE4",
                              "0123456789ABCDEF0123456789ABCDE5"};

// Slots for the GUIDs of the positions (0-based) in that order, captioned "P<n>".
std::vector<std::unique_ptr<TDPProp>> Slots(std::initializer_list<int> order) {
  // Each slot's texts follow its index in kGuids and not its place in the resulting list.
  // Slots({2, 4}) yields first the GUID ending in E3 with "img2" and "P3", then the one ending in
  // E5 with "img4" and "P5".
  std::vector<std::unique_ptr<TDPProp>> slots;
  for (int i : order) slots.push_back(std::make_unique<TDPProp>(kGuids[i], "img" + std::to_string(i), "P" + std::to_string(i + 1)));
  return slots;
}

// A part whose value is a fixed atom; reading raises when asked to.
class TValuePart : public TTestTextPart {
  // The overrides of Prepare and Activate only count and do not call the inherited methods, so the
  // tests can tell how often a list or an entity ran each step.
  ZN_CLASS(TValuePart, TTestTextPart)

 public:
  explicit TValuePart(TComponent* owner = nullptr) : TTestTextPart(owner) {}
  void UpdateValue() override {
    // The refresh is counted before the raise, so Updates grows even when the read fails.
    TTestTextPart::UpdateValue();
    if (Fails) RaiseError("нет значения"_cp);
  }
  // The slot page shows this text in its receiver column; an empty one makes the page show a fixed
  // word instead.
  std::string GetBindingText() override { return Binding; }
  void Prepare() override { ++Prepares; }
  void Activate() override { ++Activations; }

  bool Fails = false;
  std::string Binding;
  int32_t Prepares = 0;
  int32_t Activations = 0;
};

// Builds a detached part; the caller owns it until a slot takes it through SetDataPart.
std::unique_ptr<TValuePart> PartOf(const TAtomClass& kind, std::string_view text) {
  auto part = std::make_unique<TValuePart>();
  // AtomKind must be set before EnsureValue, because CreateValue reads it when it makes the atom.
  // Set later, the node would already hold the default string atom, and "2.5" would be kept as
  // text rather than as a number.
  part->AtomKind = &kind;
  part->EnsureValue()->AsAtomNode()->GetAtom()->SetAsString(text);
  return part;
}

// A kind with an action that renames itself while it loads.
class TRenamingPart : public TValuePart {
  ZN_CLASS(TRenamingPart, TValuePart)

 public:
  explicit TRenamingPart(TComponent* owner = nullptr) : TValuePart(owner) {
    auto* action = new TRenamingAction();
    // The stored form in the failing-load test names this same action. Its published "Alias" then
    // calls SetName during loading, which makes the name differ from the one given here.
    action->SetName("Renamed");
    Actions().Add(action);
  }
};

// An entity with five slots that records the slots whose value changed.
class TSlotsEntity : public TDPListEntity {
  // The five slots are added without parts, so each test sets only the receivers it needs. Changed
  // keeps plain pointers to slots owned by the entity's list, in the order the changes arrive;
  // they are valid only as long as those slots.
  ZN_CLASS(TSlotsEntity, TDPListEntity)

 public:
  explicit TSlotsEntity(TComponent* owner = nullptr) : TDPListEntity(owner) {
    GetProps().AddProps(Slots({0, 1, 2, 3, 4}));
  }
  void PropChanged(TDPProp* prop) override { Changed.push_back(prop); }
  std::vector<TDPProp*> Changed;
};

class DataPartPropsTest : public DataPartTest {
 protected:
  void SetUp() override {
    DataPartTest::SetUp();
    // A stored part is recreated from its class name, so both kinds must be registered before any
    // load. This has to follow the base SetUp, which starts the registry; the base TearDown ends
    // it, so no override is needed here.
    RegisterDataPartClass<TValuePart>();
    RegisterDataPartClass<TRenamingPart>();
  }
};

// --- The stored form ---------------------------------------------------------------------

TEST_F(DataPartPropsTest, OnlySlotsWithAPartAreStoredAtTheirPosition) {
  TDPPropList list;
  list.AddProps(Slots({0, 1, 2, 3, 4}));
  auto part = std::make_unique<TValuePart>();
  part->Name = "third";
  list.GetProp(2)->SetDataPart(std::move(part));

  TCellPtr cell(list.SaveToCell());
  ASSERT_NE(cell, nullptr);
  // The tree works on a copy because the original cell is loaded into two more lists further down.
  auto tree = TObjMaker::CreateOn(CellCopy(cell.get()), true);
  // Positions in the cell count from 1, so the slot at index 2 lands at position 3. Storage ends
  // at the last slot that has a part: positions 1 and 2 are empty, and slots 4 and 5 add nothing.
  ASSERT_EQ(tree->ChildCount(0), 3);
  EXPECT_EQ(tree->GetCell(1), nullptr);
  EXPECT_EQ(tree->GetCell(2), nullptr);
  // An entry holds the GUID at 1 and the part's class and data under 2. Each Enter needs its own
  // Leave to bring the tree back to the root.
  tree->Enter(3);
  EXPECT_EQ(tree->ReadStr(1), kGuids[2]);
  tree->Enter(2);
  EXPECT_EQ(CellToStr(TComponentSaver::FindValue(*tree, "DataPartClass")), "TValuePart");
  ASSERT_NE(TComponentSaver::FindValue(*tree, "DataPart"), nullptr);
  tree->Leave();
  tree->Leave();

  // Slots reordered: the GUID finds the slot; the others stay without a part.
  TDPPropList reordered;
  // The stored entry sits at position 3, where this list has the GUID ending in E1. Matching by
  // position would give the part to that slot; matching by GUID gives it to the first one.
  reordered.AddProps(Slots({2, 4, 0, 3, 1}));
  reordered.LoadFromCell(cell.get());
  for (int32_t i = 0; i < reordered.GetCount(); ++i) {
    TDPProp* prop = reordered.GetProp(i);
    SCOPED_TRACE(prop->Guid());
    EXPECT_EQ(prop->HasDataPart(), prop->Guid() == kGuids[2]);
  }
  auto* loaded = dynamic_cast<TValuePart*>(reordered.FindByGuid(kGuids[2])->DataPart());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Name, "third");
  // Loading the list prepares the new part once by itself, with no entity involved.
  EXPECT_EQ(loaded->Prepares, 1);
  EXPECT_FALSE(loaded->Loading());

  // A GUID no slot carries is skipped.
  TDPPropList other;
  other.AddProps(Slots({0, 1}));
  other.LoadFromCell(cell.get());
  EXPECT_FALSE(other.GetProp(0)->HasDataPart());
  EXPECT_FALSE(other.GetProp(1)->HasDataPart());
}

TEST_F(DataPartPropsTest, AReceiverThatFailsToLoadLeavesTheSlotAsItWas) {
  auto tree = TObjMaker::CreateNew();
  tree->Enter(1);
  tree->WriteStr(1, kGuids[0]);
  tree->Enter(2);
  // The entry carries a GUID that the list does have, so loading gets as far as creating the part
  // and fails on the unregistered class name.
  TComponentSaver::StoreValue(*tree, "DataPartClass", StrToCell("TNoSuchPart"));
  tree->Leave();
  tree->Leave();
  TCellPtr cell(tree->ExtractObj(true));
  TDPPropList list;
  list.AddProps(Slots({0}));
  TDPProp& slot = *list.GetProp(0);
  slot.SetDataPart(PartOf(TAtomString::StaticClass(), "kept"));
  TCustomDataPart* kept = slot.DataPart();
  EXPECT_EQ(test::ErrorOf([&] { list.LoadFromCell(cell.get()); }), "Класс \"TNoSuchPart\" не зарегистрирован"_cp);
  // Comparing the pointer shows that the old part itself survived, not an equal replacement.
  EXPECT_EQ(slot.DataPart(), kept);

  // A stored part whose actions do not load leaves the slot as it was too.
  auto broken = TObjMaker::CreateNew();
  broken->Enter(1);
  broken->WriteStr(1, kGuids[0]);
  broken->Enter(2);
  TComponentSaver::StoreValue(*broken, "DataPartClass", StrToCell("TRenamingPart"));
  // The cell is built from the inside out: the action's values go into "Actions", that goes into
  // the part's "DataPart" value, and that goes into the slot entry. Each inner tree is extracted
  // before the outer one stores it.
  auto stored = TObjMaker::CreateNew();
  auto actions = TObjMaker::CreateNew();
  actions->Enter(1);
  TComponentSaver::StoreValue(*actions, "Name", StrToCell("Renamed"));
  // "Name" agrees with the action the part's constructor made, but "Alias" renames that action to
  // "Other" while it loads. The class is registered, so this failure comes later than the one
  // above, after the part has been created.
  TComponentSaver::StoreValue(*actions, "Alias", StrToCell("Other"));
  actions->Leave();
  TComponentSaver::StoreValue(*stored, "Actions", actions->ExtractObj(true));
  TComponentSaver::StoreValue(*broken, "DataPart", stored->ExtractObj(true));
  broken->Leave();
  broken->Leave();
  TCellPtr brokenCell(broken->ExtractObj(true));
  EXPECT_EQ(test::ErrorOf([&] { list.LoadFromCell(brokenCell.get()); }),
            "TDPAction.Name при загрузке не совпало с родным"_cp);
  EXPECT_EQ(slot.DataPart(), kept);
}

TEST_F(DataPartPropsTest, AnEntityStoresItsListAndGetsItBack) {
  // Without any receiver the entry is there and empty, and reading it changes nothing.
  {
    TSlotsEntity entity;
    auto tree = TObjMaker::CreateNew();
    entity.SaveToMaker(*tree);
    int32_t position = 0;
    // FindPosition proves that the entry exists, while the null from FindValue shows that it has
    // no content. The null alone would not show that the entry was written.
    EXPECT_TRUE(TComponentSaver::FindPosition(*tree, "DPPropList", position));
    EXPECT_EQ(TComponentSaver::FindValue(*tree, "DPPropList"), nullptr);
    TSlotsEntity copy;
    copy.LoadFromMaker(*tree);
    for (int32_t i = 0; i < copy.GetProps().GetCount(); ++i) EXPECT_FALSE(copy.GetProps().GetProp(i)->HasDataPart());
  }
  TSlotsEntity entity;
  entity.GetProps().GetProp(1)->SetDataPart(PartOf(TAtomString::StaticClass(), "x"));
  auto tree = TObjMaker::CreateNew();
  entity.SaveToMaker(*tree);
  TSlotsEntity copy;
  // With the loading flag set, the copy is in the state of an entity that is still being read. The
  // part is prepared once when the list loads and again by AfterLoad, which is called after the
  // flag is cleared, hence the counts 1 and 2.
  copy.SetState(copy.State() | kEntityLoading);
  copy.LoadFromMaker(*tree);
  auto* part = dynamic_cast<TValuePart*>(copy.GetProps().GetProp(1)->DataPart());
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->Prepares, 1);
  copy.SetState(copy.State() & ~kEntityLoading);
  copy.AfterLoad();
  EXPECT_EQ(part->Prepares, 2);
  EXPECT_EQ(copy.GetPropList(), &copy.GetProps());
}

// --- Reading a slot ---------------------------------------------------------------------------

TEST_F(DataPartPropsTest, TypedReadingFallsBackToItsDefault) {
  // Each row gives the atom's class and text, then the results expected from the three typed
  // readers. GetBoolean is asked with true as its default, so only the "logic false" row can show
  // that a real value was read. GetDate and GetFloat fall back to 0.
  struct TCase {
    const char* name;
    const TAtomClass* kind;  // nil: no part
    const char* value;
    bool fails;
    bool boolean;  // GetBoolean(true)
    double date;
    double number;
  } cases[] = {
      {"no part", nullptr, "", false, true, 0, 0},
      {"logic true", &TAtomLogic::StaticClass(), "true", false, true, 0, 0},
      {"logic false", &TAtomLogic::StaticClass(), "false", false, false, 0, 0},
      {"float", &TAtomFloat::StaticClass(), "2.5", false, true, 0, 2.5},
      {"index", &TAtomIndex::StaticClass(), "7", false, true, 0, 7},
      {"string", &TAtomString::StaticClass(), "01.01.2008", false, true, 0, 0},
      {"date", &TAtomDate::StaticClass(), "02.01.1900", false, true, 3, 0},
      {"read fails", &TAtomLogic::StaticClass(), "false", true, true, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TDPPropList list;
    list.AddProps(Slots({0}));
    TDPProp& prop = *list.GetProp(0);
    if (c.kind != nullptr) {
      std::unique_ptr<TValuePart> part = PartOf(*c.kind, c.value);
      part->Fails = c.fails;
      prop.SetDataPart(std::move(part));
    }
    EXPECT_EQ(prop.GetBoolean(true), c.boolean);
    // The failing row stores false yet expects true, so the error raised by UpdateValue must end
    // in the default and not reach the caller. Its date and number are not compared.
    if (c.fails) continue;
    EXPECT_DOUBLE_EQ(prop.GetDate(), c.date);
    EXPECT_DOUBLE_EQ(prop.GetFloat(), c.number);
  }
  TDPPropList list;
  list.AddProps(Slots({0}));
  EXPECT_EQ(list.GetProp(0)->GetText(), "");
  list.GetProp(0)->SetDataPart(PartOf(TAtomString::StaticClass(), "abc"));
  EXPECT_EQ(list.GetProp(0)->GetText(), "abc");
}

// --- The entity binds its slots ------------------------------------------------------------

TEST_F(DataPartPropsTest, TheEntityBindsItsSlotsAndHearsTheirChanges) {
  TSlotsEntity entity;
  TDPProp& slot = *entity.GetProps().GetProp(3);
  slot.SetDataPart(PartOf(TAtomString::StaticClass(), "a"));
  // The source is bound while the slot already has a part; the second slot covers the opposite
  // order. The entity is local, so it is gone before TearDown deletes the source.
  entity.SetDataSource(&Source());
  EXPECT_EQ(slot.DataPart()->DataSource(), &Source());
  // A part set later gets the source too.
  TDPProp& other = *entity.GetProps().GetProp(0);
  other.SetDataPart(PartOf(TAtomString::StaticClass(), "b"));
  EXPECT_EQ(other.DataPart()->DataSource(), &Source());

  // A part reports its change through its slot to the entity, which receives the slot and not the
  // part. The expected order is that of the calls, not of the slots, since index 3 changes before
  // index 0.
  slot.DataPart()->DoChanged();
  other.DataPart()->DoChanged();
  EXPECT_EQ(entity.Changed, (std::vector<TDPProp*>{&slot, &other}));

  entity.AfterCreateControl();
  EXPECT_EQ(dynamic_cast<TValuePart*>(slot.DataPart())->Activations, 1);

  // A clone has its own part of the same kind; Assign copies the texts.
  std::unique_ptr<TDPProp> clone = slot.Clone();
  EXPECT_EQ(clone->Guid(), slot.Guid());
  ASSERT_NE(clone->DataPart(), nullptr);
  EXPECT_NE(clone->DataPart(), slot.DataPart());
  EXPECT_EQ(clone->DataPart()->ClassType(), TValuePart::StaticClass());
  // The target starts with empty texts, so "P4" and "img3" can only have come from the slot at
  // index 3.
  TDPProp assigned("", "", "");
  assigned.Assign(slot);
  EXPECT_EQ(assigned.Caption(), "P4");
  EXPECT_EQ(assigned.ImageName(), "img3");
  EXPECT_TRUE(assigned.HasDataPart());

  TPropPanelClasses pages = entity.GetPropPanelClassList();
  EXPECT_NE(std::find(pages.begin(), pages.end(), &TDPListPropPanel::StaticClass()), pages.end());
}

// --- The designer page --------------------------------------------------------------------------

class DPListPageTest : public DataPartPropsTest {
 protected:
  // The rows cover the three cases of the receiver column: index 0 has a part with a binding text,
  // index 2 a part without one, and the others have no part. The parts are set before the page
  // receives the entity, so its first fill already shows them.
  void SetUp() override {
    DataPartPropsTest::SetUp();
    entity_ = std::make_unique<TSlotsEntity>();
    auto named = PartOf(TAtomString::StaticClass(), "");
    named->Binding = "Товар.Имя"_cp;
    entity_->GetProps().GetProp(0)->SetDataPart(std::move(named));
    entity_->GetProps().GetProp(2)->SetDataPart(PartOf(TAtomString::StaticClass(), ""));
    page_ = new TDPListPropPanel();
    page_->SetParent(&Desktop());
    page_->SetBounds(10, 10, 360, 200);
    page_->SetEntity(entity_.get());
    page_->Show();
    Pump();
  }
  void TearDown() override {
    // The page works on the entity, so it is deleted first; the base TearDown comes last because
    // it ends the registry of the parts' classes.
    delete page_;
    page_ = nullptr;
    entity_.reset();
    DataPartPropsTest::TearDown();
  }

  // Reads the texts from the live tree items, so a test sees what the page shows now and not what
  // the slots hold.
  std::vector<std::string> ReceiverColumn() const {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < page_->List().Items().Count(); ++i)
      texts.push_back(dynamic_cast<TZnTreeItem*>(page_->List().Items().GetItem(i))->GetValue(1).GetText().Text());
    return texts;
  }
  // Pending messages are run after the selection so that the tests look at the actions in their
  // settled state.
  void SelectRow(int32_t index) {
    page_->List().SetSelected(page_->List().Items().GetItem(index));
    Pump();
  }

  std::unique_ptr<TSlotsEntity> entity_;
  TDPListPropPanel* page_ = nullptr;
};

TEST_F(DPListPageTest, TheListShowsEverySlotWithItsReceiver) {
  Dump(*page_, "dp-list-page");
  EXPECT_EQ(page_->Caption, "Список получателей свойств"_cp);
  EXPECT_EQ(page_->ImageName, "scroll");
  TZnTree& list = page_->List();
  ASSERT_EQ(list.GetColumnCount(), 2);
  EXPECT_EQ(list.GetColumn(0).Text().Text(), "Свойство"_cp);
  EXPECT_EQ(list.GetColumn(0).Width(), 100);
  EXPECT_EQ(list.GetColumn(1).Text().Text(), "Получатель"_cp);
  EXPECT_EQ(list.GetColumn(1).Width(), 200);
  ASSERT_EQ(list.Items().Count(), 5);
  auto& first = dynamic_cast<TZnTreeItem&>(*list.Items().GetItem(0));
  EXPECT_EQ(first.GetText().Text(), "P1");
  EXPECT_EQ(first.GetImage().ImageName(), "img0");
  // A binding text is shown as it is, a part without one is shown as "Назначен", and a slot
  // without a part leaves the cell empty.
  EXPECT_EQ(ReceiverColumn(), (std::vector<std::string>{"Товар.Имя"_cp, "", "Назначен"_cp, "", ""}));
  // Nothing selected: nothing to edit or clear.
  EXPECT_FALSE(page_->EditAction().Enabled());
  EXPECT_FALSE(page_->ClearAction().Enabled());
  EXPECT_EQ(page_->EditAction().ImageName(), "edit");
  EXPECT_EQ(page_->ClearAction().ImageName(), "eraser");
}

TEST_F(DPListPageTest, ClearingARowRemovesItsReceiver) {
  // Row 1 has no receiver: one can still be chosen for it, but there is nothing to clear.
  SelectRow(1);
  EXPECT_TRUE(page_->EditAction().Enabled());
  EXPECT_FALSE(page_->ClearAction().Enabled());
  SelectRow(2);
  EXPECT_TRUE(page_->ClearAction().Enabled());
  EXPECT_TRUE(page_->ClearAction().Execute());
  EXPECT_FALSE(entity_->GetProps().GetProp(2)->HasDataPart());
  EXPECT_EQ(ReceiverColumn()[2], "");
  // The row stays selected after clearing, so the actions now match those of a row that never had
  // a receiver.
  EXPECT_FALSE(page_->ClearAction().Enabled());
  EXPECT_TRUE(page_->EditAction().Enabled());
}

TEST_F(DPListPageTest, EditingChoosesTheReceiverInTheHostDialog) {
  TRecordedPrompts prompts;
  entity_->SetDataSource(&Source());
  SelectRow(2);
  TDPProp& slot = *entity_->GetProps().GetProp(2);
  TCustomDataPart* before = slot.DataPart();

  // Cancel leaves the slot alone.
  During([&] {
    auto* dialog = LivePanel<TZnPropHostDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Name(), "EditDPPropDP");
    EXPECT_EQ(dialog->GetCaption()->Text(), "Изменить"_cp);
    auto* panel = dynamic_cast<TSelectDataPartPropPanel*>(dialog->PropPanel());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->EditedPart(), before);
    EXPECT_EQ(panel->DataSource(), &Source());
    EXPECT_FALSE(panel->AllowNone);
    EXPECT_FALSE(panel->ShowEditCheck);
    // TValuePart declares no caption of its own and appears under its class name, while
    // TTestOtherPart is found below by the caption it returns.
    EXPECT_EQ(panel->KindCombo().GetText(), "TValuePart");
    ClickButton(dialog->CancelButton());
  });
  EXPECT_TRUE(page_->EditAction().Execute());
  EXPECT_EQ(slot.DataPart(), before);

  // OK: the slot takes the working part of the chosen kind; the row shows it.
  ScriptPromptAnswers({true});
  During([&] {
    auto* dialog = LivePanel<TZnPropHostDialog>();
    ASSERT_NE(dialog, nullptr);
    auto* panel = dynamic_cast<TSelectDataPartPropPanel*>(dialog->PropPanel());
    ASSERT_NE(panel, nullptr);
    panel->KindCombo().SelectByText("Другой"_cp);
    ASSERT_NE(panel->KindPanel(), nullptr);
    EXPECT_FALSE(panel->KindPanel()->EditCheck().Visible());
    ClickButton(dialog->OkButton());
  });
  // A double click on the row runs the same action.
  TZnTree& list = page_->List();
  const TRect row = list.GetItemRect(list.Items().GetItem(2));
  // Moving the clock ahead keeps the coming clicks apart from the earlier click on Cancel. The two
  // clicks are then queued with no time between them, so they count as one double click.
  Backend().Advance(1000);
  // x = 60 falls within the first column, which is 100 wide, and y is the middle of the row.
  for (int i = 0; i < 2; ++i) Backend().QueueClick(ScreenOf(list.ClientPanel(), 60, (row.Top + row.Bottom) / 2));
  // The queued clicks are handled here, so the dialog opens, the prepared steps run and the dialog
  // closes before this call returns.
  Pump();
  ASSERT_NE(slot.DataPart(), nullptr);
  EXPECT_EQ(slot.DataPart()->ClassType(), TTestOtherPart::StaticClass());
  // The new part did not exist when the entity got its source, so this shows that a part chosen in
  // the dialog is bound as well.
  EXPECT_EQ(slot.DataPart()->DataSource(), &Source());
  EXPECT_EQ(ReceiverColumn()[2], "Назначен"_cp);
  EXPECT_EQ(LiveCount<TZnPropHostDialog>(), 0);
  EXPECT_TRUE(Errors.empty());
}

}  // namespace
}  // namespace zn::testing
