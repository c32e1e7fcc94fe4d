// The communicator: the base GUID rules, the geometry and its bounds, the address
// arithmetic, the read-only refusal and the progress stack.
#include "store/standard/ZnsCommunicator.h"

#include <gtest/gtest.h>

#include <string>

#include "store/tests/StoreFilesFixture.h"

namespace zn {
namespace {

using test::ErrorOf;
using test::kGuidG;

// The tests build their communicators directly from parameters and use the fixture for its log.
// The arithmetic checked here is what the block tests rely on when they place records and split
// streams.
class Communicator : public test::StoreFilesTest {};

TEST_F(Communicator, BaseGUIDIsMadeAdoptedOrKept) {
  TZnsCommunicator comm{TZnSParams{}};
  // An empty GUID asks for the base's own, which is made once and then kept. The 38 characters are
  // 36 of GUID text and two braces.
  const std::string made = comm.MatchBaseGUID("");
  EXPECT_EQ(made.size(), 38u);
  EXPECT_EQ(comm.MatchBaseGUID(""), made);
  // A different GUID does not replace the established one; the caller gets the old value and the
  // mismatch is logged.
  EXPECT_EQ(comm.MatchBaseGUID(kGuidG), made);
  EXPECT_TRUE(
      Logged("Найдены элементы разных баз или незавершенная операция по перемещению файлов"_cp));

  TZnsCommunicator other{TZnSParams{}};
  // With no base GUID yet, the first one offered is adopted, and later empty requests return it.
  EXPECT_EQ(other.MatchBaseGUID(kGuidG), kGuidG);
  EXPECT_EQ(other.MatchBaseGUID(""), kGuidG);
  EXPECT_EQ(other.BaseGUID(), kGuidG);
}

TEST_F(Communicator, DerivedSizesOfTheDefaultGeometry) {
  TZnsCommunicator comm{TZnSParams{}};
  // The 1024-byte header takes 1024 / 64 = 16 clusters, leaving 262144 - 16 = 262128 for data.
  EXPECT_EQ(comm.HeaderClusters(), 16);
  EXPECT_EQ(comm.DataClustersPerBank(), 262128);
  EXPECT_EQ(comm.BankSize(), 16777216);
  EXPECT_EQ(comm.BankCapacity(), 16777216 - 1024);
}

TEST_F(Communicator, GeometryOutsideItsBoundsIsRefused) {
  struct Case {
    int32_t clusterSize, clustersPerBank;
  };
  // 16 clusters of 64 bytes would be filled by the header alone, so a bank needs at least one
  // more.
  for (const Case c : {Case{0, 100}, Case{-1, 100}, Case{65536, 100}, Case{64, 16}, Case{64, 0}}) {
    SCOPED_TRACE(c.clusterSize);
    TZnSParams params;
    params.ClusterSize = c.clusterSize;
    params.ClustersPerBank = c.clustersPerBank;
    EXPECT_NE(ErrorOf([&] { TZnsCommunicator comm(params); }), "<no error>");
  }
  TZnsCommunicator comm{TZnSParams{}};
  // A refused value must leave the old geometry in force.
  EXPECT_NE(ErrorOf([&] { comm.SetClusterSize(0); }), "<no error>");
  EXPECT_EQ(comm.ClusterSize(), 64);
  comm.SetClusterSize(128);
  comm.SetClustersPerBank(1000);
  // At 128 bytes a cluster the header needs only 8, so 1000 - 8 = 992 remain.
  EXPECT_EQ(comm.DataClustersPerBank(), 992);
}

TEST_F(Communicator, AddressArithmetic) {
  TZnSParams params;
  params.ClustersPerBank = 116;  // P = 100 data clusters
  TZnsCommunicator comm(params);
  struct Case {
    int32_t bank, cluster;
    uint32_t address;
  };
  // Addresses run on from bank to bank, starting at 1: (3 - 1) * 100 + 7 = 207. The pair 100 and
  // 101 checks the border, where the last cluster of bank 1 must not turn into bank 2.
  for (const Case c : {Case{1, 1, 1}, Case{1, 100, 100}, Case{2, 1, 101}, Case{3, 7, 207}}) {
    EXPECT_EQ(comm.Address(c.bank, c.cluster), c.address);
    EXPECT_EQ(comm.BankOfAddress(c.address), c.bank);
    EXPECT_EQ(comm.ClusterOfAddress(c.address), c.cluster);
  }
  // A zero bank or cluster gives address 0, which stands for no position and converts back to
  // zeros.
  EXPECT_EQ(comm.Address(0, 5), 0u);
  EXPECT_EQ(comm.Address(5, 0), 0u);
  EXPECT_EQ(comm.BankOfAddress(0), 0);
  EXPECT_EQ(comm.ClusterOfAddress(0), 0);
  // 49999999 * 100 + 1 is over the 32-bit limit of 4294967295, so it must raise and not wrap to a
  // valid address.
  EXPECT_NE(ErrorOf([&] { comm.Address(50000000, 1); }), "<no error>");

  EXPECT_EQ(comm.ClustersForBytes(0), 0);
  EXPECT_EQ(comm.ClustersForBytes(64), 1);
  EXPECT_EQ(comm.ClustersForBytes(65), 2);
  EXPECT_EQ(comm.ClustersOfRecord(TZnPrefix{100, 1, 9}), 2);  // 112 bytes
  EXPECT_EQ(comm.ClustersOfRecord(FreeRunPrefix(7)), 7);
  EXPECT_EQ(comm.ClippedRun(101, 3), 0);
  // A run is cut at the end of its bank: from cluster 98 only 98, 99 and 100 are left.
  EXPECT_EQ(comm.ClippedRun(98, 5), 3);
  EXPECT_EQ(comm.ClippedRun(10, 5), 5);
  EXPECT_EQ(comm.ComparePositions(0, 0, 0, 0), 1);
  // The results 0, 1 and 2 mean before, equal and after. The bank decides first, so cluster 5 of
  // bank 1 precedes cluster 1 of bank 2.
  EXPECT_EQ(comm.ComparePositions(1, 5, 2, 1), 0);
  EXPECT_EQ(comm.ComparePositions(2, 1, 2, 1), 1);
  EXPECT_EQ(comm.ComparePositions(2, 2, 2, 1), 2);
}

TEST_F(Communicator, ReadOnlyRefusalAndProgressStack) {
  TZnSParams params;
  params.ReadOnly = true;
  TZnsCommunicator comm(params);
  EXPECT_FALSE(comm.IsWritable());
  EXPECT_EQ(ErrorOf([&] { comm.CheckWritable(); }),
            "Попытка внести изменения в ReadOnly режиме."_cp);

  {
    TZnsProgress outer(comm, "Запуск хранилища данных"_cp);
    EXPECT_EQ(comm.ProgressDepth(), 1u);
    try {
      // The inner progress ends through its destructor while the exception unwinds, so the depth
      // is back to 1 without an explicit call.
      TZnsProgress inner(comm, "inner");
      EXPECT_EQ(comm.ProgressDepth(), 2u);
      throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(comm.ProgressDepth(), 1u);
  }
  EXPECT_EQ(comm.ProgressDepth(), 0u);
  // An extra end on an empty stack is harmless; the unsigned depth stays 0.
  comm.EndProgress();
  EXPECT_EQ(comm.ProgressDepth(), 0u);
}

TEST_F(Communicator, CallbacksReachTheEngine) {
  int32_t version = 4;
  TZnsCommunicator comm(
      TZnSParams{}, [&] { return version; }, [] { return 9; });
  // The change comes after construction, so a result of 5 shows that the callback is asked at each
  // query and not cached.
  version = 5;
  EXPECT_EQ(comm.DBVersion(), 5);
  EXPECT_EQ(comm.LastStampedID(), 9);
  TZnsCommunicator none{TZnSParams{}};
  EXPECT_EQ(none.DBVersion(), 0);
}

}  // namespace
}  // namespace zn
