// The list of a server list source over a model the meta constructor built: the root's
// list of every object of the class reached without any link, the sorted variant the
// constructor made found by its key, built when the store has not built it yet, and a
// build that fails (the fixture is in SrvListModelFixture.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/storage/StoragePoints.h"
#include "session/datasource/SC_DSBase.h"
#include "session/datasource/SC_DSColumns.h"
#include "session/datasource/SC_DSLinks.h"
#include "session/datasource/SC_SrvList.h"
#include "session/datasource/SC_SrvListCursor.h"
#include "session/datasource/tests/SrvListModelFixture.h"

namespace zn {
namespace {

// The tests open the list of a server list source over objects made with the numbers 30, 10 and
// 20, out of order so that arrival order and sorted order can be told apart. Opening settles which
// link, list and key the source uses, and the tests read these back from both the list and the
// source. When the sorted variant is unbuilt, opening only queues a build, and a separate run of
// the queue does the work between a begin and a commit or rollback. Each body runs inside the
// fixture's Modify, and the helpers read an open list by moving its position, leaving it on the
// last element.
class SrvListModelTest : public test::SrvListModelTest {
 protected:
  // The keys of the list, in list order.
  static std::vector<long double> Keys(TListVal& list) {
    std::vector<long double> keys;
    for (int32_t i = 0; i < list.Count(); ++i) {
      list.SetPosition(i);
      keys.push_back(list.GetKeyAtom()->GetAsFloat());
    }
    return keys;
  }
  // The numbers of the objects in the list, in list order.
  static std::vector<long double> Numbers(TListVal& list, const TAttr& n) {
    // The number comes from the object each element refers to, not from the element's key, so this
    // also works for a list without a key and shows whether a sorted element points at the right
    // object. The cast relies on the value atoms being data addresses.
    std::vector<long double> numbers;
    for (int32_t i = 0; i < list.Count(); ++i) {
      list.SetPosition(i);
      const uint32_t ido = static_cast<TAtomDataAddr*>(list.GetValueAtom())->GetIdo();
      std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(ido);
      std::unique_ptr<TCustomVal> value = object->GetAttrVal(n.IDA, 0);
      numbers.push_back(AtomCopyOf(value.get())->GetAsFloat());
    }
    return numbers;
  }
};

TEST_F(SrvListModelTest, WithoutLinksTheListIsEveryObjectUnderTheRootThroughTheLinkMade) {
  // A failed ASSERT inside the lambda leaves only the lambda, so nothing that depends on it may
  // follow the Modify call.
  Modify([&] {
    MakeThings({30, 10, 20});
    ASSERT_TRUE(source_->MasterLinks().empty());
    TSrvList& list = source_->List();
    list.OpenList(false);
    ASSERT_EQ(source_->MasterLinks().size(), 1u);
    TDSLink* made = source_->MasterLinks()[0];
    EXPECT_EQ(source_->GetActiveLink(), made);
    // The stored number counts from one: the link at index 0 of MasterLinks is written as 1.
    EXPECT_EQ(source_->Tree().ReadInt(kDSNodeActiveLink), 1) << "node 14 names the link";
    EXPECT_EQ(list.ListLink(), made);
    ASSERT_NE(made->GetMasterRefAddr(), nullptr);
    EXPECT_EQ(made->GetMasterRefAddr()->IDT, root_->IDT);
    EXPECT_EQ(made->GetMasterRefAddr()->IDA, list_->IDA);
    ASSERT_NE(made->GetSlaveRefAddr(), nullptr);
    EXPECT_EQ(made->GetSlaveRefAddr()->IDA, holder_->IDA);
    ASSERT_NE(list.OwnerObject(), nullptr);
    EXPECT_EQ(const_cast<TOMDObjAddr*>(list.OwnerObject())->GetDataAddr().GetIdo(),
              kRootObjectIdo);
    ASSERT_NE(list.List(), nullptr);
    EXPECT_EQ(Numbers(*list.List(), *n_), (std::vector<long double>{30, 10, 20}))
        << "the base list in the order the objects came";
    list.CloseList();
    // A second opening finds the same link and makes no other.
    list.ResetList();
    list.OpenList(false);
    EXPECT_EQ(source_->MasterLinks().size(), 1u);
    list.CloseList();
  });
}

TEST_F(SrvListModelTest, TheSortingOfTheKeyIsTheSortedVariantTheConstructorMade) {
  Modify([&] {
    MakeThings({30, 10, 20});
    // In the rows 0 stands for an absent attribute. A listIda of 0 marks a case where opening must
    // throw, and only then is the error text compared.
    struct TCase {
      const char* name;
      int32_t sortingIda;  // 0: no default sorting
      int32_t filterIda;   // 0: no filtering key
      int32_t listIda;     // 0: refused
      int32_t keyIda;
      std::string error;
    };
    const TCase cases[] = {
        {"no sorting: the base list keyed by nothing", 0, 0, list_->IDA, 0, ""},
        {"sorted by N: the sorted variant keyed by N", n_->IDA, 0, sorted_->IDA, n_->IDA, ""},
        {"sorted by the name: none made, the base list", name_->IDA, 0, list_->IDA, 0, ""},
        {"a filtering key without a filtered variant", 0, n_->IDA, 0, 0,
         Format("Не удалось получить список с заданным фильтром по \"%s\""_cp,
                {n_->GetFullName()})},
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.name);
      // Each case gets a fresh source, so the link, sorting and key settled by one opening cannot
      // influence the next case.
      auto source = std::make_unique<test::TListSource>(*global_);
      source->SetClassAddr(std::make_unique<TOMTypeAddr>(type_->IDT));
      source->SetIsList(true);
      if (c.sortingIda != 0)
        source->SetDefSortingAttrAddr(std::make_unique<TOMAttrAddr>(type_->IDT, 0, c.sortingIda));
      if (c.filterIda != 0) {
        source->Sorting = std::make_unique<TDSSortingProps>();
        source->Sorting->SetFilterKeyAttr(std::make_unique<TOMAttrAddr>(type_->IDT, 0, c.filterIda));
      }
      TSrvList& list = source->List();
      if (c.listIda == 0) {
        EXPECT_EQ(test::ErrorOfClass<Exception>([&] { list.OpenList(false); }), c.error);
        EXPECT_EQ(list.ListPath(), nullptr) << "nothing of the list source is kept";
        continue;
      }
      list.OpenList(false);
      ASSERT_NE(list.ListPath(), nullptr);
      EXPECT_EQ(list.ListPath()->GetLastAttr(), c.listIda);
      // A missing key is mapped to 0 to match the table; sorting by the name therefore expects 0,
      // because the base list is used.
      EXPECT_EQ(list.KeyAttr() != nullptr ? list.KeyAttr()->IDA : 0, c.keyIda);
      // The list also hands its key to the source, so the two must agree, including when there is
      // none.
      EXPECT_EQ(source->KeyAttr != nullptr ? source->KeyAttr->IDA : 0, c.keyIda);
      list.CloseList();
    }
  });
}

TEST_F(SrvListModelTest, ASortedVariantNotBuiltYetIsBuiltAtTheNextBuild) {
  Modify([&] {
    MakeThings({30, 10, 20});
    SetSortedUnbuilt();
    // Sorting by N selects the sorted variant, the one just marked as unbuilt; the base list would
    // need no build.
    source_->SetDefSortingAttrAddr(std::make_unique<TOMAttrAddr>(type_->IDT, 0, n_->IDA));
    TSrvList& list = source_->List();
    list.OpenList(false);
    EXPECT_EQ(list.List()->Count(), 0) << "not built yet";
    // Opening does not build: the list reads as empty although three objects exist, and one build
    // waits. The requery is already counted here, before the queue runs.
    EXPECT_EQ(list.QueuedBuildCount(), 1);
    EXPECT_EQ(source_->Requeries, 1) << "the source is re-queried after the build";
    list.CloseList();
    std::vector<std::string> steps;
    // The hook gets (true, false) at the begin and (false, commit) at the end, so its second
    // argument matters only when the first is false.
    source_->OnModify = [&](bool begin, bool commit) {
      steps.push_back(begin ? "begin" : (commit ? "commit" : "rollback"));
    };
    list.RunQueuedBuilds();
    EXPECT_EQ(steps, (std::vector<std::string>{"begin", "commit"}));
    EXPECT_EQ(list.QueuedBuildCount(), 0);
    list.OpenList(false);
    // Keys and objects are compared separately, since keys in the right order could still be
    // paired with the wrong objects.
    EXPECT_EQ(Keys(*list.List()), (std::vector<long double>{10, 20, 30}));
    EXPECT_EQ(Numbers(*list.List(), *n_), (std::vector<long double>{10, 20, 30}))
        << "each element holds its object";
    EXPECT_EQ(list.QueuedBuildCount(), 0) << "a built variant is not queued again";
    // Still 1 from the first opening: neither the build nor the second opening asked for another
    // requery.
    EXPECT_EQ(source_->Requeries, 1);
    list.CloseList();
  });
}

TEST_F(SrvListModelTest, AFailingBuildIsReportedRolledBackAndKeptInTheQueue) {
  Modify([&] {
    MakeThings({30, 10});
    // An element whose object the store does not hold: its key cannot be read.
    AddToBaseList(999999);
    SetSortedUnbuilt();
    // The sorted variant needs N of every element as its key, so the element 999999 makes its
    // build fail.
    source_->SetDefSortingAttrAddr(std::make_unique<TOMAttrAddr>(type_->IDT, 0, n_->IDA));
    TSrvList& list = source_->List();
    list.OpenList(false);
    list.CloseList();
    ASSERT_EQ(list.QueuedBuildCount(), 1);
    std::vector<std::string> steps;
    source_->OnModify = [&](bool begin, bool commit) {
      steps.push_back(begin ? "begin" : (commit ? "commit" : "rollback"));
    };
    // The caller sees only a general message; the cause is looked for in the log below.
    EXPECT_EQ(test::ErrorOfClass<Exception>([&] { list.RunQueuedBuilds(); }),
              "Список не удалось построить"_cp);
    EXPECT_EQ(steps, (std::vector<std::string>{"begin", "rollback"}));
    // Unlike a successful run, which empties the queue, a failed one leaves the entry in place.
    EXPECT_EQ(list.QueuedBuildCount(), 1);
    const std::vector<std::string> lines = LogLines("SC_ServerDS");
    // Both texts must stand in the same line, so that the logged object number belongs to this
    // failure.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("RunQueuedBuilds") != std::string::npos &&
             line.find("999999") != std::string::npos;
    })) << "the engine's reason is logged";
  });
}

}  // namespace
}  // namespace zn
