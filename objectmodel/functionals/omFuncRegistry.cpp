/*
 * Numbers the functional classes of three kinds, incoming, outgoing and source, and answers
 * questions about them by number, class or name. A class's number is its position in the name
 * table of its kind, since the lists are filled in table order. Names with a maker get a working
 * declaration, and the others get a placeholder that holds the number but makes no instances. Once
 * the lists are filled, the numbers of the frequently asked classes are looked up and cached, and
 * the predicates and defaults further down compare against those. The registry fills itself in its
 * constructor, is owned by one global pointer and is announced to the rest of the program as the
 * function manager.
 */
#include "objectmodel/functionals/omFuncRegistry.h"

#include <array>
#include <functional>
#include <map>
#include <string>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/functionals/omFuncRegistryMakers.h"
#include "objectmodel/functionals/omIncomingFuncs.h"
#include "objectmodel/functionals/omOutgoingFuncs.h"
#include "objectmodel/functionals/omSourceFuncs.h"

namespace zn {

namespace {

// --- The name table: the order gives every number ------------------------------------

constexpr std::array kInNames = {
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

// TOutFunc_IntegralWeightUntil is registered twice, as 99 and 100.
constexpr std::array kOutNames = {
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

// The bare base stands last, as number 5, and takes its own path in RegisterFunctionals: it can be
// instantiated, so it gets neither a maker nor a placeholder.
constexpr std::array kSourceNames = {
    "TAtomConstSourceFunc", "TAttrIDASourceFunc", "TSourceFunc_CurrentUserAddr",
    "TSourceFunc_SuperObjectAddr", "TSourceFunc",
};

// --- Placeholders and the bare source ------------------------------------------------

class TPlaceholderParams final : public TInParamList {
 public:
  // With a count of 0, a loop over 1 .. Count does not run, so the nil from GetParam is met only
  // by a caller that asks for a number directly.
  int32_t Count() const override { return 0; }
  const TInParam* GetParam(int32_t) const override { return nullptr; }
};

// A placeholder's class is the name over the base of its kind, without factory; the
// name is one of the table's literals. A name registered twice shares the class of its
// first entry (same), which that entry owns.
template <typename Decl>
class TPlaceholderDeclBase : public Decl {
 public:
  // Two cases. Without same, a new class record is allocated and class_ points to it; with same,
  // owned_ stays nil and class_ borrows the record of the earlier entry. Sharing one record
  // matters because IndexOfClass compares addresses: both entries of a twice registered name then
  // lead to the first number.
  TPlaceholderDeclBase(std::string_view name, const TClassInfo& base, const TClassInfo* same,
                       int32_t index)
      : owned_(same == nullptr ? std::make_unique<TClassInfo>(name, &base, nullptr) : nullptr),
        class_(same == nullptr ? owned_.get() : same),
        index_(index) {}
  const TClassInfo& GetFuncClass() const override { return *class_; }
  int32_t Index() const override { return index_; }
  // No display text is known for such a class, so its name serves as the caption.
  std::string Caption() const override { return std::string(class_->Name); }

 private:
  // Must stay declared before class_: members are initialized in declaration order, and the
  // initializer of class_ reads owned_. It is nil in an entry that borrows its class, and that
  // entry then depends on the first one staying alive.
  std::unique_ptr<TClassInfo> owned_;
  const TClassInfo* class_;
  int32_t index_;
};

// Keeps a number taken for an incoming class that has no maker. FitsTarget refuses every target,
// and since this is not a TInFuncDeclImpl, TFuncManagerImpl::CreateFunc answers nil for it.
class TPlaceholderInDecl final : public TPlaceholderDeclBase<TInFuncDecl> {
 public:
  using TPlaceholderDeclBase::TPlaceholderDeclBase;
  uint8_t TargetShapes() const override { return 0; }
  const TInParamList& Params() const override { return params_; }
  bool FitsTarget(const TFuncPnt&) const override { return false; }

 private:
  TPlaceholderParams params_;
};

// The outgoing counterpart: every property is 0 or false. It is not a TOutFuncDeclImpl and has no
// prototype, so CreateFunc and GetOutFuncResultType answer nil for its number and GetOutFuncShapes
// answers 0.
class TPlaceholderOutDecl final : public TPlaceholderDeclBase<TOutFuncDecl> {
 public:
  using TPlaceholderDeclBase::TPlaceholderDeclBase;
  int32_t SourceType() const override { return 0; }
  uint8_t SourceShapes() const override { return 0; }
  bool NotActive() const override { return false; }
  bool Reversible() const override { return false; }
  bool IterativeMemory() const override { return false; }
  bool RefusesSetEnd() const override { return false; }
  bool AllowsMode1() const override { return false; }
  uint8_t TargetParam() const override { return 0; }
  uint8_t SourceParam() const override { return 0; }
};

using TPlaceholderSourceDecl = TPlaceholderDeclBase<TFuncDecl>;

// The bare source functional: instantiable, answering the base's class; the base
// delivers plain values and has no value of its own (the abstract error).
class TBareSourceFunc final : public TFuncExCore<TSourceFunc> {
 public:
  uint8_t GetPhysics() const override { return 0; }
  std::unique_ptr<TCustomVal> CreateValue(TStructVal*, const TInParam*) const override {
    throw EAbstractError();
  }
};

// The declaration of the bare source functional.
class TBareSourceDecl final : public TFuncDecl {
 public:
  explicit TBareSourceDecl(int32_t index) : index_(index) {}
  // Answers the record of the base class itself, not a new one. CreatePlaceholder searches the
  // source list for exactly this address, so another record here would leave it without an
  // instance to label.
  const TClassInfo& GetFuncClass() const override { return TSourceFunc::StaticClass(); }
  int32_t Index() const override { return index_; }
  std::string Caption() const override { return "Custom Source Function"; }
  // BindDecl follows the constructor at once, as for every functional. The class has no
  // parameters, so binding just stores the pointer to this declaration; the pointer is not owned,
  // and the declaration has to outlive the instance.
  std::unique_ptr<TFuncEx> CreateFunc() const {
    auto func = std::make_unique<TBareSourceFunc>();
    func->BindDecl(this);
    return func;
  }

 private:
  int32_t index_;
};

// Gathers the makers of the incoming classes by name. The order in which they are added has no
// effect on the numbers, because FillList walks the name table and merely looks makers up here.
std::map<std::string_view, TDeclMaker> BuiltInClasses() {
  TDeclMakers makers;
  AddBuiltInClasses1(makers);
  AddBuiltInClasses2(makers);
  return makers;
}

std::map<std::string_view, TDeclMaker> BuiltOutClasses() {
  TDeclMakers makers;
  AddBuiltOutClasses1(makers);
  AddBuiltOutClasses2(makers);
  return makers;
}

// Makes a maker for source class T. The declaration's index is set here from the number passed in,
// which the caller takes as the list's count plus one, so it agrees with the place the declaration
// is about to get.
template <typename T>
TDeclMaker SourceMaker() {
  return [](int32_t n) -> std::unique_ptr<TFuncDecl> {
    std::unique_ptr<TSourceFuncDecl> decl = CreateSourceDecl<T>();
    decl->Fields.Index = n;
    return decl;
  };
}

// TSourceFunc is left out on purpose: RegisterFunctionals recognizes that name before it looks
// here.
std::map<std::string_view, TDeclMaker> BuiltSourceClasses() {
  return {
      {"TAtomConstSourceFunc", SourceMaker<TAtomConstSourceFunc>()},
      {"TAttrIDASourceFunc", SourceMaker<TAttrIDASourceFunc>()},
      {"TSourceFunc_CurrentUserAddr", SourceMaker<TSourceFunc_CurrentUserAddr>()},
      {"TSourceFunc_SuperObjectAddr", SourceMaker<TSourceFunc_SuperObjectAddr>()},
  };
}

// Appends one declaration for each name, in table order, so the first name gets 1 and the second
// 2. Inserting, removing or moving a name shifts the numbers of all the names behind it; a class
// that loses its maker must therefore keep its name in the table, where a placeholder takes over
// its number.
template <typename Placeholder, size_t N>
void FillList(TRegistryDeclList& list, const std::array<const char*, N>& names,
              const std::map<std::string_view, TDeclMaker>& built, const TClassInfo& base) {
  // The class of the first placeholder made for each name. Built declarations do not enter it,
  // since entries of a built name get their class from the maker. The string views point into the
  // table's literals, which live as long as the program.
  std::map<std::string_view, const TClassInfo*> placed;
  for (const char* name : names) {
    const int32_t n = list.Count() + 1;
    std::unique_ptr<TFuncDecl> decl;
    if (const auto found = built.find(name); found != built.end()) {
      // The maker gets the number before the declaration is in the list. The name check that
      // follows runs at start-up, so a maker listed under the wrong name stops the registry from
      // being built.
      decl = found->second(n);
      // A class entering under another name would shift what saved metadata means.
      if (decl->GetFuncClass().Name != std::string_view(name))
        RaiseError("функционал зарегистрирован под чужим именем: "_cp + std::string(name));
    } else {
      const auto same = placed.find(name);
      // For TOutFunc_IntegralWeightUntil without a maker, entry 99 finds nothing in placed and
      // owns a new class; entry 100 finds that class and borrows it, while keeping its own index
      // of 100.
      decl = std::make_unique<Placeholder>(name, base, same != placed.end() ? same->second : nullptr, n);
      // Does nothing for a name already present, so the owning entry stays recorded. The class
      // address remains valid after the declaration is moved into the list, because only the
      // pointer moves, not the object.
      placed.emplace(name, &decl->GetFuncClass());
    }
    list.Add(std::move(decl));
  }
}

// The sole owner of the registry. The function manager and FunctionalRegistry hand out plain
// pointers to it.
std::unique_ptr<TFuncManagerImpl> gRegistry;

}  // namespace

// --- TFuncManagerImpl ----------------------------------------------------------------

TFuncManagerImpl::TFuncManagerImpl() {
  RegisterFunctionals();
}

TFuncManagerImpl::~TFuncManagerImpl() = default;

// The lists must be filled before the lookups in the second half, which search them by class name.
// Each fill appends, so running this again on the same object would give every class a second,
// higher number.
void TFuncManagerImpl::RegisterFunctionals() {
  FillList<TPlaceholderInDecl>(lists_[fkIncoming], kInNames, BuiltInClasses(), TIncomingFunc::StaticClass());
  FillList<TPlaceholderOutDecl>(lists_[fkOutgoing], kOutNames, BuiltOutClasses(), TOutgoingFunc::StaticClass());
  const std::map<std::string_view, TDeclMaker> sources = BuiltSourceClasses();
  for (const char* name : kSourceNames) {
    const int32_t n = lists_[fkSource].Count() + 1;
    // Tested ahead of the maker lookup, because the bare source has its own declaration type with
    // its own CreateFunc.
    if (std::string_view(name) == "TSourceFunc")
      lists_[fkSource].Add(std::make_unique<TBareSourceDecl>(n));
    else if (const auto found = sources.find(name); found != sources.end())
      lists_[fkSource].Add(found->second(n));
    else
      lists_[fkSource].Add(
          std::make_unique<TPlaceholderSourceDecl>(name, TSourceFunc::StaticClass(), nullptr, n));
  }
  const auto out = [this](std::string_view name) { return IndexOfClassName(fkOutgoing, name); };
  const auto in = [this](std::string_view name) { return IndexOfClassName(fkIncoming, name); };
  outAtomEqual_ = out("TOutFunc_AtomEqual");
  outListEqual_ = out("TOutFunc_ListEqual");
  outAtomEqualContext_ = out("TOutFunc_AtomEqualContext");
  outHaveData_ = out("TOutFunc_HaveData");
  outNotHaveData_ = out("TOutFunc_NotHaveData");
  outEqualWithLogicLocker_ = out("TOutFunc_EqualWithLogicLocker");
  outLogicNot_ = out("TOutFunc_LogicNot");
  keyEqualFunc_ = out("TOutFunc_EqualWithKeyAndLogicLocker");
  inAnySimpleEqualWithoutUnset_ = in("TInFunc_AnySimpleEqualWithoutUnset");
  inListOfValues_ = in("TInFunc_ListOfValues");
  deletedFunc_ = in("TInFunc_Deleted");
  // Uses two members set just above, so it has to follow them. The four classes hold the first
  // four places of kInNames, and IsPlainInClass tests against exactly these.
  plainInFuncs_ = {in("TInFunc_AnySimpleEqual"), in("TInFunc_AnyMultySimpleEqualWithClearing"),
                   inAnySimpleEqualWithoutUnset_, inListOfValues_};
}

const TFuncDelcList& TFuncManagerImpl::GetDecls(int32_t kind) const {
  // The range check guards the array index below it. It relies on the kinds being consecutive
  // numbers from fkIncoming to fkSource, as does the loop of IndexOfClassAnyKind.
  if (kind < fkIncoming || kind > fkSource) CaseOutOfRange("AKind");
  return lists_[kind];
}

// Compares class records by address, so a descendant or a separate record of the same name does
// not match. The first match wins: a class registered as 99 and 100 answers 99. A nil class or one
// not in the list gives 0, and nil is answered before the kind is checked.
int32_t TFuncManagerImpl::IndexOfClass(const TClassInfo* funcClass, int32_t kind) const {
  if (funcClass == nullptr) return 0;
  const TFuncDelcList& decls = GetDecls(kind);
  for (int32_t n = 1; n <= decls.Count(); ++n)
    if (const TFuncDecl* decl = decls.GetItem(n); decl != nullptr && &decl->GetFuncClass() == funcClass)
      return n;
  return 0;
}

// Searches incoming, then outgoing, then source. The answer does not tell the kind, and the same
// number occurs in several lists, so a caller that needs the declaration must know the kind
// otherwise.
int32_t TFuncManagerImpl::IndexOfClassAnyKind(const TClassInfo* funcClass) const {
  for (int32_t kind = fkIncoming; kind <= fkSource; ++kind)
    if (const int32_t n = IndexOfClass(funcClass, kind); n != 0) return n;
  return 0;
}

// Each declaration type has its own CreateFunc outside the common interface, so the type is found
// by casting. A nil declaration fails every cast, and so does a placeholder; both end in the nil
// at the bottom, which callers must expect.
std::unique_ptr<TFuncEx> TFuncManagerImpl::CreateFunc(int32_t kind, int32_t number) const {
  const TFuncDecl* decl = GetDecls(kind).GetItem(number);
  if (const auto* in = dynamic_cast<const TInFuncDeclImpl*>(decl)) return in->CreateFunc();
  if (const auto* out = dynamic_cast<const TOutFuncDeclImpl*>(decl)) return out->CreateFunc();
  if (const auto* source = dynamic_cast<const TBareSourceDecl*>(decl)) return source->CreateFunc();
  if (const auto* source = dynamic_cast<const TSourceFuncDecl*>(decl)) return source->CreateFunc();
  return nullptr;
}

// Goes from name to number to instance, so a name whose entry is a placeholder gives nil here.
// CreatePlaceholder is the way to get an object for such a class.
std::unique_ptr<TFuncEx> TFuncManagerImpl::CreateFuncByName(int32_t kind, std::string_view name) const {
  return CreateFunc(kind, IndexOfClassName(kind, name));
}

// Makes an instance of the kind's base class and labels it with the class name the registry did
// not know. The label has to be set before SetPlaceholderParams is called, because that method
// drops its text while IsPlaceholder is false; an empty className leaves it false. The attribute
// and the byte argument are not used.
std::unique_ptr<TFuncEx> TFuncManagerImpl::CreatePlaceholder(std::string_view className, TAttr*,
                                                             uint8_t, int32_t kind) const {
  const TClassInfo* base = nullptr;
  switch (kind) {
    case fkIncoming:
      base = &TIncomingFunc::StaticClass();
      break;
    case fkOutgoing:
      base = &TOutgoingFunc::StaticClass();
      break;
    case fkSource:
      base = &TSourceFunc::StaticClass();
      break;
    default:
      CaseOutOfRange("AKind");
  }
  // Finds the base by its class record, so this works as long as the base is itself in the list
  // with a declaration that can make instances. Otherwise func is nil, the cast below gives nil
  // too, and the abstract error is raised.
  std::unique_ptr<TFuncEx> func = CreateFunc(kind, IndexOfClass(base, kind));
  auto* binding = dynamic_cast<TFuncExBinding*>(func.get());
  if (binding == nullptr) throw EAbstractError();
  binding->SetPlaceholderClassName(className);
  return func;
}

// The context matters for single values only: a list gets the list equality whatever inContext
// says.
int32_t TFuncManagerImpl::GetEqualFunc(bool isList, bool inContext) const {
  if (isList) return outListEqual_;
  return inContext ? outAtomEqualContext_ : outAtomEqual_;
}

// The equality in context does not count as equal here. The test for 0 keeps "no functional" from
// matching a cached number that is itself 0.
bool TFuncManagerImpl::IsEqualFunc(int32_t number) const {
  return number != 0 && (number == outListEqual_ || number == outAtomEqual_);
}

// A number of 0 means that none was chosen: 0 with isList gives the list equality, while 12 comes
// back as 12. The context variant is not used as a default.
int32_t TFuncManagerImpl::OutFuncOrDefault(int32_t number, bool isList) const {
  return number != 0 ? number : GetEqualFunc(isList, false);
}

int32_t TFuncManagerImpl::GetDefaultInFunc(bool isList) const {
  return isList ? inListOfValues_ : inAnySimpleEqualWithoutUnset_;
}

// Nil when the default's number has no declaration, so the result needs a check before use.
const TInFuncDecl* TFuncManagerImpl::GetDefaultInDecl(bool isList) const {
  return dynamic_cast<const TInFuncDecl*>(InDecls().GetItem(GetDefaultInFunc(isList)));
}

// Zero counts as plain because OutFuncOrDefault turns it into one of the two equalities, which are
// plain themselves. The equality in context and the one cached in keyEqualFunc_ are not plain.
bool TFuncManagerImpl::IsPlainOutFunc(int32_t number) const {
  return number == 0 || number == outAtomEqual_ || number == outListEqual_ || number == outHaveData_ ||
         number == outNotHaveData_ || number == outEqualWithLogicLocker_ || number == outLogicNot_;
}

// Asks for inheritance, not identity: a class derived from one of the four plain classes is plain
// as well, even if it has a number of its own. Deriving a new functional from one of them
// therefore changes the answers of IsPlainInFunc and IsDateForwarding.
bool TFuncManagerImpl::IsPlainInClass(const TClassInfo& funcClass) const {
  for (const int32_t n : plainInFuncs_)
    if (const TFuncDecl* decl = InDecls().GetItem(n); decl != nullptr && funcClass.InheritsFrom(decl->GetFuncClass()))
      return true;
  return false;
}

bool TFuncManagerImpl::IsPlainInFunc(const TFunctional* functional) const {
  return functional != nullptr && IsPlainInClass(functional->ClassType());
}

// The same class test as IsPlainInFunc, asked of a declaration when there is no instance; nil
// gives false.
bool TFuncManagerImpl::IsDateForwarding(const TInFuncDecl* decl) const {
  return decl != nullptr && IsPlainInClass(decl->GetFuncClass());
}

// True for the three base classes themselves, not for classes derived from them; nil gives false.
bool TFuncManagerImpl::IsBaseClass(const TClassInfo* funcClass) {
  return funcClass != nullptr &&
         (*funcClass == TIncomingFunc::StaticClass() || *funcClass == TOutgoingFunc::StaticClass() ||
          *funcClass == TSourceFunc::StaticClass());
}

bool TFuncManagerImpl::IsBaseFunc(const TFunctional* functional) const {
  return functional != nullptr && IsBaseClass(&functional->ClassType());
}

// The question goes to the declaration's shared prototype, so no instance is made. A placeholder
// or a number without a declaration gives 0, meaning no shapes.
uint8_t TFuncManagerImpl::GetOutFuncShapes(int32_t number, const TFuncPnt& point) const {
  const auto* decl = dynamic_cast<const TOutFuncDeclImpl*>(OutDecls().GetItem(number));
  return decl != nullptr ? decl->Prototype().GetShapes(point) : 0;
}

// Like GetOutFuncShapes, but the answer without a working declaration is nil.
TType* TFuncManagerImpl::GetOutFuncResultType(int32_t number, const TFuncPnt& point) const {
  const auto* decl = dynamic_cast<const TOutFuncDeclImpl*>(OutDecls().GetItem(number));
  return decl != nullptr ? decl->Prototype().GetResultTypeFor(point) : nullptr;
}

// Nil before CreateFunctionalRegistry and after FreeFunctionalRegistry; the caller does not own
// the result.
TFuncManagerImpl* FunctionalRegistry() {
  return gRegistry.get();
}

namespace detail {

// The registry is complete before it is announced. If registration raises, neither the global
// pointer nor the function manager is changed.
void CreateFunctionalRegistry() {
  gRegistry = std::make_unique<TFuncManagerImpl>();
  SetFuncManager(gRegistry.get());
}

void FreeFunctionalRegistry() {
  // Withdraws the pointer before the object is destroyed, so the function manager does not keep a
  // dangling one. A manager set by someone else is left in place. HasFuncManager comes first
  // because FuncManager answers a reference and so needs a manager to be set.
  if (HasFuncManager() && &FuncManager() == gRegistry.get()) SetFuncManager(nullptr);
  // Frees the declarations along with their prototypes. Functionals hold unowned pointers to their
  // declarations, so those still alive must not use them after this.
  gRegistry.reset();
}

}  // namespace detail

}  // namespace zn
