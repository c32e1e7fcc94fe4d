// The list of a server list source over the real transaction engine and memory store: the
// list found through a link to the root object, openings and their nesting, the cursor's
// first place, the refusals, the queued list builds and the object a single-object source
// derives from its links (the fixture is in SrvListTestSupport.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omAttrAddrTexts.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "session/datasource/SC_DSBase.h"
#include "session/datasource/SC_DSColumns.h"
#include "session/datasource/SC_DSFilter.h"
#include "foundation/Signals.h"
#include "session/datasource/SC_SrvList.h"
#include "session/datasource/StrTree.h"
#include "session/datasource/tests/SrvListStoreFixture.h"

namespace zn {
namespace {

using test::TListSource;

// Drives the list of one list source, source_, from opening to closing. Most cases run inside
// Modify, where they create objects, link the source to the root object and only then open the
// list, since an opening needs a link that reaches it. Successful openings are counted and have to
// be matched by closings, because the cursor is placed by the first opening and not by a nested
// one. The queued build is run outside Modify, so that the scope it opens itself can be recorded,
// and sources made with MakeSource(false) cover the single-object behaviour.
class SrvListAccessTest : public test::SrvListStoreTest {};

TEST_F(SrvListAccessTest, TheListOfALinkToTheRootIsEveryObjectOfTheClassInKeyOrder) {
  Modify([&] {
    // The ids come back in creation order, not key order: idos[0] has key 30, idos[1] key 10 and
    // idos[2] key 20. The sorted list is therefore idos[1], idos[2], idos[0].
    const std::vector<uint32_t> idos = MakeThings({30, 10, 20});
    TSrvList& list = source_->List();
    // Without any link, the class's reference to the root type has no inverse in this
    // model: no list can be reached.
    EXPECT_EQ(test::ErrorOfClass<Exception>([&] { list.OpenList(false); }),
              "Не удалось получить список объектов"_cp);
    // An opening that throws is not counted, so it must not be paired with a CloseList.
    EXPECT_EQ(list.OpenCount(), 0);
    // A second master link reaching the root's list is taken and becomes the active link.
    TDSLink* none = source_->CreateLink();
    TDSLink* link = LinkToRoot(*source_);
    // The link that reaches nothing is made active on purpose: the opening has to go past it, find
    // the other link and switch the active link over.
    source_->SetActiveLink(none);
    list.OpenList(false);
    EXPECT_EQ(source_->GetActiveLink(), link);
    EXPECT_EQ(list.ListLink(), link);
    ASSERT_NE(list.List(), nullptr);
    ASSERT_EQ(list.List()->Count(), 3);
    EXPECT_EQ(IdoAt(*list.List(), 0), idos[1]) << "in key order";
    EXPECT_EQ(IdoAt(*list.List(), 2), idos[0]);
    // The natural key of the list is the key, and it goes into the selection.
    ASSERT_NE(list.KeyPath(), nullptr);
    EXPECT_EQ(AtomPathText(*list.KeyPath()), std::to_string(num_->IDA));
    ASSERT_NE(source_->KeyAttr, nullptr);
    EXPECT_EQ(source_->KeyAttr->IDA, num_->IDA);
    // The key is looked up by object, not by cursor position; idos[2] was created with key 20.
    std::unique_ptr<TAtomValue> key = list.GetObjectKey(*TAtomDataAddr::CreateIdo(idos[2]));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetAsFloat(), 20);
    list.CloseList();
    EXPECT_EQ(list.List(), nullptr);
    EXPECT_EQ(list.OwnerValue(), nullptr);
    // A removed link is no longer the list link, and the list is found anew.
    source_->RemoveMasterLink(link);
    EXPECT_EQ(list.ListLink(), nullptr);
    // Only the link without a master reference is left, and it reaches no list, so the opening
    // fails as it did before the root link was added.
    EXPECT_ANY_THROW(list.OpenList(false));
  });
}

TEST_F(SrvListAccessTest, AnOwnerWithoutObjectOpensNoList) {
  Modify([&] {
    MakeThings({1, 2});
    TDSLink* link = source_->CreateLink();
    link->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(super_->IDT, 0, things_->IDA));
    // Id 0 stands for no object: the link names a list attribute but has no owner to read it from.
    link->SetKeptMasterObject(TOMDObjAddr::CreateByID(0));
    source_->SetActiveLink(link);
    TSrvList& list = source_->List();
    list.OpenList(true);
    EXPECT_EQ(list.List(), nullptr);
    // The opening counts although List() is null. Callers must therefore check List() before using
    // it, and still call CloseList.
    EXPECT_EQ(list.OpenCount(), 1);
    list.CloseList();
    EXPECT_EQ(list.OpenCount(), 0);
  });
}

