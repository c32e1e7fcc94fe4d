// The client half of a reference choice: it binds the run on the server, opens the forms
// the server asks for, shows and hides them as the server walks the steps, and reports
// the choice to the reference field that started the run.
//
// Made by the client session (CreateSetting), which numbers it, gives it its group and
// its form-opening handler and posts the creation of the server half. The field binds it
// once, navigates, and frees it when OnSelected has told the choice (or nil). Freeing it
// fires state 3 for every form entity opened for it (their owners free them) and tells
// the server half to free itself (command 2).
//
// Command 7's array comes from the server: an array whose size is no multiple of its
// record size is refused (logged, nothing changes), and records naming no opened source
// are skipped.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/platform/Types.h"
#include "session/datasource/SC_Setting.h"

namespace zn {

class TClDataSource;
class TCustomDataSource;
class TCustomScenarioEntity;
class TDSList;
class TFormLoadParams;
class TSignal;

// Entity states of OnEntityState.
inline constexpr int32_t kSettingEntityCurrent = 0;  // shown and enabled
inline constexpr int32_t kSettingEntityVisible = 1;  // shown and disabled
inline constexpr int32_t kSettingEntityHidden = 2;
inline constexpr int32_t kSettingEntityClosed = 3;  // to be freed

// The parameter of OnSelected; the signal's parameter is 0 for an empty choice.
struct TSettingChoice {
  const TOMDObjAddr* Object = nullptr;
  const TOMAttrAddr* Attr = nullptr;
};
// The parameter of OnSourceVisible.
struct TSettingSourceState {
  TClDataSource* Source = nullptr;
  bool Current = false;
};
// The parameter of OnEntityState.
struct TSettingEntityState {
  TCustomScenarioEntity* Entity = nullptr;
  int32_t State = 0;
};

// A data source opened for the run and the form entity that holds it.
struct TCSDSRecord {
  TCustomDataSource* Source = nullptr;
  TCustomScenarioEntity* Entity = nullptr;
};

class TClientSetting : public TCustomSetting {
  ZN_CLASS(TClientSetting, TCustomSetting)

 public:
  explicit TClientSetting(TComponent* owner = nullptr);
  // CloseForms, then one-way command 2.
  ~TClientSetting() override;

  // "TServerSetting" followed by Number.
  std::string GetPeerChannelName() const override;
  // 3 the choice, 4 open a source, 7 visibility; the others are ignored.
  void HandleCommand(int32_t command, TObjMaker& params, TObjMaker* result) override;

  void SetBoundSource(TClDataSource* source);
  TClDataSource* BoundSource() const { return boundSource_; }
  void SetRefAttr(std::unique_ptr<TOMAttrAddr> attr) { refAttr_ = std::move(attr); }
  const TOMAttrAddr* RefAttr() const { return refAttr_.get(); }
  // Taken over (nil: none).
  void SetOptions(std::unique_ptr<TSettingOptions> options) { options_ = std::move(options); }
  TSettingOptions* Options() const { return options_.get(); }

  // One-way command 1: the bound source's number, the scenario, the reference attribute,
  // the search attribute (missing when invalid) and the typed value (missing when null or
  // empty).
  void Bind(const TOMAttrAddr* searchAttr, const TAtomValue* typed);
  // One-way command 8 with the code.
  void Navigate(int32_t code);
  // Call 10: keeps the reply's flags in State and answers bit code of it.
  bool GetState(int32_t code);
  // One-way command 9.
  void Cancel();

  // For every opened entity OnEntityState with state 3; their records go.
  void CloseForms();
  // The source of the form opened for the type at the level; see the .cpp. A failure
  // also sends Cancel.
  TClDataSource* OpenSourceForType(const TOMTypeAddr& type, int32_t level);
  // Command 7 from its parameters.
  void ApplyVisible(TObjMaker& params);

  // Opens a form from the parameters; set by the client session.
  std::function<void(TFormLoadParams&)> OnOpenForm;
  // The component near whose screen centre the forms open; nil: the mouse position.
  TObject* Anchor = nullptr;
  // Where the mouse is; tests set it (empty: the window layer's cursor position).
  std::function<TPoint()> MousePos;

  TSignal& OnSelected() const { return *onSelected_; }
  TSignal& OnSourceVisible() const { return *onSourceVisible_; }
  TSignal& OnEntityState() const { return *onEntityState_; }

  const std::vector<TCSDSRecord>& Opened() const { return opened_; }
  TClDataSource* CurrentSource() const { return currentSource_; }
  uint8_t State = 0;
  TDSList* PendingRequery() const { return pendingRequery_.get(); }

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  void HandleSelected(TObjMaker& params);
  TClDataSource* OpenedSourceOf(const TOMTypeAddr& type) const;
  // The form to open for T: its address and the DSIndex of the option's form (0: none).
  std::unique_ptr<TOMFormAddr> ChooseForm(const TOMTypeAddr& type, int32_t& dsIndex);
  TPoint AnchorPoint() const;
  void Forget(TComponent* component);

  TClDataSource* boundSource_ = nullptr;  // free notification
  std::unique_ptr<TOMAttrAddr> refAttr_;
  std::unique_ptr<TSettingOptions> options_;
  std::vector<TCSDSRecord> opened_;       // free notification of each part
  TClDataSource* currentSource_ = nullptr;  // one of opened_
  std::unique_ptr<TDSList> pendingRequery_;
  TSignal* onSelected_;       // these three are components of the setting
  TSignal* onSourceVisible_;
  TSignal* onEntityState_;
};

}  // namespace zn
