// One share of the functional registry's table of built classes: each share is a
// unit of its own, so that the declarations' templates are instantiated in parallel.
#include "objectmodel/functionals/omFuncRegistryMakers.h"

#include "objectmodel/functionals/omInFunc_AdditiveAnalytic.h"
#include "objectmodel/functionals/omOutFuncLists.h"
#include "objectmodel/functionals/omOutFuncNumDistribution.h"
#include "objectmodel/functionals/omOutFuncPadeg.h"
#include "objectmodel/functionals/omOutFuncRanges.h"
#include "objectmodel/functionals/omOutFuncSimplest.h"
#include "objectmodel/functionals/omOutFuncTests.h"
#include "objectmodel/functionals/omOutgoingFuncs.h"

namespace zn {

// Supplies the makers for outgoing classes that pass on, test, convert or measure values, work on
// lists and ranges, distribute numbers and decline names. OutMaker wraps a class in a callable of
// the same type that InMaker yields, so the map's type doesn't tell incoming from outgoing; the
// maker chosen here decides which declaration is made. Inside the callable the number is written
// while the pointer still has its outgoing type, then ownership moves out as a TFuncDecl pointer.
// No declaration exists until a maker is called, and since makers capture nothing, one can be
// called again for another declaration.
void AddBuiltOutClasses1(TDeclMakers& makers) {
  // Names must be unique across shares that fill the same map, and the prefix keeps the two kinds
  // apart, as with TInFunc_OdnoIliDrugoe and TOutFunc_OdnoIliDrugoe. Odd spellings such as
  // TOutFunc_FirtsListKey are part of the key: a corrected key is not found under the existing
  // name, and the class would then count as not built. TOutgoingFunc stands for the bare base, so
  // its maker takes TBareOutgoingFunc. Place in this list is not a number:
  // TOutFunc_AtomEqualContext is the third entry, yet its maker called with 8 gives a declaration
  // whose Fields.Index is 8.
  makers.insert({
    {"TOutgoingFunc", OutMaker<TBareOutgoingFunc>()},
    {"TOutFunc_AtomEqual", OutMaker<TOutFunc_AtomEqual>()},
    {"TOutFunc_AtomEqualContext", OutMaker<TOutFunc_AtomEqualContext>()},
    {"TOutFunc_AtomEqualByElem", OutMaker<TOutFunc_AtomEqualByElem>()},
    {"TOutFunc_ObjHierTopVal", OutMaker<TOutFunc_ObjHierTopVal>()},
    {"TOutFunc_EqualWithLogicLocker", OutMaker<TOutFunc_EqualWithLogicLocker>()},
    {"TOutFunc_EqualWithKeyAndLogicLocker", OutMaker<TOutFunc_EqualWithKeyAndLogicLocker>()},
    {"TListOutFunc_EqualWithLogicLocker", OutMaker<TListOutFunc_EqualWithLogicLocker>()},
    {"TOutFunc_OdnoIliDrugoe", OutMaker<TOutFunc_OdnoIliDrugoe>()},
    {"TOutFunc_ArrayGetValByIndex", OutMaker<TOutFunc_ArrayGetValByIndex>()},
    // Value tests and conversions.
    {"TOutFunc_HaveData", OutMaker<TOutFunc_HaveData>()},
    {"TOutFunc_NotHaveData", OutMaker<TOutFunc_NotHaveData>()},
    {"TOutFunc_LogicNot", OutMaker<TOutFunc_LogicNot>()},
    {"TOutFunc_NumberEqualZero", OutMaker<TOutFunc_NumberEqualZero>()},
    {"TOutFunc_NumberInc", OutMaker<TOutFunc_NumberInc>()},
    {"TOutFunc_NumberDec", OutMaker<TOutFunc_NumberDec>()},
    {"TOutFunc_HaveDataInList", OutMaker<TOutFunc_HaveDataInList>()},
    {"TOutFunc_NotHaveDataInList", OutMaker<TOutFunc_NotHaveDataInList>()},
    {"TOutFunc_AtomStoredValueInitialized", OutMaker<TOutFunc_AtomStoredValueInitialized>()},
    {"TOutFunc_StrUpperCase", OutMaker<TOutFunc_StrUpperCase>()},
    {"TOutFunc_StrLowerCase", OutMaker<TOutFunc_StrLowerCase>()},
    {"TOutFunc_ToStr", OutMaker<TOutFunc_ToStr>()},
    {"TOutFunc_StrAnsiToUtf8", OutMaker<TOutFunc_StrAnsiToUtf8>()},
    {"TOutFunc_StrUtf8ToAnsi", OutMaker<TOutFunc_StrUtf8ToAnsi>()},
    {"TOutFunc_ToSortingStr", OutMaker<TOutFunc_ToSortingStr>()},
    {"TOutFunc_ListEqual", OutMaker<TOutFunc_ListEqual>()},
    {"TOutFunc_ListElementCount", OutMaker<TOutFunc_ListElementCount>()},
    {"TOutFunc_ListElementCountMoreZero", OutMaker<TOutFunc_ListElementCountMoreZero>()},
    {"TOutFunc_ListFirstElement", OutMaker<TOutFunc_ListFirstElement>()},
    {"TOutFunc_ListLastElement", OutMaker<TOutFunc_ListLastElement>()},
    {"TOutFunc_FirtsListKey", OutMaker<TOutFunc_FirtsListKey>()},
    {"TOutFunc_LastListKey", OutMaker<TOutFunc_LastListKey>()},
    {"TOutFunc_ListElementMin", OutMaker<TOutFunc_ListElementMin>()},
    {"TOutFunc_ListElementMax", OutMaker<TOutFunc_ListElementMax>()},
    {"TOutFunc_ListElementPosByKey", OutMaker<TOutFunc_ListElementPosByKey>()},
    {"TOutFunc_ListElementPosByMoreEqualKey", OutMaker<TOutFunc_ListElementPosByMoreEqualKey>()},
    {"TOutFunc_ListElementPosByMoreKey", OutMaker<TOutFunc_ListElementPosByMoreKey>()},
    // Ranges.
    {"TOutFunc_RangeLen", OutMaker<TOutFunc_RangeLen>()},
    {"TOutFunc_RangeFirstVal", OutMaker<TOutFunc_RangeFirstVal>()},
    {"TOutFunc_RangeSecondVal", OutMaker<TOutFunc_RangeSecondVal>()},
    {"TOutFunc_RangesIntersection", OutMaker<TOutFunc_RangesIntersection>()},
    {"TOutFunc_RangesUnion", OutMaker<TOutFunc_RangesUnion>()},
    {"TOutFunc_RangesSubtraction", OutMaker<TOutFunc_RangesSubtraction>()},
    {"TOutFunc_RangesMake1", OutMaker<TOutFunc_RangesMake1>()},
    {"TOutFunc_RangesMake2", OutMaker<TOutFunc_RangesMake2>()},
    {"TOutFunc_RangesMake3", OutMaker<TOutFunc_RangesMake3>()},
    {"TOutFunc_RangesOffset", OutMaker<TOutFunc_RangesOffset>()},
    {"TOutFunc_RangesChangeV1", OutMaker<TOutFunc_RangesChangeV1>()},
    {"TOutFunc_RangesChangeV2", OutMaker<TOutFunc_RangesChangeV2>()},
    {"TOutFunc_RangesChangeLen", OutMaker<TOutFunc_RangesChangeLen>()},
    {"TOutFunc_RangesChangeAddLen", OutMaker<TOutFunc_RangesChangeAddLen>()},
    // Additive analytics.
    {"TOutFunc_AdditiveAnalytic", OutMaker<TOutFunc_AdditiveAnalytic>()},
    // Number distribution.
    {"TOutFunc_NumDistribution", OutMaker<TOutFunc_NumDistribution>()},
    // Name declension.
    {"TOutFunc_StrPadegFIOGenitive", OutMaker<TOutFunc_StrPadegFIOGenitive>()},
    {"TOutFunc_StrPadegFIODative", OutMaker<TOutFunc_StrPadegFIODative>()},
    {"TOutFunc_StrPadegFIOAccusative", OutMaker<TOutFunc_StrPadegFIOAccusative>()},
    {"TOutFunc_StrPadegFIOAblative", OutMaker<TOutFunc_StrPadegFIOAblative>()},
    {"TOutFunc_StrFIOGetSex", OutMaker<TOutFunc_StrFIOGetSex>()},
  });
}

}  // namespace zn
