// Editable data fields on a form of the headless backend: the part they host, its value
// shown and written, the stored form, edits, keyboard navigation, the forced re-query,
// the field class registry and the caption label.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/ZnImagePanel.h"
#include "controls/forms/ZnEditCtrls.h"
#include "controls/lists/ZnTree.h"
#include "controls/widgets/ZnComboBox.h"
#include "foundation/ExtCells.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/ComponentSaver.h"
#include "shell/DP_Decor.h"
#include "shell/DataField.h"
#include "shell/DataFieldDialogs.h"
#include "shell/tests/DataPartFixture.h"

namespace zn::testing {
namespace {

// A field kind of the tests: an edit box that shows the part's text; it accepts string
// values and any owner, and records what the base asked of it.
class TTestField : public TEditableDataFieldCustom {
  ZN_CLASS(TTestField, TEditableDataFieldCustom)

 public:
  explicit TTestField(TComponent* owner = nullptr) : TEditableDataFieldCustom(owner) {}
  // The children go first, then the box, which belongs to this class. FreeEdit also copes with a
  // box that DestroyControl has already freed.
  ~TTestField() override {
    FreeChildren();
    FreeEdit();
  }

  // Answers for the class, without an instance, so the registry can ask it before a field exists.
  // The class is compared by address: only TAtomString itself passes.
  static bool ClassAcceptsValueKind(const TClassInfo&, const TDPTypeFilterRec& rec) {
    return rec.ValueClass == &TAtomString::StaticClass();
  }
  static bool ClassCanPlaceIn(const TClassInfo&, TCustomScenarioEntity*) { return true; }
  static std::string ClassKindCaption(const TClassInfo&) { return "Тестовое поле"_cp; }
  static std::string ClassKindImage(const TClassInfo&) { return "edit"; }
  static int32_t ClassFieldKindCode(const TClassInfo&) { return 1; }

  // The base runs first, and the box is handed to it by SetControl only once it has its bounds and
  // parent.
  void CreateControl() override {
    TEditableDataFieldCustom::CreateControl();
    edit_ = new TZnEdit();
    edit_->SetBounds(100, 100, 100, 20);
    TWinControl* parent = GetOwnerPanel();
    // A field without an owner panel puts its box on gEntityParent.
    edit_->SetParent(parent != nullptr ? parent : gEntityParent);
    SetControl(edit_);
  }
  // The base goes first, while the box it got through SetControl still exists; only then is the
  // box deleted.
  void DestroyControl() override {
    TEditableDataFieldCustom::DestroyControl();
    FreeEdit();
  }
  void ShowValue() override {
    Log.push_back("show");
    // ShowValue can be asked before the box exists; it is logged then too, but shows nothing. With
    // a box, the field must also have a part, as its text is read unchecked.
    if (edit_ != nullptr) edit_->Text().SetText(DataPart()->GetText());
  }
  // Only records the call. The tests check when an edit starts, not what an editor would do with
  // it.
  void StartEdit() override { Log.push_back("start"); }
  void DataPartDetach() override { Log.push_back("detach"); }
  void DataPartAttach() override {
    // Logged before the base is called, so the order of entries is the order in which the base
    // asked.
    Log.push_back("attach");
    TEditableDataFieldCustom::DataPartAttach();
  }

  TZnEdit* Edit() const { return edit_; }
  std::vector<std::string> Log;

 private:
  void FreeEdit() {
    delete edit_;
    // Resetting the pointer lets DestroyControl and the destructor both call this: the second
    // delete gets null and does nothing.
    edit_ = nullptr;
  }
  TZnEdit* edit_ = nullptr;
};

// A kind that takes nothing: the registry's answer must leave it out.
class TPickyField : public TEditableDataFieldCustom {
  ZN_CLASS(TPickyField, TEditableDataFieldCustom)

 public:
  explicit TPickyField(TComponent* owner = nullptr) : TEditableDataFieldCustom(owner) {}
  // Accepts every value but no real owner, so it is offered only when the registry is asked
  // without one. It defines no caption, image or code, which shows the base's answers.
  static bool ClassAcceptsValueKind(const TClassInfo&, const TDPTypeFilterRec&) { return true; }
  static bool ClassCanPlaceIn(const TClassInfo&, TCustomScenarioEntity* owner) { return owner == nullptr; }
};

// A part whose binding text and caption are set by the test and which counts its
// activations, preparations and refreshes.
class TBoundPart : public TTestTextPart {
  ZN_CLASS(TBoundPart, TTestTextPart)

