// The reference buttons on a designed form: the enabled state, the form each one opens
// (through the session's form-load signal, answered here by a stand-in form), the class of
// a new object and its link back to the current object, the forms added in design mode,
// the modal mode, the attached attribute address and the errors. A stand-in form holds,
// when the test asks for it, one client source of the group, linked by the button to the
// field's source.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dataparts/tests/DataFieldsFixture.h"
#include "controls/forms/ZnButtons.h"
#include "foundation/LongJobs.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omEntityView.h"
#include "objectmodel/access/omForms.h"
#include "objectmodel/declarations/omFuncs.h"
#include "shell/DP_ScenarioCommon.h"

namespace zn::test {
namespace {

// A form opened for a reference: a form entity with one source of its own, of the class
// it was made for, and a close signal.
class TOpenedForm : public TCustomFormEntity {
  ZN_CLASS(TOpenedForm, TCustomFormEntity)

 public:
  explicit TOpenedForm(TComponent* owner = nullptr) : TCustomFormEntity(owner) {}
  TSignal* GetCloseSignal() override { return &closed_; }
  TSignal& Closed() { return closed_; }

 private:
  TSignal closed_;
};

// The form-load signal's subscriber: hands the parameters on.
class TFormLoader : public TObject {
 public:
  std::function<void(intptr_t)> OnLoad;
  void Load(TObject*, intptr_t param) { OnLoad(param); }
};

class RefButtonsTest : public DataFieldsTest {
 protected:
  void ExtendModel(TDeclaration& decl) override {
    DataFieldsTest::ExtendModel(decl);
    // Two kinds of owner, which inherit its attributes.
    firstKind_ = AddClass(decl, "Арендатор"_cp, owner_->IDT);
    secondKind_ = AddClass(decl, "Собственник"_cp, owner_->IDT);
    subKind_ = AddClass(decl, "Субарендатор"_cp, firstKind_->IDT);
    for (TType* type : {firstKind_, secondKind_, subKind_}) type->SetAtomClass(owner_->AtomClass());
    // A department embedded in the thing (there or not by the model, never chosen), with
    // the department's back reference to its thing.
    embedded_ = AddRefAttr(*thingT_, "Свой отдел"_cp, dept_, PhysOuter, rkEmbedding, false);
    TAttr* embedder = AddRefAttr(*dept_, "Вещь отдела"_cp, thingT_, PhysOuter, rkEmbedding, true);
    Relate(*thingT_, *embedded_, *embedder);
  }

  void SetUp() override {
    DataFieldsTest::SetUp();
    loader_.OnLoad = [this](intptr_t param) { LoadForm(param); };
    session_->FormLoadSignal().Connect(SignalMethod<&TFormLoader::Load>(&loader_));
  }
  void TearDown() override {
    session_->FormLoadSignal().Disconnect(SignalMethod<&TFormLoader::Load>(&loader_));
    for (TOpenedForm* form : opened_) delete form;
    opened_.clear();
    for (zn::TClDataSource* source : formSources_) delete source;
    formSources_.clear();
    DataFieldsTest::TearDown();
  }

  // The stand-in of the form loader: records what was asked and makes a form whose source
  // is of the asked type.
  void LoadForm(intptr_t param) {
    auto& params = *reinterpret_cast<TFormLoadParams*>(param);
    Asked.push_back(params.FormAddr()->IDT);
    AskedForms.push_back(params.FormAddr()->GUID);
    JobsWhileLoading = LiveLongJobCount();
    auto* form = new TOpenedForm();
    form->SetSession(session_);
    opened_.push_back(form);
    if (FormSourceClass != nullptr) {
      zn::TClDataSource* own = group().AddSource();
      Record("TSrvDataSource" + std::to_string(own->Number()));
      own->SetClassAddr(std::make_unique<TOMTypeAddr>(FormSourceClass->IDT));
      own->SetDirectoryIndex(1);
      form->SetDSDirectory(std::make_unique<TDSDirectory>());
      form->OwnDSDirectory()->Register(*own);
      formSources_.push_back(own);
    }
    params.FormEntity = form;
  }

