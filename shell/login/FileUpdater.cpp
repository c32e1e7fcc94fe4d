/*
 * Builds, stores and compares lists of update files, and runs the delta tool between two versions
 * of a file. A list is filled from a folder tree, from a block sent over the channel or from a
 * text record; the folder scan and the record append, while the block replaces what was there.
 * Delta runs go through one shared runner, guarded by a mutex, and fall back to the external
 * program when none is set. Failures are raised as exceptions, except where a reader skips an
 * entry or line of another form.
 */
#include "shell/login/FileUpdater.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <memory>
#include <mutex>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/MD5.h"
#include "foundation/ObjectMaker.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Process.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

constexpr std::string_view kDeltaToolName = "xdelta3";

// Child numbers of one entry in the list block. Both ends read by them, so a changed number breaks
// the exchange with a peer that keeps the old one.
enum : int32_t { kEntryName = 1, kEntryDigest = 2, kEntrySize = 3, kEntryInit = 4 };

std::mutex gRunnerLock;
// Guarded by gRunnerLock:
TDeltaRunner gRunner;

// Returns a copy, so the lock is not held while the runner works and a runner may itself call
// SetDeltaRunnerForTests without a deadlock.
TDeltaRunner CurrentRunner() {
  std::lock_guard<std::mutex> guard(gRunnerLock);
  return gRunner;
}

// A path as the started program reads it: the file system's separators, system text.
std::string ToolArgument(std::string_view path) { return FromOsPath(ToOsPath(path)); }

void RunDeltaTool(bool encode, std::string_view source, std::string_view input,
                  std::string_view output) {
  // The runner is bypassed by RunDeltaToolItself, so a runner can pass its call on to the real
  // tool without coming back here.
  if (TDeltaRunner runner = CurrentRunner()) {
    runner(encode, source, input, output);
    return;
  }
  RunDeltaToolItself(encode, source, input, output);
}

}  // namespace

void RunDeltaToolItself(bool encode, std::string_view source, std::string_view input,
                        std::string_view output) {
  const std::string tool = FindDeltaTool();
  if (tool.empty())
    RaiseErrorFmt("Программа %s не найдена"_cp, {std::string(kDeltaToolName)});
  // The first element is the program itself; -e encodes, -d decodes, -f overwrites an existing
  // output and -s names the source. As separate elements, paths with blanks or quotes need no
  // quoting.
  const std::vector<std::string> argv{tool, encode ? "-e" : "-d", "-f", "-s",
                                      ToolArgument(source), ToolArgument(input),
                                      ToolArgument(output)};
  // Blocks until the tool ends; any exit code but 0 becomes an exception.
  const int32_t code = WaitForProgram(SpawnProgramArgv(tool, argv, TSpawnOptions{}));
  if (code != 0)
    throw Exception(Format("Приложение \"%s\" вернуло ошибку %d"_cp,
                           {std::string(kDeltaToolName), code}));
}

// --- The list ------------------------------------------------------------------------

PCell TFileList::SaveToBlock() const {
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  for (int32_t i = 0; i < Count(); ++i) {
    const TFileInfo& info = Items[static_cast<size_t>(i)];
    // Children count from 1, so Items[0] goes to child 1.
    maker->Enter(i + 1);
    maker->WriteStr(kEntryName, info.Name);
    maker->WriteCell(kEntryDigest, DigestToCell(info.Digest));
    // The cast keeps the bits: 4000000000 is stored as -294967296, and the cast in LoadFromBlock
    // restores it.
    maker->WriteInt(kEntrySize, static_cast<int32_t>(info.Size));
    maker->WriteBool(kEntryInit, info.Init);
    maker->Leave();
  }
  return maker->ExtractObj(true);
}

