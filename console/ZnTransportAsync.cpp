#include "console/ZnTransportAsync.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <map>

#include "foundation/Errors.h"
#include "foundation/ObjectMaker.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "session/transport/platform/Sockets.h"

namespace zn {

namespace {

constexpr std::string_view kChannel = "TransportAsync";
// The receive thread's wait for input in one step; a keep-alive goes out between steps
// when one is due.
constexpr int32_t kWaitStepMs = 500;
// The child of a call answer that holds its id.
constexpr int32_t kCallIdChild = 1;

void Log(std::string_view text) { TSysLog::WriteTo(kChannel, text); }

// The clients alive, by serial number: a call posted to the loop finds its client here or
// does nothing. Touched on the loop's thread (making and freeing a client, the posted
// calls) and looked up from there only.
std::mutex gLivingLock;
// Guarded by gLivingLock:
std::map<uint64_t, TAsyncTransportClient*> gLiving;
uint64_t gLastSerial = 0;

uint64_t AddLiving(TAsyncTransportClient* client) {
  std::lock_guard<std::mutex> guard(gLivingLock);
  const uint64_t serial = ++gLastSerial;
  gLiving[serial] = client;
  return serial;
}

void RemoveLiving(uint64_t serial) {
  std::lock_guard<std::mutex> guard(gLivingLock);
  gLiving.erase(serial);
}

// A serial number carried as the posted call's data; it is never dereferenced.
TObject* SerialAsData(uint64_t serial) {
  return reinterpret_cast<TObject*>(static_cast<uintptr_t>(serial));
}

}  // namespace

// --- TRecvThread -------------------------------------------------------------------------

TAsyncTransportClient::TRecvThread::TRecvThread(TAsyncTransportClient& owner,
                                                TTransportClient& transport)
    : owner_(owner), transport_(transport) {}

TAsyncTransportClient::TRecvThread::~TRecvThread() {
  Terminate();
  WaitFor();
  for (PCell frame : queue_) CellFree(frame);
  for (TWaitingCall& call : calls_) CellFree(call.Frame);
  if (wake_ >= 0) CloseWakeEvent(wake_);
}

void TAsyncTransportClient::TRecvThread::Start() {
  wake_ = OpenWakeEvent();
  if (wake_ < 0) RaiseErrorFmt("eventfd: %s", {std::string(std::strerror(errno))});
  thread_ = std::thread(&TRecvThread::Execute, this);
}

void TAsyncTransportClient::TRecvThread::Terminate() {
  terminated_.store(true);
  if (wake_ >= 0 && !SignalWakeEvent(wake_))
    Log(Format("eventfd: %s (%d)", {SocketErrorText(LastSocketError()), LastSocketError()}));
  { std::lock_guard<std::mutex> guard(queueLock_); }
  queueRoom_.notify_all();
}

void TAsyncTransportClient::TRecvThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

void TAsyncTransportClient::TRecvThread::DetachEndReport() {
  std::lock_guard<std::mutex> guard(queueLock_);
  reportEnd_ = false;
}

std::vector<PCell> TAsyncTransportClient::TRecvThread::TakeQueued() {
  std::vector<PCell> frames;
  {
    std::lock_guard<std::mutex> guard(queueLock_);
    frames.assign(queue_.begin(), queue_.end());
    queue_.clear();
  }
  queueRoom_.notify_all();
  return frames;
}

size_t TAsyncTransportClient::TRecvThread::QueuedCount() const {
  std::lock_guard<std::mutex> guard(queueLock_);
  return queue_.size();
}

void TAsyncTransportClient::TRecvThread::AddWaitingCall(int32_t callId) {
  std::lock_guard<std::mutex> guard(callsLock_);
  calls_.push_back({callId, nullptr});
}

PCell TAsyncTransportClient::TRecvThread::WaitForCall(int32_t callId, int32_t ms) {
  std::unique_lock<std::mutex> guard(callsLock_);
  PCell answer = nullptr;
  callsEvent_.wait_for(guard, std::chrono::milliseconds(ms), [&] {
    for (TWaitingCall& call : calls_)
      if (call.CallId == callId && call.Frame != nullptr) {
        answer = call.Frame;
        call.Frame = nullptr;
        return true;
      }
    return terminated_.load();
  });
  return answer;
}

void TAsyncTransportClient::TRecvThread::RemoveWaitingCall(int32_t callId) {
  std::lock_guard<std::mutex> guard(callsLock_);
  auto it = std::find_if(calls_.begin(), calls_.end(),
                         [&](const TWaitingCall& call) { return call.CallId == callId; });
  if (it == calls_.end()) return;
  CellFree(it->Frame);
  calls_.erase(it);
}

void TAsyncTransportClient::TRecvThread::OfferCall(PCell frame) {
  TCellPtr owned(frame);
  CellObjValidate(frame);
  std::unique_ptr<TObjMaker> reader = TObjMaker::CreateOn(frame, false);
  const int32_t callId = reader->ReadInt(kCallIdChild);
  {
    std::lock_guard<std::mutex> guard(callsLock_);
    auto it = std::find_if(calls_.begin(), calls_.end(),
                           [&](const TWaitingCall& call) { return call.CallId == callId; });
    if (it == calls_.end()) RaiseError("Получен Call-пакет, которого не ожидают"_cp);
    CellFree(it->Frame);
    it->Frame = owned.release();
  }
  callsEvent_.notify_all();
}

void TAsyncTransportClient::TRecvThread::Queue(PCell frame) {
  TCellPtr owned(frame);
  CellObjValidate(frame);
  {
    std::unique_lock<std::mutex> guard(queueLock_);
    // The loop takes them all at once; until it has, the connection waits in TCP.
    queueRoom_.wait(guard, [this] {
      return queue_.size() < kConsoleMaxQueuedFrames || terminated_.load();
    });
    if (terminated_.load()) return;
    queue_.push_back(owned.release());
  }
  owner_.PostDelivery();
}

void TAsyncTransportClient::TRecvThread::Offer(PCell frame) {
  TCellPtr owned(frame);
  try {
    const uint8_t type = CellGetType(frame);
    if (type == kConsoleDroppedFrameType) return;
    if (type == kConsoleCallFrameType) {
      OfferCall(owned.release());
      return;
    }
    if (type < CELL_OBJECT) RaiseErrorFmt("Кадр типа %d не является объектом"_cp, {static_cast<int32_t>(type)});
    Queue(owned.release());
  } catch (const std::exception& e) {
    // A frame that cannot be handed on is dropped; the connection goes on.
    Log(e.what());
  }
}

void TAsyncTransportClient::TRecvThread::Execute() {
  // The system shows at most 15 bytes of a thread's name.
  if (const int failed = ::pthread_setname_np(::pthread_self(), "TRecvThread"))
    Log(Format("pthread_setname_np: %s", {std::string(std::strerror(failed))}));
  while (!terminated_.load() && transport_.Connected()) {
    try {
      const TWaitInput input = transport_.WaitForInput(kWaitStepMs, wake_);
      if (terminated_.load()) break;
      if (input == TWaitInput::Failed)
        RaiseSocketError("select", LastSocketError());
      if (input != TWaitInput::Readable) {
        if (!transport_.KeepAlive()) transport_.Disconnect();
        continue;
      }
      PCell frame = transport_.ReadFrame();
      if (frame == nullptr) break;
      Offer(frame);
    } catch (const std::exception& e) {
      // The pass is dropped; a connection that ended ends the loop.
      Log(e.what());
    }
  }
  bool report = false;
  {
    std::lock_guard<std::mutex> guard(queueLock_);
    report = reportEnd_;
    reportEnd_ = false;
    // Posted under the lock, so that a Disconnect that detaches the report after this
    // finds the end already posted and cancels it.
    if (report) owner_.PostEnded();
  }
}

// --- TAsyncTransportClient ---------------------------------------------------------------

TAsyncTransportClient::TAsyncTransportClient(TAppSignals& signals)
    : signals_(signals), serial_(AddLiving(this)) {}

TAsyncTransportClient::~TAsyncTransportClient() {
  RemoveLiving(serial_);
  try {
    StopReceiving();
    FreeThread();
    SetTransport(nullptr);
  } catch (const std::exception& e) {
    Log(e.what());
  }
}

void TAsyncTransportClient::Connect(std::string_view host) {
  EnsureTransport();
  transport_->Connect(host);
  StartReceiving();
}

bool TAsyncTransportClient::Connected() const { return transport_ && transport_->Connected(); }

void TAsyncTransportClient::Disconnect() {
  if (!Connected()) return;
  if (thread_) thread_->DetachEndReport();
  // An end the thread posted before it was detached is reported here instead.
  endPending_ = false;
  transport_->Disconnect();
  StopReceiving();
  // What it still held (its wake event, frames not delivered) goes with the connection.
  FreeThread();
  ReportDisconnect();
}

void TAsyncTransportClient::Send(PCell block) {
  if (!transport_) RaiseError("FTransport = nil");
  transport_->SendFrame(block);
}

void TAsyncTransportClient::SetPort(int32_t port) {
  port_ = port;
  if (transport_) transport_->Port = port;
}

void TAsyncTransportClient::SetTransport(TTransportClient* transport) {
  if (transport == transport_) return;
  if (transport_ && ownTransport_.get() == transport_) {
    StopReceiving();
    FreeThread();
    ownTransport_.reset();
  }
  transport_ = transport;
  if (transport_ && transport_->Connected()) StartReceiving();
}

void TAsyncTransportClient::EnsureTransport() {
  if (transport_) return;
  ownTransport_ = std::make_unique<TTransportClient>();
  ownTransport_->Port = port_;
  transport_ = ownTransport_.get();
}

void TAsyncTransportClient::FreeThread() {
  if (!thread_) return;
  thread_->DetachEndReport();
  thread_.reset();
}

void TAsyncTransportClient::StartReceiving() {
  // The end of the connection before, still posted, is reported before the new one
  // begins.
  if (endPending_) {
    endPending_ = false;
    ReportDisconnect();
  }
  FreeThread();
  if (!transport_) RaiseError("FTransport = nil");
  thread_ = std::make_unique<TRecvThread>(*this, *transport_);
  thread_->Start();
  if (OnConnect) OnConnect();
}

void TAsyncTransportClient::StopReceiving() {
  if (!thread_ || thread_->Terminated()) return;
  if (transport_) transport_->Disconnect();
  thread_->Terminate();
}

void TAsyncTransportClient::DeliverFrames() {
  if (!thread_) return;
  std::vector<PCell> frames = thread_->TakeQueued();
  // Each frame is freed after its handler, and those not handed over yet also when a
  // handler raises.
  struct TRest {
    std::vector<PCell>& Frames;
    ~TRest() {
      for (PCell& frame : Frames) CellFree(frame);
    }
  } rest{frames};
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    TCellPtr frame(*it);
    *it = nullptr;
    if (OnFrame) OnFrame(frame.get());
  }
}

