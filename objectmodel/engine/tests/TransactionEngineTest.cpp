// The transaction engine: nesting of accesses on one context per thread and engine, the
// numbering of actions and the stored record handed to the journal, the error policy of
// tolerant and strict contexts, the execution of queued, record-only and re-executed
// actions, the replay of stored transactions, the metadata put back after a discarded
// new-metadata action, and many threads committing at once.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omDeclarationKeeper.h"
#include "objectmodel/declarations/omTrAction_Meta.h"
#include "objectmodel/declarations/tests/MetaConstructorTestSupport.h"
#include "objectmodel/engine/tests/TransactionFixture.h"

namespace zn {
namespace {

using test::ErrorOf;
using test::HexBytes;
using test::ObjectValues;
using test::TJournalingService;
using test::TTestAction;

// Adds to the base fixture two helpers shared by the tests below: one turns a journaled record
// into plain bytes that can be compared, the other runs a throwaway action so that a transaction
// has something recorded.
class TransactionEngineTest : public test::TransactionTest {
 protected:
  // The header bytes and the main list's action records of a journaled record.
  struct TReadBack {
    // Twenty bytes as the expected values below spell them, little-endian: journal id at 0, first
    // action number at 4, user at 8, and the time as a double at 12.
    std::vector<uint8_t> Header;
    std::vector<std::vector<uint8_t>> Records;  // the 8-byte cells of the main list
    // Number of entries in the deferred list, which is kept apart from the main list; its contents
    // are not read.
    int32_t Deferred = 0;
  };
  // Reopens the record the journal received and copies out what the tests compare, so the result
  // does not depend on the journaled entry staying alive.
  static TReadBack ReadBack(const test::TJournaled& journaled) {
    // The bytes still belong to the journaled entry's own container. The const_cast is there
    // because CreateOver takes a mutable pointer; the code here merely reads through it.
    std::unique_ptr<TTransaction> record =
        TTransaction::CreateOver(const_cast<uint8_t*>(journaled.Record.data()), false);
    TReadBack back;
    const TTrnHeader header = record->GetHeader();
    back.Header.assign(header.begin(), header.end());
    // Action lists count from 1, so the loop runs up to and including Count(); an empty list
    // leaves Records empty.
    for (int32_t i = 1; i <= record->MainList().Count(); ++i) {
      int32_t size = 0;
      const auto* cell = static_cast<const uint8_t*>(
          record->MainList().Point().ReadRawAt(i, kActRecord, size));
      back.Records.emplace_back(cell, cell + size);
    }
    back.Deferred = record->DeferredList().Count();
    return back;
  }
  // Executes a recorded test action without an object on the thread's context.
  bool Run(const std::string& name) {
    // Object number 0 stands for no object, so the action touches no stored values and is there to
    // take a number and a list entry. The result is false when a tolerant context swallowed a
    // failure.
    TTestAction action(name, 0, 0);
    return Context().ExecuteAction(action);
  }
};

// --- Nesting -------------------------------------------------------------------------

TEST_F(TransactionEngineTest, ReadsAndModifiesNestOnOneContextAndOnlyTheOutermostApplies) {
  // The arguments are the user, whether the context is tolerant of failing actions, and the
  // transaction time, as the header and error policy tests below show.
  Engine().BeginModify(0, false, 0.0);
  TSessionContextImpl* context = &Context();
  Engine().BeginRead(0, 0);
  EXPECT_EQ(&Context(), context) << "a read in a modify";
  Engine().BeginModify(0, false, 0.0);
  EXPECT_EQ(&Context(), context) << "a modify in a modify";
  EXPECT_EQ(context->ReadDeep(), 1);
  EXPECT_EQ(context->ModifyDeep(), 2);
  // Something has to be recorded here, since an empty transaction journals nothing even when
  // committed, and the journal checks below would then prove nothing.
  Run("a");
  // Asks for a commit, but the modify depth goes from 2 to 1, so the transaction has to stay open
  // and unapplied.
  Engine().EndModify(true);
  Engine().EndRead();
  EXPECT_EQ(Engine().TransactionsApplied(), 0);
  EXPECT_TRUE(service_->Journal().empty());
  Engine().EndModify(true);
  EXPECT_EQ(Engine().TransactionsApplied(), 1);
  EXPECT_EQ(service_->Journal().size(), 1u);
  EXPECT_EQ(CurrentSessionContext(), nullptr);
}

// Runs a table of wrong opens and closes. Each step must raise its exact message and leave both
// the thread's context and its depths as they were, so that the matching close still works
// afterwards.
TEST_F(TransactionEngineTest, WrongNestingIsRefusedAndLeavesTheThreadsContext) {
  test::TJournalingService* otherService = nullptr;
  std::unique_ptr<TTransactionEngineImpl> other = MakeEngine(nullptr, otherService);
  other->ZnBStart(false, false, nullptr, false);
  // The same text is expected whether the thread has no context at all or has one that belongs to
  // another engine.
  const std::string foreignClose = "Закрытие доступа к сессии ZnB: передан чужой контекст"_cp;
  struct TCase {
    const char* Title;
    std::function<void()> Open;   // what is open when the step runs
    std::function<void()> Step;   // refused with Error
    std::string Error;
    std::function<void()> Close;  // closes what Open opened
  };
  auto engine = [this] { return &Engine(); };
  const std::vector<TCase> cases = {
      {"modify in an open read", [&] { engine()->BeginRead(0, 0); },
       [&] { engine()->BeginModify(0, false, 0.0); }, "модификация при незакрытом чтении"_cp,
       [&] { engine()->EndRead(); }},
      {"EndModify in a read", [&] { engine()->BeginRead(0, 0); }, [&] { engine()->EndModify(true); },
       "FModifyDeep = 0", [&] { engine()->EndRead(); }},
      {"EndRead in a modify", [&] { engine()->BeginModify(0, false, 0.0); },
       [&] { engine()->EndRead(); }, "FReadDeep = 0", [&] { engine()->EndModify(false); }},
      {"a close after the outermost", [] {}, [&] { engine()->EndModify(true); }, foreignClose, [] {}},
      {"EndRead of another engine", [&] { engine()->BeginModify(0, false, 0.0); },
       [&] { other->EndRead(); }, foreignClose, [&] { engine()->EndModify(false); }},
      {"mode 2", [&] { engine()->BeginModify(0, false, 0.0); },
       [&] { engine()->OpenAccess(Context(), 2); }, "CASE OUT OF RANGE: AMode",
       [&] { engine()->EndModify(false); }},
  };
  for (const TCase& c : cases) {
    c.Open();
    // Null in the case that opens nothing. Context() is then not consulted, and the depth
    // comparisons are skipped.
    TSessionContext* before = CurrentSessionContext();
    const int32_t reads = before != nullptr ? Context().ReadDeep() : 0;
    const int32_t modifies = before != nullptr ? Context().ModifyDeep() : 0;
    EXPECT_EQ(ErrorOf(c.Step), c.Error) << c.Title;
    EXPECT_EQ(CurrentSessionContext(), before) << c.Title;
    if (before != nullptr) {
      EXPECT_EQ(Context().ReadDeep(), reads) << c.Title;
      EXPECT_EQ(Context().ModifyDeep(), modifies) << c.Title;
    }
    // Must balance Open exactly: a level left open would make the next case nest in it and fail
    // for the wrong reason.
    c.Close();
    EXPECT_EQ(CurrentSessionContext(), nullptr) << c.Title;
  }
  // A read of the other engine inside this engine's modify leaves this one's context.
  Engine().BeginModify(0, false, 0.0);
  // Remembered as a pointer because the other engine's read puts its own context in the thread's
  // slot and has to put this one back when it closes.
  TSessionContext* mine = CurrentSessionContext();
  other->BeginRead(0, 0);
  EXPECT_NE(CurrentSessionContext(), mine);
  EXPECT_TRUE(other->OwnsContext(CurrentSessionContext()));
  other->EndRead();
  EXPECT_EQ(CurrentSessionContext(), mine);
  Engine().EndModify(false);
  // The second engine was started by this test, so its service is stopped here, before the engine
  // goes out of scope.
  other->ObjService()->Stop(0);
}

// The thread's refusal stops every modify, outermost or nested, before anything opens;
// reads go on, other threads are not refused, and the previous state comes back when the
// scope ends (an inactive scope lifts nothing).
TEST_F(TransactionEngineTest, ARefusalOfTheThreadStopsItsModifiesOnly) {
  {
    // The refusal is tied to the scope's lifetime, so it is lifted at the closing brace even if a
    // check in between throws.
    TModifyRefusalScope refusal(true);
    EXPECT_TRUE(ModifyRefusedOnThread());
    EXPECT_THROW(Engine().BeginModify(1, false, 0.0), EModifyRefused);
    EXPECT_EQ(CurrentSessionContext(), nullptr) << "nothing opened";
    {
      // Built with false inside an active refusal: it must neither lift the outer refusal now nor
      // clear it when it ends.
      TModifyRefusalScope inactive(false);
      EXPECT_TRUE(ModifyRefusedOnThread());
    }
    Engine().BeginRead(1, 0);
    Engine().EndRead();
    // Starts as true so that the check after the join passes only if the other thread really ran
    // and stored false.
    bool otherRefused = true;
    std::thread other([&] { otherRefused = ModifyRefusedOnThread(); });
    other.join();
    EXPECT_FALSE(otherRefused);
  }
  EXPECT_FALSE(ModifyRefusedOnThread());
  // Opened before the refusal starts, so the next attempt is a nested one and shows that an
  // already open modify gives no exemption.
  Engine().BeginModify(1, false, 0.0);
  {
    TModifyRefusalScope refusal(true);
    // Written out instead of using EXPECT_THROW because the message text is checked as well as the
    // exception type.
    try {
      Engine().BeginModify(1, false, 0.0);
      ADD_FAILURE() << "a nested modify is refused too";
    } catch (const EModifyRefused& e) {
      EXPECT_STREQ(e.what(), "user cant modify");
    }
  }
  // One close must be enough. Had the refused nested call raised the depth before throwing, the
  // context would still be there at the next check.
  Engine().EndModify(false);
  EXPECT_EQ(CurrentSessionContext(), nullptr);
}

// A context kept by its maker, over a read state, made the thread's: the accesses opened
// over it nest in it, modifies at its modify depth 0 are hosted in it as transactions of
// its user, and none of them frees it.
TEST_F(TransactionEngineTest, AKeptContextHostsItsTransactionsAndOutlivesThem) {
  CreateObject(5, 0);
  // The first argument is the user. The value 7 differs from the 0 passed to BeginModify below,
  // which makes it visible whose user the hosted transaction takes.
  auto kept = std::make_unique<TSessionContextImpl>(7, 3, false);
  kept->SetKept(true);
  Engine().PrepareContext(*kept);
  // Opens the read state by hand, outside the engine's access counting. That is why the block
  // depth is 1 while both the read and modify depths stay 0.
  kept->OpenState(true);
  const int32_t readNumber = kept->CurrentBlock().State().GetDBVersion();
  kept->SetStateNumber(readNumber);
  SetCurrentSessionContext(kept.get());
  // The resting state that must return after every hosted access: the single read block, zero
  // depths, no transaction, and the original state number even after commits have moved the store
  // on.
  auto keptAsItWas = [&] {
    EXPECT_EQ(CurrentSessionContext(), kept.get());
    EXPECT_EQ(kept->ReadDeep(), 0);
    EXPECT_EQ(kept->ModifyDeep(), 0);
    EXPECT_EQ(kept->BlockDepth(), 1);
    EXPECT_FALSE(kept->IsWriteState());
    EXPECT_FALSE(kept->HostsTransaction());
    EXPECT_EQ(kept->Transaction(), nullptr);
    EXPECT_EQ(kept->StateNumber(), readNumber);
  };

  Engine().BeginRead(0, 0);
  EXPECT_EQ(&Context(), kept.get()) << "a read nests in the kept block";
  EXPECT_EQ(ValuesOf(5), (std::vector<int32_t>{0}));
  Engine().EndRead();
  keptAsItWas();

  struct TCase {
    const char* Title;
    bool Fail;      // the second action fails in the strict context
    bool Commit;    // what the outermost close asks
    bool Journals;  // a record reaches the journal
  };
  const TCase cases[] = {
      {"committed", false, true, true},
      {"rolled back", false, false, false},
      {"failed", true, true, false},
      {"committed again", false, true, true},
  };
  // The last value object 5 should hold in committed data. Traced through the cases it is 1 after
  // the first commit, 2 and back to 1 for the rollback and for the failure, then 2 after the last
  // commit.
  int32_t value = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    const std::size_t journaled = service_->Journal().size();
    const int32_t last = Engine().GetLastActionNumber();
    // Passes user 0, yet the transaction is expected to carry user 7, since a modify at depth 0
    // over a kept context runs as that context's user.
    Engine().BeginModify(0, false, 0.0);
    EXPECT_EQ(&Context(), kept.get());
    EXPECT_TRUE(kept->HostsTransaction());
    EXPECT_TRUE(kept->IsWriteState());
    EXPECT_FALSE(kept->IsInNestedAction()) << "the kept block below nests nothing";
    EXPECT_EQ(kept->Transaction()->GetNumber(), last + 1);
    EXPECT_EQ(kept->Transaction()->GetUser(), 7u) << "the kept context's user";
    // Accesses inside nest in the hosted transaction; only the outermost close applies.
    Engine().BeginModify(0, false, 0.0);
    Engine().BeginRead(0, 0);
    // Raises the expected value in advance; the branch for cases that journal nothing takes it
    // back.
    TTestAction first("first", 5, ++value);
    EXPECT_TRUE(Context().ExecuteAction(first));
    Engine().EndRead();
    Engine().EndModify(true);
    EXPECT_EQ(service_->Journal().size(), journaled);
    // With Commit true as well, this shows that a data error in a strict context overrides the
    // request to commit.
    if (c.Fail) {
      TTestAction bad("bad", 5, 99);
      bad.Fail = true;
      EXPECT_EQ(ErrorOf([&] { Context().ExecuteAction(bad); }), "x");
    }
    Engine().EndModify(c.Commit);
    keptAsItWas();
    // An ASSERT because the next branch takes the journal's last entry, which has to be the one
    // this case wrote.
    ASSERT_EQ(service_->Journal().size(), journaled + (c.Journals ? 1 : 0));
    if (c.Journals) {
      // Reads the user back from the stored record, so the check covers what was journaled and not
      // just the live transaction.
      std::unique_ptr<TTransaction> record = TTransaction::CreateOver(
          const_cast<uint8_t*>(service_->Journal().back().Record.data()), false);
      EXPECT_EQ(record->GetUser(), 7u);
      EXPECT_EQ(Engine().GetLastActionNumber(), last + 1);
    } else {
      EXPECT_EQ(Engine().GetLastActionNumber(), last) << "the numbers are given back";
      --value;
    }
    // What a new read sees (the kept block reads the state it was opened over).
    SetCurrentSessionContext(nullptr);
    EXPECT_EQ(ValuesOf(5).back(), value);
    SetCurrentSessionContext(kept.get());
  }

