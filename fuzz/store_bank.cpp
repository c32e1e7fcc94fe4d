// Bank files of the standard store: a file of outside bytes read as a bank of each kind
// (the header fields and the test of the scan), then as an object bank whose records are
// read at every cluster, and as an objects block scanned over its folder.
#include <memory>
#include <string>

#include "foundation/Cells.h"
#include "foundation/platform/FileSystem.h"
#include "fuzz/FuzzSupport.h"
#include "store/standard/ZnStoreBank.h"
#include "store/standard/ZnsBlocks.h"
#include "store/standard/ZnsCommunicator.h"

using namespace zn;

namespace {

std::string gFolder;

// Reads every header field of a bank of class T and runs its test.
template <class T>
void ReadHeader(const std::string& path, TZnsCommunicator& comm) {
  T bank(path, comm);
  fuzz::Try([&] { bank.Test(); });
  fuzz::Try([&] {
    (void)bank.GetKindText();
    (void)bank.GetGUID();
    (void)bank.GetDataSize();
    (void)bank.GetUsableClusters();
  });
  bank.Close(0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Start();
  // The bank-open critical section and the store files' log channel.
  RegisterStoreFiles();
  gFolder = ExtractFileDir(fuzz::WriteInput(nullptr, 0, "probe")) + "/bank";
  fuzz::Expect(ForceDirectories(gFolder), "the bank folder is made");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TCellBalance balance;
  const std::string path = fuzz::WriteInput(data, size, "bank/00001.zno");
  TZnSParams params;
  params.ReadOnly = true;  // the input stays as it is while every reader runs over it
  params.ClusterSize = 64;
  params.ClustersPerBank = 64;  // small banks: the bounds against the capacity are reached
  TZnsCommunicator comm(params);
  ReadHeader<TZnObjBank>(path, comm);
  ReadHeader<TZnDATBank>(path, comm);
  ReadHeader<TZnMapBank>(path, comm);

  {
    TZnObjBank bank(path, comm);
    int64_t clusters = 0;
    if (fuzz::Try([&] { clusters = bank.GetClusterCount(); })) {
      for (int64_t cluster = 1; cluster <= clusters && cluster <= 256; ++cluster) {
        TCellPtr record;
        TZnPrefix prefix;
        if (!fuzz::Try([&] { record = bank.ReadRecord(cluster, &prefix); })) continue;
        fuzz::Expect(CellGetSize(record.get()) == static_cast<int32_t>(prefix.Size),
                     "a record is as long as its prefix says");
        fuzz::WalkObject(record.get(), 2);
      }
    }
    bank.Close(0);
  }

  // The scan of a block over the folder, as the engine's start makes it.
  std::unique_ptr<TZnsObjectsBlock> block;
  comm.SetDeleteBadFiles(true);
  if (fuzz::Try([&] { block = TZnSBlock::Create<TZnsObjectsBlock>(gFolder, comm); })) {
    TZnPrefix prefix;
    for (uint32_t address = 1; address <= 64; ++address) {
      if (!fuzz::Try([&] { (void)block->ReadPrefixOf(address, prefix, false); })) continue;
      fuzz::Try([&] { (void)block->ReadObject(address); });
    }
  }
  return 0;
}
