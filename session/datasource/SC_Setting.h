// One run of choosing an object for a reference attribute, as a client/server pair.
//
// A setting's two halves talk over a channel pair named after their classes and the
// setting's number: "TClientSetting<N>" and "TServerSetting<N>". The client half (in the
// client session, session/client/) opens forms and reports the choice to the field; the
// server half (here) walks the data with the reference-value selector, drives the server
// sources of the forms and tells the client which forms to show and what was chosen.
//
// Commands of the server half:
//   1 (one-way) bind and start: 1 INT the bound source's number, 2 the scenario block
//     (missing: none), 3 the reference attribute, 4 the search attribute (missing: no
//     search), 5 the typed value as a packed atom (missing: none)
//   2 (one-way) the server half frees itself
//   8 (one-way) navigate: 1 INT the code (kSettingNav...)
//   9 (one-way) cancel: an empty choice is sent
//   10 (call) the state: reply node 1 a FLAGS cell of one byte (kSettingState... bits)
// Commands of the client half:
//   3 (one-way) the choice: 1 an object address, 2 an attribute address (either missing)
//   4 (call) open a source: 1 a type address, 2 INT the level; reply node 1 INT the source
//   6 (call) release a source: 1 INT its number
//   7 (one-way) visibility: 1 a raw cell of 8-byte records (INT source number, visible
//     byte, 3 bytes of padding), 2 INT the current source's number
//
// Invariants of the server half: every failure while binding sends an empty choice before
// it goes on, so the client's field always ends the run; a source number that names no
// server source of the group, or a block that does not read, fails the binding without
// touching any source. The setting runs on its session's thread, each read of the data
// inside a read scope of the bound source.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/platform/Rtti.h"
#include "session/core/SC_Core.h"
#include "session/datasource/SC_SettingStruct.h"

namespace zn {

class TAtomValue;
class TCustomTransport;
class TDSGroup;
class TDSSrvGroup;
class TObjMaker;
class TOMGlobal;
class TRefValSelector;
class TTransportConnection;

// Commands of the server half.
inline constexpr int32_t kSettingBind = 1;
inline constexpr int32_t kSettingFree = 2;
inline constexpr int32_t kSettingNavigate = 8;
inline constexpr int32_t kSettingCancel = 9;
inline constexpr int32_t kSettingGetState = 10;
// Commands of the client half.
inline constexpr int32_t kSettingSelected = 3;
inline constexpr int32_t kSettingOpenSource = 4;
inline constexpr int32_t kSettingReleaseSource = 6;
inline constexpr int32_t kSettingVisible = 7;

// Navigation codes of command 8.
inline constexpr int32_t kSettingNavChoose = 0;
inline constexpr int32_t kSettingNavChooseOrDown = 1;
inline constexpr int32_t kSettingNavBack = 2;
inline constexpr int32_t kSettingNavDown = 3;
inline constexpr int32_t kSettingNavUp = 4;

// Bits of the state byte of command 10.
inline constexpr uint8_t kSettingStateChoose = 0x01;
inline constexpr uint8_t kSettingStateBack = 0x04;
inline constexpr uint8_t kSettingStateDown = 0x08;
inline constexpr uint8_t kSettingStateUp = 0x10;

// The size of one record of command 7's array.
inline constexpr int32_t kSettingVisibleRecSize = 8;

// --- TCustomSetting ----------------------------------------------------------------

class TCustomSetting : public TCoreComponent {
  ZN_CLASS(TCustomSetting, TCoreComponent)

 public:
  explicit TCustomSetting(TComponent* owner = nullptr);
  ~TCustomSetting() override;

  // The class name followed by Number.
  std::string GetChannelName() const;
  // Empty here.
  virtual std::string GetPeerChannelName() const { return {}; }
  // Closes the channel, changes the number and opens the channel again.
  void SetNumber(int32_t number);
  int32_t Number() const { return number_; }
  // When different: Reconnect.
  void SetTransport(TCustomTransport* transport);
  TCustomTransport* Transport() const { return transport_; }
  // Frees the channel; with a transport opens it with the own and peer names.
  virtual void Reconnect(TCustomTransport* oldTransport, TCustomTransport* newTransport);
  // A command of the peer; nothing here.
  virtual void HandleCommand(int32_t command, TObjMaker& params, TObjMaker* result);