  // The engine's nesting rules hold over the kept context: no modify in its open read.
  Engine().BeginRead(0, 0);
  EXPECT_EQ(ErrorOf([&] { Engine().BeginModify(0, false, 0.0); }),
            "модификация при незакрытом чтении"_cp);
  Engine().EndRead();
  keptAsItWas();
  // The slot holds a plain pointer, so it is cleared before the context is freed; otherwise the
  // thread would be left with a dangling context.
  SetCurrentSessionContext(nullptr);
  kept.reset();
}

// Two reads within a modify are abandoned at once. The close must empty the thread's slot whatever
// the depths are, discard the recorded action and log the depths it found.
TEST_F(TransactionEngineTest, EmergencyCloseEndsEveryOpenLevel) {
  Engine().BeginModify(0, false, 0.0);
  Engine().BeginRead(0, 0);
  Engine().BeginRead(0, 0);
  Run("a");
  Engine().EmergencyClose();
  EXPECT_EQ(CurrentSessionContext(), nullptr);
  EXPECT_TRUE(service_->Journal().empty()) << "closed without commit";
  const std::vector<std::string> lines = LogLines("omDataEngine");
  const std::vector<std::string> expected = {
      "+++++++++++++++++++++++++++++++++++++++++++++++++", "ВНИМАНИЕ: аварийное закрытие сессии",
      "Количество открытий на чтение = 2", "Количество открытий на модификацию = 1",
      "ВНИМАНИЕ: ВЫПОЛНЕНО аварийное закрытие сессии"};
  // Guards the iterator arithmetic below, which steps back five lines from the end of the log.
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.end() - 5, lines.end()), expected);
  Engine().EmergencyClose();  // nothing open: nothing done
}

