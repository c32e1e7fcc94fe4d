// Socket chains and the readers that use them: reads through a socket, a socket marked
// deleted, chains over list elements with an empty reference, the relation filter of the
// start socket, and the set-chain targets against the set iterator they stand for.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/dataengine/omSocketIterators.h"
#include "objectmodel/engine/tests/ValueFixture.h"

namespace zn::test {
namespace {

// Fixture for the socket walks: ObjectWithLinks builds a start object, Link makes the addresses
// put into its list, and Walk collects the IDOs that a set chain reaches from there. The tests
// keep their handles in an inner block between BeginModify and EndModify, so that none of them
// outlives the modification.
class SocketIteratorsTest : public ValueTest {
 protected:
  // Object 10 whose "Links" hold the addresses given, and the objects 42 .. 44.
  std::unique_ptr<TStructValImpl> ObjectWithLinks(const std::vector<TAtomDataAddr*>& links) {
    std::unique_ptr<TStructValImpl> object = NewObject(*item_, 10);
    // The handles are dropped at once. What matters is that the engine knows the objects 42, 43
    // and 44 when a walk later resolves a link by its address.
    for (uint32_t ido = 42; ido <= 44; ++ido) NewObject(*item_, ido);
    std::unique_ptr<TCustomVal> node = object->GetAttrVal(8, 0);
    // The cast to a reference throws std::bad_cast if attribute 8 does not hold an outer list, so
    // a wrong metadata setup stops the test here.
    auto& list = dynamic_cast<TOuterListValImpl&>(*node);
    // List positions follow the order of the vector, and the order expected from Walk and the
    // position in the log message both rest on that.
    for (TAtomDataAddr* link : links) list.Add(nullptr, link);
    object->WriteValue(8, 0, &list);
    return object;
  }
  // The IDOs a set chain from the links through the socket reaches.
  std::vector<uint32_t> Walk(TStructValImpl& object, const TSocket& socket) {
    std::vector<uint32_t> reached;
    // The iterator works on the caller's object and socket through plain pointers, so both must
    // outlive it. Walk dereferences CurrentObject() and suits only chains whose items have an
    // object; WalkItems below also takes items without one.
    TSetIterator iterator(&object, 0, &socket, item_->Attrs()->GetAttr(8));
    while (iterator.Next()) reached.push_back(iterator.CurrentObject()->GetIdo());
    return reached;
  }
  // Layer 0 is the default and means a link that passes any relation filter used in these tests.
  // An IDO of 0 makes the empty reference.
  static std::unique_ptr<TAtomDataAddr> Link(uint32_t ido, int32_t layer = 0) {
    std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateIdo(ido);
    address->SetLayer(layer);
    return address;
  }
};

TEST_F(SocketIteratorsTest, AReadThroughASocketGivesTheValueAndADeletedSocketNothing) {
  Engine().BeginModify(0, false, 0.0);
  {
    std::unique_ptr<TStructValImpl> object = NewObject(*item_, 10);
    object->WriteValue(6, 0, Number(3).get());
    TAttr* price = item_->Attrs()->GetAttr(6);
    TSocket* socket = AddSocket(*price);
    // The same read is made in two ways: here as a value reference, below through
    // FirstValueViaSocket as the value itself. Both must give the 3 written to attribute 6.
    std::unique_ptr<TValRef> value =
        TDataEngineImpl::GetValueViaSocket(*object, price, nullptr, 0, *socket);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(ValAsFloat(value->GetVal(), 0), 3);
    EXPECT_EQ(
        ValAsFloat(TDataEngineImpl::FirstValueViaSocket(*object, *price, *socket, 0).get(), 0), 3);

    // A hidden value is not carried by a transport socket.
  object->SetValueStateFlag(6, 0, true);
  // The control for the transport read below: a socket of the default kind still gives the hidden
  // value, so the null result there comes from the kind together with the hidden flag.
  EXPECT_NE(TDataEngineImpl::ReadValue(*object, *price, nullptr, socket, 0), nullptr);
  TSocket* transport = AddSocket(*price);
  transport->Kind = skTrpGet;
  EXPECT_EQ(TDataEngineImpl::ReadValue(*object, *price, nullptr, transport, 0), nullptr);

  // The socket that has just given 3 is the one marked deleted, so the null result can only come
  // from the mark.
  socket->SetDeleted(true);
    EXPECT_EQ(TDataEngineImpl::GetValueViaSocket(*object, price, nullptr, 0, *socket), nullptr);
    // The message names the attribute and the IDS of the socket, so the expected text is built
    // from the IDS the socket got at run time.
    EXPECT_TRUE(Logged("omDataEngine",
                       "Помарка в метаданных! Запрос значения через удаленный сокет: Item.Price." +
                           std::to_string(socket->IDS)));
    // With a null attribute there is no name to report, and the read through the deleted socket
    // must still end quietly with null.
    EXPECT_EQ(TDataEngineImpl::GetValueViaSocket(*object, nullptr, nullptr, 0, *socket), nullptr);
  }
  Engine().EndModify(false);
}

TEST_F(SocketIteratorsTest, AListElementWithoutObjectYieldsNothingAndIsLogged) {
  Engine().BeginModify(0, false, 0.0);
  {
    // IDO 0 stands first in the list, so the walk has to step over the empty element to reach 42
    // at position 1. A walk that stopped at the first failure would return nothing.
    std::unique_ptr<TAtomDataAddr> none = Link(0);
    std::unique_ptr<TAtomDataAddr> found = Link(42);
    std::unique_ptr<TStructValImpl> object = ObjectWithLinks({none.get(), found.get()});
    TSocket* socket = AddSocket(*item_->Attrs()->GetAttr(8));
    // This kind makes the walk go over the list elements; a socket of kind skMain answers with the
    // start object alone, as the case table further down shows.
    socket->Kind = skTrpSet;
    EXPECT_EQ(Walk(*object, *socket), (std::vector<uint32_t>{42}));
    std::unique_ptr<TCustomVal> node = object->GetAttrVal(8, 0);
    // The list id is known only after the list was written, so it is read back from the object to
    // build the expected message. The empty element is the first of two, hence Count=2 and the
    // zero-based pos=0.
    const uint32_t idl = dynamic_cast<TOuterListValImpl&>(*node).GetListId();
    EXPECT_TRUE(Logged("omDataEngine", "IDL = " + std::to_string(idl) + " Count=2 pos=0"));
  }
  Engine().EndModify(false);
}

TEST_F(SocketIteratorsTest, AStartSocketWithARelationPassesOnlyItsLayerAndLayerZero) {
  Engine().BeginModify(0, false, 0.0);
  {
    std::unique_ptr<TAtomDataAddr> plain = Link(42);
    std::unique_ptr<TAtomDataAddr> three = Link(43, 3);
    std::unique_ptr<TAtomDataAddr> two = Link(44, 2);
    std::unique_ptr<TStructValImpl> object = ObjectWithLinks({plain.get(), three.get(), two.get()});
    TSocket* socket = AddSocket(*item_->Attrs()->GetAttr(8));
    socket->Kind = skTrpSet;
    // RelNum is still unset here and nothing is filtered: the links of layers 0, 3 and 2 all pass.
    EXPECT_EQ(Walk(*object, *socket), (std::vector<uint32_t>{42, 43, 44}));
    // With RelNum 3 the link to 42 passes by its layer 0 and the link to 43 by its layer 3, while
    // 44 in layer 2 drops out.
    socket->RelNum = 3;
    EXPECT_EQ(Walk(*object, *socket), (std::vector<uint32_t>{42, 43}));
  }
  Engine().EndModify(false);
}

TEST_F(SocketIteratorsTest, AGetChainSkipsTheSourceOfItsImpulse) {
  Engine().BeginModify(0, false, 0.0);
  {
    std::unique_ptr<TAtomDataAddr> first = Link(42);
    std::unique_ptr<TAtomDataAddr> second = Link(43);
    std::unique_ptr<TStructValImpl> object = ObjectWithLinks({first.get(), second.get()});
    TAttr* links = item_->Attrs()->GetAttr(8);
    TSocket* socket = AddSocket(*links);
    socket->Kind = skTrpGet;
    TSocket* further = AddSocket(*item_->Attrs()->GetAttr(6));
    // GetS and GetA go together: the socket that continues the chain and the attribute it belongs
    // to.
    socket->GetS = further;
    socket->GetA = item_->Attrs()->GetAttr(6);
    // The source is a separate instance for IDO 42, so the iterator cannot recognise it by
    // comparing pointers with the object it gets from the list. It is declared before the impulse
    // and the iterator, which refer to it, and so outlives both.
    std::unique_ptr<TStructValImpl> source = TStructValImpl::CreateByIdo(42);
    TIncomingImpulse impulse;
    impulse.SetObj(source.get());
    TGetIterator iterator(object.get(), &impulse, nullptr, nullptr, 0, socket, links);
    std::vector<uint32_t> reached;
    while (iterator.Next()) reached.push_back(iterator.CurrentObject()->GetIdo());
    // Of the links 42 and 43 only 43 is left, because 42 is where the impulse came from.
    EXPECT_EQ(reached, (std::vector<uint32_t>{43}));
  }
  Engine().EndModify(false);
}

// What a set-chain walk answers for one item.
struct TWalkItem {
  // 0 when the item has no object.
  uint32_t Ido;
  // -1 when the item has no object, which keeps it apart from an object in layer 0.
  int32_t Layer;
  const TAttr* Attr;
  const TSocket* Socket;
  int32_t TargetElem;
  int32_t RelationElem;
  long double Context;  // -1 without a context value
  bool NotWorked;
  bool operator==(const TWalkItem& other) const {
    // Attributes and sockets are compared by address: both walks run over the same metadata, so
    // equal items must point to the very same instances.
    return std::tie(Ido, Layer, Attr, Socket, TargetElem, RelationElem, Context, NotWorked) ==
           std::tie(other.Ido, other.Layer, other.Attr, other.Socket, other.TargetElem,
                    other.RelationElem, other.Context, other.NotWorked);
  }
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of TWalkItem. Without it a failed comparison would print the raw bytes of the items.
void PrintTo(const TWalkItem& item, std::ostream* out) {
  *out << "{ido " << item.Ido << " layer " << item.Layer << " attr " << item.Attr << " socket "
       << item.Socket << " target " << item.TargetElem << " relation " << item.RelationElem
       << " context " << static_cast<double>(item.Context) << " notWorked " << item.NotWorked
       << "}";
}

// Every item of the walk, then that a further step still answers false.
template <typename TWalk>
std::vector<TWalkItem> WalkItems(TWalk& walk) {
  std::vector<TWalkItem> items;
  while (walk.Next()) {
    TStructValImpl* object = walk.CurrentObject();
    // The values are taken before the next step moves the walk on. As -1 marks a missing context,
    // a case that reads a context needs another value; these cases read 3.
    items.push_back({object != nullptr ? object->GetIdo() : 0,
                     object != nullptr ? object->Addr().GetLayer() : -1, walk.CurrentAttr(),
                     walk.CurrentSocket(), walk.TargetElem(), walk.RelationElem(),
                     walk.ContextValue() != nullptr ? ValAsFloat(walk.ContextValue(), 0) : -1,
                     walk.NotWorked()});
  }
  // One more call after the end guards against a walk that starts over or runs past its last item.
  EXPECT_FALSE(walk.Next()) << "a finished walk stays finished";
  return items;
}

// The set iterator serves as the reference: both walks get identical arguments, and their items
// must agree field by field. The expected count in the table guards against both being wrong in
// the same way.
TEST_F(SocketIteratorsTest, SetTargetsAnswerWhatTheSetIteratorAnswersForEveryChainShape) {
  Engine().BeginModify(0, false, 0.0);
  {
    std::unique_ptr<TAtomDataAddr> first = Link(42);
    // Layer 3 lets this link through the case with relation 3, where the link to 42 passes by
    // layer 0, which makes two items.
    std::unique_ptr<TAtomDataAddr> second = Link(43, 3);
    std::unique_ptr<TStructValImpl> object = ObjectWithLinks({first.get(), second.get()});
    object->WriteValue(6, 0, Number(3).get());
    // The same object seen through an address of layer 2.
    std::unique_ptr<TStructValImpl> layered = TStructValImpl::CreateByAddr(*Link(10, 2));
    ASSERT_EQ(layered->Addr().GetLayer(), 2);
    // A default-constructed start without a storage point, from which a walk must yield no item.
    TStructValImpl pointless;
    TAttr* price = item_->Attrs()->GetAttr(6);
    TAttr* links = item_->Attrs()->GetAttr(8);
    TSocket* priceRead = AddSocket(*price);
    TSocket* deletedRead = AddSocket(*price);
    // A context read through this socket gives no value, but the item itself must still come: the
    // case expects one item.
    deletedRead->SetDeleted(true);
    TSocket* onward = AddSocket(*price);
    onward->Kind = skTrpSet;
    const struct {
      const char* name;
      TStructValImpl* start;
      uint8_t kind;
      // The element passed to the walk; socketElement below is the one set on the socket. The pair
      // 3 and 2 differs so that a mix-up of the two shows in TargetElem or RelationElem.
      int32_t element;
      int32_t socketElement;
      bool packageAccess;
      bool setRelNum;
      int32_t relNum;
      // A type filter: item_ lets the start object through, while pos_ yields no items.
      TType* mst;
      TSocket* context;
      // The walk then gets a null socket, although the loop still sets one up, and must answer one
      // item.
      bool nullSocket;
      TSocket* further;
      // The number of items expected from the reference iterator, checked before the two walks are
      // compared.
      std::size_t items;
    } cases[] = {
        {"main", object.get(), skMain, 0, 0, false, false, 0, nullptr, nullptr, false, nullptr, 1},
        {"main, own element", object.get(), skMain, 3, 2, false, false, 0, nullptr, nullptr, false,
         nullptr, 1},
        {"main, package access", object.get(), skMain, 3, 2, true, false, 0, nullptr, nullptr,
         false, nullptr, 1},
        {"main, relation element", object.get(), skMain, 2, 0, false, true, 0, nullptr, nullptr,
         false, nullptr, 1},
        {"main, relation, layer 0", object.get(), skMain, 0, 0, false, false, 3, nullptr, nullptr,
         false, nullptr, 1},
        {"main, relation, its layer", layered.get(), skMain, 0, 0, false, false, 2, nullptr,
         nullptr, false, nullptr, 1},
        {"main, relation, other layer", layered.get(), skMain, 0, 0, false, false, 3, nullptr,
         nullptr, false, nullptr, 0},
        {"main, inherited type", object.get(), skMain, 0, 0, false, false, 0, item_, nullptr,
         false, nullptr, 1},
        {"main, foreign type", object.get(), skMain, 0, 0, false, false, 0, pos_, nullptr, false,
         nullptr, 0},
        {"main, context", object.get(), skMain, 0, 0, false, false, 0, nullptr, priceRead, false,
         nullptr, 1},
        {"main, deleted context", object.get(), skMain, 0, 0, false, false, 0, nullptr,
         deletedRead, false, nullptr, 1},
        {"main, further step", object.get(), skMain, 0, 0, false, false, 0, nullptr, nullptr,
         false, onward, 1},
        {"main, no point", &pointless, skMain, 0, 0, false, false, 0, nullptr, nullptr, false,
         nullptr, 0},
        {"no socket", object.get(), skMain, 0, 0, false, false, 0, nullptr, nullptr, true, nullptr,
         1},
        {"transport over a list", object.get(), skTrpSet, 0, 0, false, true, 0, nullptr, priceRead,
         false, nullptr, 2},
        {"transport, relation", object.get(), skTrpSet, 0, 0, false, false, 3, nullptr, nullptr,
         false, nullptr, 2},
        {"parameter", object.get(), skParam, 0, 0, false, false, 0, nullptr, nullptr, false,
         nullptr, 1},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // A fresh socket for each case, so that no setting of an earlier one carries over.
      TSocket* socket = AddSocket(*links);
      socket->Kind = c.kind;
      socket->Element = c.socketElement;
      socket->SetOption(TSocket::PackageAccess, c.packageAccess);
      socket->isSetRelNum = c.setRelNum;
      socket->RelNum = c.relNum;
      socket->Mst = c.mst;
      if (c.context != nullptr) {
        socket->GetCtxS = c.context;
        socket->GetCtxA = price;
      }
      if (c.further != nullptr) {
        socket->SetS = c.further;
        socket->SetA = price;
      }
      const TSocket* start = c.nullSocket ? nullptr : socket;
      // Both walks exist side by side over the same start. The reference is drained first, so the
      // targets must not depend on the state it leaves behind.
      TSetIterator iterator(c.start, c.element, start, links);
      TSetTargets targets(c.start, c.element, start, links);
      const std::vector<TWalkItem> expected = WalkItems(iterator);
      // An assertion rather than an expectation, because front() below needs at least one item;
      // the cases with priceRead have one and two.
      ASSERT_EQ(expected.size(), c.items);
      if (c.context == priceRead) {
        EXPECT_EQ(expected.front().Context, 3) << "the context read from the start object";
      }
      EXPECT_EQ(WalkItems(targets), expected);
    }
  }
  Engine().EndModify(false);
}

// Doubles the value it reads and tells the flags of its call; with AnswerNil it gives
// no result.
class TDoublingOut : public TTestOutFunc {
  // The registry creates the functional inside the engine call and the test never holds the
  // instance, so what the call received is kept in static members.
  ZN_CLASS(TDoublingOut, TOutgoingFunc)

