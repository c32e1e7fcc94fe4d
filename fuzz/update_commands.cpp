// The updater's server commands 1 to 5 (and any other code) over parameters from the
// input, against a small store that the watcher filled from the update folders of a start
// folder of the target's own: "a.bin" in two versions, "sub\b.bin" and the first folder's
// "c.bin", none holding the byte EE; "secret.bin" in the start folder holds only EE bytes.
//
// A whole-file chunk that is answered must be exactly the count asked and hold no EE byte
// (so nothing outside the store and the cache folder was read); a delta chunk must be
// exactly the count asked; the store folder must be as it was after each input. Counts
// are bounded by the commands' own limit, so one reply is at most 8 MB. An input is up to
// 16 commands: a byte picking the code, a byte choosing typed parameters (names and
// digests picked from tables, or any text) or any parameters (ServerSupport.h).
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ExtCells.h"
#include "foundation/MD5.h"
#include "foundation/platform/FileSystem.h"
#include "fuzz/DataSourceSupport.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ServerSupport.h"
#include "server/FileUpdaterServer.h"

using namespace zn;

namespace {

constexpr int kMaxCommands = 16;
constexpr int32_t kCodes[] = {kFUFileList, kFUVersionInfo, kFUWholeChunk, kFUDeltaInfo, kFUDeltaChunk};
constexpr std::string_view kNames[] = {
    "a.bin", "sub\\b.bin", "c.bin", "nope.bin", "..\\secret.bin", "\\secret.bin", "C:\\x",
    "sub/../../secret.bin", "sub\\..\\..\\secret.bin", "a.bin\\..", ".", "", "sub", "a.bin\x01"};

std::string gStart;
std::string gLayout;
std::unique_ptr<TFileUpdaterService> gService;
std::vector<TDigest> gDigests;

std::vector<uint8_t> Pattern(size_t size, uint8_t first) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((first + i * 7 + i / 97) % 0xE0);
  return bytes;
}

void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  ForceDirectories(ExtractFileDir(gStart + "/" + name));
  std::ofstream out(gStart + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  fuzz::Expect(static_cast<bool>(out), "a file of the folder written");
}

std::string Layout() {
  const std::string store = gStart + "/update_fvs";
  return fuzz::ListNames(gStart) + fuzz::ListNames(store) + fuzz::ListNames(store + "/a.bin") +
         fuzz::ListNames(store + "/sub#5cb.bin") + fuzz::ListNames(store + "/c.bin");
}

void MakeStore() {
  const std::vector<uint8_t> a1 = Pattern(5000, 1), b = Pattern(300, 2), c = Pattern(40, 3);
  std::vector<uint8_t> a2 = a1;
  std::fill(a2.begin() + 1000, a2.begin() + 1200, 5);
  WriteFile("client/update/a.bin", a1);
  WriteFile("client/update/sub/b.bin", b);
  WriteFile("client/init/c.bin", c);
  WriteFile("secret.bin", std::vector<uint8_t>(64, 0xEE));
  gService = std::make_unique<TFileUpdaterService>();
  gService->Watcher().StartUp();
  gService->Watcher().Pass();
  WriteFile("client/update/a.bin", a2);
  gService->Watcher().Pass();
  for (const std::vector<uint8_t>* bytes : {&a1, static_cast<const std::vector<uint8_t>*>(&a2), &b, &c})
    gDigests.push_back(MD5Buffer(bytes->data(), static_cast<int64_t>(bytes->size())));
  gDigests.push_back(MD5Buffer("nope", 4));
  gLayout = Layout();
}

int32_t Number(fuzz::TInput& in) {
  switch (in.U8() % 4) {
    case 0:
      return in.U8();
    case 1:
      return in.U16();
    case 2:
      return static_cast<int32_t>(in.U8()) << 16;
    default:
      return in.I32();
  }
}

void WriteName(TObjMaker& params, int32_t index, fuzz::TInput& in) {
  const size_t pick = in.U8() % (std::size(kNames) + 1);
  params.WriteStr(index, pick < std::size(kNames) ? std::string(kNames[pick]) : std::string(in.Text()));
}

void WriteDigest(TObjMaker& params, int32_t index, fuzz::TInput& in) {
  const uint8_t pick = in.U8() % (gDigests.size() + 2);
  if (pick < gDigests.size())
    params.WriteCell(index, DigestToCell(gDigests[pick]));
  else if (pick == gDigests.size())
    params.WriteCell(index, CellCreate(CELL_NONE, gDigests[0].data(), 15));
  else
    params.WriteStr(index, in.Text());
}

void WriteTyped(TObjMaker& params, int32_t code, fuzz::TInput& in) {
  if (code == kFUFileList) return;
  WriteName(params, 1, in);
  WriteDigest(params, 2, in);
  if (code == kFUWholeChunk) {
    params.WriteInt(3, Number(in));
    params.WriteInt(4, Number(in));
  } else if (code == kFUDeltaChunk) {
    WriteDigest(params, 3, in);
    params.WriteInt(4, Number(in));
    params.WriteInt(5, Number(in));
  }
}

void RunCommand(fuzz::TInput& in) {
  const uint8_t pick = in.U8();
  const int32_t code = pick < 250 ? kCodes[pick % std::size(kCodes)] : static_cast<int8_t>(in.U8());
  const uint8_t mode = in.U8();
  std::unique_ptr<TObjMaker> params = TObjMaker::CreateNew();
  if ((mode & 1) != 0)
    WriteTyped(*params, code, in);
  else
    fuzz::WriteArgs(*params, in, 0);
  TCellPtr packed(params->ExtractObj(true));
  TObjMaker request;
  request.SetObj(packed.get());
  std::unique_ptr<TObjMaker> result = TObjMaker::CreateNew();
  if (!fuzz::Try([&] { gService->HandleCommand(code, request, result.get()); })) return;
  if (code != kFUWholeChunk && code != kFUDeltaChunk) return;
  PCell chunk = result->GetCell(1);
  const int32_t asked = request.ReadInt(code == kFUWholeChunk ? 4 : 5);
  fuzz::Expect(CellGetType(chunk) == CELL_NONE, "a chunk is a raw cell");
  fuzz::Expect(CellGetDataSize(chunk) == asked, "a chunk of the count asked");
  if (code != kFUWholeChunk) return;
  const uint8_t* bytes = CellGetData(chunk);
  fuzz::Expect(std::find(bytes, bytes + CellGetDataSize(chunk), 0xEE) == bytes + CellGetDataSize(chunk),
               "a chunk from the store only");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartLayers();
  RegisterFileUpdaterServer();
  gStart = fuzz::UsePrivateStartFolder();
  MakeStore();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    fuzz::TCellBalance balance;
    fuzz::TInput in(data, size);
    for (int i = 0; i < kMaxCommands && !in.AtEnd(); ++i) RunCommand(in);
  }
  fuzz::Expect(Layout() == gLayout, "the store folder as it was");
  return 0;
}
