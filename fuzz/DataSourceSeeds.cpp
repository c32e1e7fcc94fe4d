// Writes the seed corpora of the data-source reader targets into <folder>/ds_*/ (the
// blocks of the protocol's own examples, the larger ones made by the system's writers),
// the programs of the server targets into <folder>/server_frames/ and
// <folder>/login_commands/, and those of the console targets into <folder>/console_frames/
// and <folder>/console_receive/ (the latter from <folder>/transport_frames/).
// Run once by hand (zn_fuzz_ds_seeds fuzz/corpus) when a layout gains something new; the
// files it writes are the committed seeds.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "foundation/FileUtils.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Values.h"
#include "foundation/platform/FileSystem.h"
#include "fuzz/DataSourceSupport.h"
#include "objectmodel/access/omAddrs.h"
#include "session/datasource/SC_DataSource.h"
#include "session/datasource/StrTree.h"
#include "shell/login/DP_Login.h"

using namespace zn;

namespace {

using TBytes = std::vector<uint8_t>;

std::string gRoot;

TBytes Hex(std::string_view text) {
  TBytes bytes;
  for (std::size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return bytes;
}

void Write(const std::string& target, const std::string& name, const TBytes& bytes) {
  ForceDirectories(gRoot + "/" + target);
  WriteFileAtomic(gRoot + "/" + target + "/" + name, bytes.data(), bytes.size());
}

TBytes Written(TDSSelection& selection) {
  TCellWriteStream stream;
  selection.WriteTo(stream);
  TCellPtr cell = stream.TakeCell();
  return fuzz::DataOf(cell.get());
}

// Each step is a byte naming the primitive (0 int32, 1 bool, 2 text, 3 cell, 4 count,
// 5 word, 6 bytes), then its bytes.
void Primitives() {
  Write("ds_primitives", "int32", Hex("00 FEFFFFFF"));
  Write("ds_primitives", "bool", Hex("01 01"));
  Write("ds_primitives", "text", Hex("02 02000000 6162"));
  Write("ds_primitives", "nil_cell", Hex("03 00000000"));
  Write("ds_primitives", "int_cell", Hex("03 08000000 08000006 07000000"));
  Write("ds_primitives", "mixed",
        Hex("00 FEFFFFFF 01 01 02 02000000 6162 03 00000000 03 08000000 08000006 07000000 "
            "04 01000000 05 3412 06 AA"));
}

void StrTrees() {
  Write("ds_str_tree", "tree",
        Hex("01 01000000 41 00000000 02 01 01000000 42 01000000 31 03 01 01000000 43 00000000"));
  Write("ds_str_tree", "empty", {});
}

void ScriptValues() {
  Write("ds_script_values", "nil", Hex("00"));
  Write("ds_script_values", "empty_list", Hex("02 00000000"));
  Write("ds_script_values", "list",
        Hex("02 02000000 00 01 0B000000 0B000000 04000000 616263"));
}

// A key attribute, a scroll map, two rows (one with the packed "x" in column 2) and marks.
std::unique_ptr<TDSSelection> FullSelection() {
  auto selection = std::make_unique<TDSSelection>();
  selection->Stamp = 9;
  selection->Filtered = true;
  selection->CurrentIndex = 1;
  selection->BlockRowCount = 2;
  selection->ListPosition = 40;
  selection->ListLength = 100;
  selection->Access = 7;
  selection->ModifyMode = 1;
  selection->EdgeFlags = 0x0F;
  selection->ActiveLink = 2;
  selection->SetKeyAttr(std::make_unique<TOMAttrAddr>(5, 0, 11));
  auto map = std::make_unique<TDSScrollMap>();
  map->SetCount(2);
  map->SetShift(0, 1);
  selection->SetScrollMap(std::move(map));
  for (int32_t i = 0; i < 2; ++i) {
    TDSSelectionRow& row = selection->GetRow(i);
    auto key = TObjMaker::CreateNew();
    key->WriteInt(1, 100 + i);
    row.Main().SetKey(TCellPtr(key->ExtractObj(true)));
    row.Main().SetObjAddr(TOMDObjAddr::CreateByID(static_cast<uint32_t>(50 + i)));
    TBytes x = Hex("04000000 78");
    row.SetCell(2, TCellPtr(CellCreate(CELL_NONE, x.data(), static_cast<int32_t>(x.size()))));
  }
  TOMAttrAddr choice(1, 2, 7);
  choice.AddStep(3, 0);
  selection->SetMark(&choice, 4, true);
  return selection;
}

// One row: a nil key, an object address and the packed "x" in column 2.
std::unique_ptr<TDSSelection> OneRowSelection() {
  auto selection = std::make_unique<TDSSelection>();
  selection->Stamp = 3;
  selection->BlockRowCount = 1;
  selection->ListLength = 1;
  TDSSelectionRow& row = selection->GetRow(0);
  row.Main().SetObjAddr(TOMDObjAddr::CreateByID(77));
  TBytes x = Hex("04000000 78");
  row.SetCell(2, TCellPtr(CellCreate(CELL_NONE, x.data(), static_cast<int32_t>(x.size()))));
  return selection;
}

const char* const kEmptySelection =
    "01000000 00 00000000 00000000 00000000 00000000 06 00000000 00 00000000 00000000 00 "
    "00000000 00000000";

void Selections() {
  Write("ds_selection", "empty", Hex(kEmptySelection));
  Write("ds_selection", "modify_mode", Hex("01000000 00 00000000 00000000 00000000 00000000 06 "
                                           "02010000 00 00000000 00000000 00 00000000 00000000"));
  Write("ds_selection", "full", Written(*FullSelection()));
  Write("ds_selection", "one_row", Written(*OneRowSelection()));
}

void GroupReplies() {
  Write("ds_group_reply", "state_only", Hex("07000000"));
  TDSGroupReplyWriter writer(7);
  writer.Add(2, *FullSelection());
  writer.Add(5, *OneRowSelection());
  TCellPtr cell = writer.TakeCell();
  Write("ds_group_reply", "two_sources", fuzz::DataOf(cell.get()));
}

void ReportRows() {
  TCellPtr cell = WriteReportRow(*OneRowSelection());
  Write("ds_report_row", "row", fuzz::DataOf(cell.get()));
}

// The programs of the server targets (see fuzz/ServerSupport.h): bytes appended in order.
struct TProgram {
  TBytes Bytes;
  TProgram& U8(uint8_t value) {
    Bytes.push_back(value);
    return *this;
  }
  TProgram& U16(uint16_t value) { return U8(value & 0xFF).U8(value >> 8); }
  TProgram& I32(int32_t value) {
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
    return *this;
  }
  TProgram& Text(std::string_view text) {
    U8(static_cast<uint8_t>(text.size()));
    Bytes.insert(Bytes.end(), text.begin(), text.end());
    return *this;
  }
  TProgram& Raw(const TBytes& raw) {
    U16(static_cast<uint16_t>(raw.size()));
    Bytes.insert(Bytes.end(), raw.begin(), raw.end());
    return *this;
  }
};

// A frame of the program: a message on the channel of that pick, a call when callId is
// not 0; the arguments follow (their count first).
TProgram& Message(TProgram& p, uint8_t pick, int8_t command, uint8_t callId) {
  p.U8(callId != 0 ? 0x11 : 0x01).U8(pick).U8(static_cast<uint8_t>(command));
  if (callId != 0) p.U8(callId);
  return p;
}

// A snapshot block as one nested argument (child 1): caption, text, time, picture.
TProgram& SnapshotArg(TProgram& p) {
  const double time = 46000.5;
  TBytes when(sizeof(time));
  std::memcpy(when.data(), &time, sizeof(time));
  p.U8(1).U8(1).U8(5).U8(4);
  p.U8(1).U8(2).Text("caption");
  p.U8(2).U8(2).Text("what the client did");
  p.U8(3).U8(3).Raw(when);
  return p.U8(4).U8(3).Raw(Hex("FFD80102"));
}

void ServerFrames() {
  TProgram open;
  open.U8(2).U8(0).Text("host").Text("10.0.0.1");
  SnapshotArg(Message(open, 0, 2, 0));
  Message(open, 0, 3, 5).U8(0);
  Write("server_frames", "open_channel", open.Bytes);

  TProgram gated;
  gated.U8(3).U8(2).Text("a/b").Text("::1");
  Message(gated, 1, 1, 7).U8(0);
  SnapshotArg(Message(gated, 0, 2, 0));
  Message(gated, 0, 3, 9).U8(0);
  Message(gated, 1, 4, 0).U8(1).U8(1).U8(0).I32(-1);
  Write("server_frames", "gate_then_login", gated.Bytes);

  auto frame = TObjMaker::CreateNew();
  frame->WriteStr(1, "Probe");
  frame->WriteInt(2, 1);
  frame->WriteInt(4, 3);
  frame->WriteBool(5, false);
  TCellPtr cell(frame->ExtractObj(true));
  TProgram raw;
  raw.U8(0).U8(0).Text("").Text("");
  raw.U8(0).Raw(fuzz::DataOf(cell.get()));
  Write("server_frames", "raw_frame", raw.Bytes);
}

// A command of the login program: the pick of its code, typed parameters, as a call.
TProgram& Command(TProgram& p, uint8_t pick) { return p.U8(pick).U8(3); }

void LoginCommands() {
  TProgram chunks;
  Command(chunks, 3).U8(0).U8(0).U8(0).U8(10).U8(0).U8(20);  // a.bin, 10, 20
  Command(chunks, 3).U8(1).U8(3).U8(0).U8(0).U8(0).U8(10);   // c.bin in Init, 0, 10
  Command(chunks, 3).U8(0).U8(1).U8(1).U16(40).U8(0).U8(10);  // sub/b.bin, 40, 10
  Command(chunks, 3).U8(0).U8(7).U8(0).U8(0).U8(0).U8(10);   // ../secret.bin
  Write("login_commands", "chunks", chunks.Bytes);

  TProgram login;
  Command(login, 0).Text("admin").Text("p").U8(2).I32(kLoginBuildStamp);
  Command(login, 1).Text("admin").Text("p").U8(0).U8(3).U8(0).U8(1);
  Command(login, 2);
  Command(login, 4).Text("META-5").Text("");
  Write("login_commands", "login", login.Bytes);
}

// A console message of the program: its code, then the count of its parameters.
TProgram& ConsoleMessage(TProgram& p, uint8_t code, uint8_t count) {
  return p.U8(2).U8(code).U8(count);
}

void ConsoleFrames() {
  auto login = [](TProgram& p, std::string_view password) {
    ConsoleMessage(p, 1, 2).U8(1).U8(2).Text("admin").U8(2).U8(2).Text(password);
  };
  TProgram all;
  login(all, "pw");
  ConsoleMessage(all, 3, 0);
  ConsoleMessage(all, 5, 1).U8(1).U8(0).I32(5);
  ConsoleMessage(all, 5, 1).U8(1).U8(0).I32(21);
  ConsoleMessage(all, 6, 0);
  ConsoleMessage(all, 8, 1).U8(1).U8(5).U8(0);  // an empty options block
  ConsoleMessage(all, 3, 0);
  Write("console_frames", "login_then_all", all.Bytes);

  TProgram early;
  ConsoleMessage(early, 3, 0);
  ConsoleMessage(early, 5, 1).U8(1).U8(0).I32(2);
  ConsoleMessage(early, 6, 0);
  login(early, "no");
  ConsoleMessage(early, 3, 0);
  Write("console_frames", "before_login", early.Bytes);

  TProgram odd;
  odd.U8(1).U8(0).Text("3").U8(0);  // a STR code
  login(odd, "pw");
  ConsoleMessage(odd, 5, 1).U8(1).U8(2).Text("1");  // a STR client number
  ConsoleMessage(odd, 9, 0);
  Write("console_frames", "odd_code", odd.Bytes);
}

// The transport's frame streams, each after the id of the call that waits.
void ConsoleReceive() {
  const char* streams[] = {"call", "type_101", "one_way", "keepalives_between", "reply",
                           "length_past_end"};
  uint8_t callId = 0;
  for (const char* name : streams) {
    const std::string from = gRoot + "/transport_frames/" + name;
    ++callId;
    std::ifstream in(from, std::ios::binary);
    if (!in) continue;
    TBytes bytes{callId};
    bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    Write("console_receive", name, bytes);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  gRoot = argv[1];
  fuzz::StartLayers();
  Primitives();
  StrTrees();
  ScriptValues();
  Selections();
  GroupReplies();
  ReportRows();
  ServerFrames();
  LoginCommands();
  ConsoleFrames();
  ConsoleReceive();
  return 0;
}
