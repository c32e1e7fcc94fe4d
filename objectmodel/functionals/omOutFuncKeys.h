// The key lookups of keyed lists and the list selectors.
//
// A lookup reads one element of the stored keyed list, chosen by the key K given as the
// target parameter: the element with key K, the nearest one below K, the nearest one at
// or below K, optionally the last element when no K is given; the month and year
// variants first turn a date K into the first day of its month (year), or of the next
// one. The nearest element below K is found from the place K would be inserted at, so
// it does not depend on where a failed search leaves the list's cursor. FAR picks, among
// the elements with key K, the first whose object address carries a relation number.
//
// The list selectors pass the stored value on only to the object that stands first
// (last) in a given list.
//
// Searching moves only the cursor of the list node the reader handed over; a result
// owns a copy of the chosen element and a functional keeps nothing of a call. These
// functionals write nothing to a log.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/TimeEngine.h"
#include "objectmodel/functionals/omOutgoingFuncs.h"

namespace zn {

// What the common lookup is asked for.
enum : uint8_t {
  klTakeSmaller = 1,  // the nearest element with a smaller key
  klAcceptEqual = 2,  // an element with the key itself
  klLastByNil = 4,    // the last element when no key is given
};

// The base of the lookups: source a keyed list of data types, the key as the required
// target parameter, one element as the result.
class TOutFunc_ValByKeyCustom : public TListOutgoingFunc {
  ZN_CLASS(TOutFunc_ValByKeyCustom, TListOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  // Lookup with the class's flags and no relation number.
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  // One element of the attribute: non-array, single, base or complex.
  uint8_t GetShapes(const TFuncPnt& point) const override;
  // The attribute's key type, single base.
  void GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const override;
  virtual uint8_t LookupFlags() const { return 0; }

  // The element chosen in the call's list by the call's key, the flags and (not 0) the
  // relation number; a result holding no value when none is.
  static std::unique_ptr<TOutResult> Lookup(const TOutCallRec& call, uint8_t flags, int32_t relation);

 protected:
  void KeyTexts(TOutFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view caption) const;
  // The month and year variants: with a date key, Lookup with the flags on a copy of it
  // that the step prepared; else Lookup unchanged.
  static std::unique_ptr<TOutResult> LookupByDateKey(const TOutCallRec& call, uint8_t flags,
                                                     TPackedDate (*prepare)(const TPackedDate& key));
  static void DateKeySpec(const TFuncPnt& point, TOutParamSpec& spec);
};

class TOutFunc_ValBySmalleKey : public TOutFunc_ValByKeyCustom {
  ZN_CLASS(TOutFunc_ValBySmalleKey, TOutFunc_ValByKeyCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  uint8_t LookupFlags() const override { return klTakeSmaller; }
};

class TOutFunc_ValByEqualOrSmalleKey : public TOutFunc_ValByKeyCustom {
  ZN_CLASS(TOutFunc_ValByEqualOrSmalleKey, TOutFunc_ValByKeyCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  uint8_t LookupFlags() const override { return klTakeSmaller | klAcceptEqual; }
};

class TOutFunc_ValBySmalleKey_LastByNil : public TOutFunc_ValByKeyCustom {
  ZN_CLASS(TOutFunc_ValBySmalleKey_LastByNil, TOutFunc_ValByKeyCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  uint8_t LookupFlags() const override { return klTakeSmaller | klLastByNil; }
};

class TOutFunc_ValByEqualOrSmalleKey_LastByNil : public TOutFunc_ValByKeyCustom {
  ZN_CLASS(TOutFunc_ValByEqualOrSmalleKey_LastByNil, TOutFunc_ValByKeyCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  uint8_t LookupFlags() const override { return klTakeSmaller | klAcceptEqual | klLastByNil; }
};

class TOutFunc_ValByEqualKey : public TOutFunc_ValByKeyCustom {
  ZN_CLASS(TOutFunc_ValByEqualKey, TOutFunc_ValByKeyCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  uint8_t LookupFlags() const override { return klAcceptEqual; }
};

// The month and year variants: with a date key the lookup runs on a copy of it turned
// into the first day of its month (year) or of the next one, and the key parameter is a
// "Дата", single base.
//
// The value current for the month before the key's: the last element before its 1st day.
class TOutFunc_ValBySmalleKeyMonth : public TOutFunc_ValByKeyCustom {
  ZN_CLASS(TOutFunc_ValBySmalleKeyMonth, TOutFunc_ValByKeyCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  uint8_t LookupFlags() const override { return klTakeSmaller; }
  void GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const override;
};

// The value current for the key's month: the last element before the next month.
class TOutFunc_ValBySmalleEqualKeyMonth : public TOutFunc_ValByKeyCustom {
  ZN_CLASS(TOutFunc_ValBySmalleEqualKeyMonth, TOutFunc_ValByKeyCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  uint8_t LookupFlags() const override { return klTakeSmaller; }
  void GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const override;
};

// The value current for the year before the key's, and for the key's year.
class TOutFunc_ValBySmalleKeyYear : public TOutFunc_ValByKeyCustom {
  ZN_CLASS(TOutFunc_ValBySmalleKeyYear, TOutFunc_ValByKeyCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  uint8_t LookupFlags() const override { return klTakeSmaller; }
  void GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const override;
};

class TOutFunc_ValBySmalleEqualKeyYear : public TOutFunc_ValByKeyCustom {
  ZN_CLASS(TOutFunc_ValBySmalleEqualKeyYear, TOutFunc_ValByKeyCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  uint8_t LookupFlags() const override { return klTakeSmaller; }
  void GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const override;
};

// The element with key K whose object address has the relation number of parameter 1
// (0: any); when there is none, the element the search left the cursor on.
class TOutFunc_FAR : public TOutFunc_ValByKeyCustom {
  ZN_CLASS(TOutFunc_FAR, TOutFunc_ValByKeyCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  uint8_t LookupFlags() const override { return klAcceptEqual; }
  uint8_t GetCompareKind() const override { return 1; }

  // One parameter, the relation number; another number raises "CASE OUT OF RANGE:
  // index" (SetParam takes the value whatever the number).
  int32_t GetParamCount() const override { return 1; }
  TAtomValue* GetParam(int32_t n) const override;
  void SetParam(int32_t n, std::unique_ptr<TAtomValue> value) override;
  std::unique_ptr<TAtomValue> CreateDefaultParam(int32_t n) const override;
  std::string GetParamCaption(int32_t n) const override;
  std::string GetParamDomain(int32_t n) const override;

 private:
  std::unique_ptr<TAtomValue> relation_;
};

// The base of the list selectors: the stored value, for the object (the source
// parameter) that stands at one end of the list given as the target parameter.
class TOutFunc_SelByListCustom : public TAtomOutgoingFunc {
  ZN_CLASS(TOutFunc_SelByListCustom, TAtomOutgoingFunc)

 public:
  enum TSelKind : uint8_t { skLast = 0, skFirst = 1 };

  void FillDecl(TOutFuncDeclImpl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  // "Класс", single base; the target "Класс", list base.
  void GetSourceParamSpec(const TFuncPnt& point, TOutParamSpec& spec, bool second) const override;
  void GetTargetParamSpec(const TFuncPnt& point, TOutParamSpec& spec) const override;
  // Which end of the list; another kind than the two raises "CASE OUT OF RANGE: AKind".
  virtual uint8_t SelKind() const = 0;

 protected:
  void SelTexts(TOutFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view caption) const;
};

class TOutFunc_SelByListLast : public TOutFunc_SelByListCustom {
  ZN_CLASS(TOutFunc_SelByListLast, TOutFunc_SelByListCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  uint8_t SelKind() const override { return skLast; }
};

class TOutFunc_SelByListFirst : public TOutFunc_SelByListCustom {
  ZN_CLASS(TOutFunc_SelByListFirst, TOutFunc_SelByListCustom)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  uint8_t SelKind() const override { return skFirst; }
};

}  // namespace zn
