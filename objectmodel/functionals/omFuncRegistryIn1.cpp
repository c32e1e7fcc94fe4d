// One share of the functional registry's table of built classes: each share is a
// unit of its own, so that the declarations' templates are instantiated in parallel.
#include "objectmodel/functionals/omFuncRegistryMakers.h"

#include "objectmodel/functionals/omInFuncAssign.h"
#include "objectmodel/functionals/omInFuncLists.h"
#include "objectmodel/functionals/omInFuncLogic.h"
#include "objectmodel/functionals/omInFuncMinMax.h"
#include "objectmodel/functionals/omInFuncSimplest.h"
#include "objectmodel/functionals/omInFuncStrings.h"
#include "objectmodel/functionals/omIncomingFuncs.h"
#include "objectmodel/functionals/omLimitFunc_TextFormula.h"

namespace zn {

// Fills the caller's map with makers for arithmetic, logic, string, assignment and list classes of
// the incoming kind, each filed under the class name that the registry's ordered table uses. No
// declaration is built here: an entry holds a callable that, given a number, creates the
// declaration, writes the number into it and hands over ownership. Naming a class in InMaker is
// what instantiates its declaration templates in this unit, so the header that defines the class
// belongs among the includes above. The function keeps no state of its own.
void AddBuiltInClasses1(TDeclMakers& makers) {
  // Inserting skips a name that is already in the map, so a duplicate is dropped silently and the
  // first maker stays. The position of an entry has no effect on numbering, because the map sorts
  // by name and the number arrives later as the maker's argument. TIncomingFunc is the entry whose
  // name differs from its class: its declaration is made from TBareIncomingFunc but has to be
  // found under the name of the base.
  makers.insert({
    {"TInFunc_NumAdditive", InMaker<TInFunc_NumAdditive>()},
    {"TInFunc_NumTotalize", InMaker<TInFunc_NumTotalize>()},
    {"TInFunc_NumMultiplicative", InMaker<TInFunc_NumMultiplicative>()},
    {"TInFunc_NumDivision", InMaker<TInFunc_NumDivision>()},
    {"TInFunc_Div", InMaker<TInFunc_Div>()},
    {"TInFunc_Mod", InMaker<TInFunc_Mod>()},
    {"TIncomingFunc", InMaker<TBareIncomingFunc>()},
    // The text formula limit.
    {"TInLimit_TextFormula", InMaker<TInLimit_TextFormula>()},
    // Choice, comparison and logic.
    {"TInFunc_Case", InMaker<TInFunc_Case>()},
    {"TInFunc_OdnoIliDrugoe", InMaker<TInFunc_OdnoIliDrugoe>()},
    {"TInFunc_AnyComparison", InMaker<TInFunc_AnyComparison>()},
    {"TInFunc_LogicNot", InMaker<TInFunc_LogicNot>()},
    {"TInFunc_LogicAND", InMaker<TInFunc_LogicAND>()},
    {"TInFunc_LogicOR", InMaker<TInFunc_LogicOR>()},
    // Extremes and the lower bound.
    {"TInFunc_AtomMinimum", InMaker<TInFunc_AtomMinimum>()},
    {"TInFunc_AtomMaximum", InMaker<TInFunc_AtomMaximum>()},
    {"TInFunc_NotSmalle", InMaker<TInFunc_NotSmalle>()},
    {"TInFunc_ListMaxValue", InMaker<TInFunc_ListMaxValue>()},
    // Strings.
    {"TInFunc_StrConcatenation", InMaker<TInFunc_StrConcatenation>()},
    {"TInFunc_StrFormat", InMaker<TInFunc_StrFormat>()},
    {"TInFunc_StringReduction", InMaker<TInFunc_StringReduction>()},
    {"TInFunc_StringUnion", InMaker<TInFunc_StringUnion>()},
    {"TInFunc_StrCopy", InMaker<TInFunc_StrCopy>()},
    {"TInFunc_StrCopyByDelim", InMaker<TInFunc_StrCopyByDelim>()},
    {"TInFunc_RegExpr", InMaker<TInFunc_RegExpr>()},
    {"TInFunc_TextFromFile", InMaker<TInFunc_TextFromFile>()},
    {"TInFunc_CRC", InMaker<TInFunc_CRC>()},
    {"TInFunc_StringAutoInc", InMaker<TInFunc_StringAutoInc>()},
    {"TInFunc_AnySimpleEqualWithoutUnset", InMaker<TInFunc_AnySimpleEqualWithoutUnset>()},
    {"TInFunc_AnySimpleEqual", InMaker<TInFunc_AnySimpleEqual>()},
    {"TInFunc_AnyMultySimpleEqualWithClearing", InMaker<TInFunc_AnyMultySimpleEqualWithClearing>()},
    {"TInFunc_FirstActualValue", InMaker<TInFunc_FirstActualValue>()},
    {"TInFunc_AtomBack", InMaker<TInFunc_AtomBack>()},
    {"TInFunc_Sequence", InMaker<TInFunc_Sequence>()},
    {"TInFunc_BlinkLocker", InMaker<TInFunc_BlinkLocker>()},
    {"TInFunc_SignalEqual", InMaker<TInFunc_SignalEqual>()},
    {"TInFunc_ListOfValues", InMaker<TInFunc_ListOfValues>()},
    {"TInFunc_ListChainMaker", InMaker<TInFunc_ListChainMaker>()},
    {"TInFunc_ListUnion", InMaker<TInFunc_ListUnion>()},
    {"TInFunc_ListIntersection", InMaker<TInFunc_ListIntersection>()},
  });
}

}  // namespace zn
