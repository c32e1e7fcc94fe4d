// XML::LOAD_FROM_TEXT of a generated CP1251 document of about 10 MB that declares
// encoding="cp1251", against pugixml parsing the same document already in UTF-8 with the
// same options (declaration, comments, processing instructions; no white-space text),
// in one run. The unit adds the search for the declaration, the conversion to UTF-8 and
// the value to the parse; the goal is at most 2 x pugixml. Then, as information, a walk
// of the whole tree that reads every node's name and (where it has one) text through the
// unit's functions, against the same walk on pugixml's nodes.
//
// pugixml is timed both ways a user may call it: load_buffer (which copies the text) and
// load_buffer_inplace (as the unit parses its own converted buffer); the goal is taken
// against the faster. Every figure is the median of R runs (default 5) on the wall clock; freeing the
// documents is left out of both sides. The two walks must count the same nodes and text
// bytes, else the benchmark fails.
#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/EngineValues.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/library/FunctionUnitXML.h"
#include "script/values/ScriptTree.h"

namespace {

using namespace zn;

const char* const kProgram = "xml_bench";
constexpr std::size_t kDocumentSize = 10u << 20;
constexpr unsigned kOptions = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi;

[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
  std::exit(1);
}

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A catalogue of goods with Cyrillic names, attributes, a comment now and then and a
// processing instruction, in CP1251.
std::string MakeDocument(bool cp1251Declaration) {
  std::string text = cp1251Declaration ? "<?xml version=\"1.0\" encoding=\"cp1251\"?>\n" : "<?xml version=\"1.0\"?>\n";
  text += "<каталог версия=\"2\">\n"_cp;
  for (int n = 1; text.size() < kDocumentSize; ++n) {
    const std::string number = std::to_string(n);
    text += "  <товар код=\""_cp + number + "\" группа=\"молочные\">\n"_cp;
    text += "    <название>Молоко пастеризованное № "_cp + number + "</название>\n"_cp;
    text += "    <цена валюта=\"руб\">"_cp + std::to_string(40 + n % 60) + ",50</цена>\n"_cp;
    if (n % 10 == 0) text += "    <!-- проверено -->\n"_cp;
    if (n % 50 == 0) text += "    <?учёт партия?>\n"_cp;
    text += "  </товар>\n"_cp;
  }
  return text + "</каталог>\n"_cp;
}

struct TWalk {
  long nodes = 0;
  long textBytes = 0;
};

// The unit's function called with the arguments (each reference taken over).
class TUnit {
 public:
  TUnit() : context_(&unit_.GetContext()) {}
  TValue* Call(std::string_view function, std::initializer_list<std::pair<std::string_view, TValue*>> args) {
    TParams params;
    for (const auto& [name, value] : args) params.SetParam(name, value);
    TFunctionDecl* decl = FindFunctionDecl(unit_.GetContext(), function);
    if (decl == nullptr) Fail("no function " + std::string(function));
    return decl->Execute(context_, params);
  }