// --- Numbering and the stored record -------------------------------------------------

TEST_F(TransactionEngineTest, ACommitHandsOverItsRecordAndMovesTheActionNumberOn) {
  EXPECT_EQ(Engine().GetLastActionNumber(), 0);
  Engine().BeginModify(7, false, 45000.5);
  for (const char* name : {"a", "b", "c"}) EXPECT_TRUE(Run(name));
  // Taken while the context is still open, because the close removes it and the number is needed
  // to check the journal id.
  const int32_t stateNumber = Context().StateNumber();
  Engine().EndModify(true);

  const std::vector<test::TJournaled> journal = service_->Journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].Id, stateNumber);
  std::vector<uint8_t> header(4);
  PutI32(header.data(), stateNumber);
  // Continues the header after the id: action number 1, user 7, then 45000.5 as an eight-byte
  // double, low byte first.
  const std::vector<uint8_t> rest = HexBytes("01 00 00 00 07 00 00 00 00 00 00 00 10 F9 E5 40");
  header.insert(header.end(), rest.begin(), rest.end());
  const TReadBack back = ReadBack(journal[0]);
  EXPECT_EQ(back.Header, header);
  // The second four bytes hold the change number found on the action's target. They are zero here
  // because these actions have no target.
  const std::vector<uint8_t> entry = HexBytes("01 00 00 00 00 00 00 00");
  EXPECT_EQ(back.Records, (std::vector<std::vector<uint8_t>>{entry, entry, entry}));
  EXPECT_EQ(back.Deferred, 0);
  EXPECT_TRUE(Logged("omSessionContext", "not assigned(ThreadContext.TransactObject)"));
  EXPECT_EQ(Engine().GetLastActionNumber(), 3);

  // A discarded transaction gives its numbers back.
  Engine().BeginModify(0, false, 0.0);
  // The last committed number is 3, so the new transaction takes 4 as its first. Actions d and e
  // then use 4 and 5.
  EXPECT_EQ(Context().Transaction()->GetNumber(), 4);
  Run("d");
  Run("e");
  EXPECT_EQ(Context().RunningActionNumber(), 5);
  // Discarding takes the engine from 5 back to 3, so the journal will show no gap between the
  // first record and the next stored one.
  Engine().EndModify(false);
  EXPECT_EQ(Engine().GetLastActionNumber(), 3);
  Engine().BeginModify(0, false, 0.0);
  EXPECT_FALSE(Context().HasRecordedActions());
  Run("f");
  EXPECT_TRUE(Context().HasRecordedActions());
  Engine().EndModify(true);
  ASSERT_EQ(service_->Journal().size(), 2u);
  // Byte 4 is the low byte of the action number, which is enough for a value this small.
  EXPECT_EQ(ReadBack(service_->Journal()[1]).Header[4], 4) << "the next one starts at 4";
  EXPECT_EQ(Engine().GetLastActionNumber(), 4);

  // Nothing recorded: nothing stored, the number stays, the transaction counts.
  const int32_t applied = Engine().TransactionsApplied();
  Engine().BeginModify(0, false, 0.0);
  EXPECT_FALSE(Context().HasRecordedActions());
  Engine().EndModify(true);
  EXPECT_EQ(service_->Journal().size(), 2u);
  EXPECT_EQ(Engine().GetLastActionNumber(), 4);
  EXPECT_EQ(Engine().TransactionsApplied(), applied + 1);

  // A new engine over the journal starts from its last record's last action.
  EXPECT_EQ(Engine().ReadLastActionNumber(), 4);
}