void TAsyncTransportClient::ReportDisconnect() {
  if (OnDisconnect) OnDisconnect();
}

void TAsyncTransportClient::PostDelivery() {
  signals_.PostSignal({&TAsyncTransportClient::DeliverPosted, nullptr}, SerialAsData(serial_));
}

void TAsyncTransportClient::PostEnded() {
  endPending_ = true;
  signals_.PostSignal({&TAsyncTransportClient::EndedPosted, nullptr}, SerialAsData(serial_));
}

TAsyncTransportClient* TAsyncTransportClient::Living(TObject* sender) {
  const auto serial = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(sender));
  std::lock_guard<std::mutex> guard(gLivingLock);
  auto it = gLiving.find(serial);
  return it == gLiving.end() ? nullptr : it->second;
}

void TAsyncTransportClient::DeliverPosted(TObject*, TObject* sender, intptr_t) {
  if (TAsyncTransportClient* client = Living(sender)) client->DeliverFrames();
}

void TAsyncTransportClient::EndedPosted(TObject*, TObject* sender, intptr_t) {
  TAsyncTransportClient* client = Living(sender);
  if (client == nullptr || !client->endPending_) return;
  client->endPending_ = false;
  // The frames that came before the end are handed over first; then the ended thread
  // goes with what it held.
  client->DeliverFrames();
  client->FreeThread();
  client->ReportDisconnect();
}

}  // namespace zn
