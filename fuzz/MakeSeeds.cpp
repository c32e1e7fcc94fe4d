// Writes the seed corpora of the fuzz targets into <folder>/<target>/: small inputs made
// by the system's own writers, so that the fuzzer starts from the formats as they are.
// Run once by hand (zn_fuzz_seeds fuzz/corpus) when a format gains something new; the
// files it writes are the committed seeds.
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/FileUtils.h"
#include "foundation/Foundation.h"
#include "foundation/ObjectMaker.h"
#include "foundation/VirtualRegistry.h"
#include "foundation/ZLIB2.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Guid.h"
#include "session/transport/Transport.h"
#include "store/local/IndexKeeper.h"
#include "store/standard/ZnStoreBank.h"
#include "store/standard/ZnsBlocks.h"
#include "store/standard/ZnsCommunicator.h"
#include "store/standard/ZnsTransactJournal.h"

using namespace zn;

namespace {

// Corpus folder from the command line. main sets it before the first writer runs, because Write
// builds its paths from it.
std::string gRoot;

// Copies the whole block, header and data, CellGetSize bytes from the start. Seeds that need the
// data alone take CellGetData and CellGetDataSize instead. The cell stays with the caller.
std::vector<uint8_t> Bytes(PCell cell) {
  return std::vector<uint8_t>(cell, cell + CellGetSize(cell));
}

// Reads byte by byte until EOF. A file that cannot be opened gives an empty vector, the same
// answer as an empty file.
std::vector<uint8_t> FileContent(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    // An int, so that a content byte 0xFF stays distinct from EOF.
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  return bytes;
}

// Makes the target's folder on each call, so the writers need no setup step and may run in any
// order.
void Write(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
  ForceDirectories(gRoot + "/" + target);
  WriteFileAtomic(gRoot + "/" + target + "/" + name, bytes.data(), bytes.size());
}

void WriteText(const std::string& target, const std::string& name, const std::string& text) {
  Write(target, name, std::vector<uint8_t>(text.begin(), text.end()));
}

// A value block with one child of every kind the cursor writes and a few it carries.
PCell ValueBlock() {
  // The maker builds the block child by child, numbered 1 to 12. The caller gets the finished
  // block and must free it.
  auto maker = TObjMaker::CreateNew();
  maker->WriteInt(1, 42);
  maker->WriteStr(2, "текст"_cp);
  maker->WriteBool(3, true);
  maker->WriteFloat(4, 2.5);
  // The route is freed as soon as its cell is made: the cell does not depend on it. The cells
  // handed to WriteCell are not freed here.
  PRoute route = RouteMake({1, 2, 3});
  maker->WriteCell(5, RouteToCell(route));
  RouteFree(route);
  maker->WriteCell(6, GUIDToCell(TGUID{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}}));
  maker->WriteFromArgs(7, {int32_t{1}, true, "a", int32_t{-5}});
  // Enter and Leave must pair up: "a" and "b" go below child 8, and 9 is again a child of the
  // outer block.
  maker->Enter(8);
  maker->AddNamed("a", IntToCell(1));
  maker->AddNamed("b", StrToCell("bee"));
  maker->Leave();
  // A nested object built by hand through a route instead of the maker. It is handed to WriteObj
  // and not freed here.
  PCell inner = CellObjCreate(0);
  PRoute one = RouteMake({1});
  CellObjSetCell(inner, one, IntToCell(9));
  RouteFree(one);
  maker->WriteObj(9, inner);
  // The phrase stands three times in the text, so there is repetition to compress. CellCompress
  // makes a new cell, which is why the plain one still has to be freed.
  PCell plain = StrToCell("сжатая строка, сжатая строка, сжатая строка"_cp);
  maker->WriteCell(10, CellCompress(plain, CELL_COMPRESSED));
  CellFree(plain);
  uint8_t flags[4] = {1, 0, 0, 0};
  maker->WriteCell(11, FlagsToCell(flags, 4));
  maker->WriteCell(12, RectToCell(TRect{1, 2, 3, 4}));
  return maker->ExtractObj(true);
}

void CellObjects() {
  PCell empty = CellObjCreate(0);
  // Created with 20 where the empty one has 0: the same argument Transaction uses for a record
  // that keeps its id in the properties.
  PCell props = CellObjCreate(20);
  PCell block = ValueBlock();
  // Both targets get identical seeds, so one set of blocks serves them and is freed only after the
  // last Write below.
  for (const char* target : {"cellobj_buffer", "cellobj_file"}) {
    Write(target, "empty", Bytes(empty));
    Write(target, "props", Bytes(props));
    Write(target, "values", Bytes(block));
  }
  Write("cell_stream", "object", Bytes(block));
  CellFree(block);
  CellFree(props);
  CellFree(empty);
}