 public:
  explicit TBoundPart(TComponent* owner = nullptr) : TTestTextPart(owner) {}
  std::string GetBindingText() override { return Binding; }
  std::string GetCaption() override { return "Атрибут"_cp; }
  // Counts only and does not call the inherited method, so a test sees exactly how often the field
  // activated the part.
  void Activate() override { ++Activations; }
  void Prepare() override { ++Prepares; }

  std::string Binding = "Товар.Имя"_cp;
  int32_t Activations = 0;
  int32_t Prepares = 0;
  // The instances alive, so a test sees a replaced part freed.
  inline static int32_t Alive = 0;
  // As a member it counts with the part's own construction and destruction. Alive is shared by all
  // tests, so compare it with a value taken earlier and not with a fixed number.
  struct TCounter {
    TCounter() { ++Alive; }
    ~TCounter() { --Alive; }
  } counter;
};

// Fields are made on one form that is built on first use. The form owns them, so tests keep
// references and free nothing.
class DataFieldTest : public DataPartTest {
 protected:
  void SetUp() override {
    DataPartTest::SetUp();
    RegisterDataPartClass<TBoundPart>();
    RegisterDataFields();
    RegisterDecor();
    RegisterDataFieldClass<TTestField>();
    RegisterDataFieldClass<TPickyField>();
  }
  void TearDown() override {
    // The form goes first, and its fields with it, while their classes are still registered and
    // the sources of the base fixture still exist.
    form_.reset();
    UnregisterDecor();
    UnregisterDataFields();
    DataPartTest::TearDown();
  }

  // A realised form entity holding the source in its directory.
  TSessionPanelEntity& Form() {
    if (form_) return *form_;
    form_ = std::make_unique<TSessionPanelEntity>();
    // The entity is marked as a form before it is realised, and it gets its panel's size and its
    // directory only afterwards.
    form_->SetState(form_->State() | kEntityFormEntity);
    form_->Realize();
    form_->Panel()->SetBounds(0, 0, 400, 300);
    form_->SetDSDirectory(std::make_unique<TDSDirectory>());
    return *form_;
  }

  // Registers the source in the form's directory at the next index.
  void AddToDirectory(TClDataSource& source) {
    TDSDirectory& directory = *Form().OwnDSDirectory();
    // Directory indexes start at 1: the first source finds Count() = 0 and gets 1, the second gets
    // 2.
    source.SetDirectoryIndex(directory.Count() + 1);
    directory.Register(source);
  }

  // A field of the form on the session and the source, with a bound part, realised.
  TTestField& NewField(TClientSession& session, TClDataSource* source = nullptr) {
    // The form is passed as owner and frees the field; the reference returned is valid until
    // TearDown resets the form.
    auto* field = new TTestField(&Form());
    field->SetOwnerEntity(&Form());
    field->SetSession(&session);
    field->SetDataSource(source != nullptr ? source : &Source());
    // The part is set before Realize, so it is activated by the realising and not by SetDataPart.
    // Tests that count activations start from 1 for this reason.
    field->SetDataPart(std::make_unique<TBoundPart>());
    field->Realize();
    return *field;
  }

  static TBoundPart& PartOf(TEditableDataFieldCustom& field) {
    // The cast is not checked, so call this only for a field whose part is a TBoundPart.
    return *dynamic_cast<TBoundPart*>(field.DataPart());
  }

