// Messages and calls of the transport core, on a transport whose peer the test scripts.
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "session/transport/tests/TransportTestSupport.h"

namespace zn {
namespace {

using test::MakeFrame;
using test::TMsg;
using test::TScriptedTransport;
using test::View;

// The cell block count taken at construction is compared again at the end, so a test must give
// back every frame it made. Dispatch leaves a frame with its caller, which is why requests sit in
// a TCellPtr.
class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.Start();
    InitSysLog(0, "transport-test.log", "");
  }
  void TearDown() override {
    log_.Stop();
    // The test body has returned by now, so its transports and TCellPtr locals are gone and their
    // frames no longer count.
    EXPECT_EQ(CellHeapBlockCount(), blocks_) << "every frame is freed";
  }
  // A scripted peer that answers every call with a reply holding `result` at child 1.
  void AnswerCalls(TScriptedTransport& t, std::string result) {
    t.Peer = [&t, result](PCell frame, uint32_t callId) {
      if (callId == 0 || View(frame)->ReadBool(MSG_IS_REPLY)) return;
      // In order: channel, command, call id, reply flag, error text, error flag, parameters.
      // Channel and command need not fit the call, because the id alone pairs a reply with it.
      t.Queue(MakeFrame({"peer", 0, callId, true, "", false, {result.c_str()}}));
    };
  }
  test::LogRecorder log_;
  int64_t blocks_ = CellHeapBlockCount();
};

// Fixes the layout of a call: child 1 channel, 2 command, 3 parameters, 4 call id, 5 reply flag.
// The arguments land in node 3 in the order given.
TEST_F(MessagesTest, ACallCarriesChannelCommandParametersIdAndRequestFlag) {
  TScriptedTransport t;
  AnswerCalls(t, "ok");
  // Call takes this cell over, so the test must not free it; the block count in TearDown covers
  // it.
  PCell raw = CellCreate(CELL_NONE, "\x01\x02\x03", 3);
  TObjMaker& result = t.Call("Chan", 77, {int32_t{42}, true, "текст"_cp, raw});
  EXPECT_EQ(result.ReadStr(1), "ok");

  ASSERT_EQ(t.Sent.size(), 1u);
  PCell frame = t.Sent[0].get();
  EXPECT_EQ(CellGetType(frame), CELL_OBJECT);
  EXPECT_TRUE(CellObjIsPacked(frame));
  auto m = View(frame);
  EXPECT_EQ(m->ChildCount(0), 5);
  EXPECT_EQ(m->ReadStr(1), "Chan");
  EXPECT_EQ(m->ReadInt(2), 77);
  EXPECT_EQ(m->ReadInt(4), 1) << "the first call id";
  // ReadBool also gives false for a child that is not there, so the type check is what proves that
  // a request carries the flag.
  EXPECT_EQ(CellGetType(m->GetCell(5)), CELL_BOOL);
  EXPECT_FALSE(m->ReadBool(5));
  m->Enter(3);
  EXPECT_EQ(m->ChildCount(0), 4);
  EXPECT_EQ(m->ReadInt(1), 42);
  EXPECT_EQ(GetI32(CellGetData(m->GetCell(2))), -1) << "true is stored as -1";
  EXPECT_EQ(m->ReadStr(3), "текст"_cp);
  EXPECT_EQ(test::Bytes(m->GetCell(4)), test::HexBytes("07 00 00 00 01 02 03"));
}

// A one-way message is known by what it lacks: without children 4 and 5 the count is 3 instead of
// 5, and the receiver sees call id 0.
TEST_F(MessagesTest, AOneWayMessageHasChannelCommandAndParametersOnly) {
  TScriptedTransport t;
  t.Post("Chan", -5, {"a"});
  ASSERT_EQ(t.Sent.size(), 1u);
  auto m = View(t.Sent[0].get());
  EXPECT_EQ(m->ChildCount(0), 3);
  EXPECT_EQ(m->ReadStr(1), "Chan");
  EXPECT_EQ(m->ReadInt(2), -5);
  m->Enter(3);
  EXPECT_EQ(m->ReadStr(1), "a");
}

