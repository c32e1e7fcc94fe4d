// The modal form caller over an opened designer session on a prepared store with the
// classes "Товар" (subclasses "Книга" and "Диск", each with an object form) and
// "Услуга" (no form). The calling list and the opened forms' sources live in a group of
// their own on an in-process transport whose stand-in server records the commands of
// each source and answers every re-query with the source's current object, which a
// create modification replaces by a new one of the created class.
//
// The forms are made by the test's form-load handler: a form entity with a windowless
// form, an edit stop and, as the test asks, a source of a class, a close signal and
// CreateAutoApply.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnForms.h"
#include "controls/forms/tests/DialogFixture.h"
#include "foundation/Errors.h"
#include "foundation/LongJobs.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Signals.h"
#include "foundation/Values.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/MainLoop.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omForms.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "session/client/DesignContext.h"
#include "session/client/tests/ClientSessionFixture.h"
#include "objectmodel/engine/ValueEngine.h"
#include "session/datasource/CommonDS.h"
#include "session/datasource/DSWireFormat.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/datasource/SC_DataSource.h"
#include "session/transport/CoreTransport.h"
#include "shell/DP_ScenarioCommon.h"
#include "shell/FormLoadOptions.h"
#include "shell/SC_ModalCaller.h"

namespace zn::testing {
namespace {

// The group of the test's sources; set while a test runs.
TDSClGroup* gGroup = nullptr;

// A form entity: a windowless form, a directory, optionally a close signal.
class TCallerFormEntity : public TCustomFormEntity {
  ZN_CLASS(TCallerFormEntity, TCustomFormEntity)

 public:
  explicit TCallerFormEntity(TComponent* owner = nullptr) : TCustomFormEntity(owner), closed_(this) {
    SetDSDirectory(std::make_unique<TDSDirectory>());
  }
  // The form is destroyed here as well as in DestroyControl, because a virtual call made from a
  // base destructor no longer reaches this class. The children go first, while the form their
  // controls sit in still exists.
  ~TCallerFormEntity() override {
    FreeChildren();
    DestroyForm();
  }
  // The form stays owned by this entity: SetControl is given the plain pointer and DestroyForm
  // deletes it. It is parented to gEntityParent, so that window must exist before the entity is
  // realized.
  void CreateControl() override {
    TCustomFormEntity::CreateControl();
    form_ = new TZnForm();
    form_->SetBounds(0, 0, 200, 150);
    form_->SetParent(gEntityParent);
    SetControl(form_);
  }
  // The base lets go of the control before the form behind it is deleted.
  void DestroyControl() override {
    TCustomFormEntity::DestroyControl();
    DestroyForm();
  }
  std::unique_ptr<TCustomDataSource> CreateDataSource() override {
    return std::unique_ptr<TCustomDataSource>(gGroup->AddSource());
  }
  // Null stands for a form that cannot report its closing; the caller then fails with
  // EInvalidCast, which one test relies on.
  TSignal* GetCloseSignal() override { return HasCloseSignal ? &closed_ : nullptr; }
  TZnForm* Form() const { return form_; }
  // Only fires the signal. The entity and its form live on until a test deletes them or their
  // owner goes.
  void Close() { closed_.Fire(); }

  // LoadForm overwrites this from the recipe straight after construction, before the form is
  // handed back to the caller.
  bool HasCloseSignal = true;

 private:
  // Resetting the pointer makes a second call harmless, as when DestroyControl has run and the
  // destructor follows.
  void DestroyForm() {
    delete form_;
    form_ = nullptr;
  }
  TZnForm* form_ = nullptr;
  TSignal closed_;
};

// An editable child that stops the edit order.
class TEditStopEntity : public TSessionPanelEntity {
  ZN_CLASS(TEditStopEntity, TSessionPanelEntity)

 public:
  explicit TEditStopEntity(TComponent* owner = nullptr) : TSessionPanelEntity(owner) { EditStop = true; }
  bool IsEditable() const override { return true; }
  // The panel exists only after the base call, so the option is added afterwards. Being focusable
  // is what lets the modal create test find this panel as the form's active control.
  void CreateControl() override {
    TSessionPanelEntity::CreateControl();
    Panel()->SetOptions(Panel()->Options() | opFocusable);
  }
};

// The calling entity: a scenario entity of the session with a panel.
class TCallingEntity : public TScenarioEntity {
  ZN_CLASS(TCallingEntity, TScenarioEntity)

 public:
  explicit TCallingEntity(TComponent* owner = nullptr) : TScenarioEntity(owner) {}
  // DestroyControl may already have deleted the panel; it leaves null behind, so deleting again
  // does nothing.
  ~TCallingEntity() override {
    FreeChildren();
    delete panel_;
  }
  // The panel is placed in the owner's panel, so the owner entity has to be set and realized
  // first, the order MakeCallingForm keeps.
  void CreateControl() override {
    panel_ = new TZnCustomPanel();
    panel_->SetBounds(5, 5, 60, 20);
    panel_->SetParent(GetOwnerPanel());
    SetControl(panel_);
  }
  void DestroyControl() override {
    TScenarioEntity::DestroyControl();
    delete panel_;
    panel_ = nullptr;
  }

