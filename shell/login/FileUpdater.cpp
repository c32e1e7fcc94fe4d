#include "shell/login/FileUpdater.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Process.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

constexpr std::string_view kDeltaToolName = "xdelta3";

enum : int32_t { kEntryName = 1, kEntryDigest = 2, kEntrySize = 3, kEntryInit = 4 };

std::mutex gRunnerLock;
// Guarded by gRunnerLock:
TDeltaRunner gRunner;

TDeltaRunner CurrentRunner() {
  std::lock_guard<std::mutex> guard(gRunnerLock);
  return gRunner;
}

// A path as the started program reads it: the file system's separators, system text.
std::string ToolArgument(std::string_view path) { return FromOsPath(ToOsPath(path)); }

void RunDeltaTool(bool encode, std::string_view source, std::string_view input,
                  std::string_view output) {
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
  const std::vector<std::string> argv{tool, encode ? "-e" : "-d", "-f", "-s",
                                      ToolArgument(source), ToolArgument(input),
                                      ToolArgument(output)};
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
    maker->Enter(i + 1);
    maker->WriteStr(kEntryName, info.Name);
    maker->WriteCell(kEntryDigest, DigestToCell(info.Digest));
    maker->WriteInt(kEntrySize, static_cast<int32_t>(info.Size));
    maker->WriteBool(kEntryInit, info.Init);
    maker->Leave();
  }
  return maker->ExtractObj(true);
}

void TFileList::LoadFromBlock(PCell block) {
  Items.clear();
  if (block == nullptr) return;
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(block, false);
  const int32_t count = maker->ChildCount(0);
  for (int32_t i = 1; i <= count; ++i) {
    if (!maker->IsNode(i)) continue;
    TMakerLevel level(*maker, i);
    PCell digest = maker->ReadCell(kEntryDigest);
    if (digest == nullptr || CellGetType(digest) != CELL_NONE ||
        CellGetDataSize(digest) != static_cast<int32_t>(sizeof(TDigest)))
      continue;
    TFileInfo info;
    info.Name = maker->ReadStr(kEntryName);
    info.Digest = CheckedCellToDigest(digest);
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
  std::memcpy(digest.data(), CellGetData(cell), digest.size());
  return digest;
}

// --- Names ---------------------------------------------------------------------------

bool IsSoundRelativeName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/' || c == ':') return false;
  }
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
  const std::string exeDir = GetExeDir();
  if (!exeDir.empty()) {
    const std::string local = ConcatPath(exeDir, kDeltaToolName);
    if (IsExecutableFile(local)) return local;
  }
  return FindProgramOnPath(kDeltaToolName);
}

bool DeltaToolExists() { return !FindDeltaTool().empty(); }

void DeltaEncode(std::string_view source, std::string_view input, std::string_view output) {
  RunDeltaTool(true, source, input, output);
}

void DeltaDecode(std::string_view source, std::string_view input, std::string_view output) {
  RunDeltaTool(false, source, input, output);
}

void SetDeltaRunnerForTests(TDeltaRunner runner) {
  std::lock_guard<std::mutex> guard(gRunnerLock);
  gRunner = std::move(runner);
}

}  // namespace zn
