// The bases of outgoing functionals and their declarations.
//
// An outgoing functional transforms an attribute's stored value on its way out (to a
// reader, a socket, a form) and may write a value back (reverse). The engine creates an
// instance for each use, sets CallFlags, asks Calculate once and frees it; an instance
// keeps nothing of a call beyond CallFlags, which describe that one call.
//
// CreateOutDecl<T>() makes the declaration of class T as CreateInDecl does for incoming
// classes: a prototype fills it (FillDecl, each class first calling its parent's) and
// answers the class-level questions (GetShapes, GetResultTypeFor) without a new
// instance.
//
// The list base writes a list back element by element through a list frame
// (TOutListFrame): the reverse point, its impulse and list modifier, and the propagation
// of each element change. The engine's frame wraps its reverse point; a test drives a
// list functional through a frame of its own. Each element change marks the modifier
// with its kind and copies of its key and data before it propagates, and an element is
// taken away only once what replaces it is known, so a refused write leaves the list as
// it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/SysLog.h"
#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/declarations/omFuncDecl.h"
#include "objectmodel/declarations/omModifier.h"
#include "objectmodel/functionals/omFuncEx.h"

namespace zn {

class TAtomDataAddr;
class TFullOutReverseExec;

extern constinit TUnitLog gOutgoingFuncsLog;

class TOutFuncDeclImpl;

// The class-level operations of an outgoing functional class, asked of a prototype.
class TOutFuncClassOps {
 public:
  virtual ~TOutFuncClassOps() = default;
  virtual void FillDecl(TOutFuncDeclImpl& decl) const = 0;
};

// The declaration of an outgoing functional class.
class TOutFuncDeclImpl final : public TOutFuncDecl {
 public:
  using TFactory = std::unique_ptr<TOutgoingFunc> (*)();
  explicit TOutFuncDeclImpl(TFactory factory);
  ~TOutFuncDeclImpl() override;

  const TClassInfo& GetFuncClass() const override;
  int32_t Index() const override { return Fields.Index; }
  std::string Caption() const override { return Fields.Caption; }
  int32_t SourceType() const override { return SourceType_; }
  uint8_t SourceShapes() const override { return SourceShapes_; }
  bool NotActive() const override { return NotActive_; }
  bool Reversible() const override { return Reversible_; }
  bool IterativeMemory() const override { return IterativeMemory_; }
  bool RefusesSetEnd() const override { return RefusesSetEnd_; }
  bool AllowsMode1() const override { return AllowsMode1_; }
  uint8_t TargetParam() const override { return TargetParam_; }
  uint8_t SourceParam() const override { return SourceParam_; }

  // A new bound instance of the class.
  std::unique_ptr<TFuncEx> CreateFunc() const;
  const TOutgoingFunc& Prototype() const { return *prototype_; }

  TFuncDeclFields Fields;
  int32_t SourceType_ = 0;
  uint8_t SourceShapes_ = 0;
  bool NotActive_ = false;
  bool Reversible_ = false;
  bool IterativeMemory_ = false;
  bool RefusesSetEnd_ = false;
  bool AllowsMode1_ = false;
  bool ReverseToModified = false;
  // A socket through the functional hands the source's list on as a list.
  bool ListPassThrough = false;
  uint8_t TargetParam_ = 0;
  uint8_t SourceParam_ = 0;
  uint8_t SourceParam2 = 0;
  // The functional hands the value on together with its key.
  bool KeyEqual = false;
  // How the designer compares values read through the functional.
  uint8_t ComparisonKind = 0;
  // The texts the route dialog shows next to the parameter fields.
  std::string SourceParamCaption;
  std::string TargetParamCaption;
  std::string SourceParam2Caption;

 private:
  TFactory factory_;
  std::unique_ptr<TOutgoingFunc> prototype_;
};

// The key spec of a list result: the key type's IDT and its key byte.
struct TOutKeySpec {
  int32_t TypeIDT = 0;
  uint8_t KeyComplex = 0;
};

// The type and shapes a parameter of an outgoing functional expects.
struct TOutParamSpec {
  int32_t TypeIDT = 0;
  uint8_t Shapes = 0;
};

// What every outgoing functional of the library answers.
class TOutgoingFuncBase : public TFuncExCore<TOutgoingFunc>, public TOutFuncClassOps {
 public:
  // The base fill: texts of the bare base, no parameters, source type 1 (the root type,
  // so any attribute).
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  // Abstract for the functionals that are not Reversible: the metadata routes no write
  // back through them.
  void Reverse(TOutReverseExec&) override { throw EAbstractError(); }

