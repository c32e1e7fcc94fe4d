// Data objects read by several session threads at once while one thread writes them:
// each thread has its own session context over the one shared service, as the server's
// client threads do. Every read state sees one whole commit, and the open-access counter
// is back where it was when all threads are done.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Signals.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/engine/storage/DataObjects.h"
#include "objectmodel/engine/tests/StoreContext.h"

namespace zn {
namespace {

// Objects are numbered 1 to kObjects, and each round rewrites every one of them.
constexpr uint32_t kObjects = 8;
constexpr int32_t kRounds = 60;
constexpr int32_t kReaders = 4;

// Joins round and object, so "3:5" names the round that wrote object 5. std::stoi stops at the
// colon and gives back the round.
std::string Text(int32_t round, uint32_t object) {
  return std::to_string(round) + ":" + std::to_string(object);
}

// A missing value becomes "<nil>", on which std::stoi throws, so a reader reports it as an error.
std::string RawText(const THDSPoint& point) {
  int32_t size = 0;
  const auto* data = static_cast<const char*>(point.ReadRawAt(1, size));
  return data != nullptr ? std::string(data, static_cast<std::size_t>(size)) : "<nil>";
}

class DataObjectThreadsTest : public test::StoreContextTest {
 protected:
  // Any thread may call this. The list is read without the lock only after all readers have
  // joined.
  void Fail(const std::string& what) {
    std::lock_guard<std::mutex> guard(errorsLock_);
    errors_.push_back(what);
  }

  // The commit comes after the whole loop: that single commit is what makes all objects carry the
  // same round.
  void Write(int32_t round, bool create) {
    Context().OpenWrite();
    for (uint32_t object = 1; object <= kObjects; ++object) {
      std::unique_ptr<HDSPServiceImpl> point =
          create ? HDSPServiceImpl::CreateObject(40, object) : HDSPServiceImpl::CreateByIdo(object);
      const std::string text = Text(round, object);
      point->WriteRawAt(1, text.data(), static_cast<int32_t>(text.size()));
    }
    Context().Commit();
  }

  // The context lives on this thread's stack, so the pointer to it is cleared before the function
  // returns.
  void ReadRounds() {
    test::TStoreContext context(*service_);
    SetCurrentSessionContext(&context);
    try {
      while (!done_) {
        context.OpenRead();
        int32_t round = -1;
        for (uint32_t object = 1; object <= kObjects; ++object) {
          std::unique_ptr<HDSPServiceImpl> point = HDSPServiceImpl::CreateByIdo(object);
          const std::string text = RawText(*point);
          const int32_t seen = std::stoi(text);
          // The first object fixes the round for this pass. After "3:1", reading "4:2" fails
          // because Text(3, 2) is "3:2".
          if (round == -1) round = seen;
          if (text != Text(round, object)) Fail("round " + std::to_string(round) + ": " + text);
        }
        context.CloseState();
        ++reads_;
      }
    } catch (const std::exception& e) {
      // An exception leaving a thread function would end the whole process, so it is recorded
      // instead.
      Fail(std::string("reader: ") + e.what());
    }
    SetCurrentSessionContext(nullptr);
  }

  std::atomic<bool> done_{false};
  std::atomic<int32_t> reads_{0};
  std::mutex errorsLock_;
  std::vector<std::string> errors_;
};

TEST_F(DataObjectThreadsTest, ReadersOnTheirOwnContextsSeeWholeCommits) {
  // The objects must exist before the first reader opens them.
  Write(0, true);
  std::vector<std::thread> readers;
  for (int32_t i = 0; i < kReaders; ++i) readers.emplace_back([this] { ReadRounds(); });
  try {
    // Waiting for one complete pass makes the writes overlap with running readers.
    if (!test::Eventually([this] { return reads_.load() > 0; })) Fail("no reader started");
    for (int32_t round = 1; round <= kRounds; ++round) Write(round, false);
  } catch (const std::exception& e) {
    Fail(std::string("writer: ") + e.what());
  }
  // Reached after a writer error too: without it the readers would loop forever and join would not
  // return.
  done_ = true;
  for (std::thread& thread : readers) thread.join();
  for (const std::string& error : errors_) ADD_FAILURE() << Cp1251ToUtf8(error);
  EXPECT_GT(reads_.load(), 0);
  Context().OpenRead();
  EXPECT_EQ(RawText(*HDSPServiceImpl::CreateByIdo(kObjects)), Text(kRounds, kObjects));
  Context().CloseState();
}

}  // namespace
}  // namespace zn
