// The shared part of the server reader targets (see ServerSupport.h).
#include "fuzz/ServerSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "foundation/StartDir.h"
#include "foundation/platform/FileSystem.h"
#include "fuzz/FuzzSupport.h"
#include "session/core/SC_Plugins.h"
#include "session/transport/Transport.h"

namespace zn::fuzz {

uint8_t TInput::U8() { return pos_ < size_ ? data_[pos_++] : 0; }

uint16_t TInput::U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }

int32_t TInput::I32() {
  uint32_t value = 0;
  // The first byte is the lowest, and bytes past the end add zeros: an input ending after 01 02
  // gives 0x0201, or 513.
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(U8()) << (8 * i);
  return static_cast<int32_t>(value);
}

double TInput::F64() {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(U8()) << (8 * i);
  double value;
  // Copies the bit pattern unchanged, so infinities and NaNs can come out too.
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

std::string_view TInput::Bytes(std::size_t count) {
  // The inner min keeps the subtraction from wrapping. With size 10, position 8 and count 5, two
  // bytes are taken. The view points into the input, so it is valid only as long as that buffer.
  const std::size_t n = std::min(count, size_ - std::min(pos_, size_));
  std::string_view bytes(reinterpret_cast<const char*>(data_) + pos_, n);
  pos_ += n;
  return bytes;
}

void WriteArgs(TObjMaker& maker, TInput& in, int depth) {
  const int count = in.U8() % 8;
  for (int i = 0; i < count && !in.AtEnd(); ++i) {
    // Drawn afresh for each parameter, so numbers may repeat or come in any order.
    const int32_t index = in.U8() % 8;
    switch (in.U8() % 7) {
      case 0:
        maker.WriteInt(index, in.I32());
        break;
      case 1:
        maker.WriteBool(index, (in.U8() & 1) != 0);
        break;
      case 2:
        maker.WriteStr(index, in.Text());
        break;
      case 3: {
        const std::string_view raw = in.Bytes(in.U16());
        maker.WriteCell(index, CellCreate(CELL_NONE, raw.data(), static_cast<int32_t>(raw.size())));
        break;
      }
      case 4:
        maker.WriteFloat(index, in.F64());
        break;
      case 5: {
        // Calls at depths 0 to 2 may nest. At depth 3 the parameter is dropped, with its number
        // and kind bytes already used, which bounds the recursion.
        if (depth >= 3) break;
        std::unique_ptr<TObjMaker> nested = TObjMaker::CreateNew();
        WriteArgs(*nested, in, depth + 1);
        maker.WriteObj(index, nested->ExtractObj(true));
        break;
      }
      default: {
        const std::string_view raw = in.Bytes(in.U16());
        maker.WriteCell(index,
                        CellCreate(CELL_OBJECT, raw.data(), static_cast<int32_t>(raw.size())));
        break;
      }
    }
  }
}

TCellPtr NextFrame(TInput& in, std::span<const std::string_view> channels) {
  const uint8_t kind = in.U8();
  // The low three bits choose the form, and bits 0x10 and 0x20 steer the reply fields. So 0x31
  // builds a message with a call id and a true reply flag, while 0x21 writes neither field.
  if (kind % 8 == 0) {
    const std::string_view raw = in.Bytes(in.U16());
    return TCellPtr(CellCreate(CELL_OBJECT, raw.data(), static_cast<int32_t>(raw.size())));
  }
  std::unique_ptr<TObjMaker> message = TObjMaker::CreateNew();
  // One value more than there are names stands for free text: with two names, byte 5 gives 2, so
  // the channel is read from the input. The added one also keeps the divisor above zero for an
  // empty list.
  const std::size_t pick = in.U8() % (channels.size() + 1);
  message->WriteStr(MSG_CHANNEL, pick < channels.size() ? channels[pick] : in.Text());
  // The cast makes commands signed: byte 0xFF becomes -1.
  message->WriteInt(MSG_COMMAND, static_cast<int8_t>(in.U8()));
  if ((kind & 0x10) != 0) {
    message->WriteInt(MSG_CALL_ID, in.U8());
    message->WriteBool(MSG_IS_REPLY, (kind & 0x20) != 0);
  }
  {
    TMakerLevel params(*message, MSG_PARAMS);
    WriteArgs(*message, in, 0);
  }
  return TCellPtr(message->ExtractObj(true));
}

std::string UsePrivateStartFolder() {
  static std::string folder;
  if (!folder.empty()) return folder;
  std::string name = GetTempDir() + "/zn_fuzz_start_XXXXXX";
  // Replaces the X's in place, so the name has to be a writable string.
  if (::mkdtemp(name.data()) == nullptr) {
    std::perror("fuzz: mkdtemp");
    std::abort();
  }
  folder = name;
  if (::chdir(folder.c_str()) != 0) {
    std::perror("fuzz: chdir");
    std::abort();
  }
  RememberStartDir();
  // The handler can use the folder string because it was constructed before this registration, and
  // is therefore destroyed after the handler runs.
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  return folder;
}

void ClearFolder(const std::string& folder) {
  std::error_code error;
  // If the folder can't be opened the loop runs zero times, and the check after it reports the
  // error.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::filesystem::remove_all(entry.path(), error);
    Expect(!error, "a folder's content removed");
  }
  Expect(!error, "a folder listed");
}

std::string ListNames(const std::string& folder) {
  std::vector<TDirEntry> entries;
  Expect(ListDirectory(folder, entries), "a folder listed");
  std::vector<std::string> names;
  for (const TDirEntry& e : entries) names.push_back(e.Name);
  // Sorting makes listings comparable whatever order the directory yields.
  std::sort(names.begin(), names.end());
  std::string all;
  for (const std::string& name : names) all += name + "\n";
  return all;
}

void TKeepingTransport::SendFrame(PCell& frame, uint32_t) {
  Expect(CheckMessageFrame(frame).empty(), "a sent frame is a sound message");
  ++Sent;
}

void InitializeWithoutConnection(TServerApplication& app) {
  // The qualified call runs this base version directly, bypassing any override in a derived class.
  // The transport is then set before the plugins are created.
  app.TCustomApplication::Initialize();
  app.SetTransport(std::make_unique<TKeepingTransport>());
  app.CreatePlugins(TCoreNetworkPlugin::StaticClass());
  app.CreatePlugins(TCoreNetworkServerPlugin::StaticClass());
}

}  // namespace zn::fuzz
