// Form load options over a declaration-only model: the standard types, a class "Товар"
// and its subclasses "Книга" and "Диск". The stored form is checked against its layout,
// and reading it back is checked against later changes of the model.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Values.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "session/datasource/tests/DataSourceTestSupport.h"
#include "shell/FormLoadOptions.h"

namespace zn::testing {
namespace {

using test::TModelGlobal;

// Value-initialisation clears the other fields before D1 is set, so two results are equal exactly
// when their numbers are, and GuidOf(7) can be told from GuidOf(2) by one number.
TGUID GuidOf(uint8_t n) {
  TGUID guid{};
  guid.D1 = n;
  return guid;
}

class FormLoadOptionsTest : public ::testing::Test {
 protected:
  // The order matters: "Товар" must exist before its IDT can serve as the base of the two
  // subclasses, and the global is built last, over the finished declaration. A test that adds or
  // deletes types afterwards has to build global_ again.
  void SetUp() override {
    RegisterFormLoadOptions();
    test::AddStandardTypes(decl_);
    goods_ = test::AddType(decl_, "Товар"_cp, tkClass, {31})->IDT;
    book_ = test::AddType(decl_, "Книга"_cp, tkClass, {goods_})->IDT;
    disc_ = test::AddType(decl_, "Диск"_cp, tkClass, {goods_})->IDT;
    global_ = std::make_unique<TModelGlobal>(decl_);
  }
  void TearDown() override { UnregisterFormLoadOptions(); }

  // The tree is built against whatever global_ is current at the call, so the model must be
  // complete by then.
  std::unique_ptr<TFormLoadOptions> Options() {
    return TFormLoadOptions::CreateForClass(TOMTypeAddr(goods_), global_.get());
  }
  // The reference leads into the given tree itself, so a change made through it shows in that
  // tree's next save, search or default check.
  TFormLoadOptions& Node(TFormLoadOptions& options, int32_t idt) {
    TFormLoadOptions* node = options.Find(TOMTypeAddr(idt));
    EXPECT_NE(node, nullptr) << idt;
    return *node;
  }
  // Reading goes into a fresh object, so what the result holds can only come from the cell and the
  // model in global_. The cell stays alive until the load is done.
  std::unique_ptr<TFormLoadOptions> RoundTrip(const TFormLoadOptions& options) {
    TCellPtr stored(options.SaveToCell());
    auto read = std::make_unique<TFormLoadOptions>();
    read->LoadFromCell(stored.get(), global_.get());
    return read;
  }
  // The IDTs of the tree, pre-order.
  static void ClassesOf(const TFormLoadOptions& options, std::vector<int32_t>& idts) {
    // A node without a class address still takes its place in the list, as 0, so the positions
    // keep matching the tree.
    idts.push_back(options.ClassAddr() != nullptr ? options.ClassAddr()->IDT : 0);
    for (int32_t i = 0; i < options.GetCount(); ++i) ClassesOf(*options.GetSub(i), idts);
  }
  static std::vector<int32_t> ClassesOf(const TFormLoadOptions& options) {
    std::vector<int32_t> idts;
    ClassesOf(options, idts);
    return idts;
  }

