/*
 * Answers callers with false and one shared constant table of null pointers.
 */
#include "foundation/MMBinding.h"

namespace zn {

namespace {

const TMMEntryPoints kNoEntryPoints{};

}  // namespace

bool MMLibraryLoaded() {
  return false;
}

const TMMEntryPoints& MMEntryPoints() {
  return kNoEntryPoints;
}

}  // namespace zn
