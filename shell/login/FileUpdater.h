// The file updater's shared half: the entries of the update file list that the server
// hands out and the client compares with its own files, the list block that carries them
// on the channel, the check of the relative names both ends exchange, and the runs of
// the delta tool that make and apply the deltas between versions of a file.
//
// Relative names use "\" between their steps on every platform, as they travel. A sound
// name has no empty, "." or ".." step, no leading "\", no drive colon, no "/" and no
// control character, so it can never leave the folder it is relative to.
//
// The delta tool is Debian's "xdelta3", looked up in the program's folder, then in the
// absolute folders of PATH, and started with an argument vector and waited for. A test
// may put a runner of its own in its place (SetDeltaRunnerForTests).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/platform/Types.h"

namespace zn {

class TObjMaker;

// One file of the update list.
struct TFileInfo {
  std::string Name;    // relative to its update folder, "\" between steps
  TDigest Digest{};    // of the newest stored version of that name
  uint32_t Size = 0;   // of the file in its update folder (low 32 bits)
  bool Init = false;   // true for the first update folder

  // The entry of the file of that relative name under the folder (the start folder when
  // empty): its size and its digest. A file that cannot be read raises.
  static TFileInfo CreateFromFile(std::string_view name, std::string_view folder = {});
  // Name (exactly), size and digest are equal.
  bool SameFile(const TFileInfo& other) const;
};

// The update list in order.
class TFileList {
 public:
  std::vector<TFileInfo> Items;

  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  // The list block: one cell object whose root holds a NODE per file at children 1, 2,
  // ...: 1 STR name, 2 the digest as an untyped 16-byte cell, 3 INT size, 4 BOOL init.
  PCell SaveToBlock() const;
  // The entries of such a block (the old ones dropped); a child that is no NODE or whose
  // digest is no 16-byte untyped cell is skipped, one without digest reads as digest zero. The block stays the caller's.
  void LoadFromBlock(PCell block);

  // The first entry of exactly that name; nil when none.
  TFileInfo* FindByName(std::string_view name);

  // The record form, one entry a line: "<name> <size> <32 upper-case hex digits>". Reading
  // appends the entries of the lines of that form and skips every other line; a file that
  // cannot be read raises. Writing replaces the file whole (the init flags are not kept).
  void LoadFromFile(std::string_view path);
  void SaveToFile(std::string_view path) const;
  // One line of the record form; false when the line has another form.
  static bool ParseRecordLine(std::string_view line, TFileInfo& info);
};

// Appends an entry for every file under the folder and its sub-folders, named relative
// to the folder with "\" between steps, with the init flag given; in name order.
void AddFolderFiles(std::string_view folder, TFileList& list, bool init);

// The digest of an untyped 16-byte cell (DigestToCell, ExtCells.h, makes one): a missing
// cell or one of another type or size raises "Неверная контрольная сумма файла обновления".
TDigest CheckedCellToDigest(PCell cell);

// True for a sound relative name (see above).
bool IsSoundRelativeName(std::string_view name);
// Raises "Недопустимое имя файла обновления \"<name>\"" (control characters shown as
// "?") for a name that is not sound.
void CheckRelativeName(std::string_view name);

// The delta tool's full path; empty when it is in neither place.
std::string FindDeltaTool();
bool DeltaToolExists();
// Writes to output a delta that rebuilds input from source.
void DeltaEncode(std::string_view source, std::string_view input, std::string_view output);
// Writes to output the file that the delta input rebuilds from source.
void DeltaDecode(std::string_view source, std::string_view input, std::string_view output);

// A replacement of the tool's runs: encode true for DeltaEncode. Empty: the tool again.
using TDeltaRunner = std::function<void(bool encode, std::string_view source,
                                        std::string_view input, std::string_view output)>;
void SetDeltaRunnerForTests(TDeltaRunner runner);
// One run of the tool itself, whatever runner is set (a test's runner passes on to it).
void RunDeltaToolItself(bool encode, std::string_view source, std::string_view input,
                        std::string_view output);

}  // namespace zn
