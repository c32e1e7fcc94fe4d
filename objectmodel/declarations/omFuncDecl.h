// Declarations of functional classes and of the parameters of incoming functionals.
//
// Every functional class describes itself once, at start-up, in a declaration that the
// functional registry (omFuncs.h) keeps for the life of the process. A declaration's
// Index is its 1-based position in the registry list of its kind (incoming, outgoing,
// source); these functional numbers identify functionals throughout the system, 0
// meaning none. Declarations never change after start-up and are read from any thread.
//
// These are the interfaces through which the layers below the functionals read
// declarations; the functionals implement them. Value shapes are `ShapeSet` bytes: 4
// complex (a structure or object), 8 base (an atom), 16 list, 32 single, 64 array,
// 128 non-array.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/platform/Rtti.h"

namespace zn {

class TFuncPnt;

// The declaration of one functional class.
class TFuncDecl {
 public:
  virtual ~TFuncDecl() = default;

  // The class the declaration describes.
  virtual const TClassInfo& GetFuncClass() const = 0;
  // The 1-based position in the registry list of its kind.
  virtual int32_t Index() const = 0;
  // The name shown in selection lists.
  virtual std::string Caption() const = 0;
};

// A parameter of an incoming functional: its caption, its position and what sources it
// accepts.
class TInParam {
 public:
  virtual ~TInParam() = default;

  virtual std::string Caption() const = 0;
  // The 1-based position in its list.
  virtual int32_t Index() const = 0;
  // More than one active source may feed the parameter.
  virtual bool AcceptsSeveral() const = 0;
  // A source with option REVERSE may feed it; AllowsReverseList: also through list steps.
  virtual bool AllowsReverse() const = 0;
  virtual bool AllowsReverseList() const = 0;
  // The transport steps of the chain need not carry UNSET (RESET).
  virtual bool WaivesUnset() const = 0;
  virtual bool WaivesReset() const = 0;
  // A chain that ends at a socket with option SET is accepted whatever its outgoing
  // functional declares.
  virtual bool AllowsSetEnd() const = 0;
  // Flags the meta constructor reads: active output of list attributes, activity of
  // detalization, whether the source accepts, reverse, iterative reverse, always active.
  virtual bool ActiveOutput() const = 0;
  virtual bool DetalizationActive() const = 0;
  virtual bool SourceAccepts() const = 0;
  virtual bool CanReverse() const = 0;
  virtual bool IterativeReverse() const = 0;
  virtual bool AlwaysActive() const = 0;
  // The functional wants the values of the sources, not only their objects.
  virtual bool WantsValues() const { return true; }
};

// The parameters of an incoming functional, numbered from 1.
class TInParamList {
 public:
  virtual ~TInParamList() = default;

  virtual int32_t Count() const = 0;
  // Parameter n, 1 .. Count.
  virtual const TInParam* GetParam(int32_t n) const = 0;
};

// The declaration of an incoming functional.
class TInFuncDecl : public TFuncDecl {
 public:
  // The shapes of the target attributes the functional may be attached to.
  virtual uint8_t TargetShapes() const = 0;
  virtual const TInParamList& Params() const = 0;
  // Whether the functional suits the point's attribute.
  virtual bool FitsTarget(const TFuncPnt& point) const = 0;
  // A hidden class is offered only where hidden functionals are allowed.
  virtual bool IsHidden() const { return false; }
  // A calculating functional that wants to be told when its attribute is written by hand
  // (TCalcIncomingFunc::AfterReverse).
  virtual bool WantsReverseNotice() const { return false; }
};

// The declaration of an outgoing functional.
class TOutFuncDecl : public TFuncDecl {
 public:
  // The IDT of the value type of the attributes it reads (or a type they inherit).
  virtual int32_t SourceType() const = 0;
  // The shapes of the attributes it reads.
  virtual uint8_t SourceShapes() const = 0;
  // The functional may not stand in an active connection.
  virtual bool NotActive() const = 0;
  // The functional can write values back (a reverse route may pass it).
  virtual bool Reversible() const = 0;
  virtual bool IterativeMemory() const = 0;
  // It cannot serve a chain that ends at a socket with option SET unless the target
  // parameter AllowsSetEnd.
  virtual bool RefusesSetEnd() const = 0;
  // It can feed a parameter whose mode is 1 (it hands the key on with the value).
  virtual bool AllowsMode1() const = 0;
  // The need of a target ("far") and a source ("near") parameter: 0 not allowed,
  // 2 required, another value optional.
  virtual uint8_t TargetParam() const = 0;
  virtual uint8_t SourceParam() const = 0;
  // A write through the functional into a dynamic attribute computes the attribute's old
  // value first (the functional's reverse reads it).
  virtual bool NeedsOldValueWhenDynamic() const { return false; }
};

// The registry list of one kind of declarations, numbered from 1.
class TFuncDelcList {
 public:
  virtual ~TFuncDelcList() = default;

  virtual int32_t Count() const = 0;
  // Declaration n, 1 .. Count.
  virtual const TFuncDecl* GetItem(int32_t n) const = 0;
};

}  // namespace zn