  TDeclaration decl_;
  // Members are destroyed in reverse order, so the global goes before the declaration it was made
  // from.
  std::unique_ptr<TModelGlobal> global_;
  int32_t goods_ = 0;
  int32_t book_ = 0;
  int32_t disc_ = 0;
};

TEST_F(FormLoadOptionsTest, OptionsForAClassMirrorItsSubclassTree) {
  test::AddType(decl_, "Учебник"_cp, tkClass, {book_});
  // The global made in SetUp predates "Учебник", so it is replaced before the options are built.
  global_ = std::make_unique<TModelGlobal>(decl_);
  std::unique_ptr<TFormLoadOptions> options = Options();
  // "Учебник" was added right after "Диск" and so has the IDT disc_ + 1, yet it precedes disc_
  // here because pre-order finishes the branch of "Книга" first.
  EXPECT_EQ(ClassesOf(*options), (std::vector<int32_t>{goods_, book_, disc_ + 1, disc_}));
  EXPECT_TRUE(options->IsDefault());
  // An address that names nothing gives a lone node.
  std::unique_ptr<TFormLoadOptions> lone = TFormLoadOptions::CreateForClass(TOMTypeAddr(), global_.get());
  EXPECT_EQ(lone->GetCount(), 0);
  ASSERT_NE(lone->ClassAddr(), nullptr);
  EXPECT_EQ(lone->ClassAddr()->IDT, 0);
}

TEST_F(FormLoadOptionsTest, StoredNodeHoldsClassChoicesAndSubOptions) {
  std::unique_ptr<TFormLoadOptions> options = Options();
  // The two choices differ in kind and place, a prohibition on the root and a named form on a
  // subclass, so each can be looked for in its own part of the stored tree.
  options->Forms().SetAllowed(flpCreate, false);
  Node(*options, book_).Forms().SetForm(flpModify, std::make_unique<TOMFormAddr>(book_, GuidOf(7)));
  TCellPtr stored(options->SaveToCell());
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(stored.get(), false);

  // A stored node has three parts: child 1 holds the class address as a named value, child 2 the
  // form choices by slot, child 3 the nodes of the subclasses.
  maker->Enter(1);
  std::unique_ptr<TCustomValue> classAddr = CreateValueFromCell(TComponentSaver::FindValue(*maker, "ClassAddr"));
  maker->Leave();
  EXPECT_TRUE(SameAs(classAddr.get(), std::make_unique<TOMTypeAddr>(goods_).get()));

  // The forbidden create slot holds the marker: kind 10, no text, IDT 0, the null GUID.
  maker->Enter(2);
  // Only the create slot is filled, and the empty slots after it add no children.
  EXPECT_EQ(maker->ChildCount(0), 1);
  PCell marker = maker->GetCell(1);
  ASSERT_NE(marker, nullptr);
  ASSERT_EQ(CellGetType(marker), CELL_ROUTE);
  std::vector<uint8_t> bytes(CellGetData(marker), CellGetData(marker) + CellGetDataSize(marker));
  // The whole payload is compared, length included, so any change to how the marker is stored
  // fails here.
  std::vector<uint8_t> expected(25, 0);
  expected[0] = 10;
  EXPECT_EQ(bytes, expected);
  maker->Leave();

  maker->Enter(3);
  // Both subclasses are stored, although "Диск" has no choice of its own.
  ASSERT_EQ(maker->ChildCount(0), 2);
  // The route goes to sub-node 1, "Книга", and on to its child 2, the form choices. One Leave
  // undoes the whole route, the next one leaves child 3.
  maker->EnterRoute({1, 2}, true);
  EXPECT_EQ(maker->GetCell(1), nullptr);
  std::unique_ptr<TCustomValue> form = CreateValueFromCell(maker->GetCell(2));
  EXPECT_TRUE(SameAs(form.get(), std::make_unique<TOMFormAddr>(book_, GuidOf(7)).get()));
  maker->Leave();
  maker->Leave();

  std::unique_ptr<TFormLoadOptions> read = RoundTrip(*options);
  EXPECT_EQ(ClassesOf(*read), ClassesOf(*options));
  EXPECT_FALSE(read->Forms().IsAllowed(flpCreate));
  EXPECT_TRUE(IsNoFormMarker(read->Forms().GetSlot(flpCreate)));
  // A forbidden slot is not empty: GetSlot gives the marker, while GetForm hides it and gives
  // null.
  EXPECT_EQ(read->Forms().GetForm(flpCreate), nullptr);
  TOMFormAddr* modify = Node(*read, book_).Forms().GetForm(flpModify);
  ASSERT_NE(modify, nullptr);
  EXPECT_EQ(modify->GUID, GuidOf(7));
}

TEST_F(FormLoadOptionsTest, TheMostSpecificClassNamingAFormDecides) {
  struct Case {
    const char* what;
    bool rootForm;   // "Товар" names a modify form too
    int32_t asked;   // the class of the object
    int32_t found;   // the GUID number of the form found; 0 = none
  };
  const Case cases[] = {
      {"subclass with its own form", false, 0, 2},
      {"root class without a form", false, -1, 0},
      {"sibling without a form", false, 1, 0},
      {"subclass over the root's form", true, 0, 2},
      {"sibling falls back to the root's form", true, 1, 1},
      {"root class with its form", true, -1, 1},
  };
  for (const Case& c : cases) {
    // Each case gets a new tree, so a root form set in one case can't answer the search of
    // another.
    std::unique_ptr<TFormLoadOptions> options = Options();
    Node(*options, book_).Forms().SetForm(flpModify, std::make_unique<TOMFormAddr>(book_, GuidOf(2)));
    if (c.rootForm) options->Forms().SetForm(flpModify, std::make_unique<TOMFormAddr>(goods_, GuidOf(1)));
    // The IDTs are known only after SetUp, so the table uses codes: 0 stands for "Книга", 1 for
    // "Диск" and -1 for "Товар".
    const int32_t idt = c.asked == 0 ? book_ : c.asked == 1 ? disc_ : goods_;
    // The search starts at the asked class and climbs to its base. For "Диск" with a root form,
    // its own node names none, so "Товар" answers with number 1; without a root form the result is
    // null.
    TOMFormAddr* form = options->FindForm(TOMTypeAddr(idt), flpModify, global_.get());
    if (c.found == 0) {
      EXPECT_EQ(form, nullptr) << c.what;
    } else {
      ASSERT_NE(form, nullptr) << c.what;
      EXPECT_EQ(form->GUID, GuidOf(static_cast<uint8_t>(c.found))) << c.what;
    }
    // Another purpose and an unrelated class find nothing.
    EXPECT_EQ(options->FindForm(TOMTypeAddr(idt), flpCreate, global_.get()), nullptr) << c.what;
    // Type 31 is the base of "Товар" and lies above the root of the options, so even a root form
    // does not apply to it.
    EXPECT_EQ(options->FindForm(TOMTypeAddr(31), flpModify, global_.get()), nullptr) << c.what;
  }
}

TEST_F(FormLoadOptionsTest, ForbiddingAPurposeIsPerClass) {
  std::unique_ptr<TFormLoadOptions> options = Options();
  options->Forms().SetAllowed(flpCreate, false);
  EXPECT_FALSE(options->IsAllowedFor(TOMTypeAddr(goods_), flpCreate));
  // A prohibition is not inherited, unlike a named form, for which FindForm falls back to the base
  // class.
  EXPECT_TRUE(options->IsAllowedFor(TOMTypeAddr(book_), flpCreate));
  EXPECT_TRUE(options->IsAllowedFor(TOMTypeAddr(goods_), flpModify));
  // A class without a node is allowed.
  EXPECT_TRUE(options->IsAllowedFor(TOMTypeAddr(31), flpCreate));

  Node(*options, disc_).Forms().SetAllowed(flpCreate, false);
  // The result follows the tree and lists just the classes whose own node forbids the purpose;
  // "Книга", which lies between the two, is left out.
  std::vector<std::unique_ptr<TOMTypeAddr>> forbidden = options->CollectForbidden(flpCreate);
  ASSERT_EQ(forbidden.size(), 2u);
  EXPECT_EQ(forbidden[0]->IDT, goods_);
  EXPECT_EQ(forbidden[1]->IDT, disc_);
  EXPECT_TRUE(options->CollectForbidden(flpModify).empty());

  // Forbidding twice keeps the marker; allowing clears the slot, also a named form.
  options->Forms().SetAllowed(flpCreate, false);
  EXPECT_TRUE(IsNoFormMarker(options->Forms().GetSlot(flpCreate)));
  options->Forms().SetAllowed(flpCreate, true);
  EXPECT_EQ(options->Forms().GetSlot(flpCreate), nullptr);
  options->Forms().SetForm(flpList, std::make_unique<TOMFormAddr>(goods_, GuidOf(3)));
  // Allowing removes only the no-form marker. A slot that names a form is already allowed and
  // keeps that form, as the next check shows.
  options->Forms().SetAllowed(flpList, true);
  EXPECT_NE(options->Forms().GetSlot(flpList), nullptr);
  // Forbidding does replace a named form, so the earlier choice is lost.
  options->Forms().SetAllowed(flpList, false);
  EXPECT_TRUE(IsNoFormMarker(options->Forms().GetSlot(flpList)));

  // The slots run from 0 to 4, so 5 is the first number past the end and -1 the last one before
  // the start. Both are refused rather than read as empty.
  EXPECT_THROW(options->Forms().IsAllowed(5), EZnException);
  EXPECT_THROW(options->CollectForbidden(-1), EZnException);
}

TEST_F(FormLoadOptionsTest, ReadingFollowsTheCurrentModel) {
  std::unique_ptr<TFormLoadOptions> options = Options();
  Node(*options, book_).Forms().SetForm(flpModify, std::make_unique<TOMFormAddr>(book_, GuidOf(4)));
  // A node of a class the model never had.
  options->AddSub(TFormLoadOptions::CreateForClass(TOMTypeAddr(999), global_.get()));
  // The cell is taken before the model changes, so it still has nodes for "Диск" and for class
  // 999.
  TCellPtr stored(options->SaveToCell());

  // Later "Диск" is deleted, "Журнал" added under "Товар" and "Учебник" under "Книга".
  decl_.GetType(disc_)->SetDeleted(true);
  const int32_t journal = test::AddType(decl_, "Журнал"_cp, tkClass, {goods_})->IDT;
  const int32_t textbook = test::AddType(decl_, "Учебник"_cp, tkClass, {book_})->IDT;
  global_ = std::make_unique<TModelGlobal>(decl_);

  TFormLoadOptions read;
  read.LoadFromCell(stored.get(), global_.get());
  // Nodes of the deleted and the unknown class are dropped, and the new classes get nodes at their
  // place in the tree, "Учебник" under "Книга" and "Журнал" after that branch.
  EXPECT_EQ(ClassesOf(read), (std::vector<int32_t>{goods_, book_, textbook, journal}));
  TOMFormAddr* kept = Node(read, book_).Forms().GetForm(flpModify);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->GUID, GuidOf(4));
  EXPECT_TRUE(Node(read, journal).IsDefault());

