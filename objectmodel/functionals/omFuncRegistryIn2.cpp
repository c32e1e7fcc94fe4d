// One share of the functional registry's table of built classes: each share is a
// unit of its own, so that the declarations' templates are instantiated in parallel.
#include "objectmodel/functionals/omFuncRegistryMakers.h"

#include "objectmodel/functionals/omInFuncDetalization.h"
#include "objectmodel/functionals/omInFuncRanges.h"
#include "objectmodel/functionals/omInFuncRefs.h"
#include "objectmodel/functionals/omInFuncScript.h"
#include "objectmodel/functionals/omInFuncSystem.h"
#include "objectmodel/functionals/omInFunc_AdditiveAnalytic.h"
#include "objectmodel/functionals/omInFunc_Blob.h"
#include "objectmodel/functionals/omIncomingFuncs.h"
#include "objectmodel/functionals/omIncomingTimeFunctionals.h"
#include "objectmodel/functionals/omLimitsStd.h"

namespace zn {

// Adds the second group of incoming makers: detalization, references, limits, ranges, system
// values, scripts and date arithmetic. It extends the map it is given and leaves entries from an
// earlier share in place. A maker runs later, with the number its declaration is to carry, and
// that number has to match the place the declaration takes in its list. For example, with 59
// declarations already in the list the maker must receive 60; Add then answers 60, and GetItem(60)
// reads items_[59]. A class without an entry becomes a placeholder at its number, for which
// CreateFunc gives nil.
void AddBuiltInClasses2(TDeclMakers& makers) {
  // The key is a plain string that the compiler doesn't check against the template argument beside
  // it, so the two have to be edited together. Keys are compared by their exact characters: the
  // table has DataShift, DataAssembly and DataRange next to DateDiscreteLimitLow and DateLoop, and
  // evening out the spelling would make a different key that a lookup by the old name misses. The
  // map stores views, not copies of the text, which works here because string literals live as
  // long as the program; a key built at run time would dangle once its string is gone.
  makers.insert({
    // Detalization.
    {"TInFunc_DetalizationSimple", InMaker<TInFunc_DetalizationSimple>()},
    {"TInFunc_DetalizationEx", InMaker<TInFunc_DetalizationEx>()},
    {"TInFunc_DetalizationExActive", InMaker<TInFunc_DetalizationExActive>()},
    {"TInFunc_DetalizationExActive2", InMaker<TInFunc_DetalizationExActive2>()},
    // References, deletion and auto-creation.
    {"TInFunc_Direct", InMaker<TInFunc_Direct>()},
    {"TInFunc_Deleted", InMaker<TInFunc_Deleted>()},
    {"TInFunc_RefAutoFill", InMaker<TInFunc_RefAutoFill>()},
    // Limits.
    {"TInLimit_NumMoreEqualZero", InMaker<TInLimit_NumMoreEqualZero>()},
    {"TInLimit_NumInterval", InMaker<TInLimit_NumInterval>()},
    {"TInLimit_ChangePermission", InMaker<TInLimit_ChangePermission>()},
    {"TInLimit_RelativeControl", InMaker<TInLimit_RelativeControl>()},
    {"TInLimit_ListCount", InMaker<TInLimit_ListCount>()},
    {"TInLimit_FixObjectModify", InMaker<TInLimit_FixObjectModify>()},
    // Ranges.
    {"TInFunc_RangeAssembly", InMaker<TInFunc_RangeAssembly>()},
    {"TInFunc_RangeIntersection", InMaker<TInFunc_RangeIntersection>()},
    {"TInFunc_RangeUnion", InMaker<TInFunc_RangeUnion>()},
    {"TInFunc_RangeSubtraction", InMaker<TInFunc_RangeSubtraction>()},
    {"TInFunc_RangeSubvalues", InMaker<TInFunc_RangeSubvalues>()},
    {"TInFunc_ListOfNonIntersectionRange", InMaker<TInFunc_ListOfNonIntersectionRange>()},
    {"TInFunc_RangeAnySubvalues", InMaker<TInFunc_RangeAnySubvalues>()},
    // Additive analytics.
    {"TInFunc_AdditiveAnalytic", InMaker<TInFunc_AdditiveAnalytic>()},
    // Configuration, system and modification stamps.
    {"TInFunc_IniValue", InMaker<TInFunc_IniValue>()},
    {"TInFunc_BIOSInfo", InMaker<TInFunc_BIOSInfo>()},
    {"TInFunc_Info", InMaker<TInFunc_Info>()},
    {"TInFunc_CurrentUserLogin", InMaker<TInFunc_CurrentUserLogin>()},
    {"TInFunc_LastModifyUser", InMaker<TInFunc_LastModifyUser>()},
    {"TInFunc_LastModifyEvent", InMaker<TInFunc_LastModifyEvent>()},
    // Blobs and scripts.
    {"TInFunc_Blob_Make", InMaker<TInFunc_Blob_Make>()},
    {"TInFunc_Script", InMaker<TInFunc_Script>()},
    {"TInFunc_ScriptSource", InMaker<TInFunc_ScriptSource>()},
    // Dates, times and events: shift, assembly, distance, discrete limits, date loop.
    {"TInFunc_EventShiftCustom", InMaker<TInFunc_EventShiftCustom>()},
    {"TInFunc_DataShift", InMaker<TInFunc_DataShift>()},
    {"TInFunc_TimeShift", InMaker<TInFunc_TimeShift>()},
    {"TInFunc_EventShift", InMaker<TInFunc_EventShift>()},
    {"TInFunc_EventAssemblyCustom", InMaker<TInFunc_EventAssemblyCustom>()},
    {"TInFunc_DataAssembly", InMaker<TInFunc_DataAssembly>()},
    {"TInFunc_TimeAssembly", InMaker<TInFunc_TimeAssembly>()},
    {"TInFunc_EventAssembly", InMaker<TInFunc_EventAssembly>()},
    {"TInFunc_DataRange", InMaker<TInFunc_DataRange>()},
    {"TInFunc_TimeRange", InMaker<TInFunc_TimeRange>()},
    {"TInFunc_EventRange", InMaker<TInFunc_EventRange>()},
    {"TInFunc_DateDiscreteLimitLow", InMaker<TInFunc_DateDiscreteLimitLow>()},
    {"TInFunc_DateDiscreteLimitHigh", InMaker<TInFunc_DateDiscreteLimitHigh>()},
    {"TInFunc_TimeDiscreteLimitLow", InMaker<TInFunc_TimeDiscreteLimitLow>()},
    {"TInFunc_TimeDiscreteLimitHigh", InMaker<TInFunc_TimeDiscreteLimitHigh>()},
    {"TInFunc_EventDiscreteLimitLow", InMaker<TInFunc_EventDiscreteLimitLow>()},
    {"TInFunc_EventDiscreteLimitHigh", InMaker<TInFunc_EventDiscreteLimitHigh>()},
    {"TInFunc_DateLoop", InMaker<TInFunc_DateLoop>()},
  });
}

}  // namespace zn