TEST_F(SrvListAccessTest, TheFirstOpeningPutsTheCursorOnTheCurrentObjectOrTheFirstShown) {
  Modify([&] {
    LinkToRoot(*source_);
    // Keys 0 to 4 are created in ascending order, so idos[i] stands at list position i and the
    // expected positions can be read straight from the indexes.
    const std::vector<uint32_t> idos = MakeThings({0, 1, 2, 3, 4});
    const uint32_t unlisted = NewThing();
    struct TCase {
      const char* name;
      int32_t direction;
      uint32_t current;  // 0: none
      int32_t position;
    };
    // With direction -1 the first row shown is the last list position, 4 of 0 to 4. Positions
    // themselves are not mirrored: idos[1] is found at position 1 in the inverted list too.
    const TCase cases[] = {
        {"no current object", 1, 0, 0},
        {"no current object, inverted", -1, 0, 4},
        {"an object not in the list, inverted", -1, unlisted, 4},
        {"the current object", 1, idos[3], 3},
        {"the current object, inverted", -1, idos[1], 1},
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.name);
      TSrvList& list = source_->List();
      list.SetDirection(c.direction);
      // The source is shared by the cases, so the object left by the previous one is cleared
      // first; otherwise a case with current 0 would still have one.
      source_->ClearCurrentObject();
      if (c.current != 0) source_->SetCurrentObject(TOMDObjAddr::CreateByID(c.current));
      list.OpenList(true);
      EXPECT_EQ(list.List()->GetPosition(), c.position);
      EXPECT_EQ(source_->Locks, 0) << "the lock is given back";
      // Brings the opening count back to zero. Without it the next case would be a nested opening,
      // which leaves the cursor where it is.
      list.CloseList();
    }
  });
}

TEST_F(SrvListAccessTest, ACurrentObjectNoLongerListedIsReplacedByANeighbourOfThePreviousWindow) {
  Modify([&] {
    LinkToRoot(*source_);
    const std::vector<uint32_t> idos = MakeThings({0, 1, 2, 3, 4});
    struct TCase {
      const char* name;
      std::vector<uint32_t> rows;  // of the previous window
      int32_t index;               // its current row
      int32_t position;
    };
    const uint32_t gone = NewThing();  // not in the list
    // The current row itself is gone in every case. With index 1, row 2 is tried before row 0: the
    // first case has both and lands on idos[3], position 3. The second has only row 0 left and
    // lands on idos[1], position 1. In the third both neighbours are gone and the search reaches
    // row 3, idos[4]. When no row is listed, the cursor goes to the first object shown, position
    // 0.
    const TCase cases[] = {
        {"the row after first", {idos[1], gone, idos[3]}, 1, 3},
        {"then the row before", {idos[1], gone, gone}, 1, 1},
        {"two rows on", {gone, gone, gone, idos[4]}, 1, 4},
        {"none is listed", {gone, gone}, 0, 0},
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.name);
      source_->Rows.clear();
      for (uint32_t ido : c.rows) source_->Rows.push_back(TOMDObjAddr::CreateByID(ido));
      source_->PreviousIndex = c.index;
      // The current object has to be the unlisted one, as the previous window is consulted only
      // when the current object cannot be found in the list.
      source_->SetCurrentObject(TOMDObjAddr::CreateByID(gone));
      TSrvList& list = source_->List();
      list.OpenList(true);
      EXPECT_EQ(list.List()->GetPosition(), c.position);
      list.CloseList();
    }
  });
}

