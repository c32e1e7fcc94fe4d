// Undo and redo of form edits: while a designer edits a form in design mode, whole-form
// snapshots (the saved entity tree) are kept in a structured storage file that lives as
// long as the session, so that edits can be undone, redone, or the form taken back to any
// snapshot from a list.
//
// History of one form (TFormSnapList), keyed by the form's type, GUID and configuration
// name: `current` counts the snapshots up to the one that shows the form's present state
// (0: none). Adding a snapshot puts it at slot `current`, increments `current` and cuts
// the slots there, so a change after an undo forgets the redo tail. Undo applies slot
// `current` - 2, redo slot `current`. A snapshot equal (by MD5 of its bytes) to the
// current one is not added.
//
// Storage items, with P = "\<configuration>\<IDT>\<GUID as 32 hex>\":
//   P count, P current   INT cells
//   P descr\<i>          a node whose child 1 is the caption (the time taken)
//   P res\<i>            the packed entity tree
// Snapshot data stays in memory only while it is written or after it was applied.
//
// The storage file is common\UndoFile ("scenarioundo.stg" in the start folder). A file of
// that name that another running program holds (its storage lock) is left alone: this
// session then uses "<name>_<process id>" with the same extension.
//
// Main thread only: the timer, the session's signals and the deferred undo and redo run
// in the message loop. Undo, redo, session start and end swallow every failure.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/forms/ZnPropPanels.h"
#include "foundation/Cells.h"
#include "foundation/platform/Rtti.h"
#include "foundation/platform/Types.h"
#include "session/client/DesignContext.h"
#include "session/core/SC_Plugins.h"

namespace zn {

class TClientSession;
class TCustomFormEntity;
class TDesignAction;
class TStructuredStorage;
class TTimer;
class TZnAction;

inline constexpr std::string_view kUndoJobId = "409E3D1A72CC4BD19E81D2AB9634B70C";
inline constexpr std::string_view kRedoJobId = "9B809F6556B9414DB5F224D20AD499E3";
inline constexpr std::string_view kSnapJobId = "9677F339667B4406BA3E6C43CEFBE511";
inline constexpr uint32_t kSnapshotInterval = 5000;
inline constexpr uint32_t kSnapListInterval = 1000;

// The key of one form's history.
struct TFSFormAddr {
  int32_t Idt = 0;
  std::string Guid;  // 32 hexadecimal digits
  std::string Config;
};

// The eight operations of a snapshot store; reads answer nil for a missing item.
class TFormSnapStoreCustom {
 public:
  virtual ~TFormSnapStoreCustom() = default;
  virtual int32_t GetCount(const TFSFormAddr& key) = 0;
  virtual void SetCount(const TFSFormAddr& key, int32_t count) = 0;
  virtual int32_t GetCurrent(const TFSFormAddr& key) = 0;
  virtual void SetCurrent(const TFSFormAddr& key, int32_t current) = 0;
  virtual TCellPtr ReadDescr(const TFSFormAddr& key, int32_t index) = 0;
  virtual void WriteDescr(const TFSFormAddr& key, int32_t index, PCell descr) = 0;
  virtual TCellPtr ReadRes(const TFSFormAddr& key, int32_t index) = 0;
  virtual void WriteRes(const TFSFormAddr& key, int32_t index, PCell res) = 0;
};

// The store in a structured storage file, each item one whole cell.
class TFormSnapGPSSStore : public TFormSnapStoreCustom {
 public:
  explicit TFormSnapGPSSStore(std::string_view fileName);
  ~TFormSnapGPSSStore() override;

  static std::string ItemPath(const TFSFormAddr& key, std::string_view item);

