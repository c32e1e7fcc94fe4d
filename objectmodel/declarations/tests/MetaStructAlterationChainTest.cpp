// Socket chains: single steps and the types they land in, whole chains and their ends,
// what is met along a chain (list transports, package access, package widths), and the
// pure rules of source activity (chain kind, type compatibility, inner class references).
#include <gtest/gtest.h>

#include <string>

#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/tests/MetaStructAlterationFixture.h"

namespace zn {
namespace {

using test::AddAttr;
using test::AddSocket;
using test::AddType;
using test::AlterationTest;
using test::ErrorOf;

void Link(TSocket& from, int32_t direction, TAttr* attr, TSocket* socket) {
  if (direction == 0) {
    from.GetA = attr;
    from.GetS = socket;
  } else {
    from.SetA = attr;
    from.SetS = socket;
  }
}

TSocket& Socket(TAttr& attr, uint8_t kind, uint8_t vector) {
  TSocket& socket = *AddSocket(attr);
  socket.Kind = kind;
  socket.Vector = vector;
  return socket;
}

// Doc (32, a class) with "sum" (IDA 5), "ref" (6, a Person) and "key" (7); Person (33)
// with "name" (5); Client (34) under Person. The connection Person.name -> Doc.sum reads
// through Doc.ref: M (main, in, on sum) gets from R (get transport on ref), which gets
// from N (main, out, on Person.name); R sets back into M. X is a set transport on ref
// that writes into Y on Person.name.
class AlterationChainTest : public AlterationTest {
 protected:
  void SetUp() override {
    AlterationTest::SetUp();
    doc = AddType(*decl_, "Doc", tkClass, {29});
    person = AddType(*decl_, "Person", tkClass, {29});
    client = AddType(*decl_, "Client", tkClass, {33});
    test::Fill(*doc, 4);
    test::Fill(*person, 4);
    sum = AddAttr(*doc, "sum", &Type(15));
    ref = AddAttr(*doc, "ref", person);
    key = AddAttr(*doc, "key", &Type(10));
    name = AddAttr(*person, "name", &Type(10));
    for (int32_t ida = 1; ida <= 5; ++ida) test::InheritAttr(*client, *person, ida);
    M = &Socket(*sum, skMain, svIn);
    R = &Socket(*ref, skTrpGet, svIn);
    N = &Socket(*name, skMain, svOut);
    X = &Socket(*ref, skTrpSet, svOut);
    Y = &Socket(*name, skMain, svIn);
    Link(*M, 0, ref, R);
    Link(*R, 0, name, N);
    Link(*R, 1, sum, M);
    Link(*X, 1, name, Y);
  }
  TType *doc, *person, *client;
  TAttr *sum, *ref, *key, *name;
  TSocket *M, *R, *N, *X, *Y;
};

TEST_F(AlterationChainTest, AStepLandsInTheTypeItsKindNames) {
  struct {
    int32_t Direction;
    int32_t IDT, IDA, IDS;
    bool Found;
    int32_t NextIDT, NextIDA, NextIDS;
  } const cases[] = {
      {0, 32, 5, 1, true, 32, 6, 1},  // main: its own type
      {0, 32, 6, 1, true, 33, 5, 1},  // get transport: the value type
      {1, 32, 6, 1, true, 32, 5, 1},  // get transport, set step: its own type
      {1, 32, 6, 2, true, 33, 5, 2},  // set transport: the value type
      {0, 32, 6, 2, false, 0, 0, 0},  // no get step
      {0, 33, 5, 1, false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    int32_t t = 0, a = 0, s = 0;
    const bool found = c.Direction == 0 ? alt_->GetStep(c.IDT, c.IDA, c.IDS, t, a, s)
                                        : alt_->SetStep(c.IDT, c.IDA, c.IDS, t, a, s);
    EXPECT_EQ(found, c.Found) << c.Direction << ":" << c.IDT << "." << c.IDA << "." << c.IDS;
    if (found) {
      EXPECT_EQ(t, c.NextIDT);
      EXPECT_EQ(a, c.NextIDA);
      EXPECT_EQ(s, c.NextIDS);
    }
  }
  // A narrowing type takes the place of the value type.
  R->Mst = client;
  X->Mst = client;
  int32_t t = 0, a = 0, s = 0;
  ASSERT_TRUE(alt_->GetStep(32, 6, 1, t, a, s));
  EXPECT_EQ(t, 34);
  ASSERT_TRUE(alt_->SetStep(32, 6, 2, t, a, s));
  EXPECT_EQ(t, 34);
  R->Kind = 9;
  EXPECT_EQ(ErrorOf([&] { alt_->GetStep(32, 6, 1, t, a, s); }), "CASE OUT OF RANGE: Socket.Kind");
}

TEST_F(AlterationChainTest, ChainsAreFollowedToTheirLastSocket) {
  int32_t t = 0, a = 0, s = 0;
  EXPECT_TRUE(alt_->FollowGetChain(32, 5, 1, t, a, s));
  EXPECT_EQ(t, 33);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(s, 1);
  EXPECT_FALSE(alt_->FollowGetChain(33, 5, 1, t, a, s));  // no step: the start
  EXPECT_EQ(t, 33);
  EXPECT_EQ(s, 1);

  TAttr* endAttr = nullptr;
  TType* endType = nullptr;
  EXPECT_EQ(alt_->ChainSource(32, *M, &endAttr, &endType), N);
  EXPECT_EQ(endAttr, name);
  EXPECT_EQ(endType, person);

  TType* type = nullptr;
  TAttr* attr = nullptr;
  TSocket* socket = nullptr;
  alt_->EndOfSetChain(32, 6, 1, type, attr, socket);
  EXPECT_EQ(socket, M);
  EXPECT_EQ(type, doc);
  alt_->EndOfSetChain(32, 6, 2, type, attr, socket);
  EXPECT_EQ(socket, Y);
  EXPECT_EQ(type, person);
  EXPECT_EQ(attr, name);
}

TEST_F(AlterationChainTest, WhatIsMetAlongAChain) {
  EXPECT_FALSE(TMetaStructAlteration::ChainHasListTrip(*M));
  ref->Physic = 0x10;  // an inner list: M reads through a list transport
  EXPECT_TRUE(TMetaStructAlteration::ChainHasListTrip(*M));
  EXPECT_FALSE(TMetaStructAlteration::ChainHasListTrip(*R));  // R's own step is no transport

  EXPECT_FALSE(TMetaStructAlteration::ChainHasPackageAccess(*M));
  N->SetOption(TSocket::PackageAccess, true);
  EXPECT_TRUE(TMetaStructAlteration::ChainHasPackageAccess(*M));
  EXPECT_FALSE(TMetaStructAlteration::ChainHasPackageAccess(*X));
}

TEST_F(AlterationChainTest, ThePackageWidthIsTheLargestElementCountOfAPackageStep) {
  sum->ElementCount = 2;
  ref->ElementCount = 3;
  name->ElementCount = 7;
  key->ElementCount = 9;
  EXPECT_EQ(TMetaStructAlteration::MaxPackageElementCount(sum, *M), 0);
  M->SetOption(TSocket::PackageAccess, true);
  EXPECT_EQ(TMetaStructAlteration::MaxPackageElementCount(sum, *M), 2);
  R->SetOption(TSocket::PackageAccess, true);
  EXPECT_EQ(TMetaStructAlteration::MaxPackageElementCount(sum, *M), 3);
  N->SetOption(TSocket::PackageAccess, true);
  EXPECT_EQ(TMetaStructAlteration::MaxPackageElementCount(sum, *M), 7);
  // The key link of the chain's last socket counts too.
  TSocket& k = Socket(*key, skParam, svOut);
  k.SetOption(TSocket::PackageAccess, true);
  N->GetCtxA = key;
  N->GetCtxS = &k;
  EXPECT_EQ(TMetaStructAlteration::MaxPackageElementCount(sum, *M), 9);
}

TEST_F(AlterationChainTest, SourceChainKindTellsWhetherTheChainMayUnsetTheValue) {
  EXPECT_EQ(TMetaStructAlteration::SourceChainKind(*M), 2);
  R->SetOption(TSocket::RESET, true);
  EXPECT_EQ(TMetaStructAlteration::SourceChainKind(*M), 1);
  N->SetOption(TSocket::SET, true);  // the end sets: it decides alone
  EXPECT_EQ(TMetaStructAlteration::SourceChainKind(*M), 0);
  N->SetOption(TSocket::SET, false);
  R->SetOption(TSocket::RESET, false);
  // A transport on the end's set chain that unsets.
  TSocket& back = Socket(*name, skTrpSet, svOut);
  back.SetOption(TSocket::UNSET, true);
  Link(*N, 1, name, &back);
  EXPECT_EQ(TMetaStructAlteration::SourceChainKind(*M), 1);
  TSocket& constant = Socket(*sum, skConstant, svIn);
  constant.SetOption(TSocket::UNSET, true);
  EXPECT_EQ(TMetaStructAlteration::SourceChainKind(constant), 2);
}

TEST_F(AlterationChainTest, SourcesAreMainOrConstantIncomingSockets) {
  EXPECT_TRUE(TMetaStructAlteration::SocketIsSource(M));
  EXPECT_FALSE(TMetaStructAlteration::SocketIsSource(N));  // outgoing
  EXPECT_FALSE(TMetaStructAlteration::SocketIsSource(R));  // transport
  EXPECT_TRUE(TMetaStructAlteration::SocketIsSource(&Socket(*sum, skConstant, svIn)));
  EXPECT_FALSE(TMetaStructAlteration::SocketIsSource(nullptr));
}

TEST_F(AlterationChainTest, TypesAreCompatibleWhenTheGivenOneServesTheRequiredOne) {
  struct {
    TType* Required;
    TType* Given;
    bool Result;
  } const cases[] = {
      {person, client, true},       {client, person, true},  // related classes
      {doc, person, false},         {person, &Type(10), false},
      {&Type(15), &Type(27), true},  // a number is served by any numeric type
      {&Type(27), &Type(15), true}, {&Type(10), &Type(15), false},
      {&Type(9), &Type(10), true},  {&Type(10), &Type(9), false},
      {nullptr, person, false},     {person, nullptr, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TMetaStructAlteration::TypesCompatible(c.Required, c.Given), c.Result)
        << IDTOf(c.Required) << " <- " << IDTOf(c.Given);

  EXPECT_TRUE(TMetaStructAlteration::isInnerClassRef(ref));
  ref->Physic = 0x08;  // outer
  EXPECT_FALSE(TMetaStructAlteration::isInnerClassRef(ref));
  EXPECT_FALSE(TMetaStructAlteration::isInnerClassRef(name));
  EXPECT_FALSE(TMetaStructAlteration::isInnerClassRef(nullptr));
}

}  // namespace
}  // namespace zn
