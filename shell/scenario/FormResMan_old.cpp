/*
 * Keeps form resources and configuration records in two kinds of store, one over the registry and
 * one over a structured storage file. In both, a record is named by its GUID plus a suffix, and
 * resources lie under the configuration's GUID by type id and form id. ListConfigurations recovers
 * the GUIDs from the record names, and LoadConfiguration turns one into an object the caller owns.
 * SetParent links such objects into a tree in which parents own their children.
 */
#include "shell/scenario/FormResMan_old.h"

#include <algorithm>
#include <optional>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/StartDir.h"
#include "foundation/ZnRegistry.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/platform/StructuredStorage.h"

namespace zn {

namespace {

constexpr std::string_view kRegConfSuffix = "_conf";
constexpr std::string_view kFileConfSuffix = "_conf.zno";

// The GUID of a record name "^([^_]+)<suffix>$", or empty.
std::string RecordGUID(std::string_view name, std::string_view suffix) {
  // A name no longer than the suffix would leave an empty GUID, so it is refused. "G1_conf" gives
  // "G1", while "_conf" and "a_b_conf" give nothing, the latter because an underscore remains
  // before the suffix.
  if (name.size() <= suffix.size() || !name.ends_with(suffix)) return {};
  std::string_view guid = name.substr(0, name.size() - suffix.size());
  return guid.find('_') == std::string_view::npos ? std::string(guid) : std::string();
}

// A cell made from the stored bytes of one whole cell, refused unless the header gives
// exactly their size (a cell object is also checked inside).
PCell CellFromStoredBytes(const std::vector<uint8_t>& bytes, std::string_view path) {
  // The code after each call relies on RaiseError not returning.
  const auto damaged = [&] {
    RaiseError(Format("Повреждённая запись старого хранилища форм: %s"_cp, {path}));
  };
  // Must come before the type byte is looked at, as a shorter buffer may not even hold the header.
  if (bytes.size() < CELL_HEADER_SIZE) damaged();
  if (bytes[3] == CELL_OBJECT)
    return CellObjFromBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // The top byte is the cell type and the low 24 bits are the size, header included. A header of
  // 0x05000010 means type 5 and 16 bytes in all, so the buffer must hold exactly 16, and the
  // payload is what follows CELL_HEADER_SIZE.
  const uint32_t header = GetU32(bytes.data());
  if ((header & 0xFFFFFF) != bytes.size()) damaged();
  return CellCreate(static_cast<uint8_t>(header >> 24), bytes.data() + CELL_HEADER_SIZE,
                    static_cast<int32_t>(bytes.size() - CELL_HEADER_SIZE));
}

// Whether the key exists. Reads test this first, so that opening the key through
// TZnRegistry (which creates what is missing) never adds a key to the registry.
bool KeyExists(std::string_view path) {
  const int32_t h = ZnRegOpenKey(0, path);
  if (h == -1) return false;
  ZnRegCloseKey(h);
  return true;
}

}  // namespace

// --- TFROldConfiguration -------------------------------------------------------------

TFROldConfiguration::~TFROldConfiguration() {
  // The children are freed with their owner; none may look back at it meanwhile.
  for (auto& child : children_) child->parent_ = nullptr;
  children_.clear();
}

// Ownership goes in through conf, which must not be null. With a parent, the parent's list takes
// it and the result is null; without one, the detached configuration is handed back and the caller
// must keep it.
std::unique_ptr<TFROldConfiguration> TFROldConfiguration::SetParent(
    std::unique_ptr<TFROldConfiguration> conf, TFROldConfiguration* parent) {
  if (TFROldConfiguration* old = conf->parent_) {
    // A configuration handed in by its owner is still listed there: drop that entry.
    auto& siblings = old->children_;
    auto it = std::find_if(siblings.begin(), siblings.end(),
                           [&](const auto& c) { return c.get() == conf.get(); });
    if (it != siblings.end()) {
      // The old parent's entry and conf hold the same object. Releasing the entry before erasing
      // it keeps erase from destroying the object that conf still owns.
      it->release();
      siblings.erase(it);
    }
    conf->parent_ = nullptr;
  }
  if (parent == nullptr) return conf;
  // Set while conf is still valid, because the move into the list on the next line empties it.
  conf->parent_ = parent;
  parent->children_.push_back(std::move(conf));
  return nullptr;
}

// Position in the tree is saved only as ParentGUID text, and LoadFromCell does not restore the
// link; loaded configurations have to be joined through SetParent.
PCell TFROldConfiguration::SaveToCell() const {
  auto maker = TObjMaker::CreateNew();
  TComponentSaver::StoreValue(*maker, "Name", StrToCell(Name));
  TComponentSaver::StoreValue(*maker, "GUID", StrToCell(GUID));
  TComponentSaver::StoreValue(*maker, "ParentGUID", StrToCell(ParentGUID));
  TComponentSaver::StoreValue(*maker, "Type", IntToCell(Type));
  return maker->ExtractObj(true);
}

void TFROldConfiguration::LoadFromCell(PCell cell) {
  if (CellGetType(cell) != CELL_OBJECT)
    RaiseError("Запись конфигурации не является объектом"_cp);
  auto maker = TObjMaker::CreateOn(cell, false);
  Name = CellToStr(TComponentSaver::FindValue(*maker, "Name"));
  GUID = CellToStr(TComponentSaver::FindValue(*maker, "GUID"));
  ParentGUID = CellToStr(TComponentSaver::FindValue(*maker, "ParentGUID"));
  Type = CellToInt(TComponentSaver::FindValue(*maker, "Type"));
}

// --- TFROldStoreReg ------------------------------------------------------------------

std::string TFROldStoreReg::ResKey(int32_t idt, std::string_view conf) const {
  // The type id ends the key path and the form id is the value name: form 3 of type 12 in
  // configuration G1 is value "3" under "<root>\G1\12".
  return Format("%s\\%s\\%d", {rootKey_, conf, idt});
}

void TFROldStoreReg::WriteRes(int32_t idt, int32_t idf, std::string_view conf, PCell cell) {
  if (cell == nullptr) RaiseError("Нет ячейки для записи в хранилище форм"_cp);
  TZnRegistry reg(ResKey(idt, conf));
  const std::string name = Format("%d", {idf});
  // An equal stored cell makes the write unnecessary, so the registry is left untouched.
  if (reg.ValueExists(name)) {
    TCellPtr stored(reg.ReadCell(name));
    if (CellEqual(stored.get(), cell)) return;
  }
  reg.WriteCell(name, cell);
}

PCell TFROldStoreReg::ReadRes(int32_t idt, int32_t idf, std::string_view conf) {
  const std::string key = ResKey(idt, conf);
  // A missing key and a missing value both read as null, so a caller cannot tell them apart.
  if (!KeyExists(key)) return nullptr;
  TZnRegistry reg(key);
  const std::string name = Format("%d", {idf});
  return reg.ValueExists(name) ? reg.ReadCell(name) : nullptr;
}

void TFROldStoreReg::DeleteRes(int32_t idt, int32_t idf, std::string_view conf) {
  const std::string key = ResKey(idt, conf);
  if (!KeyExists(key)) return;
  TZnRegistry reg(key);
  const std::string name = Format("%d", {idf});
  if (reg.ValueExists(name)) reg.DeleteValue(name);
}

bool TFROldStoreReg::ResExists(int32_t idt, int32_t idf, std::string_view conf) {
  const std::string key = ResKey(idt, conf);
  return KeyExists(key) && TZnRegistry(key).ValueExists(Format("%d", {idf}));
}

void TFROldStoreReg::ListConfigurations(std::vector<std::string>& list) {
  if (!KeyExists(rootKey_)) return;
  TZnRegistry reg(rootKey_);
  while (reg.Next()) {
    // Names that are not configuration records come back empty and are skipped. Results are
    // appended, so whatever the caller's list already holds stays.
    std::string guid = RecordGUID(reg.EnumName, kRegConfSuffix);
    if (!guid.empty()) list.push_back(std::move(guid));
  }
}

std::unique_ptr<TFROldConfiguration> TFROldStoreReg::LoadConfiguration(std::string_view guid) {
  const std::string name = std::string(guid) + std::string(kRegConfSuffix);
  // The short-circuit matters: the registry object is constructed only once the root key is known
  // to exist.
  if (!KeyExists(rootKey_) || !TZnRegistry(rootKey_).ValueExists(name))
    RaiseError(Format("Конфигурация не найдена: %s"_cp, {guid}));
  TCellPtr cell(TZnRegistry(rootKey_).ReadCell(name));
  auto conf = std::make_unique<TFROldConfiguration>();
  conf->LoadFromCell(cell.get());  // a failure frees the half-made configuration
  return conf;
}

void TFROldStoreReg::SaveConfiguration(const TFROldConfiguration& conf) {
  TCellPtr cell(conf.SaveToCell());
  TZnRegistry(rootKey_).WriteCell(conf.GUID + std::string(kRegConfSuffix), cell.get());
}

void TFROldStoreReg::DeleteConfiguration(std::string_view guid) {
  if (!KeyExists(rootKey_)) return;
  TZnRegistry reg(rootKey_);
  // The record and the resources are tested separately, so a configuration left with only one of
  // them is still removed.
  const std::string name = std::string(guid) + std::string(kRegConfSuffix);
  if (reg.ValueExists(name)) reg.DeleteValue(name);
  // The configuration's key of resources goes with everything in it.
  if (KeyExists(ConcatPath(rootKey_, guid))) reg.DeleteValue(guid);
}

// --- TFROldStoreGPSS -----------------------------------------------------------------

namespace {

std::string FileConfName(std::string_view guid) {
  // Records lie in the root of the file, as "\G1_conf.zno", beside the folder "\G1" that holds the
  // resources of the same configuration.
  return Format("\\%s%s", {guid, kFileConfSuffix});
}

std::string FileResName(int32_t idt, int32_t idf, std::string_view conf) {
  return Format("\\%s\\%d\\%d_res.zno", {conf, idt, idf});
}

}  // namespace

TFROldStoreGPSS::TFROldStoreGPSS(std::string fileName) : fileName_(std::move(fileName)) {}
TFROldStoreGPSS::~TFROldStoreGPSS() = default;

TStructuredStorage& TFROldStoreGPSS::Storage(bool compactPending) {
  // The file is opened on first use and then kept for the life of the store.
  if (!storage_) storage_ = std::make_unique<TStructuredStorage>(fileName_);
  // Compaction is put off until an access that allows it, so three DeleteRes calls followed by a
  // ReadRes compact once. The flag is cleared only after Compact returns; if it throws, the work
  // stays pending.
  if (compactPending && packPending_) {
    storage_->Compact();
    packPending_ = false;
  }
  return *storage_;
}

PCell TFROldStoreGPSS::ReadItem(const std::string& path) {
  std::optional<std::vector<uint8_t>> bytes = Storage().ReadFile(path);
  // An absent file gives null, while one whose bytes do not form a whole cell raises an error
  // carrying the path.
  return bytes ? CellFromStoredBytes(*bytes, path) : nullptr;
}

void TFROldStoreGPSS::WriteRes(int32_t idt, int32_t idf, std::string_view conf, PCell cell) {
  if (cell == nullptr) RaiseError("Нет ячейки для записи в хранилище форм"_cp);
  // The whole cell is written, header included, which is the form CellFromStoredBytes expects
  // back. Unlike the registry store, no comparison with the stored cell is made first.
  Storage().WriteFile(FileResName(idt, idf, conf), cell, CellGetSize(cell));
}

PCell TFROldStoreGPSS::ReadRes(int32_t idt, int32_t idf, std::string_view conf) {
  return ReadItem(FileResName(idt, idf, conf));
}

void TFROldStoreGPSS::DeleteRes(int32_t idt, int32_t idf, std::string_view conf) {
  // Passing false keeps a run of deletions from compacting the file at each step.
  Storage(false).DeleteFile(FileResName(idt, idf, conf));
  packPending_ = true;
}

bool TFROldStoreGPSS::ResExists(int32_t idt, int32_t idf, std::string_view conf) {
  return Storage().FileExists(FileResName(idt, idf, conf));
}

void TFROldStoreGPSS::ListConfigurations(std::vector<std::string>& list) {
  // Only the root folder is listed, since that is where the records are.
  for (const std::string& name : Storage().FileNames("\\")) {
    std::string guid = RecordGUID(name, kFileConfSuffix);
    if (!guid.empty()) list.push_back(std::move(guid));
  }
}

std::unique_ptr<TFROldConfiguration> TFROldStoreGPSS::LoadConfiguration(std::string_view guid) {
  TCellPtr cell(ReadItem(FileConfName(guid)));
  // ReadItem reports absence as null; here that is an error, as the caller asked for a particular
  // configuration.
  if (!cell) RaiseError(Format("Конфигурация не найдена: %s"_cp, {guid}));
  auto conf = std::make_unique<TFROldConfiguration>();
  conf->LoadFromCell(cell.get());
  return conf;
}

void TFROldStoreGPSS::SaveConfiguration(const TFROldConfiguration& conf) {
  TCellPtr cell(conf.SaveToCell());
  Storage().WriteFile(FileConfName(conf.GUID), cell.get(), CellGetSize(cell.get()));
}

void TFROldStoreGPSS::DeleteConfiguration(std::string_view guid) {
  TStructuredStorage& storage = Storage();
  // The record goes first, so if deleting the folder fails the configuration is already gone from
  // ListConfigurations.
  storage.DeleteFile(FileConfName(guid));
  storage.DeleteFolder(Format("\\%s", {guid}));
}

}  // namespace zn
