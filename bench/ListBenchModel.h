// The model and the objects of the list benchmarks: the server list tests' model (the
// class "Вещь" with "Имя" and "N", the root's list of every object and its sorted variant
// by N) with the users, filled with N objects in one modify transaction written directly
// into its write state, as the list tests write them. N is a permutation of the creation
// order, so the sorted variant differs from the root's list.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omAtomCodes.h"
#include "objectmodel/access/omDObjValues.h"
#include "objectmodel/access/omUsers.h"
#include "objectmodel/declarations/omMetaConstructorStdSupport.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "session/datasource/tests/DataSourceTestSupport.h"
#include "session/datasource/tests/SrvListModelFixture.h"

namespace zn::bench {

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return file ? one + " " + five + " " + fifteen : std::string("unknown");
}

// A step coprime to the count: object i gets N = i * step mod count, a permutation.
inline int32_t PermutationStep(int32_t count) {
  int32_t step = 7919;
  while (std::gcd(step, count) != 1) ++step;
  return step;
}

class ListBenchModel : public test::SrvListModelTest {
 protected:
  void ExtendModel(TDeclaration& decl) override { test::AddUserModel(decl, *root_, number_); }
  // The constructor keeps the opposite attributes of the relations it made only: the
  // users' reference to the root gets its list back, through which logins find the users.
  void SetUp() override {
    test::SrvListModelTest::SetUp();
    TType* user = model_->Types().FindByGUID(metastd::kUserTypeGUID);
    ASSERT_NE(user, nullptr);
    ASSERT_NE(user->SuperObjectAttr(), nullptr);
    usersAttr_ = root_->FindAttr("Users");
    ASSERT_NE(usersAttr_, nullptr);
    user->SuperObjectAttr()->OppositeAttr = usersAttr_;
  }
  // The sizes of a store for the objects: cells for each object's versions and a cache
  // that holds them all.
  static void SizeFor(TObjServParams& params, int32_t objects) {
    params.CellTableSize = std::max(20000, objects * 4 + 10000);
    params.CacheSize = std::max(params.CacheSize, std::min(objects, 1000000) * 2048);
  }

  // Objects 0..count-1: "Имя" "t<i>", N the permutation's number; the root's list in
  // creation order and its sorted variant by N recalculated, in one transaction.
  void Fill(int32_t count) {
    const int32_t step = PermutationStep(count);
    numbers_.resize(static_cast<size_t>(count));
    idos_.resize(static_cast<size_t>(count));
    indexOfNumber_.resize(static_cast<size_t>(count));
    TType* text = model_->GetType(test::kStringIdt);
    Modify([&] {
      std::unique_ptr<TStructValImpl> root = TStructValImpl::CreateByIdo(kRootObjectIdo);
      std::unique_ptr<TCustomVal> node = root->GetAttrVal(list_->IDA, 0);
      auto& list = dynamic_cast<TListVal&>(*node);
      for (int32_t i = 0; i < count; ++i) {
        const int32_t n = static_cast<int32_t>((static_cast<int64_t>(i) * step) % count);
        std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateNewObject(*type_, 0);
        object->WriteValue(1, 0, Value(TAtomFloat::CreateValue(type_->IDT), number_).get());
        object->WriteValue(n_->IDA, 0, Value(TAtomFloat::CreateValue(n), number_).get());
        object->WriteValue(name_->IDA, 0,
                           Value(TAtomString::CreateValue("t" + std::to_string(i)), text).get());
        std::unique_ptr<TAtomValImpl> holder =
            Value(TAtomDataAddr::CreateIdo(kRootObjectIdo), root_);
        holder->SetMethod(vmOutside);
        object->WriteValue(holder_->IDA, 0, holder.get());
        list.Add(nullptr, TAtomDataAddr::CreateIdo(object->GetIdo()).get());
        numbers_[static_cast<size_t>(i)] = n;
        indexOfNumber_[static_cast<size_t>(n)] = i;
        idos_[static_cast<size_t>(i)] = object->GetIdo();
        indexOf_[object->GetIdo()] = i;
      }
      root->WriteValue(list_->IDA, 0, &list);
      // The sorted variant, in key order, as its recalculation would write it.
      std::unique_ptr<TCustomVal> sortedNode = root->GetAttrVal(sorted_->IDA, 0);
      auto& sorted = dynamic_cast<TListVal&>(*sortedNode);
      for (int32_t n = 0; n < count; ++n)
        sorted.Add(TAtomFloat::CreateValue(n).get(),
                   TAtomDataAddr::CreateIdo(idos_[indexOfNumber_[n]]).get());
      root->WriteValue(sorted_->IDA, 0, &sorted);
      CreateUserObject("admin", "p");
      // The engine carries no element impulse over a list socket yet: the root's users
      // list is written as the user's reference would fill it.
      const uint32_t user = Context().GetCurrentObject()->GetIdo();
      TAttr* users = usersAttr_;
      std::unique_ptr<TStructValImpl> holder = TStructValImpl::CreateByIdo(kRootObjectIdo);
      std::unique_ptr<TCustomVal> usersNode = holder->GetAttrVal(users->IDA, 0);
      auto& usersList = dynamic_cast<TListVal&>(*usersNode);
      usersList.Add(nullptr, TAtomDataAddr::CreateIdo(user).get());
      holder->WriteValue(users->IDA, 0, &usersList);
    });
    Read([&] {
      std::unique_ptr<TStructValImpl> root = TStructValImpl::CreateByIdo(kRootObjectIdo);
      std::unique_ptr<TCustomVal> node = root->GetAttrVal(sorted_->IDA, 0);
      auto* sorted = dynamic_cast<TListVal*>(node.get());
      ASSERT_NE(sorted, nullptr);
      ASSERT_EQ(sorted->Count(), count) << "the sorted variant holds every object";
      for (int32_t i = 0; i < count; ++i) {
        sorted->SetPosition(i);
        const auto* data = dynamic_cast<const TAtomDataAddr*>(sorted->GetValueAtom());
        const TAtomValue* key = sorted->GetKeyAtom();
        ASSERT_TRUE(data != nullptr && data->GetIdo() == idos_[indexOfNumber_[i]] &&
                    key != nullptr && key->GetAsFloat() == i)
            << "element " << i << " of the sorted variant: " << (data ? data->GetIdo() : 999) << " key " << (key ? (double)key->GetAsFloat() : -1.0) << " expected " << idos_[indexOfNumber_[i]];
      }
    });
  }

  TAttr* usersAttr_ = nullptr;
  std::vector<int32_t> numbers_;
  std::vector<uint32_t> idos_;
  std::vector<int32_t> indexOfNumber_;  // the creation index of each number
  std::unordered_map<uint32_t, int32_t> indexOf_;
};

}  // namespace zn::bench