  int32_t GetCount(const TFSFormAddr& key) override;
  void SetCount(const TFSFormAddr& key, int32_t count) override;
  int32_t GetCurrent(const TFSFormAddr& key) override;
  void SetCurrent(const TFSFormAddr& key, int32_t current) override;
  TCellPtr ReadDescr(const TFSFormAddr& key, int32_t index) override;
  void WriteDescr(const TFSFormAddr& key, int32_t index, PCell descr) override;
  TCellPtr ReadRes(const TFSFormAddr& key, int32_t index) override;
  void WriteRes(const TFSFormAddr& key, int32_t index, PCell res) override;

 private:
  TCellPtr ReadItem(const std::string& path);
  void WriteItem(const std::string& path, PCell cell);

  std::unique_ptr<TStructuredStorage> storage_;
};

class TFormSnapList;

// One snapshot: its caption, its data while in memory, the digest of the data.
class TFormUndoSnap {
 public:
  TFormUndoSnap(std::string caption, TCellPtr data);
  // A snapshot known by its caption only; its data comes from the loader.
  explicit TFormUndoSnap(std::string caption);

  const std::string& Caption() const { return caption_; }
  const TDigest& Digest() const { return digest_; }
  // The data, read through the loader when not in memory; nil when there is none.
  PCell Data();
  void DropData() { data_.reset(); }
  bool HasData() const { return data_ != nullptr; }

  std::function<TCellPtr(const TFormUndoSnap&)> Loader;

 private:
  std::string caption_;
  TCellPtr data_;
  TDigest digest_{};
};

// The history of one form.
class TFormSnapList {
 public:
  // Reads current and the slot count from the store.
  TFormSnapList(TFSFormAddr key, TFormSnapStoreCustom& store);
  // Writes current and the slot count back; failures are ignored.
  ~TFormSnapList();
  TFormSnapList(const TFormSnapList&) = delete;
  TFormSnapList& operator=(const TFormSnapList&) = delete;

  const TFSFormAddr& Key() const { return key_; }
  int32_t Current() const { return current_; }
  void SetCurrent(int32_t current) { current_ = current; }
  int32_t Count() const { return static_cast<int32_t>(slots_.size()); }

  // Into slot current, written to the store; the redo tail goes.
  void Add(std::unique_ptr<TFormUndoSnap> snap);
  // Slot i (0-based), read from the store's description when empty.
  TFormUndoSnap& Get(int32_t i);
  // Slot current - 1; nil when current is 0.
  TFormUndoSnap* CurrentSnap();

  // The digest of the form as saved right after a snapshot was applied to it. Loading
  // renumbers some values (the edit order of children), so the applied form may save
  // other bytes than the snapshot while being the same form; such a save is no change.
  // An added snapshot clears it.
  TDigest AppliedDigest{};

 private:
  TCellPtr Load(const TFormUndoSnap& snap);

  TFSFormAddr key_;
  TFormSnapStoreCustom& store_;
  int32_t current_ = 0;
  std::vector<std::unique_ptr<TFormUndoSnap>> slots_;
};

// Every history of a session, by configuration name, IDT and GUID.
class TFormSnaps {
 public:
  explicit TFormSnaps(std::string fileName);
  ~TFormSnaps();

  const std::string& FileName() const { return fileName_; }
  TFormSnapList& ListFor(const TFSFormAddr& key);
  TFormSnapStoreCustom& Store() const { return *store_; }

 private:
  std::string fileName_;
  std::unique_ptr<TFormSnapGPSSStore> store_;
  std::map<std::string, std::map<int32_t, std::map<std::string, std::unique_ptr<TFormSnapList>>>> index_;
};

// The storage file of this session: common\UndoFile against the start folder, or its
// "_<process id>" twin when another program holds the file.
std::string ResolveUndoFileName();
// Whether another open storage holds the file's lock.
bool UndoFileHeldByOther(const std::string& fileName);

class TScenarioUndoPlugin;

// "Список отмены": one radio item per snapshot of the edited form.
class TSnapListDialog : public TZnCustomListDialog {
  ZN_CLASS(TSnapListDialog, TZnCustomListDialog)

