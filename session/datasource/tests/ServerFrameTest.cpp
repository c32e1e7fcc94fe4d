// The command frame of a server data source, over a stand-in source whose handlers run
// on the real transaction engine and memory store, with messages dispatched by a
// transport that records what it sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/tests/TransactionFixture.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "session/core/tests/ServerTestHost.h"
#include "session/datasource/DSWireFormat.h"
#include "session/datasource/SC_DSServerFrame.h"
#include "session/transport/Transport.h"

namespace zn {
namespace {

// Both names end in the same number, 3. Messages for the source are dispatched on the first
// channel, and what the source posts by itself goes out on the second.
constexpr const char* kServerChannel = "TSrvDataSource3";
constexpr const char* kClientChannel = "TClDataSource3";

// Keeps a copy of every frame it sends.
class TRecordingTransport : public TCustomTransport {
 public:
  // Owned copies, oldest first. They stay until a test clears them, so a test that counts frames
  // in a loop clears the list in each pass.
  std::vector<TCellPtr> Sent;

 protected:
  void SendFrame(PCell& frame, uint32_t) override { Sent.emplace_back(CellCopy(frame)); }
};

// Records the frame's calls in order; handlers are set per code by the tests.
class TStandInSource : public TDSServerCommandSource {
 public:
  // Both references are only borrowed, so the engine and the transport must outlive the source.
  TStandInSource(TTransactionEngineImpl& engine, TCustomTransport& transport)
      : engine_(engine), transport_(transport) {}

  bool IsClosing() const override { return Closing; }
  // The counter and the step list answer different questions: the steps show the order of calls,
  // while the counter lets a handler report whether it ran under the lock.
  void Lock() override {
    ++LockCount;
    Steps.push_back("lock");
  }
  void Unlock() override {
    --LockCount;
    Steps.push_back("unlock");
  }
  void EndSlaveModifications() override { Steps.push_back("slaves"); }
  // An empty handler stands for an unknown code. The frame must cope with it, so a missing entry
  // is not an error here.
  TDSCommandHandler HandlerOf(int32_t code) override {
    auto found = Handlers.find(code);
    return found == Handlers.end() ? TDSCommandHandler() : found->second;
  }
  // Goes through the recording transport, so a message to the client ends up in Sent beside the
  // replies and is told from them by its channel and by MSG_IS_REPLY.
  void PostToClient(int32_t code, TTransportArgs args) override {
    transport_.Post(kClientChannel, code, args);
  }
  TTransactionEngineImpl& TransactionEngine() override { return engine_; }

  bool Closing = false;
  int32_t LockCount = 0;
  std::vector<std::string> Steps;
  std::map<int32_t, TDSCommandHandler> Handlers;

 private:
  TTransactionEngineImpl& engine_;
  TCustomTransport& transport_;
};

class ServerFrameTest : public test::TransactionTest {
 protected:
  void SetUp() override {
    TransactionTest::SetUp();
    source_ = std::make_unique<TStandInSource>(Engine(), transport_);
    transport_.ReplyErrors = true;
    transport_.RegisterHandler(
        kServerChannel,
        [this](int32_t code, TObjMaker& params, TObjMaker* result) {
          DispatchServerCommand(*source_, code, params, result);
        },
        nullptr);
  }
  // The handler captures this fixture, so it is taken off the channel before the base dismantles
  // what the commands run on.
  void TearDown() override {
    transport_.UnregisterHandler(kServerChannel);
    TransactionTest::TearDown();
  }

  // Dispatches a message of the client half: a call with callId, else a one-way one.
  void Send(int32_t code, std::vector<TMakerArg> params = {}, uint32_t callId = 0) {
    auto maker = TObjMaker::CreateNew();
    maker->WriteStr(MSG_CHANNEL, kServerChannel);
    maker->WriteInt(MSG_COMMAND, code);
    maker->WriteFromArgs(MSG_PARAMS, std::span<const TMakerArg>(params));
    // The call id alone makes the difference between the two kinds of message: with 0 neither the
    // id nor the reply mark is written, and the frame is a one-way message.
    if (callId != 0) {
      maker->WriteInt(MSG_CALL_ID, static_cast<int32_t>(callId));
      maker->WriteBool(MSG_IS_REPLY, false);
    }
    TCellPtr frame(maker->ExtractObj(true));
    transport_.Dispatch(frame.get());
  }
  // The id 7 is arbitrary but must not be 0, which Send takes to mean a one-way message.
  void Call(int32_t code, std::vector<TMakerArg> params = {}) { Send(code, std::move(params), 7); }

