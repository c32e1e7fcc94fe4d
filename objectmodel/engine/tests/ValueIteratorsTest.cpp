// The values iterators and the object iterator over the value fixture's "Item": the
// inner list "Tags", the stored list "Links", the array "Arr" and single attributes.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "objectmodel/engine/dataengine/omValueIterators.h"
#include "objectmodel/engine/tests/ValueFixture.h"

namespace zn {
namespace {

// Walks values of "Item" objects either inside an open modify transaction or from objects that
// StoreLinks has committed. Nodes and iterators live in an inner block in each test, so they are
// released before the transaction ends. Tests that only need unsaved data finish with
// EndModify(false), which drops it.
class ValueIteratorsTest : public test::ValueTest {
 protected:
  // The texts of every value the iterator yields.
  static std::vector<std::string> Texts(TValsIteratorCustom& values) {
    // Runs the iterator to its end, so a caller can go on to check how an exhausted one behaves.
    // Each value yielded must be non-nil, since its text is read at once.
    std::vector<std::string> texts;
    while (values.Next()) texts.push_back(values.Current()->GetText());
    return texts;
  }
  static void AddTag(TListVal& list, long double key, std::string_view value) {
    list.Add(TAtomFloat::CreateValue(key).get(), TAtomString::CreateValue(value).get());
  }
  // Objects of the IDOs (0 passed over) and an object 10 whose "Links" holds them all,
  // committed.
  void StoreLinks(const std::vector<uint32_t>& idos) {
    // Opens its own modify transaction and commits it, so it must be called with none open.
    Engine().BeginModify(0, false, 0.0);
    {
      // IDO 0 gets no object here, but the loop below still adds it to the list; that is how a
      // test obtains a stored element that refers to nothing.
      for (uint32_t ido : idos)
        if (ido != 0) NewObject(*item_, ido);
      std::unique_ptr<TStructValImpl> object = NewObject(*item_, 10);
      std::unique_ptr<TCustomVal> node = object->GetAttrVal(8, 0);
      auto& links = dynamic_cast<TListVal&>(*node);
      for (uint32_t ido : idos) links.Add(nullptr, TAtomDataAddr::CreateIdo(ido).get());
      // The filled list is written back to IDA 8 of object 10 before the commit.
      object->WriteValue(8, 0, &links);
    }
    // The fixture's Commit is used because it records an action first; a transaction with no
    // action would be discarded as empty, and the links with it.
    Commit();
  }
};

// Yields the values given, nil among them.
class TListedVals final : public TValsIteratorCustom {
 public:
  // The pointers are borrowed, so the caller keeps the values alive for as long as the iterator is
  // used.
  explicit TListedVals(std::vector<TCustomVal*> values) : values_(std::move(values)) {}
  // Valid only after Next has returned true: before the first call index_ is 0 and there is no
  // element before it.
  TCustomVal* Current() override { return values_[index_ - 1]; }
  // The result depends on the position alone, so a nil element still counts as a value and the
  // caller sees it through Current.
  bool Next() override { return ++index_ <= values_.size(); }

