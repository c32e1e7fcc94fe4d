// What the script tests share: a root context with the SYSTEM unit (set up once by the
// tests' main), running a text in a child of the root, and the text form of a tree with
// "SYSTEM::" left out.
#pragma once

#include <string>
#include <string_view>

#include "foundation/platform/Cp1251.h"
#include "script/FuncParser.h"
#include "script/values/ScriptRun.h"
#include "script/values/ScriptTree.h"

namespace zn::test {

// The tree's info text without the SYSTEM qualifier.
inline std::string TreeText(const TValue* tree) {
  std::string text = ValueInfoText(tree);
  for (std::size_t at; (at = text.find("SYSTEM::")) != std::string::npos;) text.erase(at, 8);
  return text;
}

// The one statement of a parsed text's block, as text.
std::string ParsedStatement(std::string_view text);
// Parses in a child of the context (the root by default) and runs in another child;
// the result as a new reference.
TValue* RunText(std::string_view text, TContext* parent = nullptr);
// The text form of the run's result ("<nil>" for nil).
std::string RunToText(std::string_view text, TContext* parent = nullptr);

}  // namespace zn::test