TEST_F(SrvListAccessTest, ASecondOpeningNeitherMovesTheCursorNorNarrowsAgain) {
  Modify([&] {
    LinkToRoot(*source_);
    MakeThings({0, 1, 2, 3, 4, 5});
    // Both conditions are on the key, so they become a key range. The upper bound is kept as
    // written, 4, although the comparison is strict. The first key in the range is 2, which stands
    // at position 2.
    SetUserFilter(*source_, "%{Num} >= 2 and %{Num} < 4");
    TSrvList& list = source_->List();
    list.OpenList(true);
    ASSERT_TRUE(list.Filters().HasKeyRange());
    EXPECT_EQ(list.Filters().KeyLow(), 2);
    EXPECT_EQ(list.Filters().KeyHigh(), 4);
    EXPECT_EQ(list.List()->GetPosition(), 2) << "into the range";
    // Position 5 lies outside the range 2 to 4, so a second opening that placed the cursor or
    // narrowed again would visibly move it.
    list.List()->SetPosition(5);
    list.OpenList(true);
    EXPECT_EQ(list.OpenCount(), 2);
    EXPECT_EQ(list.List()->GetPosition(), 5);
    list.CloseList();
    list.CloseList();
  });
}

TEST_F(SrvListAccessTest, Refusals) {
  auto single = MakeSource(false);
  auto sorting = std::make_unique<TDSSortingProps>();
  // The filtering key is Text, while the list reached through the root link is ordered by Num; the
  // refusal names the attribute that has no matching list.
  sorting->SetFilterKeyAttr(std::make_unique<TOMAttrAddr>(thing_->IDT, 0, thing_->FindAttr("Text")->IDA));
  struct TCase {
    const char* name;
    std::function<void()> run;
    std::string error;
  };
  // The table only stores the calls; they run later inside Modify, once the link and an object
  // exist. Closing what is not open relies on the count still being zero.
  const TCase cases[] = {
      {"closing what is not open", [&] { source_->List().CloseList(); },
       "Список не был открыт"_cp},
      {"opening a single-object source", [&] { single->List().OpenList(false); },
       "DS должен быть списковым"_cp},
      {"closing a single-object source", [&] { single->List().CloseList(); },
       "DS должен быть списковым"_cp},
      {"resetting a single-object source", [&] { single->List().ResetList(); },
       "DS должен быть списковым"_cp},
      {"a filtering key without a sorted list",
       [&] {
         // The move empties the captured pointer, so this case can run only once, and source_
         // keeps the sorting afterwards. It stands last for that reason: a later opening of
         // source_ would be refused as well.
         source_->Sorting = std::move(sorting);
         source_->List().OpenList(false);
       },
       "Не удалось получить список с заданным фильтром по \"Text\""_cp},
  };
  Modify([&] {
    LinkToRoot(*source_);
    MakeThings({1});
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(test::ErrorOfClass<Exception>(c.run), c.error);
    }
  });
  // The last case fails in the middle of an opening, after the source was linked; neither the
  // count nor the owner may survive that.
  EXPECT_EQ(source_->List().OpenCount(), 0);
  EXPECT_EQ(source_->List().OwnerObject(), nullptr) << "nothing of the list source is kept";
}

// Adds two texts to the description and lets every object pass.
class TTwoExternalFilters : public TObject {
 public:
  void Describe(TObject*, intptr_t param) {
    // The event passes its argument as an integer that holds the address of a string vector. The
    // texts are appended, so entries already in the vector stay.
    auto& texts = *reinterpret_cast<std::vector<std::string>*>(param);
    texts.push_back("a");
    texts.push_back("b");
  }
  void Check(TObject*, intptr_t) {}
};

TEST_F(SrvListAccessTest, TheDescriptionNamesTheListAndItsActiveFilters) {
  TTwoExternalFilters external;
  Modify([&] {
    MakeThings({1, 2, 3});
    LinkToRoot(*source_);
    SetUserFilter(*source_, "%{Num} >= 2");
    TSrvList& list = source_->List();
    list.OnCheckObject().Connect(SignalMethod<&TTwoExternalFilters::Check>(&external));
    list.OnDescribeFilters().Connect(SignalMethod<&TTwoExternalFilters::Describe>(&external));
    TStrTreeWrite tree;
    // Called without an opening: Describe opens the list for itself and closes it again, which the
    // zero count after it confirms.
    list.Describe(tree);
    EXPECT_EQ(list.OpenCount(), 0);
    TStrTreeRead read;
    read.AttachCell(tree.TakeCell());
    std::vector<std::string> entries;
    // Flattens the tree into one sequence: a node becomes its name, or name=value when it has a
    // value, and brackets mark where its children begin and end. Nesting can then be compared as
    // plain strings.
    for (int32_t kind = read.Next(); kind != strEnd; kind = read.Next()) {
      if (kind == strChildrenBegin) entries.push_back("[");
      if (kind == strChildrenEnd) entries.push_back("]");
      if (kind == strNode)
        entries.push_back(read.Value.empty() ? read.Name : read.Name + "=" + read.Value);
    }
    ASSERT_EQ(entries.size(), 13u);
    EXPECT_EQ(entries[0], "List");
    // rfind with start 0 matches only at the beginning, so this tests a prefix and leaves the
    // address text after the equals sign open.
    EXPECT_EQ(entries[2].rfind("Object=", 0), 0u);
    EXPECT_EQ(entries[3].rfind("RefAttrAddr=", 0), 0u);
    EXPECT_EQ(entries[4].rfind("RealListAttrAddr=", 0), 0u);
    const std::vector<std::string> rest(entries.begin() + 5, entries.end());
    // Count is that of the whole list: it stays 3 although the user filter lets only keys 2 and 3
    // pass. The two closing brackets end Filters and List.
    EXPECT_EQ(rest, (std::vector<std::string>{"Count=3", "Filters", "[", "User=%{Num} >= 2",
                                              "External=a", "External=b", "]", "]"}));
  });
}

