// A count of the bytes that the test program holds through operator new, for tests that
// show how much memory an operation takes at most. The whole program's operator new and
// delete go through the counter (CountingHeap.cpp); blocks taken with malloc directly
// are not counted.
#pragma once

#include <cstdint>

namespace zn::test {

// Bytes taken through operator new and not yet given back, in the whole process.
int64_t HeapInUse();
// Starts a new measurement: the peak becomes the bytes in use now.
void HeapResetPeak();
// The most bytes in use at one time since the last HeapResetPeak.
int64_t HeapPeak();

}  // namespace zn::test
