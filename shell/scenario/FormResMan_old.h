// The two older layouts of form resources and form configurations, kept before the
// current form store (objectmodel/access/omFormConf.h). The scenario conversion reads
// them once to move their content into the current store; their writers make the old
// data that the conversion's tests start from.
//
// A resource is addressed by the type IDT, the form slot IDF (1-based, the old form
// identity) and the configuration's GUID text; every item is one whole cell.
//
// Registry layout, under a root key of the process's virtual registry:
//   <root>: "<GUID>_conf"              the configuration record
//   <root>\<GUID>\<IDT>: "<IDF>"       a resource (IDF in decimal)
// Structured storage layout (objectmodel/access/platform/StructuredStorage.h):
//   \<GUID>_conf.zno                    the configuration record
//   \<GUID>\<IDT>\<IDF>_res.zno         a resource
// A configuration record is a name-sorted named-value tree (ComponentSaver.h) of "Name",
// "GUID", "ParentGUID" (STR) and "Type" (INT); the old layout has no "Version".
//
// Reading never changes the store: the registry store opens keys without creating them
// and writes only what differs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Cells.h"

namespace zn {

class TStructuredStorage;

class TFROldConfiguration {
 public:
  TFROldConfiguration() = default;
  // Frees the children. A child is owned by its parent's list, so it is freed by its
  // parent, or by the caller after SetParent has taken it out (parent nil).
  ~TFROldConfiguration();
  TFROldConfiguration(const TFROldConfiguration&) = delete;
  TFROldConfiguration& operator=(const TFROldConfiguration&) = delete;

  std::string Name;
  std::string GUID;
  std::string ParentGUID;
  int32_t Type = 0;

  TFROldConfiguration* Parent() const { return parent_; }
  // The children, owned by this configuration (none until the first is set).
  const std::vector<std::unique_ptr<TFROldConfiguration>>& Children() const {
    return children_;
  }
  // Moves the configuration, taken over, from its old parent's children to the end of
  // the new parent's (nil: to no parent, handed back to the caller).
  static std::unique_ptr<TFROldConfiguration> SetParent(
      std::unique_ptr<TFROldConfiguration> conf, TFROldConfiguration* parent);

  // The stored record, a new packed cell object owned by the caller.
  PCell SaveToCell() const;
  // Missing entries read as empty texts and 0.
  void LoadFromCell(PCell cell);

 private:
  TFROldConfiguration* parent_ = nullptr;
  std::vector<std::unique_ptr<TFROldConfiguration>> children_;
};

// Read operations give a new cell owned by the caller, or nil when there is none; write
// operations copy the cell.
class TFROldStoreCustom {
 public:
  virtual ~TFROldStoreCustom() = default;
  virtual void WriteRes(int32_t idt, int32_t idf, std::string_view conf, PCell cell) = 0;
  virtual PCell ReadRes(int32_t idt, int32_t idf, std::string_view conf) = 0;
  virtual void DeleteRes(int32_t idt, int32_t idf, std::string_view conf) = 0;
  virtual bool ResExists(int32_t idt, int32_t idf, std::string_view conf) = 0;
  // Appends the GUIDs of the configuration records.
  virtual void ListConfigurations(std::vector<std::string>& list) = 0;
  // A record that is missing or cannot be read raises.
  virtual std::unique_ptr<TFROldConfiguration> LoadConfiguration(std::string_view guid) = 0;
  virtual void SaveConfiguration(const TFROldConfiguration& conf) = 0;
  // The record, then everything under the configuration's name.
  virtual void DeleteConfiguration(std::string_view guid) = 0;
};

class TFROldStoreReg : public TFROldStoreCustom {
 public:
  explicit TFROldStoreReg(std::string rootKey) : rootKey_(std::move(rootKey)) {}

  void WriteRes(int32_t idt, int32_t idf, std::string_view conf, PCell cell) override;
  PCell ReadRes(int32_t idt, int32_t idf, std::string_view conf) override;
  void DeleteRes(int32_t idt, int32_t idf, std::string_view conf) override;
  bool ResExists(int32_t idt, int32_t idf, std::string_view conf) override;
  void ListConfigurations(std::vector<std::string>& list) override;
  std::unique_ptr<TFROldConfiguration> LoadConfiguration(std::string_view guid) override;
  void SaveConfiguration(const TFROldConfiguration& conf) override;
  void DeleteConfiguration(std::string_view guid) override;

 private:
  std::string ResKey(int32_t idt, std::string_view conf) const;

  std::string rootKey_;
};

class TFROldStoreGPSS : public TFROldStoreCustom {
 public:
  explicit TFROldStoreGPSS(std::string fileName);
  ~TFROldStoreGPSS() override;

  void WriteRes(int32_t idt, int32_t idf, std::string_view conf, PCell cell) override;
  PCell ReadRes(int32_t idt, int32_t idf, std::string_view conf) override;
  void DeleteRes(int32_t idt, int32_t idf, std::string_view conf) override;
  bool ResExists(int32_t idt, int32_t idf, std::string_view conf) override;
  void ListConfigurations(std::vector<std::string>& list) override;
  std::unique_ptr<TFROldConfiguration> LoadConfiguration(std::string_view guid) override;
  void SaveConfiguration(const TFROldConfiguration& conf) override;
  void DeleteConfiguration(std::string_view guid) override;

 private:
  // The storage, opened (or created) on first use and compacted first when a deleted
  // resource waits for it.
  TStructuredStorage& Storage(bool compactPending = true);
  PCell ReadItem(const std::string& path);

  std::string fileName_;
  std::unique_ptr<TStructuredStorage> storage_;
  bool packPending_ = false;
};

}  // namespace zn
