// What the engine benchmarks share: the engine of the engine's tests that creates the
// objects asked for, the standard types and plain number attributes fed by main sockets,
// and the functional registry they install: one outgoing functional (number
// 1, the default of every attribute) that hands a value on as it is and writes back the
// value it is given, and the incoming functionals a benchmark asks for, by number.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/declarations/omFuncs.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/dataengine/omModifyPoints.h"
#include "objectmodel/engine/tests/EngineTestSupport.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn::bench {

// The declaration of the outgoing functional: its class and number.
class TBenchDecl : public TOutFuncDecl {
 public:
  TBenchDecl(const TClassInfo& funcClass, int32_t index) : class_(funcClass), index_(index) {}
  const TClassInfo& GetFuncClass() const override { return class_; }
  int32_t Index() const override { return index_; }
  std::string Caption() const override { return std::string(class_.Name); }
  int32_t SourceType() const override { return 1; }
  uint8_t SourceShapes() const override { return 172; }
  bool NotActive() const override { return false; }
  bool Reversible() const override { return true; }
  bool IterativeMemory() const override { return false; }
  bool RefusesSetEnd() const override { return false; }
  bool AllowsMode1() const override { return false; }
  uint8_t TargetParam() const override { return 0; }
  uint8_t SourceParam() const override { return 0; }

 private:
  const TClassInfo& class_;
  int32_t index_;
};

// A functional without parameters or placeholder texts.
template <typename Base>
class TBenchFunc : public Base {
 public:
  int32_t GetParamCount() const override { return 0; }
  TAtomValue* GetParam(int32_t) const override { return nullptr; }
  std::unique_ptr<TAtomValue> CreateDefaultParam(int32_t) const override { return nullptr; }
  std::string PlaceholderClassName() const override { return std::string(); }
  std::string PlaceholderParams() const override { return std::string(); }
  void SetPlaceholderParams(std::string_view) override {}
};

// Hands the value on as it is; a reverse writes the value it is given.
class TBenchOut : public TBenchFunc<TOutgoingFunc> {
  ZN_CLASS(TBenchOut, TOutgoingFunc)

 public:
  explicit TBenchOut(const TOutFuncDecl* decl = nullptr) : decl_(decl) {}
  const TOutFuncDecl* GetDecl() const override { return decl_; }
  uint8_t GetShapes(const TFuncPnt&) const override { return 172; }
  TType* GetResultTypeFor(const TFuncPnt& point) const override { return point.AType(); }
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override {
    auto result = std::make_unique<TOutResult>();
    result->Value = std::make_unique<TValRef>(call.Value, false);
    return result;
  }
  void Reverse(TOutReverseExec& exec) override {
    const auto& impulse =
        dynamic_cast<const TSingleReverseImpulse&>(static_cast<TFullOutReverseExec&>(exec).Impulse());
    dynamic_cast<TSingleModifier&>(*exec.GetModifier())
        .SetNewValue(TCustomVal::Clone(impulse.GetValue(), true));
  }

 private:
  const TOutFuncDecl* decl_;
};

// The declarations given, numbered from 1.
class TBenchDeclList : public TFuncDelcList {
 public:
  explicit TBenchDeclList(std::vector<const TFuncDecl*> decls) : decls_(std::move(decls)) {}
  int32_t Count() const override { return static_cast<int32_t>(decls_.size()); }
  const TFuncDecl* GetItem(int32_t n) const override {
    return n >= 1 && n <= Count() ? decls_[static_cast<size_t>(n - 1)] : nullptr;
  }

 private:
  std::vector<const TFuncDecl*> decls_;
};

// The outgoing functional as number 1; incoming numbers made by the creator (none
// without one).
class TBenchFuncManager : public TFuncManager {
 public:
  using TInCreator = std::function<std::unique_ptr<TFuncEx>(int32_t number)>;
  TBenchFuncManager(std::vector<const TFuncDecl*> inDecls = {}, TInCreator createIn = nullptr)
      : in_(std::move(inDecls)), createIn_(std::move(createIn)) {}

