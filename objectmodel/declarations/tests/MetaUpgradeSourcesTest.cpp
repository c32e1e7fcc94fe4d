// The steps of the version ladder that rewrite value sources.
#include <gtest/gtest.h>

#include <memory>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/tests/VirtualSourceFixture.h"

namespace zn {
namespace {

using test::AddAttr;
using namespace test::sources;

// Connect stores an active connection and hands back only its address; ActivityOf loads the source
// anew from that address, so a test sees what was stored and not the object Connect built.
class UpgradeSourcesTest : public SourcesTest {
 protected:
  // A connection of attribute IDA of the type from "Себестоимость" (IDA 6), active.
  std::unique_ptr<TSocketAddr> Connect(TType& type, int32_t ida) {
    auto c = std::make_unique<TConnection>(constructor_.get(), true);
    c->SetTargetElem(std::make_unique<TElemAddr>(type.IDT, ida, 0));
    c->InFuncKind = ifkCalculate;
    c->INParam = 1;
    c->ActivityMode = 0;
    c->SetSourceRoute(TMetaRoute::CreateTo(6, false, nullptr, 0));
    c->Apply();
    // The connection dies with this call, so its address is moved out to the caller.
    return std::move(c->SocketAddr);
  }
  uint8_t ActivityOf(const TSocketAddr& addr) {
    // The load takes ownership of its address, so it gets a copy and the caller's stays usable for
    // a second reading.
    return TCustomSource::CreateByAddr<TConnection>(
               constructor_.get(), true,
               std::make_unique<TSocketAddr>(addr.IDT, addr.IDA, addr.IDS))
        ->ActivityMode;
  }
};

TEST_F(UpgradeSourcesTest, ConnectionsOfDynamicAttributesBecomePassive) {
  TType* goods = NewClass("Товар"_cp);
  TType* number = decl_.GetType(kNumberIDT);
  TAttr* price = AddAttr(*goods, "Цена"_cp, number);
  SetCalc(*price, kInNumAdditive);
  AddAttr(*goods, "Себестоимость"_cp, number);
  TAttr* total = AddAttr(*goods, "Итого"_cp, number);
  SetCalc(*total, kInNumAdditive);
  std::unique_ptr<TSocketAddr> dynamic = Connect(*goods, price->IDA);
  std::unique_ptr<TSocketAddr> stored = Connect(*goods, total->IDA);
  ASSERT_EQ(ActivityOf(*dynamic), 0);
  // Changed only after both connections exist, so an active one now sits on a dynamic attribute
  // and must go from 0 to 2.
  price->Store = sf_dynamic;
  constructor_->MakeDynamicConnectionsPassive();
  EXPECT_EQ(ActivityOf(*dynamic), 2);
  EXPECT_EQ(ActivityOf(*stored), 0);
}

}  // namespace
}  // namespace zn
