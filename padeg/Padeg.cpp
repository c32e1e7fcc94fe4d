// The name-declension library: the regular endings of Russian full names in CP1251.
//
// A full name is split at blanks into surname, first name and patronymic, by position;
// further words and every blank stay as they are. Each word is declined by the first
// rule of its table whose ending it has (compared without regard to case): the rule
// cuts that many letters off and appends the ending of the case, in upper case when the
// word's last letter is. A word that no rule fits stays as it is. Case 1 (nominative)
// changes nothing.
//
// The tables know: surnames in -ов/-ев/-ин/-ын, -ова/-ева/-ина/-ына, -ский/-цкий,
// -ская/-цкая; first names in a consonant, -й, -ь, -а, -я, -ия; patronymics in -ич and
// -на. The sex comes from the patronymic, else from the first name's last letter.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "padeg/PadegApi.h"

namespace {

using zn::operator""_cp;

constexpr int32_t kInvalidCase = -1;
constexpr int32_t kInvalidSex = -2;
constexpr int32_t kBufferTooSmall = -3;
constexpr int32_t kMissingArgument = -7;

// CP1251 case mapping of the letters the rules use: Latin, Cyrillic А..Я and Ё.
unsigned char Lower(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF)) return static_cast<unsigned char>(c + 0x20);
  if (c == 0xA8) return 0xB8;
  return c;
}
unsigned char Upper(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 0xE0)) return static_cast<unsigned char>(c - 0x20);
  if (c == 0xB8) return 0xA8;
  return c;
}
bool IsUpper(unsigned char c) {
  return Lower(c) != c;
}

bool EndsWith(std::string_view word, std::string_view ending) {
  if (word.size() < ending.size()) return false;
  const size_t from = word.size() - ending.size();
  for (size_t i = 0; i < ending.size(); ++i)
    if (Lower(static_cast<unsigned char>(word[from + i])) != static_cast<unsigned char>(ending[i])) return false;
  return true;
}

// A word ending in a consonant: its last letter is a Cyrillic letter that is no vowel
// and neither of ь, ъ, й.
bool EndsInConsonant(std::string_view word) {
  if (word.empty()) return false;
  const unsigned char last = Lower(static_cast<unsigned char>(word.back()));
  if (last < 0xE0) return false;
  static const std::string& kNotConsonants = "аеиоуыэюяьъйё"_cp;
  return kNotConsonants.find(static_cast<char>(last)) == std::string::npos;
}

// Endings of cases 2 to 6 after the rule's ending is cut to Cut letters.
struct TRule {
  const std::string& Ending;  // "" matches a word in a consonant
  size_t Cut;
  const std::string* Forms[5];
};

#define ZN_FORMS(g, d, a, i, p) {&(g), &(d), &(a), &(i), &(p)}

const std::vector<TRule>& MaleSurname() {
  static const std::vector<TRule> rules = {
      {"ский"_cp, 2, ZN_FORMS("ого"_cp, "ому"_cp, "ого"_cp, "им"_cp, "ом"_cp)},
      {"цкий"_cp, 2, ZN_FORMS("ого"_cp, "ому"_cp, "ого"_cp, "им"_cp, "ом"_cp)},
      {"ов"_cp, 0, ZN_FORMS("а"_cp, "у"_cp, "а"_cp, "ым"_cp, "е"_cp)},
      {"ев"_cp, 0, ZN_FORMS("а"_cp, "у"_cp, "а"_cp, "ым"_cp, "е"_cp)},
      {"ёв"_cp, 0, ZN_FORMS("а"_cp, "у"_cp, "а"_cp, "ым"_cp, "е"_cp)},
      {"ин"_cp, 0, ZN_FORMS("а"_cp, "у"_cp, "а"_cp, "ым"_cp, "е"_cp)},
      {"ын"_cp, 0, ZN_FORMS("а"_cp, "у"_cp, "а"_cp, "ым"_cp, "е"_cp)},
  };
  return rules;
}

const std::vector<TRule>& FemaleSurname() {
  static const std::vector<TRule> rules = {
      {"ская"_cp, 2, ZN_FORMS("ой"_cp, "ой"_cp, "ую"_cp, "ой"_cp, "ой"_cp)},
      {"цкая"_cp, 2, ZN_FORMS("ой"_cp, "ой"_cp, "ую"_cp, "ой"_cp, "ой"_cp)},
      {"ова"_cp, 1, ZN_FORMS("ой"_cp, "ой"_cp, "у"_cp, "ой"_cp, "ой"_cp)},
      {"ева"_cp, 1, ZN_FORMS("ой"_cp, "ой"_cp, "у"_cp, "ой"_cp, "ой"_cp)},
      {"ёва"_cp, 1, ZN_FORMS("ой"_cp, "ой"_cp, "у"_cp, "ой"_cp, "ой"_cp)},
      {"ина"_cp, 1, ZN_FORMS("ой"_cp, "ой"_cp, "у"_cp, "ой"_cp, "ой"_cp)},
      {"ына"_cp, 1, ZN_FORMS("ой"_cp, "ой"_cp, "у"_cp, "ой"_cp, "ой"_cp)},
  };
  return rules;
}

