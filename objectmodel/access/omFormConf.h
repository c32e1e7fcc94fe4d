// Form configurations and their stores.
//
// A scenario's forms (declarations, resources, histories) are kept per configuration.
// The configurations form a tree by parent GUID under the base configuration "Forms"; a
// form that a configuration does not hold is taken from its nearest ancestor that does.
// Type-0 configurations live in the base store file, each Type-1 configuration in a
// "*.stg" file of its own in the configurations folder.
//
// Layout of a store file (a structured storage, platform/StructuredStorage.h; every item
// is one whole cell, a cell object packed):
//   \<GUID>_conf.zno                      the configuration record: a name-sorted
//                                         named-value tree of "Version" INT, "Name" STR,
//                                         "GUID" STR, "ParentGUID" STR, "Type" INT
//   \<GUID>\<type>\class_decl             the class declaration of a type
//   \<GUID>\<type>\<kind>\<32 hex>.zno    an entry; kind "decl", "res" or "history", the
//                                         form GUID as GUIDToHex
//   \conv_map                             the scenario conversion's map
// A configuration GUID holds no "_" (records are found by "^([^_]+)_conf\.zno$").
//
// Deleting entries only marks the file for compaction; the next other operation
// compacts it once, under a long job. A store keeps its file open (and locked against
// other writers) from first use to FileSize or its destruction.
//
// The manager, its tree and its stores are used by the thread that opened the access
// object (the client's main thread); the server opens none.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/platform/Guid.h"

namespace zn {

class TStructuredStorage;
class TFRStoreCustom;

enum TFREntryKind : uint8_t { ekDecl = 0, ekRes = 1, ekHistory = 2 };

struct TFormKey {
  int32_t TypeNum = 0;
  TGUID GUID;
};

inline TFormKey MakeFormKey(int32_t typeNum, const TGUID& guid) {
  return TFormKey{typeNum, guid};
}

inline constexpr std::string_view kBaseConfGUID = "Forms";

class TFRConfiguration {
 public:
  TFRConfiguration() = default;
  TFRConfiguration(const TFRConfiguration&) = delete;
  TFRConfiguration& operator=(const TFRConfiguration&) = delete;

  std::string Name;
  std::string GUID;
  std::string ParentGUID;  // empty only for the base
  uint8_t Type = 0;        // 0 in the base store file, 1 in a file of its own
  int32_t Version = 3;
  TFRStoreCustom* Store = nullptr;  // not owned

  TFRConfiguration* Parent() const { return parent_; }
  const std::vector<std::unique_ptr<TFRConfiguration>>& Children() const { return children_; }
  // Appends a detached configuration to the parent's children, which then own it; to
  // move an attached one, Detach it first.
  static void SetParent(std::unique_ptr<TFRConfiguration> conf, TFRConfiguration& parent);
  // Out of the parent's children, handed to the caller.
  std::unique_ptr<TFRConfiguration> Detach();
  void ClearChildren() { children_.clear(); }

 private:
  TFRConfiguration* parent_ = nullptr;
  std::vector<std::unique_ptr<TFRConfiguration>> children_;
};

// Read operations give a new cell that the caller frees, or nil when there is nothing;
// write operations copy the cell and leave it to the caller.
class TFRStoreCustom {
 public:
  virtual ~TFRStoreCustom() = default;
  virtual void WriteEntry(TFREntryKind kind, const TFormKey& key, std::string_view conf,
                          PCell cell) = 0;
  virtual PCell ReadEntry(TFREntryKind kind, const TFormKey& key, std::string_view conf) = 0;
  virtual void DeleteEntry(TFREntryKind kind, const TFormKey& key, std::string_view conf) = 0;
  virtual bool EntryExists(TFREntryKind kind, const TFormKey& key, std::string_view conf) = 0;
  // Appends the names, without extension, of the files of the kind folder.
  virtual void ListEntries(TFREntryKind kind, int32_t typeNum, std::vector<std::string>& list,
                           std::string_view conf) = 0;
  // Appends the GUIDs of the configuration records.
  virtual void ListConfigurations(std::vector<std::string>& list) = 0;
  virtual std::unique_ptr<TFRConfiguration> LoadConfiguration(std::string_view guid) = 0;
  virtual void SaveConfiguration(const TFRConfiguration& conf) = 0;
  // The record and the configuration's folder with everything in it.
  virtual void DeleteConfiguration(std::string_view guid) = 0;
  virtual PCell ReadClassDecl(int32_t typeNum, std::string_view conf) = 0;
  virtual void WriteClassDecl(int32_t typeNum, PCell cell, std::string_view conf) = 0;
  virtual PCell ReadConvMap() = 0;
  virtual void WriteConvMap(PCell cell) = 0;
  // Removes empty folders and compacts the file.
  virtual void Pack() = 0;
  // Closes the file and gives its size in bytes; the next operation opens it again.
  virtual int64_t FileSize() = 0;
};

class TFRStoreGPSS : public TFRStoreCustom {
 public:
  explicit TFRStoreGPSS(std::string fileName);
  ~TFRStoreGPSS() override;

