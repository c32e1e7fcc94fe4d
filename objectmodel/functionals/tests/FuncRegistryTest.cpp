// The functional registry: the fixed numbers of every functional class, the defaults
// and tests the engine and the metadata ask of it, creation by number and name, and the
// placeholders that keep a class the library does not build.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/platform/Exceptions.h"
#include "objectmodel/declarations/omSourceFunc.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/functionals/omFuncRegistry.h"
#include "objectmodel/functionals/omOutFuncSimplest.h"
#include "objectmodel/functionals/omIncomingFuncs.h"
#include "objectmodel/functionals/omInFuncSimplest.h"
#include "objectmodel/functionals/tests/FrameFixture.h"

namespace zn {
namespace {

// The position is the expected number, counted from 1: TInFunc_NumAdditive stands fifth and is
// number 5, TIncomingFunc is number 75. Inserting or removing a name in the middle shifts every
// later expectation, so the order must follow the registry's.
constexpr std::array kIn = {
    "TInFunc_AnySimpleEqualWithoutUnset", "TInFunc_ListOfValues", "TInFunc_AnySimpleEqual",
    "TInFunc_AnyMultySimpleEqualWithClearing", "TInFunc_NumAdditive", "TInFunc_NumTotalize",
    "TInFunc_NumMultiplicative", "TInFunc_NumDivision", "TInFunc_Case",
    "TInFunc_OdnoIliDrugoe", "TInFunc_FirstActualValue", "TInFunc_AtomMinimum",
    "TInFunc_AtomMaximum", "TInFunc_Div", "TInFunc_Mod", "TInFunc_AnyComparison",
    "TInFunc_ListIntersection", "TInFunc_ListUnion", "TInFunc_Deleted", "TInFunc_Direct",
    "TInFunc_AtomBack", "TInLimit_NumMoreEqualZero", "TInLimit_NumInterval",
    "TInFunc_DetalizationSimple", "TInFunc_DetalizationEx", "TInFunc_LogicNot",
    "TInFunc_LogicAND", "TInFunc_LogicOR", "TInLimit_TextFormula", "TInFunc_DataShift",
    "TInFunc_DataAssembly", "TInFunc_DataRange", "TInFunc_TimeShift",
    "TInFunc_TimeAssembly", "TInFunc_TimeRange", "TInFunc_EventShift",
    "TInFunc_EventAssembly", "TInFunc_EventRange", "TInFunc_AdditiveAnalytic",
    "TInFunc_ListMaxValue", "TInFunc_DateLoop", "TInFunc_Sequence",
    "TInFunc_StrConcatenation", "TInFunc_StrFormat", "TInFunc_StringReduction",
    "TInFunc_StringUnion", "TInFunc_StrCopy", "TInFunc_StrCopyByDelim", "TInFunc_RegExpr",
    "TInFunc_RangeAssembly", "TInFunc_RangeIntersection", "TInFunc_RangeUnion",
    "TInFunc_RangeSubtraction", "TInFunc_EventShiftCustom", "TInFunc_EventAssemblyCustom",
    "TInFunc_DateDiscreteLimitLow", "TInFunc_DateDiscreteLimitHigh",
    "TInFunc_TimeDiscreteLimitLow", "TInFunc_TimeDiscreteLimitHigh",
    "TInFunc_EventDiscreteLimitLow", "TInFunc_EventDiscreteLimitHigh",
    "TInFunc_RangeSubvalues", "TInFunc_RefAutoFill", "TInFunc_ListOfNonIntersectionRange",
    "TInFunc_RangeAnySubvalues", "TInLimit_ChangePermission", "TInLimit_RelativeControl",
    "TInFunc_NotSmalle", "TInFunc_DetalizationExActive", "TInFunc_DetalizationExActive2",
    "TInFunc_Blob_Make", "TInLimit_FixObjectModify", "TInFunc_IniValue",
    "TInFunc_TextFromFile", "TIncomingFunc", "TInFunc_ListChainMaker", "TInLimit_ListCount",
    "TInFunc_BIOSInfo", "TInFunc_CRC", "TInFunc_Script", "TInFunc_ScriptSource",
    "TInFunc_BlinkLocker", "TInFunc_Info", "TInFunc_StringAutoInc",
    "TInFunc_CurrentUserLogin", "TInFunc_LastModifyUser", "TInFunc_LastModifyEvent",
    "TInFunc_SignalEqual",
};
// TOutFunc_IntegralWeightUntil has to stay here twice, at 99 and 100. Dropping one of the two
// would move the names after it down by one, for example TOutFunc_ArrayGetValByIndex from 103 to
// 102.
constexpr std::array kOut = {
    "TOutFunc_AtomEqual", "TOutFunc_ListEqual", "TOutFunc_AtomEqualContext",
    "TOutFunc_HaveData", "TOutFunc_NotHaveData", "TOutFunc_EqualWithLogicLocker",
    "TOutFunc_LogicNot", "TOutFunc_ListElementCount", "TOutFunc_NumDistribution",
    "TOutFunc_NumberEqualZero", "TOutFunc_ListElementCountMoreZero", "TOutFunc_NumberInc",
    "TOutFunc_NumberDec", "TOutFunc_NumberAutoInc", "TOutFunc_ValBySmalleKey",
    "TOutFunc_ValByEqualOrSmalleKey", "TOutFunc_EqualWithKeyAndLogicLocker",
    "TOutFunc_HaveDataInList", "TOutFunc_NotHaveDataInList",
    "TOutFunc_AtomStoredValueInitialized", "TOutFunc_ValBySmalleKey_LastByNil",
    "TOutFunc_ValByEqualOrSmalleKey_LastByNil", "TOutFunc_SelByListLast",
    "TOutFunc_SelByListFirst", "TOutFunc_LastListKey", "TOutFunc_ValByEqualKey",
    "TOutFunc_FAR", "TOutFunc_ListLastElement", "TOutFunc_ListFirstElement",
    "TOutFunc_Recalc", "TOutFunc_RangeLen", "TOutFunc_RangeFirstVal",
    "TOutFunc_RangeSecondVal", "TOutFunc_DataMonthFirstDate", "TOutFunc_DataMonthLastDate",
    "TOutFunc_DataYearFirstDate", "TOutFunc_DataYearLastDate",
    "TOutFunc_InterleavingSignum", "TOutFunc_InterleavingOnlyComing",
    "TOutFunc_InterleavingOnlyExpense", "TOutFunc_ValBySmalleKeyMonth",
    "TOutFunc_ValBySmalleEqualKeyMonth", "TOutFunc_ValBySmalleKeyYear",
    "TOutFunc_ValBySmalleEqualKeyYear", "TOutFunc_AdditiveAnalytic", "TOutFunc_DataMonth",
    "TOutFunc_DataYear", "TOutFunc_DataDay", "TOutFunc_ObjHierTopVal",
    "TOutFunc_StrTemplate", "TOutFunc_NumInWords", "TOutFunc_NumInWordsValuta",
    "TOutFunc_DateInWords", "TOutFunc_DateInWordsGenitive", "TSessionNumInc",
    "TSessionNumIncRelative", "TOutFunc_ListElementPosByKey",
    "TOutFunc_ListElementPosByMoreEqualKey", "TOutFunc_ListElementPosByMoreKey",
    "TSessionNumIncInWords", "TOutFunc_EventDate", "TOutFunc_TimeHour",
    "TOutFunc_TimeMinute", "TOutFunc_TimeSecond", "TOutFunc_TimeIsAfterNoon",
    "TOutFunc_FirtsListKey", "TOutFunc_BlobCaption", "TOutFunc_BlobLastVersionValue",
    "TOutFunc_EventTime", "TListOutFunc_EqualWithLogicLocker", "TOutFunc_AtomEqualByElem",
    "TOutFunc_StrPadegFIOGenitive", "TOutFunc_StrPadegFIODative",
    "TOutFunc_StrPadegFIOAblative", "TOutFunc_StrFIOGetSex", "TOutFunc_StrUpperCase",
    "TOutFunc_StrLowerCase", "TOutFunc_NumberAutoInc2", "TOutFunc_StrPadegFIOAccusative",
    "TOutgoingFunc", "TOutFunc_IntegralWeightByInterval", "TOutFunc_IntegralGetSecondDate",
    "TOutFunc_ToStr", "TOutFunc_OdnoIliDrugoe", "TOutFunc_RangesIntersection",
    "TOutFunc_RangesUnion", "TOutFunc_RangesSubtraction", "TOutFunc_RangesMake1",
    "TOutFunc_RangesMake2", "TOutFunc_RangesMake3", "TOutFunc_RangesOffset",
    "TOutFunc_StrFileNameWOExt", "TOutFunc_StrFileNameExt", "TOutFunc_RangesChangeV1",
    "TOutFunc_RangesChangeV2", "TOutFunc_RangesChangeLen", "TOutFunc_RangesChangeAddLen",
    "TOutFunc_IntegralWeightByDates", "TOutFunc_IntegralWeightUntil",
    "TOutFunc_IntegralWeightUntil", "TOutFunc_IntegralGetSecondDate2",
    "TOutFunc_IntegralGetDays", "TOutFunc_ArrayGetValByIndex", "TOutFunc_DataKvartal",
    "TOutFunc_ListElementMax", "TOutFunc_ListElementMin", "TOutFunc_StrAnsiToUtf8",
    "TOutFunc_StrUtf8ToAnsi", "TOutFunc_ToSortingStr",
};
// The bare base comes last here, at 5, while in the other two lists the bases sit among the rest,
// at 75 and 80.
constexpr std::array kSource = {
    "TAtomConstSourceFunc", "TAttrIDASourceFunc", "TSourceFunc_CurrentUserAddr",
    "TSourceFunc_SuperObjectAddr", "TSourceFunc",
};

// Throws when there is no registry, so a test fails with a message instead of dereferencing null.
// The reference is const, and the tests only query the registry and create functionals from it.
const TFuncManagerImpl& Registry() {
  const TFuncManagerImpl* registry = FunctionalRegistry();
  if (registry == nullptr) throw std::logic_error("no functional registry");
  return *registry;
}

TEST(FuncRegistryTest, EveryClassNameSitsAtItsFixedNumber) {
  // The three arrays differ in length and therefore in type, so they are reduced to plain pointers
  // here and their sizes are kept beside them in the same order.
  const std::pair<int32_t, const char* const*> lists[] = {
      {fkIncoming, kIn.data()}, {fkOutgoing, kOut.data()}, {fkSource, kSource.data()}};
  const size_t counts[] = {kIn.size(), kOut.size(), kSource.size()};
  // The tables are checked first, so a name lost from this file shows up as a wrong table size and
  // not as a long run of mismatched numbers.
  ASSERT_EQ(counts[0], 88u);
  ASSERT_EQ(counts[1], 109u);
  ASSERT_EQ(counts[2], 5u);
  for (int32_t k = 0; k < 3; ++k) {
    const auto [kind, names] = lists[k];
    const TFuncDelcList& decls = Registry().GetDecls(kind);
    // Must stop the test on a difference: names is a bare pointer without bounds, and the loop
    // below runs to the registry's count.
    ASSERT_EQ(decls.Count(), static_cast<int32_t>(counts[k]));
    for (int32_t n = 1; n <= decls.Count(); ++n) {
      SCOPED_TRACE(names[n - 1]);
      ASSERT_NE(decls.GetItem(n), nullptr);
      // The conversion to string_view makes this a comparison of characters; two pointers would be
      // compared by address.
      EXPECT_EQ(decls.GetItem(n)->GetFuncClass().Name, std::string_view(names[n - 1]));
      EXPECT_EQ(decls.GetItem(n)->Index(), n);
      // Number 100 repeats 99's class; every other name finds its own number.
      EXPECT_EQ(Registry().IndexOfClassName(kind, names[n - 1]), kind == fkOutgoing && n == 100 ? 99 : n);
    }
  }
}

TEST(FuncRegistryTest, LookupsByClassAndName) {
  const TFuncDelcList& out = Registry().OutDecls();
  const TClassInfo& until = out.GetItem(99)->GetFuncClass();
  // Both entries refer to one and the same class object, so a class alone cannot tell 99 from 100,
  // and the lookup by class settles on the lower number.
  EXPECT_EQ(&out.GetItem(100)->GetFuncClass(), &until);
  EXPECT_EQ(Registry().IndexOfClass(&until, fkOutgoing), 99);
  // Zero is the answer for "not found", both for a null class and for a class asked for under the
  // wrong kind. Real numbers start at 1, so the two cannot be confused.
  EXPECT_EQ(Registry().IndexOfClass(nullptr, fkOutgoing), 0);
  EXPECT_EQ(Registry().IndexOfClass(&until, fkIncoming), 0);
  // The number returned says nothing about the kind it belongs to. TSourceFunc gives 5 here, and
  // TInFunc_NumAdditive is also number 5, among the incoming classes.
  EXPECT_EQ(Registry().IndexOfClassAnyKind(&until), 99);

  // The first two rows are names absent from kOut that still lead to entries 81 and 82, so those
  // entries answer to a second name. The lower-case row shows that case matters, and the
  // TOutFunc_AtomEqual row that a name is looked up only within the kind asked for.
  const struct {
    int32_t kind;
    std::string_view name;
    int32_t number;
  } names[] = {
      {fkOutgoing, "TOutFunc_WeightByInterval", 81},
      {fkOutgoing, "TOutFunc_GetDateByWeight", 82},
      {fkOutgoing, "toutfunc_atomequal", 0},
      {fkOutgoing, "", 0},
      {fkIncoming, "TIncomingFunc", 75},
      {fkIncoming, "TInFunc_Script", 80},
      {fkIncoming, "TInFunc_SignalEqual", 88},
      {fkIncoming, "TOutFunc_AtomEqual", 0},
      {fkOutgoing, "TOutgoingFunc", 80},
      {fkOutgoing, "TOutFunc_ToSortingStr", 109},
      {fkSource, "TSourceFunc", 5},
  };
  for (const auto& [kind, name, number] : names)
    EXPECT_EQ(Registry().IndexOfClassName(kind, name), number) << name;

  // The classes the library builds are found by their own class.
  EXPECT_EQ(Registry().IndexOfClass(&TIncomingFunc::StaticClass(), fkIncoming), 75);
  // These lookups start from the classes' own StaticClass() objects, so they also prove that the
  // registry holds those very objects and not merely entries with equal names.
  EXPECT_EQ(Registry().IndexOfClass(&TOutgoingFunc::StaticClass(), fkOutgoing), 80);
  EXPECT_EQ(Registry().IndexOfClass(&TSourceFunc::StaticClass(), fkSource), 5);
  EXPECT_EQ(Registry().IndexOfClass(&TInFunc_NumAdditive::StaticClass(), fkIncoming), 5);
  EXPECT_EQ(Registry().IndexOfClass(&TInFunc_Mod::StaticClass(), fkIncoming), 15);
  EXPECT_EQ(Registry().IndexOfClassAnyKind(&TSourceFunc::StaticClass()), 5);
  const std::pair<const TClassInfo*, int32_t> outgoing[] = {
      {&TOutFunc_AtomEqual::StaticClass(), 1},
      {&TOutFunc_AtomEqualContext::StaticClass(), 3},
      {&TOutFunc_EqualWithLogicLocker::StaticClass(), 6},
      {&TOutFunc_EqualWithKeyAndLogicLocker::StaticClass(), 17},
      {&TOutFunc_ObjHierTopVal::StaticClass(), 49},
      {&TListOutFunc_EqualWithLogicLocker::StaticClass(), 70},
      {&TOutFunc_AtomEqualByElem::StaticClass(), 71},
      {&TOutFunc_OdnoIliDrugoe::StaticClass(), 84},
      {&TOutFunc_ArrayGetValByIndex::StaticClass(), 103},
  };
  for (const auto& [funcClass, number] : outgoing) {
    EXPECT_EQ(Registry().IndexOfClass(funcClass, fkOutgoing), number) << funcClass->Name;
    // A number alone would be found for a placeholder as well. A created object shows that the
    // entry can really be built.
    EXPECT_NE(Registry().CreateFunc(fkOutgoing, number), nullptr) << funcClass->Name;
  }
}

TEST(FuncRegistryTest, DefaultsAndTests) {
  const TFuncManagerImpl& r = Registry();
  // The first argument decides alone: when it is true the result is 2 whatever the second says.
  // Otherwise the second chooses between 3 and 1.
  EXPECT_EQ(r.GetEqualFunc(true, true), 2);
  EXPECT_EQ(r.GetEqualFunc(true, false), 2);
  EXPECT_EQ(r.GetEqualFunc(false, true), 3);
  EXPECT_EQ(r.GetEqualFunc(false, false), 1);
  // Zero means that no functional was chosen, and the flag then picks the default, 2 or 1. Any
  // other number is passed through, so 7 stays 7 even with the flag set.
  EXPECT_EQ(r.OutFuncOrDefault(0, true), 2);
  EXPECT_EQ(r.OutFuncOrDefault(0, false), 1);
  EXPECT_EQ(r.OutFuncOrDefault(7, true), 7);
  EXPECT_EQ(r.GetDefaultInFunc(false), 1);
  EXPECT_EQ(r.GetDefaultInFunc(true), 2);
  EXPECT_EQ(r.GetDefaultInDecl(true), r.InDecls().GetItem(2));
  // In the name tables 19 is TInFunc_Deleted and 17 is TOutFunc_EqualWithKeyAndLogicLocker. Moving
  // either class in the registry would have to change these answers too.
  EXPECT_EQ(r.DeletedFuncIndex(), 19);
  EXPECT_EQ(r.KeyEqualFuncIndex(), 17);
  // The range runs past both ends of the plain group, which is 0, 1, 2, 4, 5, 6 and 7. Zero counts
  // as plain but not as an equality. Number 3 is neither, although GetEqualFunc can return it.
  for (int32_t n = 0; n <= 9; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(r.IsPlainOutFunc(n), n <= 7 && n != 3);
    EXPECT_EQ(r.IsEqualFunc(n), n == 1 || n == 2);
  }
  EXPECT_TRUE(TFuncManagerImpl::IsBaseClass(&TIncomingFunc::StaticClass()));
  EXPECT_TRUE(TFuncManagerImpl::IsBaseClass(&TSourceFunc::StaticClass()));
  EXPECT_FALSE(TFuncManagerImpl::IsBaseClass(&TCalcIncomingFunc::StaticClass()));
  // Null is a permitted argument for these tests and gives false, so a caller may ask before it
  // knows whether a functional is there.
  EXPECT_FALSE(TFuncManagerImpl::IsBaseClass(nullptr));
  EXPECT_FALSE(r.IsBaseFunc(nullptr));
  EXPECT_FALSE(r.IsPlainInFunc(nullptr));
}

// The bare bases as the registry declares them: the outgoing base reads any attribute
// (source type 1, the root type), and so does every outgoing functional that names no
// type of its own; the bare source function has its own caption, delivers plain values
// and has no value of its own.
TEST(FuncRegistryTest, TheBareBasesAreDeclaredWithTheirSourceTypeCaptionAndPhysics) {
  const TFuncManagerImpl& r = Registry();
  // The list hands out general declarations, and the source type is read through TOutFuncDecl,
  // hence the cast. The check after it guards against both a missing entry and one of another
  // type.
  const auto* base = dynamic_cast<const TOutFuncDecl*>(r.GetDecls(fkOutgoing).GetItem(80));
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->SourceType(), 1);
  const auto* equal = dynamic_cast<const TOutFuncDecl*>(r.GetDecls(fkOutgoing).GetItem(1));
  ASSERT_NE(equal, nullptr);
  EXPECT_EQ(equal->SourceType(), 1) << "the atom equality keeps the base's type";