 private:
  std::vector<TCustomVal*> values_;
  size_t index_ = 0;
};

TEST_F(ValueIteratorsTest, AListYieldsEachElementAndASingleValueItself) {
  Engine().BeginModify(0, false, 0.0);
  {
    std::unique_ptr<TStructValImpl> object = NewObject(*item_, 10);
    std::unique_ptr<TCustomVal> tags = object->GetAttrVal(7, 0);
    auto& list = dynamic_cast<TListVal&>(*tags);
    {
      TValueValsIterator empty(&list);
      EXPECT_FALSE(empty.Next());
    }
    // Keys are added in the order 2, 1, 3, and the walk must follow the keys, not the order of
    // adding.
    AddTag(list, 2, "b");
    AddTag(list, 1, "a");
    AddTag(list, 3, "c");
    TValueValsIterator values(&list);
    EXPECT_EQ(Texts(values), (std::vector<std::string>{"a", "b", "c"}));
    // Texts has used the iterator up; from then on Current is nil and Next stays false.
    EXPECT_EQ(values.Current(), nullptr);
    EXPECT_FALSE(values.Next());

    std::unique_ptr<TAtomValImpl> number = Number(4);
    TValueValsIterator single(number.get());
    ASSERT_TRUE(single.Next());
    // A value that is not a list is yielded once, as the very same node.
    EXPECT_EQ(single.Current(), number.get());
    EXPECT_FALSE(single.Next());
    TValueValsIterator nil(nullptr);
    EXPECT_FALSE(nil.Next());
  }
  Engine().EndModify(false);
}

TEST_F(ValueIteratorsTest, AListChangedDuringTheWalkEndsItWithAnError) {
  Engine().BeginModify(0, false, 0.0);
  {
    std::unique_ptr<TStructValImpl> object = NewObject(*item_, 10);
    std::unique_ptr<TCustomVal> tags = object->GetAttrVal(7, 0);
    auto& list = dynamic_cast<TListVal&>(*tags);
    AddTag(list, 1, "a");
    AddTag(list, 2, "b");
    // Each pass makes a new iterator, so the change made in the first pass does not count against
    // the second one.
    for (bool grow : {true, false}) {
      SCOPED_TRACE(grow ? "grown" : "moved");
      TValueValsIterator values(&list);
      ASSERT_TRUE(values.Next());
      if (grow) {
        // Key 0 sorts before the element the walk stands on, so the insertion shifts its position.
        AddTag(list, 0, "z");
      } else {
        // Nothing is added here; moving the list's own position to the end is enough to count as a
        // change, because the walk relies on that position.
        list.Last();
      }
      try {
        values.Next();
        // Reached only when Next did not raise. The try block is used instead of EXPECT_THROW
        // because the message is checked too.
        ADD_FAILURE() << "no error";
      } catch (const EZnException& e) {
        EXPECT_NE(std::string(e.what()).find("список изменен во время перебора"_cp), std::string::npos);
      }
    }
  }
  Engine().EndModify(false);
}

TEST_F(ValueIteratorsTest, AStoredListChangedDuringTheWalkEndsItWithAnError) {
  StoreLinks({20, 21});
  Engine().BeginModify(0, false, 0.0);
  {
    std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(10);
    std::unique_ptr<TCustomVal> node = object->GetAttrVal(8, 0);
    // A second node for the same attribute of the same object; the iterator knows only the first.
    std::unique_ptr<TCustomVal> other = object->GetAttrVal(8, 0);
    TValueValsIterator values(node.get());
    ASSERT_TRUE(values.Next());
    // The same stored list changed through another node of it.
    auto& writer = dynamic_cast<TListVal&>(*other);
    writer.Add(nullptr, TAtomDataAddr::CreateIdo(5).get());
    // The iterator's own node was not touched, so the change has to be noticed in the stored list
    // that both nodes share.
    EXPECT_THROW(values.Next(), EZnException);
  }
  Engine().EndModify(false);
}

TEST_F(ValueIteratorsTest, ElementsOfAnArrayRunFromOneAndOfASingleAttributeAreElementZero) {
  Engine().BeginModify(0, false, 0.0);
  {
    std::unique_ptr<TStructValImpl> object = NewObject(*item_, 10);
    // Array elements are numbered from 1 and hold 10, 20 and 30, so each value reveals its element
    // number.
    for (int32_t e = 1; e <= 3; ++e) object->WriteValue(9, e, Number(e * 10).get());
    object->WriteValue(6, 0, Number(7).get());
    {
      TAttrElmValsIterator elements(*object, 9);
      std::vector<int32_t> seen;
      while (elements.Next()) {
        seen.push_back(elements.Element());
        ASSERT_NE(elements.Value(), nullptr);
        EXPECT_EQ(elements.Value()->GetText(), std::to_string(elements.Element() * 10));
      }
      EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));
      EXPECT_EQ(elements.Attr().IDA, 9);
    }
    {
      TAllAttrValsIterator single(*object, 6);
      EXPECT_EQ(Texts(single), (std::vector<std::string>{"7"}));
    }
    // With a count of 0 the array yields nothing; it must not be taken for a single attribute,
    // which would yield element 0. The attribute belongs to the model, so the count is put back
    // below.
    object->GetAttr(9)->ElementCount = 0;
    {
      TAttrElmValsIterator none(*object, 9);
      EXPECT_FALSE(none.Next());
      TAllAttrValsIterator all(*object, 9);
      EXPECT_FALSE(all.Next());
    }
    object->GetAttr(9)->ElementCount = 3;
  }
  Engine().EndModify(false);
}

TEST_F(ValueIteratorsTest, ObjectsOfAStoredListPassOverIdoZero) {
  StoreLinks({20, 0, 21});
  Engine().BeginRead(0, 0);
  {
    std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(10);
    TDObjIterator objects(std::make_unique<TAllAttrValsIterator>(*object, 8));
    std::vector<uint32_t> idos;
    while (objects.Next()) idos.push_back(objects.Current()->GetIdo());
    EXPECT_EQ(idos, (std::vector<uint32_t>{20, 21}));
    // Count covers the objects yielded, 20 and 21, and not the three stored elements.
    EXPECT_EQ(objects.Count(), 2);
  }
  Engine().EndRead();
}