  // A cursor over the last frame sent.
  std::unique_ptr<TObjMaker> LastSent() {
    EXPECT_FALSE(transport_.Sent.empty());
    // The cursor works on the frame stored in Sent, so it must not be used once Sent is cleared.
    // Callers make sure beforehand that a frame was sent.
    return TObjMaker::CreateOn(transport_.Sent.back().get(), false);
  }

  // A handler that records itself and the lock counter it ran under.
  TDSCommandHandler Recording(int32_t code) {
    // The lock counter is read when the handler runs, not when it is made, so the text shows the
    // state inside the command.
    return [this, code](TObjMaker&, TObjMaker*) {
      source_->Steps.push_back("handler " + std::to_string(code) + " lock " +
                               std::to_string(source_->LockCount));
    };
  }

  // Declared before source_, so it is destroyed after it: the source keeps a reference to the
  // transport.
  TRecordingTransport transport_;
  std::unique_ptr<TStandInSource> source_;
};

void Fail(TObjMaker&, TObjMaker*) {
  RaiseError("отказ обработчика"_cp, true);
}

TEST_F(ServerFrameTest, AClosingSourceIsLockedForTheCommandAndUnlockedAfterEvenOnFailure) {
  struct TCase {
    bool closing;
    bool fails;
    bool call;
    std::vector<std::string> steps;
  };
  // With closing set, the handler must see lock 1, which proves that the lock is taken before it,
  // and "unlock" must follow even when it raises an error. Without closing there is no lock step
  // and the handler sees 0.
  const TCase cases[] = {
      {true, false, true, {"lock", "handler 22 lock 1", "unlock"}},
      {true, true, true, {"lock", "handler 22 lock 1", "unlock"}},
      {true, true, false, {"lock", "handler 22 lock 1", "unlock"}},
      {false, false, true, {"handler 22 lock 0"}},
      {false, true, false, {"handler 22 lock 0"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "closing " << c.closing << ", fails " << c.fails
                                    << ", call " << c.call);
    source_->Steps.clear();
    source_->Closing = c.closing;
    TDSCommandHandler record = Recording(kDSCmdGetValue);
    // The case is captured by reference, which is enough because the message is dispatched within
    // this pass; the next pass puts a new handler in its place.
    source_->Handlers[kDSCmdGetValue] = [record, &c](TObjMaker& params, TObjMaker* result) {
      record(params, result);
      if (c.fails) RaiseError("сбой"_cp);
    };
    Send(kDSCmdGetValue, {}, c.call ? 3 : 0);
    EXPECT_EQ(source_->Steps, c.steps);
    // The steps could match while the counter is off, so the balance is checked separately, for
    // failing commands too.
    EXPECT_EQ(source_->LockCount, 0);
  }
}

TEST_F(ServerFrameTest, OnlyTheEditingAndMovingCommandsEndTheSlavesModificationsFirst) {
  const std::vector<int32_t> ending = {4, 7, 8, 9, 10, 11, 13, 15, 18};
  // The range goes past the listed codes on both sides and includes numbers that are no command,
  // so a code added to the ending set by mistake would be noticed. Each code gets a handler, since
  // a code without one would record nothing.
  for (int32_t code = -1; code <= 31; ++code) {
    SCOPED_TRACE(code);
    source_->Steps.clear();
    source_->Handlers[code] = Recording(code);
    Call(code);
    const std::string handler = "handler " + std::to_string(code) + " lock 0";
    if (std::find(ending.begin(), ending.end(), code) != ending.end())
      EXPECT_EQ(source_->Steps, (std::vector<std::string>{"slaves", handler}));
    else
      EXPECT_EQ(source_->Steps, std::vector<std::string>{handler});
  }
}

TEST_F(ServerFrameTest, ACallWithoutAHandlerGetsAnEmptyReply) {
  // 17 is a command the server has no handler for; 12 and 99 are no commands at all.
  for (int32_t code : {kDSCmdCheckRequired, 12, 99}) {
    SCOPED_TRACE(code);
    transport_.Sent.clear();
    Call(code, {int32_t{1}});
    ASSERT_EQ(transport_.Sent.size(), 1u);
    auto reply = LastSent();
    EXPECT_TRUE(reply->ReadBool(MSG_IS_REPLY));
    // The caller is waiting, so it must get a reply even though nothing ran. The reply carries
    // neither an error nor parameters, which is how it differs from a failed call.
    EXPECT_EQ(reply->GetCell(MSG_ERROR_TEXT), nullptr);
    EXPECT_EQ(reply->GetCell(MSG_PARAMS), nullptr) << "no result";
    EXPECT_TRUE(source_->Steps.empty());
  }
  // Nobody waits for a one-way message, so the same unknown code produces no frame at all.
  transport_.Sent.clear();
  Send(99);
  EXPECT_TRUE(transport_.Sent.empty()) << "a one-way message without a handler is dropped";
}

TEST_F(ServerFrameTest, AFailedOneWayCommandPostsItsTextToTheClient) {
  for (int32_t code : {kDSCmdSetColumns, kDSCmdAddMasterLink, kDSCmdDeleteMasterLink,
                       kDSCmdReport, kDSCmdRunDeferredScript}) {
    SCOPED_TRACE(code);
    transport_.Sent.clear();
    source_->Handlers[code] = Fail;
    Send(code);
    ASSERT_EQ(transport_.Sent.size(), 1u);
    auto message = LastSent();
    // A one-way command has no reply to carry its failure, so the text goes out as a separate
    // message on the client's channel, and the missing call id marks it as one-way too.
    EXPECT_EQ(message->ReadStr(MSG_CHANNEL), kClientChannel);
    EXPECT_EQ(message->ReadInt(MSG_COMMAND), kDSMsgError);
    EXPECT_EQ(message->GetCell(MSG_CALL_ID), nullptr) << "one-way";
    // Enters the parameters for the rest of this pass. The fields of the frame itself are
    // therefore read above this line.
    TMakerLevel params(*message, MSG_PARAMS);
    EXPECT_EQ(Cp1251ToUtf8(message->ReadStr(TDSErrorMsgParam::Text)), "отказ обработчика");
  }
}

TEST_F(ServerFrameTest, AFailedCallReturnsItsTextAndFlagInTheReply) {
  for (bool flag : {true, false}) {
    SCOPED_TRACE(flag);
    transport_.Sent.clear();
    source_->Handlers[kDSCmdSetAttrValue] = [flag](TObjMaker&, TObjMaker*) {
      RaiseError("значение не задано"_cp, flag);
    };
    Call(kDSCmdSetAttrValue);
    // A call reports its failure in one place only. If it also posted an error message like a
    // one-way command, two frames would be found here.
    ASSERT_EQ(transport_.Sent.size(), 1u) << "the reply alone, no error message";
    auto reply = LastSent();
    EXPECT_EQ(reply->ReadStr(MSG_CHANNEL), kServerChannel);
    EXPECT_TRUE(reply->ReadBool(MSG_IS_REPLY));
    EXPECT_EQ(Cp1251ToUtf8(reply->ReadStr(MSG_ERROR_TEXT)), "значение не задано");
    EXPECT_EQ(reply->ReadBool(MSG_ERROR_FLAG), flag);
  }
}

TEST_F(ServerFrameTest, AnAccessLeftOpenIsLoggedAndClosedModificationsRolledBack) {
  struct TCase {
    bool modify;
    bool fails;
  };
  for (const TCase c : {TCase{false, false}, TCase{false, true}, TCase{true, false},
                        TCase{true, true}}) {
    SCOPED_TRACE(testing::Message() << "modify " << c.modify << ", fails " << c.fails);
    // Log lines pile up over the passes, so the count before the command marks where this pass's
    // own lines begin.
    const std::size_t logged = LogLines("SC_ServerDS").size();
    source_->Handlers[kDSCmdEndModify] = [this, c](TObjMaker&, TObjMaker*) {
      if (c.modify) {
        // The modification is begun and given an action but deliberately not ended, so that the
        // frame has something to roll back.
        Engine().BeginModify(0, false, 0.0);
        test::TTestAction action("a", 0, 0);
        Context().ExecuteAction(action);
      } else {
        // Two nested reads are left open. One pair of log lines is still expected, so the frame
        // closes the whole depth and reports it once.
        Engine().BeginRead(0, 0);
        Engine().BeginRead(0, 0);
      }
      if (c.fails) RaiseError("сбой"_cp);
    };
    Call(kDSCmdEndModify, {true});
    EXPECT_EQ(CurrentSessionContext(), nullptr) << "the thread holds no session context";
    std::vector<std::string> lines = LogLines("SC_ServerDS");
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(logged));
    EXPECT_EQ(lines, (std::vector<std::string>{"Сессия осталась открыта", "ProcessQuery Command=9"}));
    EXPECT_TRUE(service_->Journal().empty()) << "the modification was rolled back";
    ASSERT_FALSE(transport_.Sent.empty());
    // An access left open is a matter for the log alone: the client sees an error only when the
    // handler itself raised one.
    EXPECT_EQ(LastSent()->GetCell(MSG_ERROR_TEXT) != nullptr, c.fails)
        << Cp1251ToUtf8(LastSent()->ReadStr(MSG_ERROR_TEXT));
  }
}

// Over TCP: a handler of the server holds a read open and calls the client, and the
// client sends a data-source command while that call waits. The command is served inside
// the open read; what it leaves open is closed, the handler's read stays.
TEST_F(ServerFrameTest, ACommandServedInsideAnOpenReadEndsOnlyWhatItOpened) {
  test::TTestServerHost host([this](TServerApplication& app) {
    TCustomTransport* transport = app.Transport();
    transport->RegisterHandler(
        kServerChannel,
        [this](int32_t code, TObjMaker& params, TObjMaker* result) {
          DispatchServerCommand(*source_, code, params, result);
        },
        nullptr);
    // Answers 1 whether the handler's context was current after its call, 2 that
    // context's read depth then (-1: none), 3 whether the thread held nothing after it
    // closed its read.
    transport->RegisterHandler(
        "Outer",
        [this, transport](int32_t, TObjMaker&, TObjMaker* result) {
          Engine().BeginRead(0, 0);
          TSessionContext* outer = CurrentSessionContext();
          // The call does not return until the client's probe has finished, and the probe sends
          // its own command in the meantime. That command is thus served while the read begun
          // above is still open.
          transport->Call("ClProbe", 1, TTransportArgs());
          TSessionContext* after = CurrentSessionContext();
          auto* own = dynamic_cast<TSessionContextImpl*>(after);
          const int32_t depth = own != nullptr ? own->ReadDeep() : -1;
          // The handler's own read is closed before the third answer is taken, so that answer
          // tells whether any access is left beyond it.
          if (after != nullptr) Engine().EndRead();
          result->WriteBool(1, after == outer);
          result->WriteInt(2, depth);
          result->WriteBool(3, CurrentSessionContext() == nullptr);
        },
        nullptr);
  });
  test::TTestClient client;
  client.Transport->RegisterHandler(
      "ClProbe",
      [&client](int32_t, TObjMaker&, TObjMaker*) {
        client.Transport->Call(kServerChannel, kDSCmdEndModify, {true});
      },
      nullptr);
  client.Transport->Connect(host.Address());

  struct TCase {
    const char* name;
    bool leavesRead;
    std::vector<std::string> lines;  // of "SC_ServerDS"
  };
  const TCase cases[] = {
      {"a command that leaves nothing open", false, {}},
      {"a command that leaves a read open", true,
       {"Сессия осталась открыта", "ProcessQuery Command=9"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The read begun here is nested in the outer handler's read. If the frame failed to close it,
    // the depth reported back would be 2 instead of 1; if it closed too much, it would be 0 or -1.
    source_->Handlers[kDSCmdEndModify] = [this, c](TObjMaker&, TObjMaker*) {
      if (c.leavesRead) Engine().BeginRead(0, 0);
    };
    const std::size_t logged = LogLines("SC_ServerDS").size();
    TObjMaker& reply = client.Transport->Call("Outer", 1, TTransportArgs());
    EXPECT_TRUE(reply.ReadBool(1)) << "the handler's context is the thread's again";
    EXPECT_EQ(reply.ReadInt(2), 1) << "only the handler's own read is open";
    EXPECT_TRUE(reply.ReadBool(3));
    std::vector<std::string> lines = LogLines("SC_ServerDS");
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(logged));
    EXPECT_EQ(lines, c.lines);
  }
  // The client leaves first, so that the host is stopped with no connection of this test still in
  // use.
  client.Transport->Disconnect();
  host.Stop();
}

TEST_F(ServerFrameTest, NothingIsCheckedAfterAddingAMasterLink) {
  source_->Handlers[kDSCmdAddMasterLink] = [this](TObjMaker&, TObjMaker*) {
    Engine().BeginRead(0, 0);
  };
  Send(kDSCmdAddMasterLink);
  EXPECT_NE(CurrentSessionContext(), nullptr) << "the read stays open";
  EXPECT_TRUE(LogLines("SC_ServerDS").empty());
  // The frame left this read open, so the test has to close it; otherwise the thread would carry
  // the session context into the teardown.
  Engine().EndRead();
}

TEST_F(ServerFrameTest, AMissingBoolParameterReadsFalse) {
  bool apply = false;
  // The two variables start with the opposite of what is expected, so a handler that did not run,
  // or a read that left them untouched, would fail the checks.
  bool keep = true;
  source_->Handlers[kDSCmdEndModify] = [&](TObjMaker& params, TObjMaker*) {
    apply = params.ReadBool(TDSEndModifyParam::Apply);
    keep = params.ReadBool(TDSEndModifyParam::KeepCurrent);
  };
  Call(kDSCmdEndModify, {true});
  EXPECT_TRUE(apply);
  EXPECT_FALSE(keep);
}

}  // namespace
}  // namespace zn
