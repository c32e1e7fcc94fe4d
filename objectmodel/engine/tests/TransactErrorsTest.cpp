// Transaction errors: the message and the detailed text with the object, its type, the
// attribute and the element, the unique-list and domain errors, updates, and copies.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/Errors.h"
#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/tests/ContextBase.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {
namespace {

// A declaration with the type "Товар" and its attribute "Цена". The cases install readers
// of object types of their own and put back the one of the struct values' start-up.
class TransactErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The type has to exist first because the attribute is added to it.
    goods_ = test::AddType(declaration_, "Товар"_cp, tkClass);
    price_ = test::AddAttr(*goods_, "Цена"_cp);
  }
  // The context set by a test is a local of that test and is gone by now, so the pointer must be
  // cleared before anything else uses it.
  void TearDown() override {
    RegisterStructValues();
    SetCurrentSessionContext(nullptr);
  }

  TDeclaration declaration_;
  // Plain pointers that the fixture never deletes; they are meant to be used only while
  // declaration_ exists.
  TType* goods_ = nullptr;
  TAttr* price_ = nullptr;
};

// A thread's session context that nothing here calls.
class TIdleContext : public test::TTestContextBase {
 public:
  // There is no return statement, so this relies on Unused() not coming back. GetState() can
  // answer with null instead because it returns a pointer.
  TCustomObjService& ObjService() const override { Unused(); }
  TState2* GetState() const override { return nullptr; }
  TDataListMan& DataListMan() const override { Unused(); }
};

// Answers for object 7 alone and raises for any other, so one reader serves both the readable type
// and the failing one.
std::string TypeOfSeven(const TAtomDataAddr& object) {
  if (object.GetIdo() != 7) RaiseError("нет объекта"_cp);
  return "Товар"_cp;
}

TEST_F(TransactErrorsTest, TheDetailedTextNamesTheObjectAttributeAndElement) {
  struct TCase {
    // 0 means no element. An element is also left out when there is no attribute, as the third row
    // shows: element 3 is given, but the text ends after the object.
    int32_t Element;
    bool Attr;
    bool Object;
    // The object part ends in a space of its own, so two spaces appear when another part follows
    // and one is left at the end when none does.
    const char* Text;  // UTF-8
  };
  const TCase cases[] = {
      {3, true, true, "m / объект = 7  / атрибут = Цена / элемент = 3"},
      {0, true, true, "m / объект = 7  / атрибут = Цена"},
      {3, false, true, "m / объект = 7 "},
      {3, true, false, "m / атрибут = Цена / элемент = 3"},
      {0, false, false, "m"},
  };
  for (const TCase& c : cases) {
    // The error takes ownership of the address, while the attribute is only pointed to and must
    // outlive the error.
    ETransactError error("m", 0, c.Element, c.Attr ? price_ : nullptr,
                         c.Object ? TAtomDataAddr::CreateIdo(7) : nullptr);
    EXPECT_EQ(error.Message(), "m");
    EXPECT_EQ(Cp1251ToUtf8(error.FullText()), c.Text);
    EXPECT_FALSE(error.UserError);
  }
  EXPECT_TRUE(ETransactError("m", 1, 0, nullptr, nullptr).UserError);
}

TEST_F(TransactErrorsTest, TheTypePartNeedsASessionContextAndAReadableType) {
  SetObjectTypeNameReader(&TypeOfSeven);
  // Builds a new error on each call, so every text reflects the reader and the session context in
  // force at that moment.
  auto text = [&](uint32_t ido) {
    return Cp1251ToUtf8(ETransactError("m", 0, 0, nullptr, TAtomDataAddr::CreateIdo(ido)).FullText());
  };
  EXPECT_EQ(text(7), "m / объект = 7 ") << "no session context";
  TIdleContext context;
  SetCurrentSessionContext(&context);
  EXPECT_EQ(text(7), "m / объект = 7  / тип = Товар");
  // The reader raises for object 8, yet the error's text is still built: the failure stays inside,
  // and only the type part is dropped.
  EXPECT_EQ(text(8), "m / объект = 8 ") << "the type that cannot be read is left out";
  SetObjectTypeNameReader(nullptr);
  EXPECT_EQ(text(7), "m / объект = 7 ");
}

