// The mount root: the listing of its mounts, routing of paths to the mounted file
// systems, and the refusals of malformed and unknown paths.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/ExtCells.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "script/vfs/VFS.h"
#include "script/vfs/tests/VFSTestSupport.h"

namespace zn {
namespace {

using test::ErrorOf;
using test::ListOf;
using test::ReadText;
using test::WriteText;

class VFSRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.Mount("om", &om_);
    root_.Mount("local", &local_);
    root_.Mount("file", &disk_);
  }
  TVFSLocal om_;
  TVFSLocal local_;
  TVFSFile disk_;
  TVFSRoot root_;
};

TEST_F(VFSRootTest, ListsTheMountsInNameOrder) {
  EXPECT_EQ(ListOf(root_, ""), (std::vector<std::string>{"file:", "local:", "om:"}));
  TVFSRoot empty;
  EXPECT_TRUE(ListOf(empty, "").empty());
  EXPECT_TRUE(empty.DirectoryExists(""));
}

TEST_F(VFSRootTest, RoutesThePathAfterTheColonToTheMount) {
  WriteText(root_, "local:\\main.znl", "main");
  EXPECT_TRUE(local_.FileExists("\\main.znl"));
  EXPECT_FALSE(om_.FileExists("\\main.znl"));
  EXPECT_EQ(ReadText(root_, "local:\\MAIN.znl"), "main");
  EXPECT_TRUE(root_.FileExists("local:main.znl"));

  root_.CreateDir("om:\\lib");
  EXPECT_TRUE(om_.DirectoryExists("\\lib"));
  EXPECT_TRUE(root_.DirectoryExists("om:\\lib"));
  EXPECT_FALSE(root_.DirectoryExists("om:\\nothing"));
  EXPECT_EQ(ListOf(root_, "om:"), std::vector<std::string>{"lib"});
  root_.DeleteFile("om:\\lib");
  EXPECT_FALSE(om_.DirectoryExists("\\lib"));

  // The root of a mounted file system is a folder; the colon that follows the first one
  // belongs to the inner path.
  EXPECT_TRUE(root_.DirectoryExists("om:"));
  std::string rest;
  EXPECT_EQ(&root_.ResolvePath("local:a:b", rest), &local_);
  EXPECT_EQ(rest, "a:b");
}

TEST_F(VFSRootTest, RefusesPathsWithoutAMountOrWithAnUnknownOne) {
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {"\\main.znl", "Ошибка в имени пути"_cp},
      {"work:\\a", "File system not finded for path: work:\\a"},
      {"OM:\\a", "File system not finded for path: OM:\\a"},  // names keep their case
      {":\\a", "File system not finded for path: :\\a"},
  };
  TCellPtr text(StrToCell("x"));
  for (const Case& c : cases) {
    const std::function<void()> operations[] = {
        [&] { ListOf(root_, c.path); },    [&] { root_.DirectoryExists(c.path); },
        [&] { root_.CreateDir(c.path); },  [&] { root_.DeleteFile(c.path); },
        [&] { root_.FileExists(c.path); }, [&] { root_.WriteFile(c.path, text.get()); },
        [&] { root_.ReadFile(c.path); },
    };
    for (const auto& operation : operations) EXPECT_EQ(ErrorOf(operation), c.message) << c.path;
  }
}

TEST_F(VFSRootTest, AMountReplacedOrRemovedIsNotFreed) {
  TVFSLocal other;
  root_.Mount("local", &other);
  WriteText(root_, "local:\\a", "x");
  EXPECT_TRUE(other.FileExists("\\a"));
  EXPECT_FALSE(local_.FileExists("\\a"));  // the first store is still alive and usable

  root_.Mount("local", nullptr);
  EXPECT_EQ(ListOf(root_, ""), (std::vector<std::string>{"file:", "om:"}));
  EXPECT_EQ(ErrorOf([&] { root_.FileExists("local:\\a"); }),
            "File system not finded for path: local:\\a");
  EXPECT_TRUE(other.FileExists("\\a"));
}

}  // namespace
}  // namespace zn