void Cells() {
  // Six cells once the route is added: each becomes a hex text of its own, cell0 to cell5, and all
  // of them together one stream.
  std::vector<PCell> cells = {IntToCell(1), StrToCell("abc"), FloatToCell(-1, 1.5L),
                              BoolToCell(-1), CellCreate(CELL_NONE, nullptr, 0)};
  PRoute route = RouteMake({4, 5});
  cells.push_back(RouteToCell(route));
  RouteFree(route);
  std::vector<uint8_t> stream;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    std::vector<uint8_t> bytes = Bytes(cells[i]);
    // Whole cells follow each other with no separator, so a reader finds the next one only by the
    // size of the one before.
    stream.insert(stream.end(), bytes.begin(), bytes.end());
    WriteText("hex_cell", "cell" + std::to_string(i), CellToHex(cells[i]));
  }
  Write("cell_stream", "cells", stream);
  Write("cell_stream", "int", Bytes(cells[0]));
  // Freed last, since the "int" seed above still reads cells[0].
  for (PCell& cell : cells) CellFree(cell);
}

void Compressed() {
  PCell text = StrToCell("строка, которая сжимается: абвабвабвабвабвабв"_cp);
  PCell packed = CellCompress(text, CELL_COMPRESSED);
  // Only the data of the compressed cell, without its header, as for the "object" seed below.
  Write("decompress", "cell", std::vector<uint8_t>(CellGetData(packed),
                                                     CellGetData(packed) + CellGetDataSize(packed)));
  CellFree(packed);
  CellFree(text);
  PCell block = ValueBlock();
  PCell object = CompressCellObject(block, CELL_NONE);
  Write("decompress", "object", std::vector<uint8_t>(CellGetData(object),
                                                       CellGetData(object) + CellGetDataSize(object)));
  CellFree(object);
  CellFree(block);
  // Spelled out by hand, unlike the seeds above, which come from the system's compressors.
  Write("decompress", "dictionary", {0x78, 0xBB, 0x00, 0x00, 0x00, 0x01, 0x4B, 0x4C, 0x4A, 0x06, 0x00});
  // Zeros past the largest cell, in about 9 KB.
  std::vector<uint8_t> zeros(9 << 20, 0);
  // 9 << 20 is 9,437,184 bytes, which still fits the int32_t length that DeflateBuffer takes.
  Write("decompress", "zeros", DeflateBuffer(zeros.data(), static_cast<int32_t>(zeros.size()), zcMax));
}

void Routes() {
  // The list includes a route with no indices at all, the shortest input the target can get from
  // the system's own writer.
  for (auto [name, indices] : {std::pair{"three", std::vector<int32_t>{1, 2, 3}},
                               std::pair{"empty", std::vector<int32_t>{}},
                               std::pair{"deep", std::vector<int32_t>{2, 2, 1}}}) {
    PRoute route = RouteMake(indices);
    PCell cell = RouteToCell(route);
    // The route's data without the cell header; the cell only serves to bring the route into its
    // stored form.
    Write("route", name, std::vector<uint8_t>(CellGetData(cell), CellGetData(cell) + CellGetDataSize(cell)));
    CellFree(cell);
    RouteFree(route);
  }
}

void Registry() {
  const std::string path = PrivateTempDir() + "/seed.znr";
  // A file left by an earlier run would be opened with its old keys, so it goes first.
  DeleteFile(path);
  {
    // The inner block ends the registry's life before the file is read back below.
    TRegistry reg(path);
    reg.GrowStep = 512;
    if (!reg.Open()) return;
    int32_t h = reg.CreateKey(0, "Software\\Zenbar");
    const uint8_t cell[] = {8, 0, 0, 6, 1, 0, 0, 0};
    reg.WriteInteger(h, "Number", 7);
    reg.WriteString(h, "Text", "значение"_cp);
    reg.WriteBuffer(h, "Cell", sizeof cell, cell);
    reg.CloseKey(h);
    h = reg.CreateKey(0, "Other");
    // Only the link is stored: this function makes no file reg\other.znr for it to lead to.
    reg.CreateLink(h, "Mount", "reg\\other.znr");
    reg.CloseKey(h);
    reg.Flush();
    reg.Close();
  }
  // FileContent hands the path straight to fopen, so it is converted with ToOsPath first, while
  // DeleteFile takes the path as the system writes it.
  Write("registry", "keys", FileContent(ToOsPath(path)));
  DeleteFile(path);
}

