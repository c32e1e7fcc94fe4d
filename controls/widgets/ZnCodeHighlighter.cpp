// The list of registered highlighters.
#include "controls/widgets/ZnCodeHighlighter.h"

#include <utility>

namespace zn {
namespace {

struct TRegisteredHighlighter {
  std::string Name;
  THighlighterFactory Factory;
};

std::vector<TRegisteredHighlighter>& Registry() {
  // A function-local static is built on first use, so a registration made from another file's
  // static initialiser finds a constructed list.
  static std::vector<TRegisteredHighlighter> registry;
  return registry;
}

}  // namespace

void RegisterCodeHighlighter(const std::string& languageName, THighlighterFactory factory) {
  for (TRegisteredHighlighter& entry : Registry())
    if (entry.Name == languageName) {
      // Replacing the factory in place keeps the name at the position where it was first
      // registered.
      entry.Factory = std::move(factory);
      return;
    }
  Registry().push_back(TRegisteredHighlighter{languageName, std::move(factory)});
}

std::vector<std::string> CodeHighlighterNames() {
  std::vector<std::string> names;
  for (const TRegisteredHighlighter& entry : Registry()) names.push_back(entry.Name);
  return names;
}

std::unique_ptr<TZnCodeHighlighter> CreateCodeHighlighter(const std::string& languageName) {
  // An entry whose factory is an empty std::function gives nil, although CodeHighlighterNames
  // still lists it.
  for (const TRegisteredHighlighter& entry : Registry())
    if (entry.Name == languageName && entry.Factory) return entry.Factory();
  return nullptr;
}

}  // namespace zn