// Shows how consecutive actions on one object are linked: each entry stores the number of the
// action that last stamped the object, and the object ends up holding the newest one.
TEST_F(TransactionEngineTest, StampsOfActionsOnOneObjectChain) {
  CreateObject(9, 1);
  Engine().BeginModify(0, false, 0.0);
  for (int32_t value : {2, 3}) {
    TTestAction action("t", 9, value);
    // The target address is what makes the engine stamp the object. In the test above, actions
    // without a target get zeros in this place.
    action.Target = TAtomDataAddr::CreateIdo(9);
    Context().ExecuteAction(action);
  }
  Engine().EndModify(true);
  const TReadBack back = ReadBack(service_->Journal().back());
  // Actions 2 and 3: the first finds the object unstamped, the second finds action 2.
  EXPECT_EQ(back.Records,
            (std::vector<std::vector<uint8_t>>{HexBytes("01 00 00 00 00 00 00 00"),
                                               HexBytes("01 00 00 00 02 00 00 00")}));
  Engine().BeginRead(0, 0);
  TObjRecord record = HDSPServiceImpl::CreateByIdo(9)->Record();
  // Equals the number of the second action, read from the committed object in a fresh read access.
  EXPECT_EQ(record.ChangeNumber(), 3u);
  Engine().EndRead();
}

// --- Error policy --------------------------------------------------------------------