 public:
  TSnapListDialog(TScenarioUndoPlugin& plugin, TCustomFormEntity& form, TComponent* owner);
  ~TSnapListDialog() override;

  void LoadControls() override;
  // The list made to match the history: items, texts, the checked one.
  void ReadHistory();
  // Applies snapshot i; current becomes i + 1.
  void GoToSnapshot(int32_t index);
  TTimer& Timer() const { return *timer_; }
  TZnAction& GoAction() const { return *goAction_; }
  int32_t CheckedIndex() const;

 private:
  void GoToSelected();
  void UpdateGoAction();

  TScenarioUndoPlugin& plugin_;
  TCustomFormEntity* form_;  // not owned; the dialog is owned by it
  TTimer* timer_ = nullptr;
  TZnAction* goAction_ = nullptr;
  bool filling_ = false;
};

class TScenarioUndoPlugin : public TCoreClientPlugin {
  ZN_CLASS(TScenarioUndoPlugin, TCoreClientPlugin)

 public:
  TScenarioUndoPlugin();
  ~TScenarioUndoPlugin() override;

  const std::string Caption;
  const std::string Description;
  const std::string Category;
  const std::string ImageName = "arrows\\reference";

  TDesignAction& UndoAction() const { return *undo_; }
  TDesignAction& RedoAction() const { return *redo_; }
  TDesignAction& ShowListAction() const { return *showList_; }
  TTimer& Timer() const { return *timer_; }
  TFormSnaps* Snaps() const { return snaps_.get(); }

  void SessionStarted() override;
  void SessionEnding() override;

  // The form being edited: the most recently activated form window whose entity is a
  // form entity with a valid form address; nil when none.
  TCustomFormEntity* EditedForm() const;
  static TFSFormAddr KeyOf(TCustomFormEntity& form);
  // Outside run mode, of the edited form; true when one was added.
  bool TakeSnapshot();
  // The deferred operations, run at once.
  void Undo();
  void Redo();
  // Snapshot i into the form (current becomes i + 1), without a snapshot first.
  void GoToSnapshot(TCustomFormEntity& form, int32_t index);
  TSnapListDialog* ShowUndoList();
  // Replaces the form's children by the snapshot's tree; a load with errors marks the
  // form so that closing asks before saving.
  static void ApplySnapshot(TCustomFormEntity& form, TFormUndoSnap& snap, TClientSession& session);
  // The form's entity tree, saved and packed.
  static TCellPtr SaveForm(TCustomFormEntity& form, TClientSession& session);
  void UpdateActions();

  // The snapshot's caption: the current local time in the long time format.
  std::function<double()> Clock;

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  TClientSession* Session() const;
  bool Active() const;
  // A failed snapshot of the timer or a signal goes to the application's error path.
  void ReportFailure(std::exception_ptr error);
  void OnSessionSignal(TObject* sender, intptr_t param);
  void OnEditMode(TObject* sender, intptr_t param);
  // Applies slot index of the form's history and makes current index + 1.
  void ApplySlot(TCustomFormEntity& form, TFormSnapList& list, int32_t index, TClientSession& session);

  TDesignAction* undo_ = nullptr;  // owned as components
  TDesignAction* redo_ = nullptr;
  TDesignAction* showList_ = nullptr;
  TTimer* timer_ = nullptr;
  std::unique_ptr<TFormSnaps> snaps_;
  TClientSession* connected_ = nullptr;  // the session whose signals are connected
};

// Adds nothing to the base mapper: the three actions live in the main panel's
// application-wide actions, not in the session's context list, so no selection hides them.
class TScenarioUndoActionMapper : public TCustomActionMapper {
  ZN_CLASS(TScenarioUndoActionMapper, TCustomActionMapper)
};

// The unit's start-up: the plug-in and the mapper in their registries (once).
void RegisterScenarioUndo();

}  // namespace zn