TEST_F(ValueIteratorsTest, ObjectsStopAtANilValueAndStructValuesPassAsTheyAre) {
  StoreLinks({30, 31, 32});
  Engine().BeginRead(0, 0);
  {
    // The sequence is an address, a zero address, an object, nil and another address, so one walk
    // meets every case. The values are declared before the iterator and are therefore destroyed
    // after it.
    std::unique_ptr<TAtomValImpl> first = Address(30);
    std::unique_ptr<TAtomValImpl> zero = Address(0);
    std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(31);
    std::unique_ptr<TAtomValImpl> last = Address(32);
    TDObjIterator objects(std::make_unique<TListedVals>(
        std::vector<TCustomVal*>{first.get(), zero.get(), object.get(), nullptr, last.get()}));
    ASSERT_TRUE(objects.Next());
    EXPECT_EQ(objects.Current()->GetIdo(), 30u);
    ASSERT_TRUE(objects.Next());
    // The zero address was passed over, and the object comes back as the same pointer, not as a
    // new object for IDO 31.
    EXPECT_EQ(objects.Current(), object.get());
    // Nil ends the walk although the address of 32 follows it; a zero address, by contrast, is
    // only skipped.
    EXPECT_FALSE(objects.Next());
    EXPECT_EQ(objects.Count(), 2);

    std::unique_ptr<TAtomValImpl> number = Number(1);
    TDObjIterator wrong(std::make_unique<TListedVals>(std::vector<TCustomVal*>{number.get()}));
    // A number is neither an address nor an object, and that is an error, not something to pass
    // over.
    EXPECT_THROW(wrong.Next(), EZnException);
  }
  Engine().EndRead();
}

// Object 10 links 20 and 21 (and IDO 0); 20 refers through "Ref" to 22, 21 to nothing.
TEST_F(ValueIteratorsTest, APathCollectsTheElementsItReachesThroughEveryReference) {
  // Object 22 is a member of the list as well as the target of the reference from 20, so the paths
  // through "Links" reach it directly too.
  StoreLinks({20, 0, 21, 22});
  Engine().BeginModify(0, false, 0.0);
  {
    std::unique_ptr<TStructValImpl> twenty = TStructValImpl::CreateByIdo(20);
    twenty->WriteValue(5, 0, Address(22).get());
  }
  Commit();
  Engine().BeginRead(0, 0);
  {
    TDataEngineImpl& data = Engine().DataEngine();
    std::unique_ptr<TAtomDataAddr> ten = TAtomDataAddr::CreateIdo(10);
    // The attributes and elements are parallel: step i takes attribute attrs[i] at element
    // elements[i]. With idt 0 objects of every type count; otherwise the results are limited by
    // type.
    struct TCase {
      std::vector<uint16_t> attrs;
      std::vector<int32_t> elements;
      int32_t idt;
      std::vector<std::string> expected;  // IDO/IDA/element
    };
    // For {8, 5, 6} the list gives 20, 21 and 22; only 20 has "Ref" set, so the single result is
    // 22/6/0. "Price" was never written to these objects, yet its element is listed: the path
    // collects places, not stored values. All the objects are Items, so the filter by pos_ leaves
    // nothing.
    const std::vector<TCase> cases = {
        {{6}, {0}, 0, {"10/6/0"}},
        {{8, 9}, {0, 2}, 0, {"20/9/2", "21/9/2", "22/9/2"}},
        {{8, 5, 6}, {0, 0, 0}, 0, {"22/6/0"}},
        {{8, 6}, {0, 0}, item_->IDT, {"20/6/0", "21/6/0", "22/6/0"}},
        {{8, 6}, {0, 0}, pos_->IDT, {}},
        {{7, 6}, {0, 0}, 0, {}},  // an empty list in the middle
    };
    for (const TCase& c : cases) {
      std::unique_ptr<TAtomPath> path = TAtomPath::CreateSteps(c.attrs, c.elements);
      SCOPED_TRACE(path->GetAsString());
      std::vector<std::string> seen;
      for (const auto& elem : data.CollectPathElems(*ten, *path, c.idt))
        seen.push_back(std::to_string(elem->Address->GetIdo()) + "/" + std::to_string(elem->Ida) +
                       "/" + std::to_string(elem->Element));
      EXPECT_EQ(seen, c.expected);
    }
  }
  Engine().EndRead();
}

TEST_F(ValueIteratorsTest, ThreadsOnTheirOwnContextsWalkTheSameStoredList) {
  std::vector<uint32_t> stored;
  for (uint32_t ido = 100; ido < 150; ++ido) stored.push_back(ido);
  StoreLinks(stored);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Capturing by reference is sound because the threads are joined before stored, failures and
    // the fixture go away.
    threads.emplace_back([&] {
      // An exception that left a thread's function would end the whole process, so it is counted
      // as a failure instead.
      try {
        for (int round = 0; round < 20; ++round) {
          // Each round opens and closes a read transaction of its own on the thread's own context;
          // four threads of 20 rounds make 80 walks over the 50 links.
          Engine().BeginRead(0, 0);
          std::vector<uint32_t> idos;
          {
            std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(10);
            TDObjIterator objects(std::make_unique<TAllAttrValsIterator>(*object, 8));
            while (objects.Next()) idos.push_back(objects.Current()->GetIdo());
          }
          Engine().EndRead();
          // The whole sequence is compared, so a missing, repeated or misplaced object counts.
          if (idos != stored) ++failures;
        }
      } catch (const std::exception&) {
        ++failures;
      }
    });
  }
  // All threads must have finished before the count is read.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace zn