 private:
  TFuncUnitXML unit_;
  TContext context_;
};

TValue* Ref(TValue* value) {
  return TValue::AddRef(value);
}

TValue* Number(long double value) {
  return new TValueAtom(TAtomFloat::CreateValue(value));
}

TWalk WalkUnit(TUnit& unit, TValue* document) {
  TWalk walk;
  std::vector<TValueRef> pending;
  pending.emplace_back(Ref(document));
  while (!pending.empty()) {
    TValueRef node = std::move(pending.back());
    pending.pop_back();
    ++walk.nodes;
    TValueRef name(unit.Call("GET_NAME", {{"NODE", Ref(node.Get())}}));
    (void)name;
    TValueRef hasText(unit.Call("HAS_TEXT", {{"ELEM", Ref(node.Get())}}));
    if (ScriptValueBool(hasText.Get())) {
      TValueRef text(unit.Call("GET_TEXT", {{"ELEM", Ref(node.Get())}}));
      walk.textBytes += static_cast<long>(ScriptValueText(text.Get()).size());
    }
    TValueRef count(unit.Call("GET_CHILD_COUNT", {{"NODE", Ref(node.Get())}}));
    const long children = static_cast<long>(ScriptValueFloat(count.Get()));
    for (long i = children - 1; i >= 0; --i)
      pending.emplace_back(unit.Call("GET_CHILD", {{"NODE", Ref(node.Get())}, {"INDEX", Number(i)}}));
  }
  return walk;
}

// The same walk over pugixml's nodes: a text element is one whose only child is text or
// CDATA, or which has none; its text and a text node's are counted in CP1251.
TWalk WalkPugi(const pugi::xml_document& document) {
  TWalk walk;
  std::vector<pugi::xml_node> pending{document};
  while (!pending.empty()) {
    pugi::xml_node node = pending.back();
    pending.pop_back();
    ++walk.nodes;
    std::string name = node.name();
    (void)name;
    const pugi::xml_node first = node.first_child();
    if (node.type() == pugi::node_pcdata) {
      walk.textBytes += static_cast<long>(Utf8ToCp1251(node.value()).size());
    } else if (node.type() == pugi::node_element &&
               (!first || (!first.next_sibling() &&
                           (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata)))) {
      walk.textBytes += first ? static_cast<long>(Utf8ToCp1251(first.value()).size()) : 0;
    }
    std::vector<pugi::xml_node> children;
    for (pugi::xml_node child = first; child; child = child.next_sibling()) children.push_back(child);
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return walk;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  if (runs < 1 || runs > 100) Fail("runs: 1 to 100");
  InitializeFoundation();
  InitializeEngineValues();
  int status = 0;
  {
    const std::string cp1251 = MakeDocument(true);
    // What the unit hands to its parser: the declaration without the encoding, in UTF-8.
    const std::string utf8 = Cp1251ToUtf8(MakeDocument(false));
    TUnit unit;
    std::vector<double> unitTimes, pugiTimes, inPlaceTimes, unitWalks, pugiWalks;
    TWalk unitWalk, pugiWalk;
    for (int run = 0; run < runs; ++run) {
      TValue* text = new TValueAtom(TAtomString::CreateValue(cp1251));
      double start = Seconds();
      TValueRef document(unit.Call("LOAD_FROM_TEXT", {{"STR", text}}));
      unitTimes.push_back(Seconds() - start);
      start = Seconds();
      unitWalk = WalkUnit(unit, document.Get());
      unitWalks.push_back(Seconds() - start);

      pugi::xml_document parsed;
      start = Seconds();
      const pugi::xml_parse_result result = parsed.load_buffer(utf8.data(), utf8.size(), kOptions, pugi::encoding_utf8);
      pugiTimes.push_back(Seconds() - start);
      if (!result) Fail(std::string("pugixml: ") + result.description());
      start = Seconds();
      pugiWalk = WalkPugi(parsed);
      pugiWalks.push_back(Seconds() - start);

      // pugixml parsing in place, as the unit does, on a copy made outside the time.
      std::string copy = utf8;
      pugi::xml_document inPlace;
      start = Seconds();
      if (!inPlace.load_buffer_inplace(copy.data(), copy.size(), kOptions, pugi::encoding_utf8)) Fail("pugixml");
      inPlaceTimes.push_back(Seconds() - start);
    }
    if (unitWalk.nodes != pugiWalk.nodes || unitWalk.textBytes != pugiWalk.textBytes)
      Fail("the walks differ: " + std::to_string(unitWalk.nodes) + " / " + std::to_string(pugiWalk.nodes) +
           " nodes, " + std::to_string(unitWalk.textBytes) + " / " + std::to_string(pugiWalk.textBytes) +
           " text bytes");
    const double load = Median(unitTimes), pugiCopy = Median(pugiTimes), pugiInPlace = Median(inPlaceTimes);
    // The goal is taken against the faster of pugixml's two ways.
    const double pugiLoad = std::min(pugiCopy, pugiInPlace);
    const double walk = Median(unitWalks), pugiWalkTime = Median(pugiWalks);
    std::printf("document: %.1f MB in CP1251, %.1f MB in UTF-8, %ld nodes, %d runs (medians)\n",
                static_cast<double>(cp1251.size()) / (1 << 20), static_cast<double>(utf8.size()) / (1 << 20),
                unitWalk.nodes, runs);
    std::printf("load:  XML::LOAD_FROM_TEXT %8.1f ms   pugixml load_buffer %8.1f ms, in place %8.1f ms\n", load * 1e3,
                pugiCopy * 1e3, pugiInPlace * 1e3);
    std::printf("       ratio to the faster %.2f (goal at most 2)  %s\n", load / pugiLoad,
                load / pugiLoad <= 2 ? "ok" : "OVER");
    std::printf("walk:  unit's functions    %8.1f ms   pugixml %8.1f ms   ratio %.2f (information)\n", walk * 1e3,
                pugiWalkTime * 1e3, walk / pugiWalkTime);
    status = load / pugiLoad <= 2 ? 0 : 1;
  }
  FinalizeEngineValues();
  FinalizeFoundation();
  return status;
}