  // The result's type at the point (GetResultTypeFor).
  TType* GetResultType(const TFuncPnt& point) const { return GetResultTypeFor(point); }
  // The key of a list result; nothing here.
  virtual void GetKeySpec(const TFuncPnt&, TOutKeySpec&) const {}
  // The declaration when it declares the (second) source parameter; else "исходящий
  // функционал не требует наличия ближнего параметра" ("…параметра2").
  const TOutFuncDeclImpl& CheckSourceParam() const;
  const TOutFuncDeclImpl& CheckSourceParam2() const;
  virtual bool IsSpecificFor(const TFuncPnt&) const { return false; }
  // Class-level: the point attribute's value type, and its ShapeSet.
  TType* GetResultTypeFor(const TFuncPnt& point) const override { return point.AType(); }
  uint8_t GetShapes(const TFuncPnt& point) const override { return PointShapes(point); }
  // A new empty value node of the result type and the point's physics.
  std::unique_ptr<TCustomVal> NewValueFor(const TFuncPnt& point) const override;
  // The spec the (second) source parameter expects: the check only, here.
  virtual void GetSourceParamSpec(const TFuncPnt&, TOutParamSpec&, bool second) const;
  // The target parameter's spec; "исходящий функционал не требует наличия дальнего
  // параметра" unless the declaration has one.
  virtual void GetTargetParamSpec(const TFuncPnt&, TOutParamSpec&) const;
  uint16_t GetPrecision(const TFuncPnt& point) const { return point.Exactness(); }
  // Whether the modifier's change may leave through a socket with this functional: every
  // change but the raw amounts an additive analytic emits (the suppress flag,
  // TModifier::Restricted), which only the additive sockets pass.
  bool ClassAccepts(const TModifier& modifier) const override { return PassesModifier(modifier); }
  virtual bool PassesModifier(const TModifier& modifier) const { return !modifier.Restricted; }
  virtual bool IsArrayFunc() const { return false; }

  // The ShapeSet of the point's attribute: complex 4 or base 8, list 16 or single 32,
  // array 64 or non-array 128.
  static uint8_t PointShapes(const TFuncPnt& point);
  // The shapes of a single value after a key byte: non-array, single, base (0) or
  // complex (1); another byte raises "CASE OUT OF RANGE: AComplex".
  static uint8_t KeyShapes(uint8_t keyComplex);

  // A result referring to the value (and the second), not owning them.
  static std::unique_ptr<TOutResult> Refer(TCustomVal* value, TCustomVal* second = nullptr);
  // A result owning the value.
  static std::unique_ptr<TOutResult> Own(std::unique_ptr<TCustomVal> value);

  // Result values: NewValueFor with the atom set.
  std::unique_ptr<TOutResult> NewResultFloat(const TFuncPnt& point, long double value) const;
  std::unique_ptr<TOutResult> NewResultLogic(const TFuncPnt& point, bool value) const;
  std::unique_ptr<TOutResult> NewResultString(const TFuncPnt& point, std::string_view value) const;
  // A date of the day number, a time of day of the seconds since midnight; the result
  // type's atom must be of that kind ("Несоответствие типов" otherwise).
  std::unique_ptr<TOutResult> NewResultDate(const TFuncPnt& point, int32_t dayNumber) const;
  std::unique_ptr<TOutResult> NewResultTime(const TFuncPnt& point, int32_t seconds) const;
};

// The bare outgoing functional: instantiable, answering the base's class.
class TBareOutgoingFunc final : public TOutgoingFuncBase {
 public:
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec&) override { throw EAbstractError(); }
};