 public:
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override {
    LastFlags = CallFlags;
    LastSource = call.SourceValue;
    LastTarget = call.TargetValue;
    if (AnswerNil) return nullptr;
    auto result = std::make_unique<TOutResult>();
    result->Value = std::make_unique<TValRef>(
        TAtomValImpl::Create(TAtomFloat::CreateValue(2 * ValAsFloat(call.Value, 0)), nullptr));
    return result;
  }
  static inline uint8_t LastFlags = 0;
  static inline TCustomVal* LastSource = nullptr;
  static inline TCustomVal* LastTarget = nullptr;
  static inline bool AnswerNil = false;
};

// The test registry whose default equality functional (number 30) doubles.
class TDoublingRegistry : public TTestFuncManager {
 public:
  std::unique_ptr<TFuncEx> CreateFunc(int32_t kind, int32_t number) const override {
    if (kind == fkOutgoing && number == 30) return std::make_unique<TDoublingOut>();
    return TTestFuncManager::CreateFunc(kind, number);
  }
  // Whatever the arguments, the default is number 30, so a read that names number 0 also ends up
  // in TDoublingOut.
  int32_t GetEqualFunc(bool, bool) const override { return 30; }
};

TEST_F(SocketIteratorsTest, AnOutgoingFunctionalPresentsTheValueOfAnElement) {
  TDoublingRegistry registry;
  // The engine gets only a pointer to this local registry. The fixture's own one is therefore set
  // again at the end of the test, before this one is destroyed.
  SetFuncManager(&registry);
  Engine().BeginModify(0, false, 0.0);
  {
    std::unique_ptr<TStructValImpl> object = NewObject(*item_, 10);
    object->WriteValue(6, 0, Number(4).get());
    std::unique_ptr<TAtomValImpl> newValue = Number(1);
    std::unique_ptr<TAtomValImpl> oldValue = Number(2);
    // The flags tell which parameter values the read was given: a source value bit 1,
    // a target value bit 4.
    const struct {
      TCustomVal* source;
      TCustomVal* target;
      // 0 leaves the choice to the registry's default, 30 names the functional directly; both ways
      // must lead to the same one.
      int32_t number;
      uint8_t flags;
    } cases[] = {
        {nullptr, nullptr, 0, 0},
        {newValue.get(), nullptr, 0, ocfNewValue},
        {nullptr, oldValue.get(), 30, ocfOldValue},
        {newValue.get(), oldValue.get(), 30, ocfNewValue | ocfOldValue},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.flags));
      std::unique_ptr<TCustomVal> value =
          TDataEngineImpl::GetOutFuncValue(*object, 6, c.source, c.target, c.number, 0);
      // Price is 4 and is doubled to 8. The source 1 and the target 2 are handed to the functional
      // but must not replace the value that is read.
      EXPECT_EQ(ValAsFloat(value.get(), 0), 8);
      EXPECT_EQ(TDoublingOut::LastFlags, c.flags);
      EXPECT_EQ(TDoublingOut::LastSource, c.source);
      EXPECT_EQ(TDoublingOut::LastTarget, c.target);
    }
    // No result is no value, not an empty one.
    TDoublingOut::AnswerNil = true;
    EXPECT_EQ(TDataEngineImpl::GetOutFuncValue(*object, 6, nullptr, nullptr, 0, 0), nullptr);
    // The static switch outlives the test, so it is put back for any later call.
    TDoublingOut::AnswerNil = false;
  }
  Engine().EndModify(false);
  SetFuncManager(&registry_);
}

// A functional with iterative memory: target n of the iteration gets n x 10.
class TIterativeDecl : public TTestOutFuncDecl {
 public:
  using TTestOutFuncDecl::TTestOutFuncDecl;
  bool IterativeMemory() const override { return true; }
};

class TNumberingOut : public TTestOutFunc {
  ZN_CLASS(TNumberingOut, TOutgoingFunc)