void Container() {
  const std::string path = PrivateTempDir() + "/seed.zno";
  // The same tree is saved once in each mode, by a new keeper each time, so the two seeds differ
  // only by the mode.
  for (int32_t mode : {0, 1}) {
    std::unique_ptr<TContainerIndexKeeper> keeper = CreateEmptyKeeper();
    keeper->SetMode(mode);
    keeper->WriteValue(1, TKeeperValue(int32_t{5}));
    keeper->WriteValue(2, TKeeperValue("имя"_cp));
    for (int32_t item : {1, 2}) {
      // Two children are opened under 1, and each gets a child of its own. With the root that
      // makes five levels of values to read: one root, two children, two grandchildren. The two
      // CloseChild calls undo the two OpenChild calls, so the next item starts at the root again.
      keeper->OpenChild(1, item);
      keeper->WriteValue(1, TKeeperValue(2.5));
      keeper->OpenChild(1, 1);
      keeper->WriteValue(1, TKeeperValue(true));
      keeper->CloseChild();
      keeper->CloseChild();
    }
    keeper->SaveToFile(path);
    Write("container", "mode" + std::to_string(mode), FileContent(ToOsPath(path)));
    DeleteFile(path);
  }
}

void Ini() {
  // The section and the key come twice in different case, with different values, and one key has
  // no value. Lines end in CR LF.
  WriteText("ini", "cp1251",
            std::string("; comment\r\n[Main]\r\nName = ") + "значение"_cp +
                "\r\nEmpty=\r\n[main]\r\nname=second\r\n");
  // No _cp here, so the Cyrillic stays UTF-8 behind its byte order mark. Lines end in a bare LF,
  // and the last value itself contains an equals sign.
  WriteText("ini", "utf8", "\xEF\xBB\xBF[Раздел]\nКлюч=Значение\n[Other]\nkey = value = more\n");
}

// A transaction record of the journal: word 0 of its properties is the id.
TCellPtr Transaction(uint32_t id) {
  // Only the first word is set here; the rest of the properties stays as CellObjCreate made it.
  PCell record = CellObjCreate(20);
  PutU32(CellObjGetProps(record), id);
  return TCellPtr(record);
}

