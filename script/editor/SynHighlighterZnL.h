// The ZnL highlighter: colours script text line by line for the code editor.
//
// A tokeniser with a carried range state: 0 normal, 1 inside a "(*" comment, 2 inside a
// "//" comment, 3 inside a string, 4 inside a "%{" path. Only ranges 1 and 4 go on into
// the next line; a line that starts in any other range starts as in range 0. Each token
// has a kind (tk* below); every line ends with one token of kind tkNull at its end. It
// checks nothing: syntax is the parser's.
//
// Keywords are found by a hash (the sum of the letters' values, A = 1 .. Z = 26, "_" 31)
// into 102 slots; a slot names at most one keyword, and a word of that hash is the
// keyword only when it has its length and letters, without regard to case.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "controls/widgets/ZnCodeHighlighter.h"

namespace zn {

// Token kinds.
inline constexpr int32_t tkComment = 0;
inline constexpr int32_t tkIdentifier = 1;
inline constexpr int32_t tkKey = 2;
inline constexpr int32_t tkNull = 3;
inline constexpr int32_t tkPath = 4;
inline constexpr int32_t tkString = 5;
inline constexpr int32_t tkUnknown = 6;

// Range states.
inline constexpr int32_t rsUnknown = 0;
inline constexpr int32_t rsBlockComment = 1;
inline constexpr int32_t rsLineComment = 2;
inline constexpr int32_t rsString = 3;
inline constexpr int32_t rsPath = 4;

// The number of keyword slots (hashes 0 .. 101).
inline constexpr int32_t kZnLKeySlots = 102;

class TSynZnLSyn : public TZnCodeHighlighter {
 public:
  TSynZnLSyn();

  TZnHighlighterAttr& CommentAttri() const { return *comment_; }
  TZnHighlighterAttr& IdentifierAttri() const { return *identifier_; }
  TZnHighlighterAttr& KeyAttri() const { return *key_; }
  TZnHighlighterAttr& PathAttri() const { return *path_; }
  TZnHighlighterAttr& StringAttri() const { return *string_; }

  TZnHighlighterAttr* GetDefaultAttribute(int32_t index) const override;
  bool IsWordChar(char c) const override;
  std::string GetSampleSource() const override;
  std::string GetLanguageName() const override;
  std::string GetDefaultFilter() const override;

  bool GetEol() const override { return tokenKind_ == tkNull; }
  int32_t GetRange() const override { return range_; }
  std::string_view GetToken() const override;
  TZnHighlighterAttr* GetTokenAttribute() const override;
  int32_t GetTokenKind() const override { return tokenKind_; }
  int32_t GetTokenPos() const override { return static_cast<int32_t>(tokenStart_); }
  void Next() override;
  void SetLine(std::string_view text, int32_t lineNumber) override;
  void SetRange(int32_t range) override { range_ = range; }
  void ResetRange() override { range_ = rsUnknown; }

  // The keyword hash of a word (what the slots are indexed by).
  static int32_t KeyHash(std::string_view word);

 private:
  char At(size_t pos) const { return pos < line_.size() ? line_[pos] : '\0'; }
  bool AtEnd(size_t pos) const { return pos >= line_.size(); }
  // The end of the line or a line break at the scan position: true when it made a token.
  bool LineEndToken();
  void BlockCommentProc();
  void LineCommentProc();
  void StringProc();
  void PathProc();
  void IdentProc();

  TZnHighlighterAttr* comment_ = nullptr;     // owned by the base
  TZnHighlighterAttr* identifier_ = nullptr;  // owned by the base
  TZnHighlighterAttr* key_ = nullptr;         // owned by the base
  TZnHighlighterAttr* path_ = nullptr;        // owned by the base
  TZnHighlighterAttr* string_ = nullptr;      // owned by the base

  std::string line_;
  int32_t lineNumber_ = 0;
  size_t run_ = 0;
  size_t tokenStart_ = 0;
  int32_t tokenKind_ = tkNull;
  int32_t range_ = rsUnknown;
  size_t stringLen_ = 0;
};

}  // namespace zn
