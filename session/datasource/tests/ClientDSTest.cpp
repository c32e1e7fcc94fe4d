// The client data source and its group against a test server: a channel pair that
// records every command it gets and answers it as a small twin would (current object,
// modification mode, one selection per listed source), on an in-process transport whose
// one-way messages go through a loop of the test's own.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/ClassList.h"
#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/MainLoop.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omAtomCodes.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/values/ScriptTree.h"
#include "session/datasource/CommonDS.h"
#include "session/datasource/DSWireFormat.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/datasource/SC_DataSource.h"
#include "session/datasource/StrTree.h"
#include "session/datasource/tests/DataSourceTestSupport.h"
#include "session/transport/CoreTransport.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {
namespace {

using test::ErrorOf;

// Stands for the server half's class while no real one is registered: the client finds
// its peer class by name only.
const TClassInfo kServerStandIn(kServerDSClassName, &TObject::StaticClass(), nullptr);

void EnsurePeerClass() {
  TClassList& registry = *GlobalClassRegistry();
  try {
    registry.ClassByName(kServerDSClassName);
  } catch (const EZnException&) {
    registry.RegisterClass(kServerStandIn);
  }
}

// What the test server keeps of one twin.
struct TTwin {
  uint32_t Current = 0;  // IDO of the current object, 0 none
  // Set by a begin command, cleared by an end command, and sent back to the client in the next
  // selection.
  uint8_t Mode = 0;
  bool Listed = true;  // answers 102 for it
};

// Hears signals: records the sender's name.
class THeard : public TObject {
 public:
  // The cast is unchecked, so connect this only to signals whose sender is a TClDataSource. The
  // name is copied before OnHeard runs, because the handler may free sources.
  void Heard(TObject* sender, intptr_t) {
    Names.push_back(std::string(static_cast<TClDataSource*>(sender)->GetName()));
    if (OnHeard) OnHeard(static_cast<TClDataSource*>(sender));
  }
  std::vector<std::string> Names;
  std::function<void(TClDataSource*)> OnHeard;
};

// Joins both halves in one process. A client call reaches Group or Command through transport_, is
// written to Log, changes the twin of that number and is answered from it. One-way messages wait
// in loop_ until Deliver or Take runs it, so a test must do that before it judges what was sent.
class ClientDSTest : public test::SysLogTest {
 protected:
  void SetUp() override {
    SysLogTest::SetUp();
    InitSysLog(0, "/tmp/session-client-ds.log", "");
    EnsurePeerClass();
    // Both transports share one loop. The client transport sees each message first, and only what
    // it leaves unhandled goes to the loop-back transport.
    loop_.SetWindowProc([this](TLoopMessage& m) {
      bool handled = false;
      transport_.HandleWindowMessage(m, handled);
      if (!handled) loopBack_.HandleWindowMessage(m, handled);
    });
    transport_.LocalMode = true;
    // The group channel has to stand before the first AddSource, which sends its creation command
    // there and needs the answer.
    transport_.RegisterHandler(
        kServerGroupChannel, [this](int32_t c, TObjMaker& p, TObjMaker* r) { Group(c, p, r); },
        nullptr);
    group_.Sources().Owning = true;
    group_.SetTransport(&transport_);
    // Prompts are counted by the error notice test, so those of earlier tests must not remain.
    ResetPrompts();
  }
  // Sources go while the server channels are still registered, since freeing one sends command
  // 101. A number without a source gives nil, which delete accepts.
  void TearDown() override {
    group_.Sources().Owning = true;
    for (int32_t n = 1; n <= group_.Count(); ++n) delete group_.GetSource(n);
    for (const std::string& name : serverChannels_) transport_.UnregisterHandler(name);
    transport_.UnregisterHandler(kServerGroupChannel);
    SysLogTest::TearDown();
  }

  // --- The test server ---------------------------------------------------------------

  void Group(int32_t code, TObjMaker& params, TObjMaker* result) {
    // A re-query names many sources, so it is logged as a bare "102" and its numbers go to
    // RequeryLists. The other group commands name one source and are logged as code and number.
    if (code == kDSGroupRequery) {
      Log.push_back("102");
      // Raised before use, so the first reply carries 1 and stateNumber_ remains equal to the
      // number sent last.
      TDSGroupReplyWriter reply(++stateNumber_);
      // Enter makes the Sources node the current one: the count and the reads up to Leave refer to
      // its children, which are numbered from 1.
      params.Enter(TDSGroupRequeryParam::Sources);
      const int32_t count = params.ChildCount(0);
      std::vector<int32_t> listed;
      for (int32_t i = 1; i <= count; ++i) listed.push_back(params.ReadInt(i));
      params.Leave();
      RequeryLists.push_back(listed);
      // ReplyOrder, when set, replaces the requested list altogether, in order and in content.
      // RequeryLists keeps what the client really asked for.
      for (int32_t n : ReplyOrder.empty() ? listed : ReplyOrder) {
        if (!twins_[n].Listed) continue;
        reply.Add(n, *MakeSelection(twins_[n]));
      }
      // release gives up the local ownership; from here the cell belongs to the reply.
      result->SetCell(kDSReplyResult, reply.TakeCell().release());
      return;
    }
    // Refreshing the whole group also comes through here, with number 0, and is logged as "104:0".
    const int32_t number = params.ReadInt(TDSGroupSourceParam::Number);
    // Logged before the failure check, so a refused command still shows as sent: a failed creation
    // leaves "100:1".
    Log.push_back(std::to_string(code) + ":" + std::to_string(number));
    if (Fail.count(code) != 0) RaiseError(Fail[code]);
    if (code == kDSGroupCreateSource) {
      // A number used again starts with a fresh twin, without the object or mode of the source
      // that had it before.
      twins_[number] = TTwin();
      // The command channel answers; the settings and variable trees are only taken.
      for (std::string name : {"TSrvDataSource", "TSrvDataSourceMaker", "TSrvDataSourceVars"}) {
        // Must be worked out before the number is appended, as the name no longer matches
        // afterwards.
        const bool commands = name == "TSrvDataSource";
        name += std::to_string(number);
        // A number used again keeps the channels of its first twin.
        if (transport_.FindHandler(name) != nullptr) continue;
        // number and commands are captured by value because the handler outlives this loop. Source
        // 1 gets TSrvDataSource1, TSrvDataSourceMaker1 and TSrvDataSourceVars1, and only the first
        // passes its messages to Command.
        transport_.RegisterHandler(
            name,
            [this, number, commands](int32_t c, TObjMaker& p, TObjMaker* r) {
              if (commands) Command(number, c, p, r);
            },
            nullptr);
        // Kept for TearDown, which unregisters by name.
        serverChannels_.push_back(name);
      }
    }
  }

  // The order matters: the command is logged, then it may fail, then the twin changes, and last
  // Answer sees it. A refused command is thus in the log but leaves the twin as it was and gets no
  // answer.
  void Command(int32_t number, int32_t code, TObjMaker& params, TObjMaker* result) {
    std::string line = std::to_string(code);
    // The flag tells whether the client moved with its rows kept, which depends on whether a
    // modification was open. It is the only parameter that enters the log.
    if (code == kDSCmdMove) line += params.ReadBool(TDSMoveParam::KeepRows) ? ":keep" : ":nokeep";
    Log.push_back(line);
    if (Fail.count(code) != 0) RaiseError(Fail[code]);
    TTwin& twin = twins_[number];
    if (code == kDSCmdBeginModify) twin.Mode = static_cast<uint8_t>(params.ReadInt(1));
    if (code == kDSCmdEndModify) twin.Mode = 0;
    if (code == kDSCmdSetCurrent) {
      // Only the object's number is kept. After going to object 9, Current is 9 and the next
      // re-query returns a selection with object 9 as its row.
      auto addr = TCustomValue::CreateFromCell<TOMDObjAddr>(params.GetCell(1));
      twin.Current = addr->GetDataAddr().GetIdo();
    }
    if (Answer) Answer(code, params, result);
  }

