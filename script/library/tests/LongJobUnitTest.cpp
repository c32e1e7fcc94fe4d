// The LONGJOB unit against the recording job manager (the foundation's fake znbatch):
// what NEWJOB, NEWCOUNTEDJOB and SETCOUNT announce, cancellation as the manager reports
// it, the end of a job with its value, and the unit without a manager.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/LongJobMan.h"
#include "foundation/LongJobs.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestSupport.h"
#include "script/library/FunctionUnitLongJobs.h"
#include "script/library/tests/LibraryTestSupport.h"

namespace zn::test {
namespace {

using Block = std::vector<uint8_t>;

const std::string kInternal = "EScript " + "Внутренняя ошибка скрипта"_cp;

// Derives from the temporary folder's fixture instead of LibraryTest, so it keeps its own root_
// and base_. The test's folder is where the manager's files blocks, replies and end are exchanged
// with the tests.
class LongJobUnitTest : public TempFolder {
 protected:
  // The base set-up comes first because dir_ is used right after it. The environment variable and
  // the manager's folder must both be in place before RegisterLongJobMan makes the link.
  void SetUp() override {
    TempFolder::SetUp();
    ::setenv("ZN_FAKE_BATCH_DIR", ToOsPath(dir_).c_str(), 1);
    SetLongJobManagerFolderForTests(ManagerFolder());
    RegisterLongJobMan();
  }
  void TearDown() override {
    // A job still held by a variable of the base context is let go here, while the manager is
    // still registered.
    base_.reset();
    // The state is read before unregistering. It decides whether an end file can be expected: when
    // the manager never ran, nothing would write one and the wait would fail.
    const bool started = LongJobMan() != nullptr && LongJobMan()->State() == ljsRunning;
    UnregisterLongJobMan();
    if (started) {
      EXPECT_TRUE(Eventually([&] { return FileExists(Path("end")); }));
    }
    // The link as the program's start-up left it.
    SetLongJobManagerFolderForTests("");
    RegisterLongJobMan();
    ::unsetenv("ZN_FAKE_BATCH_DIR");
    TempFolder::TearDown();
  }
  virtual std::string ManagerFolder() const { return ZN_FAKE_BATCH_DIR; }

  // OutcomeIn puts kUseUnits before the text itself, while RunIn takes the text as it is, so only
  // Run below adds it.
  std::string Outcome(std::string_view text) { return OutcomeIn(*base_, "USE LONGJOB; " + std::string(text)); }
  TValue* Run(std::string_view text) { return RunIn(*base_, kUseUnits + "USE LONGJOB; " + std::string(text)); }

  // The blocks the manager received, once there are at least n (block 0 is the start).
  std::vector<Block> Blocks(std::size_t n) {
    // Every poll reads the file again from its beginning, so a block caught half written is simply
    // picked up whole by a later poll. When the wait runs out, the blocks found so far are
    // returned, which is why callers check the count before indexing.
    std::vector<Block> blocks;
    Eventually([&] {
      blocks.clear();
      Block all = FileBytes(Path("blocks"));
      std::size_t at = 0;
      while (at + 4 <= all.size()) {
        // The first three bytes hold the block's whole length, low byte first, with the four
        // header bytes counted in: 0C 00 00 means 12 bytes, 8 of them data.
        const std::size_t size = all[at] | (all[at + 1] << 8) | (all[at + 2] << 16);
        // A length below 4 could not cover its own header, and 0 would keep the loop in place for
        // ever. A length past the end is a block not fully written yet.
        if (size < 4 || at + size > all.size()) break;
        blocks.emplace_back(all.begin() + at, all.begin() + at + size);
        at += size;
      }
      return blocks.size() >= n;
    });
    return blocks;
  }
  static std::unique_ptr<TObjMaker> Decode(const Block& block) {
    // The cell is created for the data alone, the block's size less its four header bytes. The
    // copy then covers header and data together.
    PCell cell = CellCreate(CELL_NONE, nullptr, static_cast<int32_t>(block.size()) - 4);
    std::memcpy(cell, block.data(), block.size());
    auto maker = TObjMaker::CreateOn(cell, true);
    return maker;
  }
  // The code and, entered, the arguments of a block.
  static int32_t CodeOf(const Block& block) { return Decode(block)->ReadInt(1); }
  // The stream is a temporary, so the line is flushed and the file closed before Send returns.
  void Send(const std::string& line) { std::ofstream(ToOsPath(Path("replies")), std::ios::app) << line << "\n"; }

