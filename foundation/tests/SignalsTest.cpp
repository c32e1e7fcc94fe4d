/*
 * Checks the component tree, signals, the objects that hold other objects, and the per-thread
 * session slot. Probes, listeners and counters write their calls or destructions into a log or
 * counter owned by the test, so order and number can be compared afterwards. Components free what
 * they own, and signals and connections can take part in that ownership. A signal calls its
 * handlers from the last connected to the first, and while locked it gathers fires until the last
 * unlock. The holder tests count destructions to show who frees an object and when.
 */
#include "foundation/Signals.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/platform/Component.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"

namespace zn {
namespace {

using test::ErrorOf;
using test::ErrorOfClass;

// --- Components --------------------------------------------------------------------

uintptr_t Id(const TComponent* component) {
  // A number can still be compared after the component is gone, when the pointer must no longer be
  // used.
  return reinterpret_cast<uintptr_t>(component);
}

// Records its own destruction and the notifications it gets.
class TProbe : public TComponent {
 public:
  // The log is only borrowed and must outlive the probe, because the destructor writes to it.
  TProbe(TComponent* owner, std::string name, std::vector<std::string>* log)
      : TComponent(owner), name_(std::move(name)), log_(log) {}
  // Runs before the TComponent destructor, so an owner's entry comes before those of the
  // components it frees.
  ~TProbe() override { log_->push_back("~" + name_); }

  // Components are kept by address only: a removed one may be gone.
  std::vector<std::pair<uintptr_t, TComponentOperation>> Notes;

 protected:
  // Only records and does not call the inherited method. Once the probe's own destructor has
  // finished, calls from the base destructor no longer arrive here, so Notes is not touched after
  // its end.
  void Notification(TComponent* component, TComponentOperation operation) override {
    Notes.emplace_back(Id(component), operation);
  }

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

TEST(ComponentTest, OwnerDestroysItsComponentsLastFirst) {
  std::vector<std::string> log;
  auto* owner = new TProbe(nullptr, "owner", &log);
  auto* a = new TProbe(owner, "a", &log);
  auto* b = new TProbe(owner, "b", &log);
  // No pointer is kept, because the owner frees this one.
  new TProbe(owner, "c", &log);
  EXPECT_EQ(owner->ComponentCount(), 3);
  EXPECT_EQ(a->Owner(), owner);
  // One opInsert for each of a, b and c, so the note at index 1 is the one for b.
  ASSERT_EQ(owner->Notes.size(), 3u);
  // Taken before the delete so that the later opRemove note can be matched.
  const uintptr_t bId = Id(b);
  EXPECT_EQ(owner->Notes[1], std::make_pair(bId, opInsert));

  // One destroyed early leaves the owner's list and tells the owner.
  delete b;
  EXPECT_EQ(owner->ComponentCount(), 2);
  EXPECT_EQ(owner->Notes.back(), std::make_pair(bId, opRemove));

  delete owner;
  // b went early, then the owner's own entry, then the remaining c and a in reverse order of
  // insertion.
  EXPECT_EQ(log, (std::vector<std::string>{"~b", "~owner", "~c", "~a"}));
}

TEST(ComponentTest, InsertMovesAComponentBetweenOwnersAndRemoveHandsItOver) {
  std::vector<std::string> log;
  TProbe first(nullptr, "first", &log), second(nullptr, "second", &log);
  auto* child = new TProbe(&first, "child", &log);
  // The move takes the child off the first owner's list, so that only one owner would free it.
  second.InsertComponent(child);
  EXPECT_EQ(first.ComponentCount(), 0);
  EXPECT_EQ(child->Owner(), &second);
  second.RemoveComponent(child);
  // Without an owner nobody else frees the child, so the test deletes it.
  EXPECT_EQ(child->Owner(), nullptr);
  EXPECT_EQ(second.ComponentCount(), 0);
  delete child;
  EXPECT_EQ(log, (std::vector<std::string>{"~child"}));
}

TEST(ComponentTest, FreeNotificationTellsTheOtherSideOnceAndCanBeRemoved) {
  std::vector<std::string> log;
  TProbe watcher(nullptr, "watcher", &log);
  auto* a = new TProbe(nullptr, "a", &log);
  auto* b = new TProbe(nullptr, "b", &log);
  a->FreeNotification(&watcher);
  a->FreeNotification(&watcher);  // linked once
  b->FreeNotification(&watcher);
  b->RemoveFreeNotification(&watcher);
  const uintptr_t aId = Id(a);
  delete a;
  delete b;
  // One note in all: the doubled link to a counts once, and the link to b was removed before b
  // went.
  ASSERT_EQ(watcher.Notes.size(), 1u);
  EXPECT_EQ(watcher.Notes[0], std::make_pair(aId, opRemove));

  // The link is both ways: the watcher going first tells the watched one.
  auto* w2 = new TProbe(nullptr, "w2", &log);
  TProbe watched(nullptr, "watched", &log);
  watched.FreeNotification(w2);
  delete w2;
  ASSERT_EQ(watched.Notes.size(), 1u);
  EXPECT_EQ(watched.Notes[0].second, opRemove);
}

// --- Signals -----------------------------------------------------------------------

// A handler object that records its calls in a shared log.
class TListener : public TObject {
 public:
  TListener(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}