  const TFuncDelcList& GetDecls(int32_t kind) const override {
    return kind == fkOutgoing ? out_ : kind == fkIncoming ? in_ : none_;
  }
  int32_t IndexOfClass(const TClassInfo* funcClass, int32_t kind) const override {
    const TFuncDelcList& list = GetDecls(kind);
    for (int32_t n = 1; funcClass != nullptr && n <= list.Count(); ++n)
      if (list.GetItem(n) != nullptr && list.GetItem(n)->GetFuncClass() == *funcClass) return n;
    return 0;
  }
  int32_t IndexOfClassAnyKind(const TClassInfo* funcClass) const override {
    for (int32_t kind : {fkIncoming, fkOutgoing})
      if (int32_t n = IndexOfClass(funcClass, kind)) return n;
    return 0;
  }
  std::unique_ptr<TFuncEx> CreateFunc(int32_t kind, int32_t number) const override {
    if (kind == fkIncoming) return createIn_ && in_.GetItem(number) != nullptr ? createIn_(number) : nullptr;
    if (kind != fkOutgoing || number != 1) return nullptr;
    return std::make_unique<TBenchOut>(&decl_);
  }
  std::unique_ptr<TFuncEx> CreateFuncByName(int32_t, std::string_view) const override {
    return nullptr;
  }
  std::unique_ptr<TFuncEx> CreatePlaceholder(std::string_view, TAttr*, uint8_t,
                                             int32_t) const override {
    return nullptr;
  }
  int32_t GetEqualFunc(bool, bool) const override { return 1; }
  bool IsEqualFunc(int32_t number) const override { return number == 1; }
  int32_t OutFuncOrDefault(int32_t number, bool) const override { return number != 0 ? number : 1; }
  int32_t GetDefaultInFunc(bool) const override { return 0; }
  const TInFuncDecl* GetDefaultInDecl(bool) const override { return nullptr; }
  int32_t DeletedFuncIndex() const override { return 0; }
  int32_t KeyEqualFuncIndex() const override { return 0; }
  bool IsBaseFunc(const TFunctional*) const override { return false; }

 private:
  TBenchDecl decl_{TBenchOut::StaticClass(), 1};
  TBenchDeclList out_{{&decl_}};
  TBenchDeclList in_;
  TBenchDeclList none_{{}};
  TInCreator createIn_;
};

// The engine of the engine's tests, which creates the objects a create action asks for.
class TBenchDataEngine : public test::TTestDataEngine {
 public:
  uint32_t CreateNewObject(int32_t idt, uint32_t ido) override {
    TDeclaration* declaration = GetDeclaration();
    if (declaration == nullptr) RaiseError("no metadata");
    return TStructValImpl::CreateNewObject(*declaration->GetType(idt), ido)->GetIdo();
  }
};

// --- Metadata ------------------------------------------------------------------------

// The standard types with their kinds and ancestors, in IDT order, named "std<IDT>";
// answers the number type (IDT 15), whose atoms are floats.
inline TType* AddStandardTypes(TDeclaration& decl) {
  static const uint8_t kKinds[] = {0, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3,
                                   3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 5, 5, 5};
  static const int32_t kAncestors[] = {0,  1,  2,  3,  3,  3,  3,  3,  2,  9,  9,
                                       9,  9,  9,  14, 14, 16, 16, 16, 15, 20, 20,
                                       20, 20, 20, 20, 20, 1,  28, 29, 29};
  for (int32_t idt = 1; idt <= kStandardTypeCount; ++idt) {
    auto* type = new TType(&decl);
    type->Name = "std" + std::to_string(idt);
    type->Kind = kKinds[idt - 1];
    if (kAncestors[idt - 1] != 0) type->Ancestors().AddByIDT(decl, kAncestors[idt - 1]);
    decl.Types().Add(type);
  }
  TType* number = decl.GetType(15);
  number->SetAtomClass(&TAtomFloat::StaticClass());
  return number;
}

inline TAttr* AddNumber(TType& type, TType* number, const std::string& name) {
  auto* attr = new TAttr(type.Declaration());
  attr->Name = name;
  attr->AType = number;
  type.Attrs()->Add(amrsBase, attr, 0);
  return attr;
}

inline TType* AddClass(TDeclaration& decl, const std::string& name) {
  auto* type = new TType(&decl);
  type->Name = name;
  type->Kind = tkClass;
  type->Ancestors().AddByIDT(decl, 31);
  decl.Types().Add(type);
  return type;
}

// A main socket from the source to the sum and the sum's incoming socket for it.
inline void Feed(TAttr& source, TAttr& sum) {
  auto* out = new TSocket(source.Declaration());
  source.Sockets()->Add(srsBase, out);
  out->Vector = svOut;
  out->Kind = skMain;
  out->SetOption(TSocket::SET, true);
  auto* in = new TSocket(sum.Declaration());
  sum.Sockets()->Add(srsBase, in);
  in->Vector = svIn;
  in->Kind = skMain;
  in->InFuncKind = ifkCalculate;
  in->INParam = 1;
  out->SetA = &sum;
  out->SetS = in;
  in->GetA = &source;
  in->GetS = out;
}

}  // namespace zn::bench