TEST_F(TransactionEngineTest, ATolerantContextRollsBackOnlyTheFailedAction) {
  CreateObject(5, 0);
  Engine().BeginModify(0, true, 0.0);
  for (int32_t value : {1, 2}) {
    TTestAction good("good", 5, value);
    EXPECT_TRUE(Context().ExecuteAction(good));
  }
  TTestAction bad("bad", 5, 3);
  bad.Fail = true;
  EXPECT_FALSE(Context().ExecuteAction(bad));
  EXPECT_TRUE(Logged("omSessionContext", "Действие [test bad] не выполнено. Причина - [x]"));
  EXPECT_TRUE(Logged("omSessionContext", "откат..."));
  // Checked inside the open transaction, so it covers the rollback itself and not just what the
  // commit stored.
  EXPECT_EQ(ObjectValues(*HDSPServiceImpl::CreateByIdo(5)), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(Context().Transaction()->MainList().Count(), 2);
  EXPECT_EQ(Context().FailedActions(), 1);
  // Creating the object used number 1 and the two good actions 2 and 3. The failed one gives its
  // number back, so the next action would be 4.
  EXPECT_EQ(Context().RunningActionNumber(), 3);
  Engine().EndModify(true);
  EXPECT_EQ(ValuesOf(5), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(Engine().GetLastActionNumber(), 3);
}

// In a strict context the failure reaches the caller and marks the block with a data error, after
// which even a close that asks for a commit discards everything, the good action included.
TEST_F(TransactionEngineTest, AStrictContextPassesTheFailureOnAndRefusesToCommit) {
  CreateObject(5, 0);
  const int32_t before = Engine().GetLastActionNumber();
  const std::size_t journaled = service_->Journal().size();
  Engine().BeginModify(0, false, 0.0);
  TTestAction good("good", 5, 1);
  Context().ExecuteAction(good);
  TTestAction bad("bad", 5, 2);
  bad.Fail = true;
  EXPECT_EQ(ErrorOf([&] { Context().ExecuteAction(bad); }), "x");
  EXPECT_TRUE(Context().CurrentBlock().DataError);
  // This call does not raise. The refusal shows in the log, in the unchanged journal and in the
  // number going back.
  Engine().EndModify(true);
  EXPECT_TRUE(Logged("omDataEngine",
                     "Применение сессии данных отменено, так как при исполнении действий были "
                     "ошибки данных."));
  EXPECT_EQ(service_->Journal().size(), journaled);
  EXPECT_EQ(Engine().GetLastActionNumber(), before);
  EXPECT_EQ(ValuesOf(5), (std::vector<int32_t>{0}));
}

// Failing to write an action's entry is harsher than failing to run it: both kinds of context
// raise it, and the data error prevents a commit even in the tolerant one.
TEST_F(TransactionEngineTest, AnActionThatCannotBeSavedLeavesNoEntryAndOnlyARollback) {
  for (bool tolerant : {false, true}) {
    CreateObject(6, 0);
    const std::size_t journaled = service_->Journal().size();
    Engine().BeginModify(0, tolerant, 0.0);
    Run("first");
    TTestAction broken("broken", 6, 1);
    // Makes the saving fail and not the execution, so the action may already have changed object 6
    // when the error comes.
    broken.FailSave = true;
    EXPECT_EQ(ErrorOf([&] { Context().ExecuteAction(broken); }), "сбой записи действия"_cp)
        << tolerant;
    // The one entry is the action named first. No half-written entry of the broken action may
    // remain in the list.
    EXPECT_EQ(Context().Transaction()->MainList().Count(), 1) << tolerant;
    EXPECT_TRUE(Context().CurrentBlock().DataError) << tolerant;
    Engine().EndModify(true);
    EXPECT_EQ(service_->Journal().size(), journaled) << tolerant;
    EXPECT_EQ(ValuesOf(6), (std::vector<int32_t>{0})) << tolerant;
    // Object 6 again next round: the discarded transaction took nothing with it.
    Engine().BeginModify(0, false, 0.0);
    // Removes the object so that CreateObject at the top of the next round can make number 6 anew;
    // the action after it gives the commit something to record.
    Context().MarkObjectGone(6);
    Run("gone");
    Engine().EndModify(true);
  }
}

// Undoing a failed action executes the earlier recorded actions again, so the hook is called for
// action a while the rollback is running. A second rollback asked for at that point must raise.
TEST_F(TransactionEngineTest, ARollbackInsideARollbackIsRefused) {
  Engine().BeginModify(0, true, 0.0);
  Run("a");
  TTestAction::OnExecute = [this](TTestAction& action) {
    // The RollingBack() test lets the ordinary first execution of a pass and acts when the
    // rollback repeats it.
    if (action.Name == "a" && Context().RollingBack()) Context().Rollback();
  };
  TTestAction bad("bad", 0, 0);
  bad.Fail = true;
  EXPECT_EQ(ErrorOf([&] { Context().ExecuteAction(bad); }), "попытка двойного отката"_cp);
  // The flag has to be cleared even though the rollback ended in an exception; otherwise later
  // rollbacks on this context would be refused as well.
  EXPECT_FALSE(Context().RollingBack());
  Engine().EndModify(false);
}

// --- Action execution ----------------------------------------------------------------

TEST_F(TransactionEngineTest, QueuedActionsRunRightAfterTheirActionAndBecomeItsChildren) {
  std::vector<std::string> order;
  TTestAction::OnExecute = [&order](TTestAction& action) { order.push_back(action.Name); };
  Engine().BeginModify(0, false, 0.0);
  TTestAction outer("outer", 0, 0);
  // An action made by CreateRecorded becomes a child of the outer one. The plain one queued next
  // runs in its turn but leaves no entry, hence one child and not two.
  outer.ToQueue.push_back(TCustomTransactionAction::CreateRecorded<TTestAction>("queued", 0, 0));
  outer.ToQueue.push_back(std::make_unique<TTestAction>("plain", 0, 0));
  EXPECT_TRUE(Context().ExecuteAction(outer));
  EXPECT_EQ(order, (std::vector<std::string>{"outer", "queued", "plain"}));
  // Flags 3: the engine-mode copy is the outer's child; the outer is recorded as itself.
  ASSERT_EQ(outer.SubActionCount(), 1);
  EXPECT_EQ(static_cast<TTestAction*>(outer.SubActionList()->Get(1))->Name, "queued");
  TActionList& main = Context().Transaction()->MainList();
  ASSERT_EQ(main.Count(), 1);
  // An ASSERT, since the following lines dereference the nested list of entry 1.
  ASSERT_TRUE(main.HasNested(1));
  EXPECT_EQ(main.NestedList(1)->Count(), 1);
  EXPECT_EQ(static_cast<TTestAction&>(*main.NestedList(1)->LoadAction(1)).Name, "queued");
  // While an action runs, its children go to a list of its own; afterwards the current list must
  // be empty again so that the next action is recorded at the top level.
  EXPECT_EQ(Context().CurrentActionList(), nullptr);

  // Flags 1 at the top: a deep copy carrying its child goes to the block's recorded list,
  // and at commit to the deferred list.
  TTestAction collected("collected", 0, 0);
  collected.ToQueue.push_back(TCustomTransactionAction::CreateRecorded<TTestAction>("child", 0, 0));
  // Goes straight to the engine with explicit flags, because the context's own ExecuteAction
  // records in the main list, as shown above.
  Context().Engine().ExecuteAction(collected, deCollect);
  TOMDataActionList& recorded = Context().CurrentBlock().RecordedList();
  ASSERT_EQ(recorded.Count(), 1);
  auto& copy = static_cast<TTestAction&>(*recorded.Get(1));
  EXPECT_NE(&copy, &collected);
  EXPECT_EQ(copy.Name, "collected");
  EXPECT_EQ(copy.SubActionCount(), 1);
  // Children are moved, not shared, so the caller's action is left without them and cannot be used
  // afterwards to inspect what was queued.
  EXPECT_EQ(collected.SubActionCount(), 0) << "the children moved to the copy";
  Engine().EndModify(true);
  const TReadBack back = ReadBack(service_->Journal().back());
  // The main list still holds just the outer action; the collected one is counted in the deferred
  // list instead.
  EXPECT_EQ(back.Records.size(), 1u);
  EXPECT_EQ(back.Deferred, 1);
}

TEST_F(TransactionEngineTest, ARecordOnlyActionIsRecordedWithoutRunning) {
  std::vector<std::string> order;
  TTestAction::OnExecute = [&order](TTestAction& action) { order.push_back(action.Name); };
  Engine().BeginModify(0, false, 0.0);
  TTestAction outer("outer", 0, 0);
  auto recordOnly = TCustomTransactionAction::CreateRecorded<TTestAction>("made", 0, 0);
  // Marks the work as already done. The engine then skips execution, so the hook never sees this
  // action, yet it still attaches it as a child of the outer one.
  recordOnly->Applied = true;
  outer.ToQueue.push_back(std::move(recordOnly));
  Context().ExecuteAction(outer);
  EXPECT_EQ(order, (std::vector<std::string>{"outer"}));
  ASSERT_EQ(outer.SubActionCount(), 1);
  EXPECT_EQ(static_cast<TTestAction*>(outer.SubActionList()->Get(1))->Name, "made");
  Engine().EndModify(true);
}

// While re-executing, actions run and report success, but no list entry, child copy or number is
// produced, since the record being replayed already has them.
TEST_F(TransactionEngineTest, NothingIsRecordedOrCopiedInReexecutionMode) {
  Engine().EnterReexecMode();
  Engine().BeginModify(0, false, 0.0);
  TTestAction outer("outer", 0, 0);
  outer.ToQueue.push_back(TCustomTransactionAction::CreateRecorded<TTestAction>("queued", 0, 0));
  EXPECT_TRUE(Context().ExecuteAction(outer));
  EXPECT_EQ(outer.SubActionCount(), 0);
  EXPECT_EQ(Context().Transaction()->MainList().Count(), 0);
  EXPECT_EQ(Context().RunningActionNumber(), 0);
  EXPECT_EQ(Context().CurrentBlock().RecordedList().Count(), 0);
  // The modify is closed before the mode is left, so the whole transaction runs under one mode.
  Engine().EndModify(false);
  Engine().LeaveReexecMode();
}

// An optional action that fails is undone on its own and still reports success, so even a strict
// context stays free of data errors and can commit.
TEST_F(TransactionEngineTest, AFailingOptionalActionLeavesNoChangeAndItsCallerGoesOn) {
  CreateObject(8, 0);
  Engine().BeginModify(0, false, 0.0);
  TTestAction optional("optional", 8, 1);
  optional.Optional = true;
  optional.Fail = true;
  EXPECT_TRUE(Context().ExecuteAction(optional));
  // Back to the transaction's own block: no level opened for the optional action may remain after
  // its failure.
  EXPECT_EQ(Context().BlockDepth(), 1);
  EXPECT_FALSE(Context().CurrentBlock().DataError);
  EXPECT_EQ(ObjectValues(*HDSPServiceImpl::CreateByIdo(8)), (std::vector<int32_t>{0}));
  // The counterpart: an optional action that succeeds must pass its change on to the enclosing
  // transaction, where the commit picks it up.
  TTestAction kept("kept", 8, 2);
  kept.Optional = true;
  EXPECT_TRUE(Context().ExecuteAction(kept));
  EXPECT_EQ(ObjectValues(*HDSPServiceImpl::CreateByIdo(8)), (std::vector<int32_t>{0, 2}));
  Engine().EndModify(true);
  EXPECT_EQ(ValuesOf(8), (std::vector<int32_t>{0, 2}));
}

TEST_F(TransactionEngineTest, EveryThousandthActionIsCounted) {
  Engine().BeginModify(0, false, 0.0);
  // Runs 999 actions, one short of the first report, so the next check can show that nothing is
  // logged too early.
  for (int32_t i = 1; i < 1000; ++i) {
    TTestAction action("n" + std::to_string(i), 0, 0);
    Context().Engine().ExecuteAction(action, 0);
  }
  EXPECT_FALSE(Logged("omDataEngine", "cnt actions = 1000"));
  // The thousandth action. Its text appears in the second log line, which shows that the report
  // names the action that reached the count.
  TTestAction last("last", 0, 0);
  Context().Engine().ExecuteAction(last, 0);
  const std::vector<std::string> lines = LogLines("omDataEngine");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{"cnt actions = 1000", "cnt actions msg: test last"}));
  EXPECT_EQ(Context().ExecutedActions(), 1000);
  Engine().EndModify(false);
}

