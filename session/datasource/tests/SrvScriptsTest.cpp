// The scripts of a server data source in the engine's own process: its script columns,
// its script filter, the scripts its client runs at once (26) or leaves for later (30,
// -1), the rights they run with and the shared memory they see.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/transactions/omTransaction.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/FuncUnitSystem.h"
#include "script/omDataReader.h"
#include "session/datasource/SC_SrvScripts.h"
#include "session/datasource/StrTree.h"
#include "session/datasource/tests/ServerDSFixture.h"
#include "session/datasource/tests/SrvScriptsSupport.h"

namespace zn::test {
namespace {

// The user set on the fixture's seance. Evaluation contexts, transactions and journal records are
// expected to carry it. It must not be 0, because a seance with user 0 is the case that may write
// nothing.
constexpr uint32_t kUser = 777;

// Keeps the user and session number of the thread's session context at each call.
class TSessionProbe : public TSystemDecl {
  ZN_CLASS(TSessionProbe, TSystemDecl)

 public:
  TSessionProbe() {
    SetDecl("SESSIONPROBE", "", {});
    SetTypes(TValuePhys{vpkAny, ""}, TValuePhys{vpkAny, ""});
  }
  TValue* Execute(TContext&, TParams&) override {
    // The cast gives null both when the thread has no session context and when the context is of
    // another class. Either way {0, -1} is recorded, so a call outside a session shows up as a
    // failed comparison instead of a crash.
    auto* context = dynamic_cast<TSessionContextImpl*>(CurrentSessionContext());
    Seen.push_back(context != nullptr ? std::make_pair(context->User(), context->SessionNumber())
                                      : std::make_pair(uint32_t{0}, -1));
    // The probe gives its script no value; what matters is the entry it leaves in Seen.
    return nullptr;
  }
  // Static because the registered instance is handed over to the script context, so a test can
  // only reach the entries through the class. They outlive a test, which is why the test clears
  // them before running its script.
  static inline std::vector<std::pair<uint32_t, int32_t>> Seen;
};

// The bytes of a cell, header included.
std::vector<uint8_t> CellBytes(PCell cell) {
  if (cell == nullptr) return {};
  const auto* bytes = reinterpret_cast<const uint8_t*>(cell);
  return std::vector<uint8_t>(bytes, bytes + CellGetSize(cell));
}

// Returns only the payload of a cell, without the header that CellBytes keeps. A null cell gives
// an empty vector, so a missing result fails a comparison rather than being dereferenced.
std::vector<uint8_t> DataBytes(PCell cell) {
  if (cell == nullptr) return {};
  const uint8_t* data = CellGetData(cell);
  return std::vector<uint8_t>(data, data + CellGetDataSize(cell));
}

// Builds the frames a client would send, through the same message layout.
class TFrameMaker : public TCustomTransport {
 public:
  // Runs the transport's own SendMessage, whose output lands in SendFrame below and is kept in
  // last_. Moving last_ out hands the frame to the caller and leaves the maker empty for the next
  // one.
  TCellPtr Make(std::string_view channel, int32_t command, std::initializer_list<TMakerArg> args,
                uint32_t callId) {
    SendMessage(channel, command, TTransportArgs(args.begin(), args.size()), callId, false, "",
                false);
    return std::move(last_);
  }

 protected:
  // Keeps a copy because the frame still belongs to the sender; the copy is what Make may give
  // away.
  void SendFrame(PCell& frame, uint32_t) override { last_.reset(CellCopy(frame)); }

