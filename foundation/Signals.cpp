#include "foundation/Signals.h"

namespace zn {

thread_local dataengine::TCounter* DetailCounter = nullptr;
thread_local dataengine::TCounter* DetailIterCounter = nullptr;
thread_local dataengine::TCounter* APlusIterCounter = nullptr;

}  // namespace zn