// The first-name endings in -а and -я, shared by both sexes.
#define ZN_A_RULES                                                 \
  {"ка"_cp, 1, ZN_FORMS("и"_cp, "е"_cp, "у"_cp, "ой"_cp, "е"_cp)},                 \
      {"га"_cp, 1, ZN_FORMS("и"_cp, "е"_cp, "у"_cp, "ой"_cp, "е"_cp)},             \
      {"ха"_cp, 1, ZN_FORMS("и"_cp, "е"_cp, "у"_cp, "ой"_cp, "е"_cp)},             \
      {"жа"_cp, 1, ZN_FORMS("и"_cp, "е"_cp, "у"_cp, "ей"_cp, "е"_cp)},             \
      {"ша"_cp, 1, ZN_FORMS("и"_cp, "е"_cp, "у"_cp, "ей"_cp, "е"_cp)},             \
      {"ча"_cp, 1, ZN_FORMS("и"_cp, "е"_cp, "у"_cp, "ей"_cp, "е"_cp)},             \
      {"ща"_cp, 1, ZN_FORMS("и"_cp, "е"_cp, "у"_cp, "ей"_cp, "е"_cp)},             \
      {"ца"_cp, 1, ZN_FORMS("ы"_cp, "е"_cp, "у"_cp, "ей"_cp, "е"_cp)},             \
      {"а"_cp, 1, ZN_FORMS("ы"_cp, "е"_cp, "у"_cp, "ой"_cp, "е"_cp)},              \
      {"я"_cp, 1, ZN_FORMS("и"_cp, "е"_cp, "ю"_cp, "ей"_cp, "е"_cp)}

const std::vector<TRule>& MaleFirstName() {
  static const std::vector<TRule> rules = {
      {"ий"_cp, 1, ZN_FORMS("я"_cp, "ю"_cp, "я"_cp, "ем"_cp, "и"_cp)},
      {"й"_cp, 1, ZN_FORMS("я"_cp, "ю"_cp, "я"_cp, "ем"_cp, "е"_cp)},
      {"ь"_cp, 1, ZN_FORMS("я"_cp, "ю"_cp, "я"_cp, "ем"_cp, "е"_cp)},
      ZN_A_RULES,
      {"ж"_cp, 0, ZN_FORMS("а"_cp, "у"_cp, "а"_cp, "ем"_cp, "е"_cp)},
      {"ш"_cp, 0, ZN_FORMS("а"_cp, "у"_cp, "а"_cp, "ем"_cp, "е"_cp)},
      {"ч"_cp, 0, ZN_FORMS("а"_cp, "у"_cp, "а"_cp, "ем"_cp, "е"_cp)},
      {"щ"_cp, 0, ZN_FORMS("а"_cp, "у"_cp, "а"_cp, "ем"_cp, "е"_cp)},
      {"ц"_cp, 0, ZN_FORMS("а"_cp, "у"_cp, "а"_cp, "ем"_cp, "е"_cp)},
      {""_cp, 0, ZN_FORMS("а"_cp, "у"_cp, "а"_cp, "ом"_cp, "е"_cp)},
  };
  return rules;
}

const std::vector<TRule>& FemaleFirstName() {
  static const std::vector<TRule> rules = {
      {"ия"_cp, 1, ZN_FORMS("и"_cp, "и"_cp, "ю"_cp, "ей"_cp, "и"_cp)},
      ZN_A_RULES,
      {"ь"_cp, 1, ZN_FORMS("и"_cp, "и"_cp, "ь"_cp, "ью"_cp, "и"_cp)},
  };
  return rules;
}

const std::vector<TRule>& MalePatronymic() {
  static const std::vector<TRule> rules = {
      {"ич"_cp, 0, ZN_FORMS("а"_cp, "у"_cp, "а"_cp, "ем"_cp, "е"_cp)},
  };
  return rules;
}

const std::vector<TRule>& FemalePatronymic() {
  static const std::vector<TRule> rules = {
      {"на"_cp, 1, ZN_FORMS("ы"_cp, "е"_cp, "у"_cp, "ой"_cp, "е"_cp)},
  };
  return rules;
}

#undef ZN_A_RULES
#undef ZN_FORMS

