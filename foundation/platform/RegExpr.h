// The runtime's regular-expression object, on PCRE2.
//
// Expressions and subjects are CP1251 texts. They are matched as UTF-8 with Unicode
// properties, so that "(?i)" folds the case of Cyrillic letters as well as Latin ones;
// positions and lengths of matches are given back in CP1251 characters (one byte each).
// As in the runtime's default modifiers, "." also matches line breaks, and the Russian
// ranges hold all their letters: a bracketed range over the whole of "а-я" also takes
// "ё", one over "А-Я" also "Ё" (Unicode leaves both outside those ranges).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/platform/Exceptions.h"

namespace zn {

// A bad expression: the message holds PCRE2's reason and the offset.
ZN_DECLARE_EXCEPTION(ERegExpr, Exception);

class TRegExpr {
 public:
  TRegExpr();
  explicit TRegExpr(std::string_view expression);
  ~TRegExpr();
  TRegExpr(const TRegExpr&) = delete;
  TRegExpr& operator=(const TRegExpr&) = delete;

  const std::string& Expression() const { return expression_; }
  void SetExpression(std::string_view expression);
  // Compiles now (Exec compiles on demand); raises ERegExpr for a bad expression.
  void Compile();

  // Searches the text from its start; true when a match is found.
  bool Exec(std::string_view input);
  // Searches again after the end of the last match.
  bool ExecNext();

  // Number of capturing groups of the expression (valid after a compile).
  int32_t SubExprMatchCount() const;
  // Group 0 is the whole match. Texts are empty, positions 0 (1-based otherwise) for a
  // group that did not take part in the last match.
  std::string Match(int32_t index) const;
  int32_t MatchPos(int32_t index) const;
  int32_t MatchLen(int32_t index) const;

 private:
  struct Compiled;
  bool Search(std::size_t startUtf8);

  std::string expression_;
  std::unique_ptr<Compiled> compiled_;
  std::string input_;                                // CP1251 subject of the last Exec
  std::string inputUtf8_;                            // its UTF-8 form
  std::vector<std::size_t> utf8ToCp_;                // byte offset in UTF-8 -> character index
  std::vector<std::pair<int64_t, int64_t>> groups_;  // [start, end) in characters, -1 none
  std::size_t nextStartUtf8_ = 0;
  bool lastEmpty_ = false;
};

}  // namespace zn