// Bank files as the store writes them, in the small geometry the targets use: an object
// bank with two records and a free run, a map bank, a journal bank closed properly and one
// left open with a record after its flush position.
void StoreFiles() {
  // Paired with UnregisterStoreFiles at the end, after the banks and blocks of the inner scopes
  // are gone.
  RegisterStoreFiles();
  TZnSParams params;
  params.ClusterSize = 64;
  params.ClustersPerBank = 64;
  TZnsCommunicator comm(params);
  comm.MatchBaseGUID("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
  const std::string folder = PrivateTempDir() + "/seed-banks";
  // Each block below is created from the folder alone and read back as 00001.znj, so the folder
  // must start empty.
  RemoveFileOrDir(folder);
  ForceDirectories(folder);
  {
    auto bank = TZnStoreBank::Create<TZnObjBank>(folder + "/00001.zno", comm);
    // The temporary TCellPtr lives to the end of the statement, so the record is valid for the
    // whole call.
    bank->WriteRecord(Transaction(9).get(), 1, 0, 9);
    // The free run of length 1 at 2 fills the gap between the records at 1 and 3.
    bank->WritePrefix(2, FreeRunPrefix(1));
    bank->WriteRecord(Transaction(10).get(), 3, 0, 10);
    bank->Close(7);
    auto map = TZnStoreBank::Create<TZnMapBank>(folder + "/00001.znc", comm);
    // Must repeat the geometry in params, 64 and 64, since the map bank stores its own copy of it.
    map->SetStoredClusterSize(64);
    map->SetStoredClustersPerBank(64);
    map->SetDataBankCount(1);
    const uint32_t free[1] = {5};
    // 4 is the byte size of the single element of free; a second entry would need 8.
    map->WriteAt(free, 4, 0);
    map->Close(7);
  }
  Write("store_bank", "object", FileContent(ToOsPath(folder + "/00001.zno")));
  Write("store_bank", "map", FileContent(ToOsPath(folder + "/00001.znc")));
  const std::string journal = folder + "/00001.znj";
  {
    auto block = TZnSBlock::Create<TZnsTransactBlock>(folder, comm);
    for (uint32_t id = 1; id <= 4; ++id) block->Append(id, Transaction(id).get(), false, true);
    block->CloseAll(4);
  }
  Write("store_journal", "closed", FileContent(ToOsPath(journal)));
  // Without this the second block would meet the closed journal, and 00001.znj would no longer be
  // the one left open.
  DeleteFile(journal);
  {
    auto block = TZnSBlock::Create<TZnsTransactBlock>(folder, comm);
    for (uint32_t id = 1; id <= 3; ++id) block->Append(id, Transaction(id).get(), false, true);
    // The last argument is false here and true for 1 to 3, which puts this record after the flush
    // position. Its id also leaves a gap, 5 after 3.
    block->Append(5, Transaction(5).get(), false, false);
    // Freed without closing, as a crash leaves it.
  }
  Write("store_journal", "crashed", FileContent(ToOsPath(journal)));
  RemoveFileOrDir(folder);
  UnregisterStoreFiles();
}

// A transport that keeps the frames it would send, as the system builds them.
class TSeedTransport : public TCustomTransport {
 public:
  // Frames in the order they were sent; TransportFrames picks them by index.
  std::vector<std::vector<uint8_t>> Sent;

 protected:
  // Takes a copy of the bytes, so the seed does not depend on what becomes of the frame
  // afterwards.
  void SendFrame(PCell& frame, uint32_t) override { Sent.push_back(Bytes(frame)); }
};

std::vector<uint8_t> Joined(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// What a peer sends on a connection: messages one after another, keep-alives between
// them, and the damage the reader and the channel transports refuse.
void TransportFrames() {
  // The order of the calls fixes the indexes in Sent: Post gives 0, Call 1, the first Dispatch 2
  // and the second 3. A new sending call put between them shifts the rest.
  TSeedTransport t;
  t.Post("Cl", 20, {int32_t{7}, true, "текст"_cp});  // a one-way message
  // The request is already in Sent when the missing reply makes Call raise, so the exception is
  // swallowed and the run goes on.
  try {
    t.Call("Srv", 1, {int32_t{42}, "a"});  // the request; no reply comes
  } catch (const std::exception&) {
  }
  t.RegisterHandler(
      "Srv", [](int32_t, TObjMaker&, TObjMaker* result) { result->WriteStr(1, "ok"); }, nullptr);
  TCellPtr request;
  {
    // A request built by hand for handler "Srv", with children 1, 2, 4 and 5 and none numbered 3.
    // Both Dispatch calls reuse it.
    auto maker = TObjMaker::CreateNew();
    maker->WriteStr(1, "Srv");
    maker->WriteInt(2, 1);
    maker->WriteInt(4, 5);
    maker->WriteBool(5, false);
    request.reset(maker->ExtractObj(true));
  }
  t.Dispatch(request.get());  // the reply
  // Set before the second Dispatch, whose handler throws, so that the failure goes out as a frame.
  // The handler is then exchanged under the same name.
  t.ReplyErrors = true;
  t.UnregisterHandler("Srv");
  t.RegisterHandler(
      "Srv", [](int32_t, TObjMaker&, TObjMaker*) { throw EZnException("x", true); }, nullptr);
  t.Dispatch(request.get());  // an error reply with its flag
  // References into the vector: another send after this point could move its elements and leave
  // them dangling.
  const std::vector<uint8_t>& oneWay = t.Sent[0];
  const std::vector<uint8_t>& call = t.Sent[1];
  const std::vector<uint8_t>& reply = t.Sent[2];
  const std::vector<uint8_t>& error = t.Sent[3];
  const std::vector<uint8_t> keepAlive = {0, 0, 0, 0};
  Write("transport_frames", "one_way", oneWay);
  Write("transport_frames", "call", call);
  Write("transport_frames", "reply", reply);
  Write("transport_frames", "error_reply", error);
  Write("transport_frames", "keepalives_between",
        Joined({keepAlive, call, keepAlive, keepAlive, oneWay, reply}));
  TCellPtr hello(StrToCell("client"));
  Write("transport_frames", "hello", Bytes(hello.get()));
  // Changes one byte of a good frame, the type in the fourth byte of the header, and leaves the
  // length and content alone.
  std::vector<uint8_t> type = call;
  type[3] = 101;
  Write("transport_frames", "type_101", type);
  std::vector<uint8_t> past = call;
  const uint32_t size = static_cast<uint32_t>(past.size());
  PutU32(past.data() + 4, size - 4);                      // the root at the last 4 bytes
  // The low 24 bits claim a length of 0x100, 256 bytes, where only these last 4 bytes remain.
  PutU32(past.data() + size - 4, (254u << 24) | 0x100u);  // a NODE running past the end
  Write("transport_frames", "child_past_end", past);
  Write("transport_frames", "length_1", {1, 0, 0, 100});
  Write("transport_frames", "length_3", {3, 0, 0, 100, 0xAA, 0xAA, 0xAA});
  // The first three header bytes are the length, low byte first: this one claims 100, but the
  // whole input is 10 bytes.
  Write("transport_frames", "length_past_end", {100, 0, 0, 100, 1, 2, 3, 4, 5, 6});
  // 0x80 in the third byte is 0x800000, a length of 8,388,608 with nothing behind the header.
  Write("transport_frames", "length_8mb", {0, 0, 0x80, 100});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  gRoot = argv[1];
  // Must come before the writers, which make cells from their first line. FinalizeFoundation
  // follows when the last one has returned.
  InitializeFoundation();
  CellObjects();
  Cells();
  Compressed();
  Routes();
  Registry();
  Container();
  Ini();
  StoreFiles();
  TransportFrames();
  FinalizeFoundation();
  return 0;
}