// The word in case 2..6 by the first rule that fits; unchanged when none does.
std::string Decline(std::string_view word, const std::vector<TRule>& rules, int32_t padeg) {
  for (const TRule& rule : rules) {
    const bool fits = rule.Ending.empty() ? EndsInConsonant(word) : EndsWith(word, rule.Ending);
    if (!fits || word.size() <= rule.Cut) continue;
    const bool upper = IsUpper(static_cast<unsigned char>(word.back()));
    std::string result(word.substr(0, word.size() - rule.Cut));
    for (char c : *rule.Forms[padeg - 2])
      result.push_back(upper ? static_cast<char>(Upper(static_cast<unsigned char>(c))) : c);
    return result;
  }
  return std::string(word);
}

// The words of a name with the blanks between them: word i is text[Start, Start+Length).
struct TWordSpan {
  size_t Start;
  size_t Length;
};

std::vector<TWordSpan> SplitWords(std::string_view text) {
  std::vector<TWordSpan> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) words.push_back({start, i - start});
  }
  return words;
}

// 1 a man, 0 a woman, -1 unknown: by a patronymic's ending.
int32_t SexOfPatronymic(std::string_view word) {
  if (EndsWith(word, "ич"_cp)) return 1;
  if (EndsWith(word, "вна"_cp) || EndsWith(word, "чна"_cp)) return 0;
  return -1;
}

int32_t GuessSex(std::string_view text, const std::vector<TWordSpan>& words) {
  if (words.size() >= 3) {
    const int32_t sex = SexOfPatronymic(text.substr(words[2].Start, words[2].Length));
    if (sex >= 0) return sex;
  }
  if (words.size() >= 2) {
    const std::string_view first = text.substr(words[1].Start, words[1].Length);
    return EndsWith(first, "а"_cp) || EndsWith(first, "я"_cp) ? 0 : 1;
  }
  if (!words.empty()) {
    const std::string_view surname = text.substr(words[0].Start, words[0].Length);
    for (const TRule& rule : FemaleSurname())
      if (EndsWith(surname, rule.Ending)) return 0;
  }
  return 1;
}

std::string DeclineName(std::string_view text, int32_t sex, int32_t padeg) {
  if (padeg == 1) return std::string(text);
  const std::vector<TWordSpan> words = SplitWords(text);
  const std::vector<TRule>* tables[3] = {
      sex == 1 ? &MaleSurname() : &FemaleSurname(),
      sex == 1 ? &MaleFirstName() : &FemaleFirstName(),
      sex == 1 ? &MalePatronymic() : &FemalePatronymic(),
  };
  std::string result;
  size_t done = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    const TWordSpan& span = words[i];
    result.append(text.substr(done, span.Start - done));
    const std::string_view word = text.substr(span.Start, span.Length);
    result += i < 3 ? Decline(word, *tables[i], padeg) : std::string(word);
    done = span.Start + span.Length;
  }
  result.append(text.substr(done));
  return result;
}

int32_t WriteResult(const std::string& result, char* buffer, int32_t* length) {
  if (*length < 0 || result.size() > static_cast<size_t>(*length)) return kBufferTooSmall;
  std::memcpy(buffer, result.data(), result.size());
  if (result.size() < static_cast<size_t>(*length)) buffer[result.size()] = 0;
  *length = static_cast<int32_t>(result.size());
  return 0;
}

int32_t Padeg(const char* name, int32_t sex, bool guessSex, int32_t padeg, char* buffer, int32_t* length) {
  if (name == nullptr || buffer == nullptr || length == nullptr) return kMissingArgument;
  if (padeg < 1 || padeg > 6) return kInvalidCase;
  const std::string_view text(name);
  if (guessSex) sex = GuessSex(text, SplitWords(text));
  if (sex != 0 && sex != 1) return kInvalidSex;
  return WriteResult(DeclineName(text, sex, padeg), buffer, length);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t GetFIOPadegFSAS(const char* name, int32_t padeg, char* buffer,
                                                                int32_t* length) {
  return Padeg(name, 0, true, padeg, buffer, length);
}

#ifndef ZN_PADEG_WITHOUT_FIOPADEG
__attribute__((visibility("default"))) int32_t GetFIOPadeg(const char* name, int32_t sex, int32_t padeg,
                                                            char* buffer, int32_t* length) {
  return Padeg(name, sex, false, padeg, buffer, length);
}
#endif

__attribute__((visibility("default"))) int32_t GetSex(const char* name) {
  if (name == nullptr) return kMissingArgument;
  const std::string_view text(name);
  const std::vector<TWordSpan> words = SplitWords(text);
  if (words.empty()) return -1;
  return SexOfPatronymic(text.substr(words.back().Start, words.back().Length));
}

}  // extern "C"