  const std::string& FileName() const { return fileName_; }

  void WriteEntry(TFREntryKind kind, const TFormKey& key, std::string_view conf,
                  PCell cell) override;
  PCell ReadEntry(TFREntryKind kind, const TFormKey& key, std::string_view conf) override;
  void DeleteEntry(TFREntryKind kind, const TFormKey& key, std::string_view conf) override;
  bool EntryExists(TFREntryKind kind, const TFormKey& key, std::string_view conf) override;
  void ListEntries(TFREntryKind kind, int32_t typeNum, std::vector<std::string>& list,
                   std::string_view conf) override;
  void ListConfigurations(std::vector<std::string>& list) override;
  std::unique_ptr<TFRConfiguration> LoadConfiguration(std::string_view guid) override;
  void SaveConfiguration(const TFRConfiguration& conf) override;
  void DeleteConfiguration(std::string_view guid) override;
  PCell ReadClassDecl(int32_t typeNum, std::string_view conf) override;
  void WriteClassDecl(int32_t typeNum, PCell cell, std::string_view conf) override;
  PCell ReadConvMap() override;
  void WriteConvMap(PCell cell) override;
  void Pack() override;
  int64_t FileSize() override;

 private:
  // The open storage, compacted first when deletions wait for it (unless asked not to).
  TStructuredStorage& Storage(bool compactPending = true);
  PCell ReadItem(const std::string& path);
  void WriteItem(const std::string& path, PCell cell);

  std::string fileName_;
  std::unique_ptr<TStructuredStorage> storage_;
  bool packPending_ = false;
};

// The names of the layout, shared by the store and its tests.
std::string ConfRecordName(std::string_view conf);
std::string FormEntryName(TFREntryKind kind, const TFormKey& key, std::string_view conf);
std::string ClassDeclName(int32_t typeNum, std::string_view conf);

class TFRConfManager {
 public:
  // Loads the tree from the base store file and the "*.stg" files of the folder. When
  // loading raises, what was made is freed and the error passes on.
  TFRConfManager(std::string baseFile, std::string folder);
  ~TFRConfManager();
  TFRConfManager(const TFRConfManager&) = delete;
  TFRConfManager& operator=(const TFRConfManager&) = delete;

  TFRConfiguration& Base() const { return *base_; }
  TFRConfiguration* Current() const { return current_; }
  TFRStoreGPSS& BaseStore() const { return *baseStore_; }
  const std::vector<std::unique_ptr<TFRStoreGPSS>>& Stores() const { return stores_; }

  // An empty GUID means the current configuration's; nil when none.
  TFRConfiguration* FindConfiguration(std::string_view guid) const;
  // "Неверный GUID конфигурации" when none.
  TFRConfiguration& FindConfigurationOrRaise(std::string_view guid) const;
  // Trimmed names, compared without regard to case; the base first.
  TFRConfiguration* FindByName(std::string_view name) const;
  void SetCurrent(TFRConfiguration* conf);

  TFRConfiguration& AddConfiguration(std::unique_ptr<TFRConfiguration> conf);
  void SaveConfiguration(std::string_view guid);
  void DeleteConfiguration(std::string_view guid);

  PCell ReadEntry(TFREntryKind kind, const TFormKey& key, std::string_view guid);
  void DeleteEntry(TFREntryKind kind, const TFormKey& key, std::string_view guid);
  void ListEntries(TFREntryKind kind, int32_t typeNum, std::string_view guid,
                   std::vector<std::string>& list);
  // Writing into a configuration that no longer exists is only logged.
  void WriteEntry(TFREntryKind kind, const TFormKey& key, std::string_view guid, PCell cell);
  // Every form of the type with the nearest configuration (from guid's up to the base)
  // that holds it.
  void ListEntriesInherited(TFREntryKind kind, int32_t typeNum, std::string_view guid,
                            std::vector<std::pair<std::string, TFRConfiguration*>>& list);
  void WriteClassDecl(int32_t typeNum, PCell cell);

  std::function<void(TFRConfManager&)> OnChange;

 private:
  void Load();
  void DeleteTree(TFRConfiguration& conf);

  std::string baseFile_;
  std::string folder_;
  TFRConfiguration* current_ = nullptr;
  std::unique_ptr<TFRStoreGPSS> baseStore_;
  std::vector<std::unique_ptr<TFRStoreGPSS>> stores_;
  std::unique_ptr<TFRConfiguration> base_;
};

// Start-up of the unit: the log channel "FormResMan".
void RegisterFormConf();
void UnregisterFormConf();

}  // namespace zn
