// The script parser: a text of outside bytes parsed in a child of the root context,
// which holds only the SYSTEM unit; parsing it again gives the same tree. A tree that
// parses is run in another child when its run is bounded by its form: no loop, no
// function of the script's own (which could call itself without end), no text run or
// unit used from a string or a file, and at most eight concatenations, the only
// operator whose result can outgrow its operands many times over. An error of the
// script is a refusal; a crash, a sanitizer report or a leak is a finding.
#include <array>
#include <string>
#include <string_view>

#include "fuzz/ModelSupport.h"
#include "script/FuncParser.h"
#include "script/values/ScriptRun.h"
#include "script/values/ScriptTree.h"
#include "script/values/ScriptValues.h"

using namespace zn;

namespace {

// The calls that make a run unbounded, as the tree's text names them.
constexpr std::array<std::string_view, 6> kUnbounded = {"__WHILE(",    "__FOREACH(",   "NEWFUNC(",
                                                        "SCRIPTEXEC(", "USEFILEUNIT(", "__USE("};
constexpr int kMaxConcatenations = 8;

int Occurrences(std::string_view text, std::string_view what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + what.size()))
    ++count;
  return count;
}

bool RunIsBounded(std::string_view tree) {
  for (std::string_view call : kUnbounded)
    if (tree.find(call) != std::string_view::npos) return false;
  return Occurrences(tree, "ADD(") <= kMaxConcatenations;
}

// The tree of the text parsed in a child of the root, and its info text; false when the
// text does not parse.
bool Parse(std::string_view text, TValueRef& tree, std::string& info) {
  TContext parse(GetRootContext());
  if (!fuzz::Try([&] { tree.Reset(ParseScriptText(parse, text)); })) return false;
  fuzz::Expect(tree.Get() != nullptr, "a text that parses gives a tree");
  info = ValueInfoText(tree.Get());
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartModel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TCellBalance balance;
  const std::string_view text = fuzz::TextOf(data, size);
  TValueRef tree;
  std::string info;
  if (!Parse(text, tree, info)) return 0;
  TValueRef again;
  std::string infoAgain;
  fuzz::Expect(Parse(text, again, infoAgain), "a text that parsed parses again");
  fuzz::Expect(info == infoAgain, "a text parses to the same tree every time");
  if (!RunIsBounded(info)) return 0;
  TContext run(GetRootContext());
  fuzz::Try([&] {
    TValueRef result(RunScriptValue(run, *tree.Get(), text));
    (void)ValueInfoText(result.Get());
  });
  return 0;
}
