/*
 * Checks how TContext stores named entries and finds them through parent contexts. Small TNamed
 * objects serve as entries: their text shows which context answered a lookup, and a shared counter
 * shows when an entry is destroyed. The tests go from lookup order through writing, shadowing and
 * read-only refusal to listing and the depth limit.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/platform/Classes.h"
#include "foundation/platform/Cp1251.h"
#include "script/values/ScriptValues.h"

namespace zn {
namespace {

// An entry that counts its destruction and describes itself by its text.
class TNamed : public TObjectInfo {
  ZN_CLASS(TNamed, TObjectInfo)

 public:
  // The counter is borrowed, so it must outlive the entry; with null, the destruction goes
  // uncounted.
  TNamed(std::string text, int* freed = nullptr) : text_(std::move(text)), freed_(freed) {}
  ~TNamed() override {
    if (freed_ != nullptr) ++*freed_;
  }
  std::string GetInfo() const override { return text_; }

 private:
  std::string text_;
  int* freed_;
};

std::string TextOf(const TContext& context, std::string_view name) {
  const auto* value = dynamic_cast<const TObjectInfo*>(context.FindValue(name));
  return value != nullptr ? value->GetInfo() : "<none>";
}

TEST(ContextTest, LookupSearchesEachParentWholeFromTheLastAdded) {
  TContext grand(nullptr);
  TContext first(nullptr);
  TContext last(&grand);
  TContext child(&first);
  child.AddParent(&last);
  first.SetValue("x", std::make_unique<TNamed>("first"), true);
  last.SetValue("y", std::make_unique<TNamed>("last"), true);
  first.SetValue("y", std::make_unique<TNamed>("first"), true);
  // The last parent is searched with its own parent before the first parent.
  grand.SetValue("x", std::make_unique<TNamed>("grand"), true);

  TContext* holder = nullptr;
  EXPECT_EQ(TextOf(child, "y"), "last");
  EXPECT_EQ(TextOf(child, "x"), "grand");
  child.FindValueEx("x", holder);
  EXPECT_EQ(holder, &grand);
  // The holder still points to grand from the lookup before, so the null check below proves that a
  // miss resets it.
  EXPECT_EQ(child.FindValueEx("z", holder), nullptr);
  EXPECT_EQ(holder, nullptr);
  EXPECT_EQ(child.FindValue("X"), nullptr) << "names compare case-sensitively";
  // A context sits one level above its deepest parent: grand is 0, last is 1, child is 2.
  EXPECT_EQ(child.Level(), 2);
  EXPECT_EQ(child.ParentCount(), 2);
  EXPECT_EQ(child.GetParent(1), &last);
  EXPECT_THROW(child.GetParent(2), EListError);
}

TEST(ContextTest, SetValueChangesTheHoldersEntryUnlessLocal) {
  int freed = 0;
  TContext parent(nullptr);
  TContext child(&parent);
  parent.SetValue("vars/A", std::make_unique<TNamed>("1", &freed), true);

  child.SetValue("vars/A", std::make_unique<TNamed>("2", &freed), false);
  EXPECT_EQ(freed, 1) << "the replaced entry is freed";
  EXPECT_EQ(TextOf(parent, "vars/A"), "2");
  TStringList names;
  ListContextNames(child, names);
  // The non-local write went to the parent, so the child still has no entry of its own.
  EXPECT_EQ(names.Count(), 0);

  // A local write makes the child's own entry, which hides the parent's "2" without changing it.
  child.SetValue("vars/A", std::make_unique<TNamed>("3", &freed), true);
  EXPECT_EQ(TextOf(child, "vars/A"), "3");
  EXPECT_EQ(TextOf(parent, "vars/A"), "2");

  // A read-only holder refuses, and the object offered is freed.
  parent.SetValue("vars/B", nullptr, true);
  // The null entry must be set before the lock. It still makes the parent the holder of "vars/B",
  // so the child's non-local write is refused there.
  parent.SetReadOnly(true);
  freed = 0;
  try {
    child.SetValue("vars/B", std::make_unique<TNamed>("4", &freed), false);
    FAIL();
  } catch (const EScript& e) {
    EXPECT_EQ(std::string(e.what()), "Изменение значения запрещено"_cp);
    EXPECT_EQ(e.Position, 0);
  }
  EXPECT_EQ(freed, 1);
  EXPECT_NO_THROW(child.SetValue("vars/B", std::make_unique<TNamed>("5"), true));
}

TEST(ContextTest, EntriesAreListedAndDescribedInNameOrder) {
  int freed = 0;
  {
    TContext context(nullptr);
    context.SetValue("b", std::make_unique<TNamed>("бэ"_cp, &freed), true);
    context.SetValue("a", std::make_unique<TNamed>("", &freed), true);
    context.SetValue("c", std::make_unique<TContext>(nullptr), true);
    context.SetValue("d", nullptr, true);
    // Entries were added as b, a, c, d. The empty text of "a" gives way to its class name.
    EXPECT_EQ(context.GetInfo(), "a:TNamed, b:бэ, c:TContext, d:<nil>"_cp);
    TStringList names;
    ListContextNames(context, names);
    ASSERT_EQ(names.Count(), 4);
    EXPECT_EQ(names[0], "a");
    EXPECT_EQ(names[3], "d");
  }
  // Only "a" and "b" carry the counter, hence 2; it is read after the inner scope has destroyed
  // the context.
  EXPECT_EQ(freed, 2) << "a context frees its entries";
}

TEST(ContextTest, AChainDeeperThanTenThousandLevelsIsRefused) {
  std::vector<std::unique_ptr<TContext>> chain;
  chain.push_back(std::make_unique<TContext>(nullptr));
  // Level 0 is already in the chain, so it ends with kMaxContextLevel + 1 contexts.
  for (int32_t level = 1; level <= kMaxContextLevel; ++level)
    chain.push_back(std::make_unique<TContext>(chain.back().get()));
  EXPECT_EQ(chain.back()->Level(), kMaxContextLevel);
  chain.back()->SetValue("deep", std::make_unique<TNamed>("bottom"), true);
  EXPECT_EQ(TextOf(*chain.back(), "deep"), "bottom");
  chain.front()->SetValue("top", std::make_unique<TNamed>("root"), true);
  EXPECT_EQ(TextOf(*chain.back(), "top"), "root");

  TContext extra(nullptr);
  try {
    extra.AddParent(chain.back().get());
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Превышен максимальный уровень вложенности контекстов исполнения"_cp);
  }
  // The refused parent leaves no trace: count and level stay 0.
  EXPECT_EQ(extra.ParentCount(), 0);
  EXPECT_EQ(extra.Level(), 0);
}

}  // namespace
}  // namespace zn