  // Options that name a form for the purpose of the class.
  std::unique_ptr<TFormLoadOptions> OptionsFor(const TType& type, int32_t purpose) {
    auto options = TFormLoadOptions::CreateForClass(TOMTypeAddr(type.IDT), global_.get());
    TGUID guid;
    guid.D1 = static_cast<uint32_t>(type.IDT);
    options->Find(TOMTypeAddr(type.IDT))->Forms().SetForm(purpose, std::make_unique<TOMFormAddr>(type.IDT, guid));
    return options;
  }
  // A button over the attribute whose options name a form of each class for each purpose.
  TDRefButton& Button(const TAttr& attr) {
    TDRefButton& button = Field<TDRefButton>(Addr(attr));
    auto options = TFormLoadOptions::CreateForClass(TOMTypeAddr(owner_->IDT), global_.get());
    for (TType* type : {owner_, firstKind_, secondKind_, dept_}) {
      TFormLoadOptions* node = options->Find(TOMTypeAddr(type->IDT));
      if (node == nullptr) continue;
      for (int32_t purpose : {0, 1, 2}) {
        TGUID guid;
        guid.D1 = static_cast<uint32_t>(type->IDT * 10 + purpose);
        node->Forms().SetForm(purpose, std::make_unique<TOMFormAddr>(type->IDT, guid));
      }
    }
    button.SetFormOptions(std::move(options));
    return button;
  }
  // The object that the stored reference of the object names, read as StoredText reads;
  // 0 for none.
  uint32_t StoredRef(uint32_t ido, const TAttr& attr) {
    uint32_t ref = 0;
    reader_->PopContext();
    Read([&] {
      std::unique_ptr<TCustomVal> node = GetObjAttrValue(ido, attr.IDA, 0);
      auto* atomNode = dynamic_cast<TAtomVal*>(node.get());
      auto* addr = atomNode != nullptr ? dynamic_cast<TAtomDataAddr*>(atomNode->GetAtom()) : nullptr;
      ref = addr != nullptr ? addr->GetIdo() : 0;
    });
    reader_->PushContext();
    return ref;
  }
  std::string ErrorOf(const std::function<void()>& step) {
    try {
      step();
    } catch (const EZnException& e) {
      return e.what();
    }
    return "none";
  }

