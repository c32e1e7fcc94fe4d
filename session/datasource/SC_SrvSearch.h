// The search of a server list source by attribute value (command 13, and the exact form
// the reference choice uses): the text becomes a value of the attribute, and the list
// the list link reaches is searched either by walking every element (a text with "*", or
// no sorted variant of the list by that attribute) or by locating the value in the list
// sorted by it.
//
// A string value matches a text that it begins with, ignoring letter case ("*" stands for
// any characters); any other value matches an equal one. The walk and the lookup read
// inside the caller's read scope and change nothing but the list cursor.
#pragma once

#include <functional>
#include <memory>

#include "objectmodel/access/omAddrs.h"

namespace zn {

class TAtomValue;
class TAttr;
class TOMGlobal;

// What a search looks for and where.
struct TSearchRequest {
  // The check an element's object must pass; empty: none.
  std::function<bool(const TOMDObjAddr&)> FilterCheck;
  // The owner of the list (not owned).
  const TOMDObjAddr* MasterObject = nullptr;
  const TOMAttrAddr* ListAttr = nullptr;
  const TOMAttrAddr* SearchAttr = nullptr;
  std::unique_ptr<TAtomValue> SearchValue;
  // Nil when the sorting has no filter key.
  const TOMAttrAddr* FilterKeyAttr = nullptr;
  bool ExactMode = false;
  // Set by the search: the element found equals the search value (exact mode only).
  bool ExactFound = false;
  // The access object the addresses are resolved in (not owned).
  TOMGlobal* Global = nullptr;
};

// True for a string atom whose text holds "*".
bool HasWildcard(const TAtomValue* value);

// The element's object found, or nil.
std::unique_ptr<TOMDObjAddr> SearchList(TSearchRequest& request);
std::unique_ptr<TOMDObjAddr> SearchLinear(TSearchRequest& request);
std::unique_ptr<TOMDObjAddr> SearchKeyed(TSearchRequest& request);

}  // namespace zn
