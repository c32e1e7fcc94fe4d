// Value templates: a string, a number or a date laid out in fixed places with literal
// text around it (ZnMaskInt.h has the template's form). A value is formatted into a
// template text and parsed back, the kind of a template is told, and an edit control is
// driven key by key.
//
// Value texts: a number uses the system decimal separator and an optional leading "-";
// a date is the text of a packed event ("18.12.2026 0:0:0", unknown parts "#"); a
// string is the text itself. Failures raise the system's error; editing never raises
// for a rejected key and leaves the text as it was.
//
// Carets count from 1 in the whole text (prefix included); a caret stands before the
// character at its position.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zn {

// Keys of MaskEditKey besides typed characters.
inline constexpr int32_t kMaskKeyBackspace = 8;
inline constexpr int32_t kMaskKeyDelete = 2;

// Captures the process decimal separator for every later call.
void RegisterValueTemplates();

// The template text of the value: prefix, formatted body, suffix.
void FormatByMask(std::string_view value, std::string_view templ, std::string& text);
// The value read from a template text. A date that cannot be read leaves the body text
// (without prefix and suffix) in value before raising.
void ParseByMask(std::string_view text, std::string_view templ, std::string& value);
// Applies a key (kMaskKeyBackspace, kMaskKeyDelete or a typed character) with the caret
// and the selection's length; true when it changed the text of a number template.
bool MaskEditKey(std::string_view templ, std::string& text, int32_t key, int32_t selLength,
                 int32_t& caret);
bool MaskCaretAllowed(std::string_view templ, std::string_view text, int32_t caret);
// 1 string, 2 number, 3 date.
int32_t MaskKind(std::string_view templ);

}  // namespace zn