 private:
  TZnCustomPanel* panel_ = nullptr;
};

// Hands the form-load signal to the fixture.
class TLoadHook : public TObject {
  ZN_CLASS(TLoadHook, TObject)

 public:
  std::function<void(TFormLoadParams&)> OnLoad;
  // The signal carries the address of the load parameters as an integer. The handler works on the
  // sender's own object, which is how the made form gets back to it. OnLoad must be set before the
  // signal can fire, since calling an empty std::function throws.
  void Loaded(TObject*, intptr_t param) { OnLoad(*reinterpret_cast<TFormLoadParams*>(param)); }
};

// What the stand-in server keeps per source.
struct TServedSource {
  // The object a source shows until a create or a set-current command replaces it. Created objects
  // are numbered from 101, so they cannot be mistaken for this one.
  uint32_t Current = 7;
  int32_t CurrentType = 0;
  // Set by a begin of modification, back to 0 at its end, and sent with each re-query reply, so
  // the client source learns its state from here.
  uint8_t Mode = 0;
  bool TellsType = false;  // answers the class of the current object
  // One line per command in order of arrival: "requery", or the decimal command code with an
  // optional suffix, such as "8:2" or "9:apply".
  std::vector<std::string> Commands;
};

// What the form-load handler makes for a form.
struct TFormRecipe {
  int32_t SourceClass = 0;  // 0: no source
  bool CloseSignal = true;
  bool AutoApply = false;
  bool Linked = false;  // the source has a link of its own to the calling list
};

class ModalCallerTest : public DialogTestOn<ClientSessionTest> {
 protected:
  // The order matters: the load handler is connected before a caller can open a form, the model
  // gives the class ids that the calling form's list needs, and the server sets gGroup, from which
  // that form takes its source.
  void SetUp() override {
    DialogTestOn<ClientSessionTest>::SetUp();
    RegisterFormLoadOptions();
    PrepareStore();
    SetScenarioOpener([](bool) {});
    session_ = &NewSession(kUserKindDesigner);
    session_->Open();
    session_->Started();
    loader_.Answer = false;
    // The loop-back frames of the test application, as the client application takes them.
    MainLoop().SetWindowProc([this](TLoopMessage& message) {
      bool handled = false;
      static_cast<TLoobBackTransport*>(app_->GetLoopBackTransport())->HandleWindowMessage(message, handled);
    });
    hook_.OnLoad = [this](TFormLoadParams& params) { LoadForm(params); };
    session_->FormLoadSignal().Connect(SignalMethod<&TLoadHook::Loaded>(&hook_));
    MakeModel();
    StartServer();
    MakeCallingForm();
    // Records the ids offered and answers with Chosen. Zero gives null, which the caller treats as
    // a cancelled choice.
    SetSubclassChooser([this](TObject*, TOMType&, const std::vector<std::shared_ptr<TOMType>>& candidates) {
      Offered.clear();
      for (const auto& c : candidates) Offered.push_back(c->Id);
      return Chosen != 0 ? OMGlobal()->GetType(Chosen) : nullptr;
    });
  }

  // The window procedure and the chooser capture the fixture, so they are cleared first. Deleting
  // the calling form takes the calling entity, its callers and the forms they own with it; their
  // sources belong to the group, so the group is deleted only afterwards.
  void TearDown() override {
    MainLoop().SetWindowProc(nullptr);
    SetSubclassChooser(nullptr);
    delete callingForm_;
    callingForm_ = nullptr;
    EndSession();
    delete group_;
    group_ = nullptr;
    gGroup = nullptr;
    UnregisterFormLoadOptions();
    DialogTestOn<ClientSessionTest>::TearDown();
  }

  // --- Model -------------------------------------------------------------------------

  void MakeModel() {
    TMetaConstructor& constructor = *GetMetaConstructor();
    constructor.BeginAlteration();
    try {
      goods_ = constructor.NewTypeDecl("Товар"_cp, tkClass, 31)->IDT;
      book_ = constructor.NewTypeDecl("Книга"_cp, tkClass, goods_)->IDT;
      disc_ = constructor.NewTypeDecl("Диск"_cp, tkClass, goods_)->IDT;
      service_ = constructor.NewTypeDecl("Услуга"_cp, tkClass, 31)->IDT;
    } catch (...) {
      // A failed declaration closes the alteration with false before the error travels on;
      // otherwise it would stay open behind the failed set-up.
      constructor.EndAlteration(false);
      throw;
    }
    constructor.EndAlteration(true);
    // The subclasses' own forms first: a class lists its forms and the inherited ones in
    // the order they were made.
    bookForm_ = NewForm(book_, "Книга");
    discForm_ = NewForm(disc_, "Диск");
    goodsForm_ = NewForm(goods_, "Товар");
    Recipes[goodsForm_] = TFormRecipe{goods_};
    // The source is of the parent class "Товар", not "Книга". Creating a "Книга" through this form
    // thus also shows that a source of a base class is accepted as compatible.
    Recipes[bookForm_] = TFormRecipe{goods_};
    Recipes[discForm_] = TFormRecipe{disc_};
  }