 private:
  TCellPtr last_;
};

// One frame the source sent, read back.
struct TSentMessage {
  std::string Channel;
  int32_t Command = 0;
  bool IsReply = false;
  std::string ErrorText;
  std::vector<uint8_t> Result;  // the data of child 1 of the reply's node
  std::string Text;             // child 1 of a one-way message's node
};

// Reads one recorded frame into plain fields. Result is filled only for replies and Text only for
// one-way messages; a frame whose parameters are absent or not a node leaves both empty.
TSentMessage ReadSent(PCell frame) {
  TObjMaker message;
  message.SetObj(frame);
  TSentMessage sent;
  sent.Channel = message.ReadStr(MSG_CHANNEL);
  sent.Command = message.ReadInt(MSG_COMMAND);
  sent.IsReply = message.ReadBool(MSG_IS_REPLY);
  sent.ErrorText = message.ReadStr(MSG_ERROR_TEXT);
  if (message.GetCell(MSG_PARAMS) != nullptr && message.IsNode(MSG_PARAMS)) {
    // Steps into the parameters for this block only, so child 1 below means the first parameter.
    // The level must be closed before the maker is detached from the frame, which the end of the
    // block ensures.
    TMakerLevel level(message, MSG_PARAMS);
    if (sent.IsReply)
      sent.Result = DataBytes(message.GetCell(1));
    else
      sent.Text = message.ReadStr(1);
  }
  // The frame belongs to the caller, so the maker lets go of it before it is destroyed.
  message.SetObj(nullptr);
  return sent;
}

// Runs a source inside the test's process. Call sends a command straight to the source, while
// Dispatch sends a whole frame through the group's transport and returns what the source sent
// back, which is the way to see replies, later messages and their order.
class SrvScriptsTest : public ServerDSTest {
 protected:
  // The base set-up comes first because the scripting is installed on its engine.
  // TShMemProbe::Seen is static and would otherwise still hold the calls of an earlier test.
  void SetUp() override {
    ServerDSTest::SetUp();
    scripting_ = std::make_unique<TScriptingInstall>(Engine());
    seance_.UserAddr = kUser;
    TShMemProbe::Seen.clear();
  }
  void TearDown() override {
    // Goes before the base tear-down, the reverse of SetUp, so the scripting is removed while the
    // engine it was installed on still exists.
    scripting_.reset();
    ServerDSTest::TearDown();
  }

  // A column of the source over W's Text, with the script (none when empty).
  static void AddColumn(TSrvDataSource& source, const std::string& script) {
    // The column is attached through the source given to its constructor and is found later
    // through source.Columns(). With an empty text SetScript is not called, but the column still
    // takes up a slot, so later columns keep their positions.
    auto* column = new TAttrSelectionContext(&source, std::make_unique<TOMAttrAddr>(32, 0, 4));
    if (!script.empty()) column->SetScript(script);
  }
  // Commits the text into W's Text of the object through the source's command.
  void WriteText(TSrvDataSource& source, uint32_t ido, std::string_view text) {
    Call(source, kDSCmdSetObjectAttrValue, {ObjCell(ido), AttrCell(*text_), TextCell(text)});
  }
  // A script-value stream cell of one number.
  static PCell NumberParam(long double value) {
    // The reference frees the value when the function returns; only the serialized cell survives.
    // release() leaves that cell to the caller, which passes it on as a command argument.
    TValueRef param(new TValueAtom(TAtomFloat::CreateValue(value)));
    return ScriptValueToCell(param.Get()).release();
  }
  static PCell TextParam(std::string_view value) {
    TValueRef param(new TValueAtom(TAtomString::CreateValue(value)));
    return ScriptValueToCell(param.Get()).release();
  }
  // Dispatches a command of the client's through the group's transport, as a call
  // (callId != 0) or a one-way message; what the source sent meanwhile, read back.
  std::vector<TSentMessage> Dispatch(TSrvDataSource& source, int32_t code,
                                     std::initializer_list<TMakerArg> args, uint32_t callId) {
    // Remembers how many messages were already recorded, so only those sent during this dispatch
    // are returned, in the order they were sent.
    const size_t first = transport_.Sent.size();
    TFrameMaker maker;
    // The channel is the class name followed by the source's number, so source 1 is addressed as
    // "TSrvDataSource1".
    TCellPtr frame = maker.Make("TSrvDataSource" + std::to_string(source.Number()), code, args, callId);
    transport_.Dispatch(frame.get());
    std::vector<TSentMessage> sent;
    for (size_t i = first; i < transport_.Sent.size(); ++i) sent.push_back(ReadSent(transport_.Sent[i].get()));
    return sent;
  }
  // The script that writes the text into W's Text of the object in a transaction.
  static std::string WriteScript(uint32_t ido, const std::string& value) {
    // The value is pasted in as script text, not as a string literal. A caller that wants the text
    // 26 must pass it with its quotes, while $PARAM without quotes is evaluated when the script
    // runs.
    return "USE DB; TRANSWRITE(BODY: SET(PATH: %{4}, OBJADDR: OBJADDR_MAKE(IDO: " +
           std::to_string(ido) + "), VALUE: " + value + "))";
  }
  // Gives the user stored in the newest journal record, or 0 when the journal is empty. That 0
  // equals the "no user" value, so the result is only meaningful after a write has been journaled.
  uint32_t LastJournaledUser() {
    const std::vector<TJournaled> journal = service_->Journal();
    if (journal.empty()) return 0;
    // The transaction is laid over the bytes of the local journal copy, which is declared first
    // and so outlives it. The cast is needed because CreateOver takes a mutable pointer.
    std::unique_ptr<TTransaction> record =
        TTransaction::CreateOver(const_cast<uint8_t*>(journal.back().Record.data()), false);
    return record->GetUser();
  }