  // Declared before base_, because base_ is built from the root context this object sets up and
  // must be gone before it is freed.
  TLibraryRoot root_;
  std::unique_ptr<TContext> base_ = std::make_unique<TContext>(GetRootContext());
};

TEST_F(LongJobUnitTest, NewJobsAnnounceTheirKindFlagsAndSteps) {
  struct Case {
    std::string Script;
    int32_t Kind;
    uint8_t Flags;
    int32_t Steps;
  } cases[] = {
      {"NEWJOB(CAPTION: \"Загрузка\", CANCANCEL: TRUE)"_cp, ljkUnknown, ljfCancelable, 0},
      {"NEWJOB(CAPTION: \"Загрузка\")"_cp, ljkUnknown, 0, 0},
      {"NEWCOUNTEDJOB(CAPTION: \"Загрузка\", COUNT: 2.5, CANCANCEL: TRUE)"_cp, ljkCounted, ljfCancelable, 2},
      {"NEWCOUNTEDJOB(CAPTION: \"Загрузка\", COUNT: 3.5, CANCANCEL: FALSE)"_cp, ljkCounted, 0, 4},
  };
  // Counts the blocks expected so far, beginning with the start block. Each case adds a created
  // and a freed block, so the first case reads indexes 1 and 2 of 3, the second 3 and 4 of 5.
  std::size_t expected = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(Cp1251ToUtf8(c.Script));
    EXPECT_EQ(Outcome(c.Script), "result TValueLongJob(Загрузка)"_cp);
    expected += 2;
    std::vector<Block> blocks = Blocks(expected);
    ASSERT_EQ(blocks.size(), expected);
    auto created = Decode(blocks[expected - 2]);
    ASSERT_EQ(created->ReadInt(1), ljcJobCreated);
    created->Enter(2);
    const std::string id = created->ReadStr(1);
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
    EXPECT_EQ(created->ReadStr(2), "Загрузка"_cp);
    EXPECT_EQ(created->ReadInt(4), c.Kind);
    // Compared as raw bytes: a length of 5, that is four header bytes and a single data byte,
    // which carries the flags.
    EXPECT_EQ(CellBytes(created->GetCell(5)), (Block{0x05, 0x00, 0x00, 0x09, c.Flags}));
    // Halves go to the even neighbour: COUNT 2.5 gives 2 steps and 3.5 gives 4. A job made by
    // NEWJOB has 0.
    EXPECT_EQ(created->ReadInt(7), c.Steps);
    // The result was not kept: the job ended with the script.
    auto freed = Decode(blocks[expected - 1]);
    ASSERT_EQ(freed->ReadInt(1), ljcJobFreed);
    freed->Enter(2);
    EXPECT_EQ(freed->ReadStr(1), id);
  }
}

TEST_F(LongJobUnitTest, ADroppedResultEndsItsJobAtOnce) {
  // The first job is a discarded statement value and must end before the second is created. The
  // second is held by $k until the run's context goes.
  EXPECT_EQ(Outcome("NEWJOB(CAPTION: \"a\"); 0; $k := NEWJOB(CAPTION: \"b\"); 1"), "result 1");
  std::vector<Block> blocks = Blocks(5);
  ASSERT_EQ(blocks.size(), 5u);
  std::vector<int32_t> codes;
  for (std::size_t i = 1; i < blocks.size(); ++i) codes.push_back(CodeOf(blocks[i]));
  EXPECT_EQ(codes, (std::vector<int32_t>{ljcJobCreated, ljcJobFreed, ljcJobCreated, ljcJobFreed}));
}

TEST_F(LongJobUnitTest, SetCountReportsTheRoundedStepAndGivesTheJobBack) {
  // The list carries both $j and the result of SETCOUNT out of the script. While it is held the
  // job lives, so no freed block follows: start, created and two progress blocks make 4.
  TValueRef pair(Run("$j := NEWCOUNTEDJOB(CAPTION: \"c\", COUNT: 9); $s := SETCOUNT(JOB: $j, COUNT: 2.5); "
                     "SETCOUNT($j, 3.5); LIST::PUSH(LIST: LIST::PUSH(LIST: LIST::MAKE(), VALUE: $j), VALUE: $s)"));
  auto* list = dynamic_cast<TValueListCustom*>(pair.Get());
  ASSERT_NE(list, nullptr);
  TValueRef job(list->GetItem(0)), same(list->GetItem(1));
  EXPECT_EQ(job.Get(), same.Get());
  auto* value = dynamic_cast<TValueLongJob*>(job.Get());
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->Job()->Position, 4);
  std::vector<Block> blocks = Blocks(4);
  ASSERT_EQ(blocks.size(), 4u);
  const int32_t positions[] = {2, 4};
  for (int i = 0; i < 2; ++i) {
    auto progress = Decode(blocks[2 + i]);
    ASSERT_EQ(progress->ReadInt(1), ljcProgress);
    progress->Enter(2);
    EXPECT_EQ(progress->ReadStr(1), value->Job()->ID);
    EXPECT_EQ(progress->ReadStr(2), "");
    EXPECT_EQ(progress->ReadInt(3), positions[i]);
  }
}