  // Applies a new object form for the class and returns its GUID, the key under which LoadForm
  // finds the recipe. The type's forms are reset after the apply, so that later lookups see the
  // new form.
  static TGUID NewForm(int32_t idt, std::string_view caption) {
    std::unique_ptr<TFormModifier> modifier = TFormModifier::CreateNew(*OMGlobal());
    modifier->TypeId = idt;
    modifier->Decl().Caption = std::string(caption);
    modifier->Decl().FormType = ftClass;
    modifier->Decl().FormKind = fkObject;
    modifier->Apply();
    const TGUID guid = modifier->GetAddr().GUID;
    OMGlobal()->GetType(idt)->ResetForms();
    return guid;
  }

  // --- Forms -------------------------------------------------------------------------

  void LoadForm(TFormLoadParams& request) {
    TFormLoadParams* params = &request;
    ++Loads;
    // Sampled here because the long job is expected to live only during the load; once Execute has
    // returned, the count is 0 again.
    JobsWhileLoading = LiveLongJobCount();
    // A form without a recipe gets the defaults: no source, a close signal and no automatic apply.
    TFormRecipe recipe;
    if (params->FormAddr() != nullptr) {
      auto found = Recipes.find(params->FormAddr()->GUID);
      if (found != Recipes.end()) recipe = found->second;
    }
    // The owner comes from the request. A test checks that it is the caller, so deleting a caller
    // also deletes the forms it opened.
    auto* form = new TCallerFormEntity(params->Owner);
    form->HasCloseSignal = recipe.CloseSignal;
    // The form gets an address object of its own, since it takes ownership and the one in the
    // request belongs to the request.
    auto addr = std::make_unique<TOMFormAddr>();
    addr->Assign(*params->FormAddr());
    form->SetFormAddr(std::move(addr));
    auto* stop = new TEditStopEntity(form);
    stop->SetOwnerEntity(form);
    if (recipe.SourceClass != 0) {
      auto* source = dynamic_cast<TClDataSource*>(form->CreateOwnDataSource(true));
      source->SetClassAddr(std::make_unique<TOMTypeAddr>(recipe.SourceClass));
      source->CreateAutoApply = recipe.AutoApply;
      if (recipe.Linked) source->AddLink(list_, nullptr, false);
      // Must follow the creation of the source: the create command replaces the server record of
      // this number, and a class set earlier would be lost.
      Served(source->Number()).CurrentType = recipe.SourceClass;
    }
    // The form is realized before the edit stop, whose panel needs the form's window as its
    // parent.
    form->Realize();
    stop->Realize();
    form->Form()->Show();
    // Kept for the tests and for SourceCommand, which looks at this form when a modification
    // begins.
    Opened = form;
    params->FormEntity = form;
  }

  // The calling form with its list of "Товар" and the calling entity under it.
  void MakeCallingForm() {
    // This form has no owner, so TearDown deletes it.
    callingForm_ = new TCallerFormEntity();
    callingForm_->SetSession(session_);
    callingForm_->Realize();
    list_ = dynamic_cast<TClDataSource*>(callingForm_->CreateOwnDataSource(true));
    list_->SetClassAddr(std::make_unique<TOMTypeAddr>(goods_));
    list_->SetIsList(true);
    // The class is set on the server before the re-query, because the reply takes the current
    // object's class from this record.
    Served(list_->Number()).CurrentType = goods_;
    list_->Requery(false);
    calling_ = new TCallingEntity(callingForm_);
    calling_->SetOwnerEntity(callingForm_);
    calling_->Realize();
    calling_->SetDataSource(list_);
  }

  // A caller of the calling entity, over its list.
  TSCModalFormCaller& NewCaller(uint8_t kind) {
    // The calling entity owns the caller, so a test need not free it. A test that deletes it
    // earlier must not use the reference afterwards.
    auto* caller = new TSCModalFormCaller(calling_);
    caller->DataSource = list_;
    caller->Kind = kind;
    caller->OnFinished = [this](TSCModalFormCaller&, bool applied) { Finishes.push_back(applied); };
    return *caller;
  }

