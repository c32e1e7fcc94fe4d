// The ZnL highlighter.
#include "script/editor/SynHighlighterZnL.h"

#include <array>

#include "controls/platform/Canvas.h"

namespace zn {
namespace {

// The identifier flag and the keyword-hash value of every character.
struct TCharTables {
  // Digits are not word characters, so "a1" scans as the identifier "a" and then "1" as a token of
  // its own.
  std::array<bool, 256> Ident{};
  std::array<int32_t, 256> Hash{};
  // The keyword of each slot, empty where none.
  std::array<std::string_view, kZnLKeySlots> Keys{};

  TCharTables() {
    for (int c = 0; c < 256; ++c) {
      const bool upper = c >= 'A' && c <= 'Z';
      const bool lower = c >= 'a' && c <= 'z';
      Ident[c] = upper || lower || c == '_';
      // Both cases give the same value ('A' is 65, so 65 - 64 = 1, the same as 'a'), which makes
      // the hash blind to case.
      if (upper) Hash[c] = c - 64;
      else if (lower) Hash[c] = c - 'a' + 1;
      else if (c == '_') Hash[c] = 31;
    }
    for (std::string_view key : {"if", "do", "break", "else", "func", "use", "then", "foreach",
                                 "while", "return", "continue"}) {
      // "if" lands in slot 9 + 6 = 15 and "continue" in 101, the highest. The sums all differ. A
      // new keyword must keep them so, or it overwrites another's slot, and must stay below
      // kZnLKeySlots, or it writes past the array.
      int32_t hash = 0;
      for (char c : key) hash += Hash[static_cast<uint8_t>(c)];
      Keys[hash] = key;
    }
  }
};

const TCharTables& Tables() {
  static const TCharTables tables;
  return tables;
}

// Where char is signed, bytes from 0x80 up are negative and would index before the start of the
// tables without this cast.
uint8_t Byte(char c) { return static_cast<uint8_t>(c); }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// The eight characters that end a line comment early.
constexpr std::string_view kLineCommentEnd = "/\\/\\/\\/\\";

// The highlighter is known to the program by its language name.
const bool kRegistered = [] {
  RegisterCodeHighlighter("ZnL Script", [] { return std::make_unique<TSynZnLSyn>(); });
  return true;
}();

}  // namespace

TSynZnLSyn::TSynZnLSyn() {
  (void)kRegistered;
  comment_ = &AddAttribute("Comment", 0x008000, 0);
  identifier_ = &AddAttribute("Identifier", kNoColor, 0);
  key_ = &AddAttribute("Reserved Word", 0xFF0000, 0);
  path_ = &AddAttribute("Path", 0xFF00FF, fsItalic);
  string_ = &AddAttribute("String", 0x0000FF, 0);
}

// Stops at the first non-word character, so "if(" hashes like "if", to 15; an empty word gives 0.
int32_t TSynZnLSyn::KeyHash(std::string_view word) {
  int32_t hash = 0;
  for (char c : word) {
    if (!Tables().Ident[Byte(c)]) break;
    hash += Tables().Hash[Byte(c)];
  }
  return hash;
}

// The index is a numbering of its own, not a tk* kind: the string attribute is 3 here, while
// tkString is 5.
TZnHighlighterAttr* TSynZnLSyn::GetDefaultAttribute(int32_t index) const {
  switch (index) {
    case 0: return comment_;
    case 1: return identifier_;
    case 2: return key_;
    case 3: return string_;
    default: return nullptr;
  }
}

bool TSynZnLSyn::IsWordChar(char c) const { return Tables().Ident[Byte(c)]; }

std::string TSynZnLSyn::GetSampleSource() const {
  return "Sample source for: \r\nSyntax Parser/Highlighter";
}

std::string TSynZnLSyn::GetLanguageName() const { return "ZnL Script"; }

std::string TSynZnLSyn::GetDefaultFilter() const { return "All files (*.*)|*.*"; }

// The view points into line_, so the next SetLine invalidates it. At the end of the line it is
// empty.
std::string_view TSynZnLSyn::GetToken() const {
  return std::string_view(line_).substr(tokenStart_, run_ - tokenStart_);
}

TZnHighlighterAttr* TSynZnLSyn::GetTokenAttribute() const {
  switch (tokenKind_) {
    case tkComment: return comment_;
    case tkIdentifier: return identifier_;
    case tkKey: return key_;
    case tkPath: return path_;
    case tkString: return string_;
    case tkUnknown: return identifier_;
    default: return nullptr;
  }
}

// Scans the first token at once, so it can be read without a call to Next. The range is not reset
// here: a carried range has to be set before this call.
void TSynZnLSyn::SetLine(std::string_view text, int32_t lineNumber) {
  line_.assign(text);
  lineNumber_ = lineNumber;
  run_ = 0;
  Next();
}

bool TSynZnLSyn::LineEndToken() {
  if (AtEnd(run_)) {
    tokenKind_ = tkNull;
    return true;
  }
  const char c = line_[run_];
  if (c == '\n') {
    tokenKind_ = tkUnknown;
    ++run_;
    return true;
  }
  // "\r\n" makes one token of two bytes, a lone "\r" a token of one.
  if (c == '\r') {
    tokenKind_ = tkUnknown;
    ++run_;
    if (At(run_) == '\n') ++run_;
    return true;
  }
  return false;
}

void TSynZnLSyn::Next() {
  tokenStart_ = run_;
  // A carried comment or path must be handled before the range reset below, or its text would be
  // scanned as ordinary code.
  if (range_ == rsBlockComment) {
    if (!LineEndToken()) BlockCommentProc();
    return;
  }
  if (range_ == rsPath) {
    if (!LineEndToken()) PathProc();
    return;
  }
  // The end of the line leaves the range as the last token left it, so a string or a line
  // comment that runs to the end shows in the line's range; the next line drops it.
  if (AtEnd(run_)) {
    tokenKind_ = tkNull;
    return;
  }
  range_ = rsUnknown;
  if (LineEndToken()) return;
  const char c = line_[run_];
  const char following = At(run_ + 1);
  if (c == '"') {
    StringProc();
  } else if (c == '(' && following == '*') {
    range_ = rsBlockComment;
    ++run_;  // the scan starts at the opener's "*", so "(*)" closes at once
    BlockCommentProc();
  } else if (c == '/' && following == '/') {
    LineCommentProc();
  } else if (c == '%' && following == '{') {
    range_ = rsPath;
    run_ += 2;
    PathProc();
  } else if (Tables().Ident[Byte(c)]) {
    IdentProc();
  } else if (c == '(' || c == '/' || c == '%') {
    // The first character of an opener that opened nothing, such as the "/" in "a/b".
    tokenKind_ = tkIdentifier;
    ++run_;
  } else {
    // One byte: the code page has no two-byte characters.
    tokenKind_ = tkUnknown;
    ++run_;
  }
}

// Entered with range_ already at rsBlockComment. Only a closing pair resets it, so an unclosed
// comment goes on into the next line. Comments do not nest: the first "*)" ends the token.
void TSynZnLSyn::BlockCommentProc() {
  tokenKind_ = tkComment;
  while (!AtEnd(run_)) {
    if (line_[run_] == '*' && At(run_ + 1) == ')') {
      run_ += 2;
      range_ = rsUnknown;
      return;
    }
    ++run_;
  }
}

void TSynZnLSyn::LineCommentProc() {
  range_ = rsLineComment;
  tokenKind_ = tkComment;
  ++run_;  // the test for the closing sequence starts at the second slash
  while (!AtEnd(run_)) {
    // Near the end of the line substr gives fewer than eight characters, which cannot match, so no
    // bounds test is needed.
    if (std::string_view(line_).substr(run_, kLineCommentEnd.size()) == kLineCommentEnd) {
      run_ += kLineCommentEnd.size();
      range_ = rsUnknown;
      return;
    }
    ++run_;
  }
}

void TSynZnLSyn::StringProc() {
  range_ = rsString;
  tokenKind_ = tkString;
  ++run_;
  while (!AtEnd(run_)) {
    // There are no escapes: a backslash does not keep the next quote from closing the string.
    if (line_[run_++] == '"') {
      range_ = rsUnknown;
      return;
    }
  }
}

void TSynZnLSyn::PathProc() {
  tokenKind_ = tkPath;
  while (!AtEnd(run_)) {
    if (line_[run_++] == '}') {
      range_ = rsUnknown;
      return;
    }
  }
}

void TSynZnLSyn::IdentProc() {
  const size_t start = run_;
  int32_t hash = 0;
  while (!AtEnd(run_) && Tables().Ident[Byte(line_[run_])]) hash += Tables().Hash[Byte(line_[run_++])];
  stringLen_ = run_ - start;
  tokenKind_ = tkIdentifier;
  // "returned" sums to 105 and has no slot, so it stays an identifier; the test also keeps the
  // lookup inside the array.
  if (hash >= kZnLKeySlots) return;
  const std::string_view key = Tables().Keys[hash];
  // "fi" shares slot 15 and the length of "if", so only the letter comparison below rejects it.
  // Equal lengths also keep key[i] in bounds.
  if (key.empty() || key.size() != stringLen_) return;
  for (size_t i = 0; i < stringLen_; ++i)
    if (Upper(line_[start + i]) != Upper(key[i])) return;
  tokenKind_ = tkKey;
}

}  // namespace zn