TEST_F(LongJobUnitTest, CanceledOnceTheManagerSaysSo) {
  TValueRef job(Run("NEWJOB(CAPTION: \"x\", CANCANCEL: TRUE)"));
  auto* value = dynamic_cast<TValueLongJob*>(job.Get());
  ASSERT_NE(value, nullptr);
  // The variable takes over a reference, so one is added for it and job keeps its own.
  SetScriptVar(*base_, "J", TValue::AddRef(job.Get()), true);
  // Waits until the manager has received the created block, so that the replies below name a job
  // it knows.
  Blocks(2);
  EXPECT_EQ(Outcome("CANCELED(JOB: $J)"), "result false");
  Send("reply " + value->Job()->ID + " 2");
  // The reply arrives asynchronously, so the flag is polled before the script asks for it.
  ASSERT_TRUE(Eventually([&] { return value->Job()->Cancelled.load(); }));
  EXPECT_EQ(Outcome("CANCELED($J)"), "result true");
  Send("reply " + value->Job()->ID + " 1");
  Send("reply " + value->Job()->ID + " 0");
  // The changed flag shows that the link has gone on taking in replies after the cancellation.
  // Neither they nor SETCOUNT take the cancellation back.
  ASSERT_TRUE(Eventually([&] { return (value->Job()->Flags & ljfByteSteps) != 0; }));
  EXPECT_EQ(Outcome("SETCOUNT($J, 1); CANCELED($J)"), "result true");
}

TEST_F(LongJobUnitTest, MissingAndWrongArgumentsAndCopies) {
  const std::string refused = "EParse " + "Недопустимый тип параметра"_cp;
  // A literal of the wrong type is refused while parsing, so that text never runs. The type of a
  // variable's value is known only at run time, where it ends in the internal error. A missing
  // parameter is also reported at run time, by the function's name.
  const TScriptCase cases[] = {
      {"CANCELED()", "EScript " + "Функция LONGJOB::CANCELED: не задан параметр JOB"_cp},
      {"SETCOUNT(COUNT: 1)", "EScript " + "Функция LONGJOB::SETCOUNT: не задан параметр JOB"_cp},
      {"$j := NEWJOB(); SETCOUNT(JOB: $j)", "EScript " + "Функция LONGJOB::SETCOUNT: не задан параметр COUNT"_cp},
      {"CANCELED(JOB: \"a\")", refused},
      {"$j := NEWJOB(); SETCOUNT(JOB: $j, COUNT: \"1\")", refused},
      {"$x := 1; CANCELED(JOB: $x)", kInternal},
      {"$j := NEWJOB(); $c := \"1\"; SETCOUNT(JOB: $j, COUNT: $c)", kInternal},
      {"USE LIST; LIST::NEW(SRCLIST: LIST::PUSH(LIST: LIST::MAKE(), VALUE: NEWJOB()))",
       "EScript " + "Это значение не поддерживает копирование"_cp},
      {"NEWJOB()", "result TValueLongJob()"},
  };
  for (const TScriptCase& c : cases) EXPECT_EQ(Outcome(c.Text), c.Expected) << c.Text;
  TValueRef empty(new TValueLongJob(nullptr));
  EXPECT_EQ(empty->GetInfo(), "TValueLongJob(nil)");
}