  TFormLoadOptions& Options() {
    // Made on first use, when MakeModel has already filled goods_. The same object serves the
    // whole test, so a permission changed in one step still holds in the next.
    if (!options_) options_ = TFormLoadOptions::CreateForClass(TOMTypeAddr(goods_));
    return *options_;
  }

  // An entity whose control is missing or is not a panel counts as disabled.
  static bool Enabled(TCustomScenarioEntity* entity) {
    auto* panel = dynamic_cast<TZnCustomPanel*>(entity->GetControl());
    return panel != nullptr && panel->GetEnabled();
  }

  // --- The stand-in server -----------------------------------------------------------

  void StartServer() {
    transport_.LocalMode = true;
    // The handler is registered before the group receives the transport, so the group's first
    // command already finds a receiver.
    transport_.RegisterHandler(
        kServerGroupChannel, [this](int32_t c, TObjMaker& p, TObjMaker* r) { GroupCommand(c, p, r); }, nullptr);
    group_ = new TDSClGroup();
    group_->SetTransport(&transport_);
    gGroup = group_;
  }

  // An unknown number gets a default record. References stay valid while other numbers are added,
  // because std::map does not move its elements.
  TServedSource& Served(int32_t number) { return served_[number]; }
  // Returns a copy, so a list taken before a step can be compared with one taken after it.
  std::vector<std::string> CommandsOf(const TCustomDataSource& source) { return Served(source.Number()).Commands; }

  // Answers two group commands and ignores the others. A re-query returns one selection per listed
  // source, built from its record; a create-source command starts a new record and registers the
  // channel for that source's own commands.
  void GroupCommand(int32_t code, TObjMaker& params, TObjMaker* result) {
    if (code == kDSGroupRequery) {
      // Each reply carries a higher stamp than the one before, starting at 1.
      TDSGroupReplyWriter reply(++stamp_);
      params.Enter(TDSGroupRequeryParam::Sources);
      const int32_t count = params.ChildCount(0);
      std::vector<int32_t> numbers;
      // The children are numbered from 1 to count. The numbers are collected first, so the
      // parameters can be left before the replies are built.
      for (int32_t i = 1; i <= count; ++i) numbers.push_back(params.ReadInt(i));
      params.Leave();
      for (int32_t number : numbers) {
        TServedSource& served = Served(number);
        served.Commands.push_back("requery");
        TDSSelection selection;
        selection.ModifyMode = served.Mode;
        // All three rights are granted, so no test is refused for lack of access.
        selection.Access = kDSAccessCreate | kDSAccessEdit | kDSAccessDelete;
        // The reply has a single row holding the record's object and class. After a create of
        // "Книга", for example, it names object 101 with the class book_, and that becomes the
        // client's current object.
        std::unique_ptr<TOMDObjAddr> current = TOMDObjAddr::CreateByID(served.Current);
        current->ObjTypeId = served.CurrentType;
        selection.GetRow(0).Main().SetObjAddr(std::move(current));
        selection.CurrentIndex = 0;
        reply.Add(number, selection);
      }
      result->SetCell(kDSReplyResult, reply.TakeCell().release());
      return;
    }
    if (code != kDSGroupCreateSource) return;
    const int32_t number = params.ReadInt(TDSGroupSourceParam::Number);
    // A freed source's number is given again: its server state starts anew.
    served_[number] = TServedSource();
    // insert reports false when the number already has a handler. The old one is removed first, so
    // that the channel name is not registered twice.
    if (!registered_.insert(number).second) transport_.UnregisterHandler("TSrvDataSource" + std::to_string(number));
    transport_.RegisterHandler(
        "TSrvDataSource" + std::to_string(number),
        [this, number](int32_t c, TObjMaker& p, TObjMaker* r) { SourceCommand(number, c, p, r); }, nullptr);
  }

  // Updates the record as the command asks and logs it. The line is stored last, once its suffix
  // is complete; the client sees a changed object with the next re-query.
  void SourceCommand(int32_t number, int32_t code, TObjMaker& params, TObjMaker* result) {
    TServedSource& served = Served(number);
    std::string line = std::to_string(code);
    // The type attribute of the current object: its class, when the test tells it.
    if (code == kDSCmdGetValue && served.TellsType && result != nullptr) {
      TOMValue value(15, 0);
      ValSetFloat(value.GetVal(), served.CurrentType);
      result->WriteCell(kDSReplyResult, SaveToCell(&value));
    }
    if (code == kDSCmdBeginModify) {
      served.Mode = static_cast<uint8_t>(params.ReadInt(1));
      line += ":" + std::to_string(served.Mode);
      if (served.Mode == kDSModifyCreate) {
        std::unique_ptr<TCustomValue> type = CreateValueFromCell(params.GetCell(2));
        // The counter is raised before use, so the first created object is 101, the next 102. If
        // the second parameter holds no class address, the previous class is kept.
        served.Current = ++newObject_;
        if (auto* typeAddr = dynamic_cast<TOMTypeAddr*>(type.get())) served.CurrentType = typeAddr->IDT;
      }
      // Read at the moment the begin command arrives, since the form is enabled again by the time
      // Execute returns. Opened must point to a living form here.
      if (Opened != nullptr) OpenedEnabledOnBegin = Enabled(Opened);
    }
    // Only the mode is reset. The record keeps its current object after an apply and after a
    // cancel alike.
    if (code == kDSCmdEndModify) {
      served.Mode = 0;
      line += params.ReadBool(1) ? ":apply" : ":cancel";
    }
    if (code == kDSCmdSetCurrent) {
      std::unique_ptr<TCustomValue> addr = CreateValueFromCell(params.GetCell(1));
      // A cell that holds no object address leaves the current object as it was, and the line then
      // has no suffix.
      if (auto* obj = dynamic_cast<TOMDObjAddr*>(addr.get())) {
        served.Current = obj->GetDataAddr().GetIdo();
        line += ":" + std::to_string(served.Current);
      }
    }
    served.Commands.push_back(line);
  }

