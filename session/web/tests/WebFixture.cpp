/*
 * Gives the gateway's tests a private start folder, a filled store, picture services and a raw
 * socket client. The folder comes first, since its constructor enters the directory, picks the
 * port and writes the settings that a gateway reads when it is made. The data start follows, and
 * only then can the model be built, as that needs the running engine. The model takes three
 * stages: an alteration of the declaration, a modify transaction for the objects, and a read
 * transaction that looks up a user. The client functions share nothing with the folder but the
 * port number; each exchange opens and closes its own socket.
 */
#include "session/web/tests/WebFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "foundation/AppConfig.h"
#include "foundation/FileUtils.h"
#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/ValuePhysic.h"
#include "foundation/ZnRegistry.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/omDObjValues.h"
#include "objectmodel/access/omImageTypePlugin.h"
#include "objectmodel/access/omQActions.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omMetaConstructorStdSupport.h"
#include "objectmodel/declarations/omVirtualRelation.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "store/blobs/ImageCodecs.h"
#include "store/blobs/ZnImageServices.h"

namespace zn::test {

namespace {

// WriteSettings appends the "[common]" section straight to this text, so it has to end with a line
// break.
constexpr std::string_view kSmallStoreSettings =
    "[standart_store]\nclastersbybank=1024\n[CACHE]\nCH_SIZE=4194304\n"
    "[SESSION]\nSES_CATABLESIZE=20000\n";

// Answers a connected descriptor that the caller must close, or -1 when the connection fails; it
// raises only when no socket can be made.
int Connect(uint16_t port, const char* address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &to.sin_addr);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// --- Test pictures -------------------------------------------------------------------------

class TPicturePart : public IImagePart {
 public:
  TRect GetRect() const override { return {0, 0, 1000, 1000}; }
  void SetRect(const TRect&) override {}
  // Keeps the result of CellCopy and not the pointer passed in; Cell owns that copy and replaces
  // it at the next call.
  void SetSourceCell(PCell cell) override { Cell.reset(CellCopy(cell)); }
  void SetSourceName(std::string_view) override { throw std::logic_error("no names"); }
  TCellPtr Cell;
};

// An image of exactly one part, read from that part's cell: width at byte 0, height at byte 4,
// then four bytes per pixel, row by row. In a picture 3 wide, the pixel at x 2, y 1 has index 1 *
// 3 + 2 = 5 and starts at byte 8 + 20 = 28.
class TPictureImage : public IZnImage {
 public:
  void Draw(TPixelSurface& surface, const TRect& rect) override {
    const TSize size = GetSize();
    const uint8_t* pixels = CellGetData(part_.Cell.get()) + 8;
    // Only the rectangle's top left corner counts, so nothing is scaled; what would pass the right
    // or bottom edge of the surface is cut off.
    for (int32_t y = 0; y < size.cy && rect.Top + y < surface.Height; ++y)
      for (int32_t x = 0; x < size.cx && rect.Left + x < surface.Width; ++x) {
        const uint32_t pixel = GetU32(pixels + (y * size.cx + x) * 4);
        // The top byte is the alpha. Zero leaves the surface untouched, so that its ground shows
        // through; any other value overwrites the pixel whole, without blending.
        if ((pixel >> 24) != 0) PutU32(surface.Row(rect.Top + y) + (rect.Left + x) * 4, pixel);
      }
  }
  TSize GetSize() override {
    if (part_.Cell == nullptr) return {};
    const uint8_t* d = CellGetData(part_.Cell.get());
    return {GetI32(d), GetI32(d + 4)};
  }
  TZnPictureSource BasePartSource() override { return {}; }
  IImagePart& BasePart() override { return part_; }
  IImagePart& AddPart() override { Unused(); }
  IImagePart& InsertPart(int32_t) override { Unused(); }
  int32_t PartCount() const override { return 1; }
  IImagePart& Part(int32_t) override { return part_; }
  void LoadFromCell(PCell) override { Unused(); }
  PCell SaveToCell() override { Unused(); }
  [[noreturn]] static void Unused() { throw std::logic_error("test picture: not used"); }

