/*
 * Runs PCRE2 searches over CP1251 text by converting pattern and subject to UTF-8 and mapping the
 * offsets found back to CP1251 positions. The pattern is compiled on demand and kept until the
 * expression changes. Exec stores the subject with its offset table, Search fills the groups, and
 * ExecNext goes on from where the last successful search ended. The match getters read only the
 * stored groups and subject, so a new search replaces the former results.
 */
#include "foundation/platform/RegExpr.h"

// Must stand before the include: it makes the generic pcre2_ names mean the 8-bit library, which
// works on UTF-8.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>

#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

// The UTF-8 form of each CP1251 byte.
const std::string& Utf8Of(unsigned char c) {
  // Built once at the first call, so that Exec converts a subject by table lookups alone.
  static const auto table = [] {
    std::vector<std::string> t(256);
    for (int i = 0; i < 256; ++i) {
      char ch = static_cast<char>(i);
      t[i] = Cp1251ToUtf8(std::string_view(&ch, 1));
    }
    return t;
  }();
  return table[c];
}

// The runtime's Russian ranges: a bracketed range that spans the whole of "а-я" also
// takes "ё", one that spans "А-Я" also takes "Ё", as Unicode code points leave both
// letters outside those ranges. Works on the CP1251 pattern: escapes (also \Q..\E) and
// POSIX classes are stepped over, and each letter wanted is added before the class's
// closing bracket.
std::string WithRussianRanges(std::string_view pattern) {
  constexpr unsigned char kSmallA = 0xE0, kSmallYa = 0xFF, kBigA = 0xC0, kBigYa = 0xDF;
  constexpr char kSmallYo = '\xB8', kBigYo = '\xA8';
  std::string out;
  out.reserve(pattern.size() + 4);
  const std::size_t n = pattern.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = pattern[i];
    // Escapes are copied whole so that the bracket in "\[" does not open a class. A "\Q" without
    // "\E" quotes the rest of the pattern, and a lone backslash at the end is copied as it is.
    if (c == '\\') {
      if (i + 1 < n && pattern[i + 1] == 'Q') {
        const std::size_t end = pattern.find("\\E", i + 2);
        const std::size_t stop = end == std::string_view::npos ? n : end + 2;
        out.append(pattern.substr(i, stop - i));
        i = stop;
      } else {
        out.append(pattern.substr(i, std::min<std::size_t>(2, n - i)));
        i += 2;
      }
      continue;
    }
    if (c != '[') {
      out += c;
      ++i;
      continue;
    }
    // A class: "[", an optional "^", a "]" taken as a letter when it comes first.
    out += c;
    ++i;
    if (i < n && pattern[i] == '^') out += pattern[i++];
    if (i < n && pattern[i] == ']') out += pattern[i++];
    bool smallYo = false, bigYo = false;
    int previous = -1;  // the last plain letter, which may open a range
    while (i < n && pattern[i] != ']') {
      const char d = pattern[i];
      if (d == '\\') {
        out.append(pattern.substr(i, std::min<std::size_t>(2, n - i)));
        i += 2;
        previous = -1;
      } else if (d == '[' && i + 1 < n && pattern[i + 1] == ':') {
        const std::size_t end = pattern.find(":]", i + 2);
        // Without a closing ":]" this is no POSIX class, and only the bracket is copied, as a
        // letter.
        const std::size_t stop = end == std::string_view::npos ? i + 1 : end + 2;
        out.append(pattern.substr(i, stop - i));
        i = stop;
        previous = -1;
      } else if (d == '-' && previous >= 0 && i + 1 < n && pattern[i + 1] != ']' && pattern[i + 1] != '\\' &&
                 pattern[i + 1] != '[') {
        const int last = static_cast<unsigned char>(pattern[i + 1]);
        // "а-я" is E0-FF and adds "ё"; "а-п" ends at EF and adds nothing; "А-я" is C0-FF, passes
        // both tests and adds both letters.
        if (previous <= kSmallA && last >= kSmallYa) smallYo = true;
        if (previous <= kBigA && last >= kBigYa) bigYo = true;
        out.append(pattern.substr(i, 2));
        i += 2;
        // The end of a range cannot open another one, so a "-" that follows it is taken as a plain
        // letter.
        previous = -1;
      } else {
        previous = static_cast<unsigned char>(d);
        out += d;
        ++i;
      }
    }
    // In a negated class such as "[^а-я]" the added letter is excluded along with the range. The
    // closing bracket is left to the outer loop, which copies it like other text.
    if (smallYo) out += kSmallYo;
    if (bigYo) out += kBigYo;
  }
  return out;
}

}  // namespace

// Owns both PCRE2 objects. Either may still be null when Compile throws halfway, hence the tests.
struct TRegExpr::Compiled {
  pcre2_code* code = nullptr;
  pcre2_match_data* match = nullptr;
  ~Compiled() {
    if (match) pcre2_match_data_free(match);
    if (code) pcre2_code_free(code);
  }
};

TRegExpr::TRegExpr() = default;
TRegExpr::TRegExpr(std::string_view expression) : expression_(expression) {}
// Defined here because destroying the pointer to Compiled needs its full definition, which the
// header does not have.
TRegExpr::~TRegExpr() = default;