  // Commands without the re-queries.
  static std::vector<std::string> WithoutRequeries(const std::vector<std::string>& commands) {
    std::vector<std::string> kept;
    for (const std::string& c : commands)
      if (c != "requery") kept.push_back(c);
    return kept;
  }

  // Keyed by form GUID; the byte comparison supplies the ordering that std::map needs.
  std::map<TGUID, TFormRecipe, bool (*)(const TGUID&, const TGUID&)> Recipes{
      [](const TGUID& a, const TGUID& b) { return std::memcmp(&a, &b, sizeof(TGUID)) < 0; }};
  // One entry per finish in order of arrival, true when the modification was applied.
  std::vector<bool> Finishes;
  // Empty means the chooser was not asked, provided the test cleared it beforehand.
  std::vector<int32_t> Offered;
  int32_t Chosen = 0;
  int32_t Loads = 0;
  int32_t JobsWhileLoading = 0;
  // Starts as true, so a test expecting false passes only if a begin command really arrived while
  // the form was disabled.
  bool OpenedEnabledOnBegin = true;
  // Not cleared when the form is deleted: a test that deletes it must open another form or reset
  // this before reading it again.
  TCallerFormEntity* Opened = nullptr;

  TRecordingSession* session_ = nullptr;
  int32_t goods_ = 0, book_ = 0, disc_ = 0, service_ = 0;
  TGUID goodsForm_, bookForm_, discForm_;
  TCallerFormEntity* callingForm_ = nullptr;
  TCallingEntity* calling_ = nullptr;  // the calling form's
  TClDataSource* list_ = nullptr;           // the calling form's
  std::unique_ptr<TFormLoadOptions> options_;

