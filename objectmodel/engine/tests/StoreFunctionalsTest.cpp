// Store functionals beyond the standard store's elements: dynamic values with their
// cache and open parameters, and pending elements, which refer to modifiers through the
// session's table and never reach the store.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/storage/omStoreFunctional.h"
#include "objectmodel/engine/tests/ValueFixture.h"

namespace zn::test {
namespace {

using StoreFunctionalsTest = ValueTest;

// The wave asks every target whether its store stores and whether it computes: only the
// standard store stores, only the dynamic one computes.
TEST_F(StoreFunctionalsTest, EachStoreModeAnswersWhetherItStoresAndWhetherItComputes) {
  struct TCase {
    uint8_t Mode;
    bool Stored;
    bool Dynamic;
  };
  for (const TCase& c : {TCase{sf_std, true, false}, TCase{sf_dynamic, false, true},
                         TCase{sf_user, false, false}, TCase{sf_uservars, false, false},
                         TCase{sf_openctx, false, false}}) {
    SCOPED_TRACE(static_cast<int>(c.Mode));
    EXPECT_EQ(StoreByMode(c.Mode).IsStored(), c.Stored);
    EXPECT_EQ(StoreByMode(c.Mode).IsDynamic(), c.Dynamic);
  }
}

TEST_F(StoreFunctionalsTest, ACacheableDynamicValueIsComputedOncePerState) {
  Engine().BeginModify(0, false, 0.0);
  NewObject(*item_, 10);
  Commit();

  Engine().BeginRead(0, 0);
  {
    std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(10);
    EXPECT_EQ(ValAsFloat(object->GetAttrVal(11, 0).get(), 0), 5);
    EXPECT_EQ(ValAsFloat(TStructValImpl::CreateByIdo(10)->GetAttrVal(11, 0).get(), 0), 5);
    EXPECT_EQ(TCountingCalc::Calls, 1) << "the second read came from the cache";
    EXPECT_EQ(TCountingCalc::LastMode, 1);
    EXPECT_EQ(object->GetAttrVal(17, 0), nullptr) << "no calculation functional";
  }
  Engine().EndRead();
  Engine().BeginRead(0, 0);
  TStructValImpl::CreateByIdo(10)->GetAttrVal(11, 0);
  Engine().EndRead();
  EXPECT_EQ(TCountingCalc::Calls, 1) << "the same state number";

  Engine().BeginModify(0, false, 0.0);
  Commit();
  Engine().BeginRead(0, 0);
  TStructValImpl::CreateByIdo(10)->GetAttrVal(11, 0);
  Engine().EndRead();
  EXPECT_EQ(TCountingCalc::Calls, 2) << "a new state computes again";
}

TEST_F(StoreFunctionalsTest, ThreadsReadingADynamicValueShareTheCacheOfItsObject) {
  Engine().BeginModify(0, false, 0.0);
  NewObject(*item_, 10);
  Commit();
  constexpr int32_t kThreads = 4;
  constexpr int32_t kReads = 50;
  std::atomic<int32_t> wrong{0};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int32_t i = 0; i < kReads; ++i) {
        Engine().BeginRead(0, 0);
        std::unique_ptr<TCustomVal> value = TStructValImpl::CreateByIdo(10)->GetAttrVal(11, 0);
        if (ValAsFloat(value.get(), 0) != 5) ++wrong;
        Engine().EndRead();
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GE(TCountingCalc::Calls.load(), 1);
  EXPECT_LE(TCountingCalc::Calls.load(), kThreads) << "the cache answered the other reads";
}

TEST_F(StoreFunctionalsTest, AConstantSocketOpensItsParameterOnlyForItsElement) {
  Engine().BeginModify(0, false, 0.0);
  {
    std::unique_ptr<TStructValImpl> object = NewObject(*item_, 10);
    EXPECT_EQ(ValAsFloat(object->GetAttrVal(16, 1).get(), -1), 0);
    EXPECT_FALSE(TCountingCalc::SawOpen);
    EXPECT_EQ(ValAsFloat(object->GetAttrVal(16, 2).get(), -1), 7);
    EXPECT_TRUE(TCountingCalc::SawOpen);
    EXPECT_EQ(Context().ValueStack().Count(), 0) << "the parameter was popped again";
    EXPECT_EQ(object->GetAttrVal(13, 0), nullptr) << "no computation open";
  }
  Engine().EndModify(false);
}

TEST_F(StoreFunctionalsTest, APendingElementReadsItsModifierThroughTheSessionsTable) {
  Engine().BeginModify(0, false, 0.0);
  {
    std::unique_ptr<TStructValImpl> object = NewObject(*item_, 10);
    TSingleModifier modifier(nullptr, nullptr, Number(8));
    object->WritePending(6, 0, modifier);
    EXPECT_EQ(object->GetState(6, 0), 3);
    EXPECT_EQ(&object->GetModifier(6, 0), &modifier);
    int32_t size = 0;
    const auto* data = static_cast<const uint8_t*>(object->Point()->ReadRawAt(6, size));
    ASSERT_EQ(size, 4) << "a 4-byte handle, not a pointer";
    EXPECT_EQ(GetI32(data), 1);
    EXPECT_EQ(ValAsFloat(TDataEngineImpl::ReadValue(*object, *item_->Attrs()->GetAttr(6), nullptr,
                                                    nullptr, 0)
                             .get(),
                         0),
              8)
        << "a reader takes the modifier's value";
    EXPECT_EQ(object->GetText().find("/МОДИФИКАТОР"_cp) != std::string::npos, true);

    // A modifier that closed, or a handle the table never gave, is refused clearly.
    Context().PendingModifiers().Forget(modifier);
    EXPECT_EQ(ErrorOf([&] { object->GetModifier(6, 0); }),
              "Ссылка на модификатор не найдена (handle=1)"_cp);
    {
    auto gone = std::make_unique<TSingleModifier>(nullptr, nullptr, Number(9));
    object->WritePending(4, 0, *gone);
    EXPECT_EQ(&object->GetModifier(4, 0), gone.get());
  }
  EXPECT_EQ(ErrorOf([&] { object->GetModifier(4, 0); }),
            "Ссылка на модификатор не найдена (handle=2)"_cp)
      << "a modifier freed takes its handle with it";
  uint8_t stray[4];
    PutI32(stray, 77);
    object->Point()->WriteRawStateAt(3, stray, 4, vsPending);
    EXPECT_EQ(ErrorOf([&] { object->GetModifier(3, 0); }),
              "Ссылка на модификатор не найдена (handle=77)"_cp);
  }
  Engine().EndModify(false);
}

// The table against a plain model of it, over orders of attaching and forgetting: in
// the order the wave closes its points, out of it, a modifier with several handles,
// forgetting twice and forgetting a modifier never attached. After every step each handle
// ever given resolves to its modifier or is refused, and each modifier's count is the
// number of its handles held.
TEST(PendingModifiersTest, HandlesResolveUntilTheirModifierIsForgottenInAnyOrder) {
  struct TCase {
    const char* Name;
    const char* Steps;  // "a+" attaches modifier a (a new handle), "a-" forgets it
  };
  const TCase cases[] = {
      {"closing in reverse", "a+ b+ c+ c- b- a-"},
      {"closing in opening order", "a+ b+ c+ a- b- c-"},
      {"the middle first", "a+ b+ c+ b- c+ a- c-"},
      {"several handles of one", "a+ b+ a+ c+ a+ a- b- c-"},
      {"forgotten twice, never attached", "b- a+ a- a- c- a+ b+ a- b-"},
      {"attached again after forgetting", "a+ a- a+ b+ a- a+ b- a-"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSingleModifier modifiers[3];
    std::vector<int32_t> model;  // the modifier of each handle given (index = handle - 1), -1 forgotten
    TPendingModifiers table;
    std::string steps = c.Steps;
    for (std::size_t at = 0; at < steps.size(); at += 3) {
      const int32_t which = steps[at] - 'a';
      TSingleModifier& modifier = modifiers[which];
      if (steps[at + 1] == '+') {
        EXPECT_EQ(table.Attach(modifier, 7), model.size() + 1) << "handles count up from 1";
        model.push_back(which);
      } else {
        table.Forget(modifier);
        for (int32_t& owner : model)
          if (owner == which) owner = -1;
      }
      std::size_t held = 0;
      for (std::size_t h = 0; h < model.size(); ++h) {
        const uint32_t handle = static_cast<uint32_t>(h + 1);
        if (model[h] < 0) {
          EXPECT_EQ(ErrorOf([&] { table.Resolve(handle); }),
                    "Ссылка на модификатор не найдена (handle="_cp + std::to_string(handle) + ")")
              << "step " << at / 3;
        } else {
          ++held;
          EXPECT_EQ(&table.Resolve(handle), &modifiers[model[h]]) << "step " << at / 3;
        }
      }
      EXPECT_EQ(table.Count(), held);
      for (int32_t m = 0; m < 3; ++m)
        EXPECT_EQ(modifiers[m].PendingHandles(),
                  static_cast<uint32_t>(std::count(model.begin(), model.end(), m)));
    }
    EXPECT_EQ(ErrorOf([&] { table.Resolve(0); }), "Ссылка на модификатор не найдена (handle=0)"_cp);
    EXPECT_EQ(table.Objects().size(), model.empty() ? 0u : 1u);
    for (TSingleModifier& modifier : modifiers) table.Forget(modifier);
    EXPECT_EQ(table.Count(), 0u);
  }
}

// The table against a plain model of it (every handle ever given, with its modifier until
// that is forgotten), checked for every handle after every step of each script: nested
// modifications forgotten from the newest, from the oldest, a modifier with several
// handles among others', forgets of modifiers without handles, and handles given after
// all were forgotten.
TEST_F(StoreFunctionalsTest, ThePendingTableResolvesEveryHandleUntilItsModifierIsForgotten) {
  struct TStep {
    bool attach;  // else forget
    int32_t modifier;
    uint32_t ido;
  };
  struct TScript {
    const char* name;
    std::vector<TStep> steps;
    std::set<uint32_t> objects;
  };
  const std::vector<TScript> scripts = {
      {"nested, forgotten from the newest",
       {{true, 0, 5}, {true, 1, 5}, {true, 2, 6}, {false, 2, 0}, {false, 1, 0}, {false, 0, 0}},
       {5, 6}},
      {"forgotten from the oldest",
       {{true, 0, 5}, {true, 1, 0}, {true, 2, 7}, {false, 0, 0}, {false, 1, 0}, {true, 3, 5},
        {false, 2, 0}, {false, 3, 0}},
       {5, 7}},
      {"a modifier with several handles among others'",
       {{true, 0, 1}, {true, 1, 2}, {true, 0, 1}, {true, 2, 3}, {true, 0, 4}, {false, 1, 0},
        {false, 0, 0}, {true, 1, 2}, {false, 2, 0}, {false, 1, 0}},
       {1, 2, 3, 4}},
      {"a forget without handles, twice, and after all were forgotten",
       {{false, 3, 0}, {true, 0, 0}, {false, 0, 0}, {false, 0, 0}, {true, 1, 9}, {true, 0, 9},
        {false, 3, 0}, {false, 1, 0}, {false, 0, 0}},
       {9}},
  };
  for (const TScript& script : scripts) {
    SCOPED_TRACE(script.name);
    std::vector<std::unique_ptr<TSingleModifier>> modifiers;
    for (int32_t i = 0; i < 4; ++i)
      modifiers.push_back(std::make_unique<TSingleModifier>(nullptr, nullptr, Number(i)));
    TPendingModifiers table;
    EXPECT_FALSE(table.EverUsed());
    std::vector<int32_t> model;  // handle - 1 -> the modifier; -1 once forgotten
    for (const TStep& step : script.steps) {
      if (step.attach) {
        EXPECT_EQ(table.Attach(*modifiers[step.modifier], step.ido), model.size() + 1)
            << "handles count up from 1, never twice";
        model.push_back(step.modifier);
      } else {
        table.Forget(*modifiers[step.modifier]);
        for (int32_t& holder : model)
          if (holder == step.modifier) holder = -1;
      }
      for (uint32_t handle = 0; handle <= model.size() + 1; ++handle) {
        const int32_t holder = handle >= 1 && handle <= model.size() ? model[handle - 1] : -1;
        if (holder >= 0)
          EXPECT_EQ(&table.Resolve(handle), modifiers[holder].get()) << handle;
        else
          EXPECT_EQ(ErrorOf([&] { table.Resolve(handle); }),
                    Format("Ссылка на модификатор не найдена (handle=%d)"_cp,
                           {static_cast<int64_t>(handle)}));
      }
    }
    EXPECT_EQ(table.Objects(), script.objects);
    EXPECT_EQ(table.EverUsed(), !model.empty());
  }
}

// Objects written are noted only once a handle was given, each once however often it is
// written, and whichever was written last.
TEST_F(StoreFunctionalsTest, ThePendingTableNotesTheObjectsWrittenOnceItWasUsed) {
  TSingleModifier modifier(nullptr, nullptr, Number(1));
  TPendingModifiers table;
  table.NoteObject(4);
  EXPECT_TRUE(table.Objects().empty());
  table.Attach(modifier, 0);
  for (uint32_t ido : {4u, 4u, 8u, 4u, 0u, 8u, 3u}) table.NoteObject(ido);
  EXPECT_EQ(table.Objects(), (std::set<uint32_t>{3, 4, 8}));
  table = TPendingModifiers();
  table.Attach(modifier, 0);
  table.NoteObject(3);
  EXPECT_EQ(table.Objects(), (std::set<uint32_t>{3})) << "a new table notes anew";
  table.Forget(modifier);
}

TEST_F(StoreFunctionalsTest, ABlockWithAPendingElementIsNeverCommitted) {
  // Left in the object itself.
  Engine().BeginModify(0, false, 0.0);
  TSingleModifier modifier(nullptr, nullptr, Number(8));
  NewObject(*item_, 10)->WritePending(6, 0, modifier);
  auto action = std::make_unique<TTestAction>("record", 30, 1);
  action->Create = true;
  Context().ExecuteAction(*action);
  EXPECT_EQ(ErrorOf([&] { Engine().EndModify(true); }),
            "Применение сессии данных отменено: объект 10 содержит незавершённое значение"_cp);
  EXPECT_EQ(CurrentSessionContext(), nullptr);

  // Copied in from a structure kept in memory.
  Engine().BeginModify(0, false, 0.0);
  {
    std::unique_ptr<TStructValImpl> object = NewObject(*item_, 11);
    std::unique_ptr<TStructValImpl> pos =
        TStructValImpl::CreateEmpty(TAtomDataAddr::CreateIdo(0), pos_);
    pos->WritePending(3, 0, modifier);
    object->WriteValue(10, 0, pos.get());
  }
  Context().ExecuteAction(*action);
  EXPECT_EQ(ErrorOf([&] { Engine().EndModify(true); }),
            "Применение сессии данных отменено: объект 11 содержит незавершённое значение"_cp);

  Engine().BeginRead(0, 0);
  EXPECT_FALSE(Context().IsObjectAlive(10));
  EXPECT_FALSE(Context().IsObjectAlive(11));
  EXPECT_FALSE(Context().IsObjectAlive(30)) << "nothing of the transaction was kept";
  Engine().EndRead();

  // A pending element that got its value commits.
  Engine().BeginModify(0, false, 0.0);
  {
    std::unique_ptr<TStructValImpl> done = NewObject(*item_, 12);
    done->WritePending(6, 0, modifier);
    done->WriteValue(6, 0, Number(8).get());
  }
  Commit();
  Engine().BeginRead(0, 0);
  EXPECT_EQ(ValAsFloat(TStructValImpl::CreateByIdo(12)->GetAttrVal(6, 0).get(), 0), 8);
  Engine().EndRead();
}

// The commit looks at the places written pending, not at the whole object, unless cells may
// have been copied in or moved: then it walks the whole block, and a pending cell that
// moved is found all the same.
TEST_F(StoreFunctionalsTest, APendingCellIsFoundWhereverItWasWrittenCopiedOrMoved) {
  struct TCase {
    const char* Name;
    std::function<void(TStructValImpl& object, TModifier& modifier)> Make;
    bool Whole;    // the commit walks the whole block
    bool Refused;
  };
  const TCase cases[] = {
      {"written pending, then given its value",
       [this](TStructValImpl& object, TModifier& modifier) {
         object.WritePending(6, 0, modifier);
         object.WriteValue(6, 0, Number(8).get());
       },
       false, false},
      {"left pending at its place",
       [](TStructValImpl& object, TModifier& modifier) { object.WritePending(9, 3, modifier); },
       false, true},
      {"moved down by the removal of an element before it",
       [](TStructValImpl& object, TModifier& modifier) {
         object.WritePending(9, 3, modifier);
         object.Point()->Push(9);
         object.Point()->DeleteChildAt(1);
         object.Point()->Pop();
       },
       true, true},
      {"made pending by its state",
       [this](TStructValImpl& object, TModifier& modifier) {
         object.WritePending(6, 0, modifier);
         object.WriteValue(6, 0, Number(8).get());
         object.Point()->SetFillAt(4, 0, vsPending);
       },
       true, true},
      {"copied in with a structure",
       [this](TStructValImpl& object, TModifier& modifier) {
         std::unique_ptr<TStructValImpl> pos =
             TStructValImpl::CreateEmpty(TAtomDataAddr::CreateIdo(0), pos_);
         pos->WritePending(3, 0, modifier);
         object.WriteValue(10, 0, pos.get());
       },
       true, true},
  };
  uint32_t ido = 40;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ++ido;
    Engine().BeginModify(0, false, 0.0);
    TSingleModifier modifier(nullptr, nullptr, Number(8));
    c.Make(*NewObject(*item_, ido), modifier);
    const TPendingModifiers& table = Context().PendingModifiers();
    EXPECT_TRUE(table.Objects().count(ido));
    EXPECT_EQ(table.WalksWholeObject(ido), c.Whole);
    auto action = std::make_unique<TTestAction>("record", 30, 1);
    action->Create = true;
    Context().ExecuteAction(*action);
    if (c.Refused) {
      EXPECT_EQ(ErrorOf([&] { Engine().EndModify(true); }),
                Format("Применение сессии данных отменено: объект %d содержит незавершённое "
                       "значение"_cp,
                       {static_cast<int64_t>(ido)}));
    } else {
      Engine().EndModify(true);
      Engine().BeginRead(0, 0);
      EXPECT_EQ(ValAsFloat(TStructValImpl::CreateByIdo(ido)->GetAttrVal(6, 0).get(), 0), 8);
      Engine().EndRead();
    }
  }
}

}  // namespace
}  // namespace zn::test