// The CPMORION commands that read or write the device's data show a job for the time the
// driver runs, also when it fails (port 999999 has no device); the firmware version and
// the serial number show none.
TEST_F(LongJobUnitTest, CpmDataCommandsShowTheirJobsWhileTheDriverRuns) {
  // In the first case ERRORS::SKIP lets the script go on to GETLOG after the two failing calls.
  // Had either shown a job, the block count would exceed the expected one.
  const struct {
    std::string Call;
    std::string Caption;
  } cases[] = {
      {"ERRORS::SKIP(BODY: CPMORION::GETFWVERSION(CPM: $c)); ERRORS::SKIP(BODY: CPMORION::GETSERIAL(CPM: $c)); "
       "CPMORION::GETLOG(CPM: $c)",
       "Получение журнала операций из ЧПМ"_cp},
      {"CPMORION::PULLDATABASE(CPM: $c)", "Получение базы данных товаров из ЧПМ"_cp},
      {"CPMORION::PUSHDATABASE(CPM: $c, XML: \"<a/>\")", "Сохранение базы данных товаров в ЧПМ"_cp},
  };
  // The driver runs in the current folder, whose "tamrinex" folder holds its devices: the
  // test's folder has none.
  struct TBackHome {
    // Taken when home is built, before the folder changes. The destructor restores it also when an
    // ASSERT leaves the test early, and before TearDown runs.
    std::string Folder = GetCurrentDir();
    ~TBackHome() { SetCurrentDir(Folder); }
  } home;
  ASSERT_TRUE(SetCurrentDir(dir_));
  std::size_t expected = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(Cp1251ToUtf8(c.Call));
    // Only the start of the outcome is checked: the command must fail with a script error,
    // whatever its message.
    EXPECT_EQ(Outcome("USE CPMORION, ERRORS; $c := CPMORION::OPEN(ID: \"999999\"); " + c.Call).rfind("EScript ", 0), 0u);
    expected += 2;
    std::vector<Block> blocks = Blocks(expected);
    ASSERT_EQ(blocks.size(), expected);
    auto created = Decode(blocks[expected - 2]);
    ASSERT_EQ(created->ReadInt(1), ljcJobCreated);
    created->Enter(2);
    EXPECT_EQ(created->ReadStr(2), c.Caption);
    EXPECT_EQ(CodeOf(blocks[expected - 1]), ljcJobFreed);
  }
  // The failing commands must not leave a job behind when the error passes through them.
  EXPECT_EQ(LiveLongJobCount(), 0);
}

// No znbatch where the link looks: the jobs work unseen.
class LongJobAloneTest : public LongJobUnitTest {
 protected:
  // SetUp calls this after the base set-up, so dir_ is already usable.
  std::string ManagerFolder() const override { return dir_; }
};

TEST_F(LongJobAloneTest, TheFunctionsWorkWithoutAManager) {
  // Adding to an empty text joins the two answers as text, false and false, and covers the
  // function's short and qualified names in one run.
  EXPECT_EQ(Outcome("$j := NEWCOUNTEDJOB(CAPTION: \"x\", COUNT: 3, CANCANCEL: TRUE); SETCOUNT($j, 2); "
                    "\"\" + CANCELED($j) + LONGJOB::CANCELED(JOB: $j)"),
            "result falsefalse");
  // The manager object exists even though its start failed, and TearDown therefore skips the wait
  // for the end file.
  EXPECT_EQ(LongJobMan()->State(), ljsFailed);
  EXPECT_EQ(LiveLongJobCount(), 0);
}

}  // namespace
}  // namespace zn::test