TEST_F(TransactErrorsTest, SettersRebuildTheTextsOnceAnUpdateCloses) {
  ETransactError error("m", 0, 0, nullptr, nullptr);
  // Between BeginUpdate and EndUpdate the setters only store their values. The texts are rebuilt
  // once at the end, so no half-changed text can be seen.
  error.BeginUpdate();
  error.SetMessage("n");
  error.SetAttr(price_);
  error.SetElement(2);
  EXPECT_EQ(error.Message(), "m") << "nothing is rebuilt while the update is open";
  EXPECT_EQ(error.FullText(), "m");
  error.EndUpdate();
  EXPECT_EQ(error.Message(), "n");
  EXPECT_EQ(Cp1251ToUtf8(error.FullText()), "n / атрибут = Цена / элемент = 2");
  // With no update open, a single setter rebuilds the text at once.
  error.SetObject(TAtomDataAddr::CreateIdo(4));
  EXPECT_EQ(Cp1251ToUtf8(error.FullText()), "n / объект = 4  / атрибут = Цена / элемент = 2");

  const ETransactError copy(error);
  // Clearing the original's object shows that the copy has an address and a text of its own.
  error.SetObject(nullptr);
  ASSERT_NE(copy.Object(), nullptr);
  EXPECT_EQ(copy.Object()->GetIdo(), 4u);
  EXPECT_EQ(copy.FullText(), "n / объект = 4  / атрибут = Цена / элемент = 2"_cp);
}

TEST_F(TransactErrorsTest, AUniqueListViolationNamesTheOwnerTypeAndTheKey) {
  auto key = std::make_unique<TAtomString>();
  key->SetAsString("5");
  // Without an attribute there is no owner type to name, so the message stays general even though
  // the key is known.
  TTR_List_Unique_Violation error(std::move(key), 1, std::make_unique<TAtomString>());
  EXPECT_EQ(Cp1251ToUtf8(error.Message()), "Повтор значения");
  EXPECT_TRUE(error.UserError);
  error.SetAttr(price_);
  // Setting the attribute switches to the full message: the first brackets hold the name of the
  // type that declares it, the second the key as text.
  EXPECT_EQ(Cp1251ToUtf8(error.Message()), "Объект [Товар] со значением [5] уже существует");
  EXPECT_EQ(error.BaseMessage(), error.Message());
  EXPECT_EQ(Cp1251ToUtf8(error.FullText()),
            "Объект [Товар] со значением [5] уже существует / атрибут = Цена");
  // An attribute inherited by a descendant still names the type that declares it.
  TType* sub = test::AddType(declaration_, "Подтовар"_cp, tkClass, {goods_->IDT});
  test::InheritAttr(*sub, *goods_, price_->IDA);
  EXPECT_EQ(AttrOwnerType(*price_), goods_);
  const TTR_List_Unique_Violation copy(error);
  EXPECT_EQ(copy.Key()->GetAsString(), "5");
  EXPECT_EQ(copy.Message(), error.Message());
  // A null key is accepted and leads to the general message.
  EXPECT_EQ(Cp1251ToUtf8(TTR_List_Unique_Violation(nullptr, 0, nullptr).Message()),
            "Повтор значения");
}

TEST_F(TransactErrorsTest, ADomainErrorEndsItsDetailedTextWithTheDomain) {
  // The domain text comes first among the arguments but last in the detailed text, after the
  // element.
  ETransactValueDomain error("1..10"_cp, 1, 2, price_, TAtomDataAddr::CreateIdo(7));
  EXPECT_EQ(Cp1251ToUtf8(error.Message()), "Несоответствие типа значения сужению домена атрибута");
  EXPECT_EQ(Cp1251ToUtf8(error.FullText()),
            "Несоответствие типа значения сужению домена атрибута / объект = 7  / атрибут = "
            "Цена / элемент = 2 / 1..10");
  try {
    // error is declared outside the try block, so the throw copies it and it can still be compared
    // below. Catching by reference to the base class must keep the domain at the end of the text.
    throw error;
  } catch (const ETransactError& caught) {
    EXPECT_EQ(caught.FullText(), error.FullText());
  }
}

}  // namespace
}  // namespace zn
