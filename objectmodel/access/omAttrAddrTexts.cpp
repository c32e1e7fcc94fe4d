// Attribute address texts and address utilities (see the head of omAttrAddrTexts.h).
#include "objectmodel/access/omAttrAddrTexts.h"

#include <vector>

#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/ObjectMaker.h"
#include "foundation/ValuePhysic.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/RegExpr.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omFormFiles.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/omDataReader.h"

namespace zn {

namespace {

constexpr char kEscapeChar = '\\';

// These are the separators of kAttrAddrItemPattern: the dot between items, the parentheses around
// the attribute name, the colon and angle brackets of the element part. A separator added to the
// pattern has to be added here as well, or names containing it would no longer read back.
const TCharSet& EscapedChars() {
  static const TCharSet chars("().:<>");
  return chars;
}

// The element caption of an item; empty when it has none.
std::string ElemCaption(TOMAttr& attr, int32_t elem) {
  if (elem == 0) return {};
  if (attr.Decl()->isArray()) return attr.Decl()->GetItemCaption(elem);
  // The caption belongs to the attribute on the list side of an embedding, so it is looked up
  // there even when the address names the other side.
  if (attr.GetRelKind() == rkEmbedding) {
    std::shared_ptr<TOMAttr> side = attr.GetListSideAttr();
    if (side) return side->Decl()->GetItemCaption(elem);
  }
  return {};
}

std::string TargetName(const TOMAttr& attr) {
  return attr.Target() != nullptr ? attr.Target()->Decl()->Name : std::string();
}

// The text of the walk's current item: parseable (escaped) or readable.
std::string ItemText(TAddrWalk& walk, bool parseable) {
  // NextAddrStep leaves Attr nil for an item it cannot resolve and still returns true; the error
  // is raised here, when the item has to be written.
  if (!walk.Attr) RaiseError("Атрибут не найден в классе"_cp);
  TOMAttr& attr = *walk.Attr;
  const std::string& name = attr.Decl()->Name;
  std::string text;
  if (parseable) {
    text = attr.IsObjectAttr() ? EscapeAddrName(TargetName(attr)) + "(" + EscapeAddrName(name) + ")"
                               : EscapeAddrName(name);
  } else if (attr.IsObjectAttr()) {
    text = name.empty() ? TargetName(attr) : TargetName(attr) + " (" + name + ")";
  } else {
    text = name;
  }
  // With Target "Client", attribute "orders" and element 3 captioned "main", the parseable text is
  // "Client(orders):main<3>" and the readable one "Client (orders):main". Without a caption both
  // end in ":3".
  const std::string caption = ElemCaption(attr, walk.Elem);
  if (!caption.empty()) {
    text += ":" + (parseable ? EscapeAddrName(caption) : caption);
    if (parseable) text += "<" + IntToStr(walk.Elem) + ">";
  } else if (walk.Elem != 0) {
    text += ":" + IntToStr(walk.Elem);
  }
  return text;
}

std::string AddrText(TOMGlobal& global, const TOMAttrAddr& addr, bool parseable) {
  // Tested before validity, so that a text address gives its text whatever IsValid says of it.
  if (addr.IsText) return addr.Text;
  if (!TOMAddr::IsValid(&addr)) return {};
  std::string text;
  TAddrWalk walk;
  StartAddrWalk(global, addr, walk);
  while (NextAddrStep(walk)) {
    // NextAddrStep has already counted the current item, so Done is 1 for the first one and no dot
    // precedes it.
    if (walk.Done > 1) text += ".";
    text += ItemText(walk, parseable);
  }
  return text;
}

// One item of a parseable text, its groups trimmed.
struct TTextItem {
  std::string Name, AttrName, Caption, Number;
  bool HasParens = false;
};

// In "Client(orders):main<3>" group 1 is "Client", group 3 "orders", group 5 "main" and group 7
// "3". In "orders:3" the number lands in group 5 and group 7 stays empty, which TextToAttrAddr has
// to allow for.
TTextItem ItemOf(const TRegExpr& expr) {
  return {Trim(expr.Match(1)), Trim(expr.Match(3)), Trim(expr.Match(5)), Trim(expr.Match(7)),
          !expr.Match(2).empty()};
}

// The type the attribute refers to in the declaration; nil for none.
TType* RefTypeOf(const TType* type, int32_t ida) {
  // HasIDA comes first, so isHole and GetAttr are asked only about an IDA the type has.
  if (type == nullptr || !type->HasIDA(ida) || type->Attrs()->isHole(ida)) return nullptr;
  const TAttr* attr = type->Attrs()->GetAttr(ida);
  return attr != nullptr ? attr->GetRefType() : nullptr;
}

}  // namespace

// --- Walk -------------------------------------------------------------------------------

void StartAddrWalk(TOMGlobal& global, const TOMAttrAddr& addr, TAddrWalk& walk) {
  // The cursor keeps plain pointers to the model and the address, so both must outlive the walk.
  // StepCount is taken once here; steps added during the walk would not be noticed.
  walk = TAddrWalk();
  walk.Global = &global;
  walk.Addr = &addr;
  walk.IDT = addr.IDT;
  walk.StepCount = addr.StepCount();
}

bool NextAddrStep(TAddrWalk& walk) {
  // An address with 2 path steps has 3 items: the calls with Done 0, 1 and 2 each give one, and
  // the call with Done 3 ends the walk.
  if (walk.End || walk.Done > walk.StepCount) {
    walk.End = true;
    return false;
  }
  // From the second item on, the type is the Target of the attribute found by the previous call,
  // so this must run before Attr is replaced below. Once an attribute or its Target is missing,
  // IDT becomes 0.
  if (walk.Done > 0)
    walk.IDT = walk.Attr && walk.Attr->Target() != nullptr ? walk.Attr->Target()->Id : 0;
  // Done + 1 is the item's number counted from 1; number StepCount + 1 is the address's own
  // attribute and element.
  const TOMAddrStep step = walk.Addr->GetFullStep(walk.Done + 1);
  walk.IDA = step.IDA;
  walk.Elem = step.Elem;
  std::shared_ptr<TOMType> type = walk.Global->GetType(walk.IDT);
  walk.Attr = type ? type->GetAttr(walk.IDA) : nullptr;
  ++walk.Done;
  return true;
}

std::string EscapeAddrName(std::string_view name) {
  return EscapeChars(name, EscapedChars(), kEscapeChar);
}

std::string UnescapeAddrName(std::string_view text) {
  return UnescapeChars(text, kEscapeChar);
}

// --- Parseable text ---------------------------------------------------------------------

std::string AttrAddrToText(TOMGlobal& global, const TOMAttrAddr& addr) {
  return AddrText(global, addr, true);
}

// Reads the text item by item, moving from type to type as NextAddrStep does. Each item but the
// last becomes a path step, and the last one fills IDA and Elem of the result.
std::unique_ptr<TOMAttrAddr> TextToAttrAddr(TOMGlobal& global, std::string_view text,
                                            const TOMTypeAddr& typeAddr) {
  std::shared_ptr<TOMType> type = global.GetTypeByAddr(typeAddr);
  auto result = std::make_unique<TOMAttrAddr>(type ? type->Id : 0, 0, 0);
  TRegExpr expr(kAttrAddrItemPattern);
  if (!expr.Exec(text)) RaiseError("Ошибка в адресе атрибута"_cp);
  for (bool more = true; more;) {
    const TTextItem item = ItemOf(expr);
    // The next match overwrites the groups, so the current item is copied first. Whether another
    // item follows must be known by now, as it decides both how a bare name is read and where the
    // attribute is stored.
    more = expr.ExecNext();
    std::shared_ptr<TOMAttr> attr;
    if (type) {
      // A bare name before the last item is taken as a Target name, because AttrName is then empty
      // and FindAttrByText falls back to the target. A bare name in the last item is the
      // attribute's own name. With parentheses the attribute name decides in either place.
      attr = more || item.HasParens ? FindAttrByText(*type, item.AttrName, item.Name)
                                    : FindAttrByText(*type, item.Name, {});
    }
    if (!attr)
      RaiseErrorFmt("Атрибут \"%s\" не найден в классе \"%s\""_cp,
                    {item.Name, type ? type->Decl()->Name : std::string()});
    // The number in angle brackets wins and the caption before it is not checked against the
    // model: "orders:main<3>" gives 3. Without brackets the part after the colon must itself be a
    // number, so "orders:3" gives 3 while "orders:main" raises the conversion error.
    const int32_t elem = !item.Number.empty()    ? StrToInt(item.Number)
                         : !item.Caption.empty() ? StrToInt(item.Caption)
                                                 : 0;
    if (more) {
      result->AddStep(attr->Id, elem);
    } else {
      result->IDA = attr->Id;
      result->Elem = elem;
    }
    // The next item is looked up in the Target. Without a Target the type becomes nil, and a
    // following item raises the not-found error with an empty class name.
    if (attr->IsObjectAttr()) {
      type = attr->Target() != nullptr
                 ? std::static_pointer_cast<TOMType>(attr->Target()->shared_from_this())
                 : nullptr;
    }
  }
  return result;
}

std::shared_ptr<TOMAttr> FindAttrByText(TOMType& type, std::string_view attrName,
                                        std::string_view targetName) {
  const std::string name = UnescapeAddrName(attrName);
  const std::string target = UnescapeAddrName(targetName);
  // The nil pointer starts the enumeration, and NextAttr then uses the attribute it gave last as
  // its cursor.
  for (std::shared_ptr<TOMAttr> attr; type.NextAttr(attr);) {
    if (!name.empty()) {
      // Once an attribute name is given the target name is not compared at all, so
      // "Client(orders)" and "Other(orders)" find the same attribute.
      if (AnsiSameText(attr->Decl()->Name, name)) return attr;
    } else if (attr->IsObjectAttr() && attr->Target() != nullptr &&
               AnsiSameText(attr->Target()->Decl()->Name, target)) {
      return attr;
    }
  }
  return nullptr;
}

// --- Readable texts ---------------------------------------------------------------------

std::string GetAttrPathText(TOMGlobal& global, const TOMAttrAddr& addr) {
  return AddrText(global, addr, false);
}

std::string AttrPathTextOf(TOMGlobal& global, const TType& type, const TAttr& attr, int32_t elem) {
  // The element stands before the attribute IDA in this constructor call.
  const TOMAttrAddr addr(type.IDT, elem, attr.IDA);
  return GetAttrPathText(global, addr);
}

std::string AttrElemCaption(TOMAttr& attr, int32_t elem) {
  std::string text = attr.Decl()->GetFullName();
  if (elem == 0) return text;
  // An object list that is no embedding takes its captions from the inverse attribute, other
  // attributes from themselves. If there is no inverse attribute, the source is nil and the number
  // is shown instead.
  std::shared_ptr<TOMAttr> source =
      attr.IsObjectList() && attr.GetRelKind() != rkEmbedding
          ? attr.GetInverseAttr()
          : std::static_pointer_cast<TOMAttr>(attr.shared_from_this());
  std::string caption = source ? source->Decl()->GetItemCaption(elem) : std::string();
  if (caption.empty()) caption = IntToStr(elem);
  return text + ":" + caption;
}

// Steps (5, 2), (7, 0) and (9, 1) give "5:2.7.9:1".
std::string AtomPathText(const TAtomCustomPath& path) {
  std::string text;
  for (int32_t n = 1; n <= path.GetCount(); ++n) {
    const TPathStep step = path.GetStep(n);
    if (n > 1) text += ".";
    text += IntToStr(step.Attr);
    if (step.Elem != 0) text += ":" + IntToStr(step.Elem);
  }
  return text;
}

// No model is consulted, so this also gives a text for an address whose attributes cannot be
// found, where GetAttrPathText would raise.
std::string AttrAddrNumericText(const TOMAttrAddr& addr) {
  return AtomPathText(*AttrAddrToAtomPath(addr));
}

// --- Conversions ------------------------------------------------------------------------

std::unique_ptr<TAtomPath> AttrAddrToAtomPath(const TOMAttrAddr& addr) {
  auto path = std::make_unique<TAtomPath>();
  for (int32_t n = 1; n <= addr.FullStepCount(); ++n) {
    const TOMAddrStep step = addr.GetFullStep(n);
    // The IDA is narrowed to 16 bits, so only values from 0 to 65535 come through unchanged.
    path->AddStepOf(static_cast<uint16_t>(step.IDA), step.Elem, 0);
  }
  return path;
}

std::unique_ptr<TOMAttrAddr> AtomPathToAttrAddr(int32_t idt, const TAtomCustomPath& path) {
  auto addr = std::make_unique<TOMAttrAddr>(idt, 0, 0);
  const int32_t count = path.GetCount();
  // The loop stops before the last step, which belongs in IDA and Elem. The path 5:2.7.9:1 gives
  // the steps (5, 2) and (7, 0), then IDA 9 and Elem 1.
  for (int32_t n = 1; n < count; ++n) addr->AddStep(path.GetStepAttr(n), path.GetStepElem(n));
  if (count > 0) {
    addr->IDA = path.GetLastAttr();
    addr->Elem = path.GetLastElem();
  }
  return addr;
}

std::unique_ptr<TCustomVal> ReadStructValueByAttrAddr(TStructValImpl& object,
                                                      const TOMAttrAddr& addr) {
  std::unique_ptr<TAtomPath> path = AttrAddrToAtomPath(addr);
  return ReadStructValueByPath(object, *path, 0, nullptr, nullptr);
}

std::unique_ptr<TCustomVal> ReadObjValueByAddr(TOMDObjAddr& objAddr, const TOMAttrAddr& addr) {
  // The object lives only for the duration of this call, while the node read from it passes to the
  // caller.
  std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByAddr(objAddr.GetDataAddr());
  return ReadStructValueByAttrAddr(*object, addr);
}

// Elements and the index count from 0 in the arguments and from 1 in the route. A step (5, 2)
// followed by attribute 9 with element 0 and index 3 gives 5, 2, 3, 1, 9, 1, 1, 4.
void EnterValueRoute(TObjMaker& maker, const TOMAttrAddr& addr, int32_t index) {
  std::vector<int32_t> route;
  route.reserve(static_cast<size_t>(addr.FullStepCount()) * 4);
  for (int32_t n = 1; n <= addr.StepCount(); ++n) {
    const TOMAddrStep& step = addr.GetStep(n);
    route.insert(route.end(), {step.IDA, 2, step.Elem + 1, 1});
  }
  route.insert(route.end(), {addr.IDA, 1, addr.Elem + 1, index + 1});
  maker.EnterRoute(route, false);
}

// --- Carrying an address over -----------------------------------------------------------

bool SameAttrInType(TOMGlobal& global, int32_t idt1, int32_t ida, int32_t idt2) {
  // Equal types answer at once, without checking that the type has the IDA at all.
  if (idt1 == idt2) return true;
  std::shared_ptr<TOMType> type1 = global.GetType(idt1);
  std::shared_ptr<TOMType> type2 = global.GetType(idt2);
  if (!type1 || !type2) return false;
  // Having the same IDA in both types is not enough: the record must come from an ancestor they
  // share, since unrelated types may use one number for different attributes.
  const TType* common = type1->Decl()->FindCommonAncestor(type2->Decl());
  return common != nullptr && common->HasIDA(ida) && !common->Attrs()->isHole(ida);
}

// Follows the path in both types side by side, each along its own references. The pair of types
// may differ at every step, so SameAttrInType is asked again for each one.
bool SamePathInType(TOMGlobal& global, const TOMAttrAddr& addr, const TOMTypeAddr& typeAddr) {
  std::shared_ptr<TOMType> start = global.GetType(addr.IDT);
  std::shared_ptr<TOMType> target = global.GetTypeByAddr(typeAddr);
  if (!start || !target) return false;
  const TType* t1 = start->Decl();
  const TType* t2 = target->Decl();
  for (int32_t n = 1; n <= addr.StepCount(); ++n) {
    const int32_t ida = addr.GetStep(n).IDA;
    if (t1 == nullptr || t2 == nullptr || !SameAttrInType(global, t1->IDT, ida, t2->IDT))
      return false;
    // Both sides move on only after the step was found to match. An attribute without a referenced
    // type gives nil, and the next check then answers false.
    t1 = RefTypeOf(t1, ida);
    t2 = RefTypeOf(t2, ida);
  }
  return t1 != nullptr && t2 != nullptr && SameAttrInType(global, t1->IDT, addr.IDA, t2->IDT);
}

std::unique_ptr<TOMAttrAddr> RetargetAttrAddr(TOMGlobal& global, const TOMAttrAddr& addr,
                                              const TOMTypeAddr& typeAddr) {
  if (!TOMAddr::IsValid(&addr) || !TOMAddr::IsValid(&typeAddr)) return nullptr;
  std::shared_ptr<TOMType> target = global.GetTypeByAddr(typeAddr);
  // When the model does not have the target type, the IDT of the type address still serves for the
  // comparison below. SamePathInType then answers false, and the result is the text form.
  const int32_t targetIdt = target ? target->Id : typeAddr.IDT;
  if (addr.IDT == targetIdt) return nullptr;
  if (SamePathInType(global, addr, typeAddr)) {
    auto copy = std::make_unique<TOMAttrAddr>();
    copy->Assign(addr);
    // Only the type changes; the steps, IDA and Elem keep their numbers, which SamePathInType has
    // just found to mean the same attributes in the new type.
    copy->IDT = targetIdt;
    return copy;
  }
  std::unique_ptr<TOMAddr> text = TAddrConverter(global).ToUIDAddr(addr);
  // The cast is unchecked and relies on the converter returning an attribute address for an
  // attribute address. Ownership goes through release because a pointer to the base class does not
  // convert to the derived one by itself.
  return std::unique_ptr<TOMAttrAddr>(static_cast<TOMAttrAddr*>(text.release()));
}

void ClearNonArrayElems(TOMGlobal& global, TOMAttrAddr& addr) {
  TAddrWalk walk;
  StartAddrWalk(global, addr, walk);
  while (NextAddrStep(walk)) {
    // An item whose attribute is not in the model keeps its element, since nothing shows whether
    // it is an array.
    if (walk.Elem == 0 || !walk.Attr || walk.Attr->Decl()->isArray()) continue;
    // The address may be changed during the walk because only elements are touched, and the walk
    // finds its way by IDA alone. Done already counts the current item: with 2 steps, 1 and 2 are
    // path steps and 3 is the attribute itself.
    if (walk.Done <= walk.StepCount) {
      addr.GetStep(walk.Done).Elem = 0;
    } else {
      addr.Elem = 0;
    }
  }
}

// --- Value kinds ------------------------------------------------------------------------

uint8_t MakeValueKind(uint8_t code) {
  // The three bits work inverted, a clear bit switching the property on: code 0 gives an array of
  // list kind 1 with the interval bit, and 0xA8 gives none of them.
  return MakePhysics((code & 0x80) == 0, (code & 0x20) == 0 ? 1 : 0, false, (code & 0x08) == 0);
}

int32_t AtomValueFormatKind(const TAtomClass* atomClass) {
  if (atomClass == nullptr) return 0;
  // Descendants count only for strings. The other kinds are compared exactly, so a descendant of
  // TAtomFloat gives 0.
  if (atomClass->InheritsFrom(TAtomString::StaticClass())) return 1;
  if (*atomClass == TAtomFloat::StaticClass()) return 2;
  if (*atomClass == TAtomDate::StaticClass() || *atomClass == TAtomTime::StaticClass() ||
      *atomClass == TAtomEvent::StaticClass())
    return 3;
  return 0;
}

int32_t TypeFormatKind(const TType* type) {
  return type != nullptr ? AtomValueFormatKind(type->AtomClass()) : 0;
}

}  // namespace zn
