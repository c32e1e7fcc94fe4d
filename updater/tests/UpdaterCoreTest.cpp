/*
 * Runs RunUpdater on real files in a temporary folder, while callbacks that append to the
 * fixture's vectors stand in for the message box, the engine start and the pause. A test writes
 * copies and destinations, calls Run, then compares the exit code with the files and the recorded
 * calls. The vectors grow over a whole test, so a test that calls Run in a loop clears the one it
 * compares in each pass.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestSupport.h"
#include "updater/UpdaterCore.h"

namespace zn {
namespace {

// Runs the updater with 3 attempts and records what it did outside itself.
class UpdaterTest : public test::TempFolder {
 protected:
  // RunUpdater passes its arguments straight to std::rename and std::remove, so they must be paths
  // in the system's form.
  std::string Os(std::string_view name) const { return ToOsPath(Path(name)); }
  void Write(std::string_view name, const std::string& text) {
    test::WriteBytes(Path(name), std::vector<uint8_t>(text.begin(), text.end()));
  }
  std::string Read(std::string_view name) const {
    const std::vector<uint8_t> bytes = test::FileBytes(Path(name));
    return std::string(bytes.begin(), bytes.end());
  }
  bool Exists(std::string_view name) const { return std::filesystem::exists(Os(name)); }

  int Run(const std::vector<std::string>& args) {
    TUpdaterActions actions;
    actions.ShowError = [this](std::string_view caption, std::string_view text) {
      Errors.push_back(std::string(caption) + "|" + std::string(text));
    };
    actions.Start = [this](const std::string& program) { Started.push_back(program); };
    actions.Pause = [this](int32_t ms) { Pauses.push_back(ms); };
    // The default record path is relative to the working folder, where a failing run would remove
    // a file outside the test's folder.
    actions.RecordPath = Os("files.lst");
    // The 7 is only recorded, not waited for, so failing runs stay quick.
    return RunUpdater(args, 3, 7, actions);
  }

  std::vector<std::string> Errors, Started;
  std::vector<int32_t> Pauses;
};

// Tries 0, 1 and 2 arguments. The last case names an existing copy without a destination, and the
// contents checked afterwards show that nothing was moved.
TEST_F(UpdaterTest, FewerThanThreeArgumentsAreRefusedAndChangeNothing) {
  Write("a.tmp", "new");
  Write("a", "old");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {Os("engine")}, {Os("engine"), Os("a.tmp")}}) {
    Errors.clear();
    EXPECT_EQ(Run(args), kUpdaterRefused);
    EXPECT_EQ(Errors, std::vector<std::string>{Cp1251ToUtf8("Ошибка|Запуск запрещен"_cp)});
  }
  EXPECT_EQ(Read("a"), "old");
  EXPECT_EQ(Read("a.tmp"), "new");
  EXPECT_TRUE(Started.empty());
}

// Both counts make one pair, as (3 - 1) / 2 and (4 - 1) / 2 are 1, so the fourth argument is
// ignored and "b.tmp" stays. The files are written again in each pass because the first one moves
// "a.tmp" away.
TEST_F(UpdaterTest, ThreeOrFourArgumentsHandleOnePairAndStartTheEngine) {
  for (bool fourth : {false, true}) {
    Started.clear();
    Write("a.tmp", "new");
    Write("a", "old");
    Write("b.tmp", "other");
    std::vector<std::string> args{Os("engine"), Os("a.tmp"), Os("a")};
    if (fourth) args.push_back(Os("b.tmp"));
    EXPECT_EQ(Run(args), kUpdaterDone) << fourth;
    EXPECT_EQ(Read("a"), "new");
    EXPECT_FALSE(Exists("a.tmp"));
    EXPECT_EQ(Read("b.tmp"), "other");
    EXPECT_EQ(Started, std::vector<std::string>{Os("engine")});
  }
  EXPECT_TRUE(Errors.empty());
}

TEST_F(UpdaterTest, PairsAreMovedInOrderAndAMissingDestinationIsCreated) {
  Write("a.tmp", "A");
  Write("b.tmp", "B");
  Write("a", "old");
  ASSERT_EQ(Run({Os("engine"), Os("a.tmp"), Os("a"), Os("b.tmp"), Os("b")}), kUpdaterDone);
  EXPECT_EQ(Read("a"), "A");
  EXPECT_EQ(Read("b"), "B");
  // No pause means that both renames worked at the first attempt.
  EXPECT_TRUE(Pauses.empty());
}

TEST_F(UpdaterTest, AnEmptyEngineIsNotStarted) {
  Write("a.tmp", "A");
  EXPECT_EQ(Run({"", Os("a.tmp"), Os("a")}), kUpdaterDone);
  EXPECT_EQ(Read("a"), "A");
  EXPECT_TRUE(Started.empty());
}

// A destination that cannot be replaced (here a folder with a file in it) keeps what it
// had; the copy stays for a later try, the later pairs are not touched, the record goes
// so that the engine measures its files again, and the engine is not started.
TEST_F(UpdaterTest, ADestinationThatCannotBeReplacedStopsTheUpdate) {
  // Written first so that the check for its absence at the end proves a removal.
  Write("files.lst", "a 3 00000000000000000000000000000000\n");
  // A file cannot be renamed over a folder whatever the user's rights, so all 3 attempts fail
  // without relying on permissions.
  ASSERT_TRUE(CreateDir(Path("a")));
  Write("a/inside", "kept");
  Write("a.tmp", "new");
  Write("b.tmp", "B");
  EXPECT_EQ(Run({Os("engine"), Os("a.tmp"), Os("a"), Os("b.tmp"), Os("b")}), kUpdaterFailed);
  EXPECT_EQ(Errors,
            std::vector<std::string>{Cp1251ToUtf8("Ошибка|Не удалось обновить некоторые файлы."_cp)});
  // Two pauses for three attempts; a try at the second pair would have moved "b.tmp".
  EXPECT_EQ(Pauses, (std::vector<int32_t>{7, 7}));
  EXPECT_EQ(Read("a/inside"), "kept");
  EXPECT_EQ(Read("a.tmp"), "new");
  EXPECT_FALSE(Exists("b"));
  EXPECT_EQ(Read("b.tmp"), "B");
  EXPECT_FALSE(Exists("files.lst"));
  EXPECT_TRUE(Started.empty());
}

}  // namespace
}  // namespace zn