// A tree argument supplies the node it currently stands on, here child 4, as the whole of node 3.
// Later arguments still write at their own positions: 7 is the second argument, so it replaces
// "two" and leaves "one" and "three" alone.
TEST_F(MessagesTest, ATreeArgumentBecomesNodeThreeAndLaterArgumentsGoIntoTheCopy) {
  auto tree = TObjMaker::CreateNew();
  tree->Enter(4);  // the tree's current node is its child 4
  tree->WriteStr(1, "one");
  tree->WriteStr(2, "two");
  tree->WriteStr(3, "three");
  TObject other;
  TScriptedTransport t;
  t.Post("Chan", 1, {tree.get(), int32_t{7}});
  // An object that is no tree uses up its position without writing, so the third argument lands at
  // 3 and does not move up.
  t.Post("Chan", 2, {int32_t{1}, &other, int32_t{3}});
  ASSERT_EQ(t.Sent.size(), 2u);
  auto m = View(t.Sent[0].get());
  m->Enter(3);
  EXPECT_EQ(m->ChildCount(0), 3);
  EXPECT_EQ(m->ReadStr(1), "one");
  EXPECT_EQ(m->ReadInt(2), 7);
  EXPECT_EQ(m->ReadStr(3), "three");
  auto n = View(t.Sent[1].get());
  n->Enter(3);
  EXPECT_EQ(n->ReadInt(1), 1);
  EXPECT_EQ(n->GetCell(2), nullptr) << "another object leaves its place empty";
  EXPECT_EQ(n->ReadInt(3), 3);
}

TEST_F(MessagesTest, AnUnsupportedArgumentIsRefusedAndNothingIsSent) {
  TScriptedTransport t;
  AnswerCalls(t, "ok");
  const std::string refused = "Неподдерживаемый тип параметра"_cp;
  EXPECT_EQ(test::ErrorOf([&] { t.Post("Chan", 1, {int32_t{1}, 2.5}); }), refused);
  PCell raw = CellCreate(CELL_NONE, "x", 1);  // taken over and freed on the refusal
  // The cell stands after the refused double, so freeing has to cover arguments that were not
  // reached yet.
  EXPECT_EQ(test::ErrorOf([&] { t.Call("Chan", 1, {2.5, raw}); }), refused);
  EXPECT_TRUE(t.Sent.empty());
}

// The exact name is the key. A refused second registration leaves the first entry in place, so it
// can still be removed normally afterwards.
TEST_F(MessagesTest, ChannelNamesAreUniqueAndKnownOnes) {
  TScriptedTransport t;
  auto handler = [](int32_t, TObjMaker&, TObjMaker*) {};
  t.RegisterHandler("Имя"_cp, handler, nullptr);
  EXPECT_NE(t.FindHandler("Имя"_cp), nullptr);
  EXPECT_EQ(t.FindHandler("имя"_cp), nullptr) << "names compare case-sensitively";
  EXPECT_EQ(test::ErrorOf([&] { t.RegisterHandler("Имя"_cp, handler, nullptr); }),
            "В словаре уже имеется запись с таким именем 'Имя'"_cp);
  EXPECT_EQ(test::ErrorOf([&] { t.UnregisterHandler("Нет"_cp); }),
            "Запись в словаре не найдена 'Нет'"_cp);
  t.UnregisterHandler("Имя"_cp);
  EXPECT_EQ(t.FindHandler("Имя"_cp), nullptr);
}

// The name is the component's id as eight hexadecimal digits, the same for both ends. The id
// outlives the connection, whose end just takes the handler out of the dictionary.
TEST_F(MessagesTest, ALoopBackConnectionNamesBothEndsByTheComponentsId) {
  TScriptedTransport t;
  auto a = std::make_unique<TComponent>();
  auto b = std::make_unique<TComponent>();
  auto ca = TTransportConnection::CreateLoopBack(t, nullptr, nullptr, a.get());
  auto cb = TTransportConnection::CreateLoopBack(t, nullptr, nullptr, b.get());
  EXPECT_TRUE(std::regex_match(ca->OwnName, std::regex("[0-9A-F]{8}"))) << ca->OwnName;
  EXPECT_EQ(ca->OwnName, ca->RemoteName);
  EXPECT_NE(ca->OwnName, cb->OwnName);
  EXPECT_EQ(ChannelName(a.get()), ca->OwnName) << "the id stays the component's";
  EXPECT_NE(t.FindHandler(ca->OwnName), nullptr);
  ca.reset();
  EXPECT_EQ(t.FindHandler(ChannelName(a.get())), nullptr) << "freeing it unregisters";
  cb.reset();
  b.reset();
  auto c = std::make_unique<TComponent>();
  EXPECT_TRUE(std::regex_match(ChannelName(c.get()), std::regex("[0-9A-F]{8}")));
}

