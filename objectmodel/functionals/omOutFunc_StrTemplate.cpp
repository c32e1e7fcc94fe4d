/*
 * Delivers a stored value as text, either shaped by the attribute's mask or cut down to the name
 * or extension of a file name. Reading goes from StoredText through the functional's own cut to
 * NewResultString. Writing back goes through Reverse: CurrentText supplies the part to keep,
 * WrittenText the new part, and StoreText puts the joined text into the modifier as its new value.
 * Reverse therefore needs an execution with a single modifier and a single impulse.
 */
#include "objectmodel/functionals/omOutFunc_StrTemplate.h"

#include <string>

#include "foundation/Errors.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omModifier.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/values/ZnMask.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {

constinit TUnitLog gOutFuncStrTemplateLog("omOutFunc_Recalc");

void RegisterOutFuncStrTemplate() {
  gOutFuncStrTemplateLog.Open();
}

void UnregisterOutFuncStrTemplate() {
  gOutFuncStrTemplateLog.Close();
}

namespace {

constexpr int32_t kAtomicIDT = 2;
constexpr int32_t kStringIDT = 10;
constexpr uint8_t kAnySingle = 188;  // non-array, single, list, base, complex

// Callers get a reference, so the wrong kind of modifier has to raise here, before the
// dereference.
TSingleModifier& SingleModifierOf(TOutReverseExec& exec) {
  auto* modifier = dynamic_cast<TSingleModifier*>(exec.GetModifier());
  if (modifier == nullptr) AlgorithmicError("not (Modifier is TSingleModifier)");
  return *modifier;
}

// The extension of a file name without its dot; empty when there is none.
std::string ExtensionOf(std::string_view text) {
  const std::string ext = ExtractFileExt(text);
  // The dot is part of what ExtractFileExt returns, so ".docx" becomes "docx". The empty case is
  // tested first because substr(1) on an empty string throws.
  return ext.empty() ? ext : ext.substr(1);
}

}  // namespace

// --- The shared base -----------------------------------------------------------------

TType* TOutFuncTextBase::GetResultTypeFor(const TFuncPnt& point) const {
  // The result is a string whatever the attribute's own type; the type is null when the point has
  // no declaration.
  return StandardTypeAtPoint(point, kStringIDT);
}

void TOutFuncTextBase::FillTextDecl(TOutFuncDeclImpl& decl, const TClassInfo& funcClass,
                                    std::string_view caption, std::string_view description) const {
  TAtomOutgoingFunc::FillDecl(decl);
  decl.Fields.FuncClass = &funcClass;
  decl.Fields.Caption = caption;
  decl.Fields.Description = description;
  decl.SourceType_ = kAtomicIDT;
  // Replaces the narrower shapes that the base fill has just set, so that list attributes are
  // admitted too.
  decl.SourceShapes_ = kAnySingle;
}

std::string TOutFuncTextBase::StoredText(const TCustomVal* value) {
  const TAtomValue* atom = GetAtomOfOrNil(value);
  // An absent and a null value look the same to the callers: both read as empty text.
  return atom != nullptr && !atom->IsNull() ? atom->GetAsString() : std::string();
}

std::string TOutFuncTextBase::CurrentText(TOutReverseExec& exec) {
  const TSingleModifier& modifier = SingleModifierOf(exec);
  return StoredText(modifier.GetOldValue());
}

std::string TOutFuncTextBase::WrittenText(TOutReverseExec& exec) {
  const auto* single = dynamic_cast<const TSingleReverseImpulse*>(&exec.Impulse());
  if (single == nullptr) AlgorithmicError("not (Impulse is TSingleReverseImpulse)");
  // A null written value reads as empty text, so writing one clears the name or the extension
  // part.
  return StoredText(single->GetValue());
}