  std::unique_ptr<TScriptingInstall> scripting_;
};

// --- Column scripts ------------------------------------------------------------------

TEST_F(SrvScriptsTest, ColumnScriptsFillTheirCellsOnceParsedAndMarkOnlyTheFailingCell) {
  TSrvDataSource& source = NewSource(1, true);
  struct Column {
    const char* script;
    // The expected cell of a row with an object and of a row without; "" for unset.
    std::string withObject;
    std::string withoutObject;
  };
  // The text a failing column puts in its cell. The last column gets it in the row without an
  // object, since GET then has nothing to read, while the other cells of that row keep their
  // normal results.
  const std::string error = ColumnScriptErrorText();
  const Column columns[] = {
      {"40 + 2", "42", "42"},
      {"", "", ""},
      {"", "", ""},
      {"\"t\"", "t", "t"},
      {"RETURN()", "", ""},
      {"[1, 2]", "", ""},
      {"USE DB; GET(PATH: %{4})", "<text>", error},
  };
  for (const Column& c : columns) AddColumn(source, c.script);
  const uint32_t a = NewW();
  const uint32_t b = NewW();
  WriteText(source, a, "a");
  WriteText(source, b, "b");
  const std::vector<uint32_t> rows = {a, 0, b};

  // Reset after the columns and texts are in place, so the count covers just the builds below.
  TScriptingInstall::Parses().store(0);
  for (int build = 0; build < 2; ++build) {
    for (uint32_t ido : rows) {
      SCOPED_TRACE("build " + std::to_string(build) + ", object " + std::to_string(ido));
      TDSSelectionRow row;
      TCachedReader reader;
      std::unique_ptr<TAtomDataAddr> addr = ido != 0 ? TAtomDataAddr::CreateIdo(ido) : nullptr;
      Read([&] { source.ComputeColumnScripts(addr.get(), &reader, row); });
      for (size_t slot = 0; slot < std::size(columns); ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        std::string expected = ido != 0 ? columns[slot].withObject : columns[slot].withoutObject;
        // "<text>" stands for the object's own text, which differs by row: "a" for the first
        // object and "b" for the second.
        if (expected == "<text>") expected = ido == a ? "a" : "b";
        // Row cells are numbered from 1 and slots from 0, so slot 3 is read from cell 4.
        PCell cell = row.GetCell(static_cast<int32_t>(slot) + 1);
        if (expected.empty()) {
          EXPECT_EQ(cell, nullptr);
          continue;
        }
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(UnpackAtomValue(cell)->GetAsString(), expected);
      }
    }
  }
  // Five of the seven columns have a script. Over 3 rows and 2 builds they are evaluated 30 times,
  // yet each text is parsed a single time and its parsed form is reused.
  EXPECT_EQ(TScriptingInstall::Parses().load(), 5) << "each text once over 3 rows and 2 builds";
  const TSrvScriptState& state = source.ScriptState();
  ASSERT_EQ(state.ColumnRecords.size(), std::size(columns));
  EXPECT_NE(state.ColumnRecords[0], nullptr);
  EXPECT_EQ(state.ColumnRecords[1], nullptr) << "a slot without a script has no record";
  EXPECT_EQ(state.ColumnRecords[2], nullptr);
  EXPECT_NE(state.ColumnRecords[3], nullptr);

  // A changed text is parsed again, once.
  source.Columns().GetItem(3)->SetScript("\"u\"");
  // GetItem(3) counts from 0, so the changed column shows up in cell 4. Two rows are computed, but
  // the count rises only from 5 to 6, because the second row reuses the newly parsed text.
  for (uint32_t ido : {a, b}) {
    TDSSelectionRow row;
    TCachedReader reader;
    std::unique_ptr<TAtomDataAddr> addr = TAtomDataAddr::CreateIdo(ido);
    Read([&] { source.ComputeColumnScripts(addr.get(), &reader, row); });
    EXPECT_EQ(UnpackAtomValue(row.GetCell(4))->GetAsString(), "u");
  }
  EXPECT_EQ(TScriptingInstall::Parses().load(), 6);
}

TEST_F(SrvScriptsTest, AFailingColumnGivesThePackedErrorTextAndARowWithOnlyColumnTwoHoldsTwoCells) {
  TSrvDataSource& source = NewSource(1, true);
  AddColumn(source, "");
  AddColumn(source, "ERROR(MSG: \"x\")");
  TDSSelectionRow row;
  TCachedReader reader;
  source.ComputeColumnScripts(nullptr, &reader, row);

  // The whole cell is compared, header included: the 8 bytes here and the 21 appended below make
  // 29, which is the 0x1D in the first byte.
  std::vector<uint8_t> expected = {0x1D, 0, 0, 0, 0x04, 0, 0, 0};
  for (uint8_t byte : {0x23, 0x23, 0x23, 0x20, 0xEE, 0xF8, 0xE8, 0xE1, 0xEA, 0xE0, 0x20, 0xE2,
                       0xFB, 0xF7, 0xE8, 0xF1, 0xEB, 0xE5, 0xED, 0xE8, 0xFF})
    expected.push_back(byte);
  EXPECT_EQ(CellBytes(row.GetCell(2)), expected);
  EXPECT_EQ(row.GetCell(1), nullptr);

  // The row as it travels: no extra objects, then m = 2 with a nil first cell.
  TMemoryStream stream;
  row.WriteTo(stream);
  const uint8_t* bytes = stream.Memory();
  const size_t rowObject = 2 * kWireNilCellSize;  // the row object's value and address
  // The three numbers follow the row object back to back, at offsets 0, 4 and 8. They are copied
  // out with memcpy because an address inside a byte stream need not be aligned for an int32_t.
  int32_t extra = 0, count = 0, first = -1;
  std::memcpy(&extra, bytes + rowObject, 4);
  std::memcpy(&count, bytes + rowObject + 4, 4);
  std::memcpy(&first, bytes + rowObject + 8, 4);
  EXPECT_EQ(extra, 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(first, 0) << "the first cell is nil";
}

TEST_F(SrvScriptsTest, TheEvaluationContextNamesTheObjectTheSeancesUserAndTheSource) {
  TSrvDataSource& source = NewSource(1);
  const uint32_t ido = NewW();
  TCachedReader reader;
  // Both rounds use the same source, with the object first. The second round therefore also shows
  // that the first object's address does not linger in the next context.
  for (bool withObject : {true, false}) {
    SCOPED_TRACE(withObject ? "an object" : "no object");
    std::unique_ptr<TAtomDataAddr> addr = withObject ? TAtomDataAddr::CreateIdo(ido) : nullptr;
    std::unique_ptr<TContext> context = source.MakeScriptContext(addr.get(), &reader);
    auto* params = dynamic_cast<TFuncGetParams*>(context->FindValue("funcs/get/params"));
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->User, kUser);
    EXPECT_EQ(params->ClientNumber, 1) << "the seance's client number";
    EXPECT_EQ(params->Reader, &reader);
    // The variable exists in both rounds. Without an object it holds a null atom, so a script can
    // still name it and finds no address there.
    auto* current = dynamic_cast<TValueAtomCustom*>(GetScriptVar(*context, "__CUROBJECT"));
    ASSERT_NE(current, nullptr);
    if (withObject) {
      ASSERT_NE(params->CurObject, nullptr);
      EXPECT_EQ(params->CurObject->GetIdo(), ido);
      auto* atom = dynamic_cast<TAtomDataAddr*>(current->GetAtom());
      ASSERT_NE(atom, nullptr);
      EXPECT_EQ(atom->GetIdo(), ido);
    } else {
      EXPECT_EQ(params->CurObject, nullptr);
      EXPECT_EQ(current->GetAtom(), nullptr) << "no address";
    }
    EXPECT_EQ(RefObjOf(dynamic_cast<TRefObjCustom*>(context->FindValue("datasource"))), &source);
    EXPECT_NE(context->FindValue("clientscript"), nullptr);
    auto* shMem = dynamic_cast<TRefObjCustom*>(context->FindValue("funcs/shmem/ctx"));
    ASSERT_NE(shMem, nullptr);
    EXPECT_EQ(shMem->GetObj(), nullptr) << "no shared memory outside a build";
  }
}

// --- Script filter -------------------------------------------------------------------

TEST_F(SrvScriptsTest, TheScriptFilterDecidesTheRowAndIsParsedAgainOnlyAfterItChanged) {
  TSrvDataSource& source = NewSource(1);
  MakeCurrent(source, NewW());
  struct Case {
    const char* filter;
    int32_t rows;
    int32_t parses;  // counted from the first case
  };
  // Each filter is built twice: the second build parses nothing.
  const Case cases[] = {
      {"", 1, 0}, {"TRUE", 1, 1}, {"FALSE", 0, 2}, {"RETURN()", 1, 3}, {"", 1, 3},
  };
  TScriptingInstall::Parses().store(0);
  // The parse count runs on through the cases, so their order matters: 0, 1, 2, 3, 3. Each new
  // text adds one, and going back to the empty filter adds none. RETURN() gives no value and still
  // keeps the row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    source.SetScriptFilter(c.filter);
    for (int build = 0; build < 2; ++build) {
      TDSGroupReply reply = Requery({1});
      ASSERT_EQ(reply.Entries.size(), 1u);
      EXPECT_EQ(reply.Entries[0].Selection->RowCount(), c.rows);
    }
    EXPECT_EQ(TScriptingInstall::Parses().load(), c.parses);
  }
}

TEST_F(SrvScriptsTest, AFilterThatGivesNoLogicOrRaisesFailsTheBuild) {
  TSrvDataSource& source = NewSource(1);
  MakeCurrent(source, NewW());
  struct Case {
    std::string filter;
    std::string error;
  };
  // 42 is a value but not a logical one, so it fails the build, unlike a filter that gives no
  // value at all, which lets the row through.
  const Case cases[] = {{"42", "Invalid class typecast"}, {"ERROR(MSG: \"плохо\")"_cp, "плохо"_cp}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    source.SetScriptFilter(c.filter);
    std::string error;
    try {
      Requery({1});
    } catch (const std::exception& e) {
      error = e.what();
    }
    // Searches for the expected text instead of comparing the whole message, so whatever surrounds
    // it is left open.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST_F(SrvScriptsTest, TheListFiltersAskTheScriptFilterWhenANewObjectIsApplied) {
  TSrvDataSource& source = NewSource(1, true);
  struct Case {
    const char* filter;
    bool applies;
  };
  const Case cases[] = {{"TRUE", true}, {"FALSE", false}, {"", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    source.SetScriptFilter(c.filter);
    source.ForgetFilterFlags();
    source.BeginModify(TDSModifyType::dmtNew, nullptr, true);
    std::string error;
    try {
      source.EndModify(true, false);
    } catch (const std::exception& e) {
      error = e.what();
    }
    // A refused apply must raise exactly this message; an applied one must raise nothing.
    EXPECT_EQ(error, c.applies ? std::string()
                               : "Применяемая модификация не проходит по условиям фильтра"_cp);
    // A refused apply leaves the modification open. It is ended here without applying, so that the
    // next case can begin its own.
    if (!c.applies) source.EndModify(false, false);
  }
}

// --- Commands 26, 30 and -1 -----------------------------------------------------------

TEST_F(SrvScriptsTest, Command26RepliesTheResultStreamForTheCurrentOrModifiedObject) {
  TSrvDataSource& source = NewSource(1);
  // The second argument reaches the script as $PARAM, so 41 + 1 gives 42. The reply is compared
  // byte by byte, which fixes the layout of the stream as well as the number.
  std::unique_ptr<TObjMaker> reply = Call(source, kDSCmdRunScript, {"$PARAM + 1", NumberParam(41)});
  const std::vector<uint8_t> expected = {0x01, 0x12, 0, 0, 0, 0x12, 0, 0, 0, 0x05, 0, 0, 0,
                                         0, 0, 0, 0, 0, 0, 0, 0xA8, 0x04, 0x40};
  EXPECT_EQ(DataBytes(reply->GetCell(kDSReplyResult)), expected);

  // The current object as the script sees it: none, then the one being created.
  auto currentIdo = [&]() -> int64_t {
    // Evaluates the variable on the source itself, without a command. The answer is the object's
    // number, 0 when there is no address, and -1 when the variable is not an atom value at all, a
    // result none of the checks below accepts.
    TValueRef value(source.EvalScript("$__CUROBJECT", nullptr));
    auto* atom = dynamic_cast<TValueAtomCustom*>(value.Get());
    if (atom == nullptr) return -1;
    auto* addr = dynamic_cast<TAtomDataAddr*>(atom->GetAtom());
    return addr != nullptr ? addr->GetIdo() : 0;
  };
  EXPECT_EQ(currentIdo(), 0) << "no address without a current object";
  const uint32_t shown = NewW();
  MakeCurrent(source, shown);
  EXPECT_EQ(currentIdo(), shown);
  source.BeginModify(TDSModifyType::dmtNew, nullptr, true);
  const uint32_t created = CurrentIdo(source);
  ASSERT_NE(created, shown);
  EXPECT_EQ(currentIdo(), created) << "the modified object during a modification";
  // Drops the new object without applying it, so the modification does not stay open for the call
  // that follows.
  source.EndModify(false, false);

  EXPECT_THROW(Call(source, kDSCmdRunScript, {"1 +"}), std::exception) << "a parse error";
}

TEST_F(SrvScriptsTest, Command30RepliesTrueThenTheKeptScriptRunsOnceAndFailuresGoOutAsMessage14) {
  TSrvDataSource& source = NewSource(1);
  const uint32_t ido = NewW();
  const std::vector<uint8_t> trueStream = {0x01, 0x09, 0, 0, 0, 0x09, 0, 0, 0, 0x01, 0, 0, 0, 0x01};

  const size_t journaled = Journaled();
  // Call number 5 makes this a call that expects a reply. The single dispatch covers both the
  // reply and the run of the kept script, so the write can be checked as soon as it returns.
  std::vector<TSentMessage> sent =
      Dispatch(source, kDSCmdDeferScript, {WriteScript(ido, "$PARAM"), TextParam("w")}, 5);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].IsReply);
  EXPECT_EQ(sent[0].Result, trueStream);
  EXPECT_EQ(TextOf(ido, *text_), "w") << "run right after the reply";
  EXPECT_EQ(Journaled(), journaled + 1) << "once";
  EXPECT_FALSE(source.HasDeferredScript());

  sent = Dispatch(source, kDSCmdDeferScript, {"ERROR(MSG: \"поздно\")"_cp}, 6);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0].IsReply) << "the reply goes before the script runs";
  EXPECT_EQ(sent[0].Result, trueStream);
  EXPECT_FALSE(sent[1].IsReply);
  EXPECT_EQ(sent[1].Channel, "TClDataSource1");
  EXPECT_EQ(sent[1].Command, kDSMsgError);
  EXPECT_NE(sent[1].Text.find("поздно"_cp), std::string::npos) << sent[1].Text;
  EXPECT_FALSE(source.HasDeferredScript()) << "cleared all the same";

  // Kept twice without a run between: only the second runs, with its own parameter.
  TValueRef first(new TValueAtom(TAtomString::CreateValue("first")));
  TValueRef second(new TValueAtom(TAtomString::CreateValue("second")));
  // KeepDeferredScript returns a value the caller has to release. Were this first script to run,
  // the text would become "xfirst"; the second one replaces it together with its parameter, and
  // the text becomes "second".
  TValue::Release(source.KeepDeferredScript(WriteScript(ido, "\"x\" + $PARAM"), first.Get()));
  TValue::Release(source.KeepDeferredScript(WriteScript(ido, "$PARAM"), second.Get()));
  // Call number 0 marks a one-way message, which gets no reply. A kept script that succeeds sends
  // nothing either, so the list must be empty.
  sent = Dispatch(source, kDSCmdRunDeferredScript, {}, 0);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(TextOf(ido, *text_), "second");

  // The client's -1 with nothing kept does nothing.
  const size_t before = Journaled();
  EXPECT_TRUE(Dispatch(source, kDSCmdRunDeferredScript, {}, 0).empty());
  EXPECT_EQ(Journaled(), before);
}