 private:
  TPicturePart part_;
};

// Only CreateImage yields something; the lookups by name, the bitmaps and the stored pictures
// answer null, so a picture reaches the tests through its cell alone.
class TPictureServices : public IZnImageServices {
 public:
  PCell ImageCellByName(std::string_view, int32_t) override { return nullptr; }
  std::unique_ptr<IZnBitmap> NewBitmap() override { return nullptr; }
  PCell ReadStoredPicture(const TZnPictureSource&) override { return nullptr; }
  std::unique_ptr<IZnImage> CreateImage() override { return std::make_unique<TPictureImage>(); }
};

// Handed out by address in InstallTestPictureServices. Static storage keeps it alive across tests,
// and as it holds no state it can be installed any number of times.
TPictureServices gPictureServices;

}  // namespace

uint16_t FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in at{};
  at.sin_family = AF_INET;
  // Port 0 lets the system choose a free port at bind; getsockname then reads the choice back in
  // network byte order, hence the ntohs at the end.
  at.sin_port = 0;
  ::inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
  socklen_t length = sizeof at;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("bind");
  }
  ::close(fd);
  return ntohs(at.sin_port);
}

bool CanConnect(uint16_t port, const char* address) {
  const int fd = Connect(port, address);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// A refused connection gives an empty reply with ClosedByPeer false. Otherwise the whole request
// is sent before reading starts, and the bytes received are split only after the socket is closed.
THttpReply Exchange(uint16_t port, std::string_view request, int timeoutMs) {
  THttpReply reply;
  const int fd = Connect(port, "127.0.0.1");
  if (fd < 0) return reply;
  std::size_t sent = 0;
  while (sent < request.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error result; without it SIGPIPE
    // would end the test program. After a failed send the reply is still read, since the peer may
    // have answered before closing.
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  // One deadline for all the reading: each poll waits only for the time left, so a reply that
  // trickles in cannot stretch the limit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    // A timeout leaves ClosedByPeer false, and what has arrived so far is still split below.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // 0 is an orderly close and a negative result an error such as a reset; both count as closed
    // by the peer.
    if (n <= 0) {
      reply.ClosedByPeer = true;
      break;
    }
    reply.Raw.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  const std::size_t end = reply.Raw.find("\r\n\r\n");
  // Without an empty line, end is npos and substr takes everything, so an unfinished reply counts
  // wholly as head and Body stays empty.
  const std::string head = reply.Raw.substr(0, end);
  std::size_t start = 0;
  // For "HTTP/1.0 200 OK", a line end and "Connection: close" the head has 34 characters: the
  // first line ends at 15, the next starts at 17 and runs to 34, and start becomes 36, which ends
  // the loop. An empty head gives one pass and an empty status line.
  while (start <= head.size()) {
    std::size_t lineEnd = head.find("\r\n", start);
    if (lineEnd == std::string::npos) lineEnd = head.size();
    const std::string line = head.substr(start, lineEnd - start);
    if (start == 0)
      reply.StatusLine = line;
    else
      reply.Headers.push_back(line);
    start = lineEnd + 2;
  }
  if (end != std::string::npos) reply.Body = reply.Raw.substr(end + 4);
  return reply;
}

// The target goes in as it is, so the caller must percent-encode blanks; a raw blank would end the
// target in the request line.
THttpReply Get(uint16_t port, std::string_view target) {
  return Exchange(port, "GET " + std::string(target) + " HTTP/1.0\r\n\r\n");
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The condition is tested before the clock, so it is tried at least once even with a timeout of
  // 0.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// --- The folder ----------------------------------------------------------------------------

TWebFolder::TWebFolder(std::string_view host) {
  // The temporary file only supplies a unique name; it has to go before a directory of that name
  // can be made.
  dir_ = CreatePrivateTempFile("", "web", "");
  DeleteFile(dir_);
  if (!CreateDir(dir_)) throw std::runtime_error("folder");
  // Taken before the change of folder, because the destructor returns to it.
  oldStart_ = GetStartDir();
  // The folder is entered before the registry and the log are opened below, as both are given by
  // bare file names.
  if (!SetCurrentDir(dir_)) throw std::runtime_error("cd");
  RememberStartDir();
  port_ = FreeLoopbackPort();
  WriteSettings(host, port_);
  if (!ZnRegOpenFile("zn.znr", 0)) throw std::runtime_error("registry");
  InitSysLog(0, "test.log", "");
}

TWebFolder::~TWebFolder() {
  // An exception leaving a destructor would end the program, so a failed stop is reported as a
  // test failure and the clean-up goes on.
  try {
    if (DataStarter()->IsStarted()) DataStarter()->Stop(false);
  } catch (const std::exception& e) {
    ADD_FAILURE() << Cp1251ToUtf8(e.what());
  }
  ZnRegCloseFile();
  UnregisterAppConfig();
  RegisterAppConfig();
  SetCurrentDir(oldStart_);
  RememberStartDir();
  // The folder is removed last, once the store is stopped, the registry closed and the directory
  // left. With an error code, a folder that cannot be removed raises nothing.
  std::error_code ignored;
  std::filesystem::remove_all(ToOsPath(dir_), ignored);
}

void TWebFolder::WriteSettings(std::string_view host, uint16_t port) {
  port_ = port;
  std::string ini(kSmallStoreSettings);
  ini += "[common]\nWebServerHost=" + std::string(host) + "\nWebServerPort=" +
         std::to_string(port) + "\n";
  WriteFile("config.ini", ini);
  // The pair drops the loaded settings and reads the new file. A gateway that already exists takes
  // the new port at its next start but keeps the host it was made with.
  UnregisterAppConfig();
  RegisterAppConfig();
}

void TWebFolder::WriteFile(std::string_view name, std::string_view bytes) {
  const std::string path = dir_ + "/" + std::string(name);
  // Makes the parent folders too, so that a name such as "htdocs/a.txt" works in a fresh folder.
  std::filesystem::create_directories(std::filesystem::path(ToOsPath(path)).parent_path());
  WriteBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

void TWebFolder::Start() { DataStarter()->Start(dsmLocal, kDesignerUserKind, 3); }
void TWebFolder::Stop() { DataStarter()->Stop(false); }

// --- The model -----------------------------------------------------------------------------

TCellPtr TestPictureCell() {
  // 8 bytes for width and height and 6 pixels of 4 bytes: 32 bytes of data.
  TCellPtr cell(CellCreate(4, nullptr, 8 + 6 * 4));
  uint8_t* d = CellGetData(cell.get());
  PutI32(d, 3);
  PutI32(d + 4, 2);
  for (int i = 0; i < 6; ++i) PutU32(d + 8 + i * 4, kTestPicturePixels[i]);
  return cell;
}

// Needs a running data start. The types are committed before objects of them are created. A
// failure closes the current stage, without a commit where it was writing, and is raised again;
// stages already ended stay.
TWebModel BuildWebModel() {
  TWebModel m;
  TMetaConstructor& mc = *GetMetaConstructor();
  mc.BeginAlteration();
  try {
    TTypes& types = mc.GetTypes();
    TType* store = mc.NewTypeDecl("Склад"_cp, tkClass, 31);
    TType* goods = mc.NewTypeDecl("Товар"_cp, tkClass, 31);
    // Apart from its name it differs from the two types above only in the last argument, 29 for
    // 31; the query tests expect SELECT on it to answer Error_addr_not_find_2.
    m.Unlisted = mc.NewTypeDecl("Без списка"_cp, tkClass, 29)->IDT;
    m.Store = store->IDT;
    m.Goods = goods->IDT;
    m.Name = mc.NewAttrSimple(m.Goods, "Название"_cp, types.StringType(), sf_std, 0)->IDA;
    m.Price = mc.NewAttrSimple(m.Goods, "Цена"_cp, types.NumberType(), sf_std, 2)->IDA;
    // The array of three elements. Its elements are written below with the indices 1 to 3, while
    // the plain attributes use index 0.
    m.Prices = mc.NewAttrDecl(m.Goods, "Цены"_cp, sf_std, 2, "", 3, 0, nullptr, nullptr,
                              MakePhysics(true, 0, false, false), types.NumberType())
                   ->IDA;
    m.Picture = mc.NewAttrSimple(m.Goods, "Фото"_cp, GetImageType(types), sf_std, 0)->IDA;
    mc.CreateRelation(false, goods, 0, 0, 0, 0, 1, false, rkSingle, "/Товары/"_cp, "->Склад"_cp,
                      store);
    // The reference attribute comes into being with the relation, so its id is looked up under the
    // name given there.
    m.StoreRef = goods->FindAttr("->Склад"_cp)->IDA;
  } catch (...) {
    mc.EndAlteration(false);
    throw;
  }
  mc.EndAlteration(true);

  TTransactionEngineImpl& engine = *GlobalTransactionEngine();
  engine.BeginModify(0, false, 0.0);
  try {
    m.StoreObject = CreateObjectById(m.Store);
    for (int i = 0; i < 4; ++i) m.GoodsObjects.push_back(CreateObjectById(m.Goods));
    // Each step names itself in a failure.
    const auto step = [](const char* what, const std::function<bool()>& f) {
      // A false answer is raised inside the try, so that it leaves the same way as an exception: a
      // refused price ends as "price: refused".
      try {
        if (!f()) throw std::runtime_error("refused");
      } catch (const std::exception& e) {
        throw std::runtime_error(std::string(what) + ": " + Cp1251ToUtf8(e.what()));
      }
    };
    // The setters name no object: they write to the current one, so this step must come before the
    // values of each object.
    step("current", [&] { return SetCurrentObject(m.GoodsObjects[0]); });
    step("name", [&] { return SetStringValue(m.Name, 0, "Гвозди"_cp); });
    step("price", [&] { return SetFloatValue(m.Price, 0, 2.5L); });
    // n is both index and value, which OBJECT later shows as "1|2|3|".
    for (int n = 1; n <= 3; ++n) step("prices", [&] { return SetFloatValue(m.Prices, n, n); });
    step("store", [&] { return SetObjRefValue(m.StoreRef, 0, m.StoreObject); });
    TCellPtr cell = TestPictureCell();
    TAtomExternal picture;
    picture.LoadData(cell.get(), CellGetSize(cell.get()));
    step("picture", [&] { return SetAtomValue(m.Picture, 0, picture); });
    // The object at index 1 is passed over on purpose: tests need one with an empty name and no
    // picture.
    step("current", [&] { return SetCurrentObject(m.GoodsObjects[2]); });
    step("name", [&] { return SetStringValue(m.Name, 0, "Шурупы"_cp); });
    // A picture whose stored size is over the limits, without pixels.
    TCellPtr huge(CellCreate(4, nullptr, 8));
    // Only the width breaks the limit. As the cell ends after the two sizes, the picture has to be
    // refused by its size before any pixel is read.
    PutI32(CellGetData(huge.get()), kMaxImageSide + 1);
    PutI32(CellGetData(huge.get()) + 4, 2);
    TAtomExternal hugePicture;
    hugePicture.LoadData(huge.get(), CellGetSize(huge.get()));
    step("current", [&] { return SetCurrentObject(m.GoodsObjects[3]); });
    step("name", [&] { return SetStringValue(m.Name, 0, "Большой"_cp); });
    step("huge picture", [&] { return SetAtomValue(m.Picture, 0, hugePicture); });
  } catch (...) {
    engine.EndModify(false);
    throw;
  }
  engine.EndModify(true);

  TDeclaration& declaration = *GetCurrentDeclaration();
  TType* users = declaration.Types().FindByGUID(metastd::kUserTypeGUID);
  if (users == nullptr) throw std::runtime_error("no users' class");
  m.Users = users->IDT;
  engine.BeginRead(0, 0);
  try {
    std::unique_ptr<TCustomVal> list = TypeObjectList(*users);
    auto* l = dynamic_cast<TListVal*>(list.get());
    // An empty list leaves UserObject at 0, which the test that needs a user checks for itself.
    if (l != nullptr && l->Count() > 0) {
      l->SetPosition(0);
      if (const auto* a = dynamic_cast<const TAtomDataAddr*>(l->GetValueAtom())) m.UserObject = a->GetIdo();
    }
  } catch (...) {
    engine.EndRead();
    throw;
  }
  engine.EndRead();
  return m;
}

void InstallTestPictureServices() { SetImageSource(&gPictureServices); }
// Null brings back the state without picture services, which one of the image tests relies on.
void RemoveTestPictureServices() { SetImageSource(nullptr); }

}  // namespace zn::test
