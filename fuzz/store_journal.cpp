// The transaction journal: a file of outside bytes read as a journal bank, first in a
// read-only store (every reader over the bytes as they are), then in a writable one,
// whose scan repairs the bank and which appends a record after what stays.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/FileSystem.h"
#include "fuzz/FuzzSupport.h"
#include "store/standard/ZnsCommunicator.h"
#include "store/standard/ZnsTransactJournal.h"

using namespace zn;

namespace {

std::string gFolder;

TZnSParams Params(bool readOnly) {
  TZnSParams params;
  params.ReadOnly = readOnly;
  params.ClusterSize = 64;
  params.ClustersPerBank = 64;  // small banks: rotation is reached
  return params;
}

// Every reader of the block, each bounded.
void ReadJournal(TZnsTransactBlock& journal) {
  fuzz::Try([&] { (void)journal.Verify(false); });
  uint32_t first = 0, last = 0;
  fuzz::Try([&] { first = journal.GetFirstID(); });
  fuzz::Try([&] { last = journal.GetLastID(); });
  fuzz::Try([&] {
    if (PCell record = journal.GetLastRecord()) fuzz::WalkObject(record, 2);
  });
  journal.EnumReset();
  for (int i = 0; i < 1000 && fuzz::Try([&] { (void)journal.EnumNext(); }) && journal.EnumCurrent();
       ++i) {
    fuzz::WalkObject(journal.EnumCurrent(), 2);
  }
  for (uint32_t id = first; id <= first + 8 && id >= first; ++id) {
    fuzz::Try([&] {
      TCellPtr found = journal.FindByID(id);
      if (found) fuzz::WalkObject(found.get(), 2);
    });
  }
  fuzz::Try([&] { journal.EnumSeek(last); });
}

bool SameContent(const std::string& path, const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(size + 1);
  FILE* f = std::fopen(ToOsPath(path).c_str(), "rb");
  if (!f) return false;
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return got == size && (size == 0 || std::memcmp(bytes.data(), data, size) == 0);
}

TCellPtr Record(uint32_t id) {
  PCell record = CellObjCreate(20);
  PutU32(CellObjGetProps(record), id);
  return TCellPtr(record);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Start();
  // The bank-open critical section and the store files' log channel.
  RegisterStoreFiles();
  gFolder = ExtractFileDir(fuzz::WriteInput(nullptr, 0, "probe")) + "/journal";
  fuzz::Expect(ForceDirectories(gFolder), "the journal folder is made");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TCellBalance balance;
  const std::string path = fuzz::WriteInput(data, size, "journal/00001.znj");
  {
    TZnsCommunicator comm(Params(true));
    comm.SetDeleteBadFiles(true);
    std::unique_ptr<TZnsTransactBlock> journal;
    if (fuzz::Try([&] { journal = TZnSBlock::Create<TZnsTransactBlock>(gFolder, comm); })) {
      ReadJournal(*journal);
    }
    journal.reset();
    // The bank alone, by its cursor.
    TZnTransactBank bank(path, comm);
    fuzz::Try([&] { (void)bank.Verify(); });
    for (int i = 0; i < 1000 && fuzz::Try([&] { (void)bank.ReadNext(); }); ++i) {
      if (!bank.CursorRecord()) break;
      (void)bank.CursorID();
    }
    bank.Close(0);
    fuzz::Expect(SameContent(path, data, size), "a read-only store changes no file");
  }
  {
    TZnsCommunicator comm(Params(false));
    comm.SetDeleteBadFiles(true);
    std::unique_ptr<TZnsTransactBlock> journal;
    if (fuzz::Try([&] { journal = TZnSBlock::Create<TZnsTransactBlock>(gFolder, comm); })) {
      ReadJournal(*journal);
      fuzz::Try([&] {
        const int64_t next = std::max<int64_t>(journal->Version(), journal->GetLastID()) + 1;
        if (next > INT32_MAX) return;
        const auto id = static_cast<uint32_t>(next);
        journal->Append(id, Record(id).get(), false, true);
        fuzz::Expect(journal->GetLastID() == id, "the appended record is the last");
      });
      fuzz::Try([&] { journal->CloseAll(journal->GetLastID()); });
    }
  }
  return 0;
}
