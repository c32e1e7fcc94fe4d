// znstorecrash: a process of its own for the crash tests of the standard store (forking a
// test program that runs threads is unsafe).
//
//   znstorecrash <folder> <clusters per bank> commit <n>
//       starts the enterprise service over the store in the folder (CrashServiceParams),
//       commits the next n transactions and ends at once, without stopping the store;
//   znstorecrash <folder> <clusters per bank> loop <descriptor>
//       starts it with the optimiser on, writes "started\n" to the descriptor, then
//       commits until it is killed, writing each id and "\n" once CommitTransaction has
//       returned;
//   znstorecrash <folder> <clusters per bank> powercut <descriptor> <cut> <seed>
//       the same under the power-cut file layer (PowerCutLayer.h), armed once "started"
//       is written: at its operation <cut> the layer leaves the files as a power loss could
//       have, the helper writes "cut F L K T U R\n" (files with unsynced operations,
//       operations lost, kept and torn, files without a durable name and of those the
//       removed) and ends at once with code 0.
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
#include "store/tests/crashchild/PowerCutLayer.h"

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
  if (argc < 5) return 2;
  try {
    const std::string folder = zn::FromOsPath(argv[1]);
    const int32_t clustersPerBank = std::atoi(argv[2]);
    const std::string mode = argv[3];
    const int32_t value = std::atoi(argv[4]);
    if (!(mode == "commit" && argc == 5) && !(mode == "loop" && argc == 5) &&
        !(mode == "powercut" && argc == 7)) {
      return 2;
    }
    // Under the store from its start: the files as the last run left them are the disk's.
    std::unique_ptr<zn::test::TPowerCutLayer> layer;
    if (mode == "powercut") {
      layer = std::make_unique<zn::test::TPowerCutLayer>(
          static_cast<uint32_t>(std::strtoul(argv[6], nullptr, 10)));
      zn::SetStoreFileLayer(layer.get());
    }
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
    // "started" goes first: once the layer is armed, the optimiser's or the writer's
    // thread may meet the cut before this thread writes another line, and a cut reported
    // in place of "started" reads to the test as a helper that never started.
    if (!Report(value, "started\n")) return 3;
    if (layer) {
      const int descriptor = value;
      layer->Arm(std::atoll(argv[5]), [descriptor](const zn::test::TPowerCutLayer::TCutCounts& c) {
        Report(descriptor, "cut " + std::to_string(c.Files) + " " + std::to_string(c.Lost) + " " +
                               std::to_string(c.Kept) + " " + std::to_string(c.Torn) + " " +
                               std::to_string(c.Unnamed) + " " + std::to_string(c.Removed) + "\n");
        std::_Exit(0);  // the power is off: nothing more reaches the files
      });
    }
    for (;;) {
      if (!Report(value, std::to_string(CommitNext(service)) + "\n")) return 3;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 3;
  }
}
