// Several reader threads and one writer thread on one service over the memory store, for a
// bounded number of rounds: every read state sees one whole commit, never an older one
// than before, and when everything is closed and written no cell, block or dynamic cell
// is left over.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/tests/TestSupport.h"
#include "store/service/ControlAccess.h"
#include "store/service/EnterpriseObjectService.h"
#include "store/tests/ServiceTestSupport.h"

namespace zn {
namespace {

constexpr uint32_t kObjects = 16;
constexpr int32_t kRounds = 150;
constexpr int32_t kReaders = 4;

// The text of an object in a round: the round, the object, and a body made from both.
std::string Payload(int32_t round, uint32_t object) {
  std::string text = "round=" + std::to_string(round) + ";obj=" + std::to_string(object) + ";";
  for (int32_t i = 0; i < 24; ++i) text += static_cast<char>('a' + (round * 7 + object + i) % 26);
  return text;
}

int32_t RoundOf(const std::string& text) {
  if (text.rfind("round=", 0) != 0) return -1;
  return std::stoi(text.substr(6));
}

class ServiceConcurrencyTest : public test::ServiceTest {
 protected:
  void Fail(const std::string& what) {
    std::lock_guard<std::mutex> guard(errorsLock_);
    errors_.push_back(what);
  }

  void WriteRounds(TEnterpriseObjectService& service) {
    // The rounds start once a reader has read, so that reads overlap the writes even when
    // the machine is busy.
    if (!test::Eventually([this] { return reads_.load() > 0; })) Fail("no reader started");
    try {
      for (int32_t round = 1; round <= kRounds; ++round) {
        std::unique_ptr<TState2> state = service.OpenState(false);
        auto* writer = dynamic_cast<TWriteState2*>(state.get());
        for (uint32_t object = 1; object <= kObjects; ++object) {
          TCellPtr block(test::MakeBlock(object, Payload(round, object)));
          writer->ObjPut(object, block.get());
        }
        writer->Commit();
      }
    } catch (const std::exception& e) {
      Fail(std::string("writer: ") + e.what());
    }
    done_ = true;
  }

  void ReadRounds(TEnterpriseObjectService& service) {
    int32_t last = 0;
    try {
      while (!done_) {
        std::unique_ptr<TState2> state = service.OpenState(true);
        int32_t round = -1;
        for (uint32_t object = 1; object <= kObjects; ++object) {
          TObjAccess2Ptr access = service.ObjGet(*state, object);
          const std::string text = test::TextOf(access->GetObj());
          access->Release();
          const int32_t seen = RoundOf(text);
          if (text != Payload(seen, object)) Fail("damaged: " + text);
          if (round == -1) round = seen;
          if (seen != round) {
            Fail("rounds " + std::to_string(round) + " and " + std::to_string(seen) +
                 " in one state");
          }
        }
        if (round < last) Fail("went back from " + std::to_string(last));
        last = round;
        ++reads_;
      }
    } catch (const std::exception& e) {
      Fail(std::string("reader: ") + e.what());
    }
  }