  const TFuncDecl* source = r.GetDecls(fkSource).GetItem(5);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->Caption(), "Custom Source Function");
  std::unique_ptr<TFuncEx> bare = r.CreateFunc(fkSource, 5);
  ASSERT_NE(bare, nullptr);
  // The registry returns the general functional type. Casting to a reference throws if entry 5 is
  // built as something else, so a wrong class cannot go unnoticed.
  auto& func = dynamic_cast<TSourceFunc&>(*bare);
  EXPECT_EQ(func.GetPhysics(), 0);
  // Creating the bare source function and asking for its physics both work; only the request for a
  // value raises the abstract error.
  EXPECT_THROW(func.GetValue(nullptr, nullptr), EAbstractError);

  // Self-dependence is asked of an instance, so the functional has to be created first, here by
  // name, which spares the test its number.
  std::unique_ptr<TFuncEx> listMax = r.CreateFuncByName(fkIncoming, "TInFunc_ListMaxValue");
  ASSERT_NE(listMax, nullptr);
  EXPECT_TRUE(listMax->isSelfDependent());
}

TEST(FuncRegistryTest, CreatesBoundFunctionalsAndPlaceholders) {
  const TFuncManagerImpl& r = Registry();
  // 0 and 110 lie just outside the valid range of 1 to 109. A number out of range gives nullptr
  // and does not raise.
  EXPECT_EQ(r.CreateFunc(fkOutgoing, 0), nullptr);
  EXPECT_EQ(r.CreateFunc(fkOutgoing, 110), nullptr);
  // A class the library does not build yet creates nothing.
  // A class the library does not build yet creates nothing: the first of each kind still held
  // as a placeholder, by its name (none once every class is built).
  for (const int32_t kind : {int32_t{fkIncoming}, int32_t{fkOutgoing}}) {
    const auto& decls = r.GetDecls(kind);
    for (int32_t n = 1; n <= decls.Count(); ++n) {
      // Entries that can be built are passed over, and the loop ends after the first that cannot.
      // It shows that creation by name and by number agree on such an entry.
      if (r.CreateFunc(kind, n) != nullptr) continue;
      const std::string name(decls.GetItem(n)->GetFuncClass().Name);
      EXPECT_EQ(r.CreateFuncByName(kind, name), nullptr) << name;
      break;
    }
  }
  // An unknown name gives the same nullptr as a known class that cannot be built, so the result
  // alone does not tell the two apart.
  EXPECT_EQ(r.CreateFuncByName(fkIncoming, "TInFunc_NoSuchThing"), nullptr);

  // The first element spells out std::pair because bare braces give the compiler nothing to deduce
  // the list's type from. The numbers are those of the three bare bases, one for each kind.
  for (const auto& [kind, number] : {std::pair{fkIncoming, 75}, {fkOutgoing, 80}, {fkSource, 5}}) {
    std::unique_ptr<TFuncEx> bare = r.CreateFunc(kind, number);
    ASSERT_NE(bare, nullptr) << kind;
    EXPECT_TRUE(r.IsBaseFunc(bare.get()));
    // The functional points at the registry's own declaration, and that link is where its number
    // comes from in the next check.
    EXPECT_EQ(bare->GetDecl(), r.GetDecls(kind).GetItem(number));
    EXPECT_EQ(GetFuncDeclIndex(bare.get()), number);
  }
  std::unique_ptr<TFuncEx> sum = r.CreateFuncByName(fkIncoming, "TInFunc_NumAdditive");
  ASSERT_NE(sum, nullptr);
  // Addresses are compared, so this is about the identity of the class object and not about equal
  // names. Being number 5, the functional is no bare base.
  EXPECT_EQ(&sum->ClassType(), &TInFunc_NumAdditive::StaticClass());
  EXPECT_FALSE(r.IsBaseFunc(sum.get()));
  EXPECT_EQ(GetFuncDeclIndex(sum.get()), 5);

  // What comes back is the bare base of the kind, carrying the requested name as text. IsBaseFunc
  // is therefore true for it, and only PlaceholderClassName tells which class it stands for.
  std::unique_ptr<TFuncEx> kept = r.CreatePlaceholder("TInFunc_Script", nullptr, ifkCalculate, fkIncoming);
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(r.IsBaseFunc(kept.get()));
  EXPECT_EQ(kept->PlaceholderClassName(), "TInFunc_Script");
  kept->SetPlaceholderParams("line 1\nline 2");
  // An assignment takes the saved name and lines along, so the copy writes them back.
  std::unique_ptr<TFuncEx> copy = r.CreateFunc(fkIncoming, 75);
  copy->Assign(*kept);
  EXPECT_EQ(copy->PlaceholderClassName(), "TInFunc_Script");
  EXPECT_EQ(copy->PlaceholderParams(), "line 1\nline 2");

  // A kind outside the three raises, unlike a bad number or an unknown name, which give nullptr.
  // The whole message is compared, so rewording it breaks this test.
  EXPECT_EQ(test::RaisedBy([&] { r.CreatePlaceholder("X", nullptr, 0, 3); }), "CASE OUT OF RANGE: AKind");
}

}  // namespace
}  // namespace zn
