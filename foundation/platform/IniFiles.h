// The runtime's in-memory ini file.
//
// An ini text is held as sections in file order, each with its keys in file order.
// Syntax: every line is trimmed; empty lines and lines starting with ';' are skipped; a
// line "[name]" starts a section (the name trimmed); inside a section a line
// "key = value" gives a key (key and value trimmed, the value is everything after the
// first '='). Lines before the first section, lines without '=' and lines with an empty
// key belong to nothing and are ignored. Values are not unquoted.
//
// Section and key names compare without regard to case by the CP1251 tables, Cyrillic
// letters included. A section named twice is one section; a key named twice in a section
// answers its first value.
//
// Files are texts that people edit: a file that is valid UTF-8 and holds non-ASCII bytes
// is read as UTF-8 (a leading byte-order mark dropped), any other as CP1251. Texts given
// directly are CP1251.
//
// Writing changes the content in memory; `UpdateFile` stores it: each section as
// "[name]", its "key=value" lines and an empty line, lines ended by CR LF, in CP1251. The
// file is replaced as a whole (a temporary file renamed over it), so a failure leaves the
// old file as it was.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/platform/Rtti.h"
#include "foundation/platform/DateUtils.h"

namespace zn {

class TStringList;

class TMemIniFile : public TObject {
  ZN_CLASS(TMemIniFile, TObject)
 public:
  // Reads the file when it exists (an empty name reads nothing). A file that exists but
  // cannot be read raises EFOpenError or EReadError.
  explicit TMemIniFile(std::string_view fileName = {});

  const std::string& FileName() const { return fileName_; }

  // Replaces the whole content by the parsed lines.
  void SetStrings(const TStringList& lines);
  void SetText(std::string_view text);

  // The section names in file order (as the first occurrence spells them).
  void ReadSections(TStringList& sections) const;
  // The key names of the section in file order; nothing for a missing section.
  void ReadSection(std::string_view section, TStringList& keys) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;

  // Sets the value of the key (its first occurrence), adding the section and the key at
  // their ends when missing.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  // The date and time as DateTimeToStr gives it in the process format.
  void WriteDateTime(std::string_view section, std::string_view key, TDateTime value);
  // The content as the lines UpdateFile writes.
  void GetStrings(TStringList& lines) const;
  // Writes the content to the file (see above). Raises EFCreateError or EWriteError.
  void UpdateFile() const;

 private:
  struct Key {
    std::string name;
    std::string folded;  // upper-cased for comparison
    std::string value;
  };
  struct Section {
    std::string name;
    std::string folded;
    std::vector<Key> keys;
    // The first key of each folded name, so that neither reading a file nor looking a
    // key up takes time that grows with the square of the number of keys.
    std::unordered_map<std::string, std::size_t> keyIndex;
  };
  const Section* FindSection(std::string_view section) const;
  const Key* FindKey(std::string_view section, std::string_view key) const;
  Section& AddSection(std::string_view name);

  std::string fileName_;
  std::vector<Section> sections_;
  // The section of each folded name.
  std::unordered_map<std::string, std::size_t> sectionIndex_;
};

// The text of a file that people edit, in CP1251: UTF-8 (without a byte-order mark) when
// the bytes are valid UTF-8 with non-ASCII bytes, else the bytes as they are.
std::string DecodeEditedText(std::string_view bytes);

}  // namespace zn