// --- Re-execution --------------------------------------------------------------------

TEST_F(TransactionEngineTest, TheReexecutionModeIsEnteredAndLeftOnce) {
  EXPECT_EQ(ErrorOf([&] { Engine().LeaveReexecMode(); }),
            "Попытка повторного выхода из режима переисполнения"_cp);
  Engine().EnterReexecMode();
  EXPECT_EQ(ErrorOf([&] { Engine().EnterReexecMode(); }),
            "Попытка повторного входа в режим переисполнения"_cp);
  Engine().LeaveReexecMode();
  EXPECT_FALSE(Engine().IsReexecMode());
}

// Adds the means to build a stored transaction by hand, without running it, and to set the store's
// version so that it differs from the id in the record.
class ReexecutionTest : public TransactionEngineTest {
 protected:
  // A stored record of journal id 12 and number 40, by user 7 at 45000.5, with the
  // actions.
  TCellPtr StoredRecord(const std::vector<TTestAction*>& actions) {
    std::unique_ptr<TTransaction> record = TTransaction::CreateNew(40, 45000.5);
    record->SetUser(7);
    // Adds the actions to the record without executing them, so the store is unchanged until the
    // record is replayed.
    for (TTestAction* action : actions) record->AddAction(*action, 0);
    std::unique_ptr<HDSPPtrImpl> point = record->ExtractPoint();
    // Overwrites the first four bytes of the record, where the journal id stands, since no commit
    // has filled them in.
    PutI32(point->GetRecord().Data(), 12);
    // Ownership of the raw cell passes to the returned pointer; callers lend it to the engine
    // through get() and must keep it alive during the replay.
    return TCellPtr(point->ExtractData());
  }
  // Object 4 with value 0, an empty journal, and the store's write states numbered 11
  // from here on.
  void PrepareReplay() {
    CreateObject(4, 0);
    service_->ClearJournal();
    service_->Control().SetDBVersion(10);
  }
};

