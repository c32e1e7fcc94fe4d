// A file layer for the store's power-loss tests: it keeps every write of a bank file since
// that file's last sync apart, and at a simulated power cut decides what the disk kept.
//
// Model. Each file the layer has seen has a durable image (its bytes as the disk holds
// them for sure: read from the disk the first time the layer meets the file, empty for a
// file it saw created) and the list of operations since its last sync (writes and length
// changes), which the real file has received too, as the page cache would hold them. A
// sync folds the list into the image (the real sync is skipped: the layer, not the disk,
// decides what survives). A file made since its folder was last synced has no durable
// name yet.
//
// The cut happens at the n-th operation (write, length change or sync, counted once the
// layer is armed); that operation does not happen. For each file with operations since its
// last sync one of three fates is drawn: all of them lost; a random subset kept (in their
// order); or all kept but the last, which is torn at a random byte (a length change is
// either made or not). A file without a durable name is removed or kept, at random. The
// real files are then rewritten to what survived and the layer's cut handler runs (the
// crash helper ends the process there, so nothing more is written).
//
// Every call is serialised by one lock, so the cut sees no write half made.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "store/standard/ZnsFileLayer.h"

namespace zn::test {

class TPowerCutLayer final : public TZnsFileLayer {
 public:
  // What a cut did, summed over the files.
  struct TCutCounts {
    int32_t Files = 0;      // files with operations since their last sync
    int32_t Lost = 0;       // operations lost
    int32_t Kept = 0;       // operations kept whole
    int32_t Torn = 0;       // operations torn
    int32_t Unnamed = 0;    // files without a durable name
    int32_t Removed = 0;    // of those, the files removed
  };

  explicit TPowerCutLayer(uint32_t seed) : random_(seed) {}

  // Counting starts now; the cut comes at operation cutAt (from 1; 0: never), and then
  // onCut runs with the counts (under the layer's lock).
  void Arm(int64_t cutAt, std::function<void(const TCutCounts&)> onCut);
  // Cuts at once (also when not armed) and answers the counts; onCut is not run.
  TCutCounts CutNow();
  // Operations counted since Arm.
  int64_t Operations() const;

  void Write(int fd, const std::string& path, int64_t offset, const void* data,
             int64_t count) override;
  void SetLength(int fd, const std::string& path, int64_t length) override;
  void Sync(int fd, const std::string& path) override;
  void Created(const std::string& path) override;
  void FolderSynced(const std::string& folder) override;
  void Replaced(const std::string& path) override;

 private:
  struct TOperation {
    int64_t Offset = 0;  // a write's first byte; for a length change the new length
    std::vector<uint8_t> Bytes;
    bool IsLength = false;
  };
  struct TFile {
    std::vector<uint8_t> Image;
    std::vector<TOperation> Pending;
    bool NameDurable = true;
  };

  // The file's record, its image read from the disk when it is new to the layer.
  TFile& FileOf(const std::string& path);
  // Counts an operation; true when it is the one the cut comes at (the cut is made).
  bool CountAndMaybeCut();
  TCutCounts Cut();
  static void Apply(std::vector<uint8_t>& image, const TOperation& operation, int64_t bytes);
  static void WriteOut(const std::string& path, const std::vector<uint8_t>& content);

  mutable std::mutex lock_;
  // Guarded by lock_:
  std::map<std::string, TFile> files_;
  std::mt19937 random_;
  bool armed_ = false;
  int64_t operations_ = 0;
  int64_t cutAt_ = 0;
  std::function<void(const TCutCounts&)> onCut_;
};

}  // namespace zn::test
