/*
 * Keeps one process-wide table of property lists keyed by class, and converts set values between
 * bit masks and text. Registering replaces one class's list under the exclusive lock; a lookup
 * walks the parent chain and gathers pointers into the stored lists under the shared lock. Those
 * pointers outlive the lock, so they hold only until their class is registered again or
 * unregistered.
 */
#include "foundation/platform/PublishedProps.h"

#include <map>
#include <mutex>
#include <shared_mutex>

#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

struct TPropRegistry {
  std::shared_mutex lock;
  // Guarded by lock: the own properties by class; each list is kept behind a pointer so
  // that the infos handed out do not move when other classes register.
  std::map<const TClassInfo*, std::unique_ptr<std::vector<TPropInfo>>> own;
};

TPropRegistry& Registry() {
  static TPropRegistry registry;
  return registry;
}

}  // namespace

void RegisterPublishedProps(const TClassInfo& cls, std::vector<TPropInfo> props) {
  TPropRegistry& r = Registry();
  std::unique_lock guard(r.lock);
  r.own[&cls] = std::make_unique<std::vector<TPropInfo>>(std::move(props));
}

void UnregisterPublishedProps(const TClassInfo& cls) {
  TPropRegistry& r = Registry();
  std::unique_lock guard(r.lock);
  r.own.erase(&cls);
}

std::vector<const TPropInfo*> PublishedProps(const TClassInfo& cls) {
  std::vector<const TClassInfo*> chain;
  for (const TClassInfo* c = &cls; c != nullptr; c = c->Parent) chain.push_back(c);
  std::vector<const TPropInfo*> result;
  TPropRegistry& r = Registry();
  std::shared_lock guard(r.lock);
  // The chain was gathered from the class up to its root, so walking it backwards puts the root's
  // properties first. A class that registered nothing is passed over.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    auto found = r.own.find(*it);
    if (found == r.own.end()) continue;
    for (const TPropInfo& p : *found->second) result.push_back(&p);
  }
  return result;
}

std::string SetToText(const TPropInfo& prop, uint32_t mask) {
  std::string text;
  // Bits without an element name are dropped: with the elements a, b, c the mask 5 gives "a,c",
  // and so does 13.
  for (std::size_t i = 0; i < prop.Elements.size() && i < 32; ++i) {
    if ((mask & (1u << i)) == 0) continue;
    if (!text.empty()) text += ',';
    text += prop.Elements[i];
  }
  return text;
}

uint32_t TextToSet(const TPropInfo& prop, std::string_view text) {
  std::string body = Trim(text);
  std::string_view rest = body;
  if (!rest.empty() && rest.front() == '[') rest.remove_prefix(1);
  if (!rest.empty() && rest.back() == ']') rest.remove_suffix(1);
  uint32_t mask = 0;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string name = Trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    // Empty pieces are skipped, so "[]" gives 0 and "[a,,c]" gives 1 | 4 = 5. Names are compared
    // exactly, case included.
    if (name.empty()) continue;
    std::size_t i = 0;
    while (i < prop.Elements.size() && prop.Elements[i] != name) ++i;
    if (i >= prop.Elements.size() || i >= 32)
      throw EConvertError("Invalid property element: " + name);
    mask |= 1u << i;
  }
  return mask;
}

}  // namespace zn