void TFileList::LoadFromBlock(PCell block) {
  // Cleared before the null test, so a null block leaves an empty list rather than the old
  // entries.
  Items.clear();
  if (block == nullptr) return;
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(block, false);
  const int32_t count = maker->ChildCount(0);
  for (int32_t i = 1; i <= count; ++i) {
    if (!maker->IsNode(i)) continue;
    // The level is left when this object goes out of scope, which also covers the continue below.
    TMakerLevel level(*maker, i);
    // A missing digest and a malformed one differ: the first keeps the entry with a zero digest,
    // the second drops it. The test here matches the one in CheckedCellToDigest, so that call does
    // not raise for a bad cell.
    PCell digest = maker->ReadCell(kEntryDigest);
    if (digest != nullptr && (CellGetType(digest) != CELL_NONE ||
                              CellGetDataSize(digest) != static_cast<int32_t>(sizeof(TDigest))))
      continue;
    TFileInfo info;
    info.Name = maker->ReadStr(kEntryName);
    if (digest != nullptr) info.Digest = CheckedCellToDigest(digest);
    info.Size = static_cast<uint32_t>(maker->ReadInt(kEntrySize));
    info.Init = maker->ReadBool(kEntryInit);
    Items.push_back(std::move(info));
  }
}

TDigest CheckedCellToDigest(PCell cell) {
  if (cell == nullptr || CellGetType(cell) != CELL_NONE ||
      CellGetDataSize(cell) != static_cast<int32_t>(sizeof(TDigest)))
    RaiseError("Неверная контрольная сумма файла обновления"_cp);
  TDigest digest{};
  // The size test above is what keeps this copy within the cell's data.
  std::memcpy(digest.data(), CellGetData(cell), digest.size());
  return digest;
}

// --- The entries and the record form ---------------------------------------------------

TFileInfo TFileInfo::CreateFromFile(std::string_view name, std::string_view folder) {
  const std::string path = ConcatPath(folder.empty() ? GetStartDir() : std::string(folder), name);
  const int64_t size = FileSizeOf(path);
  if (size < 0 || !FileExists(path))
    RaiseErrorFmt("Не удалось открыть файл обновления \"%s\""_cp, {std::string(name)});
  TFileInfo info;
  info.Name = std::string(name);
  // Only the low 32 bits are kept: a file of 5368709120 bytes gets the size 1073741824. The digest
  // still covers the whole file.
  info.Size = static_cast<uint32_t>(size);
  info.Digest = MD5File(path);
  return info;
}

// Init is left out, so the same file compares equal whichever update folder it came from.
bool TFileInfo::SameFile(const TFileInfo& other) const {
  return Name == other.Name && Size == other.Size && Digest == other.Digest;
}

// The pointer leads into Items, so adding entries or loading a list can invalidate it.
TFileInfo* TFileList::FindByName(std::string_view name) {
  for (TFileInfo& info : Items)
    if (info.Name == name) return &info;
  return nullptr;
}

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
// Lower-case digits are refused; SaveToFile's records must therefore keep MD5ToHex's upper case.
bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

}  // namespace

// Parsed from the right, because a name may hold blanks: "sub dir\a b.dll 12 <hex>" gives the name
// "sub dir\a b.dll" and the size 12. The entry is written only after every test has passed, so a
// refused line leaves info unchanged.
bool TFileList::ParseRecordLine(std::string_view line, TFileInfo& info) {
  constexpr size_t kHex = 2 * sizeof(TDigest);
  // name, one blank, digits, one blank, 32 upper-case hex digits: the name is what is
  // left before the last two fields.
  if (line.size() < kHex + 4) return false;
  const std::string_view hex = line.substr(line.size() - kHex);
  for (char c : hex)
    if (!IsUpperHex(c)) return false;
  size_t end = line.size() - kHex;
  // Steps back onto the blank before the hex digits, which is also the end of the size field. For
  // "x 0 <hex>" end becomes 3.
  if (!IsSpace(line[--end])) return false;
  size_t start = end;
  while (start > 0 && line[start - 1] >= '0' && line[start - 1] <= '9') --start;
  // A start below 2 leaves no room for a name character and its blank. For "x 0 <hex>" start is 2,
  // and the name is the one character before the blank.
  if (start == end || start < 2 || !IsSpace(line[start - 1])) return false;
  const std::string_view digits = line.substr(start, end - start);
  uint64_t size = 0;
  for (char c : digits) {
    size = size * 10 + static_cast<uint64_t>(c - '0');
    // Tested after each digit, so size stays small enough that the next multiplication cannot
    // overflow 64 bits, however long the field is.
    if (size > 0x7FFFFFFFu) return false;
  }
  info.Name = std::string(line.substr(0, start - 1));
  info.Size = static_cast<uint32_t>(size);
  info.Digest = HexToMD5(hex);
  info.Init = false;
  return true;
}