  TAttr* embedded_ = nullptr;
  TType* firstKind_ = nullptr;
  TType* secondKind_ = nullptr;
  TType* subKind_ = nullptr;
  TFormLoader loader_;
  std::vector<TOpenedForm*> opened_;
  // The class of the source each stand-in form gets; nil: the forms have no source.
  TType* FormSourceClass = nullptr;
  std::vector<zn::TClDataSource*> formSources_;  // the stand-in forms' sources, in order
  std::vector<int32_t> Asked;
  std::vector<TGUID> AskedForms;  // the forms asked for, in order
  int32_t JobsWhileLoading = -1;
};

TEST_F(RefButtonsTest, TheButtonAddsItsCaptionSlotAndClickActionAndStoresOnlyOptionsThatSaySomething) {
  TDRefButton& button = Field<TDRefButton>(Addr(*ownerRef_));
  EXPECT_EQ(button.CaptionProp().Guid(), kRefCaptionGuid);
  EXPECT_EQ(button.CaptionProp().Caption(), "Заголовок"_cp);
  EXPECT_EQ(button.ClickAction().Name(), "Click");
  EXPECT_EQ(button.ClickAction().Caption(), "Нажатие кнопки"_cp);
  EXPECT_TRUE(button.UpdateAfterClose);

  auto stored = [&] {
    auto tree = TObjMaker::CreateNew();
    button.SaveToMaker(*tree);
    return TComponentSaver::FindValue(*tree, kRefFormOptionsKey) != nullptr;
  };
  EXPECT_FALSE(stored());
  button.SetFormOptions(TFormLoadOptions::CreateForClass(TOMTypeAddr(owner_->IDT), global_.get()));
  EXPECT_FALSE(stored()) << "options that name nothing";
  button.SetFormOptions(OptionsFor(*owner_, 1));
  auto tree = TObjMaker::CreateNew();
  button.SaveToMaker(*tree);
  ASSERT_NE(TComponentSaver::FindValue(*tree, kRefFormOptionsKey), nullptr);
  TDRefButton& loaded = Field<TDRefButton>(Addr(*ownerRef_));
  loaded.LoadFromMaker(*tree);
  ASSERT_NE(loaded.FormOptions(), nullptr);
  EXPECT_NE(loaded.FormOptions()->FindForm(TOMTypeAddr(owner_->IDT), 1, global_.get()), nullptr);
}

TEST_F(RefButtonsTest, TheButtonIsEnabledByAValueOrByCreatingInRunModeAndAlwaysInDesignMode) {
  struct TCase {
    const char* what;
    TAttr* attr;
    bool canCreate;
    bool designMode;
    bool enabled;
  } const cases[] = {
      {"a filled reference", ownerRef_, false, false, true},
      {"an empty reference", keeper_, false, false, false},
      {"an empty reference that may create", keeper_, true, false, true},
      {"an empty reference in design mode", keeper_, false, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    session_->SetDesignMode(c.designMode);
    TDRefButton& button = Field<TDRefButton>(Addr(*c.attr));
    button.CanCreate = c.canCreate;
    button.UpdateRunState();
    EXPECT_EQ(button.Button()->GetEnabled(), c.enabled);
    button.Release();
  }
}

TEST_F(RefButtonsTest, AFilledReferenceOpensTheObjectFormOfItsTypeInsideTheLongJob) {
  TDRefButton& button = Button(*ownerRef_);
  button.OpenForm();
  ASSERT_EQ(Asked, (std::vector<int32_t>{owner_->IDT}));
  EXPECT_EQ(JobsWhileLoading, 1);
  EXPECT_EQ(LiveLongJobCount(), 0);
  ASSERT_EQ(opened_.size(), 1u);
  // Not modal: the form the button is on stays enabled.
  EXPECT_TRUE(Form().Panel()->GetEnabled());
  EXPECT_EQ(button.ModalForm(), nullptr);
}

TEST_F(RefButtonsTest, InModalModeTheOwnFormWaitsForTheOpenedOneAndFetchesAgainAfterItClosed) {
  TDRefButton& button = Button(*ownerRef_);
  button.ModalMode = true;
  button.OpenForm();
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(button.ModalForm(), opened_[0]);
  EXPECT_FALSE(Form().Panel()->GetEnabled());
  Commands.clear();
  opened_[0]->Closed().Fire();
  EXPECT_EQ(std::count(Commands.begin(), Commands.end(), "102"), 0) << "the re-query is deferred";
  Pump();
  EXPECT_EQ(std::count(Commands.begin(), Commands.end(), "102"), 1);
  delete opened_[0];
  opened_.clear();
  EXPECT_EQ(button.ModalForm(), nullptr);
  EXPECT_TRUE(Form().Panel()->GetEnabled());
}

TEST_F(RefButtonsTest, AnEmptyReferenceThatMayCreateAsksTheClassAndOpensItsCreateForm) {
  TDRefButton& button = Button(*keeper_);
  button.CanCreate = true;
  TOMType* asked = nullptr;
  TDCustomRefButton::SetClassChooser([&](TOMType& type, TControl*) {
    asked = &type;
    return global_->GetType(secondKind_->IDT);
  });
  // The form of the chosen class is asked for; the new object needs a source of that
  // class on it.
  EXPECT_EQ(ErrorOf([&] { button.OpenForm(); }),
            Format("Источник данных типа \"%s\" в загружаемой форме не найден"_cp, {secondKind_->Name}));
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->Id, owner_->IDT);
  EXPECT_EQ(Asked, (std::vector<int32_t>{secondKind_->IDT}));
  EXPECT_EQ(LiveLongJobCount(), 0) << "the job ends with the error";

  // Cancelled, the chooser leaves the reference's own class.
  TDCustomRefButton::SetClassChooser([](TOMType&, TControl*) { return std::shared_ptr<TOMType>(); });
  Asked.clear();
  EXPECT_NE(ErrorOf([&] { button.OpenForm(); }), "none");
  EXPECT_EQ(Asked, (std::vector<int32_t>{owner_->IDT}));
  // Without creating, no class is asked: the filled reference's object form opens.
  button.CanCreate = false;
  asked = nullptr;
  Asked.clear();
  Store(thing_, *thingT_, *keeper_, TOMDObjAddr::CreateByID(owner1_)->GetDataAddr());
  Sync();
  button.OpenForm();
  EXPECT_EQ(asked, nullptr);
  EXPECT_EQ(Asked, (std::vector<int32_t>{owner_->IDT}));
}

TEST_F(RefButtonsTest, AListReferenceOpensTheListFormAndItsPartTellsWhetherTheListHasElements) {
  TDRefButton& button = Button(*list_);
  auto options = TFormLoadOptions::CreateForClass(TOMTypeAddr(dept_->IDT), global_.get());
  TGUID guid;
  guid.D1 = 77;
  options->Forms().SetForm(2, std::make_unique<TOMFormAddr>(dept_->IDT, guid));
  button.SetFormOptions(std::move(options));
  EXPECT_FALSE(button.IsSingleRef());
  EXPECT_EQ(button.FormPurpose(), 2);
  button.UpdateRunState();
  ASSERT_TRUE(HasFuncManager());
  EXPECT_EQ(PartOf(button).OutFunc(), FuncManager().IndexOfClassName(fkOutgoing, "TOutFunc_ListElementCountMoreZero"));
  button.OpenForm();
  EXPECT_EQ(Asked, (std::vector<int32_t>{dept_->IDT}));
}

TEST_F(RefButtonsTest, TheErrorsNameTheAttributeTheClassesAndTheMissingForm) {
  TDRefButton& number = Field<TDRefButton>(Addr(*numberAttr_));
  EXPECT_EQ(ErrorOf([&] { number.IsSingleRef(); }), "Неподдерживаемый тип ссылки"_cp);

  TDRefButton& plain = Field<TDRefButton>(Addr(*ownerRef_));
  EXPECT_EQ(ErrorOf([&] { plain.OpenForm(); }), "Форма не назначена и не найдено ни одной доступной у класса"_cp);
  EXPECT_TRUE(Asked.empty());

  // The button's forms are those of a kind of owner, but the reference holds a plain owner.
  TDRefButton& wrong = Field<TDRefButton>(Addr(*ownerRef_));
  wrong.SetSuccTypeAddr(std::make_unique<TOMTypeAddr>(firstKind_->IDT));
  EXPECT_EQ(ErrorOf([&] { wrong.OpenForm(); }),
            Format("По ссылке \"%s\" лежит объект класса \"%s\" не наследник класса ссылки \"%s\""_cp,
                   {PartOf(wrong).AttrAddr()->GetText(), owner_->Name, firstKind_->Name}));
  EXPECT_TRUE(Asked.empty());
}

TEST_F(RefButtonsTest, TheFormsPageHostsTheDesignersOptionsPanelInTheReferencesModeAndAppliesTheChecks) {
  TDRefButton& single = Field<TDRefButton>(Addr(*keeper_));
  TDRefButton& list = Field<TDRefButton>(Addr(*list_));
  TDRefButton& number = Field<TDRefButton>(Addr(*numberAttr_));
  TPropPanelClasses pages = single.GetPropPanelClassList();
  ASSERT_FALSE(pages.empty());
  EXPECT_EQ(pages.front(), &TRefFormPanel::StaticClass());

  struct TSeen {
    int32_t mode = 0;
    int32_t classIdt = 0;
    int32_t applies = 0;
  } seen;
  class TStandInOptions : public TZnPropPanelCustom {
   public:
    TStandInOptions(TComponent* owner, TSeen& seen) : TZnPropPanelCustom(owner), seen_(seen) {}
    void ApplyChanges() override { ++seen_.applies; }

   private:
    TSeen& seen_;
  };
  TRefFormPanel::SetOptionsPanelFactory([&](TWinControl& parent, TFormLoadOptions& options, int32_t mode) {
    seen.mode = mode;
    seen.classIdt = options.ClassAddr() != nullptr ? options.ClassAddr()->IDT : 0;
    // The designer's panel names a form for the class.
    options.Forms().SetForm(1, std::make_unique<TOMFormAddr>(owner_->IDT, TGUID{5, 0, 0, {}}));
    auto* panel = new TStandInOptions(&parent, seen);
    panel->SetParent(&parent);
    return panel;
  });
  auto* page = Make<TRefFormPanel>(TRect{0, 0, 300, 200});
  EXPECT_EQ(page->Caption, "Формы"_cp);
  page->SetEntity(&single);
  page->LoadControls();
  EXPECT_EQ(seen.mode, 3);
  EXPECT_EQ(seen.classIdt, owner_->IDT);
  EXPECT_TRUE(page->CreateCheck().Visible());
  EXPECT_EQ(page->UpdateCheck().Checked(), 1);
  page->CreateCheck().SetChecked(1);
  page->ModalCheck().SetChecked(1);
  page->UpdateCheck().SetChecked(0);
  EXPECT_EQ(single.FormOptions(), nullptr) << "the page works on a copy";
  page->ApplyChanges();
  EXPECT_EQ(seen.applies, 1);
  EXPECT_TRUE(single.CanCreate);
  EXPECT_TRUE(single.ModalMode);
  EXPECT_FALSE(single.UpdateAfterClose);
  ASSERT_NE(single.FormOptions(), nullptr);
  EXPECT_NE(single.FormOptions()->FindForm(TOMTypeAddr(owner_->IDT), 1, global_.get()), nullptr);

  page->SetEntity(&list);
  page->LoadControls();
  EXPECT_EQ(seen.mode, 4);
  EXPECT_EQ(seen.classIdt, dept_->IDT);
  EXPECT_FALSE(page->CreateCheck().Visible());
  page->SetEntity(&number);
  EXPECT_EQ(ErrorOf([&] { page->LoadControls(); }), "Неизвестный тип ссылки"_cp);
  TRefFormPanel::SetOptionsPanelFactory(nullptr);
}

}  // namespace
}  // namespace zn::test