  // The call is logged before the action runs, so it is on record even when the action throws or
  // changes the signal's list.
  void OnSignal(TObject* sender, intptr_t param) {
    log_->push_back(name_);
    lastSender = sender;
    lastParam = param;
    if (action) action();
  }
  // Leaves lastSender and lastParam alone and adds a suffix, so the log tells the two methods
  // apart.
  void OnOther(TObject*, intptr_t) { log_->push_back(name_ + "/other"); }

  // Each call builds a new handler, but handlers with the same object and method count as equal,
  // so a.H() can be used to connect, look up and disconnect.
  TSignalHandler H() { return SignalMethod<&TListener::OnSignal>(this); }

  std::function<void()> action;
  TObject* lastSender = nullptr;
  // Starts at -1 so that a delivered 0 differs from no call at all.
  intptr_t lastParam = -1;

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

class SignalTest : public ::testing::Test {
 protected:
  // Declared before the listeners because they keep its address; members are destroyed in reverse
  // order, so it also outlives them.
  std::vector<std::string> log;
  TListener a{"A", &log}, b{"B", &log}, c{"C", &log}, d{"D", &log};
};

TEST_F(SignalTest, HandlersRunFromTheLastConnectedToTheFirst) {
  TSignal signal;
  signal.Connect(a.H());
  signal.Connect(b.H());
  signal.Connect(c.H());
  signal.Fire(7);
  EXPECT_EQ(log, (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_EQ(a.lastParam, 7);
}

TEST_F(SignalTest, LockCollectsFiresIntoOneCallAtTheLastUnlock) {
  // One row gives the number of locks, whether the unlocks drop the pending fires, and the log
  // expected after the first and after the last unlock.
  struct Case {
    int locks;
    bool drop;
    std::vector<std::string> afterFirstUnlock, afterAll;
  };
  const Case cases[] = {
      {1, false, {"B", "A"}, {"B", "A"}},
      {1, true, {}, {}},
      {2, false, {}, {"B", "A"}},
  };
  for (const Case& k : cases) {
    log.clear();
    // A new signal for each row, so no lock or fired mark carries over.
    TSignal signal;
    signal.Connect(a.H());
    signal.Connect(b.H());
    for (int i = 0; i < k.locks; ++i) signal.Lock();
    signal.Fire(0);
    // The second fire while locked adds no second call: with one lock the log is B, A and not B,
    // A, B, A.
    signal.Fire(0);
    EXPECT_TRUE(signal.IsFired());
    EXPECT_TRUE(log.empty());
    // With two locks this unlock sends nothing yet; the loop below releases the rest.
    signal.Unlock(k.drop);
    EXPECT_EQ(log, k.afterFirstUnlock) << k.locks << k.drop;
    for (int i = 1; i < k.locks; ++i) signal.Unlock(k.drop);
    EXPECT_EQ(log, k.afterAll) << k.locks << k.drop;
    EXPECT_FALSE(signal.IsLocked());
    EXPECT_FALSE(signal.IsFired());
  }
}

TEST_F(SignalTest, RefusalsAndTheirMessages) {
  TSignal signal;
  signal.Connect(a.H());
  EXPECT_EQ(ErrorOf([&] { signal.Connect(a.H()); }), "Повторное соединение сигнала к методу"_cp);
  // Another method of the same object, or the same method of another object, is another
  // handler.
  signal.Connect(SignalMethod<&TListener::OnOther>(&a));
  signal.Connect(b.H());
  // The refused duplicate is not counted: two methods of a and one of b make 3.
  EXPECT_EQ(signal.HandlerCount(), 3);

  signal.Lock();
  // Gathered fires end in a single call that could not carry several parameters. A nonzero
  // parameter is therefore refused while locked, and the signal is not marked as fired.
  EXPECT_EQ(ErrorOf([&] { signal.Fire(1); }), "Передача параметра при заблокированном сигнале"_cp);
  EXPECT_FALSE(signal.IsFired());
  signal.Unlock(false);
  EXPECT_TRUE(log.empty());
  // Unlocking an unlocked signal leaves it unlocked.
  signal.Unlock(false);
  // The extra unlock must not push the lock count below zero, or this lock would only bring it
  // back to zero and the signal would count as unlocked.
  signal.Lock();
  EXPECT_TRUE(signal.IsLocked());
}

TEST_F(SignalTest, SendFiltersByObjectAndDefaultsTheSenderToTheOwner) {
  TComponent owner;
  auto* signal = new TSignal(&owner);
  EXPECT_EQ(signal->DefaultSender(), &owner);
  signal->Connect(a.H());
  signal->Connect(SignalMethod<&TListener::OnOther>(&b));
  signal->Connect(b.H());
  // The second argument limits the sending to handlers of b, again last connected first. The null
  // sender is replaced by the signal's owner.
  signal->Send(nullptr, &b, 3);
  EXPECT_EQ(log, (std::vector<std::string>{"B", "B/other"}));
  EXPECT_EQ(b.lastSender, &owner);
  // A null filter reaches all handlers, and a given sender is passed on unchanged.
  signal->Send(&c, nullptr, 0);
  EXPECT_EQ(a.lastSender, &c);

  // Removes both methods of b in one call.
  signal->DisconnectObject(&b);
  EXPECT_FALSE(signal->IsConnected(b.H()));
  EXPECT_TRUE(signal->IsConnected(a.H()));
  signal->Disconnect(a.H());
  EXPECT_FALSE(signal->HasHandlers());
  // The owner frees the signal.
}

TEST_F(SignalTest, HandlersMayChangeTheListWhileItIsSent) {
  TSignal signal;
  // D runs first and disconnects B (not called) and itself.
  signal.Connect(a.H());
  signal.Connect(b.H());
  signal.Connect(c.H());
  signal.Connect(d.H());
  // The list is A, B, C, D. D runs first and removes B before its turn, so only C and A follow.
  d.action = [&] {
    signal.Disconnect(b.H());
    signal.Disconnect(d.H());
  };
  signal.Fire();
  EXPECT_EQ(log, (std::vector<std::string>{"D", "C", "A"}));

  // C disconnects A and itself, which moves B (called) down below C's place: nobody is
  // called twice.
  log.clear();
  d.action = nullptr;
  signal.Connect(b.H());
  signal.Connect(d.H());  // A, C, B, D
  // Runs after D and B have been called. Removing A and C moves B from index 2 to index 0, where a
  // walk by index alone would meet it a second time.
  c.action = [&] {
    signal.Disconnect(a.H());
    signal.Disconnect(c.H());
  };
  signal.Fire();
  EXPECT_EQ(log, (std::vector<std::string>{"D", "B", "C"}));

  // A handler connected while sending is not called this time.
  log.clear();
  c.action = nullptr;
  // The list is now B, D. While B runs, A is added at the end, which this sending has already
  // passed; the next one starts with A.
  b.action = [&] {
    if (!signal.IsConnected(a.H())) signal.Connect(a.H());
  };
  signal.Fire();
  EXPECT_EQ(log, (std::vector<std::string>{"D", "B"}));
  log.clear();
  b.action = nullptr;
  signal.Fire();
  EXPECT_EQ(log, (std::vector<std::string>{"A", "D", "B"}));
}

TEST_F(SignalTest, AHandlersErrorStopsTheSendingAndKeepsTheFiredMark) {
  TSignal signal;
  signal.Connect(a.H());
  signal.Connect(b.H());
  b.action = [] { RaiseError("boom"); };
  // The lock makes Fire only set the mark, so the sending, and with it the error, happens inside
  // Unlock.
  signal.Lock();
  signal.Fire(0);
  EXPECT_EQ(ErrorOf([&] { signal.Unlock(false); }), "boom");
  // B runs first and raises, so A is not reached.
  EXPECT_EQ(log, (std::vector<std::string>{"B"}));
  EXPECT_TRUE(signal.IsFired());
  b.action = nullptr;
  // The lock was already released in spite of the error, so this fire is sent at once, and
  // completing it clears the mark.
  signal.Fire(0);
  EXPECT_FALSE(signal.IsFired());
}

// --- Connections -------------------------------------------------------------------

TEST_F(SignalTest, ConnectionsBelongToOneObjectAndDropEverythingAtTheEnd) {
  TSignal s1, s2;
  // On the heap because it has to go while the connections still remember it.
  auto* early = new TSignal();
  {
    // The target a is not a component and cannot own the connections, so the test holds them
    // itself.
    std::unique_ptr<TSignalConnections> conn(TSignalConnections::CreateFor(&a));
    EXPECT_EQ(conn->Target(), &a);
    EXPECT_EQ(conn->Owner(), nullptr);
    // The result is the signal's index in the remembered list. A second handler on s1 gives 0
    // again, and early becomes 2.
    EXPECT_EQ(conn->Connect(s1, a.H()), 0);
    EXPECT_EQ(conn->Connect(s2, a.H()), 1);
    EXPECT_EQ(conn->Connect(s1, SignalMethod<&TListener::OnOther>(&a)), 0);
    EXPECT_EQ(conn->Connect(*early, a.H()), 2);
    // The foreign handler is refused before anything is connected, so s2 stays without it.
    EXPECT_EQ(ErrorOf([&] { conn->Connect(s2, b.H()); }), "Подставлен метод стороннего класса"_cp);
    EXPECT_FALSE(s2.IsConnected(b.H()));
    s1.Connect(b.H());  // not through the connections

    // A remembered signal that goes is forgotten.
    delete early;
    EXPECT_EQ(conn->SignalCount(), 2);

    // Removes just this method; s1 keeps a.H() and the directly connected b.H(), which makes 2.
    conn->DisconnectHandler(SignalMethod<&TListener::OnOther>(&a));
    EXPECT_TRUE(s1.IsConnected(a.H()));
    EXPECT_EQ(s1.HandlerCount(), 2);
    conn->Disconnect(s2);
    EXPECT_FALSE(s2.HasHandlers());
  }
  // The end of the connections removes what was connected through them and leaves b.H(), which was
  // not.
  EXPECT_FALSE(s1.IsConnected(a.H()));
  EXPECT_TRUE(s1.IsConnected(b.H()));
}

TEST_F(SignalTest, ConnectionsOfAComponentBelongToIt) {
  TSignal signal;
  auto* owner = new TComponent();
  // The target is a component and becomes the owner, so conn must not be deleted separately.
  TSignalConnections* conn = TSignalConnections::CreateFor(owner);
  EXPECT_EQ(conn->Owner(), owner);
  EXPECT_EQ(conn->Target(), owner);
  // A target given at creation refuses the methods of any other object.
  EXPECT_EQ(ErrorOf([&] { conn->Connect(signal, a.H()); }),
            "Подставлен метод стороннего класса"_cp);

  // Without a target the first handler sets it.
  auto* loose = new TSignalConnections();
  loose->Connect(signal, c.H());
  EXPECT_EQ(loose->Target(), &c);
  delete loose;
  EXPECT_FALSE(signal.HasHandlers());
  delete owner;  // frees conn
}

// --- Holders -----------------------------------------------------------------------

// Counts its destructions.
class TCounted : public TObject {
 public:
  // The counter is borrowed and must outlive the object, because the destructor increments it.
  explicit TCounted(int* deaths) : deaths_(deaths) {}
  ~TCounted() override { ++*deaths_; }

 private:
  int* deaths_;
};

TEST_F(SignalTest, MetaObjAnnouncesReplacementAndFreesWhatItOwns) {
  int deaths = 0;
  auto* meta = new TMetaObj(new TCounted(&deaths), true);
  meta->Changed().Connect(a.H());
  auto* second = new TCounted(&deaths);
  // Frees the first object and fires once, with the holder's own address as the parameter.
  meta->SetObject(second);
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(a.lastParam, reinterpret_cast<intptr_t>(meta));
  // Setting the same object frees nothing but still fires, which makes the log 2 long.
  meta->SetObject(second);  // the same object is kept
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(log.size(), 2u);

  // Hands the object over without freeing it or firing; until it is set again, the test is
  // responsible for it.
  EXPECT_EQ(meta->Extract(), second);
  EXPECT_EQ(meta->Obj(), nullptr);
  EXPECT_EQ(log.size(), 2u);
  meta->SetObject(second);
  delete meta;  // frees the owned object and fires once more
  EXPECT_EQ(deaths, 2);
  EXPECT_EQ(log.size(), 4u);

  int kept = 0;
  // On the stack, so a holder that does not own it must not delete it.
  TCounted notOwned(&kept);
  { TMetaObj borrowed(&notOwned, false); }
  EXPECT_EQ(kept, 0);
}

TEST_F(SignalTest, MetaObjectRefOwnsItsHolderOrRefusesToExtract) {
  int deaths = 0;
  {
    auto ref = TMetaObjectRef::CreateNew(new TCounted(&deaths), true, true);
    ref->SetMeta(new TMetaObj(nullptr, true));  // frees the first holder and its object
    EXPECT_EQ(deaths, 1);
  }
  auto* obj = new TCounted(&deaths);
  auto* meta = new TMetaObj(obj, true);
  {
    // Leaves meta alive at the end of the block, since it is used again below, and refuses to give
    // away an object it does not own.
    TMetaObjectRef borrowing(meta, false);
    EXPECT_EQ(ErrorOf([&] { borrowing.ExtractObject(); }), "ссылка не владеет указателем"_cp);
  }
  TMetaObjectRef owning(meta, true);
  // The object passes to the caller, who deletes it below, while the emptied holder still belongs
  // to the reference.
  EXPECT_EQ(owning.ExtractObject(), obj);
  EXPECT_EQ(meta->Obj(), nullptr);
  delete obj;
  EXPECT_EQ(deaths, 2);
  // Without a holder there is nothing to extract, and the result is null instead of an error.
  TMetaObjectRef empty(nullptr, true);
  EXPECT_EQ(empty.ExtractObject(), nullptr);
}

TEST(SharedObjTest, TheLastHolderFreesTheObject) {
  int deaths = 0;
  auto first = std::make_unique<TSharedObj>(new TCounted(&deaths));
  auto second = TSharedObj::CreateShared(*first);
  EXPECT_EQ(second->GetObj(), first->GetObj());
  EXPECT_EQ(first->ShareCount(), 2);
  first.reset();
  // One of two holders is gone, so the count falls to 1 and the object lives on.
  EXPECT_EQ(deaths, 0);
  EXPECT_NE(second->GetObj(), nullptr);
  // Sharing from itself keeps the object; a holder with a block refuses another object.
  second->ShareFrom(*second);
  // Releasing before sharing would have dropped the last count and freed the object.
  EXPECT_EQ(second->ShareCount(), 1);
  int spare = 0;
  TCounted other(&spare);
  // other is on the stack, so the refusal also matters for ownership: a holder that took it over
  // would delete it.
  EXPECT_EQ(ErrorOfClass<Exception>([&] { second->SetObj(&other); }),
            "Нельзя присвоить новый объект т.к. старый еще используется"_cp);
  second.reset();
  EXPECT_EQ(deaths, 1);

  // A released holder takes a new object; sharing from an empty holder leaves none.
  TSharedObj holder(nullptr);
  holder.Release();
  holder.SetObj(new TCounted(&deaths));
  auto empty = TSharedObj::CreateShared(holder);
  empty->Release();
  auto none = TSharedObj::CreateShared(*empty);
  EXPECT_EQ(none->GetObj(), nullptr);
  EXPECT_EQ(RefObjOf(none.get()), nullptr);
  EXPECT_EQ(RefObjOf(nullptr), nullptr);
  // The new object is still held by holder, so the count stays at 1 until the scope ends.
  EXPECT_EQ(deaths, 1);
}

TEST(SharedObjTest, HoldersOnManyThreadsFreeTheObjectExactlyOnce) {
  int deaths = 0;
  auto root = std::make_unique<TSharedObj>(new TCounted(&deaths));
  std::vector<std::thread> threads;
  // 8 threads make 20000 short-lived holders each, 160000 in all, while root keeps its own share
  // so the count cannot reach zero early.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&root] {
      for (int i = 0; i < 20000; ++i) TSharedObj::CreateShared(*root);
    });
  // All threads must be finished before the count and the plain int are read.
  for (auto& t : threads) t.join();
  EXPECT_EQ(root->ShareCount(), 1);
  EXPECT_EQ(deaths, 0);
  root.reset();
  EXPECT_EQ(deaths, 1);
}

TEST(RefObjTest, APlainReferenceFreesNothing) {
  int deaths = 0;
  TCounted obj(&deaths);
  {
    TRefObj ref(&obj);
    EXPECT_EQ(RefObjOf(&ref), &obj);
    // Clearing the reference leaves the object alone; the stack object ends by itself after the
    // last check.
    ref.SetObj(nullptr);
    EXPECT_EQ(ref.GetObj(), nullptr);
  }
  EXPECT_EQ(deaths, 0);
}

TEST(SimpleStatisticTest, KeepsASortedListAndReplacesIt) {
  TSimpleStatistic stat;
  stat.List()->Add("b");
  stat.List()->Add("a");
  // b was added first, yet a is at index 0, because the list sorts on insertion.
  EXPECT_EQ((*stat.List())[0], "a");
  // The statistic takes over the new list, and the earlier entries go with the old one.
  stat.SetList(std::make_unique<TStringList>());
  EXPECT_EQ(stat.List()->Count(), 0);
}

// --- Per-thread slots --------------------------------------------------------------

TEST(SessionSlotTest, EveryThreadHasItsOwnSlot) {
  int dummy = 0;
  // Only an address to compare; the test does not read through it.
  auto* context = reinterpret_cast<TSessionContext*>(&dummy);
  SetCurrentSessionContext(context);
  EXPECT_TRUE(HasSessionContext());
  // Both results start as the opposite of what is expected, so the check passes only if the thread
  // has written them.
  TSessionContext* seen = context;
  bool has = true;
  std::thread([&] {
    seen = CurrentSessionContext();
    has = HasSessionContext();
  }).join();
  EXPECT_EQ(seen, nullptr);
  EXPECT_FALSE(has);
  // The other thread's empty slot has not changed this thread's.
  EXPECT_EQ(CurrentSessionContext(), context);
  // The slot belongs to the thread, not to the test, and would otherwise keep the address of dummy
  // after it is gone.
  SetCurrentSessionContext(nullptr);
  EXPECT_FALSE(HasSessionContext());
}

}  // namespace
}  // namespace zn
