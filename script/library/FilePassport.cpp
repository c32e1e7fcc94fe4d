#include "script/library/FilePassport.h"

#include <cstdint>

#include "foundation/StartDir.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Streams.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

constinit TUnitLog gFileLog(kFileLogChannel);

namespace {

constexpr int64_t kPassportTable = 40000;
constexpr int64_t kPassportBank = 125004;

// Leading blanks and digits; a sign or anything else fails.
bool PassportPart(std::string_view text, int64_t& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return false;
  value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::string FindPassport(std::string_view passportArg, std::string_view fileName) {
  const std::string passport = Trim(passportArg);
  const std::string invalid = "Invalid passport format: " + passport;
  if (passport.size() < 10) {
    gFileLog.Write(invalid);
    return invalid;
  }
  const std::string path = fileName.empty() ? ExpandExePath("passports_out.data") : std::string(fileName);
  if (!FileExists(path)) {
    gFileLog.Write("FileExists: " + path);
    return "File not exist " + path;
  }
  const std::string series = passport.substr(0, 4);
  const std::string number = passport.substr(4, 6);
  gFileLog.Write("PassportSeria: " + series + "  PassportNomer: " + number);
  int64_t seriesValue = 0;
  int64_t numberValue = 0;
  if (!PassportPart(series, seriesValue) || !PassportPart(number, numberValue)) {
    gFileLog.Write(invalid);
    return invalid;
  }
  TFileStream file(path, fmOpenRead | fmShareExclusive);
  uint8_t bank[2] = {0, 0};
  try {
    file.SetPosition(4 * seriesValue + 2);
  } catch (const Exception&) {
    return "cannot seek to seria bank, seria: " + series;
  }
  if (file.Read(bank, 2) != 2) {
    gFileLog.Write("cannot read bankNum from file");
    return "cannot read bankNum from file";
  }
  const int64_t bankNumber = (static_cast<int64_t>(bank[0]) << 8) | bank[1];
  const int64_t position = kPassportTable + bankNumber * kPassportBank + 4 + numberValue / 8;
  try {
    file.SetPosition(position);
  } catch (const Exception&) {
    const std::string text = "cannot seek to valuePos bank, valuePos: " + std::to_string(position);
    gFileLog.Write(text);
    return text;
  }
  uint8_t byte = 0;
  if (file.Read(&byte, 1) != 1) {
    gFileLog.Write("cannot read byte from file");
    return "cannot read byte from file";
  }
  return ((byte >> (numberValue % 8)) & 1) != 0 ? "true" : "false";
}

}  // namespace zn