namespace zn::test {
namespace {

TEST_F(RefButtonsTest, ACaptionBoundToDataKeepsTheDesignCaptionAcrossRunStateChanges) {
  TDRefButton& button = Button(*ownerRef_);
  button.Button()->Text().SetText("Открыть"_cp);
  auto part = std::make_unique<TDPAttr>();
  part->SetAttrAddr(Addr(*name_));
  button.CaptionProp().SetDataPart(std::move(part));
  button.CaptionProp().DataPart()->Activate();
  Sync();
  button.UpdateRunState();
  button.PropChanged(&button.CaptionProp());
  button.UpdateRunState();
  EXPECT_EQ(button.Button()->Text().Text(), "Вещь"_cp);
  session_->SetDesignMode(true);
  button.UpdateRunState();
  EXPECT_EQ(button.Button()->Text().Text(), "Открыть"_cp);
}

}  // namespace
}  // namespace zn::test

namespace zn::test {
namespace {

// Both addresses exist and are equal.
bool Same(const TOMAddr* a, const TOMAddr* b) {
  return a != nullptr && b != nullptr && a->IsEqual(*b);
}

TEST_F(RefButtonsTest, TheButtonCarriesACopyOfTheAttributeAddressItShows) {
  TDRefButton& button = Field<TDRefButton>(Addr(*keeper_, 1));
  auto attached = [&] { return dynamic_cast<const TOMAttrAddr*>(GetControlEntityAddr(button.Button())); };
  ASSERT_NE(attached(), nullptr);
  EXPECT_TRUE(Same(attached(), PartOf(button).AttrAddr()));
  EXPECT_NE(attached(), PartOf(button).AttrAddr()) << "the button owns a copy";
  // The part's new address goes with the next update of the control; a part without an
  // address leaves the button carrying nothing.
  PartOf(button).SetAttrAddr(Addr(*list_));
  EXPECT_TRUE(Same(attached(), Addr(*keeper_, 1).get())) << "the copy does not follow the part by itself";
  button.UpdateControl();
  EXPECT_TRUE(Same(attached(), Addr(*list_).get()));
  PartOf(button).SetAttrAddr(nullptr);
  button.UpdateControl();
  EXPECT_EQ(GetControlEntityAddr(button.Button()), nullptr);
}

// Where the first command of the list stands after the command before it; -1 when one is
// missing or they come in another order.
int32_t InOrder(const std::vector<std::string>& commands, const std::vector<std::string>& wanted) {
  auto at = commands.begin();
  for (const std::string& command : wanted) {
    at = std::find(at, commands.end(), command);
    if (at == commands.end()) return -1;
    ++at;
  }
  return static_cast<int32_t>(at - commands.begin());
}

TEST_F(RefButtonsTest, CreatingFixesTheChosenClassOnTheNewFormsSourceAndTheStoredObjectPointsBack) {
  TDRefButton& button = Button(*keeper_);
  button.CanCreate = true;
  TDCustomRefButton::SetClassChooser([&](TOMType&, TControl*) { return designer_->Global().GetType(secondKind_->IDT); });
  // The form's source is of the reference's own class, a base of the chosen one.
  FormSourceClass = owner_;
  button.OpenForm();
  ASSERT_EQ(Asked, (std::vector<int32_t>{secondKind_->IDT}));
  ASSERT_EQ(formSources_.size(), 1u);
  zn::TClDataSource& made = *formSources_[0];
  ASSERT_NE(made.GetClassAddr(), nullptr);
  EXPECT_EQ(made.GetClassAddr()->IDT, secondKind_->IDT) << "the class is fixed on the source";
  // The new object is opened on the form's source, told its back reference, and the
  // opened form fetches its data.
  EXPECT_GE(InOrder(Commands, {"8 mode 2", std::to_string(kDSCmdSetAttrValue), "102"}), 0) << ::testing::PrintToString(Commands);
  EXPECT_EQ(LiveLongJobCount(), 0);

  made.EndModify(true, true);
  ASSERT_NE(made.GetCurrentObjAddr(), nullptr);
  const uint32_t created = const_cast<TOMDObjAddr*>(made.GetCurrentObjAddr())->GetDataAddr().GetIdo();
  EXPECT_TRUE(Alive(created));
  EXPECT_NE(created, owner1_);
  // The new owner is stored pointing back at the thing; the thing's own reference is
  // the other side's, which this model's functionals do not fill.
  EXPECT_EQ(StoredRef(created, *keptThing_), thing_);
  EXPECT_EQ(StoredRef(owner1_, *keptThing_), 0u);
}

TEST_F(RefButtonsTest, InDesignModeAButtonWhoseTypeHasNoFormAddsADataFormOfItsKindAndOpensIt) {
  struct TCase {
    const char* what;
    TAttr* attr;
    TType* type;
    int32_t purpose;
    TFormKind kind;
  } const cases[] = {
      {"a single reference", keeper_, owner_, dfModify, fkObject},
      {"a list reference", list_, dept_, dfList, fkList},
  };
  session_->SetDesignMode(true);
  TOMGlobal& global = designer_->Global();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    Asked.clear();
    AskedForms.clear();
    TDRefButton& button = Field<TDRefButton>(Addr(*c.attr));
    ASSERT_EQ(FindDefaultForm(global, TOMTypeAddr(c.type->IDT), c.purpose), nullptr);
    button.OpenForm();
    ASSERT_EQ(Asked, (std::vector<int32_t>{c.type->IDT}));
    std::shared_ptr<TOMForm> added = FindDefaultForm(global, TOMTypeAddr(c.type->IDT), c.purpose);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GUID(), AskedForms[0]) << "the added form is the one opened";
    ASSERT_NE(added->GetDecl(), nullptr);
    EXPECT_EQ(added->GetDecl()->FormType, ftClass);
    EXPECT_EQ(added->GetDecl()->FormKind, c.kind);
    EXPECT_EQ(LiveLongJobCount(), 0);
    // Opened again, the button takes the form it added instead of adding another.
    button.OpenForm();
    std::shared_ptr<TOMType> type = global.GetType(c.type->IDT);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->FormCount(), 1);
    ASSERT_EQ(AskedForms.size(), 2u);
    EXPECT_EQ(AskedForms[1], AskedForms[0]);
  }
}