void TRegExpr::SetExpression(std::string_view expression) {
  // Setting the same compiled expression again keeps the last match too. A new one drops the code
  // and the groups, so ExecNext answers false until the next Exec.
  if (expression == expression_ && compiled_) return;
  expression_ = expression;
  compiled_.reset();
  groups_.clear();
}

void TRegExpr::Compile() {
  if (compiled_) return;
  // The ranges are widened before the conversion, as WithRussianRanges compares single CP1251
  // bytes.
  std::string pattern = Cp1251ToUtf8(WithRussianRanges(expression_));
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_DOTALL, &error, &offset, nullptr);
  if (code == nullptr) {
    PCRE2_UCHAR text[256];
    pcre2_get_error_message(error, text, sizeof text);
    throw ERegExpr("TRegExpr(comp): " + Utf8ToCp1251(reinterpret_cast<const char*>(text)) +
                   " (pos " + std::to_string(offset) + ")");
  }
  auto c = std::make_unique<Compiled>();
  c->code = code;
  c->match = pcre2_match_data_create_from_pattern(code, nullptr);
  // The code already belongs to c here, so the throw frees it.
  if (c->match == nullptr) throw ERegExpr("TRegExpr: out of memory");
  compiled_ = std::move(c);
}

int32_t TRegExpr::SubExprMatchCount() const {
  if (!compiled_) return 0;
  uint32_t count = 0;
  pcre2_pattern_info(compiled_->code, PCRE2_INFO_CAPTURECOUNT, &count);
  return static_cast<int32_t>(count);
}

bool TRegExpr::Exec(std::string_view input) {
  Compile();
  input_ = input;
  inputUtf8_.clear();
  utf8ToCp_.clear();
  // Each CP1251 byte becomes one UTF-8 sequence; remember where each one starts.
  for (std::size_t i = 0; i < input_.size(); ++i) {
    const std::string& one = Utf8Of(static_cast<unsigned char>(input_[i]));
    for (std::size_t k = 0; k < one.size(); ++k) utf8ToCp_.push_back(i);
    inputUtf8_ += one;
  }
  // One more entry for the end of the text, since a match may end there. For "aя" the table is 0,
  // 1, 1, 2: "я" takes two UTF-8 bytes.
  utf8ToCp_.push_back(input_.size());
  lastEmpty_ = false;
  return Search(0);
}

bool TRegExpr::ExecNext() {
  // No groups means no search yet or a failed one, so a loop over ExecNext stays finished once it
  // has answered false.
  if (groups_.empty()) return false;
  std::size_t start = nextStartUtf8_;
  if (lastEmpty_) {
    // An empty match: move on by one character to avoid matching it again.
    if (start >= inputUtf8_.size()) return false;
    // The step covers all UTF-8 bytes of the character, as PCRE2 must not start inside a sequence.
    // In "aя" an empty match at offset 1 moves the start to 3.
    std::size_t ch = utf8ToCp_[start];
    while (start < inputUtf8_.size() && utf8ToCp_[start] == ch) ++start;
  }
  return Search(start);
}

bool TRegExpr::Search(std::size_t startUtf8) {
  // Cleared first, so that neither a failed search nor an exception leaves old groups behind.
  groups_.clear();
  // The whole subject is passed with a start offset, not a cut-off tail, so that "^", "\b" and
  // lookbehinds still see the text before it.
  int rc = pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(inputUtf8_.data()),
                       inputUtf8_.size(), startUtf8, 0, compiled_->match, nullptr);
  if (rc < 0) {
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    PCRE2_UCHAR text[256];
    pcre2_get_error_message(rc, text, sizeof text);
    throw ERegExpr("TRegExpr(exec): " + Utf8ToCp1251(reinterpret_cast<const char*>(text)));
  }
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(compiled_->match);
  int32_t count = SubExprMatchCount();
  for (int32_t g = 0; g <= count; ++g) {
    PCRE2_SIZE s = ov[2 * g], e = ov[2 * g + 1];
    // rc is the highest group that matched plus one. For "(a)|(b)" on "a" it is 2, so group 2 is
    // out of its reach; on "b" it is 3 and group 1 is marked unset.
    if (g >= rc || s == PCRE2_UNSET) {
      groups_.emplace_back(-1, -1);
    } else {
      groups_.emplace_back(static_cast<int64_t>(utf8ToCp_[s]), static_cast<int64_t>(utf8ToCp_[e]));
    }
  }
  nextStartUtf8_ = ov[1];
  lastEmpty_ = ov[0] == ov[1];
  return true;
}

std::string TRegExpr::Match(int32_t index) const {
  if (index < 0 || index >= static_cast<int32_t>(groups_.size()) || groups_[index].first < 0)
    return {};
  auto [s, e] = groups_[index];
  return input_.substr(static_cast<std::size_t>(s), static_cast<std::size_t>(e - s));
}

// Tells apart what Match cannot: a group that matched empty text at the very start has position 1,
// one that took no part has 0.
int32_t TRegExpr::MatchPos(int32_t index) const {
  if (index < 0 || index >= static_cast<int32_t>(groups_.size()) || groups_[index].first < 0)
    return 0;
  return static_cast<int32_t>(groups_[index].first + 1);
}

int32_t TRegExpr::MatchLen(int32_t index) const {
  if (index < 0 || index >= static_cast<int32_t>(groups_.size()) || groups_[index].first < 0)
    return 0;
  return static_cast<int32_t>(groups_[index].second - groups_[index].first);
}

}  // namespace zn
