// The file updater's client against a test server of the channel "FileUpdaterSrv": a
// pair of in-process transports, the server's files as versions in memory, and a count
// of every request with its ranges.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/MD5.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestSupport.h"
#include "session/transport/Transport.h"
#include "shell/login/FileUpdater.h"
#include "shell/plugins/DP_FileUpdaterCl.h"

namespace zn::test {

// One end of a pair: a request sent is dispatched at once by the peer, whose reply
// waits in this end's queue for the waiting call.
class TPairTransport : public TCustomTransport {
 public:
  // Frames still queued when the end goes belong to it and are freed here; one handed out by
  // ReceiveFrame has left the queue and belongs to the caller.
  ~TPairTransport() override {
    for (PCell frame : incoming_) CellFree(frame);
  }
  TPairTransport* Peer = nullptr;
  // Picks the branch in SendFrame, so exactly one end of a pair must set it: the client's end
  // calls into its peer, the server's end only queues.
  bool Server = false;

 protected:
  // The whole exchange runs on the caller's stack. The client's send dispatches the request on the
  // server's end, the handler runs inside that call, and the reply is sent from there through the
  // server's own SendFrame into the client's queue. It is therefore waiting before the client's
  // send returns, and no thread or lock is needed.
  void SendFrame(PCell& frame, uint32_t) override {
    if (Server) {
      Peer->incoming_.push_back(frame);
      // The peer's queue owns the frame from here on, so the sender's pointer is cleared; a second
      // owner would free the same cell twice.
      frame = nullptr;
    } else {
      Peer->Dispatch(frame);
    }
  }
  PCell ReceiveFrame() override {
    // Returns at once instead of waiting out a timeout: delivery is synchronous, so a reply that
    // is not queued by now will not come.
    if (incoming_.empty()) return nullptr;
    PCell frame = incoming_.front();
    incoming_.pop_front();
    return frame;
  }

