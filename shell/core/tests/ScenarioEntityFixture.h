// Small entities over the panel fixture: an entity whose control is a plain panel under
// its owner's panel (the fixture's root panel at the top), an entity that makes client
// data sources, and actions that record what they were handed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/core/tests/PanelFixture.h"
#include "controls/lists/ZnAction.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "session/datasource/SC_ClientDS.h"
#include "shell/core/SC_ScenarioEntity.h"

namespace zn::testing {

class TTestEntity : public TCustomScenarioEntity {
  ZN_CLASS(TTestEntity, TCustomScenarioEntity)

 public:
  explicit TTestEntity(TComponent* owner = nullptr) : TCustomScenarioEntity(owner) {}
  // The children's panels lie on this one: they go first.
  ~TTestEntity() override {
    FreeChildren();
    DestroyPanel();
  }

  bool Editable = true;
  // The panel the control goes under when the owner has none.
  TWinControl* ParentPanel = nullptr;
  TRect InitialBounds{0, 0, 10, 10};
  int32_t UserActionsChanges = 0;

  bool IsEditable() const override { return Editable; }
  void CreateControl() override {
    panel_ = new TZnCustomPanel();
    panel_->SetVisible(false);
    panel_->SetBounds(InitialBounds.Left, InitialBounds.Top, InitialBounds.Right - InitialBounds.Left,
                      InitialBounds.Bottom - InitialBounds.Top);
    TWinControl* parent = GetOwnerPanel();
    panel_->SetParent(parent != nullptr ? parent : ParentPanel);
    SetControl(panel_);
  }
  void DestroyControl() override {
    TCustomScenarioEntity::DestroyControl();
    DestroyPanel();
  }
  std::unique_ptr<TCustomDataSource> CreateDataSource() override { return std::make_unique<TClDataSource>(); }
  TZnCustomPanel* Panel() const { return panel_; }

 protected:
  void UserActionsChanged() override { ++UserActionsChanges; }

 private:
  void DestroyPanel() {
    delete panel_;
    panel_ = nullptr;
  }
  TZnCustomPanel* panel_ = nullptr;
};

// An action that writes each thing it is handed into a shared log.
class TBoundTestAction : public TZnAction, public IEntityBoundAction {
  ZN_CLASS(TBoundTestAction, TZnAction)

 public:
  explicit TBoundTestAction(TComponent* owner = nullptr) : TZnAction(owner) {}
  std::vector<std::string>* Log = nullptr;
  TCustomDataSource* Source = nullptr;
  TCustomScenarioEntity* Entity = nullptr;
  void SetBoundDataSource(TCustomDataSource* source) override {
    Source = source;
    if (Log != nullptr) Log->push_back("source");
  }
  void SetBoundEntity(TCustomScenarioEntity* entity) override {
    Entity = entity;
    if (Log != nullptr) Log->push_back("entity");
  }
};

// An action standing for actions of another entity; running it runs its executor.
class TRefTestAction : public TZnAction, public IEntityRefAction {
  ZN_CLASS(TRefTestAction, TZnAction)

 public:
  explicit TRefTestAction(TComponent* owner = nullptr) : TZnAction(owner) {
    OnExecute = [this](TObject*) {
      if (executor_) executor_(*this);
    };
  }
  std::string EntityName;
  std::string ActionCaption;
  std::string GetRefEntityName() const override { return EntityName; }
  std::string GetRefActionCaption() const override { return ActionCaption; }
  void SetRefExecutor(TExecutor executor) override { executor_ = std::move(executor); }
  bool HasExecutor() const { return static_cast<bool>(executor_); }

 private:
  TExecutor executor_;
};

// The message of the error the call raises; empty when it raises nothing.
template <typename F>
std::string ErrorOf(F&& call) {
  try {
    call();
  } catch (const EZnException& e) {
    return e.what();
  }
  return {};
}

class ScenarioEntityTest : public PanelTest {
 protected:
  // A root entity holding a directory, its control under the fixture's root panel.
  TTestEntity* MakeRoot(bool withDirectory = true) {
    auto* root = new TTestEntity();
    roots_.emplace_back(root);
    root->ParentPanel = &Root();
    root->InitialBounds = TRect{0, 0, 300, 200};
    if (withDirectory) root->SetDSDirectory(std::make_unique<TDSDirectory>());
    return root;
  }
  // A child of owner (owned by it as a component).
  static TTestEntity* MakeChild(TCustomScenarioEntity* owner, std::string_view identName = {}) {
    auto* child = new TTestEntity(owner);
    child->SetOwnerEntity(owner);
    if (!identName.empty()) child->SetIdentName(identName);
    return child;
  }
  void TearDown() override {
    roots_.clear();
    PanelTest::TearDown();
  }

 private:
  std::vector<std::unique_ptr<TTestEntity>> roots_;
};

}  // namespace zn::testing
