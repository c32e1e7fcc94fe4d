/*
 * Keeps an INI text in memory as sections and keys in file order and writes it back as a whole.
 * The constructor passes a file's bytes through DecodeEditedText and SetText to SetStrings, which
 * fills sections_ and the upper-cased indexes used for lookup with case ignored. The indexes hold
 * positions in the vectors, so entries may be appended but not removed or reordered without
 * rebuilding them. Writes change memory alone until UpdateFile replaces the file.
 */
#include "foundation/platform/IniFiles.h"

#include "foundation/platform/Classes.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Streams.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

bool HasNonAscii(std::string_view bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

}  // namespace

std::string DecodeEditedText(std::string_view bytes) {
  // Pure ASCII reads the same in both encodings, and bytes that are not valid UTF-8 are taken as
  // CP1251 already; both are returned unchanged.
  if (!HasNonAscii(bytes) || !IsValidUtf8(bytes)) return std::string(bytes);
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (bytes.substr(0, kBom.size()) == kBom) bytes.remove_prefix(kBom.size());
  return Utf8ToCp1251(bytes);
}

TMemIniFile::TMemIniFile(std::string_view fileName) : fileName_(fileName) {
  // A missing file is no error: the object starts empty and UpdateFile can create the file later.
  if (fileName_.empty() || !FileExists(fileName_)) return;
  TMemoryStream stream;
  stream.LoadFromFile(fileName_);
  const std::vector<uint8_t>& bytes = stream.Bytes();
  SetText(DecodeEditedText(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

void TMemIniFile::SetText(std::string_view text) {
  TStringList lines;
  lines.SetText(text);
  SetStrings(lines);
}

void TMemIniFile::SetStrings(const TStringList& lines) {
  sections_.clear();
  sectionIndex_.clear();
  Section* current = nullptr;
  for (int i = 0; i < lines.Count(); ++i) {
    std::string line = Trim(lines[i]);
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      std::string name = Trim(std::string_view(line).substr(1, line.size() - 2));
      std::string folded = AnsiUpperCase(name);
      // A repeated header, in whatever case, continues the first section of that name; the first
      // spelling is kept.
      auto [at, added] = sectionIndex_.try_emplace(folded, sections_.size());
      if (added) sections_.push_back(Section{name, std::move(folded), {}, {}});
      // Set again after each push_back, which may move the vector's elements and leave an older
      // pointer dangling.
      current = &sections_[at->second];
      continue;
    }
    // Keys before the first section header belong nowhere and are dropped.
    if (current == nullptr) continue;
    // Only the first '=' splits the line: "path=a=b" gives key "path" and value "a=b".
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trim(std::string_view(line).substr(0, eq));
    if (key.empty()) continue;
    std::string folded = AnsiUpperCase(key);
    // A repeated key leaves the index at its first position, so lookups answer the first value,
    // while the later line still stays in keys and is listed and written out.
    current->keyIndex.try_emplace(folded, current->keys.size());
    current->keys.push_back(Key{key, std::move(folded), Trim(std::string_view(line).substr(eq + 1))});
  }
}

// The pointer holds only until a section is added, which may move the vector.
const TMemIniFile::Section* TMemIniFile::FindSection(std::string_view section) const {
  auto at = sectionIndex_.find(AnsiUpperCase(section));
  return at == sectionIndex_.end() ? nullptr : &sections_[at->second];
}

const TMemIniFile::Key* TMemIniFile::FindKey(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  if (s == nullptr) return nullptr;
  auto at = s->keyIndex.find(AnsiUpperCase(key));
  return at == s->keyIndex.end() ? nullptr : &s->keys[at->second];
}

void TMemIniFile::ReadSections(TStringList& sections) const {
  sections.Clear();
  for (const Section& s : sections_) sections.Add(s.name);
}

void TMemIniFile::ReadSection(std::string_view section, TStringList& keys) const {
  keys.Clear();
  const Section* s = FindSection(section);
  if (s == nullptr) return;
  for (const Key& k : s->keys) keys.Add(k.name);
}

std::string TMemIniFile::ReadString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue) const {
  const Key* k = FindKey(section, key);
  // A key that is present with an empty value answers the empty text, not the default.
  return k ? k->value : std::string(defaultValue);
}

bool TMemIniFile::SectionExists(std::string_view section) const {
  return FindSection(section) != nullptr;
}

bool TMemIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return FindKey(section, key) != nullptr;
}

// Finds or appends the section; the reference is good only until the next section is added.
TMemIniFile::Section& TMemIniFile::AddSection(std::string_view name) {
  std::string folded = AnsiUpperCase(name);
  auto [at, added] = sectionIndex_.try_emplace(folded, sections_.size());
  if (added) sections_.push_back(Section{std::string(name), std::move(folded), {}, {}});
  return sections_[at->second];
}

void TMemIniFile::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
  Section& s = AddSection(section);
  std::string folded = AnsiUpperCase(key);
  auto [at, added] = s.keyIndex.try_emplace(folded, s.keys.size());
  if (added) {
    s.keys.push_back(Key{std::string(key), std::move(folded), std::string(value)});
  } else {
    // An existing key keeps its place and its spelling; only the value changes.
    s.keys[at->second].value = value;
  }
}

void TMemIniFile::WriteDateTime(std::string_view section, std::string_view key,
                                TDateTime value) {
  WriteString(section, key, DateTimeToStr(value));
}

// Builds the text from the stored entries alone, so comments and lines without '=', which
// SetStrings skips, do not come back. Each section ends with an empty line.
void TMemIniFile::GetStrings(TStringList& lines) const {
  lines.Clear();
  for (const Section& s : sections_) {
    lines.Add("[" + s.name + "]");
    for (const Key& k : s.keys) lines.Add(k.name + "=" + k.value);
    lines.Add("");
  }
}

void TMemIniFile::UpdateFile() const {
  TStringList lines;
  GetStrings(lines);
  std::string text;
  for (int i = 0; i < lines.Count(); ++i) text += lines[i] + "\r\n";
  WriteFileAtomic(fileName_, text.data(), text.size());
}

}  // namespace zn