  std::atomic<bool> done_{false};
  std::atomic<int32_t> reads_{0};
  std::mutex errorsLock_;
  std::vector<std::string> errors_;
};

TEST_F(ServiceConcurrencyTest, ReadersSeeWholeCommitsAndNothingIsLeftOver) {
  TEnterpriseObjectService& service = StartService([](TObjServParams& p) {
    // Cells for every version the rounds make: on a loaded machine the writer thread can
    // fall far behind, and running out of cells is the next test's subject.
    p.CellTableSize = 20000;
    p.SessionCount = 50;
    p.CacheSize = 4 << 20;
    p.WaitOpenSession = 5000;
    p.WaitGetObject = 20;
  });
  std::vector<std::pair<uint32_t, std::string>> initial;
  for (uint32_t object = 1; object <= kObjects; ++object)
    initial.emplace_back(object, Payload(0, object));
  CommitTexts(initial);

  std::vector<std::thread> threads;
  for (int32_t i = 0; i < kReaders; ++i) threads.emplace_back([&] { ReadRounds(service); });
  threads.emplace_back([&] { WriteRounds(service); });
  for (std::thread& thread : threads) thread.join();
  for (const std::string& error : errors_) ADD_FAILURE() << Cp1251ToUtf8(error);
  EXPECT_GT(reads_.load(), 0);

  // The last round is what a new reader sees, and what the store holds once written.
  {
    std::unique_ptr<TReadState2> reader = service.CreateReadState();
    for (uint32_t object = 1; object <= kObjects; ++object)
      EXPECT_EQ(Read(*reader, object), Payload(kRounds, object));
  }
  ASSERT_TRUE(WriterDrained());
  TCellPtr stored(Control().Store().ObjRead(kObjects));
  EXPECT_EQ(test::TextOf(stored.get()), Payload(kRounds, kObjects));
  EXPECT_EQ(test::StampOf(stored.get()), kRounds + 1);

  controlaccess::TControlAccessTable& cells = Control().CellTable();
  TCache& cache = Control().Cache();
  {
    controlaccess::TSectionLock lock(cells.Section());
    EXPECT_EQ(cells.DynamicCells()->Value(), 0);
    EXPECT_EQ(cells.FreeCount() + cells.UnusedObjectCount() + cells.UnusedCleanCount(),
              cells.Size() - 1);
    EXPECT_EQ(cache.ArenaRefusals->Value(), 0);
    EXPECT_EQ(cache.UsedBlocks->Value(), static_cast<int32_t>(cells.UnusedObjectCount()));
  }
  service.Stop(0);
  for (const std::string& line : Lines("ControlAccess")) {
    EXPECT_EQ(line.find("Неосвобожденная ячейка"), std::string::npos) << line;
    EXPECT_EQ(line.find("остались не выгруженные ячейки"), std::string::npos) << line;
  }
}

// The same with a cache that holds only a few objects and a small cell table: objects are
// evicted, cells reused and blocks loaded again from the store while the readers read.
TEST_F(ServiceConcurrencyTest, ASmallCacheEvictsAndReloadsUnderReaders) {
  TEnterpriseObjectService& service = StartService([](TObjServParams& p) {
    p.CellTableSize = 200;
    p.SessionCount = 50;
    p.CacheSize = 2048;
    p.StaticObjMaxSize = 2048;
    p.WaitOpenSession = 5000;
    p.WaitGetObject = 20;
    // Up to some 5 s of pauses in all while the writer thread frees cells.
    p.CellTryCount = 50;
    p.CellTryPause = 4;
  });
  std::vector<std::pair<uint32_t, std::string>> initial;
  for (uint32_t object = 1; object <= kObjects; ++object)
    initial.emplace_back(object, Payload(0, object));
  CommitTexts(initial);
  std::vector<std::thread> threads;
  for (int32_t i = 0; i < kReaders; ++i) threads.emplace_back([&] { ReadRounds(service); });
  threads.emplace_back([&] { WriteRounds(service); });
  for (std::thread& thread : threads) thread.join();
  for (const std::string& error : errors_) ADD_FAILURE() << Cp1251ToUtf8(error);
  ASSERT_TRUE(WriterDrained());
  {
    std::unique_ptr<TReadState2> reader = service.CreateReadState();
    for (uint32_t object = 1; object <= kObjects; ++object)
      EXPECT_EQ(Read(*reader, object), Payload(kRounds, object));
  }
  controlaccess::TControlAccessTable& cells = Control().CellTable();
  {
    controlaccess::TSectionLock lock(cells.Section());
    EXPECT_GT(cells.UnusedCleanCount() + Control().Cache().ArenaRefusals->Value(), 0u);
    EXPECT_EQ(cells.FreeCount() + cells.UnusedObjectCount() + cells.UnusedCleanCount(),
              cells.Size() - 1);
  }
  service.Stop(0);
  for (const std::string& line : Lines("ControlAccess")) {
    EXPECT_EQ(line.find("Неосвобожденная ячейка"), std::string::npos) << line;
    EXPECT_EQ(line.find("остались не выгруженные ячейки"), std::string::npos) << line;
  }
}

// An attachment that knows the round it was made in; its words are read by the reader
// thread and cleared when it is freed, so a read after the free shows as a wrong round even
// without a sanitizer.
class TRoundAttachment final : public TObjAttachment {
 public:
  explicit TRoundAttachment(int32_t round) : round_(round), check_(~round) {}
  ~TRoundAttachment() override {
    round_ = -1;
    check_ = -1;
  }
  bool Sound() const { return round_ >= 0 && check_ == ~round_; }

 private:
  int32_t round_;
  int32_t check_;
};

// One thread swaps the cell's attachment while another reads the one it got: the reader's
// reference keeps it alive whatever the writer does (ThreadSanitizer and AddressSanitizer
// builds report nothing).
TEST_F(ServiceConcurrencyTest, AnAttachmentOutlivesItsReplacementWhileAReaderUsesIt) {
  TEnterpriseObjectService& service = StartService();
  CommitTexts({{1, "attached"}});
  std::unique_ptr<TState2> readState = service.OpenState(true);
  std::unique_ptr<TState2> swapState = service.OpenState(true);
  TObjAccess2Ptr reading = service.ObjGet(*readState, 1);
  TObjAccess2Ptr swapping = service.ObjGet(*swapState, 1);
  ASSERT_NE(dynamic_cast<TEOSObjAccess*>(reading.get()), nullptr);
  ASSERT_EQ(static_cast<TEOSObjAccess&>(*reading).Cell(), static_cast<TEOSObjAccess&>(*swapping).Cell())
      << "both accesses are over the one cell";
  constexpr int32_t kSwaps = 20000;
  swapping->SetStateNumber(std::make_unique<TRoundAttachment>(0));
  std::atomic<bool> swapped{false};
  std::atomic<int32_t> reads{0};
  std::thread writer([&] {
    // The swaps start once the reader has read, so that the two overlap.
    if (!test::Eventually([&] { return reads.load() > 0; })) Fail("no read before the swaps");
    for (int32_t round = 1; round <= kSwaps; ++round)
      swapping->SetStateNumber(std::make_unique<TRoundAttachment>(round));
    swapped = true;
  });
  std::thread reader([&] {
    while (!swapped) {
      std::shared_ptr<TObjAttachment> held = reading->GetStateNumber();
      auto* attachment = dynamic_cast<TRoundAttachment*>(held.get());
      // The swaps go on while the attachment is read: the writer's next ones free the
      // cell's reference to it, never the reader's.
      for (int32_t i = 0; i < 8; ++i) {
        if (attachment == nullptr || !attachment->Sound()) {
          Fail("the attachment read was freed");
          return;
        }
        std::this_thread::yield();
      }
      ++reads;
    }
  });
  writer.join();
  reader.join();
  for (const std::string& error : errors_) ADD_FAILURE() << error;
  EXPECT_GT(reads.load(), 0);
  reading->Release();
  swapping->Release();
}

}  // namespace
}  // namespace zn