 private:
  TLoadHook hook_;
  TMainLoop loop_;
  // Declared after loop_, whose address it holds, so it is destroyed before the loop.
  TClientCoreTransport transport_{nullptr, &loop_};
  TDSClGroup* group_ = nullptr;
  std::map<int32_t, TServedSource> served_;
  // Numbers that have had a handler registered; needed because a number may be given out again.
  std::set<int32_t> registered_;
  int32_t stamp_ = 0;
  uint32_t newObject_ = 100;
};

// Execute and DetermineClass each refuse a create by path with a message of their own, before a
// chooser is asked or a form loaded.
TEST_F(ModalCallerTest, APathCannotCreate) {
  TSCModalFormCaller& caller = NewCaller(mfcCreate);
  caller.SetPath(std::make_unique<TOMAttrAddr>(goods_, 0, 5));
  EXPECT_EQ(zn::test::ErrorOf([&] { caller.Execute(); }), "Недопустимо создание по пути"_cp);
  EXPECT_EQ(zn::test::ErrorOf([&] { caller.DetermineClass(true); }), "При создании нельзя указывать путь"_cp);
  EXPECT_TRUE(Offered.empty()) << "refused before the class is sought";
  EXPECT_EQ(Loads, 0);
}

// Each round uses a fresh caller and sets the permission for "Диск" either way, because the
// options are shared between rounds. In the first round "Диск" is forbidden, so "Книга" alone
// remains and opens although Chosen is 0.
TEST_F(ModalCallerTest, TheSubclassOfANewObjectIsChosenAmongTheCreatableOnes) {
  struct Case {
    const char* what;
    bool forbidDisc;
    int32_t chosen;           // 0: the choice is cancelled (1 "Книга", 2 "Диск")
    bool asked;
    int32_t openedSourceClass;  // 0: nothing opens
  };
  const Case cases[] = {
      {"one creatable subclass is taken without asking", true, 0, false, 1},
      {"two are offered, the chosen one opens", false, 2, true, 2},
      {"a cancelled choice opens nothing", false, 0, true, 0},
  };
  for (const Case& c : cases) {
    Options().Find(TOMTypeAddr(disc_))->Forms().SetAllowed(flpCreate, !c.forbidDisc);
    Offered.clear();
    Opened = nullptr;
    Chosen = c.chosen == 1 ? book_ : c.chosen == 2 ? disc_ : 0;
    TSCModalFormCaller& caller = NewCaller(mfcCreate);
    caller.LoadOptions = &Options();
    TRecordedPrompts prompts;
    if (c.openedSourceClass == 0) {
      EXPECT_THROW(caller.Execute(), EAbort) << c.what;
      EXPECT_EQ(Opened, nullptr) << c.what;
      // A cancel ends in EAbort alone: the user gets no message about it.
      EXPECT_TRUE(ShownPrompts().empty()) << c.what;
    } else {
      caller.Execute();
      ASSERT_NE(Opened, nullptr) << c.what;
      EXPECT_EQ(Opened->FormAddr()->GUID, c.openedSourceClass == 1 ? bookForm_ : discForm_) << c.what;
      EXPECT_EQ(Opened->FormAddr()->IDT, c.openedSourceClass == 1 ? book_ : disc_) << c.what;
    }
    EXPECT_EQ(!Offered.empty(), c.asked) << c.what;
    if (c.asked) {
      EXPECT_EQ(Offered, (std::vector<int32_t>{book_, disc_})) << c.what;
    }
    // Takes the opened form with it, which is why Opened is reset at the start of each round.
    delete &caller;
  }
  // Without the designer's dialog a choice among several ends like a cancel.
  SetSubclassChooser(nullptr);
  Opened = nullptr;
  // This caller has no load options, so both subclasses can be created and a choice is needed.
  TSCModalFormCaller& caller = NewCaller(mfcCreate);
  EXPECT_THROW(caller.Execute(), EAbort);
  EXPECT_EQ(Opened, nullptr);
}

TEST_F(ModalCallerTest, AClassWithoutAFormFailsInRunModeAndGetsOneInDesignMode) {
  // The caller takes the class from the list, so switching the list to "Услуга" is enough to have
  // a class without a form.
  list_->SetClassAddr(std::make_unique<TOMTypeAddr>(service_));
  TSCModalFormCaller& caller = NewCaller(mfcCreate);
  EXPECT_EQ(zn::test::ErrorOf([&] { caller.Execute(); }),
            "Форма не назначена и не найдено ни одной доступной у класса"_cp);
  EXPECT_THROW(caller.GetFormAddress(), EZnException);
  EXPECT_EQ(Loads, 0);

  session_->SetDesignMode(true);
  // In design mode the same question that just threw makes a form for the class and returns its
  // address.
  std::unique_ptr<TOMFormAddr> made = caller.GetFormAddress();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->IDT, service_);
  std::shared_ptr<TOMForm> form = OMGlobal()->GetForm(*made);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->GetDecl()->FormType, ftClass);
  EXPECT_EQ(form->GetDecl()->FormKind, fkObject);
  // Asked again, the new form is the class's form.
  std::unique_ptr<TOMFormAddr> again = caller.GetFormAddress();
  EXPECT_EQ(again->GUID, made->GUID);
}

TEST_F(ModalCallerTest, AnAddressThatNamesNoFormIsRefused) {
  Options().Forms().SetForm(flpModify, std::make_unique<TOMFormAddr>(goods_, TGUID{0x1234, 1, 2, {}}));
  TSCModalFormCaller& caller = NewCaller(mfcModify);
  caller.LoadOptions = &Options();
  // In design mode the list's class is used without asking the server for the object's own class.
  // In run mode that question would end the call before the form address is looked up.
  session_->SetDesignMode(true);
  EXPECT_EQ(zn::test::ErrorOf([&] { caller.Execute(); }), "Отсутствует форма ввода. Обратитесь к разработчику."_cp);
  EXPECT_EQ(Loads, 0);
}

TEST_F(ModalCallerTest, ModifyInDesignModeBringsTheOpenFormToTheFront) {
  session_->SetDesignMode(true);
  TSCModalFormCaller& caller = NewCaller(mfcModify);
  caller.Execute();
  ASSERT_EQ(Loads, 1);
  TCallerFormEntity* first = Opened;
  EXPECT_EQ(first->FormAddr()->GUID, goodsForm_);
  EXPECT_EQ(first->Owner(), &caller) << "the caller owns the forms it opens";
  // The form from the first call is still open, so the second call finds it and loads nothing.
  caller.Execute();
  EXPECT_EQ(Loads, 1) << "no second form";
  EXPECT_EQ(caller.OpenedForm(), first);
  EXPECT_TRUE(WithoutRequeries(CommandsOf(*first->OwnDataSource(0))).empty()) << "no modification in design mode";
}

