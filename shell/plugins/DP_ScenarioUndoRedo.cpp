/*
 * Takes snapshots of the form being designed and moves the form back and forth through them. The
 * plug-in's timer, the session's signals and its own undo and redo lead to TakeSnapshot, which
 * saves the form's tree, compares digests and hands a changed tree to that form's list; the list
 * writes it to the store and keeps the caption and digest in memory. Undo, redo and the list
 * dialog go the other way, reading a slot from the store and loading it into the form. They share
 * one TFormSnaps object, created when a designer session starts, so its users check for null
 * first.
 */
#include "shell/plugins/DP_ScenarioUndoRedo.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <set>
#include <utility>

#include "controls/forms/ZnForms.h"
#include "controls/lists/ZnAction.h"
#include "controls/lists/ZnTree.h"
#include "controls/lists/ZnTreeCtrl.h"
#include "controls/platform/Actions.h"
#include "controls/platform/Timers.h"
#include "foundation/AppConfig.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Helpers.h"
#include "foundation/LongJobs.h"
#include "foundation/MD5.h"
#include "foundation/ObjectMaker.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Streams.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/platform/StructuredStorage.h"
#include "session/client/ClientSession.h"
#include "session/transport/AppSignals.h"
#include "shell/DP_ScenarioCommon.h"
#include "shell/core/SC_ScenarioEntity.h"