  // A clone is synchronised the same way.
  std::unique_ptr<TFormLoadOptions> clone = TFormLoadOptions::Clone(options.get(), global_.get());
  EXPECT_EQ(ClassesOf(*clone), ClassesOf(read));
  EXPECT_EQ(TFormLoadOptions::Clone(nullptr, global_.get()), nullptr);
}

TEST_F(FormLoadOptionsTest, EverySlotCountsForDefault) {
  std::unique_ptr<TFormLoadOptions> options = Options();
  EXPECT_TRUE(options->IsDefault());
  EXPECT_TRUE(RoundTrip(*options)->IsDefault());
  // The fifth slot, which no designer page offers, is stored and read like the others.
  Node(*options, disc_).Forms().SetForm(4, std::make_unique<TOMFormAddr>(disc_, GuidOf(9)));
  // The root asks its sub-nodes too: one form set on "Диск" is enough to make the whole tree
  // differ from the default.
  EXPECT_FALSE(options->IsDefault());
  std::unique_ptr<TFormLoadOptions> read = RoundTrip(*options);
  EXPECT_FALSE(read->IsDefault());
  TOMFormAddr* fifth = Node(*read, disc_).Forms().GetForm(4);
  ASSERT_NE(fifth, nullptr);
  EXPECT_EQ(fifth->GUID, GuidOf(9));
  // Setting null empties the slot, and the default state is judged by the slots as they are now,
  // so it returns.
  Node(*read, disc_).Forms().SetForm(4, nullptr);
  EXPECT_TRUE(read->IsDefault());
}

TEST_F(FormLoadOptionsTest, DamagedStoredTreesAreReadSafely) {
  // A choice that holds no form address and a sub-option that is no node are skipped.
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  maker->Enter(1);
  // The class address is intact, so reading knows which class the node belongs to and can fill the
  // tree from the model.
  TComponentSaver::StoreValue(*maker, "ClassAddr", SaveToCell(std::make_unique<TOMTypeAddr>(goods_).get()));
  maker->Leave();
  maker->Enter(2);
  maker->WriteInt(1, 5);
  // This is a well-formed address, but of a type and not of a form, so the kind of the value has
  // to be checked and not just its presence.
  maker->WriteValue(2, SaveToCell(std::make_unique<TOMTypeAddr>(book_).get()));
  maker->Leave();
  maker->Enter(3);
  maker->WriteStr(1, "x");
  maker->Leave();
  TCellPtr damaged(maker->ExtractObj(true));
  TFormLoadOptions read;
  read.LoadFromCell(damaged.get(), global_.get());
  EXPECT_TRUE(read.IsDefault());
  EXPECT_EQ(ClassesOf(read), (std::vector<int32_t>{goods_, book_, disc_}));

  // A nesting far deeper than any class tree is refused with an error.
  std::unique_ptr<TObjMaker> deep = TObjMaker::CreateNew();
  // Each round goes down two levels, the sub-options and the first of them, so 80 rounds nest 160
  // levels, which the LeaveLevels call below must match.
  for (int32_t i = 0; i < 80; ++i) {
    deep->Enter(3);
    deep->Enter(1);
  }
  deep->WriteInt(1, 1);
  deep->LeaveLevels(160);
  TCellPtr tooDeep(deep->ExtractObj(true));
  TFormLoadOptions refused;
  EXPECT_THROW(refused.LoadFromCell(tooDeep.get(), global_.get()), EZnException);

  // A null cell empties the object: the class address and the two sub-nodes left by the earlier
  // load are gone.
  read.LoadFromCell(nullptr, global_.get());
  EXPECT_EQ(read.ClassAddr(), nullptr);
  EXPECT_EQ(read.GetCount(), 0);
}

}  // namespace
}  // namespace zn::testing