TEST_F(ModalCallerTest, AModalCreateStartsTheEditAndReportsTheAppliedObjectToTheList) {
  // With "Диск" forbidden, "Книга" is the only candidate and the chooser is not involved.
  Options().Find(TOMTypeAddr(disc_))->Forms().SetAllowed(flpCreate, false);
  // Gives the source a master link to the calling list, so there is a link whose blocking can be
  // checked below.
  Recipes[bookForm_].Linked = true;
  TSCModalFormCaller& caller = NewCaller(mfcCreate);
  caller.LoadOptions = &Options();
  caller.Modal = true;
  caller.AddInitialValue(std::make_unique<TChangeValueRec>(TAtomString::CreateValue("x"),
                                                           std::make_unique<TOMAttrAddr>(book_, 0, 5)));
  caller.Execute();
  ASSERT_NE(Opened, nullptr);
  EXPECT_EQ(JobsWhileLoading, 1) << "the long job runs while the form opens";
  EXPECT_EQ(LiveLongJobCount(), 0);
  EXPECT_FALSE(OpenedEnabledOnBegin) << "the opened form waits while the edit starts";
  EXPECT_TRUE(Enabled(Opened));
  EXPECT_FALSE(Enabled(callingForm_)) << "a modal call disables the calling form";
  auto* stop = dynamic_cast<TEditStopEntity*>(Opened->GetFirstEditStop());
  ASSERT_NE(stop, nullptr);
  ASSERT_NE(stop->Panel(), nullptr);
  EXPECT_EQ(Opened->Form()->ActiveControl(), stop->Panel()) << "the first edit stop has the focus";

  ASSERT_EQ(Opened->OwnDataSourceCount(), 1);
  auto* source = dynamic_cast<TClDataSource*>(Opened->OwnDataSource(0));
  EXPECT_EQ(WithoutRequeries(CommandsOf(*source)), (std::vector<std::string>{"8:2", "15"}));
  ASSERT_NE(source->GetCurrentObjAddr(), nullptr);
  EXPECT_EQ(source->GetCurrentObjAddr()->ObjTypeId, book_) << "a new object of the chosen class";
  ASSERT_FALSE(source->MasterLinks().empty());
  for (TDSLink* link : source->MasterLinks()) EXPECT_TRUE(link->GetBlocked()) << "no master moves the new object";

  // The user applies and closes the form.
  source->EndModify(true, false);
  // The signal alone gives the calling form back to the user; the form entity is deleted
  // separately, and the finish waits for the message loop.
  Opened->Close();
  EXPECT_TRUE(Enabled(callingForm_));
  delete Opened;
  EXPECT_TRUE(Finishes.empty()) << "the finish is deferred";
  Pump();
  EXPECT_EQ(Finishes, (std::vector<bool>{true}));
  const uint32_t created = const_cast<TOMDObjAddr*>(caller.ObjectAddr())->GetDataAddr().GetIdo();
  // The first object created in a test is 101, so the list receives "10:101". The server then
  // holds 101 as the list's current object, and the re-query brings it to the client.
  EXPECT_EQ(WithoutRequeries(CommandsOf(*list_)), (std::vector<std::string>{"10:" + std::to_string(created)}));
  EXPECT_EQ(const_cast<TOMDObjAddr*>(list_->GetCurrentObjAddr())->GetDataAddr().GetIdo(), created) << "the new object is current";
}

TEST_F(ModalCallerTest, CreateAutoApplyAppliesBeforeTheFormShowsAndCancelReportsNothingApplied) {
  Recipes[bookForm_].AutoApply = true;
  Options().Find(TOMTypeAddr(disc_))->Forms().SetAllowed(flpCreate, false);
  TSCModalFormCaller& caller = NewCaller(mfcCreate);
  caller.LoadOptions = &Options();
  caller.Execute();
  auto* source = dynamic_cast<TClDataSource*>(Opened->OwnDataSource(0));
  // The apply is already recorded when Execute returns, without any action of the user.
  EXPECT_EQ(WithoutRequeries(CommandsOf(*source)), (std::vector<std::string>{"8:2", "17", "9:apply"}));
  // No close signal is fired here: deleting the form is enough for the finish to be reported.
  delete Opened;
  Pump();
  EXPECT_EQ(Finishes, (std::vector<bool>{true}));

  // The next call of the same caller is cancelled by the user.
  Recipes[bookForm_].AutoApply = false;
  caller.Execute();
  source = dynamic_cast<TClDataSource*>(Opened->OwnDataSource(0));
  source->EndModify(false, false);
  delete Opened;
  Pump();
  EXPECT_EQ(Finishes, (std::vector<bool>{true, false}));
  // The second call creates object 102 but is cancelled, so the list was told only about 101.
  EXPECT_EQ(WithoutRequeries(CommandsOf(*list_)).size(), 1u) << "only the applied object was shown";
}

