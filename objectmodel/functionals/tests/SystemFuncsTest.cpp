// The ini-value functional over frames built by hand, in a start folder of the test's
// own: files in and out of the start folder, absolute names from metadata constants and
// from data, the merged configuration, password keys and unsupported targets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/AppConfig.h"
#include "foundation/Errors.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "objectmodel/functionals/omFuncRegistry.h"
#include "objectmodel/functionals/omInFuncSystem.h"
#include "objectmodel/functionals/tests/NodeFixture.h"

namespace zn::test {
namespace {

// The start folder and the registered configuration belong to the whole process, so the fixture
// swaps in its own for each test and puts the old ones back afterwards.
class IniValueTest : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    dir_ = CreatePrivateTempFile("", "ini", "");
    // The temporary file serves only to obtain a unique name; it is deleted so that a directory
    // can take the same path.
    DeleteFile(dir_);
    ASSERT_TRUE(CreateDir(dir_));
    ASSERT_TRUE(CreateDir(dir_ + "/sub"));
    // Must be read before RememberStartDir below records the new folder, or TearDown could not
    // restore it.
    oldStart_ = GetStartDir();
    ASSERT_TRUE(SetCurrentDir(dir_));
    RememberStartDir();
    // The keys cover a decimal point and a decimal comma, both logic values, plain text, a text
    // that is no number, and a password.
    Write("sub/values.ini", "[s]\r\nnum=12.5\r\ncomma=3,25\r\nflag=1\r\noff=0\r\ntext=abc\r\nbad=x\r\n"
                            "userPassword=secret\r\n");
    // This is the configuration that an empty file name reads. It is written before ReloadConfig
    // so that the registration finds it.
    Write("zenbar.ini", "[s]\r\nnum=12.5\r\nint=42\r\nflag=yes\r\ntext=12.5\r\n"
                        "[common]\r\nInitialUserPassword=secret\r\n");
    ReloadConfig();
    func_ = FunctionalRegistry()->CreateFuncByName(fkIncoming, "TInFunc_IniValue");
    ASSERT_NE(func_, nullptr);
  }
  void TearDown() override {
    // The process leaves the temporary folder before the folder is removed, and the configuration
    // is reloaded only once the old start folder is back.
    SetCurrentDir(oldStart_);
    RememberStartDir();
    ReloadConfig();
    // With an error code, remove_all reports a failure without throwing, so the base tear-down
    // still runs.
    std::error_code ignored;
    std::filesystem::remove_all(ToOsPath(dir_), ignored);
    NodeTest::TearDown();
  }
  static void ReloadConfig() {
    UnregisterAppConfig();
    RegisterAppConfig();
  }
  void Write(const std::string& relative, std::string_view text) {
    // Binary mode keeps the \r\n breaks exactly as written on every platform.
    std::ofstream file(ToOsPath(dir_ + "/" + relative), std::ios::binary);
    file << text;
    ASSERT_TRUE(file.good());
  }
  // Runs the functional on a target of the type IDT with the three parameters; the new
  // value's text, "<none>" when it set nothing.
  std::string Run(int32_t idt, std::string_view file, std::string_view section, std::string_view key) {
    // Each run gets a new frame, so the target and sources of an earlier run do not carry over.
    NewFrame();
    Target(idt);
    Source(1, Text(file));
    Source(2, Text(section));
    Source(3, Text(key));
    dynamic_cast<TCalcFuncBase&>(*func_).CalcResultLogged(*frame_, 1);
    return NewText();
  }
  // Parameter 1 fed by a metadata constant.
  void ConstantFileSource() {
    // The socket on attr_ declares where parameter 1 comes from. Run still supplies the text, but
    // from this call on the functional sees it as a metadata constant.
    TSocket* socket = AddSocket(*attr_);
    socket->Kind = skConstant;
    socket->Vector = svIn;
    socket->InFuncKind = ifkCalculate;
    socket->INParam = 1;
    socket->SetSourceFunc(FunctionalRegistry()->CreateFuncByName(fkSource, "TAtomConstSourceFunc"));
  }
  // The lines add up over all runs of a test, so the tests compare running totals.
  std::vector<std::string> Logged() { return rec_.Lines("omInFuncSimplest"); }

