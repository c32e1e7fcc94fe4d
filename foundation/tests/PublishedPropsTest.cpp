// The published-property lists of classes and the text form of sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/platform/PublishedProps.h"

namespace zn {
namespace {

// Three levels, so the tests can register properties at the base and the leaf and leave the middle
// without its own.
class TPropBase : public TObject {
  ZN_CLASS(TPropBase, TObject)
};
class TPropMiddle : public TPropBase {
  ZN_CLASS(TPropMiddle, TPropBase)
};
class TPropLeaf : public TPropMiddle {
  ZN_CLASS(TPropLeaf, TPropMiddle)
};

// Keeps the order PublishedProps returns, because the tests compare order as well as content.
std::vector<std::string> Names(const TClassInfo& cls) {
  std::vector<std::string> names;
  for (const TPropInfo* p : PublishedProps(cls)) names.push_back(p->Name);
  return names;
}

TEST(PublishedPropsTest, ListsAncestorsFirstInRegistrationOrder) {
  // Registered leaf first: the order of the list does not depend on it.
  RegisterPublishedProps(TPropLeaf::StaticClass(),
                         {OpaqueProp("z", TPropKind::Float), OpaqueProp("a", TPropKind::Char)});
  // m belongs to the base, so it precedes the leaf's z and a although it was registered later.
  RegisterPublishedProps(TPropBase::StaticClass(), {OpaqueProp("m", TPropKind::Int64)});
  EXPECT_EQ(Names(TPropLeaf::StaticClass()), (std::vector<std::string>{"m", "z", "a"}));
  EXPECT_EQ(Names(TPropMiddle::StaticClass()), (std::vector<std::string>{"m"}));
  // Registering a class again replaces its earlier list: m disappears and n takes its place.
  RegisterPublishedProps(TPropBase::StaticClass(), {OpaqueProp("n", TPropKind::Int64)});
  EXPECT_EQ(Names(TPropLeaf::StaticClass()), (std::vector<std::string>{"n", "z", "a"}));
  // Registrations outlast a test body unless removed, and the leaf's list is empty only once both
  // classes are unregistered.
  UnregisterPublishedProps(TPropBase::StaticClass());
  UnregisterPublishedProps(TPropLeaf::StaticClass());
  EXPECT_TRUE(Names(TPropLeaf::StaticClass()).empty());
}

TEST(PublishedPropsTest, SetTextsRoundTrip) {
  TPropInfo set = OpaqueProp("s", TPropKind::Set);
  set.Elements = {"a", "b", "c"};
  // Bit i stands for Elements[i], so 0b101 is a and c.
  const struct {
    uint32_t mask;
    const char* text;
  } cases[] = {{0, ""}, {0b101, "a,c"}, {0b111, "a,b,c"}, {0b010, "b"}};
  for (const auto& c : cases) {
    EXPECT_EQ(SetToText(set, c.mask), c.text);
    EXPECT_EQ(TextToSet(set, c.text), c.mask) << c.text;
  }
  // Reading accepts brackets, blanks and another order.
  EXPECT_EQ(TextToSet(set, "[ c , a ]"), 0b101u);
  EXPECT_THROW(TextToSet(set, "a,d"), EConvertError);
}

}  // namespace
}  // namespace zn
