// The detalization functionals' declarations and parameter rows, and what they do with
// impulses that create nothing: an unset of the source, a phase they do not handle, a
// change inside the source list. The frame double has no session behind it, so any
// attempt to create an object would raise.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/functionals/omFuncRegistry.h"
#include "objectmodel/functionals/omInFuncDetalization.h"
#include "objectmodel/functionals/tests/FrameFixture.h"

namespace zn {
namespace {

using test::RaisedBy;

class DetalizationFuncsTest : public test::FrameTest {
 protected:
  // The declaration of class T as the registry makes it.
  template <typename T>
  static std::unique_ptr<TInFuncDeclImpl> Decl() {
    return CreateInDecl<T>();
  }
  // A list target over a class, for the parameter rows.
  TFuncPnt ListPoint() {
    // Each call adds another attribute "L" to the shared type, so a test should take the point
    // once and reuse it for all functionals.
    TAttr* list = test::AddAttr(*type_, "L", type_, MakePhysics(false, 1, false, false));
    return TFuncPnt(type_, list, ifkCalculate, 0);
  }
};

TEST_F(DetalizationFuncsTest, TheRegistryNumbersOnlyTheChoosableClasses) {
  const TFuncManagerImpl& registry = *FunctionalRegistry();
  const struct {
    const TClassInfo* funcClass;
    int32_t number;
  } rows[] = {
      {&TInFunc_DetalizationSimple::StaticClass(), 24},
      {&TInFunc_DetalizationEx::StaticClass(), 25},
      {&TInFunc_DetalizationExActive::StaticClass(), 69},
      {&TInFunc_DetalizationExActive2::StaticClass(), 70},
      {&TInFunc_DetalizationCustom2::StaticClass(), 0},
      {&TInFunc_DetalizationEx2::StaticClass(), 0},
      {&TInFunc_CustomListRef2::StaticClass(), 0},
      {&TInFunc_CustomListRef::StaticClass(), 0},
      {&TInFunc_DetalizationCustom::StaticClass(), 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.funcClass->Name);
    // A class that cannot be chosen has index 0, so 0 in the table means "not registered". The
    // other numbers are the ones DetalizationEngineTest passes to CreateFunc, so changing one
    // affects both files.
    EXPECT_EQ(registry.IndexOfClass(row.funcClass, fkIncoming), row.number);
    if (row.number == 0) continue;
    std::unique_ptr<TFuncEx> func = registry.CreateFunc(fkIncoming, row.number);
    ASSERT_NE(func, nullptr);
    // Closes the round trip: the class gives the number, and the number must create an object of
    // exactly that class, not of an ancestor.
    EXPECT_EQ(&func->ClassType(), row.funcClass);
  }
  // The metadata finds the first generation by its working base.
  EXPECT_TRUE(TInFunc_DetalizationExActive::StaticClass().InheritsFrom(TInFunc_DetalizationCustom::StaticClass()));
  // The second generation descends from the list of values. The last test of this file relies on
  // this ancestry to decide which parameter is the source list.
  EXPECT_TRUE(TInFunc_DetalizationExActive2::StaticClass().InheritsFrom(TInFunc_ListOfValues::StaticClass()));
}

// One parameter as declared: caption, hint, multi-source, is-list, and the unset and
// reset flags (a parameter that handles unset also allows a set source).
struct TParamRow {
  // Texts are kept here in UTF-8 and compared exactly with the declaration's Cp1251 texts after
  // conversion, so a caption has to be changed in both places, letter for letter.
  const char* caption;
  const char* hint;
  bool multi;
  bool list;
  bool unset;
  bool reset;
};

// The source list handles an unset but not a reset, unlike the optional parameters below, which
// handle both.
constexpr TParamRow kSourceList{"исходный список", "", true, false, true, false};
// Holds a number that has no use in a functional, so that later parameters keep theirs: with two
// fillers in the simple variant, kLate is still parameter 5, as in the extended one.
constexpr TParamRow kFiller{"<empty>", "<empty>", false, false, true, true};
constexpr TParamRow kFill{"атриубт для автозаполнения", "", true, false, true, true};
constexpr TParamRow kTypeAttr{"Атриубт - тип создаваемого объекта.",
                              "Берется тип атрибута. Атрибут должен располагаться в классе, чей "
                              "список используется, как источник значения.",
                              true, false, true, true};
constexpr TParamRow kLate{"Позднее создание объектов(false)", "Для огромных транзакций", false, false, true, true};
constexpr TParamRow kSorted{"Список, сортированный по адресу объекта", "", false, false, true, true};

TEST_F(DetalizationFuncsTest, DeclarationsKeepTheirTextsAndParameters) {
  TParamRow activeSource = kSourceList;
  // The active variants declare the same source parameter but take it as a list. That is the only
  // difference from the plain row.
  activeSource.list = true;
  // Same flags as kSourceList; only the capital first letter of the caption differs, which an
  // exact comparison notices.
  TParamRow source2{"Исходный список", "", true, false, true, false};
  TParamRow activeSource2 = source2;
  activeSource2.list = true;
  // The parameter inherited from the list of values handles neither unset nor reset, so the check
  // of AllowsSetSource below expects false for it as well.
  const TParamRow values{"=", "", true, true, false, false};
  const struct {
    std::unique_ptr<TInFuncDeclImpl> decl;
    const TClassInfo* funcClass;
    const char* caption;
    const char* description;
    const char* symbol;
    const char* image;
    std::vector<TParamRow> params;
  } rows[] = {
      {Decl<TInFunc_DetalizationCustom>(), &TCalcIncomingFunc::StaticClass(), "Custom входящий функционал",
       "Custom входящий функционал", "Custom входящий функционал", "", {kSourceList}},
      {Decl<TInFunc_DetalizationSimple>(), &TInFunc_DetalizationSimple::StaticClass(), "Детализация простая",
       "Создание списка объектов по исходному списку с поиском атрибута автозаполнения",
       "Custom входящий функционал", "",
       {kSourceList, {"автозаполнение", "Если не задано, то TRUE", false, false, true, true}, kFiller, kFiller, kLate}},
      {Decl<TInFunc_DetalizationEx>(), &TInFunc_DetalizationEx::StaticClass(), "Детализация расширенная",
       "Создание списка объектов по исходному списку с указанием атрибута заполнения",
       "Custom входящий функционал", "", {kSourceList, kFill, kTypeAttr, kFiller, kLate}},
      {Decl<TInFunc_DetalizationExActive>(), &TInFunc_DetalizationExActive::StaticClass(),
       "НЕ Использовать (просто свободный индекс)",
       "Создание списка объектов по исходному списку с указанием атрибута заполнения",
       "Custom входящий функционал", "", {activeSource, kFill, kTypeAttr, kSorted, kLate}},
      {Decl<TInFunc_DetalizationCustom2>(), &TInFunc_DetalizationCustom2::StaticClass(), "Список значений",
       "Содержит весь список значений, поданых на параметр", "L=", "scroll", {values, source2}},
      {Decl<TInFunc_DetalizationEx2>(), &TInFunc_DetalizationEx2::StaticClass(), "Детализация расширенная",
       "Создание списка объектов по исходному списку с указанием атрибута заполнения", "L=", "scroll",
       {values, source2, kFill, kTypeAttr}},
      {Decl<TInFunc_DetalizationExActive2>(), &TInFunc_DetalizationExActive2::StaticClass(),
       "Детализация активная 2",
       "Можно ставить вместо обратной ссылки! Поддерживает целевой список в актуальном состоянии", "L=",
       "scroll", {values, activeSource2, kFill, kTypeAttr, kSorted}},
  };
  for (const auto& row : rows) {
    const TInFuncDeclImpl& decl = *row.decl;
    SCOPED_TRACE(row.caption);
    // The declaration of TInFunc_DetalizationCustom names TCalcIncomingFunc as its class; the
    // other six rows name the class they were made for.
    EXPECT_EQ(decl.Fields.FuncClass, row.funcClass);
    EXPECT_EQ(Cp1251ToUtf8(decl.Fields.Caption), row.caption);
    EXPECT_EQ(Cp1251ToUtf8(decl.Fields.Description), row.description);
    // The symbol shows the generation: the first keeps the caption of the custom functional as its
    // symbol and has no image, the second has "L=" and "scroll" like the list of values.
    EXPECT_EQ(Cp1251ToUtf8(decl.Fields.Symbol), row.symbol);
    EXPECT_EQ(decl.Fields.ImageName, row.image);
    // Result type and target shapes are the same for all rows, so they stand here and not in the
    // table.
    EXPECT_EQ(decl.ResultType, 29);
    EXPECT_EQ(decl.TargetShapes(), 152);
    // Has to stop the test on a mismatch, because the loop below indexes the expected rows by the
    // declaration's count and would run past the vector.
    ASSERT_EQ(decl.Params().Count(), static_cast<int32_t>(row.params.size()));
    for (int32_t n = 1; n <= decl.Params().Count(); ++n) {
      SCOPED_TRACE(n);
      // Parameters are numbered from 1 and the vector from 0, so parameter 5 is compared with
      // entry 4.
      const TParamRow& expected = row.params[static_cast<size_t>(n - 1)];
      const TInParamRec& param = *decl.Params_.Item(n);
      EXPECT_EQ(Cp1251ToUtf8(param.Caption()), expected.caption);
      EXPECT_EQ(Cp1251ToUtf8(param.Hint), expected.hint);
      EXPECT_EQ(param.MultiSource, expected.multi);
      EXPECT_EQ(param.IsList, expected.list);
      EXPECT_EQ(param.HandlesUnset, expected.unset);
      EXPECT_EQ(param.HandlesReset, expected.reset);
      EXPECT_EQ(param.AllowsSetSource, expected.unset);
      EXPECT_FALSE(param.AllowsReverseSource);
    }
  }
}

TEST_F(DetalizationFuncsTest, ParameterTypesAndShapesFollowTheTableAndFillersCannotBeConnected) {
  const TFuncPnt point = ListPoint();
  // IDT and shapes per parameter 1..5; 0 for a parameter without a row.
  const struct {
    std::unique_ptr<TIncomingFunc> func;
    std::vector<int32_t> types;
    std::vector<int32_t> shapes;
  } rows[] = {
      {std::make_unique<TInFunc_DetalizationSimple>(), {31, 4, 0, 0, 14}, {152, 168, 0, 0, 168}},
      {std::make_unique<TInFunc_DetalizationEx>(), {31, 29, 29, 0, 14}, {152, 168, 252, 0, 168}},
      {std::make_unique<TInFunc_DetalizationExActive>(), {31, 29, 29, 29, 14}, {152, 168, 252, 152, 168}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.func->ClassType().Name);
    // Runs one past the last parameter: 6 has no row in any of the functionals and must raise just
    // as a filler does.
    for (int32_t n = 1; n <= 6; ++n) {
      SCOPED_TRACE(n);
      const int32_t idt = n <= 5 ? row.types[static_cast<size_t>(n - 1)] : 0;
      const int32_t shapes = n <= 5 ? row.shapes[static_cast<size_t>(n - 1)] : 0;
      if (idt == 0) {
        // RaisedBy returns the message of the exception. The two methods name different variables
        // in it, Param for the type and Index for the shapes, so the texts are not
        // interchangeable. For the simple variant this branch is taken for 3, 4 and 6.
        EXPECT_EQ(RaisedBy([&] { row.func->GetParamType(n, point); }), "CASE OUT OF RANGE: Param");
        EXPECT_EQ(RaisedBy([&] { row.func->GetParamShapes(n, point); }), "CASE OUT OF RANGE: Index");
        // Fillers are declared as handling unset, yet whether they accept an unset source is not
        // checked, since they have no type or shape to connect.
        continue;
      }
      EXPECT_EQ(row.func->GetParamType(n, point), decl_.GetType(idt));
      EXPECT_EQ(row.func->GetParamShapes(n, point), shapes);
      EXPECT_TRUE(row.func->ParamAcceptsUnsetSource(n));
    }
  }
  // The second generation: parameter 1 as the list of values, the others by the table.
  TInFunc_DetalizationExActive2 active2;
  TInFunc_ListOfValues values;
  // Compared with a live TInFunc_ListOfValues and not with fixed numbers, so the expectation
  // follows the base class if its first parameter changes.
  EXPECT_EQ(active2.GetParamType(1, point), values.GetParamType(1, point));
  EXPECT_EQ(active2.GetParamShapes(1, point), values.GetParamShapes(1, point));
  // The entries start at parameter 2, hence the n - 2 below: parameter 5, the sorted list, is
  // entry 3 with type 29 and shapes 152. Source, fill, type and sorted list each stand one number
  // higher than in the first generation.
  const int32_t types2[] = {31, 29, 29, 29};
  const int32_t shapes2[] = {152, 168, 252, 152};
  for (int32_t n = 2; n <= 5; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(active2.GetParamType(n, point), decl_.GetType(types2[n - 2]));
    EXPECT_EQ(active2.GetParamShapes(n, point), shapes2[n - 2]);
    EXPECT_TRUE(active2.ParamAcceptsUnsetSource(n));
  }
  TInFunc_DetalizationCustom2 custom2;
  // This class declares only two parameters; for a number beyond its source list it gives the same
  // answer as the list of values.
  EXPECT_EQ(custom2.GetParamShapes(3, point), values.GetParamShapes(3, point));
}

// Unset events and data, list changes through the source list: nothing, for both
// generations; a set phase in an unset-or-reset impulse is out of range.
TEST_F(DetalizationFuncsTest, UnsetAndListChangesCreateNothingAndASetPhaseIsOutOfRange) {
  // TListIncomingFunc is the base both generations share, which lets one loop drive them through
  // CalcResult.
  std::unique_ptr<TListIncomingFunc> funcs[] = {std::make_unique<TInFunc_DetalizationEx>(),
                                                std::make_unique<TInFunc_DetalizationExActive2>()};
  for (const auto& func : funcs) {
    SCOPED_TRACE(func->ClassType().Name);
    // The second generation has the collected values as parameter 1, so its source list is 2; in
    // the first it is 1. Sending the impulse to the wrong number would test a different parameter.
    const int32_t source = dynamic_cast<TInFunc_ListOfValues*>(func.get()) != nullptr ? 2 : 1;
    // A fresh frame for each functional, so that the impulse left by the first one does not reach
    // the second.
    NewFrame();
    URData(source, wpUnset, 5);
    // An empty string means that nothing was raised. As creating an object without a session would
    // raise, it also shows that no creation was tried.
    EXPECT_EQ(RaisedBy([&] { func->CalcResult(*frame_, 0); }), "");
    UREvent(source, wpUnset);
    EXPECT_EQ(RaisedBy([&] { func->CalcResult(*frame_, 0); }), "");
    // The same parameter and value with the other phase: only wpUnset is accepted in this kind of
    // impulse, whether it comes with data or as a bare event.
    URData(source, wpSet, 5);
    EXPECT_EQ(RaisedBy([&] { func->CalcResult(*frame_, 0); }), "CASE OUT OF RANGE: D.Phase");
    UREvent(source, wpSet);
    EXPECT_EQ(RaisedBy([&] { func->CalcResult(*frame_, 0); }), "CASE OUT OF RANGE: D.Phase");
    for (const bool insert : {true, false}) {
      std::unique_ptr<TAtomDataAddr> object = TAtomDataAddr::CreateIdo(5);
      std::unique_ptr<TListInsDelIID> change;
      if (insert)
        change = std::make_unique<TListInsertIID>();
      else
        change = std::make_unique<TListDeleteIID>();
      change->SetData(object.get());
      // The frame takes ownership and change is null from here on, so the data has to be set
      // before the move.
      frame_->impulse = std::move(change);
      // The first generation ignores both; the second one's deletion is ignored, its
      // insertion through the source list is what the engine tests follow.
      if (source == 2 && insert) continue;
      // Set only after the skip above. For the second generation the insertion is put in the frame
      // but not calculated, and the next pass replaces it with the deletion.
      frame_->impulseParam = source;
      EXPECT_EQ(RaisedBy([&] { func->CalcResult(*frame_, 0); }), "");
    }
  }
}

}  // namespace
}  // namespace zn