// --- Rights --------------------------------------------------------------------------

TEST_F(SrvScriptsTest, ScriptsWriteAsTheSeancesUserAndAReadOnlyOrUserlessSeanceWritesNothing) {
  TSrvDataSource& source = NewSource(1);
  const uint32_t ido = NewW();
  struct Case {
    const char* name;
    uint32_t user;
    bool readOnly;
    bool writes;
  };
  const Case cases[] = {
      {"a user who may modify", kUser, false, true},
      {"a read-only user", kUser, true, false},
      {"no user", 0, false, false},
  };
  const std::string refusal = "user cant modify";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The seance is changed in place while the source stays the same, so the user and the
    // read-only flag must be looked up when a command runs, not when the source was created.
    seance_.UserAddr = c.user;
    seance_.ReadOnly = c.readOnly;
    const size_t journaled = Journaled();
    const std::string text = TextOf(ido, *text_);

    // Command 26.
    std::string error;
    try {
      Call(source, kDSCmdRunScript, {WriteScript(ido, "\"26\"")});
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.writes ? "" : refusal);
    if (c.writes) {
      EXPECT_EQ(Journaled(), journaled + 1);
      EXPECT_EQ(LastJournaledUser(), c.user) << "the record carries the seance's user";
      EXPECT_EQ(TextOf(ido, *text_), "26");
    }

    // Command 30, run after its reply.
    std::vector<TSentMessage> sent = Dispatch(source, kDSCmdDeferScript, {WriteScript(ido, "\"30\"")}, 9);
    ASSERT_GE(sent.size(), 1u);
    EXPECT_EQ(sent[0].ErrorText, "") << "30 answers true";
    // A write that succeeds leaves just the reply. A refused one adds a message carrying the
    // refusal, because the reply has already gone out by the time the script runs.
    ASSERT_EQ(sent.size(), c.writes ? 1u : 2u);
    if (!c.writes) {
      EXPECT_EQ(sent[1].Text, refusal);
    }

    // A kept script run by the client's -1.
    TValue::Release(source.KeepDeferredScript(WriteScript(ido, "\"-1\""), nullptr));
    sent = Dispatch(source, kDSCmdRunDeferredScript, {}, 0);
    // Unlike command 30 there is no reply to count, so success sends nothing and a refusal sends
    // one message.
    ASSERT_EQ(sent.size(), c.writes ? 0u : 1u);
    if (!c.writes) {
      EXPECT_EQ(sent[0].Command, kDSMsgError);
      EXPECT_EQ(sent[0].Text, refusal);
      // Compared with the state from before command 26, so this one check covers all three ways of
      // running a script.
      EXPECT_EQ(Journaled(), journaled) << "nothing journaled";
      EXPECT_EQ(TextOf(ido, *text_), text);
    } else {
      EXPECT_EQ(TextOf(ido, *text_), "-1");
    }
    EXPECT_FALSE(ModifyRefusedOnThread()) << "the refusal ends with the command";
    EXPECT_EQ(CurrentSessionContext(), nullptr);
  }
}