// Id 0 means that no answer is expected, so the counter must step over it. It also rises to larger
// ids received from the peer, which keeps new calls clear of them.
TEST_F(MessagesTest, CallIdsSkipZeroAndFollowThePeer) {
  TScriptedTransport t;
  AnswerCalls(t, "ok");
  // In 32 bits 0xFFFFFFFF + 1 wraps to 0, which is skipped, so the call gets 1.
  t.LastCallId = 0xFFFFFFFFu;
  t.Call("Chan", 1, {});
  EXPECT_EQ(View(t.Sent.back().get())->ReadInt(4), 1);

  t.LastCallId = 20;
  // The id counts although the channel has no handler: 500 is above 20, so the next call takes
  // 501. The later 7 is below that and changes nothing.
  TCellPtr request(MakeFrame({"Nobody", 3, 500, false, "", false, {}}));
  t.Dispatch(request.get());
  EXPECT_EQ(t.LastCallId, 500u);
  t.Call("Chan", 1, {});
  EXPECT_EQ(View(t.Sent.back().get())->ReadInt(4), 501);
  TCellPtr older(MakeFrame({"Nobody", 3, 7, false, "", false, {}}));
  t.Dispatch(older.get());
  EXPECT_EQ(t.LastCallId, 501u) << "a smaller id leaves the counter";
}

// The outer call's reply comes first, while the inner call waits: it is parked and
// taken by the outer call afterwards, with the same error check.
TEST_F(MessagesTest, NestedCallsCompleteWhenTheirRepliesArriveOuterFirst) {
  for (bool outerFails : {false, true}) {
    SCOPED_TRACE(outerFails ? "outer reply with an error" : "outer reply with a result");
    TScriptedTransport t;
    uint32_t outerId = 0;
    int32_t innerResult = 0;
    int32_t parkedSeen = -1;
    t.RegisterHandler(
        "Cl",
        [&](int32_t, TObjMaker&, TObjMaker* result) {
          // Runs inside the outer call's wait, so two calls are open on one stack and the inner
          // one meets the outer reply first.
          innerResult = t.Call("Srv", 2, {}).ReadInt(1);
          parkedSeen = t.ParkedCount();
          result->WriteStr(1, "served");
        },
        nullptr);
    t.Peer = [&](PCell frame, uint32_t callId) {
      auto m = View(frame);
      if (m->ReadBool(5)) return;  // the reply to the peer's request
      // Command 1 is the outer call. Instead of an answer it gets a request from the peer, whose
      // id 900 lifts the counter: the inner call goes out as 901 while the outer has 1.
      if (m->ReadInt(2) == 1) {
        outerId = callId;
        t.Queue(MakeFrame({"Cl", 9, 900, false, "", false, {}}));  // a request of the peer
      } else {
        // With both replies queued, the inner wait reads id 1 first, parks it and ends with 22.
        // The outer call then takes its reply from the parked list, as the queue is empty.
        t.Queue(outerFails ? MakeFrame({"Srv", 1, outerId, true, "нет"_cp, true, {}})
                           : MakeFrame({"Srv", 1, outerId, true, "", false, {int32_t{11}}}));
        t.Queue(MakeFrame({"Srv", 2, callId, true, "", false, {int32_t{22}}}));
      }
    };
    if (outerFails) {
      try {
        t.Call("Srv", 1, {});
        ADD_FAILURE() << "the outer call must raise";
      } catch (const EZnException& e) {
        EXPECT_EQ(e.Message(), "нет"_cp);
        EXPECT_TRUE(e.UserError);
      }
    } else {
      EXPECT_EQ(t.Call("Srv", 1, {}).ReadInt(1), 11);
    }
    EXPECT_EQ(innerResult, 22);
    EXPECT_EQ(parkedSeen, 1) << "the outer reply waited in the parked list";
    EXPECT_EQ(t.ParkedCount(), 0);
    // The peer's request was answered between the two calls.
    ASSERT_EQ(t.Sent.size(), 3u);
    // Sent holds the outer call, the inner call, then this answer: the handler can finish only
    // after its own call has returned.
    auto answer = View(t.Sent[2].get());
    EXPECT_EQ(answer->ReadInt(4), 900);
    EXPECT_TRUE(answer->ReadBool(5));
    answer->Enter(3);
    EXPECT_EQ(answer->ReadStr(1), "served");
  }
}

