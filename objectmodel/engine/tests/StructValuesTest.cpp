// Struct values over stored objects: elements written and read through the standard
// store, steps along paths and through references, the relation word of reference
// values and the object record's text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/engine/ArrayValues.h"
#include "objectmodel/engine/storage/DataObjects.h"
#include "objectmodel/engine/tests/ValueFixture.h"
#include "objectmodel/engine/transactions/TransactErrors.h"

namespace zn::test {
namespace {

using StructValuesTest = ValueTest;

// Copies the cell's bytes out, with the length the cell itself gives, so they can be compared by
// value and stay valid after later writes. The cell must not be nil; one without data gives an
// empty vector.
std::vector<uint8_t> DataOf(PCell cell) {
  return std::vector<uint8_t>(CellGetData(cell), CellGetData(cell) + CellGetDataSize(cell));
}

// Takes attribute 6 through its three fill states in turn: 0 before a write, 2 after a null, 1
// after a number. Attribute 8 then shows how an outer list is kept as raw bytes. The inner scope
// ends before EndModify, so the struct value does not outlive the modification it works in.
TEST_F(StructValuesTest, StandardElementsKeepTheirFillStateAndRawData) {
  Engine().BeginModify(0, false, 0.0);
  {
    std::unique_ptr<TStructValImpl> object = NewObject(*item_);
    EXPECT_EQ(object->GetType(), item_) << "the class stored at IDA 1";
    EXPECT_EQ(object->GetState(6, 0), 0) << "never written";

    // An atom that was given a type but no value. Writing it is not the same as not writing: the
    // state moves from 0 to 2, and the element still reads back as a node, one that is null.
    auto null = std::make_unique<TAtomValImpl>();
    null->SetAtom(std::make_unique<TAtomFloat>());
    object->WriteValue(6, 0, null.get());
    EXPECT_EQ(object->GetState(6, 0), 2);
    // Starts at -1 so that the 0 checked below can come only from ReadRawAt, which sets the size
    // even when it returns no data.
    int32_t size = -1;
    EXPECT_EQ(object->Point()->ReadRawAt(6, size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(object->GetAttrVal(6, 0)->IsNull());

    object->WriteValue(6, 0, Number(12.5).get());
    EXPECT_EQ(object->GetState(6, 0), 1);
    EXPECT_EQ(ValAsFloat(object->GetAttrVal(6, 0).get(), 0), 12.5L);

    // The list's id is the whole of the data: 57 is 0x39, kept as four bytes with the lowest
    // first, hence 39 00 00 00. The type byte is compared unmasked, so no bit besides the filled
    // state may be set.
    auto withList = TOuterListValImpl::CreateOfId(57);
    object->WriteValue(8, 0, withList.get());
    PCell cell = object->Point()->FindCellAt(8);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(CellGetType(cell), 0x01);
    EXPECT_EQ(DataOf(cell), HexBytes("39 00 00 00"));
    // Id 0 stands for no list and is stored as null. The earlier four bytes must go: the cell is
    // looked up anew and has to hold no data, not a zero id.
    auto withoutList = TOuterListValImpl::CreateOfId(0);
    object->WriteValue(8, 0, withoutList.get());
    EXPECT_EQ(object->GetState(8, 0), 2);
    EXPECT_EQ(CellGetDataSize(object->Point()->FindCellAt(8)), 0);
  }
  Engine().EndModify(false);
}

// An atom node's write leaves the state and bytes of its data: empty for a nil node, a
// node without an atom and a null atom, filled with the atom's own bytes otherwise. Each
// is written into a cell never written and over a number (another size for the empty
// ones), and a number over each.
TEST_F(StructValuesTest, AnAtomWriteLeavesTheStateAndBytesOfItsData) {
  struct TCase {
    const char* name;
    // Owned by the case and lent to WriteValue through get(), so the same node can be written
    // twice.
    std::unique_ptr<TAtomValImpl> node;  // nil: the node written is nil
    uint8_t state;
    std::vector<uint8_t> bytes;
  };
  auto nullAtom = std::make_unique<TAtomValImpl>();
  nullAtom->SetAtom(std::make_unique<TAtomFloat>());
  std::unique_ptr<TAtomValImpl> number = Number(-3.25);
  // The expected bytes are taken from the atom itself, so the test does not depend on how a number
  // is encoded. They are copied here because the node is moved into the table of cases below.
  const auto* data = static_cast<const uint8_t*>(number->GetAtom()->GetData());
  const std::vector<uint8_t> numberBytes(data, data + number->GetAtom()->GetDataSize());
  // With empty bytes the number case could not be told from the three empty ones.
  ASSERT_FALSE(numberBytes.empty());
  TCase cases[] = {
      {"nil node", nullptr, 2, {}},
      {"node without an atom", std::make_unique<TAtomValImpl>(), 2, {}},
      {"null atom", std::move(nullAtom), 2, {}},
      {"number", std::move(number), 1, numberBytes},
  };
  // Differs from the -3.25 of the number case, so bytes left over from either write would show in
  // the comparison.
  std::unique_ptr<TAtomValImpl> over = Number(12.5);
  const auto* overData = static_cast<const uint8_t*>(over->GetAtom()->GetData());
  const std::vector<uint8_t> overBytes(overData, overData + over->GetAtom()->GetDataSize());
  Engine().BeginModify(0, false, 0.0);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TStructValImpl> object = NewObject(*item_);
    // Looks at the element in two ways, through GetState and in the cell itself, which must exist
    // even when the value written was empty. The ASSERT leaves just this lambda; the writes after
    // it still run.
    auto expect = [&](uint8_t state, const std::vector<uint8_t>& bytes, const char* when) {
      SCOPED_TRACE(when);
      EXPECT_EQ(object->GetState(6, 0), state);
      PCell cell = object->Point()->FindCellAt(6);
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(CellGetType(cell) & vsFillMask, state);
      EXPECT_EQ(DataOf(cell), bytes);
    };
    // For the null atom the three writes give state 2 with no bytes, state 1 with the bytes of
    // 12.5, then state 2 with no bytes again. The last step proves that an empty write removes the
    // old number's data and does not merely change the state. A new object for each case keeps the
    // first write one into an unwritten cell.
    object->WriteValue(6, 0, c.node.get());
    expect(c.state, c.bytes, "into a cell never written");
    object->WriteValue(6, 0, over.get());
    expect(1, overBytes, "a number over it");
    object->WriteValue(6, 0, c.node.get());
    expect(c.state, c.bytes, "over a number");
  }
  Engine().EndModify(false);
}

// Elements count from 1, and element 0 of attribute 9 asks for the whole array. The values are ten
// times their element number, so a wrong index shows at once: element 2 must read 20.
TEST_F(StructValuesTest, AnArrayReadWholeNamesItsAttributeAndHoldsItsElements) {
  Engine().BeginModify(0, false, 0.0);
  {
    std::unique_ptr<TStructValImpl> object = NewObject(*item_);
    for (int32_t i = 1; i <= 3; ++i) object->WriteValue(9, i, Number(i * 10).get());
    std::unique_ptr<TCustomVal> node = object->GetAttrVal(9, 0);
    auto* array = dynamic_cast<TArrayVal*>(node.get());
    ASSERT_NE(array, nullptr);
    // The array's address has a single step, to attribute 9 with element 0, so it names the
    // attribute as a whole and none of its elements.
    EXPECT_EQ(array->Addr()->GetCount(), 1);
    EXPECT_EQ(array->Addr()->GetLastStep(), (TPathStep{9, 0, 0}));
    ASSERT_EQ(array->Count(), 3);
    EXPECT_EQ(ValAsFloat(array->GetElement(2).get(), 0), 20);
    EXPECT_EQ(ValAsFloat(object->GetAttrVal(9, 3).get(), 0), 30) << "one element read alone";

    // A copy holds the elements, and writes them to another place child by child.
    std::unique_ptr<TCustomVal> copy = TCustomVal::Clone(array, true);
    // This block stands apart from the object, so the copy's elements become its direct children:
    // child 3 is element 3, with no level for attribute 9 above it. The copy's own address stays
    // that of the source array.
    auto block = HDSPPtrImpl::Create(true);
    copy->WriteToPoint(*block);
    ASSERT_EQ(block->ChildCount(), 3);
    int32_t size = 0;
    EXPECT_NE(block->ReadRawAt(3, size), nullptr);
    EXPECT_EQ(dynamic_cast<TArrayVal&>(*copy).Addr()->GetAsString(), array->Addr()->GetAsString());
  }
  Engine().EndModify(false);
}

// A reader that found the element's cell already gets from it what a read that walks to
// the element answers, whatever the attribute's kind; a single attribute read at another
// element reads its own cell, not the one found at that element.
TEST_F(StructValuesTest, AValueReadFromTheFoundCellIsTheOneReadByWalking) {
  struct TCase {
    const char* name;
    int32_t ida;
    int32_t element;
  };
  // The cases mix filled, null and unwritten elements with kinds that are not plain atoms.
  // Attributes 6, 3 and 9 are written below; the others are read without a write in this test.
  const TCase cases[] = {
      {"a filled atom", 6, 0},       {"a single attribute at element 2", 6, 2},
      {"a null atom", 3, 0},         {"a never written atom", 4, 0},
      {"an array element", 9, 2},    {"a whole array", 9, 0},
      {"an unwritten outer list", 8, 0}, {"an inner list", 7, 0},
      {"an embedded structure", 10, 0}, {"a dynamic attribute", 17, 0},
      {"a logic atom", 2, 0},
  };
  Engine().BeginModify(0, false, 0.0);
  {
    std::unique_ptr<TStructValImpl> object = NewObject(*item_);
    object->WriteValue(6, 0, Number(12.5).get());
    auto null = std::make_unique<TAtomValImpl>();
    null->SetAtom(std::make_unique<TAtomFloat>());
    object->WriteValue(3, 0, null.get());
    for (int32_t i = 1; i <= 3; ++i) object->WriteValue(9, i, Number(i * 10).get());
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.name);
      // Both reads start from the same object and position. The second is handed the result of
      // FindCellAt, which the reader would otherwise have to look up on its way to the element.
      std::unique_ptr<TCustomVal> walked = object->GetAttrVal(c.ida, c.element);
      std::unique_ptr<TCustomVal> found = object->GetAttrValOfCell(
          c.ida, c.element, object->Point()->FindCellAt(c.ida, c.element));
      // Either read may answer nil, but then both must. The nil case ends here, since the
      // comparisons below dereference the two nodes.
      ASSERT_EQ(walked == nullptr, found == nullptr);
      if (walked == nullptr) continue;
      // The reads return separate nodes, each with its own owner, so they are compared by what
      // they answer and not by pointer.
      EXPECT_EQ(found->GetText(), walked->GetText());
      EXPECT_EQ(found->IsNull(), walked->IsNull());
      EXPECT_EQ(found->ClassName(), walked->ClassName());
      EXPECT_EQ(found->GetType(), walked->GetType());
      EXPECT_EQ(found->GetMethod(), walked->GetMethod());
      EXPECT_EQ(found->GetComplex(), walked->GetComplex());
    }
    // Attribute 6 is single, so neither element 2 nor the nil cell may be taken as an unwritten
    // value: the answer is still the 12.5 stored at element 0.
    EXPECT_EQ(ValAsFloat(object->GetAttrValOfCell(6, 2, nullptr).get(), 0), 12.5L);
  }
  Engine().EndModify(false);
}

// Attribute 11 is computed and has nowhere to put data, so setting its state and writing its value
// fail with the same error. Attribute 12 answers from the user number given first to BeginModify:
// with 0 it is null and reads "0 ", with 9 it is filled and reads "9 ".
TEST_F(StructValuesTest, StoresThatKeepNoDataRefuseWritesAndAnswerForTheUser) {
  Engine().BeginModify(0, false, 0.0);
  {
    std::unique_ptr<TStructValImpl> object = NewObject(*item_);
    EXPECT_EQ(ErrorOf([&] { object->SetState(11, 0, 1); }),
              "Алгоритмическая ошибка ... недопустимый вызов"_cp);
    EXPECT_EQ(ErrorOf([&] { object->WriteValue(11, 0, Number(1).get()); }),
              "Алгоритмическая ошибка ... недопустимый вызов"_cp);
    EXPECT_FALSE(object->GetValueStateFlag(11, 0));
    EXPECT_EQ(object->GetState(12, 0), 2) << "no session user";
    EXPECT_EQ(object->GetAttrVal(12, 0)->GetText(), "0 ");
  }
  Engine().EndModify(false);

  // The user variables are read one step below the user object.
  TType* user = AddType(*decl_, "Пользователь"_cp, tkClass, {31});
  for (int32_t i = 1; i <= 4; ++i) AddAttr(*user, "A" + std::to_string(i), number_);
  // The IDA is taken from the attribute returned, not written as a number, because the expected
  // address below is built from it.
  TAttr* vars = AddAttr(*user, "Переменные пользователя"_cp, user, kPhysOuter);
  TAttr* shared = AddAttr(*item_, "Vars", user, kPhysOuter);
  // Moves the attribute to the user variables store before an object is read through it. The read
  // then ignores the object's own number and starts from the session's user.
  shared->Store = sf_uservars;
  Engine().BeginModify(9, false, 0.0);
  {
    std::unique_ptr<TStructValImpl> object = NewObject(*item_);
    std::unique_ptr<TCustomVal> node = object->GetAttrVal(shared->IDA, 0);
    EXPECT_EQ(node->GetType(), user);
    // The address is that of user object 9 followed by one step, to the variables attribute at its
    // element 1.
    EXPECT_EQ(node->GetText(), "9 " + std::to_string(vars->IDA) + ".1");
    EXPECT_EQ(object->GetAttrVal(12, 0)->GetType(), user);
  }
  Engine().EndModify(false);

  Engine().BeginModify(9, false, 0.0);
  {
    std::unique_ptr<TStructValImpl> again = NewObject(*item_);
    EXPECT_EQ(again->GetState(12, 0), 1);
    EXPECT_EQ(again->GetAttrVal(12, 0)->GetText(), "9 ");
  }
  Engine().EndModify(false);
}

// Object 10 refers to object 42 through attribute 5 and holds an empty reference, to 0, in
// attribute 15. Crossing a reference replaces the address: the result is "42 ", not "10 " with a
// step added as for an embedded structure.
TEST_F(StructValuesTest, AStepThroughAReferenceLeavesTheReferencedObjectsAddress) {
  Engine().BeginModify(0, false, 0.0);
  {
    std::unique_ptr<TStructValImpl> ten = NewObject(*item_, 10);
    std::unique_ptr<TStructValImpl> target = NewObject(*item_, 42);
    ten->WriteValue(5, 0, Address(42).get());
    ten->WriteValue(15, 0, Address(0).get());

    std::unique_ptr<TStructValImpl> stepped = ten->CreateStepInto(5, 0);
    EXPECT_EQ(stepped->Addr().GetAsString(), "42 ");
    EXPECT_EQ(stepped->GetType(), item_);
    EXPECT_EQ(stepped->GetIdo(), 42u);
    EXPECT_EQ(ten->Addr().GetAsString(), "10 ") << "the copy stepped, not the value";

    // Through an empty reference nothing can be walked to.
    std::unique_ptr<TAtomDataAddr> through = TAtomDataAddr::CreateIdo(10);
    through->AddStepOf(15, 0, 0);
    EXPECT_FALSE(ten->CanWalk(*through, 0));
    std::unique_ptr<TStructValImpl> made;
    EXPECT_FALSE(TryCreateByAddr(*through, made));
    EXPECT_EQ(made, nullptr);
    std::unique_ptr<TAtomDataAddr> good = TAtomDataAddr::CreateIdo(10);
    good->AddStepOf(5, 0, 0);
    // Asserted, not merely expected, because the value made is dereferenced on the next line.
    ASSERT_TRUE(TryCreateByAddr(*good, made));
    EXPECT_EQ(made->GetIdo(), 42u);
  }
  Engine().EndModify(false);
}

TEST_F(StructValuesTest, StepsThatFindNothingRaiseTheirTransactionErrors) {
  Engine().BeginModify(0, false, 0.0);
  {
    std::unique_ptr<TStructValImpl> object = NewObject(*item_, 10);

    // A value made by default stands on no object, so the step fails before the attribute matters.
    TStructValImpl empty;
    EXPECT_EQ(ErrorOfClass<ETransactError>([&] { empty.StepInto(5, 0, 0); }),
              "нет объекта данных"_cp);
    // Attribute 10 is an embedded structure that was not written, so there is nothing to step
    // into.
    EXPECT_EQ(ErrorOfClass<ETransactError>([&] { object->StepInto(10, 0, 0); }),
              "обращение к отсутствующему объекту"_cp);
    EXPECT_EQ(object->Addr().GetAsString(), "10 10") << "the step is in the address already";

    // The failed step above left its mark on the address of the first value, so the remaining
    // checks start from a new value over the same object.
    std::unique_ptr<TStructValImpl> fresh = TStructValImpl::CreateByIdo(10);
    // The path has two steps and three are asked for. The length is checked before the first step
    // is taken, which is why the address must still read "10 " afterwards.
    std::unique_ptr<TAtomPath> path = MakeAtomPath({10, 3}, {});
    EXPECT_EQ(ErrorOf([&] { fresh->StepAlong(*path, 3); }), "Path.Len < CrossLen");
    EXPECT_EQ(fresh->Addr().GetAsString(), "10 ") << "nothing was stepped";
    EXPECT_EQ(ErrorOf([&] { fresh->StepInto(99, 0, 0); }), "mep_GetIndexes: Индекс не получен"_cp);
  }
  Engine().EndModify(false);
}

TEST_F(StructValuesTest, AnEmbeddedStructureIsSteppedIntoOnceWritten) {
  Engine().BeginModify(0, false, 0.0);
  {
    std::unique_ptr<TStructValImpl> object = NewObject(*item_, 10);
    // Built in memory under object number 0. Writing it into attribute 10 puts its elements inside
    // object 10, where they are then reached at the address "10 10": the object, then the
    // attribute.
    std::unique_ptr<TStructValImpl> pos =
        TStructValImpl::CreateEmpty(TAtomDataAddr::CreateIdo(0), pos_);
    pos->WriteValue(3, 0, Number(4).get());
    object->WriteValue(10, 0, pos.get());

    std::unique_ptr<TStructValImpl> inside = object->CreateStepInto(10, 0);
    EXPECT_EQ(inside->Addr().GetAsString(), "10 10");
    EXPECT_EQ(inside->GetType(), decl_->Types().ClassBaseType())
        << "no class stored inside: the class base type";
    // The point of the stepped value stands inside the structure, so index 3 here is the
    // structure's attribute 3, not that of the object.
    EXPECT_EQ(inside->Point()->GetFillAt(3), 1);

    // Read as the element's node, the embedded structure carries the address with the step.
    std::unique_ptr<TCustomVal> node = object->GetAttrVal(10, 0);
    auto* embedded = dynamic_cast<TStructValImpl*>(node.get());
    ASSERT_NE(embedded, nullptr);
    EXPECT_EQ(embedded->Addr().GetAsString(), "10 10");

    // Both are set by CreatePathOwner, which splits off the last step of the path: the value
    // returned owns the element, and these name it. The -1 makes sure that the 2 checked below was
    // really assigned.
    TAttr* attr = nullptr;
    int32_t element = -1;
    std::unique_ptr<TAtomPath> one = MakeAtomPath({6}, {2});
    std::unique_ptr<TStructValImpl> owner = object->CreatePathOwner(*one, attr, element);
    EXPECT_EQ(attr, item_->Attrs()->GetAttr(6));
    EXPECT_EQ(element, 2);
    EXPECT_EQ(owner->Addr().GetAsString(), "10 ") << "a one-step path takes no step";
    // Going back to the owner drops the last step, from "10 10" to "10 ".
    EXPECT_EQ(inside->CreateOwnerOf()->Addr().GetAsString(), "10 ");
  }
  Engine().EndModify(false);
}

TEST_F(StructValuesTest, AReferenceLosesARelationWordOnlyWhereItsPairIsAList) {
  Engine().BeginModify(0, false, 0.0);
  {
    std::unique_ptr<TStructValImpl> object = NewObject(*item_, 10);
    // The value returned is dropped at once, but the object stays in the open modification as the
    // target of the references.
    NewObject(*item_, 42);
    // A reference to object 42 with relation word 2. In attribute 14 the word is lost and the log
    // says so; the same reference in attribute 15 keeps it and reads "42  [2]".
    std::unique_ptr<TAtomValImpl> related = Address(42, 2);
    object->WriteValue(14, 0, related.get());
    EXPECT_EQ(object->GetAttrVal(14, 0)->GetText(), "42 ");
    EXPECT_TRUE(
        Logged("ValueEngine", "Значение содержит лишнюю реляцию !!! Item Item_Owner: 42  [2]"));

    object->WriteValue(15, 0, Address(42, 2).get());
    EXPECT_EQ(object->GetAttrVal(15, 0)->GetText(), "42  [2]") << "the pair is single";
  }
  Engine().EndModify(false);
}

TEST_F(StructValuesTest, TheRecordTextShowsTheFlagsAsBooleanTexts) {
  Engine().BeginModify(0, false, 0.0);
  {
    std::unique_ptr<TStructValImpl> object = NewObject(*item_, 10);
    // The record belongs to the service's kind of point, so the cast is made to a reference:
    // another kind of point would throw here and not go unnoticed.
    auto& point = dynamic_cast<HDSPServiceImpl&>(*object->Point());
    point.RecordForWrite().SetFlag(kObjRecDeleted, 1);
    const std::string text = object->GetObjRecordText();
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the text begins with the object's number and class.
    EXPECT_EQ(text.rfind("ido:10 class:" + std::to_string(item_->IDT) + " ", 0), 0u) << text;
    // A flag that is set prints as -1 and a clear one as 0, although the record was given 1. The
    // names, with their spelling, are part of the text and must match exactly.
    EXPECT_NE(text.find(" isDeleted:-1"), std::string::npos) << text;
    EXPECT_NE(text.find(" isDestroyed:0"), std::string::npos) << text;
    EXPECT_NE(text.find(" isInGagbage:0"), std::string::npos) << text;

    object->WriteValue(2, 0, TAtomValImpl::Create(TAtomLogic::CreateValue(true), logic_).get());
    EXPECT_TRUE(object->IsDeleted());
  }
  Engine().EndModify(false);
}

TEST_F(StructValuesTest, TheTextOfAnObjectListsItsAttributes) {
  Engine().BeginModify(0, false, 0.0);
  {
    std::unique_ptr<TStructValImpl> object = NewObject(*item_, 10);
    object->WriteValue(6, 0, Number(3).get());
    const std::string text = object->GetText();
    // The array was not written, yet its name is listed with nothing after it. The texts are
    // compared in code page 1251 and converted to UTF-8 just for the failure message.
    EXPECT_NE(text.find("/ массив: ; "_cp), std::string::npos) << Cp1251ToUtf8(text);
    EXPECT_EQ(text.find("|||"), std::string::npos) << Cp1251ToUtf8(text);
  }
  Engine().EndModify(false);
}

TEST_F(StructValuesTest, TransactionErrorsNameTheTypeOfTheirObject) {
  Engine().BeginModify(0, false, 0.0);
  {
    // The error below is given nothing but the address of object 10, so the object must exist in
    // the open modification for its type's name to be found.
    NewObject(*item_, 10);
    ETransactError error("отказ"_cp, 1, 0, nullptr, TAtomDataAddr::CreateIdo(10));
    EXPECT_NE(error.FullText().find(" / тип = Item"_cp), std::string::npos)
        << Cp1251ToUtf8(error.FullText());
  }
  Engine().EndModify(false);
}

}  // namespace
}  // namespace zn::test
