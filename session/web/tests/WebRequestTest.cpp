// The request side that needs no store: the check of static file paths and the
// percent-decoding of query paths.
#include "session/web/WebRequest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/tests/TestSupport.h"

namespace zn {
namespace {

// The decoded bytes are read as UTF-8 and returned in CP1251: the ten bytes from %D0%A2 to %D1%80
// become the five letters of the word. A plus sign stays a plus, since this is not form decoding.
TEST(WebRequestTest, UrlDecodeReadsPercentBytesAsUtf8) {
  const struct {
    std::string Path, Text;
  } cases[] = {
      {"/OBJECT%2012", "/OBJECT 12"},
      {"/a+b", "/a+b"},
      {"%41%62", "Ab"},
      {"/%D0%A2%D0%BE%D0%B2%D0%B0%D1%80", "/"_cp + "Товар"_cp},
      // A CP1251 byte of the path itself stays that letter.
      {"/"_cp + "Т"_cp, "/"_cp + "Т"_cp},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlDecode(c.Path), c.Text) << c.Path;
}

// The two texts tell the cases apart. "er1" means fewer than two characters follow the percent
// sign, as in "/OBJECT%4"; "er2" means two are there but one is no hex digit, as in "/% 1".
TEST(WebRequestTest, UrlDecodeRefusesShortAndNonHexEscapes) {
  const struct {
    std::string Path, Error;
  } cases[] = {
      {"/OBJECT%4", "er1"}, {"/%", "er1"},  {"%", "er1"},
      {"/%G1", "er2"},      {"/%1G", "er2"}, {"/% 1", "er2"},
  };
  for (const auto& c : cases) {
    try {
      UrlDecode(c.Path);
      // Reached only when nothing was thrown, so a path that decodes by mistake fails the test
      // too.
      ADD_FAILURE() << c.Path << " decoded";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), c.Error) << c.Path;
    }
  }
}

// Two dots are refused only as a whole path segment, so "/a..b.html" passes while "/sub/.." does
// not. A backslash, a control byte (tab, 0x7f) and the empty path are refused wherever they occur.
TEST(WebRequestTest, OnlyPlainPathsNameFiles) {
  const struct {
    std::string Path;
    bool Plain;
  } cases[] = {
      {"/a.html", true},      {"index.html", true},    {"/sub/page.html", true},
      {"/a..b.html", true},   {"/../zn.znr", false},   {"/sub/../../x", false},
      {"..", false},          {"/sub/..", false},      {"/a\\b", false},
      {"/a\tb", false},       {"/a\x7f", false},       {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPlainWebFilePath(c.Path), c.Plain) << c.Path;
  EXPECT_EQ(WebFilePath("/"), "index.html");
  EXPECT_EQ(WebFilePath("/a.html"), "/a.html");
}

class WebFileTest : public test::TempFolder {};

TEST_F(WebFileTest, FindWebFileKeepsToRegularFilesInsideTheFolder) {
  const std::filesystem::path root(dir_);
  std::filesystem::create_directories(root / "htdocs" / "sub");
  const auto write = [](const std::filesystem::path& p) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    std::fclose(f);
  };
  write(root / "htdocs" / "index.html");
  write(root / "htdocs" / "sub" / "page.html");
  write(root / "secret.txt");
  // The two links differ only in their target: this one leaves htdocs and must not be found, while
  // inner.txt stays inside and must be.
  std::filesystem::create_symlink(root / "secret.txt", root / "htdocs" / "link.txt");
  std::filesystem::create_symlink(root / "htdocs" / "index.html", root / "htdocs" / "inner.txt");
  const std::filesystem::path old = std::filesystem::current_path();
  // FindWebFile gets no root folder, so htdocs is looked up under the current directory. That is
  // state of the whole process and is put back at the end; the checks in between are EXPECTs,
  // which do not leave the test early.
  std::filesystem::current_path(root);
  const struct {
    std::string Path;
    bool Found;
  } cases[] = {
      {"/", true},           {"/index.html", true},   {"/sub/page.html", true},
      {"/inner.txt", true},  {"/link.txt", false},    {"/sub", false},
      {"/missing", false},   {"/../secret.txt", false}, {"/OBJECT%2012", false},
  };
  for (const auto& c : cases) {
    std::string name;
    EXPECT_EQ(FindWebFile(c.Path, name), c.Found) << c.Path;
  }
  std::filesystem::current_path(old);
}

}  // namespace
}  // namespace zn