TEST_F(ModalCallerTest, AModifyInRunModeOpensTheFormOfTheObjectsOwnClass) {
  // The list shows "Товар"; its current object is a "Диск".
  Served(list_->Number()).CurrentType = disc_;
  Served(list_->Number()).TellsType = true;
  // The re-query brings the changed class to the client; TellsType lets the server answer when the
  // caller asks for the object's class.
  list_->Requery(false);
  TSCModalFormCaller& caller = NewCaller(mfcModify);
  caller.Modal = true;
  caller.Execute();
  ASSERT_NE(Opened, nullptr);
  EXPECT_EQ(Opened->FormAddr()->GUID, discForm_);
  EXPECT_EQ(Opened->FormAddr()->IDT, disc_);
  // A modal modify does not start an edit of its own: the form's fields do.
  EXPECT_EQ(WithoutRequeries(CommandsOf(*Opened->OwnDataSource(0))), std::vector<std::string>{});
  EXPECT_FALSE(Enabled(callingForm_));
  // Design mode takes the list's class as it is.
  session_->SetDesignMode(true);
  std::unique_ptr<TOMFormAddr> designed = caller.GetFormAddress();
  EXPECT_EQ(designed->GUID, goodsForm_);
}

TEST_F(ModalCallerTest, AFormWithoutACompatibleSourceOpensWithAWarning) {
  Recipes[goodsForm_].SourceClass = service_;
  TSCModalFormCaller& caller = NewCaller(mfcModify);
  caller.Modal = true;
  // "Товар" has subclasses: in run mode the caller asks the server for the object's
  // class, which the stand-in does not know; the call then ends silently.
  EXPECT_THROW(caller.Execute(), EAbort);
  EXPECT_EQ(Loads, 0);

  // "Диск" has no subclasses, so the caller need not ask the server for the object's class and
  // gets as far as opening the form.
  list_->SetClassAddr(std::make_unique<TOMTypeAddr>(disc_));
  Recipes[discForm_].SourceClass = service_;
  caller.Execute();
  ASSERT_NE(Opened, nullptr);
  auto* popup = TZnPopupWindow::Current();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->TextLabel().Text().Text(), "В форме не найден источник совместимого с классом \"Диск\""_cp);
  EXPECT_EQ(WithoutRequeries(CommandsOf(*Opened->OwnDataSource(0))), std::vector<std::string>{})
      << "no modification";
}

TEST_F(ModalCallerTest, AFormThatCannotTellItClosedFailsAndIsEnabledAgain) {
  list_->SetClassAddr(std::make_unique<TOMTypeAddr>(disc_));
  Recipes[discForm_].CloseSignal = false;
  TSCModalFormCaller& caller = NewCaller(mfcModify);
  // The failure comes after the form has been loaded, so Opened is set, and the form must not be
  // left disabled by the interrupted call.
  EXPECT_THROW(caller.Execute(), EInvalidCast);
  ASSERT_NE(Opened, nullptr);
  EXPECT_TRUE(Enabled(Opened));
}

TEST_F(ModalCallerTest, RefreshAfterRequeriesTheCallingFormOnceAfterClosing) {
  list_->SetClassAddr(std::make_unique<TOMTypeAddr>(disc_));
  TSCModalFormCaller& caller = NewCaller(mfcModify);
  caller.RefreshAfter = true;
  caller.Execute();
  // Counted after Execute, so re-queries made while the form was opening do not enter the
  // comparison.
  const size_t before = CommandsOf(*list_).size();
  Opened->Close();
  EXPECT_EQ(CommandsOf(*list_).size(), before) << "deferred";
  Pump();
  const std::vector<std::string> after = CommandsOf(*list_);
  EXPECT_EQ(std::vector<std::string>(after.begin() + static_cast<std::ptrdiff_t>(before), after.end()),
            (std::vector<std::string>{"requery"}));
}

TEST_F(ModalCallerTest, AFinishForAFreedCallerIsDropped) {
  list_->SetClassAddr(std::make_unique<TOMTypeAddr>(disc_));
  TSCModalFormCaller& caller = NewCaller(mfcModify);
  caller.Execute();
  auto* source = dynamic_cast<TClDataSource*>(Opened->OwnDataSource(0));
  // A modify call starts no edit of its own, so the test begins and applies one to have a finish
  // waiting.
  source->BeginModify(kDSModifyEdit, nullptr, false);
  source->EndModify(true, false);
  // The form goes before the caller because the caller owns it and would otherwise delete it
  // itself. The finish is then still queued when its caller is gone, and Pump must neither report
  // it nor raise an error.
  delete Opened;
  delete &caller;
  Pump();
  EXPECT_TRUE(Finishes.empty());
  EXPECT_TRUE(Errors.empty());
}

}  // namespace
}  // namespace zn::testing
