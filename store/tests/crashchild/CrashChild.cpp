// znstorecrash: a process of its own for the crash tests of the standard store (forking a
// test program that runs threads is unsafe).
//
//   znstorecrash <folder> <clusters per bank> commit <n>
//       starts the enterprise service over the store in the folder (CrashServiceParams),
//       commits the next n transactions and ends at once, without stopping the store;
//   znstorecrash <folder> <clusters per bank> loop <descriptor>
//       starts it with the optimiser on, writes "started\n" to the descriptor, then
//       commits until it is killed, writing each id and "\n" once CommitTransaction has
//       returned.
//
// Transaction i changes object i % 10 + 1 (CrashRecords.h). The store's log goes to
// "child.log" in the folder. Exit codes: 0 done, 2 bad arguments, 3 an error (its text
// on the standard error), 4 a store that asks for re-execution (the tests hand over a
// stopped store).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "foundation/Foundation.h"
#include "foundation/LongJobMan.h"
#include "foundation/SysLog.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Process.h"
#include "store/Store.h"
#include "store/service/EnterpriseObjectService.h"
#include "store/tests/crashchild/CrashRecords.h"

namespace {

// One transaction through the service, as the transaction engine commits it.
int32_t CommitNext(zn::TEnterpriseObjectService& service) {
  std::unique_ptr<zn::TWriteState2> state = service.CreateWriteState();
  const int32_t id = state->GetDBVersion();
  const uint32_t object = zn::test::CrashObjectOf(id);
  zn::TCellPtr block(zn::test::CrashObjectBlock(id));
  state->ReserveObjIds(object);
  state->ObjPut(object, block.get());
  state->Commit();
  state.reset();
  zn::TCellPtr record(zn::test::CrashRecord(id));
  service.CommitTransaction(id, record.get(), false);
  return id;
}

bool Report(int fd, const std::string& line) {
  return zn::WritePipe(fd, line.data(), line.size()) == line.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  try {
    const std::string folder = zn::FromOsPath(argv[1]);
    const int32_t clustersPerBank = std::atoi(argv[2]);
    const std::string mode = argv[3];
    const int32_t value = std::atoi(argv[4]);
    if (mode != "commit" && mode != "loop") return 2;
    // No job manager shows the store's long jobs (the foundation's start-up makes the
    // manager, so the folder goes first).
    zn::SetLongJobManagerFolderForTests(folder);
    zn::InitializeFoundation();
    zn::InitSysLog(zn::slmMode0, folder + "/child.log", "");
    zn::InitializeStore();
    zn::TEnterpriseObjectService service(zn::test::CrashServiceParams(folder, clustersPerBank));
    service.Start();
    if (service.IsReexecPending()) return 4;
    if (mode == "commit") {
      for (int32_t i = 0; i < value; ++i) CommitNext(service);
      std::fflush(nullptr);
      std::_Exit(0);  // no stop: the store is left as a crash leaves it
    }
    service.StartOptimization();
    if (!Report(value, "started\n")) return 3;
    for (;;) {
      if (!Report(value, std::to_string(CommitNext(service)) + "\n")) return 3;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 3;
  }
}
