// The XML unit of the scripts: outside bytes loaded as a document with LOAD_FROM_TEXT
// and walked with every function of the unit, as a script would: the name, the text and
// the attributes (by index and by name) of every node, each child by index and by name,
// and the indexes just outside the lists, which must be refused. The walk keeps its own
// stack (a document may nest deeply) and stops after a bounded number of nodes, so that
// its time follows the input's size. A text that is no document is a refusal; a crash, a
// sanitizer report or a leak is a finding.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/ModelSupport.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/library/FunctionUnitXML.h"
#include "script/values/ScriptTree.h"

using namespace zn;

namespace {

constexpr int kMaxNodes = 20000;

TFuncUnitXML* gUnit = nullptr;

TValue* Text(std::string_view text) {
  return new TValueAtom(TAtomString::CreateValue(text));
}

TValue* Number(long double value) {
  return new TValueAtom(TAtomFloat::CreateValue(value));
}

// The unit's function called with the arguments (each reference taken over); the result,
// or nil when the call refused.
TValueRef Call(std::string_view function, std::initializer_list<std::pair<std::string_view, TValue*>> args,
               bool& refused) {
  TContext& unit = gUnit->GetContext();
  TParams params;
  for (const auto& [name, value] : args) params.SetParam(name, value);
  TFunctionDecl* decl = FindFunctionDecl(unit, function);
  fuzz::Expect(decl != nullptr, "every function of the unit is registered");
  TContext context(&unit);
  TValueRef result;
  refused = !fuzz::Try([&] { result.Reset(decl->Execute(context, params)); });
  return result;
}

TValueRef Call(std::string_view function, std::initializer_list<std::pair<std::string_view, TValue*>> args) {
  bool refused = false;
  return Call(function, args, refused);
}

std::string AsText(const TValueRef& value) {
  return ScriptValueText(value.Get());
}

long double AsNumber(const TValueRef& value) {
  return ScriptValueFloat(value.Get());
}

// Whether a name read back can be looked up again: names that leave the document in
// CP1251 come back exactly only when they are plain ASCII ("?" stands for a character
// that CP1251 lacks).
bool ComesBack(std::string_view name) {
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x80 || c == '?') return false;
  return true;
}

TValue* Ref(const TValueRef& value) {
  return TValue::AddRef(value.Get());
}

// One node: its own functions, then its children pushed for the walk.
void Visit(const TValueRef& node, std::vector<TValueRef>& pending) {
  (void)AsText(Call("GET_NAME", {{"NODE", Ref(node)}}));
  const bool element = ScriptValueBool(Call("IS_NODE", {{"ELEM", Ref(node)}}).Get());
  const bool hasText = ScriptValueBool(Call("HAS_TEXT", {{"ELEM", Ref(node)}}).Get());
  bool refused = false;
  (void)Call("GET_TEXT", {{"ELEM", Ref(node)}}, refused);
  fuzz::Expect(!hasText || !refused, "a node with text gives it");

  const long double attrs = AsNumber(Call("GET_ATTR_COUNT", {{"NODE", Ref(node)}}));
  for (long double i = 0; i < attrs; ++i) {
    const std::string name = AsText(Call("GET_ATTR_NAME", {{"NODE", Ref(node)}, {"INDEX", Number(i)}}));
    const std::string value = AsText(Call("GET_ATTR_VALUE", {{"NODE", Ref(node)}, {"INDEX", Number(i)}}));
    TValueRef byName = Call("GET_ATTR_BY_NAME", {{"NODE", Ref(node)}, {"NAME", Text(name)}});
    fuzz::Expect(byName.Get() != nullptr || !ComesBack(name), "an attribute is found by its name");
    (void)value;
  }
  (void)Call("GET_ATTR_NAME", {{"NODE", Ref(node)}, {"INDEX", Number(attrs)}}, refused);
  fuzz::Expect(refused, "an attribute index past the end is refused");

  const long double children = AsNumber(Call("GET_CHILD_COUNT", {{"NODE", Ref(node)}}));
  fuzz::Expect(element || children == 0 || AsText(Call("GET_NAME", {{"NODE", Ref(node)}})) == "#document",
               "only elements and the document have children");
  for (long double i = 0; i < children; ++i) {
    TValueRef child = Call("GET_CHILD", {{"NODE", Ref(node)}, {"INDEX", Number(i)}});
    fuzz::Expect(child.Get() != nullptr, "every child is given by its index");
    const std::string name = AsText(Call("GET_NAME", {{"NODE", Ref(child)}}));
    fuzz::Expect(Call("GET_CHILD_BY_NAME", {{"NODE", Ref(node)}, {"NAME", Text(name)}}).Get() != nullptr ||
                     !ComesBack(name),
                 "a child is found by its name");
    pending.push_back(std::move(child));
  }
  (void)Call("GET_CHILD", {{"NODE", Ref(node)}, {"INDEX", Number(-1)}}, refused);
  fuzz::Expect(refused, "a negative child index is refused");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartModel();
  gUnit = new TFuncUnitXML();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TCellBalance balance;
  bool refused = false;
  std::vector<TValueRef> pending;
  {
    TValueRef document = Call("LOAD_FROM_TEXT", {{"STR", Text(fuzz::TextOf(data, size))}}, refused);
    if (refused) return 0;
    fuzz::Expect(document.Get() != nullptr, "a loaded text gives its document");
    (void)document->GetInfo();
    pending.push_back(std::move(document));
  }
  // The document value is dropped first: the nodes keep the tree alive.
  for (int visited = 0; !pending.empty() && visited < kMaxNodes; ++visited) {
    TValueRef node = std::move(pending.back());
    pending.pop_back();
    Visit(node, pending);
  }
  return 0;
}
