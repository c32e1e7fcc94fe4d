/*
 * Shares one process-wide pointer between threads through an atomic, without locks.
 */
#include "objectmodel/declarations/omImageSource.h"

#include <atomic>

namespace zn {

namespace {
std::atomic<TImageSource*> gImageSource{nullptr};
}  // namespace

void SetImageSource(TImageSource* source) {
  gImageSource.store(source);
}

TImageSource* ImageSource() {
  // Loading the pointer does not extend the source's lifetime.
  return gImageSource.load();
}

}  // namespace zn
