/*
 * Puts a stored full name into a grammatical case, or tells whether it is a man's. The four case
 * functionals share one ConvertText, which picks the case through the virtual Padeg(), so they
 * differ just in texts and case number. Both paths ask whether the declension library is available
 * before using it.
 */
#include "objectmodel/functionals/omOutFuncPadeg.h"

#include <string>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/functionals/Padeg.h"

namespace zn {

namespace {

constexpr int32_t kStringIDT = 10;

}  // namespace

void TOutFunc_StrPadegFIOGenitive::FillDecl(TOutFuncDeclImpl& decl) const {
  FillConvertDecl(decl, "ФИО в родительном падеже (Кого? Чего?)"_cp,
                  "Преобразует ФИО в родительный падеж. Пол определяется по отчеству."_cp, "FIO_Genetive");
}

// Rewrites the text in place. Without the library it returns early and the name stays unchanged;
// no error is raised.
void TOutFunc_StrPadegFIOGenitive::ConvertText(std::string& text) const {
  if (!PadegAvailable()) return;
  text = PadegDeclineName(text, Padeg());
}

// Supplies texts only; the inherited ConvertText reaches case 3 through this class's Padeg().
void TOutFunc_StrPadegFIODative::FillDecl(TOutFuncDeclImpl& decl) const {
  FillConvertDecl(decl, "ФИО в дательном падеже (Кому? Чему?)"_cp,
                  "Преобразует ФИО в дательный падеж. Пол определяется по отчеству."_cp, "FIO_Dative");
}

void TOutFunc_StrPadegFIOAccusative::FillDecl(TOutFuncDeclImpl& decl) const {
  FillConvertDecl(decl, "ФИО в винительном падеже (Кого? Что?)"_cp,
                  "Преобразует ФИО в винительный падеж. Пол определяется по отчеству."_cp, "FIO_Accusative");
}

void TOutFunc_StrPadegFIOAblative::FillDecl(TOutFuncDeclImpl& decl) const {
  FillConvertDecl(decl, "ФИО в творительном падеже (Кем? Чем?)"_cp,
                  "Преобразует ФИО в творительном падеже. Пол определяется по отчеству."_cp, "FIO_Ablative");
}

void TOutFunc_StrFIOGetSex::FillDecl(TOutFuncDeclImpl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  Texts(decl, StaticClass(), "ФИО или Отчество мужское?"_cp,
        "Определение пола по ФИО или отчеству. Возвращает true если мужчина."_cp, "FIO_Sex");
  decl.SourceType_ = kStringIDT;
  decl.NotActive_ = true;
}

std::unique_ptr<TOutResult> TOutFunc_StrFIOGetSex::Calculate(const TOutCallRec& call) {
  // A missing value becomes an empty name and takes the same path as a stored one.
  const std::string text = call.Value != nullptr ? ValAsString(call.Value, "") : std::string();
  // -1 (cannot tell) counts as a man's name, as does a missing library.
  const bool male = !PadegAvailable() || PadegSexOf(text) != 0;
  return LogicResult(call, male);
}

}  // namespace zn