  std::unique_ptr<TSessionPanelEntity> form_;
};

// --- A field on a form -------------------------------------------------------------------

TEST_F(DataFieldTest, AFieldShowsAndWritesItsPartsValue) {
  TRecordingSession& session = NewSession();
  TTestField& field = NewField(session);
  TBoundPart& part = PartOf(field);
  EXPECT_EQ(part.HostEntity(), &field);
  EXPECT_EQ(part.DataSource(), &Source());
  EXPECT_EQ(part.Session(), &session);
  // One activation in all: setting the part on the unrealised field gave none, realising it gave
  // one.
  EXPECT_EQ(part.Activations, 1);

  // Changes the atom directly, behind the field's back; the box follows only when DoChanged
  // reports it.
  part.EnsureValue()->AsAtomNode()->GetAtom()->SetAsString("abc");
  part.DoChanged();
  EXPECT_EQ(field.Edit()->Text().Text(), "abc");

  // Writing through the part opens the modification once (buffered edit).
  part.SetText("x");
  EXPECT_EQ(TakeCommands(), (std::vector<std::string>{"8:1"}));
  EXPECT_EQ(part.GetAtomValue()->GetAsString(), "x");

  // The part's acceptance test is the field class's.
  TDPTypeFilterRec rec;
  InitDPTypeFilterRec(rec);
  rec.ValueClass = &TAtomString::StaticClass();
  EXPECT_TRUE(part.AcceptsValue(rec));
  rec.ValueClass = &TAtomFloat::StaticClass();
  EXPECT_FALSE(part.AcceptsValue(rec));
}

TEST_F(DataFieldTest, TheFiveSlotsComeInOrderAndTheFieldFollowsData) {
  TTestField field;
  struct TSlot {
    const char* guid;
    const char* image;
    std::string caption;
  } const expected[] = {
      {"5BEE8C83D7F44E1FAAE5F2473FE73DC9", "xeyes", "Видимость"_cp},
      {"9AD04765D2A14F1DB57823A08C5BBA03", "res>ok", "Разблокированность"_cp},
      {"B13D2BCC46FA44C8B093FE8640789461", "edit", "Редактируемость"_cp},
      {"B13D2BCC46FA44C8B093FE8640789462", "edit", "Цвет фона"_cp},
      {"B13D2BCC46FA44C8B093FE8640789463", "edit", "Цвет шрифта"_cp},
  };
  // The slots are compared by position, and the third one (index 2) must be the very object that
  // EditableProp() returns. A new slot put in front of it would break both checks.
  ASSERT_EQ(field.GetProps().GetCount(), 5);
  for (int32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const TDPProp& slot = *field.GetProps().GetProp(i);
    EXPECT_EQ(slot.Guid(), expected[i].guid);
    EXPECT_EQ(slot.ImageName(), expected[i].image);
    EXPECT_EQ(slot.Caption(), expected[i].caption);
  }
  EXPECT_EQ(&field.EditableProp(), field.GetProps().GetProp(2));
  EXPECT_NE(field.Options() & kEntityFollowsData, 0);
}

TEST_F(DataFieldTest, WithoutAPartTheFieldIsAPlaceholder) {
  TTestField field;
  EXPECT_FALSE(field.IsEditable());
  EXPECT_FALSE(field.CanEdit());
  EXPECT_EQ(field.GetDisplayName(), "Поле ввода/вывода"_cp);
  // Kept to be compared later: with a part the hint must be this text plus one more line.
  const std::string plainHint = field.GetDesignHint();
  EXPECT_EQ(plainHint.find("Получатель"_cp), std::string::npos);

  auto tree = TObjMaker::CreateNew();
  field.SaveToMaker(*tree);
  // Without a part and with an untouched notifier none of the three values is written at all, not
  // even as an empty one.
  EXPECT_EQ(TComponentSaver::FindValue(*tree, "DataPartClass"), nullptr);
  EXPECT_EQ(TComponentSaver::FindValue(*tree, "DataPart"), nullptr);
  EXPECT_EQ(TComponentSaver::FindValue(*tree, "ValueChangeNotifier"), nullptr);

  field.SetDataPart(std::make_unique<TBoundPart>());
  EXPECT_TRUE(field.IsEditable());
  // With a part, the binding text replaces the general name of the field.
  EXPECT_EQ(field.GetDisplayName(), "Товар.Имя"_cp);
  EXPECT_EQ(field.GetDesignHint(), plainHint + "\rПолучатель: Атрибут"_cp);
  // The part's edit mode has the last word: the field still has its part but is no longer
  // editable.
  field.DataPart()->SetEditMode(dpemAlwaysOff);
  EXPECT_FALSE(field.IsEditable());
}

TEST_F(DataFieldTest, ReplacingThePartDetachesFreesAndActivatesTheNewOne) {
  TRecordingSession& session = NewSession();
  TTestField& field = NewField(session);
  // Taken with the first part alive. The replacement adds one part and frees one, so the count
  // must come back to this number.
  const int32_t alive = TBoundPart::Alive;
  TCustomDataPart* first = field.DataPart();
  // NewField has already logged the first attach, which would blur the order checked below.
  field.Log.clear();

  // The same part again changes nothing.
  field.SetDataPart(std::unique_ptr<TCustomDataPart>(first));
  EXPECT_TRUE(field.Log.empty());
  EXPECT_EQ(field.DataPart(), first);

  auto next = std::make_unique<TBoundPart>();
  // The raw pointer is kept because the ownership moves into the field on the next line.
  TBoundPart* made = next.get();
  field.SetDataPart(std::move(next));
  EXPECT_EQ(field.Log, (std::vector<std::string>{"detach", "attach"}));
  EXPECT_EQ(TBoundPart::Alive, alive);  // the old one went
  EXPECT_EQ(field.DataPart(), made);
  EXPECT_EQ(made->HostEntity(), &field);
  // This field is already realised, so the new part is activated at once.
  EXPECT_EQ(made->Activations, 1);

  // Not realised: no activation.
  TTestField loose;
  auto part = std::make_unique<TBoundPart>();
  TBoundPart* kept = part.get();
  loose.SetDataPart(std::move(part));
  EXPECT_EQ(kept->Activations, 0);
}

TEST_F(DataFieldTest, ThePartAndTheNotifierAreStoredAndReadBack) {
  TTestField field;
  field.SetDataPart(std::make_unique<TBoundPart>());
  field.DataPart()->Name = "part1";
  // Only the before message is filled, so the stored tree shows a full message and an empty one
  // side by side.
  field.Notifier().Before = TSNMessage{snkYesNo, "Удаление"_cp, "Удалить #?"_cp};
  auto tree = TObjMaker::CreateNew();
  field.SaveToMaker(*tree);
  // The class name is a value of its own beside the part's data, so that loading can create the
  // right part first and then let it read.
  EXPECT_EQ(CellToStr(TComponentSaver::FindValue(*tree, "DataPartClass")), "TBoundPart");
  ASSERT_NE(TComponentSaver::FindValue(*tree, "DataPart"), nullptr);

  // The notifier's tree as written: the before message with its kind and texts, the
  // after message with its kind only.
  PCell stored = TComponentSaver::FindValue(*tree, "ValueChangeNotifier");
  ASSERT_NE(stored, nullptr);
  // The maker owns the cell it reads, so it gets a copy; the stored cell stays with the tree,
  // which is loaded from below.
  auto notifier = TObjMaker::CreateOn(CellCopy(stored), true);
  // After Enter the child numbers count inside message 1, and each Enter needs its Leave before
  // the next message is entered.
  notifier->Enter(1);
  // snkYesNo is stored as the number 8, so renumbering the kinds would change the meaning of
  // stored forms.
  EXPECT_EQ(notifier->ReadInt(1), 8);
  EXPECT_EQ(notifier->ReadStr(2), "Удаление"_cp);
  EXPECT_EQ(notifier->ReadStr(3), "Удалить #?"_cp);
  notifier->Leave();
  notifier->Enter(2);
  EXPECT_EQ(notifier->ReadInt(1), 0);
  // Empty texts leave no cell, and reading them back gives an empty message again.
  EXPECT_EQ(notifier->GetCell(2), nullptr);
  EXPECT_EQ(notifier->GetCell(3), nullptr);
  notifier->Leave();

  TTestField loaded;
  // The flag is set before loading, and the part made during the load takes the loading state over
  // from the field.
  loaded.SetState(loaded.State() | kEntityLoading);
  loaded.LoadFromMaker(*tree);
  ASSERT_NE(loaded.DataPart(), nullptr);
  EXPECT_EQ(loaded.DataPart()->ClassType(), TBoundPart::StaticClass());
  EXPECT_EQ(loaded.DataPart()->Name, "part1");
  EXPECT_TRUE(loaded.DataPart()->Loading());
  EXPECT_EQ(loaded.Notifier().Before.Kind, snkYesNo);
  EXPECT_EQ(loaded.Notifier().Before.Message, "Удалить #?"_cp);
  EXPECT_TRUE(loaded.Notifier().After.IsEmpty());
  loaded.SetState(loaded.State() & ~kEntityLoading);
  // With the field's flag cleared, AfterLoad ends the part's own loading and prepares it exactly
  // once.
  loaded.AfterLoad();
  EXPECT_FALSE(loaded.DataPart()->Loading());
  EXPECT_EQ(PartOf(loaded).Prepares, 1);
}

TEST_F(DataFieldTest, AnUnregisteredPartClassRaisesAndLeavesTheFieldWithoutAPart) {
  auto tree = TObjMaker::CreateNew();
  // The class name alone is enough: the load fails on it before any data of the part are looked
  // for.
  TComponentSaver::StoreValue(*tree, "DataPartClass", StrToCell("TNoSuchPart"));
  TTestField field;
  EXPECT_EQ(zn::test::ErrorOf([&] { field.LoadFromMaker(*tree); }),
            "Класс \"TNoSuchPart\" не зарегистрирован"_cp);
  EXPECT_EQ(field.DataPart(), nullptr);
}

// --- Edits -------------------------------------------------------------------------------

TEST_F(DataFieldTest, BeginEditOpensOneModificationOnlyWhenTheFieldCanEdit) {
  TRecordingSession& session = NewSession();
  TTestField& field = NewField(session);
  TBoundPart& part = PartOf(field);
  // Buffered editing opens a modification and starts the edit; unbuffered editing only starts it;
  // a part that cannot edit does neither.
  struct TCase {
    const char* name;
    bool canEdit;
    bool buffered;
    std::vector<std::string> commands;
    std::vector<std::string> log;
  } const cases[] = {
      {"buffered", true, true, {"8:1"}, {"start"}},
      {"unbuffered", true, false, {}, {"start"}},
      {"cannot edit", false, true, {}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Ends what the case before left open, since an open modification is not opened again and the
    // next case would then record no command.
    if (Source().IsModifying()) Source().SendEndModify(false, false);
    TakeCommands();
    field.Log.clear();
    part.CanEdit = c.canEdit;
    part.SetBufferedEdit(c.buffered);
    part.DoEditRequest();
    EXPECT_EQ(TakeCommands(), c.commands);
    EXPECT_EQ(field.Log, c.log);
    // A refused request starts no edit, so there is no start kind to check.
    if (c.canEdit) {
      EXPECT_EQ(field.EditStartKind(), kEditStartRequest);
    }
  }
  // An open modification is not opened again.
  part.CanEdit = true;
  part.SetBufferedEdit(true);
  field.BeginEdit(kEditStartRequest);
  // Drops the command of the first BeginEdit, so that anything recorded next comes from the second
  // one.
  TakeCommands();
  field.BeginEdit(kEditStartRequest);
  EXPECT_TRUE(TakeCommands().empty());
}

TEST_F(DataFieldTest, AForcedUpdateRequeriesEveryFormSourceInOneCall) {
  TRecordingSession& session = NewSession();
  TClDataSource& second = AnotherSource();
  // Both sources go into the form's directory, because the forced update works through that
  // directory and not just the field's own source.
  AddToDirectory(Source());
  AddToDirectory(second);
  TTestField& forced = NewField(session);
  TTestField& plain = NewField(session);
  forced.ForceUpdateAfterEdit = true;

  // The first write opens the modification; from then on a write alone re-queries
  // nothing.
  PartOf(plain).SetText("a");
  // The count is taken after the first write, so re-queries caused by opening the modification
  // stay out of the comparison.
  const int32_t before = Requeries;
  PartOf(plain).SetText("b");
  EXPECT_EQ(Requeries, before);
  PartOf(forced).SetText("c");
  EXPECT_EQ(Requeries, before + 1);
  // The field wrote to one source, but the single call covers both sources of the directory.
  EXPECT_EQ(LastRequeryCount, 2);
}

// --- Keyboard navigation -------------------------------------------------------------------

TEST_F(DataFieldTest, NavigationBeginsTheNextStopThatCanEditAndAppliesAtTheEnd) {
  TRecordingSession& session = NewSession();
  TClDataSource& second = AnotherSource();
  AddToDirectory(Source());
  AddToDirectory(second);
  TTestField& a = NewField(session);
  TTestField& b = NewField(session);
  // a and b share the first source and c has the second, so the test can tell whose modification a
  // step opens or ends.
  TTestField& c = NewField(session, &second);
  for (TTestField* field : {&a, &b, &c}) {
    // Only fields marked as stops take part in the navigation. The log is cleared because making
    // the fields has filled it.
    field->EditStop = true;
    field->Log.clear();
  }
  // b stays a stop but cannot edit, so the step from a has to pass over it to c.
  PartOf(b).CanEdit = false;

  a.GoToNextField();
  EXPECT_TRUE(b.Log.empty());
  EXPECT_EQ(c.Log, (std::vector<std::string>{"start"}));
  EXPECT_EQ(c.EditStartKind(), kEditStartNavigation);
  // The navigation began c's edit on its own source.
  EXPECT_TRUE(second.IsModifying());
  EXPECT_FALSE(Source().IsModifying());

  // From the last stop the modifying sources whose automatic apply is on end with apply.
  Source().BeginModify(kDSModifyEdit, nullptr, false);
  // Both sources are modifying here, and they differ only in the automatic apply.
  Source().AutoApplyMode = aamApply;
  second.AutoApplyMode = aamOff;
  TakeCommands();
  c.GoToNextField();
  const std::vector<std::string> commands = TakeCommands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "9:apply"), commands.end());
  // The second source ends nothing.
  const std::string secondEnd = std::to_string(second.Number()) + "/9";
  // Commands of a numbered source begin with its number and a slash: for number 2 the prefix is
  // "2/9". rfind from position 0 gives 0 only for a command that starts with it.
  for (const std::string& command : commands) EXPECT_NE(command.rfind(secondEnd, 0), 0u) << command;
  EXPECT_FALSE(Source().IsModifying());
  EXPECT_TRUE(second.IsModifying());