TEST_F(SrvListAccessTest, FiltersReadTheObjectsAndDynamicFiltersTheirClass) {
  Modify([&] {
    MakeThings({0, 1, 2, 3});
    LinkToRoot(*source_);
    auto dynamic = [&](int32_t idt, const std::string& text) {
      auto filter = std::make_unique<TDSFilter>();
      filter->Global = global_.get();
      filter->SetClassAddr(std::make_unique<TOMTypeAddr>(idt));
      filter->SetText(text);
      return filter;
    };
    struct TCase {
      const char* name;
      std::string user;  // empty: none
      int32_t dynamicIdt;
      std::string dynamic;
      std::vector<int32_t> passing;  // list positions
    };
    // The list holds keys 0 to 3 at positions 0 to 3. In the second case Text drops position 0 and
    // Num drops 0 and 1, leaving 2 and 3. In the third the filter's class is not that of the
    // listed objects, so nothing passes, whatever its text says.
    const TCase cases[] = {
        {"the user filter reads another attribute of each object", "%{Text} <> \"t1\"", 0, "",
         {0, 2, 3}},
        {"a dynamic filter of the class", "", thing_->IDT,
         "%{Text} <> \"t0\" and %{Num} >= 2", {2, 3}},
        {"a dynamic filter of another class rejects every object", "", user_->IDT,
         "%{Password} = \"\"", {}},
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.name);
      source_->SetUserFilterUsed(false);
      if (!c.user.empty()) SetUserFilter(*source_, c.user);
      source_->Dynamic.clear();
      if (c.dynamicIdt != 0) source_->Dynamic.push_back(dynamic(c.dynamicIdt, c.dynamic));
      TSrvList& list = source_->List();
      // The filters were replaced after the previous case had used the list, so what the list
      // remembers of them has to be dropped before it is opened again.
      list.ForgetFilters();
      list.OpenList(false);
      // These filters cannot be decided from the list key alone; the object itself has to be read.
      EXPECT_FALSE(list.Filters().KeyOnly());
      std::vector<int32_t> passing;
      for (int32_t i = 0; i < list.List()->Count(); ++i) {
        // GetValueAtom reads at the cursor, so the position is set before the object's address is
        // built from it.
        list.List()->SetPosition(i);
        std::unique_ptr<TOMDObjAddr> object =
            TOMDObjAddr::CreateByAddr(CloneAsDataAddr(list.List()->GetValueAtom()));
        if (list.Filters().PassesFiltersAt(*object)) passing.push_back(i);
      }
      EXPECT_EQ(passing, c.passing);
      list.CloseList();
    }
  });
}

TEST_F(SrvListAccessTest, AFailingQueuedBuildRollsBackAndKeepsTheQueue) {
  std::vector<std::string> steps;
  // Takes over the source's modify scope: it records each step and passes it on to the engine, so
  // the build runs in a real transaction. The commit flag matters only when begin is false.
  source_->OnModify = [&](bool begin, bool commit) {
    steps.push_back(begin ? "begin" : (commit ? "commit" : "rollback"));
    if (begin) {
      Engine().BeginModify(0, false, 0.0);
    } else {
      Engine().EndModify(commit);
    }
  };
  TSrvList& list = source_->List();
  list.RunQueuedBuilds();
  EXPECT_TRUE(steps.empty()) << "nothing queued, no scope";
  // An attribute the root's type does not have cannot be built.
  list.QueueListBuild(*TAtomDataAddr::CreateIdo(kRootObjectIdo), *MakeAtomPath({200}, {0}));
  EXPECT_ANY_THROW(list.RunQueuedBuilds());
  // The exception reaches the caller only after the scope has been ended with a rollback. The
  // entry is not removed by the failure, so the queue still holds 1.
  EXPECT_EQ(steps, (std::vector<std::string>{"begin", "rollback"}));
  EXPECT_EQ(list.QueuedBuildCount(), 1);
}

}  // namespace
}  // namespace zn

