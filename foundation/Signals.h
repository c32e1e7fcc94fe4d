// Per-thread slots of the data layer.
//
// Each thread has its own slots; all start as nil. The foundation knows the objects in
// them only by name: the data engine defines and fills them.
//
// The three work counters of the data engine ("детализация" with step 100, "итераций
// детализации" and "итераций A+" with step 1000) are made at program start for the
// starting thread only; other threads keep nil, which the counters accept and ignore.
#pragma once

namespace zn {

namespace dataengine {
class TCounter;
}

extern thread_local dataengine::TCounter* DetailCounter;
extern thread_local dataengine::TCounter* DetailIterCounter;
extern thread_local dataengine::TCounter* APlusIterCounter;

}  // namespace zn
