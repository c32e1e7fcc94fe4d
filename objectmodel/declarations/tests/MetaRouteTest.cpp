// Metadata routes: unit equality and copies, routes, route trees with their merge and
// their way back to routes, and embedding paths.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/platform/Exceptions.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omMetaRoute.h"

namespace zn {
namespace {

using test::ErrorOf;
using test::ErrorOfClass;

// Stands for outgoing functionals, compared by identity only.
const TFunctional* const kFuncA = reinterpret_cast<const TFunctional*>(0x10);
const TFunctional* const kFuncB = reinterpret_cast<const TFunctional*>(0x20);

// Makes interim units that differ in IDA alone, all other fields being fixed. The distinct numbers
// let a swapped or forgotten field show up; OppositeIDA is no constructor argument and has to be
// set afterwards.
std::unique_ptr<TInterimMetaRouteUnit> Interim(int32_t ida) {
  return std::make_unique<TInterimMetaRouteUnit>(ida, true, 2, 3, false, 4, 5);
}

// A node takes ownership of its unit.
std::unique_ptr<TMetaRouteTree> Node(std::unique_ptr<TMetaRouteUnit> unit) {
  return std::make_unique<TMetaRouteTree>(std::move(unit));
}

// The IDAs of a tree's units, depth first: "top(7(8),9)".
std::string Shape(const TMetaRouteTree& node) {
  // The top is tested first and written as a word. Otherwise the class of the unit decides: a last
  // unit gets the prefix L, so L4 and 4 stay distinct. The functional is not shown, which means
  // that two last units differing only in Func look the same.
  std::string text;
  if (node.isTop()) {
    text = "top";
  } else if (const auto* interim = dynamic_cast<const TInterimMetaRouteUnit*>(node.Unit())) {
    text = std::to_string(interim->IDA);
  } else if (const auto* last = dynamic_cast<const TLastMetaRouteUnit*>(node.Unit())) {
    text = "L" + std::to_string(last->IDA);
  }
  if (node.ChildCount() == 0) return text;
  text += "(";
  for (int32_t i = 1; i <= node.ChildCount(); ++i) {
    if (i > 1) text += ",";
    text += Shape(*node.GetChild(i));
  }
  return text + ")";
}

// Each case changes one field against an equal pair and gives two expectations, with Func compared
// and with Func ignored. Only the first case has different answers, because only there Func is the
// sole difference.
TEST(MetaRouteUnitTest, UnitsAreEqualByTheirFields) {
  struct Case {
    const char* what;
    std::unique_ptr<TMetaRouteUnit> a, b;
    bool equal, equalIgnoringFunc;
  };
  std::vector<Case> cases;
  cases.push_back({"last units differing in Func",
                   std::make_unique<TLastMetaRouteUnit>(4, kFuncA, true, 2),
                   std::make_unique<TLastMetaRouteUnit>(4, kFuncB, true, 2), false, true});
  cases.push_back({"last units differing in IDA",
                   std::make_unique<TLastMetaRouteUnit>(4, kFuncA, true, 2),
                   std::make_unique<TLastMetaRouteUnit>(5, kFuncA, true, 2), false, false});
  cases.push_back({"last units differing in PA",
                   std::make_unique<TLastMetaRouteUnit>(4, kFuncA, true, 2),
                   std::make_unique<TLastMetaRouteUnit>(4, kFuncA, false, 2), false, false});
  cases.push_back({"last units differing in Element",
                   std::make_unique<TLastMetaRouteUnit>(4, kFuncA, true, 2),
                   std::make_unique<TLastMetaRouteUnit>(4, kFuncA, true, 3), false, false});
  cases.push_back({"equal interim units", Interim(7), Interim(7), true, true});
  cases.push_back({"interim units differing in IDA", Interim(7), Interim(8), false, false});
  auto opposite = Interim(7);
  opposite->OppositeIDA = 9;
  cases.push_back(
      {"interim units differing in OppositeIDA", Interim(7), std::move(opposite), false, false});
  cases.push_back({"interim units differing in GPA", Interim(7),
                   std::make_unique<TInterimMetaRouteUnit>(7, true, 2, 3, true, 4, 5), false,
                   false});
  cases.push_back({"interim units differing in SetMstIDT", Interim(7),
                   std::make_unique<TInterimMetaRouteUnit>(7, true, 9, 3, false, 4, 5), false,
                   false});
  cases.push_back({"interim units differing in GetElement", Interim(7),
                   std::make_unique<TInterimMetaRouteUnit>(7, true, 2, 3, false, 4, 9), false,
                   false});
  cases.push_back({"equal embedding units", std::make_unique<TEmbedMetaRouteUnit>(1, 2, 3),
                   std::make_unique<TEmbedMetaRouteUnit>(1, 2, 3), true, true});
  cases.push_back({"embedding units differing in IDE",
                   std::make_unique<TEmbedMetaRouteUnit>(1, 2, 3),
                   std::make_unique<TEmbedMetaRouteUnit>(1, 9, 3), false, false});
  // Units of different classes are unequal even when the number they share is the same.
  cases.push_back({"an interim and a last unit with the same IDA", Interim(4),
                   std::make_unique<TLastMetaRouteUnit>(4, nullptr, true, 5), false, false});
  for (const Case& c : cases) {
    EXPECT_EQ(SameUnit(c.a.get(), c.b.get(), false), c.equal) << c.what;
    EXPECT_EQ(SameUnit(c.a.get(), c.b.get(), true), c.equalIgnoringFunc) << c.what;
    // The method and the free function must agree; SameUnit additionally accepts null pointers,
    // which a method call on the first unit cannot.
    EXPECT_EQ(c.a->IsEqual(*c.b, true), c.equalIgnoringFunc) << c.what;
  }
  auto unit = Interim(1);
  // One null side makes the units unequal, whichever side it is.
  EXPECT_FALSE(SameUnit(nullptr, unit.get(), true));
  EXPECT_FALSE(SameUnit(unit.get(), nullptr, true));
}

TEST(MetaRouteUnitTest, ClonesKeepTheClassAndEveryField) {
  auto interim = Interim(7);
  interim->OppositeIDA = 11;
  std::unique_ptr<TMetaRouteUnit> clone = CloneUnit(interim.get());
  // The clone is made through a base pointer, so its class is checked as well as its fields; a
  // copy reduced to the base class would lose the interim data.
  EXPECT_EQ(clone->ClassType(), TInterimMetaRouteUnit::StaticClass());
  EXPECT_TRUE(SameUnit(clone.get(), interim.get(), false));
  EXPECT_EQ(CloneAsInterim(interim.get())->OppositeIDA, 11);
  TLastMetaRouteUnit last(4, kFuncA, true, 2);
  EXPECT_TRUE(SameUnit(CloneUnit(&last).get(), &last, false)) << "Func is copied";
  EXPECT_EQ(CloneUnit(nullptr), nullptr);
  EXPECT_EQ(CloneAsInterim(nullptr), nullptr);
  // Converting between unit classes is refused and not done in part: a last unit can be neither
  // cloned as an interim unit nor assigned to one.
  EXPECT_EQ(ErrorOfClass<EInvalidCast>([&] { CloneAsInterim(&last); }), "Invalid class typecast");
  EXPECT_EQ(ErrorOfClass<EInvalidCast>([&] { interim->Assign(last); }), "Invalid class typecast");
}

TEST(MetaRouteTest, RoutesCopyTheirLastUnitPathAndResetCount) {
  // Mind the argument order: here the flag comes before the functional, while the constructor of
  // the last unit takes the functional first.
  std::unique_ptr<TMetaRoute> route = TMetaRoute::CreateTo(6, true, kFuncA, 2);
  EXPECT_EQ(route->Last().IDA, 6);
  EXPECT_EQ(route->Last().Func, kFuncA);
  // The result is the place of the new step, 1. AddStep also orders its arguments differently from
  // the unit's constructor: GetElement is the second one, as the field checks below show.
  EXPECT_EQ(route->Path().AddStep(1, 5, true, 2, 3, false, 4), 1);
  route->Path().InsertFirst(Interim(9));
  route->ResetCount = 1;
  // Inserting unit 9 in front moved the added step from place 1 to place 2, so the reference is
  // taken only after that.
  const TInterimMetaRouteUnit& step = *route->Path().GetUnit(2);
  EXPECT_EQ(step.IDA, 1);
  EXPECT_EQ(step.GetElement, 5);
  EXPECT_TRUE(step.SPA);
  EXPECT_EQ(step.SetMstIDT, 2);
  EXPECT_EQ(step.SetElement, 3);
  EXPECT_FALSE(step.GPA);
  EXPECT_EQ(step.GetMstIDT, 4);
  EXPECT_EQ(step.OppositeIDA, 0);

  std::unique_ptr<TMetaRoute> clone = TMetaRoute::Clone(route.get());
  EXPECT_EQ(clone->ResetCount, 1);
  EXPECT_TRUE(SameUnit(&clone->Last(), &route->Last(), false));
  ASSERT_EQ(clone->Path().Count(), 2);
  EXPECT_EQ(clone->Path().GetUnit(1)->IDA, 9);
  // The clone has its own units, so changing a step in one route leaves the other as it was.
  EXPECT_NE(clone->Path().GetUnit(1), route->Path().GetUnit(1));
  EXPECT_EQ(TMetaRoute::Clone(nullptr), nullptr);
  TMetaRoute empty;
  EXPECT_EQ(empty.Last().IDA, 0);
  EXPECT_EQ(empty.Last().Func, nullptr);
  EXPECT_EQ(empty.Path().Count(), 0);
}

// Positions count from 1, and AddChild returns the place given. After deleting the first of the
// children 1, 2, 3 the remaining ones move up, so unit 3 goes from position 3 to 2.
TEST(MetaRouteTreeTest, ChildrenKnowTheirParentAndPlace) {
  TMetaRouteTree top;
  EXPECT_TRUE(top.isTop());
  EXPECT_EQ(top.LastChild(), nullptr);
  for (int32_t ida : {1, 2, 3}) EXPECT_EQ(top.AddChild(Node(Interim(ida))), ida);
  EXPECT_EQ(top.GetChild(2)->Parent(), &top);
  EXPECT_EQ(top.LastChild()->Position(), 3);
  top.DeleteChild(1);
  EXPECT_EQ(Shape(top), "top(2,3)");
  EXPECT_EQ(top.GetChild(2)->Position(), 2) << "positions follow the places";
  top.DeleteLastChild();
  EXPECT_EQ(Shape(top), "top(2)");
  // Replaces the unit while the node stays where it is in the tree.
  top.GetChild(1)->SetUnit(Interim(5));
  EXPECT_EQ(Shape(top), "top(5)");
}

// top(7(8(L4)),9)
std::unique_ptr<TMetaRouteTree> SampleTree() {
  // Built from the leaf upwards: a node gets its children before it is moved into its parent,
  // because the local pointer is empty afterwards.
  auto top = std::make_unique<TMetaRouteTree>();
  auto seven = Node(Interim(7));
  auto eight = Node(Interim(8));
  eight->AddChild(Node(std::make_unique<TLastMetaRouteUnit>(4, kFuncA, false, 1)));
  seven->AddChild(std::move(eight));
  top->AddChild(std::move(seven));
  top->AddChild(Node(Interim(9)));
  return top;
}

TEST(MetaRouteTreeTest, ClonesAreDeepCopies) {
  std::unique_ptr<TMetaRouteTree> tree = SampleTree();
  std::unique_ptr<TMetaRouteTree> clone = TMetaRouteTree::CloneTree(tree.get());
  EXPECT_EQ(Shape(*clone), "top(7(8(L4)),9)");
  EXPECT_NE(clone->GetChild(1)->Unit(), tree->GetChild(1)->Unit());
  // Parent links have to point into the clone. A link copied from the source would lead back into
  // the other tree and dangle once that is destroyed.
  EXPECT_EQ(clone->GetChild(1)->GetChild(1)->Parent(), clone->GetChild(1));
  // Cutting a branch from the source shows that the clone does not share its nodes.
  tree->GetChild(1)->DeleteChild(1);
  EXPECT_EQ(Shape(*clone), "top(7(8(L4)),9)");
  EXPECT_EQ(TMetaRouteTree::CloneTree(nullptr), nullptr);
}

TEST(MetaRouteTreeTest, ALeafTurnsBackIntoItsRoute) {
  std::unique_ptr<TMetaRouteTree> tree = SampleTree();
  const TMetaRouteTree* leaf = tree->GetChild(1)->GetChild(1)->GetChild(1);
  // The route is collected by climbing from the leaf to the top. The leaf's last unit becomes the
  // end of the route, and units 7 and 8 above it become the path, put back in top-down order.
  std::unique_ptr<TMetaRoute> route = TMetaRouteTree::ToRoute(leaf);
  EXPECT_EQ(route->Last().IDA, 4);
  EXPECT_EQ(route->Last().Func, kFuncA);
  ASSERT_EQ(route->Path().Count(), 2);
  EXPECT_EQ(route->Path().GetUnit(1)->IDA, 7) << "the path reads from the top down";
  EXPECT_EQ(route->Path().GetUnit(2)->IDA, 8);

  // A node with an interim unit: no last unit, and the path ends with the node's unit.
  route = TMetaRouteTree::ToRoute(tree->GetChild(1)->GetChild(1));
  EXPECT_EQ(route->Last().IDA, 0);
  ASSERT_EQ(route->Path().Count(), 2);
  EXPECT_EQ(route->Path().GetUnit(2)->IDA, 8);
  // The top carries no step, so its route has an empty path; a null node gives no route at all.
  EXPECT_EQ(TMetaRouteTree::ToRoute(tree.get())->Path().Count(), 0);
  EXPECT_EQ(TMetaRouteTree::ToRoute(nullptr), nullptr);

  // A last unit in the middle of the way is no interim unit.
  TMetaRouteTree top;
  // Steps on the way have to be interim units, because a route's path holds nothing else. A tree
  // with a last unit above another node can be built, but it cannot be turned into a route.
  top.AddChild(Node(std::make_unique<TLastMetaRouteUnit>(1, nullptr, false, 0)));
  top.GetChild(1)->AddChild(Node(Interim(2)));
  EXPECT_EQ(
      ErrorOfClass<EInvalidCast>([&] { TMetaRouteTree::ToRoute(top.GetChild(1)->GetChild(1)); }),
      "Invalid class typecast");
}

// Merging compares nodes by their units: equal children are merged level by level, and those
// without an equal in the target are copied over. The result tells whether the two starting nodes
// matched at all.
TEST(MetaRouteTreeTest, MergingAddsTheBranchesTheTargetLacks) {
  // [A, B] into [A]: only B is added.
  TMetaRouteTree target;
  target.AddChild(Node(Interim(1)));
  TMetaRouteTree source;
  source.AddChild(Node(Interim(1)));
  source.AddChild(Node(Interim(2)));
  EXPECT_TRUE(TMetaRouteTree::Merge(target, source));
  EXPECT_EQ(Shape(target), "top(1,2)");
  EXPECT_EQ(target.GetChild(2)->Parent(), &target);
  EXPECT_EQ(Shape(source), "top(1,2)") << "the source stays";

  // A's own children merge recursively.
  std::unique_ptr<TMetaRouteTree> tree = SampleTree();  // top(7(8(L4)),9)
  TMetaRouteTree more;
  auto seven = Node(Interim(7));
  auto eight = Node(Interim(8));
  eight->AddChild(Node(std::make_unique<TLastMetaRouteUnit>(4, kFuncA, false, 1)));
  // Differs from the target's leaf in its functional only. The kFuncA leaf finds its equal and
  // adds nothing, this one is added, so node 8 ends with two leaves that Shape both prints as L4.
  eight->AddChild(Node(std::make_unique<TLastMetaRouteUnit>(4, kFuncB, false, 1)));
  seven->AddChild(std::move(eight));
  seven->AddChild(Node(Interim(6)));
  more.AddChild(std::move(seven));
  EXPECT_TRUE(TMetaRouteTree::Merge(*tree, more));
  EXPECT_EQ(Shape(*tree), "top(7(8(L4,L4),6),9)") << "Func counts in a merge";

  // Nodes whose units differ do not merge and change nothing; two tops always do.
  auto one = Node(Interim(1));
  auto two = Node(Interim(2));
  two->AddChild(Node(Interim(3)));
  EXPECT_FALSE(TMetaRouteTree::Merge(*one, *two));
  EXPECT_EQ(Shape(*one), "1");
  TMetaRouteTree emptyTop;
  EXPECT_TRUE(TMetaRouteTree::Merge(emptyTop, TMetaRouteTree()));
  // A top can be merged only with another top. A mixed pair raises in either direction, unlike two
  // ordinary nodes with different units, which just return false.
  EXPECT_EQ(ErrorOf([&] { TMetaRouteTree::Merge(emptyTop, *one); }), "ATree.isTop or isTop");
  EXPECT_EQ(ErrorOf([&] { TMetaRouteTree::Merge(*one, emptyTop); }), "ATree.isTop or isTop");
}

// The text starts with the class name even for an empty path, and each step ends with a semicolon
// and two spaces.
TEST(EmbedPathTest, TheTextListsTheStepsAfterTheClassName) {
  TEmbedPath path;
  EXPECT_EQ(path.Text(), "TEmbedPath: ");
  EXPECT_EQ(path.AddStep(1, 2, 3), 1);
  EXPECT_EQ(path.Text(), "TEmbedPath: idt=1, ida=2, ide=3;  ");
  // The unit's constructor takes idt, ide, ida, whereas AddStep takes idt, ida, ide. The arguments
  // 4, 6, 5 therefore appear in the text as ida=5 and ide=6.
  path.Add(std::make_unique<TEmbedMetaRouteUnit>(4, 6, 5));
  EXPECT_EQ(path.Text(), "TEmbedPath: idt=1, ida=2, ide=3;  idt=4, ida=5, ide=6;  ");
  std::unique_ptr<TEmbedPath> clone = TEmbedPath::Clone(&path);
  EXPECT_EQ(clone->Text(), path.Text());
  EXPECT_NE(clone->GetUnit(1), path.GetUnit(1));
  EXPECT_EQ(TEmbedPath::Clone(nullptr), nullptr);
  // Assign replaces the steps and does not append to them, so assigning an empty path clears the
  // target.
  clone->Assign(TEmbedPath());
  EXPECT_EQ(clone->Count(), 0);
}

}  // namespace
}  // namespace zn
