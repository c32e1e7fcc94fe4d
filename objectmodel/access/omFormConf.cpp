/*
 * Keeps form entries in structured storage files and the configurations that own them in a tree in
 * memory. The manager resolves a GUID to a node of the tree and passes the call, with that node's
 * own GUID, to the store the node points at; the store builds a path from it and moves one whole
 * cell to or from its file. The tree itself is not stored: loading gathers loose records from the
 * base store and the folder's files and links them by ParentGUID. Nodes own their children, while
 * Store and the current configuration are plain pointers, so a deletion has to keep both in step
 * with the nodes it frees.
 */
#include "objectmodel/access/omFormConf.h"

#include <algorithm>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/FileUtils.h"
#include "foundation/Helpers.h"
#include "foundation/LongJobs.h"
#include "foundation/ObjectMaker.h"
#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/platform/StructuredStorage.h"

namespace zn {

namespace {

constinit TUnitLog gLog("FormResMan");

// Used both to build a record's name and to recognise one, so records written under another suffix
// would no longer be listed.
constexpr std::string_view kConfSuffix = "_conf.zno";

// These words are folder names inside existing store files; changing one makes the entries already
// stored under it unreachable.
std::string_view KindName(TFREntryKind kind) {
  switch (kind) {
    case ekDecl: return "decl";
    case ekRes: return "res";
    case ekHistory: return "history";
  }
  CaseOutOfRange("kind");
}

// Type 12 of the base configuration gives "\Forms\12".
std::string TypeFolder(int32_t typeNum, std::string_view conf) {
  return Format("\\%s\\%d", {conf, typeNum});
}

std::string KindFolder(TFREntryKind kind, int32_t typeNum, std::string_view conf) {
  return Format("%s\\%s", {TypeFolder(typeNum, conf), KindName(kind)});
}

// The GUID of a configuration record's file name ("^([^_]+)_conf\.zno$"), or empty.
std::string RecordGUID(std::string_view fileName) {
  // "Forms_conf.zno" gives "Forms". A name that is the bare suffix fails the length test, and
  // "A_B_conf.zno" is refused below because "A_B" still holds an underscore.
  if (fileName.size() <= kConfSuffix.size() || !fileName.ends_with(kConfSuffix)) return {};
  std::string_view guid = fileName.substr(0, fileName.size() - kConfSuffix.size());
  return guid.find('_') == std::string_view::npos ? std::string(guid) : std::string();
}

// A cell made from the stored bytes of one whole cell; a cell object is checked first.
PCell CellFromBytes(const std::vector<uint8_t>& bytes) {
  // The first four bytes are the cell header, so anything shorter cannot be examined further.
  if (bytes.size() < 4) RaiseError("Повреждённая запись хранилища форм"_cp);
  // The fourth byte is the cell type. An object cell is handed over with its header; the other
  // types are rebuilt below from the type and the payload alone.
  if (bytes[3] == CELL_OBJECT)
    return CellObjFromBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  const uint32_t header = GetU32(bytes.data());
  // The low 24 bits of the header hold the size of the whole cell, header included, and must match
  // what was read. A 9-byte record must say 9 there, which leaves 5 bytes of payload.
  if ((header & 0xFFFFFF) != bytes.size()) RaiseError("Повреждённая запись хранилища форм"_cp);
  return CellCreate(static_cast<uint8_t>(header >> 24), bytes.data() + 4,
                    static_cast<int32_t>(bytes.size() - 4));
}

// Depth-first pre-order over the configuration and its descendants; stops when f says so.
bool Walk(TFRConfiguration& conf, const std::function<bool(TFRConfiguration&)>& f) {
  // True passes up through every level of the recursion, so one match ends the whole walk and not
  // just the current branch.
  if (f(conf)) return true;
  for (const auto& child : conf.Children())
    if (Walk(*child, f)) return true;
  return false;
}

}  // namespace

std::string ConfRecordName(std::string_view conf) {
  return Format("\\%s%s", {conf, kConfSuffix});
}

// A decl entry of type 12 in the base configuration is "\Forms\12\decl\", then the hex GUID and
// ".zno".
std::string FormEntryName(TFREntryKind kind, const TFormKey& key, std::string_view conf) {
  return Format("%s\\%s.zno", {KindFolder(kind, key.TypeNum, conf), GUIDToHex(key.GUID)});
}

std::string ClassDeclName(int32_t typeNum, std::string_view conf) {
  return TypeFolder(typeNum, conf) + "\\class_decl";
}

// --- TFRConfiguration --------------------------------------------------------------

void TFRConfiguration::SetParent(std::unique_ptr<TFRConfiguration> conf,
                                 TFRConfiguration& parent) {
  // An attached configuration is already owned by its parent's list, and a second owner would free
  // it twice.
  if (conf->parent_ != nullptr) RaiseError("SetParent: configuration is attached");
  // Only the link in memory is made here. ParentGUID, which is what gets stored, is left as it is
  // and has to name this parent for the next load to rebuild the same tree.
  conf->parent_ = &parent;
  parent.children_.push_back(std::move(conf));
}

// Gives nil for a configuration without a parent, such as the base, which its manager owns. A
// caller that drops the result destroys the configuration.
std::unique_ptr<TFRConfiguration> TFRConfiguration::Detach() {
  if (parent_ == nullptr) return nullptr;
  auto& siblings = parent_->children_;
  auto it = std::find_if(siblings.begin(), siblings.end(),
                         [this](const auto& c) { return c.get() == this; });
  // Ownership is taken out of the slot before the slot is erased; erasing first would destroy this
  // object in the middle of its own method.
  std::unique_ptr<TFRConfiguration> self = std::move(*it);
  siblings.erase(it);
  parent_ = nullptr;
  return self;
}

// --- TFRStoreGPSS ------------------------------------------------------------------

TFRStoreGPSS::TFRStoreGPSS(std::string fileName) : fileName_(std::move(fileName)) {}
// Defined here because the header only forward-declares TStructuredStorage, and destroying the
// unique_ptr needs the complete type.
TFRStoreGPSS::~TFRStoreGPSS() = default;

// Opens the file on first use. The pending flag is cleared only after Compact returns, so a
// compaction that raises is tried again by the next operation that asks for it.
TStructuredStorage& TFRStoreGPSS::Storage(bool compactPending) {
  if (!storage_) storage_ = std::make_unique<TStructuredStorage>(fileName_);
  if (compactPending && packPending_) {
    TLongJob job("555F6932629A404E90E5C31EDE18F2A8", "Упаковка сценария"_cp, ljkUncounted, 1, 0);
    storage_->Compact();
    packPending_ = false;
  }
  return *storage_;
}

// A missing item gives nil, while a damaged one raises. The new cell belongs to the caller.
PCell TFRStoreGPSS::ReadItem(const std::string& path) {
  std::optional<std::vector<uint8_t>> bytes = Storage().ReadFile(path);
  return bytes ? CellFromBytes(*bytes) : nullptr;
}

void TFRStoreGPSS::WriteItem(const std::string& path, PCell cell) {
  if (cell == nullptr) RaiseError("Нет ячейки для записи в хранилище форм"_cp);
  TStructuredStorage& storage = Storage();
  // An object cell that is not packed is written from a copy, which leaves the caller's object as
  // it was; the size must then be that of the copy.
  if (CellGetType(cell) == CELL_OBJECT && !CellObjIsPacked(cell)) {
    TCellPtr packed(CellObjCopy(cell));
    storage.WriteFile(path, packed.get(), CellGetSize(packed.get()));
  } else {
    storage.WriteFile(path, cell, CellGetSize(cell));
  }
}

void TFRStoreGPSS::WriteEntry(TFREntryKind kind, const TFormKey& key, std::string_view conf,
                              PCell cell) {
  WriteItem(FormEntryName(kind, key, conf), cell);
}

PCell TFRStoreGPSS::ReadEntry(TFREntryKind kind, const TFormKey& key, std::string_view conf) {
  return ReadItem(FormEntryName(kind, key, conf));
}

void TFRStoreGPSS::DeleteEntry(TFREntryKind kind, const TFormKey& key, std::string_view conf) {
  // Passing false keeps a run of deletions from compacting the file before each one; the whole run
  // is paid for once, by the next operation that calls Storage with its default.
  Storage(false).DeleteFile(FormEntryName(kind, key, conf));
  packPending_ = true;
}

bool TFRStoreGPSS::EntryExists(TFREntryKind kind, const TFormKey& key, std::string_view conf) {
  return Storage().FileExists(FormEntryName(kind, key, conf));
}

void TFRStoreGPSS::ListEntries(TFREntryKind kind, int32_t typeNum,
                               std::vector<std::string>& list, std::string_view conf) {
  TStructuredStorage& storage = Storage();
  const std::string folder = KindFolder(kind, typeNum, conf);
  // A type without entries of this kind may have no folder at all, which counts as an empty list.
  if (!storage.FolderExists(folder)) return;
  for (const std::string& name : storage.FileNames(folder)) {
    // Only the last extension is cut, so for entries written by this store the name left is the
    // form GUID in hex.
    const std::size_t dot = name.rfind('.');
    list.push_back(dot == std::string::npos ? name : name.substr(0, dot));
  }
}

void TFRStoreGPSS::ListConfigurations(std::vector<std::string>& list) {
  // The root also holds other items, such as "conv_map"; RecordGUID gives an empty string for them
  // and they are passed over.
  for (const std::string& name : Storage().FileNames("\\")) {
    std::string guid = RecordGUID(name);
    if (!guid.empty()) list.push_back(std::move(guid));
  }
}

std::unique_ptr<TFRConfiguration> TFRStoreGPSS::LoadConfiguration(std::string_view guid) {
  // Declared before the maker that works on it, so it is destroyed after the maker.
  TCellPtr cell(ReadItem(ConfRecordName(guid)));
  if (!cell) return nullptr;
  auto maker = TObjMaker::CreateOn(cell.get(), false);
  auto conf = std::make_unique<TFRConfiguration>();
  conf->Version = CellToInt(TComponentSaver::FindValue(*maker, "Version"));
  conf->Name = CellToStr(TComponentSaver::FindValue(*maker, "Name"));
  // The GUID comes from inside the record, not from the file name asked for. Later paths are built
  // from this field, so the two have to agree.
  conf->GUID = CellToStr(TComponentSaver::FindValue(*maker, "GUID"));
  conf->ParentGUID = CellToStr(TComponentSaver::FindValue(*maker, "ParentGUID"));
  conf->Type = static_cast<uint8_t>(CellToInt(TComponentSaver::FindValue(*maker, "Type")));
  conf->Store = this;
  // The configuration comes back with no parent and no children; linking it into a tree is left to
  // the caller.
  return conf;
}

// Children are not recorded; each child's own ParentGUID carries the link. The record's file name
// comes from conf.GUID, so saving after a change of GUID writes a second record and leaves the
// first.
void TFRStoreGPSS::SaveConfiguration(const TFRConfiguration& conf) {
  auto maker = TObjMaker::CreateNew();
  TComponentSaver::StoreValue(*maker, "Version", IntToCell(conf.Version));
  TComponentSaver::StoreValue(*maker, "Name", StrToCell(conf.Name));
  TComponentSaver::StoreValue(*maker, "GUID", StrToCell(conf.GUID));
  TComponentSaver::StoreValue(*maker, "ParentGUID", StrToCell(conf.ParentGUID));
  TComponentSaver::StoreValue(*maker, "Type", IntToCell(conf.Type));
  TCellPtr record(maker->ExtractObj(true));
  WriteItem(ConfRecordName(conf.GUID), record.get());
}

void TFRStoreGPSS::DeleteConfiguration(std::string_view guid) {
  TStructuredStorage& storage = Storage();
  // The record goes first: if removing the folder then raises, the configuration is already out of
  // the listing.
  storage.DeleteFile(ConfRecordName(guid));
  storage.DeleteFolder(Format("\\%s", {guid}));
}

PCell TFRStoreGPSS::ReadClassDecl(int32_t typeNum, std::string_view conf) {
  return ReadItem(ClassDeclName(typeNum, conf));
}

void TFRStoreGPSS::WriteClassDecl(int32_t typeNum, PCell cell, std::string_view conf) {
  WriteItem(ClassDeclName(typeNum, conf), cell);
}

PCell TFRStoreGPSS::ReadConvMap() {
  return ReadItem("\\conv_map");
}

void TFRStoreGPSS::WriteConvMap(PCell cell) {
  WriteItem("\\conv_map", cell);
}

namespace {

// Deletes the empty folders under the folder; true when the folder itself is empty.
bool PruneEmpty(TStructuredStorage& storage, const std::string& folder) {
  bool empty = true;
  for (const std::string& name : storage.FolderNames(folder)) {
    // The root path already ends in a backslash, so joining "\" and "Forms" must give "\Forms"
    // without doubling it.
    const std::string child = (folder == "\\" ? folder : folder + "\\") + name;
    // Subfolders are pruned before their parent is judged, so a chain such as "\A\12\decl" without
    // a single file disappears in one pass.
    if (PruneEmpty(storage, child))
      storage.DeleteFolder(child);
    else
      empty = false;
  }
  return empty && storage.FileNames(folder).empty();
}

}  // namespace

void TFRStoreGPSS::Pack() {
  TStructuredStorage& storage = Storage();
  {
    TLongJob job("20C13544AC4A4B12951C23037DCC37BB", "Упаковка хранилища"_cp, ljkUncounted, 2, 0);
    // Pruning comes before Compact so that the space of the removed folders is reclaimed in the
    // same run. The result is ignored, as the root itself is not to be deleted.
    PruneEmpty(storage, "\\");
  }
  storage.Compact();
}

int64_t TFRStoreGPSS::FileSize() {
  // A compaction still owed is not done here, so the size is that of the uncompacted file. The
  // flag outlives the closed storage and is honoured after the file is opened again.
  storage_.reset();
  return FileSizeOf(fileName_);
}

// --- TFRConfManager ----------------------------------------------------------------

TFRConfManager::TFRConfManager(std::string baseFile, std::string folder)
    : baseFile_(std::move(baseFile)), folder_(std::move(folder)) {
  Load();  // members made so far are freed by their owners when this raises
}

// Members are destroyed in reverse order of declaration: the tree goes first, then the stores its
// nodes point at.
TFRConfManager::~TFRConfManager() = default;

void TFRConfManager::Load() {
  baseStore_ = std::make_unique<TFRStoreGPSS>(baseFile_);
  base_ = baseStore_->LoadConfiguration(kBaseConfGUID);
  // A base store without a base record gets one written at once, so later loads find it.
  if (!base_) {
    base_ = std::make_unique<TFRConfiguration>();
    base_->Name = "Базовая"_cp;
    base_->GUID = kBaseConfGUID;
    base_->Type = 0;
    base_->Version = 3;
    baseStore_->SaveConfiguration(*base_);
  }
  // A base made just above has no store yet; without this, entry operations on it would go through
  // a null pointer.
  base_->Store = baseStore_.get();

  // The loose configurations, in the order the stores list them.
  std::vector<std::unique_ptr<TFRConfiguration>> loose;
  auto gather = [&loose](TFRStoreGPSS& store) {
    std::vector<std::string> guids;
    store.ListConfigurations(guids);
    for (const std::string& guid : guids) {
      // The base is already held in base_ and must not enter the tree a second time.
      if (guid == kBaseConfGUID) continue;
      if (auto conf = store.LoadConfiguration(guid)) loose.push_back(std::move(conf));
    }
  };
  gather(*baseStore_);
  std::vector<TDirEntry> entries;
  // A folder that does not exist just means no configurations outside the base store; only a
  // folder that cannot be read is an error.
  if (DirectoryExists(folder_) && !ListDirectory(folder_, entries))
    RaiseError(Format("Не удалось прочитать папку конфигураций: %s"_cp, {folder_}));
  for (const TDirEntry& entry : entries) {
    // The length test protects the subtraction below, which would wrap around for names shorter
    // than four characters.
    if (entry.IsDir || entry.Name.size() < 4 ||
        !AnsiSameText(std::string_view(entry.Name).substr(entry.Name.size() - 4), ".stg"))
      continue;
    const std::string path = IncludeTrailingPathDelimiter(folder_) + entry.Name;
    if (!TStructuredStorage::IsStructuredStorage(path)) continue;
    // Configurations keep the address of the store object. The vector may move its unique_ptrs as
    // it grows, but the stores themselves stay where they are.
    stores_.push_back(std::make_unique<TFRStoreGPSS>(path));
    gather(*stores_.back());
  }

  // Links the children of node from the loose list, each child's own children first.
  std::function<void(TFRConfiguration&)> link = [&](TFRConfiguration& node) {
    // The search starts over each time because the nested call also erases from the loose list,
    // which invalidates iterators. With A and C under the base and B under A, listed C, B, A, the
    // order of linking is C, A, B.
    for (;;) {
      auto it = std::find_if(loose.begin(), loose.end(),
                             [&](const auto& c) { return c->ParentGUID == node.GUID; });
      if (it == loose.end()) return;
      // Refers to the object and not to the list slot, so it stays valid after the move and the
      // erase.
      TFRConfiguration& child = **it;
      std::unique_ptr<TFRConfiguration> owned = std::move(*it);
      loose.erase(it);
      TFRConfiguration::SetParent(std::move(owned), node);
      link(child);
    }
  };
  // What is still loose after this has no chain of parents up to the base. It is freed when Load
  // returns, and its records stay in the files.
  link(*base_);

  // The current one: the first Type-1 configuration deeper than every earlier one.
  TFRConfiguration* current = nullptr;
  int32_t currentDepth = 0;
  std::function<void(TFRConfiguration&, int32_t)> choose = [&](TFRConfiguration& c, int32_t depth) {
    // The strict comparison lets the earlier of two equally deep ones win: with Type-1 X at depth
    // 1 and Y, then Z at depth 2, Y is chosen. Type-0 nodes add to the depth but are not
    // candidates.
    if (c.Type == 1 && (current == nullptr || depth > currentDepth)) {
      current = &c;
      currentDepth = depth;
    }
    for (const auto& child : c.Children()) choose(*child, depth + 1);
  };
  choose(*base_, 0);
  // Assigned directly, so OnChange is not called for the initial choice.
  current_ = current ? current : base_.get();
}

// GUIDs are compared exactly, case included. The pointer stays owned by the tree and is good only
// until that configuration is deleted.
TFRConfiguration* TFRConfManager::FindConfiguration(std::string_view guid) const {
  std::string wanted(guid);
  if (wanted.empty()) {
    if (current_ == nullptr) return nullptr;
    wanted = current_->GUID;
  }
  TFRConfiguration* found = nullptr;
  Walk(*base_, [&](TFRConfiguration& c) {
    if (c.GUID != wanted) return false;
    found = &c;
    return true;
  });
  return found;
}

TFRConfiguration& TFRConfManager::FindConfigurationOrRaise(std::string_view guid) const {
  TFRConfiguration* conf = FindConfiguration(guid);
  if (conf == nullptr) RaiseError("Неверный GUID конфигурации"_cp);
  return *conf;
}

// Names need not be unique; the first match in pre-order is returned, a parent before its
// children.
TFRConfiguration* TFRConfManager::FindByName(std::string_view name) const {
  const std::string wanted = Trim(name);
  TFRConfiguration* found = nullptr;
  Walk(*base_, [&](TFRConfiguration& c) {
    if (!AnsiSameText(Trim(c.Name), wanted)) return false;
    found = &c;
    return true;
  });
  return found;
}

// The pointer is kept without ownership or a check, so it must be nil or a node of this tree. With
// nil, lookups by an empty GUID find nothing. OnChange runs even when the same configuration is
// set again.
void TFRConfManager::SetCurrent(TFRConfiguration* conf) {
  current_ = conf;
  if (OnChange) OnChange(*this);
}

// Takes ownership in every case: when this raises, the configuration is destroyed. An empty GUID
// also ends in the "already exists" error while a current configuration is set, since the lookup
// resolves it to that one.
TFRConfiguration& TFRConfManager::AddConfiguration(std::unique_ptr<TFRConfiguration> conf) {
  if (FindConfiguration(conf->GUID) != nullptr)
    RaiseError("Конфигурация с таким GUID уже есть"_cp);
  // Has to come before the parent lookup, where an empty GUID would mean the current configuration
  // and the new one would silently be hung under it.
  if (conf->ParentGUID.empty()) RaiseError("Вторая базовая конфигурация не возможна"_cp);
  TFRConfiguration* parent = FindConfiguration(conf->ParentGUID);
  if (parent == nullptr) RaiseError("Неверный GUID родительской конфигурации"_cp);
  // The reference outlives the move of conf, since the object itself does not move.
  TFRConfiguration& added = *conf;
  TFRConfiguration::SetParent(std::move(conf), *parent);
  try {
    if (added.Type == 0) {
      added.Store = baseStore_.get();
      baseStore_->SaveConfiguration(added);
    } else {
      if (!ForceDirectories(folder_))
        RaiseError(Format("Не удалось создать папку конфигураций: %s"_cp, {folder_}));
      // The file is named after the configuration, not its GUID. Loading does not rely on that
      // name, only on the extension and the records inside.
      const std::string path = UniqueFileName(
          IncludeTrailingPathDelimiter(folder_) + ValidFileName(added.Name, '_') + ".stg", false);
      stores_.push_back(std::make_unique<TFRStoreGPSS>(path));
      added.Store = stores_.back().get();
      added.Store->SaveConfiguration(added);
    }
  } catch (...) {
    // A configuration that could not be stored does not stay in the tree.
    added.Detach();
    // The result of Detach was dropped, which destroyed the configuration, so the reference must
    // not be used from here on.
    throw;
  }
  return added;
}

// Writes the node's fields as they stand in memory. An empty GUID saves the current configuration.
void TFRConfManager::SaveConfiguration(std::string_view guid) {
  TFRConfiguration& conf = FindConfigurationOrRaise(guid);
  if (&conf == base_.get()) RaiseError("Базовую конфигурацию изменять нельзя"_cp);
  conf.Store->SaveConfiguration(conf);
}

void TFRConfManager::DeleteConfiguration(std::string_view guid) {
  TFRConfiguration& conf = FindConfigurationOrRaise(guid);
  if (&conf == base_.get()) RaiseError("Базовую конфигурацию удалять нельзя"_cp);
  bool currentGoes = false;
  // Looked up before the deletion, while the nodes still exist; the current configuration may be
  // any descendant of the one deleted.
  Walk(conf, [&](TFRConfiguration& c) { return (currentGoes = (&c == current_)); });
  DeleteTree(conf);
  // The current configuration must not dangle: the base takes its place.
  if (currentGoes) SetCurrent(base_.get());
}

// Works from the leaves up. Each nested call ends by detaching its own node, which is what
// shortens the list of children and ends the loop.
void TFRConfManager::DeleteTree(TFRConfiguration& conf) {
  while (!conf.Children().empty()) DeleteTree(*conf.Children().back());
  TFRStoreCustom* store = conf.Store;
  store->DeleteConfiguration(conf.GUID);
  // The base store's file is kept whatever is deleted from it. Another file goes only when no
  // configuration record is left in it, since several configurations may share one.
  if (store != baseStore_.get()) {
    std::vector<std::string> left;
    store->ListConfigurations(left);
    if (left.empty()) {
      auto it = std::find_if(stores_.begin(), stores_.end(),
                             [store](const auto& s) { return s.get() == store; });
      if (it != stores_.end()) {
        // Copied because erasing the store destroys the string that FileName refers to.
        const std::string file = (*it)->FileName();
        stores_.erase(it);  // closes the file
        if (!DeleteFile(file)) RaiseLastOSError(file);
      }
    }
  }
  conf.Detach();  // frees it
}

PCell TFRConfManager::ReadEntry(TFREntryKind kind, const TFormKey& key, std::string_view guid) {
  TFRConfiguration& conf = FindConfigurationOrRaise(guid);
  // Ancestors are not consulted: a form the configuration does not hold itself gives nil. The
  // node's own GUID is passed on because the argument may be empty, meaning the current
  // configuration.
  return conf.Store->ReadEntry(kind, key, conf.GUID);
}

void TFRConfManager::DeleteEntry(TFREntryKind kind, const TFormKey& key, std::string_view guid) {
  TFRConfiguration& conf = FindConfigurationOrRaise(guid);
  conf.Store->DeleteEntry(kind, key, conf.GUID);
}

void TFRConfManager::ListEntries(TFREntryKind kind, int32_t typeNum, std::string_view guid,
                                 std::vector<std::string>& list) {
  TFRConfiguration& conf = FindConfigurationOrRaise(guid);
  conf.Store->ListEntries(kind, typeNum, list, conf.GUID);
}

void TFRConfManager::WriteEntry(TFREntryKind kind, const TFormKey& key, std::string_view guid,
                                PCell cell) {
  // Uses the lookup that does not raise, unlike the other entry operations, so a late save of a
  // form is dropped with a log line.
  TFRConfiguration* conf = FindConfiguration(guid);
  if (conf == nullptr) {
    gLog.WriteOrByName("Сохранение формы проигнорировано, т.к. её конфигурация была удалена"_cp);
    return;
  }
  conf->Store->WriteEntry(kind, key, conf->GUID, cell);
}

void TFRConfManager::ListEntriesInherited(
    TFREntryKind kind, int32_t typeNum, std::string_view guid,
    std::vector<std::pair<std::string, TFRConfiguration*>>& list) {
  // Goes from the nearest configuration up to the base, so the first one to hold a name keeps it.
  // If guid's configuration holds F1 and the base holds F1 and F2, the list gets F1 with the
  // former and F2 with the base.
  for (TFRConfiguration* conf = &FindConfigurationOrRaise(guid); conf != nullptr;
       conf = conf->Parent()) {
    std::vector<std::string> names;
    conf->Store->ListEntries(kind, typeNum, names, conf->GUID);
    for (std::string& name : names) {
      // Names the caller already had in the list count as known too, so start with an empty list
      // to get every form.
      const bool known = std::any_of(list.begin(), list.end(),
                                     [&](const auto& item) { return item.first == name; });
      if (!known) list.emplace_back(std::move(name), conf);
    }
  }
}

void TFRConfManager::WriteClassDecl(int32_t typeNum, PCell cell) {
  // The empty GUID selects the current configuration, and this raises when there is none.
  TFRConfiguration& conf = FindConfigurationOrRaise("");
  conf.Store->WriteClassDecl(typeNum, cell, conf.GUID);
}

// Opens the channel that WriteEntry uses to report ignored writes; UnregisterFormConf is its
// counterpart.
void RegisterFormConf() {
  gLog.Open();
}

void UnregisterFormConf() {
  gLog.Close();
}

}  // namespace zn