namespace zn {

namespace {

// The plug-ins alive, so that a deferred call whose plug-in went does nothing.
std::set<TScenarioUndoPlugin*>& LivePlugins() {
  static std::set<TScenarioUndoPlugin*> plugins;
  return plugins;
}

// The pointer is looked up in the set before it is used, because the plug-in may have been
// destroyed between the posting and this call. The cast itself reads nothing from the object.
void DeferredUndo(TObject* self, TObject*, intptr_t) {
  auto* plugin = static_cast<TScenarioUndoPlugin*>(self);
  if (LivePlugins().contains(plugin)) plugin->Undo();
}

void DeferredRedo(TObject* self, TObject*, intptr_t) {
  auto* plugin = static_cast<TScenarioUndoPlugin*>(self);
  if (LivePlugins().contains(plugin)) plugin->Redo();
}

// For Config "Main", Idt 7, a Guid G, item "res" and index 2 the path is "\Main\7\G\res\2".
std::string SlotPath(const TFSFormAddr& key, std::string_view item, int32_t index) {
  return TFormSnapGPSSStore::ItemPath(key, item) + "\\" + IntToStr(index);
}

}  // namespace

// --- TFormSnapGPSSStore --------------------------------------------------------------

TFormSnapGPSSStore::TFormSnapGPSSStore(std::string_view fileName)
    : storage_(std::make_unique<TStructuredStorage>(fileName)) {}

TFormSnapGPSSStore::~TFormSnapGPSSStore() = default;

std::string TFormSnapGPSSStore::ItemPath(const TFSFormAddr& key, std::string_view item) {
  return "\\" + key.Config + "\\" + IntToStr(key.Idt) + "\\" + key.Guid + "\\" + std::string(item);
}

// A missing item and an empty one both give null, which the count and current readers turn into 0,
// so a form without stored history starts with an empty list. The stream is rewound after the
// write because loading starts at the current position.
TCellPtr TFormSnapGPSSStore::ReadItem(const std::string& path) {
  std::optional<std::vector<uint8_t>> bytes = storage_->ReadFile(path);
  if (!bytes || bytes->empty()) return nullptr;
  TMemoryStream stream;
  stream.Write(bytes->data(), static_cast<int64_t>(bytes->size()));
  stream.SetPosition(0);
  return TCellPtr(CellLoadFromStream(stream));
}

void TFormSnapGPSSStore::WriteItem(const std::string& path, PCell cell) {
  TMemoryStream stream;
  CellSaveToStream(cell, stream);
  storage_->WriteFile(path, stream.Memory(), stream.Size());
}

int32_t TFormSnapGPSSStore::GetCount(const TFSFormAddr& key) {
  TCellPtr cell = ReadItem(ItemPath(key, "count"));
  return cell ? CellToInt(cell.get()) : 0;
}

void TFormSnapGPSSStore::SetCount(const TFSFormAddr& key, int32_t count) {
  TCellPtr cell(IntToCell(count));
  WriteItem(ItemPath(key, "count"), cell.get());
}

int32_t TFormSnapGPSSStore::GetCurrent(const TFSFormAddr& key) {
  TCellPtr cell = ReadItem(ItemPath(key, "current"));
  return cell ? CellToInt(cell.get()) : 0;
}

void TFormSnapGPSSStore::SetCurrent(const TFSFormAddr& key, int32_t current) {
  TCellPtr cell(IntToCell(current));
  WriteItem(ItemPath(key, "current"), cell.get());
}

TCellPtr TFormSnapGPSSStore::ReadDescr(const TFSFormAddr& key, int32_t index) {
  return ReadItem(SlotPath(key, "descr", index));
}

void TFormSnapGPSSStore::WriteDescr(const TFSFormAddr& key, int32_t index, PCell descr) {
  WriteItem(SlotPath(key, "descr", index), descr);
}

TCellPtr TFormSnapGPSSStore::ReadRes(const TFSFormAddr& key, int32_t index) {
  return ReadItem(SlotPath(key, "res", index));
}

void TFormSnapGPSSStore::WriteRes(const TFSFormAddr& key, int32_t index, PCell res) {
  WriteItem(SlotPath(key, "res", index), res);
}

// --- TFormUndoSnap -------------------------------------------------------------------

TFormUndoSnap::TFormUndoSnap(std::string caption, TCellPtr data)
    : caption_(std::move(caption)), data_(std::move(data)) {
  // Computed once, while the data is at hand, and kept after DropData, so later comparisons need
  // no read from the store. A snapshot built from its caption alone keeps the all-zero digest,
  // which TakeSnapshot takes to mean "not known".
  if (data_) digest_ = MD5Buffer(data_.get(), CellGetSize(data_.get()));
}

TFormUndoSnap::TFormUndoSnap(std::string caption) : caption_(std::move(caption)) {}

// The returned pointer belongs to the snapshot and is valid until DropData or destruction. Loading
// does not fill in the digest.
PCell TFormUndoSnap::Data() {
  if (!data_ && Loader) data_ = Loader(*this);
  return data_.get();
}

// --- TFormSnapList -------------------------------------------------------------------

TFormSnapList::TFormSnapList(TFSFormAddr key, TFormSnapStoreCustom& store)
    : key_(std::move(key)), store_(store) {
  current_ = store_.GetCurrent(key_);
  const int32_t count = store_.GetCount(key_);
  // The slots start as null pointers; Get fills one when it is first asked for. A negative stored
  // count becomes 0.
  slots_.resize(static_cast<size_t>(std::max(count, 0)));
  // Must follow the resize, as the upper limit is the slot count: a stored current of 5 with 3
  // slots becomes 3. This keeps 0 <= current <= Count, which Add and CurrentSnap build on.
  current_ = std::clamp(current_, 0, Count());
}

// The store is held by reference and must outlive the list. Exceptions are caught here because one
// leaving a destructor would end the program.
TFormSnapList::~TFormSnapList() {
  try {
    store_.SetCurrent(key_, current_);
    store_.SetCount(key_, Count());
  } catch (const std::exception&) {
    // The history ends with the session; a failed write loses nothing that is needed.
  }
}

void TFormSnapList::Add(std::unique_ptr<TFormUndoSnap> snap) {
  // When current equals the count there is no slot to write into yet, so one is added; after an
  // undo the slot exists and its snapshot is replaced.
  if (static_cast<int32_t>(slots_.size()) <= current_) slots_.resize(static_cast<size_t>(current_) + 1);
  TFormUndoSnap& placed = *snap;
  // The loader captures this list's address. That holds because the list cannot be copied and
  // TFormSnaps keeps it behind a unique_ptr, so growing the index does not move it.
  placed.Loader = [this](const TFormUndoSnap& s) { return Load(s); };
  slots_[static_cast<size_t>(current_)] = std::move(snap);
  auto descr = TObjMaker::CreateNew();
  descr->WriteStr(1, placed.Caption());
  TCellPtr descrCell(descr->ExtractObj(true));
  store_.WriteDescr(key_, current_, descrCell.get());
  if (PCell data = placed.Data()) store_.WriteRes(key_, current_, data);
  // Only after the write may the data go, since from here on Data() has to fetch it from the
  // store.
  placed.DropData();
  AppliedDigest = TDigest{};
  ++current_;
  // With current 2 and 5 slots, the new snapshot replaces slot 2, current becomes 3 and slots 3
  // and 4 are dropped. Their stored items are not removed here; later snapshots at the same index
  // are written to the same paths.
  slots_.resize(static_cast<size_t>(current_));
}

// An index outside the slots throws std::out_of_range. A missing description gives an empty
// caption, not a failure. The reference stays valid until the slot is replaced or cut by Add.
TFormUndoSnap& TFormSnapList::Get(int32_t i) {
  std::unique_ptr<TFormUndoSnap>& slot = slots_.at(static_cast<size_t>(i));
  if (!slot) {
    std::string caption;
    if (TCellPtr descr = store_.ReadDescr(key_, i)) {
      auto reader = TObjMaker::CreateOn(descr.get(), false);
      caption = reader->ReadStr(1);
    }
    slot = std::make_unique<TFormUndoSnap>(caption);
    slot->Loader = [this](const TFormUndoSnap& s) { return Load(s); };
  }
  return *slot;
}

TFormUndoSnap* TFormSnapList::CurrentSnap() {
  return current_ > 0 && current_ <= Count() ? &Get(current_ - 1) : nullptr;
}

// A snapshot does not know its own index, so it is found by address among the slots. One that is
// not in this list gets null.
TCellPtr TFormSnapList::Load(const TFormUndoSnap& snap) {
  for (size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].get() == &snap) return store_.ReadRes(key_, static_cast<int32_t>(i));
  return nullptr;
}