 private:
  std::deque<PCell> incoming_;
};

// Repeatable test content from an xorshift generator: the same seed and size give the same bytes
// in every run, and a longer size with the same seed begins with the shorter one's bytes. The
// added 7 makes seed 0 start at 7, because a state of 0 would stay 0 and yield only zeros.
inline std::vector<uint8_t> Bytes(uint32_t seed, size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = seed * 2654435761u + 7;
  for (uint8_t& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return bytes;
}

inline TDigest DigestOf(const std::vector<uint8_t>& bytes) {
  return MD5Buffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// The test server: every version of every name (the last one current) and the list it
// hands out.
class TTestUpdateServer {
 public:
  struct TRequest {
    int32_t Command;
    std::string Name;
    // Both stay 0 for commands that carry no range.
    int32_t Offset = 0, Length = 0;
  };

  explicit TTestUpdateServer(std::string workFolder) : work_(std::move(workFolder)) {}

  // A new current version of the name, listed (once) with the init flag.
  void Put(const std::string& name, std::vector<uint8_t> bytes, bool init = false) {
    // Older versions are kept, so a client that still holds one can be recognised by its digest
    // and served a delta from it.
    versions_[name].push_back(std::move(bytes));
    const std::vector<uint8_t>& current = versions_[name].back();
    // A name already listed keeps its entry and its place; only digest and size are renewed, so
    // the init flag of the first Put stays whatever a later one passes.
    TFileInfo* entry = List.FindByName(name);
    if (entry == nullptr) {
      List.Items.push_back({name, {}, 0, init});
      // The entry is taken again from the list after the insertion, since the lookup gave null for
      // a new name.
      entry = &List.Items.back();
    }
    entry->Digest = DigestOf(current);
    entry->Size = static_cast<uint32_t>(current.size());
  }
  // The name must have been Put before: an unknown one has no last version to return. The
  // reference holds only until the next Put of that name.
  const std::vector<uint8_t>& Current(const std::string& name) { return versions_[name].back(); }

  void Handle(int32_t command, TObjMaker& params, TObjMaker* result) {
    TRequest request{command, command == kUpdFileList ? "" : params.ReadStr(1)};
    // The range sits one field later in a delta request, where the client's digest is field 3
    // instead of 2.
    if (command == kUpdWholeChunk) {
      request.Offset = params.ReadInt(3);
      request.Length = params.ReadInt(4);
    } else if (command == kUpdDeltaChunk) {
      request.Offset = params.ReadInt(4);
      request.Length = params.ReadInt(5);
    }
    // Recorded before it is answered, so a request whose answer fails is counted too.
    Requests.push_back(request);
    switch (command) {
      case kUpdFileList:
        if (HasList) result->WriteCell(1, List.SaveToBlock());
        break;
      case kUpdVersionInfo: {
        const TDigest client = CheckedCellToDigest(params.GetCell(2));
        result->WriteCell(1, DigestToCell(DigestOf(Current(request.Name))));
        // True when the client's file is one of the versions kept here, which is what a delta
        // needs as its base.
        result->WriteBool(2, Find(request.Name, client) != nullptr);
        result->WriteInt(3, static_cast<int32_t>(Current(request.Name).size()));
        break;
      }
      case kUpdWholeChunk:
        // The version is chosen by the digest asked for, not by being current, so a Put between
        // two chunks does not mix two versions in one download. The digest must belong to a stored
        // version.
        result->WriteCell(1, Chunk(*Find(request.Name, CheckedCellToDigest(params.GetCell(2))),
                                   request.Offset, request.Length));
        break;
      case kUpdDeltaInfo: {
        // The delta is built anew here and again for each chunk request. The size announced fits
        // the later ranges only while the current version stays the same between the requests.
        const std::vector<uint8_t> delta = Delta(request.Name, CheckedCellToDigest(params.GetCell(2)));
        result->WriteCell(1, DigestToCell(DigestOf(Current(request.Name))));
        result->WriteInt(2, static_cast<int32_t>(delta.size()));
        break;
      }
      case kUpdDeltaChunk:
        result->WriteCell(1, Chunk(Delta(request.Name, CheckedCellToDigest(params.GetCell(3))),
                                   request.Offset, request.Length));
        break;
      default:
        break;
    }
  }

  // The commands of the requests in order.
  std::vector<int32_t> Commands() const {
    std::vector<int32_t> commands;
    for (const TRequest& r : Requests) commands.push_back(r.Command);
    return commands;
  }
  // Offset and length of every chunk request of the command.
  std::vector<std::pair<int32_t, int32_t>> Ranges(int32_t command) const {
    std::vector<std::pair<int32_t, int32_t>> ranges;
    for (const TRequest& r : Requests)
      if (r.Command == command) ranges.emplace_back(r.Offset, r.Length);
    return ranges;
  }

  TFileList List;
  bool HasList = true;
  // Every chunk sent has its first byte changed: a damaged download.
  bool Damage = false;
  // Every chunk sent lacks its last byte.
  bool Short = false;
  std::vector<TRequest> Requests;

 private:
  // Null when no version has the digest. Of equal versions the oldest is returned, and the pointer
  // is into versions_, so a later Put of the name may invalidate it.
  const std::vector<uint8_t>* Find(const std::string& name, const TDigest& digest) {
    for (const std::vector<uint8_t>& version : versions_[name])
      if (DigestOf(version) == digest) return &version;
    return nullptr;
  }
  // The range must lie within the bytes, as nothing is clamped. Offset 2 and length 3 give bytes 2
  // to 4; with Short set only 2 and 3 are sent, and with Damage set byte 2 arrives with its bits
  // inverted.
  PCell Chunk(const std::vector<uint8_t>& bytes, int32_t offset, int32_t length) {
    std::vector<uint8_t> part(bytes.begin() + offset, bytes.begin() + offset + length);
    if (Damage && !part.empty()) part[0] ^= 0xFF;
    if (Short && !part.empty()) part.pop_back();
    return CellCreate(CELL_NONE, part.data(), static_cast<int32_t>(part.size()));
  }
  // The encoder works on paths, so both versions go through files in the work folder, which each
  // call overwrites.
  std::vector<uint8_t> Delta(const std::string& name, const TDigest& base) {
    const std::string source = work_ + "/base", input = work_ + "/current",
                      output = work_ + "/delta";
    WriteBytes(source, *Find(name, base));
    WriteBytes(input, Current(name));
    DeltaEncode(source, input, output);
    return FileBytes(output);
  }

  std::string work_;
  std::map<std::string, std::vector<std::vector<uint8_t>>> versions_;
};

// A client folder, the server's work folder, the pair of transports and the updater
// client on the client's end.
class UpdateClientTest : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    ASSERT_TRUE(CreateDir(Path("client")));
    ASSERT_TRUE(CreateDir(Path("server")));
    server_ = std::make_unique<TTestUpdateServer>(Path("server"));
    clientEnd_.Peer = &serverEnd_;
    serverEnd_.Peer = &clientEnd_;
    serverEnd_.Server = true;
    serverEnd_.ReplyErrors = true;
    serverEnd_.RegisterHandler(
        "FileUpdaterSrv",
        [this](int32_t command, TObjMaker& params, TObjMaker* result) {
          server_->Handle(command, params, result);
        },
        nullptr);
    // The client's end gets a handler that ignores its calls, since the test server sends replies
    // and no requests of its own.
    connection_ = std::make_unique<TTransportConnection>(
        clientEnd_, [](int32_t, TObjMaker&, TObjMaker*) {}, nullptr, "FileUpdaterSrv",
        "FileUpdaterCl");
    updater_ = std::make_unique<TFileUpdaterClient>(*connection_);
    updater_->StartFolder = Path("client");
    // Both hooks only record, so an update that asks for a restart neither shows a notice nor
    // starts a program from the test process.
    updater_->ShowRestartNotice = [this] { ++notices_; };
    updater_->StartProgram = [this](const std::string& program,
                                    const std::vector<std::string>& argv,
                                    const std::string& folder) {
      started_.push_back({program, argv, folder});
    };
  }
  void TearDown() override {
    // The reverse of the order of creation: the updater was built on the connection, and the
    // connection on the client's end.
    updater_.reset();
    connection_.reset();
    serverEnd_.UnregisterHandler("FileUpdaterSrv");
    TempFolder::TearDown();
  }

  std::string Client(std::string_view name) const { return Path("client/" + std::string(name)); }
  std::vector<uint8_t> ClientBytes(std::string_view name) const { return FileBytes(Client(name)); }
  // Runs one complete check and returns the cancel flag as the updater left it; it starts as
  // false.
  bool Check() {
    bool cancel = false;
    updater_->CheckForUpdates(cancel);
    return cancel;
  }
  std::string Record() const {
    const std::vector<uint8_t> bytes = FileBytes(Client("files.lst"));
    return std::string(bytes.begin(), bytes.end());
  }
  // The text expected in files.lst, one line for each file in list order: a 3-byte file a.txt
  // gives "a.txt 3 ", its digest in hex and CR LF.
  static std::string RecordOf(const TFileList& list) {
    std::string text;
    for (const TFileInfo& info : list.Items)
      text += info.Name + " " + std::to_string(info.Size) + " " + MD5ToHex(info.Digest) + "\r\n";
    return text;
  }

  struct TStarted {
    std::string Program;
    std::vector<std::string> Argv;
    std::string Folder;
  };

  // Declared before the connection and the updater, so the two ends outlive both even when
  // TearDown did not reset them.
  TPairTransport clientEnd_, serverEnd_;
  std::unique_ptr<TTestUpdateServer> server_;
  std::unique_ptr<TTransportConnection> connection_;
  std::unique_ptr<TFileUpdaterClient> updater_;
  int32_t notices_ = 0;
  std::vector<TStarted> started_;
};

}  // namespace zn::test