// The store would number the new state 11 while the record carries id 12. The replay has to adopt
// 12 and journal the record with its original number, user and time.
TEST_F(ReexecutionTest, AStoredTransactionReplaysUnderItsOwnVersionAndIsJournaled) {
  PrepareReplay();
  TTestAction first("first", 4, 1);
  TTestAction second("second", 4, 2);
  TCellPtr stored = StoredRecord({&first, &second});
  uint32_t user = 0;
  double time = 0;
  // User and time are captured while an action runs, because the replay's context and transaction
  // are gone when the call returns.
  TTestAction::OnExecute = [&](TTestAction&) {
    user = Context().User();
    time = Context().Transaction()->GetTime();
  };
  Engine().EnterReexecMode();
  // The result is the number of failed actions, so 0 means a complete replay.
  EXPECT_EQ(Engine().ApplyStoredTransaction(stored.get(), false), 0);
  Engine().LeaveReexecMode();

  EXPECT_TRUE(Logged("omDataEngine", "Версия состояния = 11, ID транзакции = 12"));
  EXPECT_TRUE(Logged("omDataEngine", "Будет произведена корректировка версии данных."));
  EXPECT_EQ(user, 7u);
  EXPECT_EQ(time, 45000.5);
  EXPECT_EQ(ValuesOf(4), (std::vector<int32_t>{0, 1, 2}));
  const std::vector<test::TJournaled> journal = service_->Journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].Id, 12);
  std::unique_ptr<TTransaction> handed =
      TTransaction::CreateOver(const_cast<uint8_t*>(journal[0].Record.data()), false);
  // The bytes read as id 12 (0C), first action number 40 (28), user 7 and time 45000.5, the same
  // as were put into the stored record.
  const TTrnHeader header = handed->GetHeader();
  EXPECT_EQ(std::vector<uint8_t>(header.begin(), header.end()),
            HexBytes("0C 00 00 00 28 00 00 00 07 00 00 00 00 00 00 00 10 F9 E5 40"));
  EXPECT_EQ(handed->MainList().Count(), 2) << "the stored block itself";
  EXPECT_EQ(service_->Control().DBVersion(), 12) << "committed under the record's version";
  EXPECT_EQ(Engine().CurrentTransaction(), nullptr);
}

// Two kinds of failure are separated: an action that fails while running is reported through the
// result, and a record that cannot be decoded raises. Neither may change the object, the journal
// or the store's version.
TEST_F(ReexecutionTest, AReplayThatFailsHandsNothingOver) {
  PrepareReplay();
  // A failed action is skipped and counted; the data error leaves the replay uncommitted.
  TTestAction good("good", 4, 1);
  TTestAction bad("bad", 4, 2);
  bad.Fail = true;
  TCellPtr failing = StoredRecord({&good, &bad});
  Engine().EnterReexecMode();
  // The good action did run, but the one failure leaves a data error, so its change is discarded
  // along with the rest.
  EXPECT_EQ(Engine().ApplyStoredTransaction(failing.get(), false), 1);
  EXPECT_TRUE(service_->Journal().empty());
  // A record that cannot be read raises: rolled back, passed on, nothing handed over.
  TTestAction unknown("unknown", 4, 3);
  TCellPtr damaged = StoredRecord({&unknown});
  {
    // Edits the cell in place through a temporary transaction opened over it; the inner scope ends
    // that view before the engine reads the same cell.
    std::unique_ptr<TTransaction> record = TTransaction::CreateOver(damaged.get(), false);
    uint8_t classIndex[4];
    // Replaces the first four bytes of entry 1, its class index, with 99, so no action can be
    // built from the entry.
    PutI32(classIndex, 99);
    record->MainList().Point().WriteRawAt(1, kActRecord, classIndex, 4);
  }
  EXPECT_ANY_THROW(Engine().ApplyStoredTransaction(damaged.get(), false));
  Engine().LeaveReexecMode();
  EXPECT_EQ(CurrentSessionContext(), nullptr);
  EXPECT_TRUE(service_->Journal().empty());
  EXPECT_EQ(ValuesOf(4), (std::vector<int32_t>{0}));
  // Still the value set by PrepareReplay, so neither attempt advanced the store to 11 or 12.
  EXPECT_EQ(service_->Control().DBVersion(), 10);
}

// --- Metadata ------------------------------------------------------------------------