  // Builds the whole server answer from two fields: one row at index 0 when there is a current
  // object, otherwise no row and index -1. The mode travels along, which is how the client learns
  // that a modification ended on the server.
  static std::unique_ptr<TDSSelection> MakeSelection(const TTwin& twin) {
    auto selection = std::make_unique<TDSSelection>();
    selection->ModifyMode = twin.Mode;
    selection->Access = kDSAccessCreate | kDSAccessEdit | kDSAccessDelete;
    if (twin.Current != 0) {
      selection->GetRow(0).Main().SetObjAddr(TOMDObjAddr::CreateByID(twin.Current));
      selection->CurrentIndex = 0;
    } else {
      selection->CurrentIndex = -1;
    }
    return selection;
  }

  // --- Helpers -----------------------------------------------------------------------

  TClDataSource& Add(std::string_view name, uint32_t current = 0) {
    // AddSource makes the twin through command 100 before it returns. Setting Current earlier
    // would be lost, because the creation replaces the twin. The object reaches the client only
    // with the next re-query.
    TClDataSource& source = *group_.AddSource();
    source.SetName(name);
    twins_[source.Number()].Current = current;
    return source;
  }
  // Runs what the loop holds.
  void Deliver() { loop_.ProcessMessages(); }
  // The commands since the last call, then forgets them.
  std::vector<std::string> Take() {
    // One-way commands are logged only when the loop runs, so without this they would turn up in a
    // later call.
    Deliver();
    std::vector<std::string> taken;
    // The swap hands the lines over and leaves Log empty in one step.
    taken.swap(Log);
    return taken;
  }
  // A report row of one object, for message 21.
  static TCellPtr ReportRow(uint32_t ido) {
    // A throwaway twin is enough: a report row is written from the same kind of selection that
    // answers a re-query.
    TTwin twin;
    twin.Current = ido;
    return WriteReportRow(*MakeSelection(twin));
  }
  // Only queues the message; the source gets it when the loop runs. A nil cell is the mark that
  // ends a report.
  void PostToClient(TClDataSource& source, int32_t code, TCellPtr cell) {
    transport_.Post("TClDataSource" + std::to_string(source.Number()), code, {cell.release()});
  }
  static uint32_t CurrentIdo(const TClDataSource& source) {
    // Gives 0 when there is no current object, the same value a twin uses for none. The cast is
    // needed because GetDataAddr is called on a const address.
    const TOMDObjAddr* addr = source.GetCurrentObjAddr();
    return addr != nullptr ? const_cast<TOMDObjAddr*>(addr)->GetDataAddr().GetIdo() : 0;
  }
  // The log holds Windows-1251 text. It is turned into UTF-8 so that lines compare with the plain
  // literals of this source.
  std::vector<std::string> LogLines(std::string_view channel) {
    std::vector<std::string> lines;
    for (const std::string& line : rec_.Lines(channel)) lines.push_back(Cp1251ToUtf8(line));
    return lines;
  }

  // Declared before the transports, which keep its address, and the group comes after them.
  // Destruction runs backwards, so the group goes first and the loop last of the four.
  TMainLoop loop_;
  TClientCoreTransport transport_{nullptr, &loop_};
  TLoobBackTransport loopBack_{nullptr, &loop_};
  TDSClGroup group_;
  std::map<int32_t, TTwin> twins_;
  std::vector<std::string> serverChannels_;
  int32_t stateNumber_ = 0;

