// Сообщения модуля: a comment may hold any text, "Текст" too.
#include "product/Сообщения.h"

#include <string>

namespace zn {

/* A block comment "Привет"
   over two lines. */
const std::string& Refusal() { return "Доступ запрещен"_cp; }
const char* Broken() { return "Доступ запрещен"; }
std::string Joined() {
  return "Первая часть, "
         "вторая часть"_cp;
}
std::string Converted() { return Utf8ToCp1251("Привет"); }
std::string Mixed(const std::string& name) { return "Файл " + name; }
const char8_t* Utf8() { return u8"Ёлка"; }
const wchar_t* Wide() { return L"Ёлка"; }
const char* Bytes() { return "\xC0\xC1"; }
const char* Named() { return "\u0410"; }
int Number() { return 1'000'000 + 'x'; }
const char* Raw() {
  return R"x(
Строка ")" внутри)x";
}
const char* AfterRaw() { return "Ещё"; }

}  // namespace zn