  std::string dir_;
  std::string oldStart_;
  std::unique_ptr<TFuncEx> func_;
};

TEST_F(IniValueTest, ARelativeFileInTheStartFolderIsReadByTheTargetsType) {
  const struct {
    const char* key;
    long double number;
  } numbers[] = {{"num", 12.5L}, {"comma", 3.25L}, {"bad", 0}, {"missing", 0}};
  // "3,25" reads as 3.25, while the text "x" and an absent key both read as 0.
  for (const auto& c : numbers) {
    Run(15, "sub\\values.ini", "s", c.key);
    EXPECT_EQ(ValAsFloat(NewValue(), -1), c.number) << c.key;
  }
  const struct {
    int32_t idt;
    const char* key;
    const char* value;
  } others[] = {{4, "flag", "true"}, {4, "off", "false"}, {10, "text", "abc"}, {10, "missing", ""}};
  for (const auto& c : others) EXPECT_EQ(Run(c.idt, "sub\\values.ini", "s", c.key), c.value) << c.key;
}

TEST_F(IniValueTest, WhatCannotBeReadChangesNothing) {
  EXPECT_EQ(Run(15, "sub\\values.ini", "", "num"), "<none>") << "empty section";
  EXPECT_EQ(Run(15, "sub\\values.ini", "s", ""), "<none>") << "empty key";
  EXPECT_EQ(Run(15, "sub\\none.ini", "s", "num"), "<none>") << "missing file";
  // A setting absent from the configuration sets nothing, whereas a key absent from a named file
  // reads as 0 or as empty text.
  EXPECT_EQ(Run(15, "", "s", "missing"), "<none>") << "missing setting";
  EXPECT_EQ(Run(11, "sub\\values.ini", "s", "num"), "<none>") << "a date target";
  // Of the five runs only the unsupported date target leaves a line; the other four are silent.
  EXPECT_EQ(Logged(), std::vector<std::string>{"! TInFunc_IniValue.CalcResult функционал не может получить значение"_cp});
}

TEST_F(IniValueTest, AFileNameFromDataStaysInTheStartFolder) {
  const std::string absolute = dir_ + "/sub/values.ini";
  const struct {
    std::string file;
    const char* why;
  } refused[] = {
      {"..\\outside.ini", "climbs out of the start folder"},
      {"sub\\..\\..\\x.ini", "climbs out after a step in"},
      {absolute, "an absolute name from data"},
      {"C:\\etc\\values.ini", "a drive name from data"},
  };
  size_t lines = 0;
  for (const auto& r : refused) {
    EXPECT_EQ(Run(15, r.file, "s", "num"), "<none>") << r.why;
    // Each refusal adds exactly one line, so the total goes 1, 2, 3, 4.
    EXPECT_EQ(Logged().size(), ++lines) << r.why;
  }
  // The same absolute name is refused above and accepted below; only the kind of its source has
  // changed.
  ConstantFileSource();
  EXPECT_EQ(Run(10, absolute, "s", "text"), "abc") << "an absolute name from a metadata constant";
  EXPECT_EQ(Run(10, "sub\\.\\values.ini", "s", "text"), "abc");
}

TEST_F(IniValueTest, TheConfigurationIsReadWithoutAFileName) {
  EXPECT_EQ(Run(10, "", "s", "text"), "12.5");
  EXPECT_EQ(Run(4, "", "S", "FLAG"), "true") << "sections and keys in any case";
  EXPECT_EQ(Run(15, "", "s", "int"), "42");
  // Kept: the configuration path reads whole numbers only.
  EXPECT_THROW(Run(15, "", "s", "num"), EConvertError);
}

TEST_F(IniValueTest, APasswordKeyIsNeverRead) {
  EXPECT_EQ(Run(10, "", "common", "InitialUserPassword"), "<none>");
  // The file spells the key userPassword; the different case here shows that the password check
  // does not depend on case.
  EXPECT_EQ(Run(10, "sub\\values.ini", "s", "userPASSWORD"), "<none>");
  const std::vector<std::string> lines = Logged();
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) EXPECT_EQ(line.find("secret"), std::string::npos) << "no secret logged";
}

}  // namespace
}  // namespace zn::test