TEST_F(SrvScriptsTest, TheTransactionsAScriptOpensCarryTheSeancesUserAndClientNumber) {
  TSrvDataSource& source = NewSource(1);
  // Set to a number other than the 1 seen in the evaluation context test, so the probe's result
  // shows that the seance's current number is used.
  seance_.ClientNumber = 4;
  TCachedReader reader;
  // Called for its side effect: it sets up the source's own context in ScriptState, where the
  // probe is registered next. The context it returns is not needed.
  source.MakeScriptContext(nullptr, &reader);
  source.ScriptState().SourceContext->SetValue("funcs/SESSIONPROBE", std::make_unique<TSessionProbe>(), true);
  TSessionProbe::Seen.clear();
  Call(source, kDSCmdRunScript, {"USE DB; TRANSREAD(BODY: SESSIONPROBE()); TRANSWRITE(BODY: SESSIONPROBE())"});
  ASSERT_EQ(TSessionProbe::Seen.size(), 2u);
  EXPECT_EQ(TSessionProbe::Seen[0], std::make_pair(kUser, 4)) << "the read";
  EXPECT_EQ(TSessionProbe::Seen[1], std::make_pair(kUser, 4)) << "the modification";
}

TEST_F(SrvScriptsTest, AReadOnlySeancesCommandsRefuseModificationsOnlyWhileTheyRun) {
  TSrvDataSource& source = NewSource(1);
  MakeCurrent(source, NewW());
  seance_.ReadOnly = true;
  // A command that changes data through the source's own modify scope.
  EXPECT_THROW(Call(source, kDSCmdClearAttr, {AttrCell(*text_)}), std::exception);
  // The group's commands too: a build whose filter writes.
  source.SetScriptFilter(WriteScript(CurrentIdo(source), "\"f\"") + "; TRUE");
  std::string error;
  try {
    // The filter ends in TRUE, so it would let the row through if its write were allowed. The
    // error can then only come from the refused write.
    Requery({1});
  } catch (const std::exception& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "user cant modify");
  // The refusal is held by the thread, so it must be lifted even though the command ended with an
  // exception.
  EXPECT_FALSE(ModifyRefusedOnThread());
  // Outside the commands the thread may modify again.
  EXPECT_NO_THROW(Modify([] {}));
}

