// Client sessions on the headless backend: a start folder of the test's own (registry
// "zn.znr", the settings of a small store that PrepareStore builds with one designer data
// start), a main panel filling the desktop, and a client application standing in for the
// real one as the session's host.
//
// Entities of the tests, registered once in the scenario-entity class registry:
//   TSessionPanelEntity  a plain panel as its control, under its owner entity's panel or
//                        the fixture's parent panel at the top; of the form kind asked
//   TSessionBareEntity   no control at all
//   TSessionEntity       a scenario entity of the client session, without control
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/core/ZnControls.h"
#include "controls/forms/tests/FormFixture.h"
#include "foundation/AppConfig.h"
#include "foundation/ConfigStore.h"
#include "foundation/Errors.h"
#include "foundation/tests/TestSupport.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "objectmodel/declarations/omImageSource.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "session/client/ClientSession.h"
#include "session/client/DesignContext.h"
#include "session/client/ScenarioEntity.h"
#include "session/core/SC_Plugins.h"
#include "session/transport/CoreTransport.h"
#include "shell/core/SC_ScenarioEntity.h"
#include "store/blobs/ZnImageServices.h"

namespace zn::testing {

// The panel entities go under this one when their owner has no panel.
inline TWinControl* gEntityParent = nullptr;

class TSessionPanelEntity : public TCustomScenarioEntity {
  ZN_CLASS(TSessionPanelEntity, TCustomScenarioEntity)

 public:
  explicit TSessionPanelEntity(TComponent* owner = nullptr) : TCustomScenarioEntity(owner) {}
  ~TSessionPanelEntity() override {
    FreeChildren();
    DestroyPanel();
  }

  void CreateControl() override {
    panel_ = new TZnCustomPanel();
    panel_->SetBounds(0, 0, 40, 30);
    TWinControl* parent = GetOwnerPanel();
    panel_->SetParent(parent != nullptr ? parent : gEntityParent);
    SetControl(panel_);
  }
  void DestroyControl() override {
    TCustomScenarioEntity::DestroyControl();
    DestroyPanel();
  }
  TZnCustomPanel* Panel() const { return panel_; }
  int32_t GetFormKind() const override { return Kind; }
  void BeforeDestruction() override {
    ++BeforeDestructions;
    TCustomScenarioEntity::BeforeDestruction();
  }

  int32_t Kind = 0;
  // How many entities of the class were told that they are about to go.
  inline static int32_t BeforeDestructions = 0;

 private:
  void DestroyPanel() {
    delete panel_;
    panel_ = nullptr;
  }
  TZnCustomPanel* panel_ = nullptr;
};

class TSessionBareEntity : public TCustomScenarioEntity {
  ZN_CLASS(TSessionBareEntity, TCustomScenarioEntity)

 public:
  explicit TSessionBareEntity(TComponent* owner = nullptr) : TCustomScenarioEntity(owner) {}
};

// A scenario entity of the client session, without control.
class TSessionEntity : public TScenarioEntity {
  ZN_CLASS(TSessionEntity, TScenarioEntity)

 public:
  explicit TSessionEntity(TComponent* owner = nullptr) : TScenarioEntity(owner) {}
};

// The client application of the tests: local, with a loop-back transport, the fixture's
// main panel and records of what the session asked of it.
class TSessionHostApp : public TCustomApplication, public TClientSessionHost {
  ZN_CLASS(TSessionHostApp, TCustomApplication)

 public:
  explicit TSessionHostApp(TZnCustomPanel* mainPanel)
      : mainPanel_(mainPanel), loopBack_(std::make_unique<TLoobBackTransport>()) {}

  bool IsLocal() const override { return true; }
  bool IsClientSide() const override { return true; }

  TZnCustomPanel* GetMainPanel() override { return mainPanel_; }
  void AddMainActions(const std::vector<TZnCustomAction*>& actions) override {
    MainActions.insert(MainActions.end(), actions.begin(), actions.end());
  }
  void SetTitle(std::string_view text) override { Title = std::string(text); }
  TCustomTransport* GetLoopBackTransport() override { return loopBack_.get(); }

  TClientSession* ClientSession() const { return dynamic_cast<TClientSession*>(Session()); }

  std::vector<TZnCustomAction*> MainActions;
  std::string Title;

 private:
  TZnCustomPanel* mainPanel_;
  std::unique_ptr<TLoobBackTransport> loopBack_;
};

// A session that records its context menus instead of showing them.
class TRecordingSession : public TClientSession {
  ZN_CLASS(TRecordingSession, TClientSession)

 public:
  explicit TRecordingSession(TCustomApplication& application) : TClientSession(application) {}
  void ShowContextMenu(TZnPopupMenu& menu, TPoint point) override {
    Shown.push_back(&menu);
    ShownAt = point;
  }
  std::vector<TZnPopupMenu*> Shown;
  TPoint ShownAt{0, 0};
};

// Answers the form-load signal: a form-root panel entity for every address, its caption
// recorded; off, it answers nothing.
class TFormLoader : public TObject {
  ZN_CLASS(TFormLoader, TObject)

