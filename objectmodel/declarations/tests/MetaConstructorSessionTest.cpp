// The meta constructor's sessions: nesting, the stamp of the outermost open, commit and
// rollback with their signals, the metadata lock across threads, the hand-shake with the
// keeper, reload and the standalone cached-property computation.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/tests/MetaConstructorTestSupport.h"

namespace zn {
namespace {

using test::ErrorOf;
using test::MetaConstructorTest;
using test::MetadataLockFree;
using test::SavedBytes;

// Opens and closes sessions on a TMetaConstructor and compares what they leave behind: the
// declaration's serialised bytes, the keeper's stored bytes and counters, the order of signals and
// the state of the metadata lock. A commit recomputes the declaration and passes it to the keeper,
// while a rollback loads the stored one as a new object, so the tests fetch the declaration anew
// after it. Failures and nested sessions are injected into the commit's recomputation through
// plug-ins and a signal handler, armed by counters that the test sets before the close. The last
// tests cover reload, parameters and binding without a session.
const std::string kExtraClose = "Лишнее закрытие сесии модификации метаданных (AlterationDeep = 0)"_cp;

// Three opens and three closes make one session: only the first open stamps and only the last
// close recomputes and saves, so VersionNum and Saves rise by 1 and not by 3.
TEST_F(MetaConstructorTest, NestedLevelsStampSaveAndLockOnce) {
  const int32_t counter = Decl().VersionNum;
  const std::string revision = Decl().Version;
  // Emptied so that the time pattern below can match only if BeginAlteration wrote the field.
  Decl().LastModifyTime = "";
  const int32_t saves = keeper_.Saves;

  ctor_->BeginAlteration();
  // Taken after the first open and compared again after the last close, which shows that neither
  // the nested opens nor the commit stamps a second time.
  const std::string stamped = Decl().Version;
  const std::string time = Decl().LastModifyTime;
  EXPECT_NE(stamped, revision);
  // 32 hexadecimal digits, 4 hyphens and 2 braces make 38.
  EXPECT_EQ(stamped.size(), 38u);
  EXPECT_TRUE(std::regex_match(stamped, std::regex(R"(\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\})")));
  EXPECT_TRUE(std::regex_match(time, std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)"))) << time;
  // The open marks the cached properties as stale; they count as calculated again only after the
  // commit's recomputation.
  EXPECT_FALSE(Decl().isPropCalced);
  ctor_->BeginAlteration();
  ctor_->BeginAlteration();
  EXPECT_EQ(ctor_->AlterationDeep(), 3);
  EXPECT_TRUE(ctor_->Alteration->IsOpen());
  EXPECT_FALSE(MetadataLockFree());

  ctor_->EndAlteration(true);
  ctor_->EndAlteration(true);
  EXPECT_FALSE(MetadataLockFree()) << "inner closes keep the lock";
  EXPECT_EQ(keeper_.Saves, saves) << "inner closes save nothing";
  ctor_->EndAlteration(true);

  EXPECT_TRUE(MetadataLockFree()) << "the lock was entered once";
  EXPECT_EQ(ctor_->AlterationDeep(), 0);
  EXPECT_EQ(Decl().Version, stamped);
  EXPECT_EQ(Decl().LastModifyTime, time);
  EXPECT_EQ(Decl().VersionNum, counter + 1);
  EXPECT_EQ(keeper_.Saves, saves + 1);
  EXPECT_TRUE(Decl().isPropCalced);
  EXPECT_EQ(keeper_.StoredBytes(), SavedBytes(Decl())) << "the commit reached the keeper";
  EXPECT_EQ(log_.Events, std::vector<std::string>{"recalculate"});
  // The signal carries the constructor's address as an integer; TNestedRename below depends on
  // this when it casts the parameter back.
  EXPECT_EQ(log_.Params, std::vector<intptr_t>{reinterpret_cast<intptr_t>(ctor_.get())});
}

// The depth has to stop at zero. If a refused close took it to -1, the next open would reach 0
// instead of 1 and would not count as the outermost one.
TEST_F(MetaConstructorTest, AnExtraCloseRaisesAndLeavesTheDepthAtZero) {
  EXPECT_EQ(ErrorOf([&] { ctor_->EndAlteration(true); }), kExtraClose);
  ctor_->BeginAlteration();
  ctor_->EndAlteration(true);
  for (bool commit : {true, false}) {
    EXPECT_EQ(ErrorOf([&] { ctor_->EndAlteration(commit); }), kExtraClose);
    EXPECT_EQ(ctor_->AlterationDeep(), 0);
  }
  EXPECT_TRUE(MetadataLockFree());
  // A session opened afterwards works as usual.
  ctor_->BeginAlteration();
  EXPECT_EQ(ctor_->AlterationDeep(), 1);
  ctor_->EndAlteration(true);
}

TEST_F(MetaConstructorTest, OnlyTheOutermostArgumentCounts) {
  // The address serves as evidence: a rollback puts another object in place, so an unchanged
  // pointer means that the inner false had no effect.
  TDeclaration* before = &Decl();
  ctor_->BeginAlteration();
  Decl().GetType(32)->Name = "Склад"_cp;
  ctor_->BeginAlteration();
  ctor_->EndAlteration(false);
  ctor_->EndAlteration(true);
  EXPECT_EQ(&Decl(), before) << "nothing was reloaded";
  EXPECT_EQ(Decl().GetType(32)->Name, "Склад"_cp);
  EXPECT_EQ(log_.Events, std::vector<std::string>{"recalculate"});

  // And an inner commit under an outer rollback rolls back.
  ctor_->BeginAlteration();
  // The first half committed "Склад", so the outer rollback has to return to that name and not to
  // the initial "Товар".
  Decl().GetType(32)->Name = "Полка"_cp;
  ctor_->BeginAlteration();
  ctor_->EndAlteration(true);
  ctor_->EndAlteration(false);
  EXPECT_EQ(Decl().GetType(32)->Name, "Склад"_cp);
}

TEST_F(MetaConstructorTest, ARollbackReturnsToTheStoredDeclarationAndAnnouncesIt) {
  const std::vector<uint8_t> stored = keeper_.StoredBytes();
  // Kept for its address only. The rollback replaces the declaration, so this pointer must not be
  // dereferenced afterwards.
  TDeclaration* edited = &Decl();
  const int32_t saves = keeper_.Saves;
  std::string failure;
  ctor_->BeginAlteration();
  try {
    Decl().GetType(32)->Name = "Склад"_cp;
    // An added attribute besides the rename makes the byte comparison cover a change of structure
    // as well as a changed value.
    test::AddAttr(*Decl().GetType(32), "Остаток"_cp, Decl().GetType(15));
    RaiseError("сбой правки"_cp);
  } catch (const EZnException& e) {
    failure = e.Message();
    ctor_->EndAlteration(false);
  }
  EXPECT_EQ(failure, "сбой правки"_cp);
  EXPECT_NE(&Decl(), edited) << "the declaration was replaced";
  EXPECT_EQ(SavedBytes(Decl()), stored);
  EXPECT_EQ(Decl().GetType(32)->Name, "Товар"_cp);
  EXPECT_EQ(keeper_.Saves, saves) << "a rollback saves nothing";
  // Listeners hear of the replacement before the recomputation. The parentheses around the vector
  // are needed because the macro would otherwise split its arguments at the comma inside the
  // braces.
  EXPECT_EQ((log_.Events), (std::vector<std::string>{"rolledBack", "recalculate"}));
  EXPECT_TRUE(Decl().isPropCalced);
  EXPECT_TRUE(MetadataLockFree());
  EXPECT_EQ(ctor_->AlterationDeep(), 0);
}

// A type plug-in whose run can be made to fail, for failures inside a commit.
int32_t gFailingRuns = 0;
// Fails as many runs as gFailingRuns holds and lets later ones pass. With 1, the commit fails
// while the recomputation that follows the rollback is not disturbed.
class TFailingPlugin : public TCustomTypePlugin {
  ZN_CLASS(TFailingPlugin, TCustomTypePlugin)

 public:
  void EnsureType(TMetaConstructor&, bool) override {
    if (gFailingRuns > 0) {
      // Lowered before the raise, which leaves the method; otherwise the count would stay up and
      // each later run would fail too.
      --gFailingRuns;
      RaiseError("плагин не создал тип"_cp);
    }
  }
};

TEST_F(MetaConstructorTest, AFailingCommitRollsBackAndPassesTheFailureOn) {
  RegisterTypePlugin(TFailingPlugin::StaticClass());
  const std::vector<uint8_t> stored = keeper_.StoredBytes();
  const int32_t saves = keeper_.Saves;
  gFailingRuns = 1;
  ctor_->BeginAlteration();
  Decl().GetType(32)->Name = "Склад"_cp;
  EXPECT_EQ(ErrorOf([&] { ctor_->EndAlteration(true); }), "плагин не создал тип"_cp);
  EXPECT_EQ(SavedBytes(Decl()), stored);
  // The plug-ins run before the declaration goes to the keeper, so a failure there leaves the
  // store untouched.
  EXPECT_EQ(keeper_.Saves, saves);
  // The first "recalculate" belongs to the commit, which announces it before the plug-in fails;
  // the other two events come from the rollback.
  EXPECT_EQ((log_.Events), (std::vector<std::string>{"recalculate", "rolledBack", "recalculate"}));
  EXPECT_TRUE(MetadataLockFree());
  EXPECT_EQ(ctor_->AlterationDeep(), 0);
}

// Opens and commits a session of its own from inside a commit's recomputation.
int32_t gNestedSessions = 0;
class TSessionPlugin : public TCustomTypePlugin {
  ZN_CLASS(TSessionPlugin, TCustomTypePlugin)

 public:
  void EnsureType(TMetaConstructor& c, bool) override {
    if (gNestedSessions <= 0) return;
    // Lowered before the nested session, because its commit runs the plug-ins again. With 1 the
    // outer run takes the count to 0 and the inner run returns at once; otherwise the sessions
    // would nest without end.
    --gNestedSessions;
    c.BeginAlteration();
    // One and not two: the closing session has already given up its level when the recomputation
    // runs, so this open counts as an outermost one with a stamp and a save of its own.
    EXPECT_EQ(c.AlterationDeep(), 1);
    c.EndAlteration(true);
  }
};

TEST_F(MetaConstructorTest, ASessionOpenedWhileTheLastOneClosesLetsGoOfTheLockOnce) {
  RegisterTypePlugin(TSessionPlugin::StaticClass());
  const int32_t counter = Decl().VersionNum;
  const int32_t saves = keeper_.Saves;
  gNestedSessions = 1;
  ctor_->BeginAlteration();
  ctor_->EndAlteration(true);
  // One step for the outer session and one for the session opened inside its commit.
  EXPECT_EQ(Decl().VersionNum, counter + 2);
  EXPECT_EQ(keeper_.Saves, saves + 2);
  EXPECT_TRUE(MetadataLockFree());
  EXPECT_FALSE(ctor_->HoldsAlteration());
  // A thread of its own can open the next one.
  std::thread other([&] {
    ctor_->BeginAlteration();
    ctor_->EndAlteration(true);
  });
  // If this thread still held the lock, the other would wait in BeginAlteration and the join would
  // not return, which is why the lock is checked before the thread starts.
  other.join();
  EXPECT_EQ(Decl().VersionNum, counter + 3);
}

TEST_F(MetaConstructorTest, AFailureOfTheRollbackItselfStillReleasesTheLock) {
  ctor_->BeginAlteration();
  // A rollback reads the declaration back through the keeper, so a failing load makes the rollback
  // itself raise.
  keeper_.FailLoad = true;
  EXPECT_EQ(ErrorOf([&] { ctor_->EndAlteration(false); }), "хранилище недоступно"_cp);
  EXPECT_TRUE(MetadataLockFree());
  EXPECT_EQ(ctor_->AlterationDeep(), 0);
  EXPECT_NE(ctor_->GetDeclaration(), nullptr) << "a failed load keeps the declaration";
}

// An exception from EndAlteration(true) does not always mean a rollback. Here the failure belongs
// to an earlier save: it is passed on after this commit's own save has started, and the edit
// stays.
TEST_F(MetaConstructorTest, AnEarlierSaveFailureReachesTheCallerAndTheCommitStands) {
  keeper_.EarlierFailure = std::make_exception_ptr(EZnException("диск полон"_cp));
  const int32_t saves = keeper_.Saves;
  ctor_->BeginAlteration();
  Decl().GetType(32)->Name = "Склад"_cp;
  EXPECT_EQ(ErrorOf([&] { ctor_->EndAlteration(true); }), "диск полон"_cp);
  EXPECT_EQ(Decl().GetType(32)->Name, "Склад"_cp);
  EXPECT_EQ(keeper_.Saves, saves + 1) << "this commit's save was started";
  EXPECT_EQ(keeper_.StoredBytes(), SavedBytes(Decl()));
  EXPECT_EQ(log_.Events, std::vector<std::string>{"recalculate"});
  EXPECT_TRUE(MetadataLockFree());
}

TEST_F(MetaConstructorTest, ACommitLogsPlacementErrorsAndAHeldActivityLockAndGoesOn) {
  ctor_->BeginAlteration();
  // A resource whose number is not its slot's.
  auto* form = new TResource(&Decl());
  Decl().GetType(32)->Resources()->Add(rrsBase, form);
  // Changed after Add, so that the resource sits in slot 1 but claims number 9; this is the "pos=1
  // IDA=9" looked for in the log below.
  form->IDF = 9;
  // Left held across the close on purpose: it produces the first expected line, ahead of the
  // framed block on placements.
  ctor_->Alteration->LockActivity();
  ctor_->EndAlteration(true);
  ctor_->Alteration->ActivityLockDeep = 0;
  EXPECT_EQ(keeper_.StoredBytes(), SavedBytes(Decl())) << "the commit went on";
  const std::vector<std::string> lines = ConstructorLines();
  const std::string rule(62, '-');
  const std::vector<std::string> expected = {
      "ERROR: автоматический расчет активности остался заблокированным"_cp,
      "",
      rule,
      "INF    : сессия изменения метаданных завершена"_cp,
      "DANGER : метаданные в некорректном состоянии ... "_cp,
      "ERROR  : найдены несоответствия в картах размещений сущностей в количестве = 1"_cp,
      rule,
  };
  EXPECT_EQ(lines, expected);
  const std::vector<std::string> checked = rec_.Lines("omDeclaration");
  // Has to stop the test when the list is empty, since front() on an empty vector is undefined.
  ASSERT_FALSE(checked.empty());
  EXPECT_NE(checked.front().find("pos=1 IDA=9"), std::string::npos) << checked.front();
}

// A rollback reads from the store. If a new session began while the last commit was still
// unwritten, rolling back would lose that commit too, so BeginAlteration writes it directly first.
TEST_F(MetaConstructorTest, ACancelledUnwrittenCommitIsWrittenBeforeTheNextSessionChanges) {
  keeper_.HoldBack = true;
  ctor_->BeginAlteration();
  Decl().GetType(32)->Name = "Склад"_cp;
  ctor_->EndAlteration(true);
  const std::vector<uint8_t> committed = SavedBytes(Decl());
  EXPECT_NE(keeper_.StoredBytes(), committed) << "the save is still pending";

  ctor_->BeginAlteration();
  EXPECT_EQ(keeper_.DirectWrites, 1);
  // A write made after the stamp would store the new revision and differ from the bytes taken
  // before this open.
  EXPECT_EQ(keeper_.StoredBytes(), committed) << "written before the new stamp";
  Decl().GetType(32)->Name = "Полка"_cp;
  ctor_->EndAlteration(false);
  EXPECT_EQ(SavedBytes(Decl()), committed) << "the rollback returns to the last commit";

  // A save that reached the store is not written again.
  keeper_.HoldBack = false;
  ctor_->BeginAlteration();
  ctor_->EndAlteration(true);
  ctor_->BeginAlteration();
  ctor_->EndAlteration(true);
  // Still the single write for the held-back save; the two sessions since then have added none.
  EXPECT_EQ(keeper_.DirectWrites, 1);
}

// Opens and commits a session of its own from a commit's recomputation, which renames
// type 32; then lets the failing plug-in fail the commit around it.
class TNestedRename : public TObject {
 public:
  // The signal's parameter is the constructor.
  void Recalculate(TObject*, intptr_t param) {
    if (Left <= 0) return;
    // Lowered first, because the nested commit raises this same signal and would enter the handler
    // again.
    --Left;
    auto& constructor = *reinterpret_cast<TMetaConstructor*>(param);
    constructor.BeginAlteration();
    constructor.GetDeclaration()->GetType(32)->Name = "Вложенный"_cp;
    constructor.EndAlteration(true);
    // Armed only after the nested commit has succeeded, so that the failure hits the outer commit,
    // whose plug-ins run after this signal.
    gFailingRuns = 1;
  }
  int32_t Left = 0;
};

// Without a keeper (a server keeps its metadata in its data) the outermost open saves the
// declaration as it finds it: a refused change, a failing commit and a failing commit
// around a session that its own recomputation opened all go back to that state.
TEST_F(MetaConstructorTest, WithoutAKeeperARefusedChangeGoesBackToTheSessionsStart) {
  RegisterTypePlugin(TFailingPlugin::StaticClass());
  // Declared before the constructor and so destroyed after it, because the signal connected below
  // points to this object.
  TNestedRename nested;
  TMetaConstructor memory;
  // The last argument gives the reference ownership, matching release(). The borrowing constructor
  // further down passes false and leaves the object with its unique_ptr.
  memory.SetMetaRef(TMetaObjectRef::CreateNew(test::MakeSmallDeclaration().release(), true, true));
  memory.OnRecalculate->Connect(SignalMethod<&TNestedRename::Recalculate>(&nested));
  // Taken once for all three cases, so each must also leave nothing behind for the next one.
  const std::vector<uint8_t> start = SavedBytes(*memory.GetDeclaration());
  struct TCase {
    const char* name;
    int32_t failingRuns;
    int32_t nestedSessions;
    // The third case starts with no failing runs, because the nested handler arms one itself after
    // its own commit.
    bool commit;
  } cases[] = {{"refused", 0, 0, false},
               {"failing commit", 1, 0, true},
               {"failing commit around a nested session", 0, 1, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Fetched anew in each round, since the previous round replaced the declaration.
    TDeclaration* edited = memory.GetDeclaration();
    memory.BeginAlteration();
    edited->GetType(32)->Name = "Склад"_cp;
    edited->GetType(32)->Attrs()->GetAttr(2)->Name = "Стоимость"_cp;
    gFailingRuns = c.failingRuns;
    nested.Left = c.nestedSessions;
    if (c.commit)
      EXPECT_EQ(ErrorOf([&] { memory.EndAlteration(true); }), "плагин не создал тип"_cp);
    else
      memory.EndAlteration(false);
    // The counter is global; a run left over would fail the ordinary commit that follows the loop.
    gFailingRuns = 0;
    ASSERT_NE(memory.GetDeclaration(), nullptr);
    EXPECT_NE(memory.GetDeclaration(), edited) << "the edited declaration was replaced";
    // In the third case the nested session had already committed "Вложенный"; that name has to go
    // as well when the commit around it fails.
    EXPECT_EQ(memory.GetDeclaration()->GetType(32)->Name, "Товар"_cp);
    EXPECT_EQ(SavedBytes(*memory.GetDeclaration()), start);
    EXPECT_TRUE(memory.GetDeclaration()->isPropCalced);
    EXPECT_TRUE(MetadataLockFree());
    EXPECT_EQ(memory.AlterationDeep(), 0);
  }
  // The restored declaration takes the next change.
  memory.BeginAlteration();
  memory.GetDeclaration()->GetType(32)->Name = "Склад"_cp;
  memory.EndAlteration(true);
  EXPECT_EQ(memory.GetDeclaration()->GetType(32)->Name, "Склад"_cp);

  // A declaration that its holder does not own stays with its owner as the edit left it.
  std::unique_ptr<TDeclaration> owned = test::MakeSmallDeclaration();
  TMetaConstructor borrowing;
  borrowing.SetMetaRef(TMetaObjectRef::CreateNew(owned.get(), true, false));
  borrowing.BeginAlteration();
  owned->GetType(32)->Name = "Склад"_cp;
  borrowing.EndAlteration(false);
  EXPECT_EQ(borrowing.GetDeclaration(), owned.get());
  EXPECT_EQ(owned->GetType(32)->Name, "Склад"_cp);
  EXPECT_TRUE(MetadataLockFree());
}

TEST_F(MetaConstructorTest, ASecondThreadWaitsForTheLockAndOpensASessionOfItsOwn) {
  const int32_t counter = Decl().VersionNum;
  const int32_t saves = keeper_.Saves;
  ctor_->BeginAlteration();
  std::atomic<bool> closeTried{false};
  std::atomic<bool> opened{false};
  // A plain string is enough although another thread writes it, because it is read only after the
  // join.
  std::string foreignClose;
  std::thread other([&] {
    // Depth is counted for the calling thread: while the first thread is at 1, this one sees 0 and
    // gets the refusal for an extra close.
    foreignClose = ErrorOf([&] { ctor_->EndAlteration(true); });
    closeTried = true;
    ctor_->BeginAlteration();
    opened = true;
    EXPECT_EQ(ctor_->AlterationDeep(), 1);
    ctor_->EndAlteration(true);
  });
  // Once the other thread is at its BeginAlteration, a short while shows that it waits.
  ASSERT_TRUE(test::Eventually([&] { return closeTried.load(); }));
  // The pause cannot make a correct lock fail, however slow the machine is: the other thread stays
  // blocked until this session closes.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(opened.load()) << "the other thread waits for the lock";
  EXPECT_EQ(ctor_->AlterationDeep(), 1) << "and counts no level of this session";
  // Has to come before the join: the other thread is blocked in BeginAlteration until this close,
  // so joining first would wait forever.
  ctor_->EndAlteration(true);
  other.join();
  EXPECT_TRUE(opened.load());
  EXPECT_EQ(foreignClose, kExtraClose);
  EXPECT_EQ(Decl().VersionNum, counter + 2);
  EXPECT_EQ(keeper_.Saves, saves + 2);
  EXPECT_TRUE(MetadataLockFree());
}

TEST_F(MetaConstructorTest, ReloadAnnouncesTheDeclarationAndGivesAMissingGuid) {
  auto decl = test::MakeSmallDeclaration();
  decl->GUID = "";
  keeper_.Put(*decl);
  const int32_t saves = keeper_.Saves;
  ctor_->Reload(keeper_, false);
  // A reload announces "loaded" where a rollback announces "rolledBack"; in both the recomputation
  // follows.
  EXPECT_EQ((log_.Events), (std::vector<std::string>{"loaded", "recalculate"}));
  EXPECT_EQ(Decl().GUID.size(), 38u);
  EXPECT_EQ(keeper_.Saves, saves) << "the GUID is given without a session";
  EXPECT_TRUE(Decl().isPropCalced);

  // Given in a session of its own otherwise.
  Decl().GUID = "";
  const int32_t counter = Decl().VersionNum;
  ctor_->EnsureMetadataGuid(false);
  EXPECT_EQ(Decl().GUID.size(), 38u);
  EXPECT_EQ(Decl().VersionNum, counter + 1);
  EXPECT_EQ(keeper_.Saves, saves + 1);
  const std::string guid = Decl().GUID;
  // With a GUID present no session is opened, so the counter stays one above its starting value.
  ctor_->EnsureMetadataGuid(false);
  EXPECT_EQ(Decl().GUID, guid) << "a GUID is kept";
  EXPECT_EQ(Decl().VersionNum, counter + 1);
}

TEST_F(MetaConstructorTest, AReloadNeverFreesNorLeaksADeclarationItDoesNotOwn) {
  TDeclaration mine;  // on the stack: freeing it would crash
  test::AddStandardTypes(mine);
  TMetaConstructor other;
  other.SetKeeper(&keeper_);
  other.SetMetaRef(TMetaObjectRef::CreateNew(&mine, true, false));
  ASSERT_EQ(other.GetDeclaration(), &mine);
  other.Reload(keeper_, false);
  EXPECT_NE(other.GetDeclaration(), &mine);
  // The stored declaration has 32 types, while the borrowed one holds only the standard ones; the
  // two counts show which object is which.
  EXPECT_EQ(other.GetDeclaration()->Types().Count(), 32);
  EXPECT_TRUE(other.GetMetaRef()->Meta()->OwnsObj()) << "the loaded one is owned";
  EXPECT_EQ(mine.Types().Count(), kStandardTypeCount);
}

TEST_F(MetaConstructorTest, AReloadOutsideASessionReadsBackEveryCommit) {
  keeper_.HoldBack = true;
  ctor_->BeginAlteration();
  Decl().GetType(32)->Name = "Склад"_cp;
  ctor_->EndAlteration(true);
  const std::vector<uint8_t> committed = SavedBytes(Decl());
  // The wait lets the save finish.
  ctor_->Reload(keeper_, false);
  EXPECT_EQ(SavedBytes(Decl()), committed);
  // Zero shows that the wait itself finished the held-back save, with no need for a direct write.
  EXPECT_EQ(keeper_.DirectWrites, 0);

  // A save still pending after the wait (started by another thread's commit meanwhile)
  // is written before the declaration it names is let go.
  ctor_->BeginAlteration();
  Decl().GetType(32)->Name = "Полка"_cp;
  ctor_->EndAlteration(true);
  const std::vector<uint8_t> second = SavedBytes(Decl());
  // From here the wait no longer completes the save, so Reload finds it pending and has to write
  // it itself, which raises DirectWrites to 1.
  keeper_.WaitFlushes = false;
  ctor_->Reload(keeper_, false);
  EXPECT_EQ(keeper_.DirectWrites, 1);
  EXPECT_EQ(SavedBytes(Decl()), second);
  EXPECT_EQ(Decl().GetType(32)->Name, "Полка"_cp);
}

TEST_F(MetaConstructorTest, AFailedReloadKeepsTheDeclaration) {
  TDeclaration* decl = &Decl();
  keeper_.FailLoad = true;
  EXPECT_EQ(ErrorOf([&] { ctor_->Reload(keeper_, false); }), "хранилище недоступно"_cp);
  EXPECT_EQ(ctor_->GetDeclaration(), decl);
  // The load fails before anything is announced, so listeners are not told of a declaration that
  // did not arrive.
  EXPECT_TRUE(log_.Events.empty());
}

TEST_F(MetaConstructorTest, ParametersChooseWhetherNewAttributesGetIDVNumbers) {
  EXPECT_FALSE(ctor_->Params->IdvLock);
  EXPECT_FALSE(ctor_->Params->IdvSavePosition);
  EXPECT_TRUE(ctor_->Alteration->AutoOrderAttrs);
  struct TCase {
    bool lock, position;
  } cases[] = {{true, false}, {false, true}, {true, true}};
  for (const TCase& c : cases) {
    TMetaConstructor other(std::make_unique<TMetaConstructorParams>(c.lock, c.position));
    EXPECT_EQ(other.Params->IdvLock, c.lock);
    EXPECT_EQ(other.Params->IdvSavePosition, c.position);
    // Only the lock flag decides: {false, true} still orders attributes automatically, while both
    // cases with the lock set do not.
    EXPECT_EQ(other.Alteration->AutoOrderAttrs, !c.lock);
    EXPECT_EQ(other.GetDeclaration(), nullptr);
  }
  // These defaults are not what the fixture's constructor runs with: both flags are true here and
  // false there.
  auto defaults = TMetaConstructorParams::CreateDefault();
  EXPECT_TRUE(defaults->IdvLock);
  EXPECT_TRUE(defaults->IdvSavePosition);
}

TEST_F(MetaConstructorTest, CalcDeclarationCacheLeavesTheDeclarationAliveAndCalculated) {
  // On the stack: a constructor that freed it would crash here.
  TDeclaration decl;
  test::AddStandardTypes(decl);
  // Set beforehand, so that the last check can tell whether the calculation replaced a GUID
  // already present.
  decl.GUID = "{5E6F7A8B-1111-4222-8333-444455556666}";
  TMetaConstructor::CalcDeclarationCache(decl);
  EXPECT_TRUE(decl.isPropCalced);
  EXPECT_EQ(decl.Types().Count(), kStandardTypeCount);
  EXPECT_EQ(decl.GUID, "{5E6F7A8B-1111-4222-8333-444455556666}");
}

TEST_F(MetaConstructorTest, BindMetaObjPointsTheReferenceAtTheHolder) {
  TMetaConstructor other;
  auto holder = std::make_unique<TMetaObj>(test::MakeSmallDeclaration().release(), true);
  // The address is kept because release() empties the unique_ptr before the comparison.
  TMetaObj* raw = holder.get();
  other.BindMetaObj(holder.release(), true);
  EXPECT_EQ(other.GetMetaRef()->Meta(), raw);
  EXPECT_TRUE(other.GetMetaRef()->OwnsMeta());
  EXPECT_NE(other.GetDeclaration(), nullptr);

  // Without ownership the holder stays the caller's.
  TMetaObj kept(nullptr, false);
  other.BindMetaObj(&kept, false);
  EXPECT_EQ(other.GetMetaRef()->Meta(), &kept);
  EXPECT_FALSE(other.GetMetaRef()->OwnsMeta());
  EXPECT_EQ(other.GetDeclaration(), nullptr);
  // Lets go of the holder on the stack: it was declared after the constructor, so it is destroyed
  // first and the reference would outlive it.
  other.BindMetaObj(nullptr, false);
}

}  // namespace
}  // namespace zn
