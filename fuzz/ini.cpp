// The ini reader: a file of outside bytes read as the text people edit (UTF-8 or
// CP1251), and the same bytes given as text; every section, key and value read back.
#include <string>

#include "foundation/platform/Classes.h"
#include "foundation/platform/IniFiles.h"
#include "fuzz/FuzzSupport.h"

using namespace zn;

namespace {

void ReadAll(const TMemIniFile& ini) {
  TStringList sections;
  TStringList keys;
  ini.ReadSections(sections);
  for (int i = 0; i < sections.Count() && i < 256; ++i) {
    fuzz::Expect(ini.SectionExists(sections[i]), "a listed section exists");
    ini.ReadSection(sections[i], keys);
    for (int k = 0; k < keys.Count() && k < 256; ++k) {
      fuzz::Expect(ini.ValueExists(sections[i], keys[k]), "a listed key exists");
      (void)ini.ReadString(sections[i], keys[k], "");
    }
  }
  (void)ini.ReadString("", "", "default");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteInput(data, size, "settings.ini");
  fuzz::Try([&] {
    TMemIniFile file(path);
    ReadAll(file);
  });
  TMemIniFile text;
  text.SetText(std::string(reinterpret_cast<const char*>(data), size));
  ReadAll(text);
  return 0;
}