// --- Shared memory -------------------------------------------------------------------

TEST_F(SrvScriptsTest, BuildsSeeTheSessionsSharedMemoryAndOtherCommandsAnEmptyReference) {
  TSCSeance seance(&Engine());
  seance.UserAddr = kUser;
  // The seance is entered and left once before its context is read below. By the time the builds
  // run it is no longer entered by the test itself.
  seance.Enter(false);
  seance.Leave();
  // From here on the group works with this local seance, whose shared memory is the one the builds
  // should see.
  group_->Seance = &seance;
  TObject* memory = &seance.Context()->ScriptContext();

  // The probe is found through the root: a context of the test's with the probe above
  // the real root would not be reached by the source, so the probe joins its context.
  TSrvDataSource& source = NewSource(1);
  MakeCurrent(source, NewW());
  TCachedReader reader;
  {
    // The block ends this context before the builds start; the probe stays because it is stored in
    // the source's context, not in this one.
    std::unique_ptr<TContext> context = source.MakeScriptContext(nullptr, &reader);
    ASSERT_NE(source.ScriptState().SourceContext, nullptr);
    source.ScriptState().SourceContext->SetValue("funcs/SHMEMPROBE", std::make_unique<TShMemProbe>(), true);
  }
  AddColumn(source, "SHMEMPROBE()");
  // The closing TRUE keeps the row whatever the probe returns, so the column script is evaluated
  // too. Were the row dropped, the probe would miss its column calls.
  source.SetScriptFilter("SHMEMPROBE(); TRUE");
  Requery({1});
  Requery({1});
  Call(source, kDSCmdRunScript, {"SHMEMPROBE()"});
  // Filter and column in each of the two builds, then command 26.
  ASSERT_EQ(TShMemProbe::Seen.size(), 5u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(TShMemProbe::Seen[i], memory) << i;
  EXPECT_EQ(TShMemProbe::Seen[4], nullptr) << "command 26 sees an empty reference";
  // The local seance is destroyed at the end of the test, so the group is pointed back at the
  // fixture's seance, which is still there during tear-down.
  group_->Seance = &seance_;
}

}  // namespace
}  // namespace zn::test