  std::vector<std::string> Log;
  std::vector<std::vector<int32_t>> RequeryLists;
  // Empty means the order of the request.
  std::vector<int32_t> ReplyOrder;
  // Error text by command code. An entry stays in force until the test clears it, so each later
  // command with that code fails too.
  std::map<int32_t, std::string> Fail;
  // Sees every command of a twin after it was recorded (result nil for a one-way one): it
  // may check the parameters and fill the reply.
  std::function<void(int32_t code, TObjMaker& params, TObjMaker* result)> Answer;
};

// --- What the client sends ------------------------------------------------------------

TEST_F(ClientDSTest, OperationsSendWhatTheirStateCallsFor) {
  // Each case runs on a new source: Setup brings it into a state, Act does one operation, and Sent
  // is the exact list of commands that Act alone may cause.
  struct TCase {
    const char* Name;
    std::function<void(TClDataSource&)> Setup;
    std::function<void(TClDataSource&)> Act;
    std::vector<std::string> Sent;
  };
  const std::vector<TCase> cases = {
      {"requery under an update lock",
       [](TClDataSource& s) { s.BeginUpdate(); },
       [](TClDataSource& s) { s.Requery(); },
       {}},
      {"requery after the lock ended",
       [](TClDataSource& s) {
         // The lock is taken and released within Setup, so the case shows that a later re-query is
         // sent again and nothing of the lock remains.
         s.BeginUpdate();
         s.Requery();
         s.EndUpdate();
       },
       [](TClDataSource& s) { s.Requery(); },
       {"102"}},
      {"go to an invalid object",
       nullptr,
       [](TClDataSource& s) {
         // Neither an invalid address nor nil is sent as a current object. Both still re-query,
         // hence two 102 and no 10.
         TOMDObjAddr invalid;
         s.GoToObject(&invalid);
         s.GoToObject(nullptr);
       },
       {"102", "102"}},
      {"go to a valid object",
       nullptr,
       [](TClDataSource& s) { s.GoToObject(TOMDObjAddr::CreateByID(9).get()); },
       {"10", "102"}},
      {"apply under apply-and-close",
       [](TClDataSource& s) {
         // Applying in this mode sends 17 and 9 without a re-query. The two cases that follow show
         // the re-query back again, once for the other mode and once for a discard in this one.
         s.AutoApplyMode = aamApplyAndClose;
         s.BeginModify(kDSModifyEdit, nullptr, false);
       },
       [](TClDataSource& s) { s.EndModify(true, false); },
       {"17", "9"}},
      {"apply under apply",
       [](TClDataSource& s) {
         // Same call as in the case before; only the mode differs, and it adds the final 102.
         s.AutoApplyMode = aamApply;
         s.BeginModify(kDSModifyEdit, nullptr, false);
       },
       [](TClDataSource& s) { s.EndModify(true, false); },
       {"17", "9", "102"}},
      {"discard under apply-and-close",
       [](TClDataSource& s) {
         // A discard has nothing to apply, so 17 is missing and only the end is sent.
         s.AutoApplyMode = aamApplyAndClose;
         s.BeginModify(kDSModifyEdit, nullptr, false);
       },
       [](TClDataSource& s) { s.EndModify(false, false); },
       {"9", "102"}},
      {"move with a modification open",
       [](TClDataSource& s) { s.BeginModify(kDSModifyEdit, nullptr, false); },
       [](TClDataSource& s) { s.Move(0, 1); },
       {"17", "9", "7:nokeep", "102"}},
      {"move without one", nullptr, [](TClDataSource& s) { s.Move(0, 1); }, {"7:keep", "102"}},
      {"begin a creation",
       nullptr,
       [](TClDataSource& s) { s.BeginModify(kDSModifyCreate, nullptr, false); },
       {"8", "102"}},
      {"OK with a modification open",
       [](TClDataSource& s) { s.BeginModify(kDSModifyEdit, nullptr, false); },
       [](TClDataSource& s) {
         // OK and Cancel both set the closing flag, Apply does not. OK and Apply send 17 before 9,
         // Cancel only 9.
         s.Finish(dsfOk);
         EXPECT_TRUE(s.GetClosingFlag());
       },
       {"17", "9", "102"}},
      {"Cancel with a modification open",
       [](TClDataSource& s) { s.BeginModify(kDSModifyEdit, nullptr, false); },
       [](TClDataSource& s) {
         s.Finish(dsfCancel);
         EXPECT_TRUE(s.GetClosingFlag());
       },
       {"9", "102"}},
      {"Apply with a modification open",
       [](TClDataSource& s) { s.BeginModify(kDSModifyEdit, nullptr, false); },
       [](TClDataSource& s) {
         s.Finish(dsfApply);
         EXPECT_FALSE(s.GetClosingFlag());
       },
       {"17", "9", "102"}},
      {"OK without one", nullptr, [](TClDataSource& s) { s.Finish(dsfOk); }, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Object 5 is needed because an edit is refused on a source without a current object.
    TClDataSource& source = Add("S", 5);
    // Carries the twin's object to the client, where the check for a current object is made.
    source.Requery();
    if (c.Setup) c.Setup(source);
    THeard finished;
    source.OnFinish.Connect(SignalMethod<&THeard::Heard>(&finished));
    // Drops the creation, the first re-query and whatever Setup sent.
    Take();
    c.Act(source);
    EXPECT_EQ(Take(), c.Sent);
    // The cases named after a form button (capitalised) finish once.
    EXPECT_EQ(finished.Names.size(), std::isupper(static_cast<unsigned char>(c.Name[0])) ? 1u : 0u);
    // Freed while the listener is still alive. The creation test shows that a freed number is
    // given out again, so the cases can share number 1.
    delete &source;
    // The freeing itself sends 101, which must not count for the next case.
    Take();
  }
}

// --- Thin commands ------------------------------------------------------------------

// The address in the parameter; nil when the parameter is empty.
template <typename T>
std::unique_ptr<T> AddrParam(TObjMaker& params, int32_t index) {
  PCell cell = params.GetCell(index);
  return cell != nullptr ? TCustomValue::CreateFromCell<T>(cell) : nullptr;
}

// An empty parameter gives -1, which none of the cases expects, so a missing value can't pass for
// a sent one.
long double NumberParam(TObjMaker& params, int32_t index) {
  std::unique_ptr<TAtomValue> atom = UnpackAtomValue(params.GetCell(index));
  return atom != nullptr ? atom->GetAsFloat() : -1;
}

// The caller owns the new value; the cases put it in a TValueRef at once.
TValue* TextValue(std::string_view text) { return new TValueAtom(TAtomString::CreateValue(text)); }

// The text of a script value that is a string atom; "<nil>" for nil.
std::string TextOfValue(TValue* value) {
  // A nil and a value of another kind get different marks, so a failed comparison tells which of
  // them came back.
  if (value == nullptr) return "<nil>";
  auto* atom = dynamic_cast<TValueAtom*>(value);
  auto* text = atom != nullptr ? dynamic_cast<TAtomString*>(atom->GetAtom()) : nullptr;
  return text != nullptr ? std::string(text->GetValue()) : "<not text>";
}

// Each case checks a command from both ends: Serve looks at the parameters on the server side and
// writes the reply, and Act checks what the client made of that reply. The count of served
// commands guards against checks inside Serve that never ran.
TEST_F(ClientDSTest, ThinCommandsSendTheirParametersAndHandBackTheReply) {
  test::TValueModelScope model;  // the transferred values' declaration
  const TOMAttrAddr attr(30, 0, 5);
  const std::unique_ptr<TOMDObjAddr> obj = TOMDObjAddr::CreateByID(9);
  // False for an empty parameter as well, so the expectation covers both presence and value.
  auto sameAttr = [&](TObjMaker& p, int32_t i) {
    std::unique_ptr<TOMAttrAddr> sent = AddrParam<TOMAttrAddr>(p, i);
    return sent != nullptr && sent->IsEqual(attr);
  };
  auto sameObj = [&](TObjMaker& p, int32_t i) {
    std::unique_ptr<TOMDObjAddr> sent = AddrParam<TOMDObjAddr>(p, i);
    return sent != nullptr && sent->IsEqual(*obj);
  };
  // Packs a number the way a value parameter carries it; NumberParam is its counterpart on the
  // server side.
  auto number = [](long double value) { return PackAtomValue(*TAtomFloat::CreateValue(value)); };
  // Sources a case makes besides the one under test; freed after it.
  std::vector<TClDataSource*> others;
  struct TCase {
    const char* Name;
    std::function<void(TClDataSource&)> Setup;
    // The command whose parameters and reply Serve sees (nil Serve: none).
    int32_t Code;
    std::function<void(TObjMaker& params, TObjMaker* result)> Serve;
    // Runs the operation and checks what it made of the reply.
    std::function<void(TClDataSource&)> Act;
    std::vector<std::string> Sent;
  };
  const std::vector<TCase> cases = {
      {"a value of a given object through a functional", nullptr, kDSCmdGetValue,
       [&](TObjMaker& p, TObjMaker* r) {
         EXPECT_TRUE(sameAttr(p, TDSGetValueParam::AttrAddr));
         EXPECT_EQ(p.ReadInt(TDSGetValueParam::OutFunc), 3);
         EXPECT_TRUE(sameObj(p, TDSGetValueParam::ObjAddr));
         // The reply is a whole saved attribute value. The client has to unpack it again to the
         // number 12.5.
         TOMValue value(test::kNumberIdt, 0);
         ValSetFloat(value.GetVal(), 12.5L);
         r->WriteCell(kDSReplyResult, SaveToCell(&value));
       },
       [&](TClDataSource& s) {
         std::unique_ptr<TCustomVal> value = s.GetAttrValue(attr, 3, obj.get());
         ASSERT_NE(value, nullptr);
         EXPECT_EQ(ValAsFloat(value.get(), 0), 12.5L);
       },
       {"22"}},
      {"no value of the current object", nullptr, kDSCmdGetValue,
       [&](TObjMaker& p, TObjMaker*) {
         // With no object given, the functional is still sent as 0 and the address is left empty,
         // which stands for the current object. The missing reply comes back as nil and not as an
         // empty value.
         EXPECT_EQ(p.ReadInt(TDSGetValueParam::OutFunc), 0);
         EXPECT_EQ(p.GetCell(TDSGetValueParam::ObjAddr), nullptr);
       },
       [&](TClDataSource& s) { EXPECT_EQ(s.GetAttrValue(attr, 0, nullptr), nullptr); }, {"22"}},
      {"a description", nullptr, kDSCmdDescribe,
       [](TObjMaker&, TObjMaker* r) {
         // The children of a node follow it between a begin and an end mark, and the reader must
         // meet the same marks in the same order. The next case leaves the reply out and still
         // gets a tree, one that ends at once.
         TStrTreeWrite tree;
         tree.Add("ModifyType", "dmtNone");
         tree.BeginChildren();
         tree.Add("5. Text", " ");
         tree.EndChildren();
         r->WriteCell(kDSReplyResult, tree.TakeCell().release());
       },
       [](TClDataSource& s) {
         std::unique_ptr<TStrTreeRead> tree = s.GetDescription();
         ASSERT_EQ(tree->Next(), strNode);
         EXPECT_EQ(tree->Name, "ModifyType");
         EXPECT_EQ(tree->Value, "dmtNone");
         EXPECT_EQ(tree->Next(), strChildrenBegin);
         ASSERT_EQ(tree->Next(), strNode);
         EXPECT_EQ(tree->Name, "5. Text");
         EXPECT_EQ(tree->Next(), strChildrenEnd);
         EXPECT_EQ(tree->Next(), strEnd);
       },
       {"23"}},
      {"no description", nullptr, kDSCmdDescribe, [](TObjMaker&, TObjMaker*) {},
       [](TClDataSource& s) { EXPECT_EQ(s.GetDescription()->Next(), strEnd); }, {"23"}},
      {"a script and its answer", nullptr, kDSCmdRunScript,
       [](TObjMaker& p, TObjMaker* r) {
         EXPECT_EQ(p.ReadStr(TDSScriptParam::Script), "x := 1");
         // The server's own copy of the argument, made from the cell; the reference frees it when
         // Serve ends.
         TValueRef sent(CellToScriptValue(p.GetCell(TDSScriptParam::Value)));
         EXPECT_EQ(TextOfValue(sent.Get()), "arg");
         TValueRef answer(TextValue("answer"));
         r->WriteCell(kDSReplyResult, ScriptValueToCell(answer.Get()).release());
       },
       [](TClDataSource& s) {
         TValueRef arg(TextValue("arg"));
         TValueRef answer(s.EvalScript("x := 1", arg.Get()));
         EXPECT_EQ(TextOfValue(answer.Get()), "answer");
       },
       {"26"}},
      {"a later script of nil, answered nil", nullptr, kDSCmdDeferScript,
       [](TObjMaker& p, TObjMaker* r) {
         // A nil argument must arrive as nil, and a nil answer must come back as nil, not as some
         // empty value.
         EXPECT_EQ(p.ReadStr(TDSScriptParam::Script), "y");
         EXPECT_EQ(CellToScriptValue(p.GetCell(TDSScriptParam::Value)), nullptr);
         r->WriteCell(kDSReplyResult, ScriptValueToCell(nullptr).release());
       },
       [](TClDataSource& s) { EXPECT_EQ(s.EvalScriptLater("y", nullptr), nullptr); }, {"30"}},
      {"a search that ran", nullptr, kDSCmdSearch,
       [&](TObjMaker& p, TObjMaker* r) {
         EXPECT_TRUE(sameAttr(p, TDSSearchParam::AttrAddr));
         EXPECT_EQ(p.ReadStr(TDSSearchParam::Text), "abc");
         // The answer becomes the result of Search. The re-query follows either way, as the case
         // answered with false also expects 102.
         r->WriteBool(kDSReplyResult, true);
       },
       [&](TClDataSource& s) { EXPECT_TRUE(s.Search(attr, "abc")); }, {"13", "102"}},
      {"a search that did not run", nullptr, kDSCmdSearch,
       [](TObjMaker&, TObjMaker* r) { r->WriteBool(kDSReplyResult, false); },
       [&](TClDataSource& s) { EXPECT_FALSE(s.Search(attr, "")); }, {"13", "102"}},
      {"an inserted object", nullptr, kDSCmdSetShownObject,
       [&](TObjMaker& p, TObjMaker*) { EXPECT_TRUE(sameObj(p, TDSSetShownObjectParam::ObjAddr)); },
       [&](TClDataSource& s) { s.SetInsertedObject(obj.get()); }, {"27", "102"}},
      {"a value of another object", nullptr, kDSCmdSetObjectAttrValue,
       [&](TObjMaker& p, TObjMaker*) {
         EXPECT_TRUE(sameObj(p, TDSSetObjectAttrValueParam::ObjAddr));
         EXPECT_TRUE(sameAttr(p, TDSSetObjectAttrValueParam::AttrAddr));
         EXPECT_EQ(NumberParam(p, TDSSetObjectAttrValueParam::Value), 4);
         EXPECT_EQ(p.ReadInt(TDSSetObjectAttrValueParam::OutFunc), 2);
       },
       [&](TClDataSource& s) {
         s.SetObjectAttrValue(*obj, attr, number(4), 2);
         // The value goes to another object, so this source must not count as changed. Clearing an
         // attribute of its own object, further down, does mark it.
         EXPECT_FALSE(s.IsChanged());
       },
       {"28"}},
      {"items", nullptr, kDSCmdHasObjects,
       [](TObjMaker&, TObjMaker* r) { r->WriteBool(kDSReplyResult, true); },
       [](TClDataSource& s) { EXPECT_TRUE(s.HasItems()); }, {"29"}},
      {"no items", nullptr, kDSCmdHasObjects, [](TObjMaker&, TObjMaker*) {},
       [](TClDataSource& s) { EXPECT_FALSE(s.HasItems()); }, {"29"}},
      {"a cleared value", nullptr, kDSCmdClearAttr,
       [&](TObjMaker& p, TObjMaker*) {
         EXPECT_TRUE(sameAttr(p, TDSClearAttrParam::AttrAddr));
         EXPECT_TRUE(p.ReadBool(TDSClearAttrParam::Flag));
       },
       [&](TClDataSource& s) {
         s.ClearAttrValue(attr);
         EXPECT_TRUE(s.IsChanged());
       },
       {"18"}},
      // The new column marks the columns changed: they go first.
      {"a column value", nullptr, kDSCmdSetColumnValue,
       [](TObjMaker& p, TObjMaker*) {
         EXPECT_EQ(p.ReadInt(TDSSetColumnValueParam::Column), 1);
         EXPECT_EQ(NumberParam(p, TDSSetColumnValueParam::Value), 7);
         EXPECT_TRUE(p.ReadBool(TDSSetColumnValueParam::DirectEdit));
         EXPECT_FALSE(p.ReadBool(TDSSetColumnValueParam::RawValue));
       },
       [&](TClDataSource& s) {
         // Making the column is part of Act, so the columns are still unsent when the value is
         // set. The pending columns go out as 2 and then the value as 4, so the server knows
         // column 1 by then.
         TAttrSelectionContext column(&s, std::make_unique<TOMAttrAddr>(30, 0, 5));
         s.SetColumnValue(column, number(7), true, false);
         EXPECT_TRUE(s.IsChanged());
         // Sending the columns also takes back their changed mark.
         EXPECT_FALSE(s.GetColumns().IsChanged());
       },
       {"2", "4"}},
      {"a new link", nullptr, kDSCmdAddMasterLink,
       [](TObjMaker& p, TObjMaker* r) {
         // One-way commands have no reply to fill, so Serve gets nil and may only read. They are
         // served when Take runs the loop, after Act has returned.
         EXPECT_EQ(r, nullptr) << "one-way";
         EXPECT_EQ(p.ChildCount(0), 0);
       },
       [](TClDataSource& s) {
         TDSLink* link = s.CreateLink();
         ASSERT_EQ(s.MasterLinks().size(), 1u);
         EXPECT_EQ(s.MasterLinks()[0], link);
       },
       {"5"}},
      {"the second master link removed",
       [](TClDataSource& s) {
         s.CreateLink();
         s.CreateLink();
       },
       kDSCmdDeleteMasterLink,
       [](TObjMaker& p, TObjMaker* r) {
         EXPECT_EQ(r, nullptr) << "one-way";
         // Links are counted from 0, so the second one goes as index 1.
         EXPECT_EQ(p.ReadInt(TDSDeleteMasterLinkParam::Index), 1);
       },
       [](TClDataSource& s) {
         // Remembered before the removal, to show that the right link stayed and not just the
         // right number of them.
         TDSLink* first = s.MasterLinks()[0];
         s.RemoveMasterLink(s.MasterLinks()[1]);
         ASSERT_EQ(s.MasterLinks().size(), 1u);
         EXPECT_EQ(s.MasterLinks()[0], first);
       },
       {"6"}},
      {"a link of another source left alone",
       [&](TClDataSource&) {
         // The link belongs to a second source. The tested source must neither send a removal nor
         // take the link from its owner.
         others.push_back(&Add("O"));
         others.back()->CreateLink();
       },
       0, nullptr,
       [&](TClDataSource& s) {
         s.RemoveMasterLink(others.back()->MasterLinks()[0]);
         EXPECT_EQ(others.back()->MasterLinks().size(), 1u);
       },
       {}},
      {"the object of a master link",
       [](TClDataSource& s) { s.CreateLink(); }, kDSCmdSetLinkObject,
       [&](TObjMaker& p, TObjMaker*) {
         EXPECT_TRUE(p.ReadBool(TDSSetLinkObjectParam::IsMaster));
         EXPECT_EQ(p.ReadInt(TDSSetLinkObjectParam::Index), 0);
         // The server finds the link by side and position: master or slave, then the index within
         // that list counted from 0.
         EXPECT_TRUE(sameObj(p, TDSSetLinkObjectParam::ObjAddr));
       },
       [&](TClDataSource& s) { s.SetLinkObject(*s.MasterLinks()[0], obj.get()); }, {"24"}},
      {"no object of a slave link",
       [&](TClDataSource& s) {
         others.push_back(&Add("O"));
         others.back()->CreateLink();
         // The second link of O is its index 1 but the first slave link of s. The expected 0
         // therefore proves that the index counts in the tested source's own list.
         others.back()->CreateLink()->SetMaster(&s);
       },
       kDSCmdSetLinkObject,
       [](TObjMaker& p, TObjMaker*) {
         EXPECT_FALSE(p.ReadBool(TDSSetLinkObjectParam::IsMaster));
         EXPECT_EQ(p.ReadInt(TDSSetLinkObjectParam::Index), 0);
         EXPECT_EQ(p.GetCell(TDSSetLinkObjectParam::ObjAddr), nullptr);
       },
       [](TClDataSource& s) { s.SetLinkObject(*s.SlaveLinks()[0], nullptr); }, {"24"}},
      {"a recalculation of an attribute", nullptr, kDSCmdRecalc,
       [&](TObjMaker& p, TObjMaker*) {
         // The attribute goes along only for this kind; the redisplay in the next case leaves that
         // parameter empty.
         EXPECT_EQ(p.ReadInt(TDSRecalcParam::Kind), TDSRecalcParam::RecalcAttr);
         EXPECT_TRUE(sameAttr(p, TDSRecalcParam::AttrAddr));
       },
       [&](TClDataSource& s) { s.Recalc(TDSRecalcParam::RecalcAttr, &attr); }, {"19"}},
      {"a redisplay", nullptr, kDSCmdRecalc,
       [](TObjMaker& p, TObjMaker*) {
         EXPECT_EQ(p.ReadInt(TDSRecalcParam::Kind), TDSRecalcParam::Redisplay);
         EXPECT_EQ(p.GetCell(TDSRecalcParam::AttrAddr), nullptr);
       },
       [](TClDataSource& s) { s.Recalc(TDSRecalcParam::Redisplay, nullptr); }, {"19"}},
      {"every source refreshed", nullptr, 0, nullptr,
       [&](TClDataSource&) { group_.RefreshAll(); }, {"104:0", "102"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TClDataSource& source = Add("S", 5);
    source.Requery();
    if (c.Setup) c.Setup(source);
    int32_t served = 0;
    // Looks only at the case's own command. Commands from Setup, which may be delivered after this
    // line, are thus neither checked nor counted.
    Answer = [&](int32_t code, TObjMaker& params, TObjMaker* result) {
      if (code != c.Code || !c.Serve) return;
      ++served;
      c.Serve(params, result);
    };
    Take();
    c.Act(source);
    // Must come before the count is checked, because one-way commands are served only now.
    EXPECT_EQ(Take(), c.Sent);
    EXPECT_EQ(served, c.Serve ? 1 : 0);
    // The handler refers to this round's locals, and the freeing below still sends commands.
    Answer = nullptr;
    delete &source;
    for (TClDataSource* other : others) delete other;
    // Emptied so that the next case does not free the same sources again.
    others.clear();
    Take();
  }
}

// Three kinds of failure: refusals made by the client itself, which send nothing, refusals by the
// server, after which the client's mode must be as before, and a modification that the server
// ended unasked.
TEST_F(ClientDSTest, RefusalsSendNothingAndFailedCallsKeepTheMode) {
  TClDataSource& source = Add("S");
  TClDataSource& other = Add("O");
  // Belongs to the other source, so the tested one must refuse to set its object.
  TDSLink* foreign = other.CreateLink();
  source.Requery();
  // No current object yet.
  struct TCase {
    const char* Name;
    std::function<void()> Act;
    std::string Error;
  };
  const std::vector<TCase> idle = {
      {"edit without object", [&] { source.BeginModify(kDSModifyEdit, nullptr, false); },
       "Нет объекта для модификации"_cp},
      {"end without modification", [&] { source.SendEndModify(true, false); },
       "Модификации не было"_cp},
      {"foreign link", [&] { source.SetLinkObject(*foreign, nullptr); },
       "Связь не относится к этому источнику"_cp},
  };
  for (const TCase& c : idle) {
    SCOPED_TRACE(c.Name);
    Take();
    EXPECT_EQ(ErrorOf(c.Act), c.Error);
    // An empty log shows that the client checked the call itself and did not rely on the server.
    EXPECT_EQ(Take(), std::vector<std::string>());
    EXPECT_EQ(source.ModifyMode, 0);
  }
  // A failing 8 leaves the client idle.
  Fail[kDSCmdBeginModify] = "refused";
  // A creation is allowed without a current object, unlike the edit refused above, so the command
  // goes out. The mode may change only after the server accepted it.
  EXPECT_EQ(ErrorOf([&] { source.BeginModify(kDSModifyCreate, nullptr, false); }), "refused");
  EXPECT_EQ(source.ModifyMode, 0);
  Fail.clear();
  source.BeginModify(kDSModifyCreate, nullptr, false);
  // The cases below make sense only within an open modification, so the test stops here if there
  // is none.
  ASSERT_EQ(source.ModifyMode, kDSModifyCreate);
  const std::vector<TCase> modifying = {
      {"second begin", [&] { source.BeginModify(kDSModifyCreate, nullptr, false); },
       "Модификации уже идет"_cp},
      {"recalculation", [&] { source.Recalc(1, nullptr); },
       "Завершите модификацию перед пересчетом"_cp},
  };
  for (const TCase& c : modifying) {
    SCOPED_TRACE(c.Name);
    Take();
    EXPECT_EQ(ErrorOf(c.Act), c.Error);
    EXPECT_EQ(Take(), std::vector<std::string>());
    EXPECT_EQ(source.ModifyMode, kDSModifyCreate);
  }
  // A failing 9 leaves the modification open.
  Fail[kDSCmdEndModify] = "refused";
  // The client must stay in the creation mode, or it would disagree with a server that still has
  // the modification open.
  EXPECT_EQ(ErrorOf([&] { source.EndModify(false, false); }), "refused");
  EXPECT_EQ(source.ModifyMode, kDSModifyCreate);
  Fail.clear();
  // The server ended it on its own: the next selection ends it on the client too.
  source.Changed = true;
  // Changed on the twin directly, so no reply tells the client yet; it still believes in the
  // creation until the selection brings mode 0.
  twins_[source.Number()].Mode = 0;
  source.Requery();
  EXPECT_EQ(source.ModifyMode, 0);
  EXPECT_FALSE(source.IsChanged());
}

// The end signal comes only after the server ended the modification, with its apply
// flag; the signal before the end also comes for an end that the server refuses.
TEST_F(ClientDSTest, TheEndOfAModificationIsSignalledOnlyOnceTheServerEndedIt) {
  TClDataSource& source = Add("S", 5);
  source.Requery();
  // Keeps both signals in one list, so that their order can be checked along with the flag each
  // carries: 1 for apply, 0 for discard.
  class TFlags : public TObject {
   public:
    void Before(TObject*, intptr_t apply) { Seen.push_back("before:" + std::to_string(apply)); }
    void After(TObject*, intptr_t apply) { Seen.push_back("after:" + std::to_string(apply)); }
    std::vector<std::string> Seen;
  } flags;
  source.OnBeforeEndModify.Connect(SignalMethod<&TFlags::Before>(&flags));
  source.OnEndModify.Connect(SignalMethod<&TFlags::After>(&flags));
  source.BeginModify(kDSModifyCreate, nullptr, false);
  Fail[kDSCmdEndModify] = "refused";
  EXPECT_EQ(ErrorOf([&] { source.EndModify(true, false); }), "refused");
  // The refused end gave the first signal and not the second.
  EXPECT_EQ(flags.Seen, (std::vector<std::string>{"before:1"}));
  Fail.clear();
  source.EndModify(true, false);
  source.BeginModify(kDSModifyCreate, nullptr, false);
  source.EndModify(false, false);
  // The list goes on from the refused try, which explains the two "before:1" in a row: the second
  // belongs to the repeated end.
  EXPECT_EQ(flags.Seen, (std::vector<std::string>{"before:1", "before:1", "after:1", "before:0", "after:0"}));
}

TEST_F(ClientDSTest, AFailedCreationOnTheServerFreesTheNewSource) {
  Fail[kDSGroupCreateSource] = "Источник данных с заданным индексом уже зарегистрирован"_cp;
  // The server's text must reach the caller unchanged. It passes through AddSource, which has a
  // half-made source to free on the way.
  EXPECT_EQ(ErrorOf([&] { group_.AddSource(); }), Fail[kDSGroupCreateSource]);
  EXPECT_EQ(group_.GetSource(1), nullptr);
  // Nothing asks the server to free a twin it never made.
  EXPECT_EQ(Take(), std::vector<std::string>{"100:1"});
  Fail.clear();
  TClDataSource& source = *group_.AddSource();
  // The failed creation gave its number back, so the next source gets 1 again.
  EXPECT_EQ(source.Number(), 1);
  delete &source;
  // A source whose twin does exist sends 101 when it is freed, in contrast to the failed one.
  EXPECT_EQ(Take(), (std::vector<std::string>{"100:1", "101:1"}));
}

// --- Re-query through the group ---------------------------------------------------------

TEST_F(ClientDSTest, AHandlerFreeingALaterSourceSkipsItAndTheRestFollowInReplyOrder) {
  TClDataSource& a = Add("A");
  TClDataSource& b = Add("B");
  TClDataSource& c = Add("C");
  TClDataSource& d = Add("D");
  THeard heard;
  for (TClDataSource* s : {&a, &b, &c, &d})
    s->OnSelectionChanged.Connect(SignalMethod<&THeard::Heard>(&heard));
  // The reply's order is the server's, not the request's.
  ReplyOrder = {3, 1, 2, 4};
  // B is freed while the group is still handing out selections. With the reply order 3, 1, 2, 4
  // the signals come from C, then A, whose handler frees B; number 2 is skipped and D still gets
  // its selection.
  heard.OnHeard = [&](TClDataSource* s) {
    if (s == &a) delete &b;
  };
  group_.RequeryAll();
  EXPECT_EQ(heard.Names, (std::vector<std::string>{"C", "A", "D"}));
  // The list of the running re-query must not remain set after the walk.
  EXPECT_EQ(group_.RequeryListNow(), nullptr);
  EXPECT_EQ(group_.LastStateNumber, stateNumber_);
  // Being handed out around a freed source must not give the others a selection twice or not at
  // all.
  EXPECT_EQ(c.SelectionCount, 1);
  EXPECT_EQ(d.SelectionCount, 1);
}

// Three sources are linked in a ring, so each is both a master and a detail of another. Each walk
// over the links has to notice a source it has met and stop there, while still doing its work for
// the rest.
TEST_F(ClientDSTest, WalksOverCyclicLinksEndAndLogTheSourceMetAgain) {
  TClDataSource& a = Add("A", 1);
  TClDataSource& b = Add("B", 2);
  TClDataSource& c = Add("C", 3);
  // a -> b -> c -> a.
  b.CreateLink()->SetMaster(&a);
  c.CreateLink()->SetMaster(&b);
  a.CreateLink()->SetMaster(&c);
  // Brings the objects 1 to 3 to the client, without which the edit on c would be refused.
  group_.RequeryAll();
  c.BeginModify(kDSModifyEdit, nullptr, false);
  Take();
  // Applying a's details ends c's modification and comes back to a without looping.
  a.ApplyOpenDetails();
  // c is two links away from a, so the walk went through b to reach it.
  EXPECT_EQ(c.ModifyMode, 0);
  std::vector<std::string> sent = Take();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "9"), 1);
  // A full re-query lists each source once.
  RequeryLists.clear();
  group_.RequerySource(a, true, false);
  ASSERT_EQ(RequeryLists.size(), 1u);
  // The set shows that no source is missing but hides repeats; the size check after it excludes
  // those.
  EXPECT_EQ(std::set<int32_t>(RequeryLists[0].begin(), RequeryLists[0].end()),
            (std::set<int32_t>{1, 2, 3}));
  EXPECT_EQ(RequeryLists[0].size(), 3u);
  // Preparing with the slaves (not full) ends as well.
  a.FlushAll();
  // The wording is searched within the lines, as the rest of a line is not part of the check.
  bool logged = false;
  for (const std::string& line : LogLines("SC_ClientDS"))
    logged = logged || line.find("встречен повторно") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(ClientDSTest, OpenModificationsOfDetailsAndMastersAreAppliedFirst) {
  // Applying spreads across a link in both directions: a master that moves first ends the edit of
  // its detail, and a detail that begins a modification first ends that of its master. A blocked
  // link stops the first of these.
  struct TCase {
    const char* Name;
    bool Blocked;
    bool DetailModifying;  // else the master is
    bool MoveMaster;       // else the detail begins a modification
    std::vector<std::string> Sent;
    bool DetailStillModifying;
  };
  const std::vector<TCase> cases = {
      {"the master moves past the detail's edit",
       false,
       true,
       true,
       {"17", "9", "102", "7:keep", "102"},
       false},
      {"a blocked link keeps the detail's edit", true, true, true, {"7:keep", "102"}, true},
      {"the detail begins after the master's edit",
       false,
       false,
       false,
       {"17", "9", "102", "8", "102"},
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both sources get an object of their own, as either may have to begin an edit.
    TClDataSource& master = Add("M", 1);
    TClDataSource& detail = Add("D", 2);
    TDSLink* link = detail.CreateLink();
    link->SetMaster(&master);
    // Set before the re-query, so the blocked state holds for the whole case.
    link->SetBlocked(c.Blocked);
    group_.RequeryAll();
    (c.DetailModifying ? detail : master).BeginModify(kDSModifyEdit, nullptr, false);
    Take();
    if (c.MoveMaster)
      master.Move(0, 1);
    else
      detail.BeginModify(kDSModifyEdit, nullptr, false);
    // In the first case 17, 9 and 102 belong to the detail, and the move then goes out as "7:keep"
    // because the master itself had nothing open. In the last case the same three belong to the
    // master and are followed by the detail's 8 and 102.
    EXPECT_EQ(Take(), c.Sent);
    EXPECT_EQ(detail.IsModifying(), c.DetailStillModifying);
    // True in each case: the master either never began an edit or had it applied by the detail's
    // begin.
    EXPECT_FALSE(master.IsModifying());
    // The detail owns the link, so it goes before the master that the link points to.
    delete &detail;
    delete &master;
    Take();
  }
}

TEST_F(ClientDSTest, AsyncRequeryGoesThroughTheLoopBackChannelOnce) {
  TClDataSource& source = Add("S");
  // Gives the source its loop-back channel, which the delayed re-query below travels through.
  source.SetLoopBack(&loopBack_);
  ASSERT_NE(source.LoopBackChannel(), nullptr);
  // The channel is named after the source's 32-bit id, in 8 hexadecimal digits.
  const std::string name = source.LoopBackChannel()->OwnName;
  EXPECT_EQ(name, ChannelName(&source));
  EXPECT_EQ(name.size(), 8u);
  EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  // Own and remote name are equal, so what the source posts comes back to itself.
  EXPECT_EQ(source.LoopBackChannel()->RemoteName, name);
  Take();
  // Two requests before the loop runs must melt into one re-query, although their arguments
  // differ.
  source.AsyncRequery(false);
  source.AsyncRequery(true);
  // Read directly and not through Take, which would run the loop and so hide whether the request
  // was really put off.
  EXPECT_EQ(Log, std::vector<std::string>());
  EXPECT_EQ(Take(), std::vector<std::string>{"102"});
  EXPECT_EQ(source.SelectionCount, 1);
  // Under an update lock the delayed request leads to no command even after the loop has run.
  source.BeginUpdate();
  source.AsyncRequery(false);
  EXPECT_EQ(Take(), std::vector<std::string>());
}

// Positions are stable: removing f1 empties slot 1 and leaves f2 in slot 2. The next filter fills
// the gap, so the list becomes f3, f2 and the tree nodes must agree with it.
TEST_F(ClientDSTest, ADynamicFilterReusesTheFreedSlotAndItsNode) {
  TClDataSource& source = Add("S");
  TDSFilter f1, f2, f3;
  f1.SetText("1 = 1");
  f2.SetText("2 = 2");
  f3.SetText("3 = 3");
  source.AddDynamicFilter(f1);
  source.AddDynamicFilter(f2);
  source.RemoveDynamicFilter(f1);
  // Gives the packed bytes of the filter stored in node k, or nothing when the node has no cell.
  // Enter and Leave must pair up, or later reads of the tree would start from the wrong node.
  auto child = [&](int32_t k) {
    source.Tree().Enter(kDSNodeDynamicFilters);
    PCell cell = source.Tree().GetCell(k);
    std::vector<uint8_t> bytes = cell != nullptr ? test::PackedBytes(cell) : std::vector<uint8_t>{};
    source.Tree().Leave();
    return bytes;
  };
  EXPECT_TRUE(child(1).empty());
  source.AddDynamicFilter(f3);
  // The list holds the filters' addresses, so the comparison is by identity and not by text.
  EXPECT_EQ(source.DynamicFilters(), (std::vector<TDSFilter*>{&f3, &f2}));
  TCellPtr f3Block = f3.SaveToBlock();
  TCellPtr f2Block = f2.SaveToBlock();
  // Comparing bytes with a freshly saved block shows that node 1 really holds f3 and no remains of
  // f1.
  EXPECT_EQ(child(1), test::PackedBytes(f3Block.get()));
  EXPECT_EQ(child(2), test::PackedBytes(f2Block.get()));
  EXPECT_TRUE(child(3).empty());
}

// --- Settings ----------------------------------------------------------------------

TEST_F(ClientDSTest, UserFilterTextAndSortingTravelWithTheStoredSettings) {
  TClDataSource& source = Add("S");
  source.SetUserFilterText("1 = 1");
  EXPECT_EQ(source.GetUserFilterText(), "1 = 1");
  // Taken as bytes, to show that the refused text below changes nothing at all in the stored
  // filter.
  const std::vector<uint8_t> before = test::PackedBytes(source.Tree().GetCell(kDSNodeUserFilter));
  // A text that does not parse leaves the filter in force.
  EXPECT_ANY_THROW(source.SetUserFilterText("%{1 = 1"));
  EXPECT_EQ(test::PackedBytes(source.Tree().GetCell(kDSNodeUserFilter)), before);
  // Differs from what a new source has, or the checks on the copies would prove nothing.
  source.SortingProps().SetDynamicSorting(false);
  int classChanges = 0;
  THeard heard;
  heard.OnHeard = [&](TClDataSource*) { ++classChanges; };
  source.OnClassChanged.Connect(SignalMethod<&THeard::Heard>(&heard));
  // One change of class gives exactly one signal.
  source.SetClassAddr(std::make_unique<TOMTypeAddr>(30));
  EXPECT_EQ(classChanges, 1);

  // The published properties have no stored defaults: all four are always stored.
  source.ObjCreateString = "Создать"_cp;
  // Saves the published properties alone, apart from SaveSettings below, to see which entries are
  // written by name.
  auto props = TObjMaker::CreateNew();
  TComponentSaver::SaveObject(source, *props);
  for (const char* name : {"AutoApplyMode", "DefInvertList", "ObjCreateString", "CreateAutoApply"})
    EXPECT_NE(TComponentSaver::FindValue(*props, name), nullptr) << name;

  auto stored = TObjMaker::CreateNew();
  source.SaveSettings(*stored);
  // An entry of older versions names the default sorting attribute.
  TOMAttrAddr oldDefault(30, 0, 1);
  // Added by hand to settings that were just saved, so that loading meets the old entry next to
  // the current ones.
  TComponentSaver::StoreValue(*stored, "DefSortingAttrAddr", SaveToCell(&oldDefault));
  TClDataSource& copy = Add("C");
  // The old entry must end up in the sorting properties of the copy. It reaches the source's own
  // default attribute only with the preparation further down.
  copy.LoadSettings(*stored);
  EXPECT_EQ(copy.GetUserFilterText(), "1 = 1");
  EXPECT_FALSE(copy.SortingProps().DynamicSorting());
  ASSERT_NE(copy.SortingProps().DefaultSortAttr(), nullptr);
  EXPECT_TRUE(copy.SortingProps().DefaultSortAttr()->IsEqual(oldDefault));
  // The next preparation stores the default sorting attribute, which node 12 lacked.
  copy.PrepareRequery();
  ASSERT_NE(copy.GetDefSortingAttrAddr(), nullptr);
  EXPECT_TRUE(copy.GetDefSortingAttrAddr()->IsEqual(oldDefault));

  // A copy from another client source takes the client's own settings too.
  source.AutoApplyMode = aamApply;
  // Both values are set after the settings were saved, so they can reach the next source only
  // through Assign.
  source.DefInvertList = true;
  TClDataSource& assigned = Add("A");
  assigned.Assign(source);
  EXPECT_EQ(assigned.AutoApplyMode, aamApply);
  EXPECT_TRUE(assigned.DefInvertList);
  EXPECT_EQ(assigned.GetUserFilterText(), "1 = 1");
  EXPECT_FALSE(assigned.SortingProps().DynamicSorting());
  // The name is taken over too: the source was added as "A".
  EXPECT_EQ(assigned.GetName(), "S");
}

TEST_F(ClientDSTest, ColumnCellsComeFromTheRowsAndTheColumnsStayTheDataParts) {
  TClDataSource& source = Add("S");
  // Making the column enters it in the source's list, where it gets number 1. That number is also
  // the position of its cell in a row.
  TAttrSelectionContext column(&source, std::make_unique<TOMAttrAddr>(30, 0, 1));
  ASSERT_EQ(column.Number(), 1);
  // There is no current row yet, so the answer is nil and not an error.
  EXPECT_EQ(source.GetCurrentColumnCell(column), nullptr);
  // The cell goes into row 1 and not 0, so a read that ignored CurrentIndex would miss it.
  source.Selection().GetRow(1).SetCell(column.Number(),
                                       PackAtomValue(*TAtomFloat::CreateValue(42)));
  source.Selection().CurrentIndex = 1;
  std::unique_ptr<TAtomValue> value = source.GetCurrentColumnCell(column);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->GetAsFloat(), 42);
  // Rows without the cell, and rows beyond the selection, give nothing.
  for (int32_t row : {0, 2, -1}) EXPECT_EQ(source.GetColumnCell(column, row), nullptr) << row;
  // The source goes first: the column it showed is left alone, outside any list.
  delete &source;
  // The column outlives its source here. Its pointer must be cleared and its number set back to 0,
  // or it would go on referring to a freed source.
  EXPECT_EQ(column.Source(), nullptr);
  EXPECT_EQ(column.Number(), 0);
}

// --- Report rows --------------------------------------------------------------------

TEST_F(ClientDSTest, ReportRowsEndAtTheMarkAndAKeptRowRepeatsWithoutMovingTheDetails) {
  // Rows come in pairs, one for the master and one for its detail. The test runs no loop itself,
  // so NextReport has to take the posted rows from it and move both sources together.
  TClDataSource& master = Add("M");
  TClDataSource& detail = Add("D");
  detail.CreateLink()->SetMaster(&master);
  master.SetIsList(true);
  for (uint32_t ido : {11u, 12u}) {
    PostToClient(master, kDSMsgReportRow, ReportRow(ido));
    // Offset by 100, so master object 11 pairs with detail object 111 and a mix-up of the queues
    // would show.
    PostToClient(detail, kDSMsgReportRow, ReportRow(ido + 100));
  }
  // Only the master gets the end mark; the detail has just its two rows.
  PostToClient(master, kDSMsgReportRow, nullptr);
  struct TStep {
    bool Keep;  // KeepReport before the read
    bool Answer;
    uint32_t MasterIdo;
    uint32_t DetailIdo;
  };
  const std::vector<TStep> steps = {
      {false, true, 11, 111},
      {true, true, 11, 111},  // the kept row again, the detail stays
      {false, true, 12, 112},
      {false, false, 12, 112},  // the end mark
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    if (steps[i].Keep) master.KeepReport();
    // The end mark gives false and changes no current object: both sources stay on 12 and 112.
    EXPECT_EQ(master.NextReport(), steps[i].Answer);
    EXPECT_EQ(CurrentIdo(master), steps[i].MasterIdo);
    EXPECT_EQ(CurrentIdo(detail), steps[i].DetailIdo);
    EXPECT_TRUE(master.Selection().FromReport);
    // KeepReport holds for one read only. The flag must be gone afterwards, or the report would
    // never move on.
    EXPECT_EQ(master.ReportState & TClDataSource::kReportKept, 0);
  }
  EXPECT_EQ(master.ReportState & TClDataSource::kReportEnded, TClDataSource::kReportEnded);
  EXPECT_EQ(master.ReportQueueCount(), 0);
  // Four reads but two rows: neither the repeated row nor the end mark counts as a new selection
  // for the detail.
  EXPECT_EQ(detail.SelectionCount, 2);
}

TEST_F(ClientDSTest, AReportWaitPastTheTimeoutLogsAndTheNextWaitGetsTheLateRow) {
  TClDataSource& source = Add("S");
  source.SetReportTimeout(30);
  // Set to a known state, so that the check after the timeout can tell whether the failed wait
  // altered it.
  source.ReportState = TClDataSource::kReportDelivered;
  // Nothing has been posted yet, so the wait can only run out. It answers false and writes a log
  // line but raises no error.
  EXPECT_FALSE(source.WaitReport());
  EXPECT_EQ(LogLines("SC_ClientDS"),
            std::vector<std::string>{"Время ожидания отчетного ответа истекло"});
  // State and queue as they were.
  EXPECT_EQ(source.ReportState, TClDataSource::kReportDelivered);
  PostToClient(source, kDSMsgReportRow, ReportRow(7));
  // The late row is accepted like any other, so a timeout does not end the report. Waiting makes
  // the row current but leaves it in the queue, where NextReport would also remove it.
  EXPECT_TRUE(source.WaitReport());
  EXPECT_EQ(CurrentIdo(source), 7u);
  // The row stays queued until it is dropped.
  EXPECT_EQ(source.ReportQueueCount(), 1);
  // Removes the row that was waited for; otherwise the damaged row below would not be the first in
  // the queue.
  source.DropReport();
  EXPECT_EQ(source.ReportQueueCount(), 0);
  // A damaged row fails its read and leaves the queue; the next row still comes.
  TCellPtr row = ReportRow(8);
  TCellWriteStream damaged;  // a row with a byte after its selection
  // Copies the row's data without the cell header, since the new stream gets its own when it is
  // taken.
  WriteBytes(damaged, CellGetData(row.get()), CellGetDataSize(row.get()));
  WriteByte(damaged, 0);
  PostToClient(source, kDSMsgReportRow, damaged.TakeCell());
  PostToClient(source, kDSMsgReportRow, ReportRow(9));
  // The damaged row must leave the queue although reading it failed. If it stayed, the next call
  // would fail on it again and row 9 would never be reached.
  EXPECT_ANY_THROW(source.NextReport());
  EXPECT_TRUE(source.NextReport());
  EXPECT_EQ(CurrentIdo(source), 9u);
  EXPECT_EQ(source.ReportQueueCount(), 0);
}

TEST_F(ClientDSTest, AServerErrorMessageBecomesANoticeWithTheServerCaption) {
  TClDataSource& source = Add("S");
  // Sent as plain text on the source's own channel, the way a server reports a failure outside any
  // reply.
  transport_.Post("TClDataSource" + std::to_string(source.Number()), kDSMsgError,
                  {std::string_view("Сбой команды"_cp)});
  Deliver();
  std::vector<TShownPrompt> shown = ShownPrompts();
  // Stops the test unless there is exactly one notice, as the lines below read the first entry.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Kind, TShownPrompt::pkErrorNotice);
  EXPECT_EQ(shown[0].Caption, "Сервер :"_cp);
  EXPECT_EQ(shown[0].Text, "Сбой команды"_cp);
}

}  // namespace
}  // namespace zn
