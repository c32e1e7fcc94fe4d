// The modal form caller: opens the form in which the user creates a new object or
// modifies the current one of a calling entity's data source, and reports back.
//
// Execute decides the class of the object (offering the subclasses when several may be
// created), the form (the form load options, else the class's default form, else in
// design mode a new form of the class), opens it through the session with the caller
// as its owner, links its sources to the caller's source and, in run mode, starts the
// modification on the form's source of the class (with the initial values for a new
// object). A modal call disables the calling form until the opened one closes.
//
// Finishing runs deferred, as messages of the caller to itself on the application's
// loop-back transport: when the opened form's source goes, command 1 carries whether a
// modification was applied; the caller then reports it and makes the kept object the
// current one of its list. When the opened form closes, the calling form is enabled
// again and, with the refresh-after flag, command 2 re-queries the calling form's
// sources. A message that arrives after the caller was freed finds no channel and is
// dropped, so no deferred step ever reaches a freed caller.
//
// Invariants:
// - The opened form, the calling form and the opened form's source are weak references:
//   each is forgotten when it goes.
// - The opened form's control is enabled again after Execute, also when it fails.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "session/core/SC_Core.h"

namespace zn {

class TAtomValue;
class TClDataSource;
class TClientSession;
class TCustomDataSource;
class TCustomScenarioEntity;
class TFormLoadOptions;
class TOMAttrAddr;
class TOMDObjAddr;
class TOMFormAddr;
class TOMGlobal;
class TOMType;
class TOMTypeAddr;
class TScenarioEntity;
class TTransportConnection;

// The kinds of a call.
enum : uint8_t { mfcCreate = 0, mfcModify = 1 };

// The long job that runs while a form opens.
inline constexpr std::string_view kOpenFormJobId = "D02E8AA1F47D412C89AC895719EC1A09";
// The caller's messages to itself: the finish (child 1 the applied flag) and the
// re-query of the calling form after the opened one closed.
inline constexpr int32_t kCallerMsgFinished = 1;
inline constexpr int32_t kCallerMsgRefresh = 2;

// One attribute value to set on a newly created object.
class TChangeValueRec : public TObject {
  ZN_CLASS(TChangeValueRec, TObject)

 public:
  TChangeValueRec(std::unique_ptr<TAtomValue> value, std::unique_ptr<TOMAttrAddr> attrAddr);
  ~TChangeValueRec() override;

  std::unique_ptr<TAtomValue> Value;
  std::unique_ptr<TOMAttrAddr> AttrAddr;
};

// The successor dialog of the designer: offers the candidate classes (at least two) at
// the anchor and answers the chosen one, nil when the user cancelled.
using TSubclassChooser = std::function<std::shared_ptr<TOMType>(
    TObject* anchor, TOMType& base, const std::vector<std::shared_ptr<TOMType>>& candidates)>;
// Installs the dialog (empty: none; a choice among several then ends like a cancel).
void SetSubclassChooser(TSubclassChooser chooser);

// The class of a new object: all descendants of the class (depth first, in the model's
// order) less those whose address is in the forbidden list; several are offered to the
// chooser (nil on cancel), exactly one is taken, none leaves the class itself.
std::shared_ptr<TOMType> ChooseSubclass(TObject* anchor, TOMType& type,
                                        const std::vector<std::unique_ptr<TOMTypeAddr>>& forbidden);

class TSCModalFormCaller : public TCoreComponent {
  ZN_CLASS(TSCModalFormCaller, TCoreComponent)

 public:
  explicit TSCModalFormCaller(TComponent* owner = nullptr);
  ~TSCModalFormCaller() override;

  // --- Set by the owner entity -----------------------------------------------------

  // The calling entity's source (not owned).
  TCustomDataSource* DataSource = nullptr;
  uint8_t Kind = mfcCreate;
  // The calling entity: its session and its calling form (not owned). Setting it opens
  // the caller's loop-back channel when the session's application has a transport.
  TScenarioEntity* Entity() const { return entity_; }
  void SetEntity(TScenarioEntity* entity);
  // Called with the caller and whether the opened form applied a modification.
  std::function<void(TSCModalFormCaller& caller, bool applied)> OnFinished;
  bool Modal = false;
  // Not owned; nil: the classes' default forms.
  TFormLoadOptions* LoadOptions = nullptr;
  // The control the form opens next to; nil: the calling entity's control.
  TObject* AnchorControl = nullptr;
  // Passed to the begin of a create modification.
  uint8_t CreateOption = 0;
  // After the opened form closes, every source of the calling form is re-queried.
  bool RefreshAfter = false;

  // Modify the object the path leads to from the current one; takes it over, freeing
  // the previous one (nil: none).
  void SetPath(std::unique_ptr<TOMAttrAddr> path);
  const TOMAttrAddr* Path() const { return path_.get(); }
  void AddInitialValue(std::unique_ptr<TChangeValueRec> value);
  int32_t InitialValueCount() const { return static_cast<int32_t>(initialValues_.size()); }

  // --- Calls -----------------------------------------------------------------------

  // Opens the form (see the head of the file). A cancelled subclass choice ends it with
  // the silent abort.
  void Execute();
  // The form Execute would open, without offering a subclass choice; nil when no class
  // can be determined.
  std::unique_ptr<TOMFormAddr> GetFormAddress();
  // Nil when there is no class (or the choice was cancelled).
  std::shared_ptr<TOMType> DetermineClass(bool allowChoice);
  // Never nil: "Форма не назначена и не найдено ни одной доступной у класса" when the
  // class has no form for the purpose.
  std::unique_ptr<TOMFormAddr> DetermineForm(TOMType& type);

  // --- State -----------------------------------------------------------------------

  TCustomScenarioEntity* OpenedForm() const { return opened_; }
  bool Applied() const { return applied_; }
  // The current object of the opened form's source when it went; nil before.
  const TOMDObjAddr* ObjectAddr() const { return objectAddr_.get(); }
  TTransportConnection* LoopBackChannel() const { return channel_.get(); }

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  TClientSession& RequireSession() const;
  TOMGlobal& Global() const;
  void OpenLoopBack();
  // Step 9 of Execute: the modification on the opened form's source.
  void StartRun(TClientSession& session, TOMType& type);
  void StartModification(TClDataSource& source, TOMType& type);
  void DisableCallingForm();
  void FocusFirstEditStop();
  void HandleMessage(int32_t command, TObjMaker& params);
  void Finished(bool applied);
  void RefreshCallingForm();
  void ForgetFormSource();

  // Signals of the opened form's source and of the opened form.
  void SourceModified(TObject* sender, intptr_t applied);
  void SourceGoing(TObject* sender, intptr_t param);
  void FormClosed(TObject* sender, intptr_t param);

  TScenarioEntity* entity_ = nullptr;           // not owned
  TCustomScenarioEntity* opened_ = nullptr;     // not owned (its owner is the caller)
  TCustomScenarioEntity* callingForm_ = nullptr;  // disabled by a modal call; not owned
  TClDataSource* formSource_ = nullptr;         // the modified source; not owned
  bool applied_ = false;
  std::unique_ptr<TOMDObjAddr> objectAddr_;
  std::unique_ptr<TOMAttrAddr> path_;
  std::vector<std::unique_ptr<TChangeValueRec>> initialValues_;
  std::unique_ptr<TTransportConnection> channel_;
};

}  // namespace zn
