// The metadata applied while the server runs: when the metadata folder holds the file
// "MetaFly.xml", every engine's connection is closed (consoles stay), the file's metadata
// is applied under the request lock held exclusive and the file renamed; the engines log
// in again on their side and see the new metadata. Log channel "MetaAutoByFly".
//
// The main window's tick runs the step; without windows znhost runs it on a main-loop
// timer of kMetaFlyIntervalMs. Main thread only.
#pragma once

#include <cstdint>

namespace zn {

inline constexpr uint32_t kMetaFlyIntervalMs = 1000;

// Nothing when the starter's data layer is not up or the file is not there; answers
// whether the file was applied. A failing application raises (the threads stay stopped).
bool RunMetadataOnTheFly();

}  // namespace zn
