// Walks over a loaded declaration that was damaged afterwards: a cycle of ancestors and a
// chain of sockets that comes back on itself stop with the damage error, naming where the
// cycle is, instead of hanging or running out of stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ScopeExit.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omDeclarationKeeper.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omMetaRoute.h"
#include "objectmodel/declarations/omMetaStructAlteration.h"
#include "objectmodel/declarations/tests/ContainerSample.h"
#include "objectmodel/declarations/tests/FuncTestRegistry.h"

namespace zn {
namespace {

using test::Cp;
using test::ErrorOf;

struct TWalk {
  const char* name;
  std::function<void()> run;
};

class DamagedMetadataTest : public test::FuncRegistryTest {
 protected:
  void SetUp() override {
    FuncRegistryTest::SetUp();
    test::TSample sample = test::MakeSample(false);
    TCellPtr container(TomDeclarationKeeper::SaveToCellObj(*sample.decl));
    loaded_ = TomDeclarationKeeper::LoadFromCellObj(container.get());
    goods_ = loaded_->Types().FindByName(Cp("Товар"));
    book_ = loaded_->Types().FindByName(Cp("Книга"));
    author_ = loaded_->Types().FindByName(Cp("Автор"));
    ASSERT_TRUE(goods_ != nullptr && book_ != nullptr && author_ != nullptr);
  }
  void TearDown() override {
    constructor_.reset();
    loaded_.reset();
    FuncRegistryTest::TearDown();
  }
  // A meta constructor over the loaded declaration, bound while it is still sound.
  TMetaConstructor& Constructor() {
    if (!constructor_) {
      constructor_ = std::make_unique<TMetaConstructor>();
      constructor_->SetMetaRef(TMetaObjectRef::CreateNew(loaded_.get(), true, false));
    }
    return *constructor_;
  }
  // Each walk raises the damage error within a second; its text must be one of expected.
  static void ExpectEveryWalkStops(const std::vector<TWalk>& walks,
                                   const std::vector<std::string>& expected) {
    for (const TWalk& walk : walks) {
      SCOPED_TRACE(walk.name);
      const auto started = std::chrono::steady_clock::now();
      const std::string error = ErrorOf(walk.run);
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
      EXPECT_NE(std::find(expected.begin(), expected.end(), error), expected.end())
          << Cp1251ToUtf8(error);
    }
  }

  std::unique_ptr<TDeclaration> loaded_;
  std::unique_ptr<TMetaConstructor> constructor_;
  TType* goods_ = nullptr;
  TType* book_ = nullptr;
  TType* author_ = nullptr;
};

TEST_F(DamagedMetadataTest, ACycleOfAncestorsStopsEveryWalkOverTheInheritance) {
  // "Книга" inherits "Товар"; now "Товар" inherits "Книга" back, and takes the first
  // socket of its attribute 4 (which "Книга" shares) and its form from it. The damage is
  // undone at the end, so that the declaration frees what it owns.
  TSockets& sockets = *goods_->Attrs()->GetAttr(4)->Sockets();
  goods_->Ancestors().Clear();
  goods_->Ancestors().Add(book_);
  sockets.SetState(1, srsInherited);
  goods_->Resources()->SetState(1, rrsInherited);
  TType* standardClass = loaded_->GetType(31);
  TScopeExit repair([&] {
    goods_->Ancestors().Clear();
    goods_->Ancestors().Add(standardClass);
    sockets.SetState(1, srsBase);
    goods_->Resources()->SetState(1, rrsBase);
  });
  const std::vector<TWalk> walks = {
      {"GetISA", [&] { book_->GetISA(author_); }},
      {"FindCommonAncestor", [&] { goods_->FindCommonAncestor(author_); }},
      {"AttrOrigin", [&] { book_->AttrOrigin(1); }},
      {"DeclaringTypeOf", [&] { DeclaringTypeOf(goods_, 1); }},
      {"SocketOwner", [&] { book_->SocketOwner(4, 1); }},
      {"ResourceOrigin", [&] { book_->ResourceOrigin(1); }},
      {"HasIDADeep", [&] { goods_->HasIDADeep(99); }},
      {"HasSocketDeep", [&] { goods_->HasSocketDeep(99, 1); }},
      {"IsAttrNameFree", [&] { book_->IsAttrNameFree("nowhere", nullptr); }},
  };
  ExpectEveryWalkStops(walks, {Cp("Ошибка в метаданных: тип Товар наследует сам себя"),
                               Cp("Ошибка в метаданных: тип Книга наследует сам себя")});

  // A sound branch of the same declaration still answers.
  EXPECT_TRUE(author_->GetISA(loaded_->GetType(31)));
  EXPECT_EQ(ErrorOf([&] { author_->AttrOrigin(1); }), "<no error>");
}

TEST_F(DamagedMetadataTest, AChainOfSocketsThatComesBackOnItselfStopsEveryWalkAlongIt) {
  TMetaConstructor& constructor = Constructor();
  // S (ИмяАвтора, main) reads through H (Автор, get transport) the socket N of
  // "Автор.Имя". N becomes a get transport back to H through "Товар.Автор": H -> N -> H.
  TAttr* authorName = goods_->FindAttr(Cp("ИмяАвтора"));
  TAttr* authorRef = goods_->FindAttr(Cp("Автор"));
  ASSERT_TRUE(authorName != nullptr && authorRef != nullptr);
  TSocket* s = nullptr;
  for (TSocket* socket = nullptr; authorName->NextSocket(socket, 0);)
    if (socket->isMain()) s = socket;
  ASSERT_NE(s, nullptr);
  TSocket* h = s->GetS;
  ASSERT_TRUE(h != nullptr && h->isTrpGet() && h->GetS != nullptr);
  TSocket* n = h->GetS;
  n->Kind = skTrpGet;
  n->Mst = goods_;
  n->GetA = authorRef;
  n->GetS = h;

  TMetaStructAlteration& alteration = *constructor.Alteration;
  const std::vector<TWalk> walks = {
      {"FollowGetChain",
       [&] {
         int32_t t = 0, a = 0, i = 0;
         alteration.FollowGetChain(goods_->IDT, authorName->IDA, s->IDS, t, a, i);
       }},
      {"BuildSourceRoute", [&] { constructor.BuildSourceRoute(goods_->IDT, authorRef->IDA, h->IDS); }},
      {"ChainHasListTrip", [&] { TMetaStructAlteration::ChainHasListTrip(*s); }},
      {"ChainHasPackageAccess", [&] { TMetaStructAlteration::ChainHasPackageAccess(*s); }},
      {"MaxPackageElementCount", [&] { TMetaStructAlteration::MaxPackageElementCount(authorName, *s); }},
      {"SourceChainKind", [&] { TMetaStructAlteration::SourceChainKind(*s); }},
  };
  const std::string prefix = Cp("Ошибка в метаданных: цепочка сокетов замкнута в кольцо у атрибута ");
  ExpectEveryWalkStops(walks, {prefix + Cp("Товар.Автор"), prefix + Cp("Автор.Имя"),
                               prefix + Cp("Автор"), prefix + Cp("Имя")});
}

}  // namespace
}  // namespace zn