void TFileList::LoadFromFile(std::string_view path) {
  std::ifstream in(ToOsPath(path), std::ios::binary);
  if (!in) RaiseErrorFmt("Не удалось открыть файл \"%s\""_cp, {std::string(path)});
  std::string line;
  while (std::getline(in, line)) {
    // The file is opened in binary mode and SaveToFile ends lines with CR LF, so the CR is still
    // here. Left in place it would count as the last hex digit and the line would be skipped.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    TFileInfo info;
    if (ParseRecordLine(line, info)) Items.push_back(std::move(info));
  }
  // The loop also stops at the normal end of the file; only bad() marks a read error. Entries read
  // before the error stay in the list.
  if (in.bad()) RaiseErrorFmt("Не удалось прочитать файл \"%s\""_cp, {std::string(path)});
}

void TFileList::SaveToFile(std::string_view path) const {
  // The whole text is built first and handed over in one write, so the file is not touched while
  // entries are still being formatted.
  std::string text;
  for (const TFileInfo& info : Items)
    text += info.Name + " " + std::to_string(info.Size) + " " + MD5ToHex(info.Digest) + "\r\n";
  WriteFileAtomic(path, text.data(), text.size());
}

namespace {

// Goes down the tree depth first. The name grows with "\" from the base, while folder holds the
// path on disk; base is passed on unchanged because CreateFromFile resolves the name against it.
void AddFolderLevel(const std::string& base, const std::string& folder, const std::string& prefix,
                    TFileList& list, bool init) {
  std::vector<TDirEntry> entries;
  // A folder that cannot be listed adds nothing and raises nothing, so a missing update folder
  // gives no entries.
  if (!ListDirectory(folder, entries)) return;
  for (const TDirEntry& entry : entries) {
    const std::string name = prefix.empty() ? entry.Name : prefix + "\\" + entry.Name;
    const std::string path = ConcatPath(folder, entry.Name);
    if (entry.IsDir) {
      // A linked folder is not entered: it could lead back up or out of the folder.
      if (!entry.IsLink) AddFolderLevel(base, path, name, list, init);
      continue;
    }
    // Raises if the file has gone since the listing, which ends the whole scan; entries already
    // added stay in the list.
    TFileInfo info = TFileInfo::CreateFromFile(name, base);
    info.Init = init;
    list.Items.push_back(std::move(info));
  }
}

}  // namespace

void AddFolderFiles(std::string_view folder, TFileList& list, bool init) {
  const std::string base = ExcludeTrailingPathDelimiter(folder);
  AddFolderLevel(base, base, std::string(), list, init);
}

// --- Names ---------------------------------------------------------------------------

bool IsSoundRelativeName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/' || c == ':') return false;
  }
  // Checks whole steps, the last one before returning true. A leading, doubled or trailing "\"
  // shows up as an empty step; "a.b\c..d" passes because neither step is exactly "." or "..".
  size_t start = 0;
  while (true) {
    const size_t end = name.find('\\', start);
    const std::string_view step =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (step.empty() || step == "." || step == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

void CheckRelativeName(std::string_view name) {
  if (IsSoundRelativeName(name)) return;
  std::string shown(name);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  RaiseErrorFmt("Недопустимое имя файла обновления \"%s\""_cp, {shown});
}

// --- The delta tool --------------------------------------------------------------------

std::string FindDeltaTool() {
  // A tool beside the program wins over one on PATH.
  const std::string exeDir = GetExeDir();
  if (!exeDir.empty()) {
    const std::string local = ConcatPath(exeDir, kDeltaToolName);
    if (IsExecutableFile(local)) return local;
  }
  return FindProgramOnPath(kDeltaToolName);
}

// The search runs anew on each call and nothing is remembered, so a tool installed or removed
// meanwhile is noticed.
bool DeltaToolExists() { return !FindDeltaTool().empty(); }

void DeltaEncode(std::string_view source, std::string_view input, std::string_view output) {
  RunDeltaTool(true, source, input, output);
}

// The source must be the same file content the delta was encoded against; here input is the delta,
// not a version of the file.
void DeltaDecode(std::string_view source, std::string_view input, std::string_view output) {
  RunDeltaTool(false, source, input, output);
}

void SetDeltaRunnerForTests(TDeltaRunner runner) {
  std::lock_guard<std::mutex> guard(gRunnerLock);
  gRunner = std::move(runner);
}

}  // namespace zn