// --- TFormSnaps ----------------------------------------------------------------------

TFormSnaps::TFormSnaps(std::string fileName)
    : fileName_(std::move(fileName)), store_(std::make_unique<TFormSnapGPSSStore>(fileName_)) {}

// The histories write their counts before the store closes.
TFormSnaps::~TFormSnaps() { index_.clear(); }

// The history is created, and its counts read, on the first request for a key; later requests
// return the same object. If that construction throws, the entry stays null and the next call
// tries again.
TFormSnapList& TFormSnaps::ListFor(const TFSFormAddr& key) {
  std::unique_ptr<TFormSnapList>& list = index_[key.Config][key.Idt][key.Guid];
  if (!list) list = std::make_unique<TFormSnapList>(key, *store_);
  return *list;
}

// --- The storage file ----------------------------------------------------------------

bool UndoFileHeldByOther(const std::string& fileName) {
  // A file that cannot be opened, for example because it does not exist yet, counts as not held.
  const int fd = ::open(ToOsPath(fileName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The non-blocking request returns at once; only EWOULDBLOCK means that someone holds the lock,
  // and other errors count as free. flock treats separately opened descriptors as separate
  // holders, so a lock taken elsewhere in this same process is reported too.
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // closing gives back a lock this probe took
  return held;
}

std::string ResolveUndoFileName() {
  const TACValue& setting = AppConfigValue("common", "UndoFile");
  const std::string name = setting.IsMissing() || setting.Value.empty() ? "scenarioundo.stg" : setting.Value;
  std::string path = ExpandStartPath(name);
  if (UndoFileHeldByOther(path)) {
    const std::string extension = ExtractFileExt(path);
    // With process id 4321, "scenarioundo.stg" becomes "scenarioundo_4321.stg".
    path = path.substr(0, path.size() - extension.size()) + "_" + IntToStr(static_cast<int64_t>(::getpid())) +
           extension;
  }
  return path;
}

// --- TScenarioUndoPlugin -------------------------------------------------------------

TScenarioUndoPlugin::TScenarioUndoPlugin()
    : Caption("Undo/Redo в сценарии"_cp), Description("Отмена действий в сценарии"_cp), Category("Дизайн"_cp) {
  LivePlugins().insert(this);
  Clock = [] { return Now(); };
  undo_ = TDesignAction::Create(this, "UndoAction", "Отменить"_cp, "Отмена последнего действия пользователя"_cp,
                                "arrows\\reference", ShortCut('Z', kCtrlBit),
                                [this](TObject*) {
                                  // The click only posts the work, so the undo runs from the
                                  // message loop after this handler has returned. The plug-in's
                                  // pointer travels as the handler's self and is checked against
                                  // the live set on arrival.
                                  AppSignals().PostSignal(TSignalHandler{&DeferredUndo, this}, nullptr);
                                },
                                {});
  redo_ = TDesignAction::Create(this, "RedoAction", "Вернуть"_cp, "Возврат последнего действия пользователя"_cp,
                                "arrows\\place", ShortCut('Z', kCtrlBit | kShiftBit),
                                [this](TObject*) {
                                  AppSignals().PostSignal(TSignalHandler{&DeferredRedo, this}, nullptr);
                                },
                                {});
  showList_ = TDesignAction::Create(this, "ShowUndoListAction", "Список отмены"_cp,
                                    "Список действий для отмены"_cp, "scroll:arrows\\reference",
                                    ShortCut('U', kCtrlBit), [this](TObject*) { ShowUndoList(); }, {});
  undo_->FormKinds = 30;
  redo_->FormKinds = 30;
  showList_->FormKinds = 4;
  for (TDesignAction* action : {undo_, redo_, showList_}) action->SetCategory(Category);
  if (auto* host = dynamic_cast<TClientSessionHost*>(Application()))
    host->AddMainActions({undo_, redo_, showList_});
  timer_ = new TTimer(this);
  // Stays off until SessionStarted has opened a store for a designer.
  timer_->SetEnabled(false);
  timer_->SetInterval(kSnapshotInterval);
  timer_->SetOnTimer([this](TTimer&) {
    try {
      TakeSnapshot();
    } catch (const std::exception&) {
      ReportFailure(std::current_exception());
    }
  });
  UpdateActions();
}

TScenarioUndoPlugin::~TScenarioUndoPlugin() {
  // Comes first so that an undo or redo still waiting in the signal queue finds the plug-in gone.
  LivePlugins().erase(this);
  if (connected_ != nullptr) {
    connected_->FormOpenedSignal().DisconnectObject(this);
    connected_->EditModeSignal().DisconnectObject(this);
    connected_->RemoveFreeNotification(this);
  }
  snaps_.reset();
}

TClientSession* TScenarioUndoPlugin::Session() const {
  return Application() != nullptr ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
}

// Session() is null without an application or when its session is not a client session, so all of
// this also covers the time before and after a session.
bool TScenarioUndoPlugin::Active() const {
  TClientSession* session = Session();
  return session != nullptr && session->IsDesigner() && !session->RunMode();
}

void TScenarioUndoPlugin::UpdateActions() {
  const bool on = Active();
  for (TDesignAction* action : {undo_, redo_, showList_}) action->SetEnabled(on);
}

void TScenarioUndoPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  try {
    TClientSession* session = Session();
    // For other users snaps_ stays null and the timer off, which turns every operation here into a
    // no-op.
    if (session != nullptr && session->IsDesigner()) {
      const std::string file = ResolveUndoFileName();
      // Must happen before the store is opened: each list reads its counts from the file, so a
      // leftover one would bring back the histories of an earlier session.
      if (FileExists(file)) DeleteFile(file);
      snaps_ = std::make_unique<TFormSnaps>(file);
      session->FormOpenedSignal().Connect(SignalMethod<&TScenarioUndoPlugin::OnSessionSignal>(this));
      session->EditModeSignal().Connect(SignalMethod<&TScenarioUndoPlugin::OnEditMode>(this));
      connected_ = session;
      // Has the session announce its destruction, upon which Notification clears connected_;
      // otherwise SessionEnding or the destructor could disconnect from a freed object.
      session->FreeNotification(this);
      timer_->SetEnabled(true);
    }
  } catch (const std::exception&) {
    // Without its file the session runs without undo.
  }
  UpdateActions();
}

void TScenarioUndoPlugin::SessionEnding() {
  TCoreClientPlugin::SessionEnding();
  // The sources of snapshots are stopped first, then the store is closed and its file deleted, so
  // no snapshot is started against a store that is going away.
  timer_->SetEnabled(false);
  if (connected_ != nullptr) {
    connected_->FormOpenedSignal().DisconnectObject(this);
    connected_->EditModeSignal().DisconnectObject(this);
    connected_->RemoveFreeNotification(this);
    connected_ = nullptr;
  }
  try {
    std::string file;
    // Copied before the reset, because FileName returns a reference into the object being
    // destroyed. The reset also makes the lists write their counts, so the file can be deleted
    // only after it.
    if (snaps_) file = snaps_->FileName();
    snaps_.reset();
    if (!file.empty() && FileExists(file)) DeleteFile(file);
  } catch (const std::exception&) {
    // The file is left behind; the next designer session deletes it.
  }
  UpdateActions();
}

void TScenarioUndoPlugin::OnSessionSignal(TObject*, intptr_t) {
  try {
    TakeSnapshot();
  } catch (const std::exception&) {
    ReportFailure(std::current_exception());
  }
}

void TScenarioUndoPlugin::ReportFailure(std::exception_ptr error) {
  if (Application() != nullptr) Application()->HandleException(error);
}

void TScenarioUndoPlugin::Notification(TComponent* component, TComponentOperation operation) {
  TCoreClientPlugin::Notification(component, operation);
  if (operation == opRemove && component == connected_) connected_ = nullptr;
}

// TakeSnapshot checks the mode itself, so a switch that leaves the session in run mode adds
// nothing, while one into design mode records the form's starting state.
void TScenarioUndoPlugin::OnEditMode(TObject* sender, intptr_t param) {
  UpdateActions();
  OnSessionSignal(sender, param);
}

TCustomFormEntity* TScenarioUndoPlugin::EditedForm() const {
  TZnFormManager* forms = FormManager();
  if (forms == nullptr || forms->GetCount() == 0) return nullptr;
  auto* entity = dynamic_cast<TCustomFormEntity*>(TCustomScenarioEntity::FindEntityByControl(forms->GetForm(0)));
  if (entity == nullptr || !TOMAddr::IsValid(entity->FormAddr())) return nullptr;
  return entity;
}

// The form's address is dereferenced unchecked, so it must be valid, as EditedForm ensures. The
// resource name is part of the key: a form whose name changes gets a separate history.
TFSFormAddr TScenarioUndoPlugin::KeyOf(TCustomFormEntity& form) {
  TFSFormAddr key;
  key.Idt = form.FormAddr()->IDT;
  key.Guid = GUIDToHex(form.FormAddr()->GUID);
  key.Config = form.ResourceName();
  return key;
}

// Runs on every timer tick and before each undo and redo, so an unchanged form is the usual case.
// The whole form is saved each time, and the comparisons then decide whether the result is kept.
bool TScenarioUndoPlugin::TakeSnapshot() {
  TClientSession* session = Session();
  if (!snaps_ || !Active()) return false;
  TCustomFormEntity* form = EditedForm();
  if (form == nullptr) return false;
  const std::string caption = FormatDateTime(FormatSettings().LongTimeFormat, Clock());
  auto snap = std::make_unique<TFormUndoSnap>(caption, SaveForm(*form, *session));
  TFormSnapList& list = snaps_->ListFor(KeyOf(*form));
  if (TFormUndoSnap* last = list.CurrentSnap(); last != nullptr && last->Digest() == snap->Digest())
    return false;
  // Covers the form just after an undo, redo or jump, whose saved bytes may differ from the slot
  // it came from. Without this the next tick would add a snapshot and cut the redo tail though
  // nothing was edited. The zero test skips the check when no digest has been noted.
  if (list.AppliedDigest != TDigest{} && list.AppliedDigest == snap->Digest()) return false;
  // A snapshot read back from the store knows no digest yet: its bytes are compared.
  if (TFormUndoSnap* last = list.CurrentSnap(); last != nullptr && last->Digest() == TDigest{}) {
    // When the stored data cannot be found there is nothing to compare with, and the new snapshot
    // is added.
    if (PCell data = last->Data()) {
      const bool same = MD5Buffer(data, CellGetSize(data)) == snap->Digest();
      last->DropData();
      if (same) return false;
    }
  }
  list.Add(std::move(snap));
  return true;
}

TCellPtr TScenarioUndoPlugin::SaveForm(TCustomFormEntity& form, TClientSession& session) {
  auto tree = TObjMaker::CreateNew();
  session.SaveEntityTree(*tree, form, 0);
  return TCellPtr(tree->ExtractObj(true));
}

void TScenarioUndoPlugin::ApplySlot(TCustomFormEntity& form, TFormSnapList& list, int32_t index,
                                    TClientSession& session) {
  TFormUndoSnap& snap = list.Get(index);
  // Reads the data into memory, where ApplySnapshot finds it again without a second read. A slot
  // without data leaves both the form and current as they were.
  if (snap.Data() == nullptr) return;
  ApplySnapshot(form, snap, session);
  snap.DropData();
  // Moves the position only; the slot count is untouched, so later snapshots remain available for
  // redo.
  list.SetCurrent(index + 1);
  // Saved again after loading, since the digest has to describe the form as the next TakeSnapshot
  // will see it.
  TCellPtr applied = SaveForm(form, session);
  list.AppliedDigest = MD5Buffer(applied.get(), CellGetSize(applied.get()));
}

void TScenarioUndoPlugin::ApplySnapshot(TCustomFormEntity& form, TFormUndoSnap& snap, TClientSession& session) {
  PCell data = snap.Data();
  if (data == nullptr) return;
  // The tree is built on a copy, not on the cell that the snapshot owns.
  auto tree = TObjMaker::CreateOn(CellObjCopy(data), true);
  // The form entity itself stays and only its children are replaced, so the callers' references to
  // it, and the list dialog that it owns, remain usable.
  form.FreeChildren();
  bool failed = false;
  session.LoadEntityTree(*tree, &form, failed, 0, form.Owner(), form.OwnerEntity());
  if (failed) form.SetLoadErrors(true);
}

void TScenarioUndoPlugin::Undo() {
  try {
    TClientSession* session = Session();
    if (!snaps_ || !Active()) return;
    TCustomFormEntity* form = EditedForm();
    if (form == nullptr) return;
    TLongJob job(kUndoJobId, "Отмена последнего действия пользователя"_cp, ljkUnknown, 0, 0);
    // Records edits made since the last tick, so that undo steps back from what is on screen. With
    // current 3 and a new edit, current becomes 4, slot 2 is applied and current ends at 3;
    // without an edit slot 1 is applied and current ends at 2.
    TakeSnapshot();
    TFormSnapList& list = snaps_->ListFor(KeyOf(*form));
    // Slot 0 is the oldest state, so with current at 1 there is nothing earlier to return to.
    if (list.Current() > 1) ApplySlot(*form, list, list.Current() - 2, *session);
  } catch (const std::exception&) {
    // An undo that fails leaves the form as it is.
  }
}

void TScenarioUndoPlugin::Redo() {
  try {
    TClientSession* session = Session();
    if (!snaps_ || !Active()) return;
    TCustomFormEntity* form = EditedForm();
    if (form == nullptr) return;
    TLongJob job(kRedoJobId, "Возврат последнего действия пользователя"_cp, ljkUnknown, 0, 0);
    // If the form was edited after the undo, this snapshot cuts the tail, current equals the count
    // and the redo does nothing. Otherwise, with current 2 of 4, slot 2 is applied and current
    // becomes 3.
    TakeSnapshot();
    TFormSnapList& list = snaps_->ListFor(KeyOf(*form));
    if (list.Current() < list.Count()) ApplySlot(*form, list, list.Current(), *session);
  } catch (const std::exception&) {
    // A redo that fails leaves the form as it is.
  }
}

// Unlike Undo and Redo it catches nothing, so a failed load reaches the caller. An index outside
// the history is ignored, which covers a list item whose snapshot has since been cut.
void TScenarioUndoPlugin::GoToSnapshot(TCustomFormEntity& form, int32_t index) {
  TClientSession* session = Session();
  if (!snaps_ || session == nullptr) return;
  TFormSnapList& list = snaps_->ListFor(KeyOf(form));
  if (index < 0 || index >= list.Count()) return;
  TLongJob job(kSnapJobId, "Загрузка снимка"_cp, ljkUnknown, 0, 0);
  ApplySlot(form, list, index, *session);
}

TSnapListDialog* TScenarioUndoPlugin::ShowUndoList() {
  if (!snaps_ || !Active()) return nullptr;
  TCustomFormEntity* form = EditedForm();
  if (form == nullptr) return nullptr;
  // Owned by the form entity, so the dialog goes when the form does and its form pointer does not
  // outlive the form.
  auto* dialog = new TSnapListDialog(*this, *form, form);
  TZnFormManager* forms = FormManager();
  TZnCustomForm* window = forms != nullptr && forms->GetCount() > 0 ? forms->GetForm(0) : nullptr;
  if (window != nullptr && window->Parent() != nullptr) {
    dialog->SetParent(window->Parent());
  } else {
    AttachToMainForm(*dialog);
  }
  if (window != nullptr) dialog->SetPlaceAction(window);
  dialog->Show();
  return dialog;
}

// --- TSnapListDialog -----------------------------------------------------------------

TSnapListDialog::TSnapListDialog(TScenarioUndoPlugin& plugin, TCustomFormEntity& form, TComponent* owner)
    : TZnCustomListDialog(owner), plugin_(plugin), form_(&form) {
  GetCaption()->SetText("Список отмены"_cp);
  GetIcon()->SetImageName("scroll:arrows\\reference");
  SetButtons(0);
  SetBounds(Left(), Top(), 200, 300);
  ToolBar().SetVisible(false);
  List().SetListStyle();
  List().SetStripedRows(true);
  goAction_ = TZnAction::CreateInCategory(this, "", "Перейти к снимку"_cp, "Перейти к снимку"_cp, "execution",
                                          [this](TObject*) { GoToSelected(); });
  List().DblClickAction = goAction_;
  List().OnSelectionChange = [this](TZnCustomTree&) { UpdateGoAction(); };
  timer_ = new TTimer(this);
  timer_->SetInterval(kSnapListInterval);
  // Snapshots are added without telling the dialog, so it polls the history to show new ones and a
  // moved current position.
  timer_->SetOnTimer([this](TTimer&) { ReadHistory(); });
  UpdateGoAction();
}

TSnapListDialog::~TSnapListDialog() {
  MarkDestroying();
  // Both handlers lead back into this object, so they are taken off before the base class and the
  // owned components are torn down.
  List().OnSelectionChange = nullptr;
  List().DblClickAction = nullptr;
}

void TSnapListDialog::LoadControls() {
  TZnCustomListDialog::LoadControls();
  // The items must exist before the checked one can be looked up and selected.
  ReadHistory();
  const int32_t checked = CheckedIndex();
  if (checked >= 0) List().SetSelected(List().Items().GetItem(checked));
  SetFocusedControl(&List());
}

void TSnapListDialog::ReadHistory() {
  TFormSnaps* snaps = plugin_.Snaps();
  if (snaps == nullptr || form_ == nullptr) return;
  TFormSnapList& history = snaps->ListFor(TScenarioUndoPlugin::KeyOf(*form_));
  TZnTree& list = List();
  // Setting the check marks below raises the same OnChange as a user's click. Without this flag
  // each refresh could apply a snapshot to the form.
  filling_ = true;
  list.BeginUpdate();
  TZnTreeItemList& items = list.Items();
  while (items.Count() > history.Count()) items.Delete(items.Count() - 1);
  // Items are reused from one refresh to the next, and only the difference in number is added or
  // deleted at the end.
  while (items.Count() < history.Count()) {
    auto* item = CreateTreeItem<TZnRadioItem>(&list);
    item->OnChange = [this](TZnCustomLogicItem& changed) {
      if (filling_ || !changed.Checked()) return;
      // The index is asked for at the time of the click, so the handler needs no stored position.
      GoToSnapshot(changed.GetIndex());
    };
  }
  for (int32_t i = 0; i < history.Count(); ++i) {
    auto* item = dynamic_cast<TZnRadioItem*>(items.GetItem(i));
    if (item == nullptr) continue;
    item->GetText().SetText(history.Get(i).Caption());
    // With current 3 item 2 is checked; with current 0 no index matches and none is.
    item->SetChecked(i == history.Current() - 1);
  }
  list.EndUpdate();
  filling_ = false;
}

int32_t TSnapListDialog::CheckedIndex() const {
  TZnTreeItemList& items = List().Items();
  for (int32_t i = 0; i < items.Count(); ++i)
    if (auto* item = dynamic_cast<TZnRadioItem*>(items.GetItem(i)); item != nullptr && item->Checked()) return i;
  return -1;
}

void TSnapListDialog::GoToSnapshot(int32_t index) {
  if (form_ == nullptr) return;
  plugin_.GoToSnapshot(*form_, index);
  // Refreshes at once instead of waiting for the timer. If the snapshot could not be applied, this
  // also puts the mark back on the actual current one.
  ReadHistory();
}

void TSnapListDialog::GoToSelected() {
  TZnCustomTreeItem* selected = List().GetSelected();
  if (selected != nullptr) GoToSnapshot(selected->GetIndex());
}

void TSnapListDialog::UpdateGoAction() { goAction_->SetEnabled(List().GetSelected() != nullptr); }

void RegisterScenarioUndo() {
  for (auto [registry, cls] : {std::pair{&GetPluginClasses(), &TScenarioUndoPlugin::StaticClass()},
                               std::pair{&GetActionMapperClasses(), &TScenarioUndoActionMapper::StaticClass()}}) {
    bool known = false;
    // Classes are compared by address, so calling this again registers nothing twice.
    for (int32_t i = 0; i < registry->GetCount(); ++i) known = known || &registry->GetItem(i) == cls;
    if (!known) registry->RegisterClass(*cls);
  }
}

}  // namespace zn