// The text is the same in both cases, so the exception's UserError can differ only through the
// flag in the reply.
TEST_F(MessagesTest, AnErrorReplyRaisesItsTextWithItsFlag) {
  struct Case {
    const char* error;
    bool flag;
  } cases[] = {{"x", false}, {"x", true}};
  for (const Case& c : cases) {
    TScriptedTransport t;
    t.Peer = [&](PCell, uint32_t callId) {
      if (callId != 0) t.Queue(MakeFrame({"Srv", 1, callId, true, c.error, c.flag, {}}));
    };
    try {
      t.Call("Srv", 1, {});
      ADD_FAILURE() << "no error";
    } catch (const EZnException& e) {
      EXPECT_EQ(e.Message(), c.error);
      EXPECT_EQ(e.UserError, c.flag);
    }
  }
}

// An unknown channel is no error for the caller. The reply repeats the request's channel, command
// and id, has an empty node 3 and lacks both error children, so the caller is not left waiting.
TEST_F(MessagesTest, ACallToAChannelWithoutHandlerGetsAnEmptyResult) {
  TScriptedTransport t;
  TCellPtr request(MakeFrame({"Nobody", 4, 33, false, "", false, {int32_t{1}}}));
  t.Dispatch(request.get());
  ASSERT_EQ(t.Sent.size(), 1u);
  auto reply = View(t.Sent[0].get());
  EXPECT_EQ(reply->ReadStr(1), "Nobody");
  EXPECT_EQ(reply->ReadInt(2), 4);
  EXPECT_EQ(reply->ReadInt(4), 33);
  EXPECT_TRUE(reply->ReadBool(5));
  EXPECT_EQ(reply->ChildCount(3), 0);
  EXPECT_EQ(reply->GetCell(6), nullptr);
  EXPECT_EQ(reply->GetCell(7), nullptr);
}

// Call id 0 leaves nobody to answer, so the handler gets a null result and must test it before
// writing. ReplyErrors still matters: when set, Dispatch holds the handler's exception back; when
// clear, it lets it out.
TEST_F(MessagesTest, AOneWayMessageGetsNoResultTreeAndNoAnswerEvenWhenItsHandlerFails) {
  for (bool replyErrors : {false, true}) {
    TScriptedTransport t;
    t.ReplyErrors = replyErrors;
    int calls = 0;
    t.RegisterHandler(
        "Ch",
        [&](int32_t, TObjMaker& params, TObjMaker* result) {
          ++calls;
          EXPECT_EQ(result, nullptr);
          if (params.ReadInt(1) == 2) throw EZnException("сбой"_cp);
        },
        nullptr);
    TCellPtr ok(MakeFrame({"Ch", 1, 0, false, "", false, {int32_t{1}}}));
    TCellPtr failing(MakeFrame({"Ch", 1, 0, false, "", false, {int32_t{2}}}));
    t.Dispatch(ok.get());
    if (replyErrors) {
      t.Dispatch(failing.get());
    } else {
      EXPECT_THROW(t.Dispatch(failing.get()), EZnException);
    }
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(t.Sent.empty());
  }
}

