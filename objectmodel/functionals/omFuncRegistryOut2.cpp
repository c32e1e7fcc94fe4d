// One share of the functional registry's table of built classes: each share is a
// unit of its own, so that the declarations' templates are instantiated in parallel.
#include "objectmodel/functionals/omFuncRegistryMakers.h"

#include "objectmodel/functionals/omOutFuncDateParts.h"
#include "objectmodel/functionals/omOutFuncKeys.h"
#include "objectmodel/functionals/omOutFunc_AutoInc.h"
#include "objectmodel/functionals/omOutFunc_Blob.h"
#include "objectmodel/functionals/omOutFunc_Integral.h"
#include "objectmodel/functionals/omOutFunc_Interleaving.h"
#include "objectmodel/functionals/omOutFunc_NumInWords.h"
#include "objectmodel/functionals/omOutFunc_Recalc.h"
#include "objectmodel/functionals/omOutFunc_StrTemplate.h"
#include "objectmodel/functionals/omOutgoingFuncs.h"
#include "objectmodel/functionals/omSessionNumInc.h"

namespace zn {

// Contributes the outgoing makers for session numbers, counters, texts, blobs, integrals, date
// parts and key lookups. Its entries tie a saved class name to code that can make the declaration,
// while the number comes from the order kept in RegisterFunctionals. A new class therefore needs a
// place there as well as an entry here; an entry alone gives it no number. That place has to
// follow the existing ones of its kind: put before number 12, it would push that class to 13, and
// metadata saved with 12 would then mean a different functional.
void AddBuiltOutClasses2(TDeclMakers& makers) {
  // The braces build a temporary list whose pairs are copied into the map, so nothing in the map
  // refers to the list after this statement. The copies are cheap, as the makers carry no captured
  // data. Running the function twice on one map changes nothing the second time, because the names
  // are already there. Walking the map gives the order of the names, with TOutFunc_NumberAutoInc
  // before TOutFunc_NumberAutoInc2, and not the order written here, so numbers must not be taken
  // from such a walk. If an allocation throws partway, the entries inserted before it stay in the
  // map.
  makers.insert({
    // Session numbers, counters, recalculation, interleaving and texts.
    {"TSessionNumInc", OutMaker<TSessionNumInc>()},
    {"TSessionNumIncRelative", OutMaker<TSessionNumIncRelative>()},
    {"TSessionNumIncInWords", OutMaker<TSessionNumIncInWords>()},
    {"TOutFunc_NumberAutoInc", OutMaker<TOutFunc_NumberAutoInc>()},
    {"TOutFunc_NumberAutoInc2", OutMaker<TOutFunc_NumberAutoInc2>()},
    {"TOutFunc_Recalc", OutMaker<TOutFunc_Recalc>()},
    {"TOutFunc_InterleavingSignum", OutMaker<TOutFunc_InterleavingSignum>()},
    {"TOutFunc_InterleavingOnlyComing", OutMaker<TOutFunc_InterleavingOnlyComing>()},
    {"TOutFunc_InterleavingOnlyExpense", OutMaker<TOutFunc_InterleavingOnlyExpense>()},
    {"TOutFunc_StrTemplate", OutMaker<TOutFunc_StrTemplate>()},
    {"TOutFunc_StrFileNameWOExt", OutMaker<TOutFunc_StrFileNameWOExt>()},
    {"TOutFunc_StrFileNameExt", OutMaker<TOutFunc_StrFileNameExt>()},
    {"TOutFunc_NumInWords", OutMaker<TOutFunc_NumInWords>()},
    {"TOutFunc_NumInWordsValuta", OutMaker<TOutFunc_NumInWordsValuta>()},
    {"TOutFunc_DateInWords", OutMaker<TOutFunc_DateInWords>()},
    {"TOutFunc_DateInWordsGenitive", OutMaker<TOutFunc_DateInWordsGenitive>()},
    // Blobs and integrals.
    {"TOutFunc_BlobCaption", OutMaker<TOutFunc_BlobCaption>()},
    {"TOutFunc_BlobLastVersionValue", OutMaker<TOutFunc_BlobLastVersionValue>()},
    {"TOutFunc_IntegralWeightByInterval", OutMaker<TOutFunc_IntegralWeightByInterval>()},
    {"TOutFunc_IntegralWeightByDates", OutMaker<TOutFunc_IntegralWeightByDates>()},
    {"TOutFunc_IntegralWeightUntil", OutMaker<TOutFunc_IntegralWeightUntil>()},
    {"TOutFunc_IntegralGetSecondDate", OutMaker<TOutFunc_IntegralGetSecondDate>()},
    {"TOutFunc_IntegralGetSecondDate2", OutMaker<TOutFunc_IntegralGetSecondDate2>()},
    {"TOutFunc_IntegralGetDays", OutMaker<TOutFunc_IntegralGetDays>()},
    // Parts of dates, times and events.
    {"TOutFunc_DataYear", OutMaker<TOutFunc_DataYear>()},
    {"TOutFunc_DataMonth", OutMaker<TOutFunc_DataMonth>()},
    {"TOutFunc_DataKvartal", OutMaker<TOutFunc_DataKvartal>()},
    {"TOutFunc_DataDay", OutMaker<TOutFunc_DataDay>()},
    {"TOutFunc_DataMonthFirstDate", OutMaker<TOutFunc_DataMonthFirstDate>()},
    {"TOutFunc_DataMonthLastDate", OutMaker<TOutFunc_DataMonthLastDate>()},
    {"TOutFunc_DataYearFirstDate", OutMaker<TOutFunc_DataYearFirstDate>()},
    {"TOutFunc_DataYearLastDate", OutMaker<TOutFunc_DataYearLastDate>()},
    {"TOutFunc_TimeHour", OutMaker<TOutFunc_TimeHour>()},
    {"TOutFunc_TimeMinute", OutMaker<TOutFunc_TimeMinute>()},
    {"TOutFunc_TimeSecond", OutMaker<TOutFunc_TimeSecond>()},
    {"TOutFunc_TimeIsAfterNoon", OutMaker<TOutFunc_TimeIsAfterNoon>()},
    {"TOutFunc_EventDate", OutMaker<TOutFunc_EventDate>()},
    {"TOutFunc_EventTime", OutMaker<TOutFunc_EventTime>()},
    // Key lookups and list selectors.
    {"TOutFunc_ValBySmalleKey", OutMaker<TOutFunc_ValBySmalleKey>()},
    {"TOutFunc_ValByEqualOrSmalleKey", OutMaker<TOutFunc_ValByEqualOrSmalleKey>()},
    {"TOutFunc_ValBySmalleKey_LastByNil", OutMaker<TOutFunc_ValBySmalleKey_LastByNil>()},
    {"TOutFunc_ValByEqualOrSmalleKey_LastByNil", OutMaker<TOutFunc_ValByEqualOrSmalleKey_LastByNil>()},
    {"TOutFunc_ValByEqualKey", OutMaker<TOutFunc_ValByEqualKey>()},
    {"TOutFunc_ValBySmalleKeyMonth", OutMaker<TOutFunc_ValBySmalleKeyMonth>()},
    {"TOutFunc_ValBySmalleEqualKeyMonth", OutMaker<TOutFunc_ValBySmalleEqualKeyMonth>()},
    {"TOutFunc_ValBySmalleKeyYear", OutMaker<TOutFunc_ValBySmalleKeyYear>()},
    {"TOutFunc_ValBySmalleEqualKeyYear", OutMaker<TOutFunc_ValBySmalleEqualKeyYear>()},
    {"TOutFunc_FAR", OutMaker<TOutFunc_FAR>()},
    {"TOutFunc_SelByListLast", OutMaker<TOutFunc_SelByListLast>()},
    {"TOutFunc_SelByListFirst", OutMaker<TOutFunc_SelByListFirst>()},
  });
}

}  // namespace zn
