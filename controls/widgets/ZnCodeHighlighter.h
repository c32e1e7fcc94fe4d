// The highlighter that a code editor (ZnCodeEdit.h) paints its lines with.
//
// A highlighter is a line tokeniser with a carried range state. The editor hands it one
// line at a time (SetLine) after setting the range that the previous line left
// (SetRange; ResetRange before the first line), then reads tokens one after the other:
// the token's text, position, kind and attribute, and Next, until GetEol. GetRange after
// the last token is the range the next line starts from. A highlighter only colours: it
// knows nothing of the editor, and the editor knows nothing of its language.
//
// The attributes are owned by the highlighter, listed in the order it registered them.
// A colour of kNoColor means the editor's own colour.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/platform/Colors.h"

namespace zn {

// The colour that leaves the editor's own in place.
inline constexpr TColor kNoColor = 0x1FFFFFFF;

struct TZnHighlighterAttr {
  std::string Name;
  TColor Foreground = kNoColor;
  TColor Background = kNoColor;
  uint8_t Style = 0;  // font style bits (fsBold, fsItalic, ...)
};

class TZnCodeHighlighter {
 public:
  virtual ~TZnCodeHighlighter() = default;

  size_t AttributeCount() const { return attributes_.size(); }
  TZnHighlighterAttr& Attribute(size_t index) const { return *attributes_.at(index); }

  // --- What the editor asks of the language ---
  // The attribute of a standard index (comment, identifier, keyword, string, ...); nil
  // for an index the language does not have.
  virtual TZnHighlighterAttr* GetDefaultAttribute(int32_t index) const = 0;
  // The characters words are made of (whole-word search, word at the caret).
  virtual bool IsWordChar(char c) const = 0;
  virtual std::string GetSampleSource() const = 0;
  virtual std::string GetLanguageName() const = 0;
  // The file filter of open dialogs; a highlighter keeps its own only when it differs.
  virtual std::string GetDefaultFilter() const = 0;
  std::string Filter() const { return filter_.empty() ? GetDefaultFilter() : filter_; }
  void SetFilter(const std::string& filter) { filter_ = filter == GetDefaultFilter() ? std::string() : filter; }
  bool IsFilterStored() const { return !filter_.empty(); }

  // --- The tokeniser ---
  virtual bool GetEol() const = 0;
  virtual int32_t GetRange() const = 0;
  virtual std::string_view GetToken() const = 0;
  // Nil for a token painted in the editor's own colours.
  virtual TZnHighlighterAttr* GetTokenAttribute() const = 0;
  virtual int32_t GetTokenKind() const = 0;
  // The token's first character, 0-based within the line.
  virtual int32_t GetTokenPos() const = 0;
  virtual void Next() = 0;
  // Takes a copy of the line (no line break in it) and scans its first token.
  virtual void SetLine(std::string_view text, int32_t lineNumber) = 0;
  virtual void SetRange(int32_t range) = 0;
  virtual void ResetRange() = 0;

 protected:
  TZnHighlighterAttr& AddAttribute(std::string name, TColor foreground, uint8_t style) {
    auto attr = std::make_unique<TZnHighlighterAttr>();
    attr->Name = std::move(name);
    attr->Foreground = foreground;
    attr->Style = style;
    attributes_.push_back(std::move(attr));
    return *attributes_.back();
  }

 private:
  std::vector<std::unique_ptr<TZnHighlighterAttr>> attributes_;
  std::string filter_;
};

// The highlighters known to the program, by language name, in the order registered.
using THighlighterFactory = std::function<std::unique_ptr<TZnCodeHighlighter>()>;
// A second registration of a name replaces the first.
void RegisterCodeHighlighter(const std::string& languageName, THighlighterFactory factory);
std::vector<std::string> CodeHighlighterNames();
// Nil for a name not registered.
std::unique_ptr<TZnCodeHighlighter> CreateCodeHighlighter(const std::string& languageName);

}  // namespace zn