TEST_F(RefButtonsTest, AnEmbeddingReferenceKeepsTheButtonStateAndTheOtherColumnsOfItsSource) {
  TDEditField& name = Field<TDEditField>(Addr(*name_));
  TDRefButton& embedding = Field<TDRefButton>(Addr(*embedded_));
  TDRefButton& plain = Field<TDRefButton>(Addr(*keeper_));
  for (TDRefButton* button : {&embedding, &plain}) button->UpdateRunState();
  EXPECT_EQ(Fetched(name), "Вещь"_cp) << "the source still reads its other columns";
  EXPECT_EQ(PartOf(embedding).GetText(), PartOf(plain).GetText()) << "the embedding reads as an empty reference";
  EXPECT_TRUE(embedding.Button()->GetEnabled()) << "an empty embedding keeps the state it had";
  EXPECT_FALSE(plain.Button()->GetEnabled());
  embedding.DataChanged();
  EXPECT_TRUE(embedding.Button()->GetEnabled());
}

TEST_F(RefButtonsTest, AModelChangeThatFailsToEndWhileAddingAFormReportsItsOwnError) {
  session_->SetDesignMode(true);
  TDRefButton& button = Field<TDRefButton>(Addr(*keeper_));
  // A reference without the other side of its relation: the constructor cannot end the
  // change around the new form.
  TAttr* loose = AddAttr(*thingT_, "Без пары"_cp, owner_, PhysOuter);
  loose->RefDescr.RefRole = rrBase;
  EXPECT_EQ(ErrorOf([&] { button.OpenForm(); }), "Оппозитный атрибут не получен"_cp);
  EXPECT_EQ(LiveLongJobCount(), 0);
  EXPECT_TRUE(Asked.empty()) << "no form is opened";
  // The change is closed: a new one begins and ends.
  loose->RefDescr.RefRole = rrNone;
  TOMGlobal& global = designer_->Global();
  EXPECT_EQ(ErrorOf([&] {
              global.BeginMetaChange();
              global.EndMetaChange();
            }),
            "none");
}

}  // namespace
}  // namespace zn::test