  // The session's group (not owned).
  TDSGroup* Group = nullptr;
  TTransportConnection* Channel() const { return channel_.get(); }

 private:
  int32_t number_ = 0;
  TCustomTransport* transport_ = nullptr;  // not owned
  std::unique_ptr<TTransportConnection> channel_;
};

// --- TServerSetting ----------------------------------------------------------------

class TServerSetting : public TCustomSetting {
  ZN_CLASS(TServerSetting, TCustomSetting)

 public:
  explicit TServerSetting(TComponent* owner = nullptr);
  ~TServerSetting() override;

  // "TClientSetting" followed by Number.
  std::string GetPeerChannelName() const override;
  // Commands 1, 2, 8, 9 and 10.
  void HandleCommand(int32_t command, TObjMaker& params, TObjMaker* result) override;

  // Command 1 from its parameters; any failure sends the empty choice and goes on.
  void Bind(TObjMaker& params);
  // Command 8.
  void Navigate(int32_t code);
  // The state byte of command 10 (read inside a read scope of the bound source).
  uint8_t GetStateFlags();
  // One-way command 3 with both (nil: missing) as address blocks.
  void SendSelected(const TOMDObjAddr* object, const TOMAttrAddr* attr);
  // One-way command 7: the record shown is visible; in a single-level run the records
  // before it are visible and those after it hidden, in a multi-level run the other way.
  void SendVisible(TSettingExecRec& record);

  bool CanChoose() const;
  bool CanGoDown();
  bool CanGoUp();

  TSettingExecRecs& ExecRecs() const { return *execRecs_; }
  TSrvDataSource* Source() const { return source_; }
  const TOMAttrAddr* RefAttr() const { return refAttr_.get(); }
  TSettingExecRec* Current() const { return current_; }
  TRefValSelector* Selector() const { return selector_.get(); }

  // The selector's call position after the start was above 1: the route is walked from
  // the top down.
  bool MultiLevel = false;

 private:
  // The parts of Bind inside the read scope: the selector and the first step shown.
  void Start(const TSettingOptions& options, const TOMAttrAddr* searchAttr,
             std::unique_ptr<TAtomValue> typed);
  // The record at the selector's position, filled from the selector.
  TSettingExecRec& CurrentRec();
  void ShowCurrent() { OpenLevel(CurrentRec()); }
  void ApplyTypedValue(const TOMAttrAddr& searchAttr, std::unique_ptr<TAtomValue> typed);
  void OpenLevel(TSettingExecRec& record);
  // The class shown at the record's step (see the .cpp).
  int32_t ClassToShow(TSettingExecRec& record);
  void ConnectFilters(TSettingExecRec& record);
  // Go down (up) one level from the current record's current object.
  bool CanMove(bool up);
  void Move(bool up);
  void Back();
  // Copies of the bound source's current object as an atom address; nil when none.
  std::unique_ptr<TAtomDataAddr> BoundObject() const;
  TOMGlobal& Access() const;
  // The read scope of the bound source around the work.
  template <typename F>
  void InRead(F&& work);
  // The handlers of the current source's external filter and its texts.
  void FilterCheck(TObject* sender, intptr_t param);
  void FilterTexts(TObject* sender, intptr_t param);
  bool PassesFilters(const TRVSFilters& filters, const TOMDObjAddr& object) const;

  std::unique_ptr<TSettingExecRecs> execRecs_;
  TSrvDataSource* source_ = nullptr;  // not owned
  std::unique_ptr<TOMAttrAddr> refAttr_;
  TSettingExecRec* current_ = nullptr;  // one of execRecs_
  std::unique_ptr<TRefValSelector> selector_;
  TSrvDataSource* filteredSource_ = nullptr;  // whose filter signals are connected
};

}  // namespace zn