// The base of functionals that read a single (non-array) value.
class TAtomOutgoingFunc : public TOutgoingFuncBase {
  ZN_CLASS(TAtomOutgoingFunc, TOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
};

// The base of functionals that read an array value.
class TArrayAtomOutgoingFunc : public TOutgoingFuncBase {
  ZN_CLASS(TArrayAtomOutgoingFunc, TOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  bool IsArrayFunc() const override { return true; }
};

// One write back into a list: the reverse point, the impulse it carries, the list
// modifier of the written attribute and the propagation of each element change.
class TOutListFrame {
 public:
  explicit TOutListFrame(TOutReverseExec& exec) : exec_(exec) {}
  virtual ~TOutListFrame() = default;
  TOutListFrame(const TOutListFrame&) = delete;
  TOutListFrame& operator=(const TOutListFrame&) = delete;

  TOutReverseExec& Exec() const { return exec_; }
  const TReverseImpulse& Impulse() const { return exec_.Impulse(); }
  // The point's list modifier; another raises "нет модификатора списка".
  TListModifier& List() const;

  // The list modifier changed one element: the engine propagates it.
  virtual void PropagateListChange() = 0;
  // The written attribute, its element and the object's address, for messages.
  virtual TAttr* Attr() const = 0;
  virtual int32_t Element() const = 0;
  virtual std::unique_ptr<TAtomDataAddr> ObjectAddr() const = 0;

 private:
  TOutReverseExec& exec_;
};

// The frame of the engine's reverse point.
class TEngineOutListFrame final : public TOutListFrame {
 public:
  explicit TEngineOutListFrame(TFullOutReverseExec& exec);

  void PropagateListChange() override;
  TAttr* Attr() const override;
  int32_t Element() const override;
  std::unique_ptr<TAtomDataAddr> ObjectAddr() const override;

 private:
  TFullOutReverseExec& full_;
};

// The base of functionals that read a list.
class TListOutgoingFunc : public TOutgoingFuncBase {
  ZN_CLASS(TListOutgoingFunc, TOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  // 152 for a base list, 148 for a complex one.
  uint8_t GetShapes(const TFuncPnt& point) const override;
  // A list insert or delete of the list modifier's list, key and data (borrowed from the
  // modifier): the kind of its list change decides, any other (or a modifier that is not
  // a list's) raising "CASE OUT OF RANGE: Rec.ListModifier.Kind".
  std::unique_ptr<TInImpulseData> CreateListImpulse(const TModifier* modifier) const override;

  // The engine's write back: ReverseList through the frame of its reverse point.
  void Reverse(TOutReverseExec& exec) override;
  // Writes the frame's impulse back into the list; abstract for the list functionals that
  // are not Reversible.
  virtual void ReverseList(TOutListFrame&) { throw EAbstractError(); }

  // --- List operations of a write back; each element change propagates ---
  // Deletes the list's current element (the modifier gets copies of its key and data).
  void DeleteCurrent(TOutListFrame& frame);
  // Inserts the element (the modifier gets copies); a uniqueness violation gets the
  // attribute and the object's address and is raised again.
  void InsertElement(TOutListFrame& frame, const TAtomValue* key, const TAtomValue* data);
  // The element with the key gets the data added: texts appended, floats summed (the
  // old element deleted, the sum inserted); stored data of another kind is refused with
  // a transaction error (kind 1) and the element stays. Without the key, InsertElement.
  void AccumulateElement(TOutListFrame& frame, const TAtomValue* key, const TAtomValue* data);
  // The element with the key is deleted and (key, data) inserted; without the key,
  // InsertElement.
  void ReplaceElement(TOutListFrame& frame, const TAtomValue* key, const TAtomValue* data);
};

// The single value a reverse writes (not owned), and the modifier that takes it; a
// point of another kind raises.
const TCustomVal* WrittenValue(TOutReverseExec& exec, TSingleModifier*& modifier);

// The declaration of class T, filled by a prototype of it.
template <typename T>
std::unique_ptr<TOutFuncDeclImpl> CreateOutDecl() {
  auto decl = std::make_unique<TOutFuncDeclImpl>(
      []() -> std::unique_ptr<TOutgoingFunc> { return std::make_unique<T>(); });
  dynamic_cast<const TOutFuncClassOps&>(decl->Prototype()).FillDecl(*decl);
  return decl;
}

std::unique_ptr<TOutFuncDeclImpl> CreateBareOutDecl();

// The standard type IDT of the point's declaration; nil without one.
TType* StandardTypeAtPoint(const TFuncPnt& point, int32_t idt);

}  // namespace zn
