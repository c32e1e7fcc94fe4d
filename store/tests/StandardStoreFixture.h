// What the tests of the standard store engine share: folders W (work) and R (roll-back)
// and optionally X (reserve) in the test's temporary folder, a store started on them,
// transaction records, the files of a folder and the header fields of a bank file, and
// the crash helper program.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/Routes.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Process.h"
#include "store/standard/StandartZnStore.h"
#include "store/tests/StoreFilesFixture.h"

namespace zn::test {

class StandardStoreTest : public StoreFilesTest {
 protected:
  // Cluster size 64 and 262144 clusters per bank unless a case says otherwise.
  TZnSParams StoreParams(bool reserve = false) const {
    TZnSParams params;
    params.WorkFolder = W();
    params.RollbackFolder = R();
    if (reserve) params.ReserveFolder = X();
    return params;
  }
  std::string W() const { return Path("W"); }
  std::string A() const { return Path("W/arc"); }
  std::string R() const { return Path("R"); }
  std::string X() const { return Path("X"); }

  static std::unique_ptr<TStandartZnStore> StartStore(const TZnSParams& params) {
    auto store = std::make_unique<TStandartZnStore>(params);
    store->Init(false);
    store->Start();
    return store;
  }
  static void StopStore(std::unique_ptr<TStandartZnStore>& store) {
    store->Stop();
    store->Done();
    store.reset();
  }

  // A 20-byte transaction record with a text at its root, packed as the service hands it
  // over; the store stamps word 0.
  static TCellPtr Record(int32_t id, std::string_view text = "record") {
    TCellPtr record(CellObjCreate(20));
    PutI32(CellObjGetProps(record.get()), id);
    CellObjSetCell(record.get(), EmptyRoute, StrToCell(text));
    return TCellPtr(CellObjCopy(record.get()));
  }
  static std::vector<uint8_t> BytesOf(PCell cell) {
    return std::vector<uint8_t>(cell, cell + CellObjSize(cell));
  }
  // Commits as the service does: the record journaled (flushed), then the version set.
  static void Commit(TStandartZnStore& store, int32_t id, std::string_view text = "record") {
    TCellPtr record = Record(id, text);
    store.AddTransaction(id, record.get(), true);
    store.SetDBVersion(id);
  }
  static void CommitRange(TStandartZnStore& store, int32_t first, int32_t last) {
    for (int32_t id = first; id <= last; ++id) Commit(store, id);
  }

  // The names of the files (or of the folders) directly in a folder.
  static std::vector<std::string> Names(const std::string& folder, bool folders = false) {
    std::vector<std::string> names;
    std::vector<TDirEntry> entries;
    ListDirectory(folder, entries);
    for (const TDirEntry& entry : entries) {
      if (entry.IsDir == folders) names.push_back(entry.Name);
    }
    return names;
  }
  // A header field of a bank file, trimmed.
  static std::string FieldOf(const std::string& path, std::size_t offset, std::size_t width) {
    std::string text = Field(FileBytes(path), offset, width);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
  }
  // Every file below the folder with its bytes, by path.
  static void SnapshotTree(const std::string& folder,
                           std::map<std::string, std::vector<uint8_t>>& files) {
    std::vector<TDirEntry> entries;
    ListDirectory(folder, entries);
    for (const TDirEntry& entry : entries) {
      const std::string path = folder + "/" + entry.Name;
      if (entry.IsDir) {
        SnapshotTree(path, files);
      } else {
        files[path] = FileBytes(path);
      }
    }
  }

  // Runs the crash helper to its end; answers its exit code.
  int RunHelper(int32_t clustersPerBank, std::string_view mode, int32_t value) {
    const int pid = SpawnProgram(ExpandExePath("znstorecrash"),
                                 {dir_, std::to_string(clustersPerBank), std::string(mode),
                                  std::to_string(value)});
    return WaitForProgram(pid);
  }
};

}  // namespace zn::test