 public:
  // Clears the value, so that nothing is left from an earlier iteration when the count starts.
  void DistributionFirst(TMemIterateParams& memory) override { memory.Value1.reset(); }
  bool DistributionNext(TMemIterateParams& memory) override {
    // Target 1 gets 10 and target 2 gets 20, so the value tells at which ordinal the iteration
    // stopped.
    memory.Value1 = TAtomValImpl::Create(TAtomFloat::CreateValue(10 * memory.Ordinal), nullptr);
    return true;
  }
};

TEST_F(SocketIteratorsTest, AnIterativeFunctionalGivesTheValueItsOwnerIsCountedTo) {
  // Declared outside the inner block, because the functional bound to it refers to it by pointer
  // for as long as the socket is in use there.
  TIterativeDecl decl(TNumberingOut::StaticClass(), 1);
  Engine().BeginModify(0, false, 0.0);
  {
    std::unique_ptr<TStructValImpl> object = NewObject(*item_, 10);
    std::unique_ptr<TStructValImpl> other = NewObject(*item_, 42);
    TAttr* price = item_->Attrs()->GetAttr(6);
    TSocket* socket = AddSocket(*price);
    auto function = std::make_unique<TNumberingOut>();
    // Bound before the move, since the local pointer is empty once the socket has taken the
    // functional over.
    function->Bind(&decl);
    socket->SetFunc(std::move(function));
    // The fourth argument is the owner the iteration counts to. Here it is the start object
    // itself, so the count stops at ordinal 1 and gives 10.
    TGetIterator owned(object.get(), nullptr, nullptr, object.get(), 0, socket, price);
    ASSERT_TRUE(owned.Next());
    EXPECT_EQ(ValAsFloat(owned.Value(), 0), 10) << "the owner is the first target";
    // Object 42 is not among the targets, so the count never arrives at it. The chain still yields
    // its item, but the item carries no value.
    TGetIterator foreign(object.get(), nullptr, nullptr, other.get(), 0, socket, price);
    ASSERT_TRUE(foreign.Next());
    EXPECT_EQ(foreign.Value(), nullptr) << "not reached: the functional's new value, none here";
  }
  Engine().EndModify(false);
}

}  // namespace
}  // namespace zn::test