// With ReplyErrors a failure still gives one reply: text in child 6, user flag in child 7, and
// node 3 as far as the handler had filled it. OnError hears the exception in both modes.
TEST_F(MessagesTest, AFailingHandlerIsAnsweredWithItsErrorOnlyWithReplyErrors) {
  for (bool flagged : {false, true}) {
    TScriptedTransport t;
    t.ReplyErrors = true;
    std::vector<std::string> seen;
    t.OnError = [&](const std::exception& e) { seen.push_back(e.what()); };
    t.RegisterHandler(
        "Ch",
        [&](int32_t, TObjMaker&, TObjMaker* result) {
          result->WriteStr(1, "partial");
          throw EZnException("сбой"_cp, flagged);
        },
        nullptr);
    TCellPtr request(MakeFrame({"Ch", 8, 5, false, "", false, {}}));
    t.Dispatch(request.get());
    EXPECT_EQ(seen, std::vector<std::string>{"сбой"_cp});
    ASSERT_EQ(t.Sent.size(), 1u);
    auto reply = View(t.Sent[0].get());
    EXPECT_EQ(reply->ReadStr(6), "сбой"_cp);
    EXPECT_EQ(reply->GetCell(7) != nullptr, flagged) << "child 7 only when flagged";
    EXPECT_EQ(reply->ReadBool(7), flagged);
    reply->Enter(3);
    EXPECT_EQ(reply->ReadStr(1), "partial") << "what the handler had written";
  }

  // Without ReplyErrors the exception leaves Dispatch and nothing is answered; a thrown
  // object of another family too.
  TScriptedTransport t;
  int errors = 0;
  t.OnError = [&](const std::exception&) { ++errors; };
  t.RegisterHandler(
      "Ch",
      [](int32_t command, TObjMaker&, TObjMaker*) {
        if (command == 1) throw std::runtime_error("std");
        throw EZnException("zn");
      },
      nullptr);
  TCellPtr one(MakeFrame({"Ch", 1, 5, false, "", false, {}}));
  TCellPtr two(MakeFrame({"Ch", 2, 6, false, "", false, {}}));
  EXPECT_THROW(t.Dispatch(one.get()), std::runtime_error);
  EXPECT_THROW(t.Dispatch(two.get()), EZnException);
  EXPECT_EQ(errors, 2);
  EXPECT_TRUE(t.Sent.empty());
}

TEST_F(MessagesTest, WhileInactiveNothingIsSentAndACallReturnsAnEmptyResultAtOnce) {
  TScriptedTransport t;
  AnswerCalls(t, "old");
  // Leaves "old" behind as a result; without it the check for an earlier reply further down would
  // prove nothing.
  EXPECT_EQ(t.Call("Srv", 1, {}).ReadStr(1), "old");
  t.Sent.clear();
  t.Active = false;
  t.Post("Srv", 2, {"x"});
  TObjMaker& result = t.Call("Srv", 3, {"y"});
  EXPECT_TRUE(t.Sent.empty());
  EXPECT_EQ(result.ReadStr(1), "") << "never the earlier reply";
  EXPECT_EQ(result.ChildCount(0), 0);
  EXPECT_TRUE(t.Incoming().empty());
}

// A reply never reaches a channel's handler, even when its channel is registered. It is taken by
// the waiting call, parked for an open outer call, or else logged and dropped.
TEST_F(MessagesTest, AReplyThatNoCallAwaitsIsLoggedAndDropped) {
  TScriptedTransport t;
  int calls = 0;
  t.RegisterHandler(
      "Ch", [&](int32_t, TObjMaker&, TObjMaker*) { ++calls; }, nullptr);
  TCellPtr late(MakeFrame({"Ch", 1, 41, true, "", false, {}}));
  t.Dispatch(late.get());
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(t.Sent.empty());

  // A stray reply that arrives while a call waits is dropped too, not parked.
  t.Peer = [&](PCell, uint32_t callId) {
    if (callId == 0) return;
    t.Queue(MakeFrame({"Ch", 1, 12345, true, "", false, {}}));
    t.Queue(MakeFrame({"Srv", 1, callId, true, "", false, {"ok"}}));
  };
  EXPECT_EQ(t.Call("Srv", 1, {}).ReadStr(1), "ok");
  EXPECT_EQ(t.ParkedCount(), 0);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(log_.Lines("Transport").size(), 2u);
}