 public:
  bool Answer = true;
  int32_t Loads = 0;
  int32_t Opened = 0;
  TFormLoadParams* LastOpened = nullptr;

  void OnFormLoad(TObject*, intptr_t param) {
    ++Loads;
    if (!Answer) return;
    auto* params = reinterpret_cast<TFormLoadParams*>(param);
    auto* form = new TSessionPanelEntity();
    form->SetState(form->State() | kEntityFormEntity);
    form->Realize();
    params->FormEntity = form;
  }
  void OnFormOpened(TObject*, intptr_t param) {
    ++Opened;
    LastOpened = reinterpret_cast<TFormLoadParams*>(param);
  }
};

// Holds back the control set's notices so that the base routines record them.
class TRecordedPrompts {
 public:
  TRecordedPrompts() : saved_(ImageSource()) {
    SetImageSource(nullptr);
    ResetPrompts();
  }
  ~TRecordedPrompts() {
    ResetPrompts();
    SetImageSource(saved_);
  }
  TRecordedPrompts(const TRecordedPrompts&) = delete;
  TRecordedPrompts& operator=(const TRecordedPrompts&) = delete;

  // The texts of the error notices shown so far.
  static std::vector<std::string> ErrorNotices() {
    std::vector<std::string> texts;
    for (const TShownPrompt& prompt : ShownPrompts())
      if (prompt.Kind == TShownPrompt::pkErrorNotice) texts.push_back(prompt.Text);
    return texts;
  }

 private:
  TImageSource* saved_;
};

inline void RegisterTestEntityClasses() {
  TClassList& classes = GetScenarioEntityClasses();
  for (const TClassInfo* c : {&TSessionPanelEntity::StaticClass(), &TSessionBareEntity::StaticClass(),
                              &TSessionEntity::StaticClass()}) {
    bool known = true;
    try {
      (void)classes.ClassByName(c->Name);
    } catch (const EZnException&) {
      known = false;
    }
    if (!known) classes.RegisterClass(*c);
  }
}

class ClientSessionTest : public StoredFormTest {
 protected:
  void SetUp() override {
    StoredFormTest::SetUp();
    oldStart_ = GetStartDir();
    RememberStartDir();
    WriteStartFile("config.ini",
                   "[standart_store]\nclastersbybank=1024\n[CACHE]\nCH_SIZE=4194304\n"
                   "[SESSION]\nSES_CATABLESIZE=20000\n");
    UnregisterAppConfig();
    RegisterAppConfig();
    RegisterTestEntityClasses();
    main_ = new TZnCustomPanel();
    main_->SetBounds(0, 0, Desktop().Width(), Desktop().Height());
    main_->SetParent(&Desktop());
    gEntityParent = main_;
    app_ = std::make_unique<TSessionHostApp>(main_);
  }

  void TearDown() override {
    EndSession();
    app_.reset();
    gEntityParent = nullptr;
    delete main_;
    main_ = nullptr;
    SetScenarioOpener(nullptr);
    if (DataStarter()->IsStarted()) DataStarter()->Stop(false);
    UnregisterAppConfig();
    RegisterAppConfig();
    SetCurrentDir(oldStart_);
    RememberStartDir();
    StoredFormTest::TearDown();
  }

  // One designer data start and stop builds the store of the folder.
  static void PrepareStore() {
    DataStarter()->Start(dsmLocal, kDesignerUserKind, 3);
    DataStarter()->Stop(false);
  }

  static void WriteStartFile(std::string_view name, std::string_view text) {
    zn::test::WriteBytes(std::string(name), std::vector<uint8_t>(text.begin(), text.end()));
  }

  // A new session of the user kind made the application's current one, not opened.
  TRecordingSession& NewSession(int32_t userKind = 0, std::string_view user = "ivan") {
    auto* session = new TRecordingSession(*app_);
    session->LoginInfo.UserKind = userKind;
    session->LoginInfo.UserName = std::string(user);
    app_->SetSession(session);
    loader_.Answer = true;
    session->FormLoadSignal().Connect(SignalMethod<&TFormLoader::OnFormLoad>(&loader_));
    session->FormOpenedSignal().Connect(SignalMethod<&TFormLoader::OnFormOpened>(&loader_));
    return *session;
  }

  // NewSession, opened and started as the client application does it.
  TRecordingSession& StartSession(int32_t userKind = 0) {
    TRecordingSession& session = NewSession(userKind);
    session.Open();
    session.Started();
    return session;
  }

  void EndSession() {
    if (app_ && app_->Session() != nullptr) app_->SetSession(nullptr);
    Pump();
  }

  // A copy of the stored layout value; nil when there is none.
  static TCellPtr StoredLayout(std::string_view key) {
    TConfigStore store(kSessionLayoutStore);
    PCell cell = store.ReadCell(key);
    return TCellPtr(cell != nullptr ? CellCopy(cell) : nullptr);
  }

  TZnCustomPanel* main_ = nullptr;
  std::unique_ptr<TSessionHostApp> app_;
  TFormLoader loader_;
  std::string oldStart_;
};

}  // namespace zn::testing