void TOutFuncTextBase::StoreText(TOutReverseExec& exec, std::string_view text) {
  TSingleModifier& modifier = SingleModifierOf(exec);
  // The string type of the stored value's declaration; the stored value's own type when
  // it has no declaration.
  const TCustomVal* old = modifier.GetOldValue();
  TType* type = old != nullptr ? old->GetType() : nullptr;
  // The type also stays the stored value's own when the declaration knows no string type.
  if (type != nullptr && type->Declaration() != nullptr)
    if (TType* string = type->Declaration()->GetType(kStringIDT)) type = string;
  modifier.SetNewValue(CreateAtomValOf(type, TAtomString::CreateValue(text), vcSimple));
}

// --- By template ---------------------------------------------------------------------

void TOutFunc_StrTemplate::FillDecl(TOutFuncDeclImpl& decl) const {
  FillTextDecl(decl, StaticClass(), "По шаблону"_cp, "К хранимому значению применяется пользовательский шаблон"_cp);
  decl.NotActive_ = true;
}

std::unique_ptr<TOutResult> TOutFunc_StrTemplate::Calculate(const TOutCallRec& call) {
  if (call.Point == nullptr) return nullptr;
  const TAtomValue* atom = GetAtomOfOrNil(call.Value);
  std::string text = StoredText(call.Value);
  const std::string mask = call.Point->IOMask();
  // An empty date stays empty: the template would show its separators alone.
  const bool emptyDate = text.empty() && dynamic_cast<const TAtomDate*>(atom) != nullptr;
  // Only an atom that is a date is spared; another empty text, or a missing value, still runs
  // through the mask.
  if (!mask.empty() && !emptyDate) {
    std::string formatted;
    FormatByMask(text, mask, formatted);
    text = formatted;
  }
  return NewResultString(*call.Point, text);
}

// --- File name and extension ---------------------------------------------------------

void TOutFunc_StrFileNameWOExt::FillDecl(TOutFuncDeclImpl& decl) const {
  FillTextDecl(decl, StaticClass(), "Имя файла без расширения"_cp,
               "Возвращает строку, содержащую имя файла без расширения. Поддерживает реверс."_cp);
  decl.Fields.Symbol = "FileNameWOExt";
  // Set after FillTextDecl, whose base fill turns reversal off.
  decl.Reversible_ = true;
  decl.ReverseToModified = true;
}

std::unique_ptr<TOutResult> TOutFunc_StrFileNameWOExt::Calculate(const TOutCallRec& call) {
  if (call.Point == nullptr) return nullptr;
  return NewResultString(*call.Point, ExtractFileNameNoExt(StoredText(call.Value)));
}

void TOutFunc_StrFileNameWOExt::Reverse(TOutReverseExec& exec) {
  // ExtractFileExt keeps its dot, so plain joining is enough: "plan" written over "report.docx"
  // stores "plan.docx", and over a text without an extension just "plan".
  StoreText(exec, WrittenText(exec) + ExtractFileExt(CurrentText(exec)));
}

void TOutFunc_StrFileNameExt::FillDecl(TOutFuncDeclImpl& decl) const {
  FillTextDecl(decl, StaticClass(), "Расширение имени файла"_cp,
               "Возвращает строку, содержащую расширение файла без точки. Поддерживает реверс."_cp);
  decl.Fields.Symbol = "FileNameExt";
  decl.NotActive_ = true;
  decl.Reversible_ = true;
  decl.ReverseToModified = true;
}

std::unique_ptr<TOutResult> TOutFunc_StrFileNameExt::Calculate(const TOutCallRec& call) {
  if (call.Point == nullptr) return nullptr;
  return NewResultString(*call.Point, ExtensionOf(StoredText(call.Value)));
}

void TOutFunc_StrFileNameExt::Reverse(TOutReverseExec& exec) {
  const std::string written = WrittenText(exec);
  std::string text = ExtractFileNameNoExt(CurrentText(exec));
  // The dot is added only for a non-empty extension: "pdf" over "report.docx" stores "report.pdf",
  // and an empty text stores "report" with no dangling dot.
  if (!written.empty()) text += "." + written;
  StoreText(exec, text);
}

}  // namespace zn
