// The MAIL unit: the letter's file in the private temporary folder, its line breaks, the
// log line, the file opened through xdg-open (a recording stand-in first on PATH), a
// missing xdg-open, a file that cannot be written and a link planted under its name.
// One test, since every call writes the same file of this user.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "foundation/tests/TestSupport.h"
#include "script/library/FunctionUnitMail.h"
#include "script/library/tests/LibraryTestSupport.h"

namespace zn::test {
namespace {

std::string Bytes(const std::string& path) {
  std::vector<uint8_t> bytes = FileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

class MailUnitTest : public LibraryTest {
 protected:
  void SetUp() override {
    dir_ = CreatePrivateTempFile("", "m", "");
    DeleteFile(dir_);
    ASSERT_TRUE(CreateDir(dir_));
    ASSERT_TRUE(CreateDir(dir_ + "/bin"));
    ASSERT_TRUE(CreateDir(dir_ + "/empty"));
    const std::string opener = dir_ + "/bin/xdg-open";
    WriteBytes(opener, std::vector<uint8_t>(kOpener.begin(), kOpener.end()));
    ASSERT_EQ(::chmod(opener.c_str(), 0755), 0);
    const char* path = std::getenv("PATH");
    path_ = path != nullptr ? path : "";
    rec_.Start();
    InitSysLog(0, "", "");
  }
  void TearDown() override {
    ::setenv("PATH", path_.c_str(), 1);
    rec_.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    std::filesystem::remove_all(MailTextFileName(), ignored);
  }
  std::string Send(const std::string& args) { return Outcome("USE MAIL; MAIL::SENDMAIL(" + args + ")"); }
  // Polls for the stand-in's record with a bound.
  std::string Opened() {
    const std::string record = dir_ + "/bin/opened";
    for (int i = 0; i < 500 && FileSizeOf(record) <= 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string text = FileSizeOf(record) > 0 ? Bytes(record) : "";
    DeleteFile(record);
    return text;
  }

  static constexpr std::string_view kOpener = "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/opened\"\n";
  std::string dir_, path_;
  LogRecorder rec_;
};

TEST_F(MailUnitTest, WritesTheLetterOpensItAndReplacesAnOlderOne) {
  const std::string file = MailTextFileName();
  const std::string logLine = "Текст письма выгружен в файл - "_cp + file;
  ::setenv("PATH", (dir_ + "/bin:" + path_).c_str(), 1);

  EXPECT_EQ(Send(""), "result ");
  EXPECT_EQ(Bytes(file), "\r\n\r\n\r\n\r\n\r\n\r\n");
  EXPECT_EQ(Opened(), file + "\n");
  EXPECT_EQ(rec_.Lines(kMailLogChannel), (std::vector<std::string>{logLine}));

  EXPECT_EQ(Send("RECEIVERNAME: \"Ivan\", RECEIVERADDR: \"a@b\", SUBJECT: \"S\", TEXT: \"l1\nl2\rl3\""), "result ");
  EXPECT_EQ(Bytes(file), "Ivan\r\na@b\r\n\r\nS\r\n\r\n\r\nl1\r\nl2\r\nl3\r\n");
  EXPECT_EQ(Opened(), file + "\n");

  // A link planted under the file's name is replaced; what it points to stays.
  const std::string target = dir_ + "/target";
  WriteBytes(target, {'k'});
  std::error_code error;
  std::filesystem::remove(file, error);
  std::filesystem::create_symlink(target, file, error);
  ASSERT_FALSE(error);
  EXPECT_EQ(Send("TEXT: \"t\""), "result ");
  EXPECT_FALSE(IsSymLink(file));
  EXPECT_EQ(Bytes(target), "k");
  EXPECT_EQ(Bytes(file), "\r\n\r\n\r\n\r\n\r\n\r\nt\r\n");
  EXPECT_EQ(Opened(), file + "\n");

  // Without xdg-open the letter is still written and the call answers as before.
  ::setenv("PATH", (dir_ + "/empty").c_str(), 1);
  EXPECT_EQ(Send("TEXT: \"u\""), "result ");
  EXPECT_EQ(Bytes(file), "\r\n\r\n\r\n\r\n\r\n\r\nu\r\n");

  // A file that cannot be written fails the call, logs nothing and opens nothing.
  ::setenv("PATH", (dir_ + "/bin:" + path_).c_str(), 1);
  std::filesystem::remove(file, error);
  ASSERT_TRUE(ForceDirectories(file + "/blocked"));
  const size_t logged = rec_.Lines(kMailLogChannel).size();
  EXPECT_EQ(Send("TEXT: \"w\""), "EScript " + "Внутренняя ошибка скрипта"_cp);
  EXPECT_EQ(rec_.Lines(kMailLogChannel).size(), logged);
  EXPECT_FALSE(FileExists(dir_ + "/bin/opened"));
  std::filesystem::remove_all(file, error);
}

}  // namespace
}  // namespace zn::test