namespace zn {
namespace {

TEST_F(SrvListAccessTest, ASingleObjectSourceDerivesItsObjectFromItsLinks) {
  Modify([&] {
    thing_->FindAttr("Ref")->RefDescr.RefRole = rrBase;
    const uint32_t held = NewThing();
    // The holder's Ref points at held, which is why held is created first. A link by class must
    // yield holder, and a link through Ref must yield held.
    const uint32_t holder = NewThing([&](TStructValImpl& object) {
      object.WriteValue(test::kRef, 0, Ref(held).get());
    });
    auto single = MakeSource(false);
    auto master = MakeSource(false);
    master->SetCurrentObject(TOMDObjAddr::CreateByID(holder));
    // Passing no reference makes a link by class. A given reference is copied because the link
    // takes ownership of the address, while the caller's is a local.
    auto linkTo = [&](TListSource& slave, TListSource& to, const TOMAttrAddr* ref) {
      TDSLink* link = slave.CreateLink();
      if (ref != nullptr) {
        auto copy = std::make_unique<TOMAttrAddr>();
        copy->Assign(*ref);
        link->SetMasterRefAddr(std::move(copy));
      }
      link->SetMaster(&to);
      return link;
    };
    // Returns the id of the first derived object, or 0 when nothing could be derived, and checks
    // on the way that the address carries the type of that object: the root's type for the root,
    // otherwise the things' type.
    auto derived = [&]() -> uint32_t {
      std::vector<std::unique_ptr<TOMDObjAddr>> list = single->List().DeriveObject(true);
      if (list.empty()) return 0;
      EXPECT_EQ(list[0]->ObjTypeId, list[0]->GetDataAddr().GetIdo() == kRootObjectIdo
                                        ? super_->IDT
                                        : thing_->IDT);
      return list[0]->GetDataAddr().GetIdo();
    };
    EXPECT_EQ(derived(), 0u) << "no link, no current object";
    single->SetCurrentObject(TOMDObjAddr::CreateByID(held));
    EXPECT_EQ(single->List().DeriveObject(false).at(0)->GetDataAddr().GetIdo(), held)
        << "without re-deriving, the current object";
    // Clears the object set by hand, so that what follows can come only from the links.
    single->ClearCurrentObject();

    // By class: the master's own object.
    TDSLink* byClass = linkTo(*single, *master, nullptr);
    EXPECT_EQ(derived(), holder);
    single->RemoveMasterLink(byClass);

    // Through the master's single reference; DependModify masters that are each other's
    // master are visited once.
    TOMAttrAddr ref(thing_->IDT, 0, test::kRef);
    linkTo(*single, *master, &ref);
    auto other = MakeSource(false);
    master->SetDependModify(true);
    other->SetDependModify(true);
    // Closes a cycle, master to other and back to master. The walk over the masters has to stop at
    // the one already visited and log it, and the object must still be derived.
    linkTo(*master, *other, nullptr);
    linkTo(*other, *master, nullptr);
    EXPECT_EQ(derived(), held);
    const std::vector<std::string> lines = LogLines("SC_ServerDS");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("встречен повторно") != std::string::npos;
    }));
    // A master reached through them that is creating an object lets nobody derive.
    other->Mode = 2;
    EXPECT_EQ(derived(), 0u);
    other->Mode = 0;

    // The superclass's single source shows the root object.
    auto root = MakeSource(false);
    // No link is made here: the class alone, being the root object's type, determines the result.
    root->SetClassAddr(std::make_unique<TOMTypeAddr>(super_->IDT));
    std::vector<std::unique_ptr<TOMDObjAddr>> list = root->List().DeriveObject(true);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->GetDataAddr().GetIdo(), kRootObjectIdo);
  });
}

}  // namespace
}  // namespace zn