  // A part that does not edit buffered ends nothing.
  Source().BeginModify(kDSModifyEdit, nullptr, false);
  // It is the part of the field being left, c, that decides, although the open modification
  // belongs to another source.
  PartOf(c).SetBufferedEdit(false);
  TakeCommands();
  c.GoToNextField();
  EXPECT_TRUE(TakeCommands().empty());
  EXPECT_TRUE(Source().IsModifying());
}

// --- The field class registry -----------------------------------------------------------

TEST_F(DataFieldTest, TheRegistryOffersTheKindsThatAcceptTheValueAndFitTheOwner) {
  TDPTypeFilterRec text;
  InitDPTypeFilterRec(text);
  text.ValueClass = &TAtomString::StaticClass();
  // A copy that differs in the value class alone, so a different answer can come only from that.
  TDPTypeFilterRec number = text;
  number.ValueClass = &TAtomFloat::StaticClass();
  using TClasses = std::vector<const TClassInfo*>;
  struct TCase {
    const char* name;
    const TDPTypeFilterRec* rec;
    bool withOwner;
    TClasses classes;
  } const cases[] = {
      {"text on a form", &text, true, {&TTestField::StaticClass()}},
      {"text without owner", &text, false, {&TPickyField::StaticClass(), &TTestField::StaticClass()}},
      {"number on a form", &number, true, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The order of the classes is compared too, as the caller gets them as a list to choose from.
    EXPECT_EQ(GetFieldClassesFor(*c.rec, c.withOwner ? &Form() : nullptr), c.classes);
  }

  // The class operations answer without an instance, and a kind that describes none of
  // its own answers those of the base.
  const TDataFieldClassOps& ops = DataFieldClassOps(TTestField::StaticClass());
  EXPECT_EQ(ops.GetKindCaption(TTestField::StaticClass()), "Тестовое поле"_cp);
  EXPECT_EQ(ops.GetKindImage(TTestField::StaticClass()), "edit");
  EXPECT_EQ(ops.GetFieldKindCode(TTestField::StaticClass()), 1);
  const TDataFieldClassOps& base = DataFieldClassOps(TPickyField::StaticClass());
  // Without a caption of its own a kind is called by its class name, with no image and with code
  // 2.
  EXPECT_EQ(base.GetKindCaption(TPickyField::StaticClass()), "TPickyField");
  EXPECT_EQ(base.GetKindImage(TPickyField::StaticClass()), "");
  EXPECT_EQ(base.GetFieldKindCode(TPickyField::StaticClass()), 2);
  TTestField field;
  // The instance must answer as its class does, since both ways are open to callers.
  EXPECT_EQ(field.GetKindCaption(), "Тестовое поле"_cp);
  EXPECT_EQ(field.GetFieldKindCode(), 1);

  // Only field classes may register.
  EXPECT_THROW(DataFieldClassList()->RegisterClass(TBoundPart::StaticClass()), EZnException);
}

// --- Designer pages ----------------------------------------------------------------------

// Stand-ins for the designer's pages that fields list by name.
class TStandInDSPage : public TSEPropPanel {
  ZN_CLASS(TStandInDSPage, TSEPropPanel)

 public:
  explicit TStandInDSPage(TComponent* owner = nullptr) : TSEPropPanel(owner) {}
};

class TStandInScriptPage : public TSEPropPanel {
  ZN_CLASS(TStandInScriptPage, TSEPropPanel)

 public:
  explicit TStandInScriptPage(TComponent* owner = nullptr) : TSEPropPanel(owner) {}
};

TEST_F(DataFieldTest, ThePagesFrameTheInheritedOnesAndTheDesignersComeWhenRegistered) {
  TTestField field;
  using TPages = TPropPanelClasses;
  // With no designer page registered the list holds just the field's four own pages; the missing
  // names are left out without an error.
  EXPECT_EQ(field.GetPropPanelClassList(),
            (TPages{&TDataFieldPropPanel::StaticClass(), &TSEDataPartPropPanel::StaticClass(),
                    &TDPListPropPanel::StaticClass(), &TDataFieldNotifyPropPanel::StaticClass()}));
  RegisterDesignerPage("TSEDSPropPanel", TStandInDSPage::StaticClass());
  RegisterDesignerPage("TZnActionScriptPropPanel", TStandInScriptPage::StaticClass());
  const TPages pages = field.GetPropPanelClassList();
  // Both names are withdrawn before the comparison. The registration reaches beyond this test,
  // while the list has already been copied.
  UnregisterDesignerPage("TSEDSPropPanel");
  UnregisterDesignerPage("TZnActionScriptPropPanel");
  // The source page comes right after the data part's page and the script page at the very end,
  // whatever the order of registration.
  EXPECT_EQ(pages, (TPages{&TDataFieldPropPanel::StaticClass(), &TSEDataPartPropPanel::StaticClass(),
                           &TStandInDSPage::StaticClass(), &TDPListPropPanel::StaticClass(),
                           &TDataFieldNotifyPropPanel::StaticClass(), &TStandInScriptPage::StaticClass()}));
}

class DataFieldPageTest : public DataFieldTest {
 protected:
  template <typename T>
  T& Page(TCustomScenarioEntity& entity) {
    auto* page = new T();
    page->SetParent(&Desktop());
    page->SetBounds(10, 10, 480, 320);
    page->SetEntity(&entity);
    page->Show();
    page->LoadControls();
    Pump();
    page_.reset(page);
    return *page;
  }
  void TearDown() override {
    // The page goes before the base's TearDown resets the form that holds its field.
    page_.reset();
    DataFieldTest::TearDown();
  }
  std::unique_ptr<TSEPropPanel> page_;
};

TEST_F(DataFieldPageTest, TheFieldPageEditsTheForcedUpdate) {
  TTestField field;
  auto& page = Page<TDataFieldPropPanel>(field);
  EXPECT_EQ(page.Caption, "Свойства поля ввода/вывода"_cp);
  EXPECT_EQ(page.ImageName, "list:apply");
  EXPECT_EQ(page.ForceCheck().Checked(), 0);
  page.ForceCheck().SetChecked(1);
  // Ticking the box changes only the page; the field gets the value when the page is applied.
  page.ApplyChanges();
  EXPECT_TRUE(field.ForceUpdateAfterEdit);
  // Loading again reads the field, so the tick now shown is the stored value and not a leftover of
  // the control.
  page.LoadControls();
  EXPECT_EQ(page.ForceCheck().Checked(), 1);
}

TEST_F(DataFieldPageTest, ChoosingAnotherKindAsksAndReplacesThePartAtOnce) {
  // Has to exist before the page does, so that a question is recorded and answered by the script
  // instead of waiting for a user.
  TRecordedPrompts prompts;
  TRecordingSession& session = NewSession();
  TTestField& field = NewField(session);
  TCustomDataPart* first = field.DataPart();
  auto& page = Page<TSEDataPartPropPanel>(field);
  EXPECT_EQ(page.Caption, "Метод получения данных"_cp);

  // Every registered kind in registry order, no empty entry; the field's own chosen.
  std::vector<std::string> kinds;
  page.KindCombo().GetStrings(kinds);
  EXPECT_EQ(kinds, (std::vector<std::string>{"TBoundPart", "Другой"_cp, "TTestTextPart"}));
  EXPECT_EQ(page.KindCombo().GetText(), "TBoundPart");
  // Filling the combo and choosing the field's kind while loading must not count as a change by
  // the user.
  EXPECT_TRUE(ShownPrompts().empty());

  // No: the part and the chosen kind stay.
  ScriptPromptAnswers({false});
  page.KindCombo().SelectByText("Другой"_cp);
  std::vector<TShownPrompt> shown = ShownPrompts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Caption, "Изменение"_cp);
  EXPECT_EQ(shown[0].Text, "Изменение типа получателя приведет \rк потере настроек текущего.\r\rПродолжить ?"_cp);
  EXPECT_EQ(field.DataPart(), first);
  // After a refusal the combo goes back, so that it never shows a kind the field does not have.
  EXPECT_EQ(page.KindCombo().GetText(), "TBoundPart");

  // Yes: the field has a part of the chosen kind at once, with its page and actions.
  ScriptPromptAnswers({true});
  field.Log.clear();
  page.KindCombo().SelectByText("Другой"_cp);
  // No ApplyChanges so far: the answer alone replaces the part, unlike the other settings of the
  // pages.
  ASSERT_NE(field.DataPart(), nullptr);
  EXPECT_EQ(field.DataPart()->ClassType(), TTestOtherPart::StaticClass());
  EXPECT_EQ(field.Log, (std::vector<std::string>{"detach", "attach"}));
  // The new part has to be connected to the field's source, as the old one was.
  EXPECT_EQ(field.DataPart()->DataSource(), &Source());
  ASSERT_NE(page.KindPanel(), nullptr);
  // The inner page must follow the replacement; the part it showed before is gone.
  EXPECT_EQ(page.KindPanel()->DataPart(), field.DataPart());
  ASSERT_EQ(page.ActionList().Items().Count(), 2);
  Pump();
  Dump(page, "data-part-page");
  page.Tabs().SetTabIndex(1);
  Pump();
  Dump(page, "data-part-page-actions");
  page.Tabs().SetTabIndex(0);

  // Apply applies the kind's page and releases it; loading builds it again.
  page.KindPanel()->EditCheck().SetChecked(0);
  // Unticking the edit box reaches the part only here, as the mode dpemAlwaysOff.
  page.ApplyChanges();
  EXPECT_EQ(field.DataPart()->EditMode(), dpemAlwaysOff);
  EXPECT_EQ(page.KindPanel(), nullptr);
  page.LoadControls();
  EXPECT_NE(page.KindPanel(), nullptr);
}

TEST_F(DataFieldPageTest, TheToggleSwitchesTheChosenActionOfThePart) {
  TRecordingSession& session = NewSession();
  TTestField& field = NewField(session);
  auto& part = PartOf(field);
  part.ActionNamed("Pick")->SetCaption("Выбрать"_cp);
  part.ActionNamed("Pick")->SetImageName("res>ok");
  part.ActionNamed("Clear")->SetCaption("Очистить"_cp);
  auto& page = Page<TSEDataPartPropPanel>(field);
  TZnTree& list = page.ActionList();
  page.Tabs().SetTabIndex(1);
  Pump();
  Dump(page, "data-part-actions");
  ASSERT_EQ(list.Items().Count(), 2);
  // Without a chosen row there is no action to switch, so the toggle stays disabled.
  EXPECT_FALSE(page.ToggleAction().Enabled());
  // Items count from 0, so this is the second row, the action "Clear".
  auto* row = dynamic_cast<TZnTreeItem*>(list.Items().GetItem(1));
  // The number after # shows the state: checkbox#0 for an action not selected, checkbox#1 for a
  // selected one.
  EXPECT_EQ(row->GetImage().ImageName(), "checkbox#0");
  EXPECT_EQ(row->GetValue(1).GetText().Text(), part.ActionNamed("Clear")->Caption());
  list.SetSelected(row);
  Pump();
  EXPECT_TRUE(page.ToggleAction().Enabled());
  // Works on the part directly, with no ApplyChanges, and the row's image follows at once.
  page.ToggleAction().Execute();
  EXPECT_TRUE(part.ActionNamed("Clear")->Selected);
  EXPECT_FALSE(part.ActionNamed("Pick")->Selected);
  EXPECT_EQ(row->GetImage().ImageName(), "checkbox#1");
  // The second call turns the same action off again, so one command serves both directions.
  page.ToggleAction().Execute();
  EXPECT_FALSE(part.ActionNamed("Clear")->Selected);
}

TEST_F(DataFieldPageTest, TheNotifierPageHostsTheFieldsNotifier) {
  TTestField field;
  // Only the after message is set, and the page then edits only the before message.
  field.Notifier().After = TSNMessage{snkInfoNotice, "", "Готово"_cp};
  auto& page = Page<TDataFieldNotifyPropPanel>(field);
  EXPECT_EQ(page.Caption, "Настройка оповещения пользователя"_cp);
  EXPECT_EQ(page.ImageName, "bell");
  EXPECT_EQ(page.NotifierPanel().AfterPanel().TextEdit().Text().Text(), "Готово"_cp);
  page.NotifierPanel().BeforePanel().KindCombo().SelectByData(snkYesNo);
  page.ApplyChanges();
  EXPECT_EQ(field.Notifier().Before.Kind, snkYesNo);
  // Applying must keep the message that was not edited, although the page hosts both.
  EXPECT_EQ(field.Notifier().After.Message, "Готово"_cp);
}

}  // namespace
}  // namespace zn::testing