TEST_F(TransactionEngineTest, ADiscardedNewMetadataActionPutsTheStoredMetadataBack) {
  // The action is stored by its class, so the class is registered before the first transaction
  // that records one.
  StartTransactionActionList().Register(TActionNewMeta::StaticClass());
  std::unique_ptr<TDeclaration> declaration = test::MakeSmallDeclaration();
  TCellPtr first(TomDeclarationKeeper::SaveToCellObj(*declaration));
  declaration->Version = "{0A1B2C3D-0000-4000-8000-000000000002}";
  // Saved from the same declaration after its version was changed, so the two cells differ in the
  // version ending in 1 or 2, which tells below which metadata is in force.
  TCellPtr second(TomDeclarationKeeper::SaveToCellObj(*declaration));

  // Commits the first version, which gives the later discard stored metadata to return to.
  ApplyNewMetadata(Engine(), first.get());
  ASSERT_TRUE(Engine().HasMetadata());
  EXPECT_EQ(Engine().GetMetadataVersion(), "{0A1B2C3D-0000-4000-8000-000000000001}");

  Engine().BeginModify(0, false, 0.0);
  TActionNewMeta action;
  action.SetMeta(second.get());
  EXPECT_TRUE(Context().ExecuteAction(action));
  // The new metadata is in force as soon as the action has run, before any commit, which is why
  // discarding the transaction has to undo it explicitly.
  EXPECT_EQ(Engine().GetMetadataVersion(), "{0A1B2C3D-0000-4000-8000-000000000002}");
  Engine().EndModify(false);
  EXPECT_EQ(Engine().GetMetadataVersion(), "{0A1B2C3D-0000-4000-8000-000000000001}");
  // The script store must refer to the restored declaration; a pointer kept from the discarded one
  // would no longer match it.
  EXPECT_EQ(Engine().GetScriptFileStore(), Engine().GetDeclaration()->PropObject());
}

// Loads the same small declaration under two GUIDs and checks which addressing each one selects,
// in the parameters and in the log.
TEST_F(TransactionEngineTest, TheEmbeddingPathFollowsTheConfiguration) {
  for (const char* guid : {"{7821EEAF-007A-4A01-910D-9E8843719B7D}", "{5E6F7A8B-1111-4222-8333-444455556666}"}) {
    std::unique_ptr<TDeclaration> declaration = test::MakeSmallDeclaration();
    declaration->GUID = guid;
    // Set to true before each load, so the first GUID must actively switch it off, while for the
    // other it must come through as true.
    Engine().DataEngine().MutableParams().IDVAddressing = true;
    Engine().SetMetadataFromDeclaration(std::move(declaration), false);
    const bool old = std::string(guid) == "{7821EEAF-007A-4A01-910D-9E8843719B7D}";
    EXPECT_EQ(Engine().DataEngine().Params().IDVAddressing, !old) << guid;
    EXPECT_EQ(LogLines("omDataEngine").back(),
              old ? "Выбран старый метод формирования пути вложения - IDA"
                  : "Выбран новый метод формирования пути вложения - IDV");
  }
}

// --- Threads -------------------------------------------------------------------------

TEST_F(TransactionEngineTest, ConcurrentModifiesNumberTheirActionsWithoutOverlap) {
  constexpr int kThreads = 6;
  constexpr int kTransactions = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index t is captured by value because the loop goes on changing it while the threads run;
    // the shared objects outlive the threads, which are joined below.
    threads.emplace_back([&, t] {
      try {
        for (int i = 0; i < kTransactions; ++i) {
          Engine().BeginRead(0, 0);
          Engine().EndRead();
          Engine().BeginModify(static_cast<uint32_t>(t + 1), false, 0.0);
          TTestAction action("t" + std::to_string(t), 0, i);
          ThreadContextImpl().ExecuteAction(action);
          // Every fifth transaction is discarded, i = 4, 9 and so on up to 39, which is 8 of 40
          // per thread. Their numbers must be given back while other threads are committing.
          if (i % 5 == 4) {
            Engine().EndModify(false);
            continue;
          }
          Engine().EndModify(true);
        }
      } catch (const std::exception&) {
        ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  const std::vector<test::TJournaled> journal = service_->Journal();
  // Works out to 6 * (40 - 8) = 192 stored transactions with one action each.
  const int committed = kThreads * (kTransactions - kTransactions / 5);
  ASSERT_EQ(static_cast<int>(journal.size()), committed);
  // Collects the first action number from bytes 4 to 7 of each header; a number given out twice
  // would make the set smaller than the journal.
  std::set<int32_t> numbers;
  for (const test::TJournaled& entry : journal)
    numbers.insert(GetI32(ReadBack(entry).Header.data() + 4));
  EXPECT_EQ(static_cast<int>(numbers.size()), committed) << "no number handed out twice";
  EXPECT_EQ(*numbers.begin(), 1);
  // With 192 distinct numbers running from 1 to 192 there can be no gap, so the discarded
  // transactions left none behind.
  EXPECT_EQ(*numbers.rbegin(), committed);
  EXPECT_EQ(Engine().GetLastActionNumber(), committed);
}

}  // namespace
}  // namespace zn

namespace zn {
namespace {

// Two engines of one process: each context is traced to the engine that made it, and a
// context that outlived its engine to none.
TEST_F(TransactionEngineTest, AContextIsTracedToTheLiveEngineThatMadeIt) {
  test::TJournalingService* otherService = nullptr;
  std::unique_ptr<TTransactionEngineImpl> other = MakeEngine(nullptr, otherService);
  other->ZnBStart(false, false, nullptr, false);
  std::unique_ptr<TSessionContextImpl> own = Engine().CreateReadContext(0, 0);
  std::unique_ptr<TSessionContextImpl> foreign = other->CreateReadContext(0, 0);
  EXPECT_EQ(EngineOfContext(own.get()), &Engine());
  EXPECT_EQ(EngineOfContext(foreign.get()), other.get());
  EXPECT_EQ(EngineOfContext(nullptr), nullptr);
  // Never passed through PrepareContext, so no engine has claimed it and the lookup must give
  // null.
  TSessionContextImpl unattached(0, 0, false);
  EXPECT_EQ(EngineOfContext(&unattached), nullptr);
  // A read context goes back to the engine that created it, and this has to happen before that
  // engine is stopped and destroyed.
  other->FreeReadContext(std::move(foreign));
  // Attached to the other engine but owned by the test, so it can outlive the engine without being
  // freed by it.
  auto orphan = std::make_unique<TSessionContextImpl>(0, 0, false);
  other->PrepareContext(*orphan);
  other->ObjService()->Stop(0);
  other.reset();
  // The lookup must notice that the engine is gone instead of returning the stale pointer.
  EXPECT_EQ(EngineOfContext(orphan.get()), nullptr);
  Engine().FreeReadContext(std::move(own));
}

}  // namespace
}  // namespace zn::test