// A connection sends under the remote name and listens under its own. Its constructor registers
// the handler, which sees the frame for "Own" but neither the four outgoing messages nor the two
// replies.
TEST_F(MessagesTest, AConnectionSendsCallsAndPostsToTheRemoteName) {
  TScriptedTransport t;
  AnswerCalls(t, "r");
  std::vector<int32_t> commands;
  TTransportConnection c(
      t, [&](int32_t command, TObjMaker&, TObjMaker*) { commands.push_back(command); }, nullptr,
      "Remote", "Own");
  EXPECT_EQ(c.SendCall(5, {int32_t{1}}).ReadStr(1), "r");
  c.PostNoArgs(6);
  c.Post(7, {"x"});
  c.SendCallNoArgs(8);
  ASSERT_EQ(t.Sent.size(), 4u);
  for (auto& f : t.Sent) EXPECT_EQ(View(f.get())->ReadStr(1), "Remote");
  TCellPtr in(MakeFrame({"Own", 3, 0, false, "", false, {}}));
  t.Dispatch(in.get());
  EXPECT_EQ(commands, std::vector<int32_t>{3});
}

}  // namespace
}  // namespace zn

namespace zn {
namespace {

// Work a handler leaves for after its answer runs after the reply went out (or after the
// handler of a one-way message), in order, and only for the message that queued it: a
// nested message's work runs with that message, a failed handler's work is dropped, and
// a failing work is logged while the next one runs.
TEST_F(MessagesTest, WorkLeftForAfterTheReplyRunsOnceTheMessageIsAnswered) {
  TScriptedTransport t;
  t.ReplyErrors = true;
  std::vector<std::string> steps;
  t.Peer = [&](PCell frame, uint32_t) {
    steps.push_back(View(frame)->ReadBool(MSG_IS_REPLY) ? "reply" : "sent");
  };
  // Without a message being dispatched the work is refused and not kept; otherwise "outside" would
  // turn up in the lists below.
  EXPECT_FALSE(t.RunAfterReply([&] { steps.push_back("outside"); }));
  t.RegisterHandler(
      "Ch",
      [&](int32_t command, TObjMaker&, TObjMaker*) {
        steps.push_back("handler " + std::to_string(command));
        t.RunAfterReply([&] { steps.push_back("first"); });
        t.RunAfterReply([] { throw std::runtime_error("work failed"); });
        t.RunAfterReply([&] { steps.push_back("second"); });
        if (command == 2) {
          // The nested message is one-way, so its work runs as this Dispatch ends, with the outer
          // handler still on the stack. That puts "inner" before the outer "reply".
          TCellPtr inner(MakeFrame({"Inner", 0, 0, false, "", false, {}}));
          t.Dispatch(inner.get());
        }
        if (command == 3) throw std::runtime_error("handler failed");
      },
      nullptr);
  t.RegisterHandler(
      "Inner",
      [&](int32_t, TObjMaker&, TObjMaker*) { t.RunAfterReply([&] { steps.push_back("inner"); }); },
      nullptr);

  struct Case {
    int32_t command;
    uint32_t callId;
    std::vector<std::string> steps;
  };
  // With call id 0 there is no reply and the work follows the handler directly. In the last case
  // the error reply goes out, but the work queued before the throw is dropped.
  const Case cases[] = {
      {1, 7, {"handler 1", "reply", "first", "second"}},
      {1, 0, {"handler 1", "first", "second"}},
      {2, 8, {"handler 2", "inner", "reply", "first", "second"}},
      {3, 9, {"handler 3", "reply"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.command) + "/" + std::to_string(c.callId));
    steps.clear();
    TCellPtr request(MakeFrame({"Ch", c.command, c.callId, false, "", false, {}}));
    t.Dispatch(request.get());
    EXPECT_EQ(steps, c.steps);
  }
  EXPECT_FALSE(t.RunAfterReply([] {})) << "nothing is being dispatched again";
}

}  // namespace
}  // namespace zn
