// The query side of the recording logging library (libznlogrec.so), looked up by the
// tests with dlsym beside the three logging entry points, which it records.
#pragma once

#include <cstdint>

extern "C" {
// RecReset(initResult): forgets every call; LogInitialize answers initResult from now on.
using TRecResetFn = void (*)(int32_t initResult);
// RecInitCalls, RecShutdownCalls, RecWriteCount.
using TRecCountFn = int32_t (*)();
// RecLastInit: copies the texts of the last LogInitialize and answers its flags (-1: none).
using TRecLastInitFn = int32_t (*)(char* file, int32_t fileSize, char* collector,
                                   int32_t collectorSize);
// RecWriteAt: copies the channel and line of write i and answers its level (-1: none).
using TRecWriteAtFn = int32_t (*)(int32_t i, char* channel, int32_t channelSize, char* line,
                                  int32_t lineSize);
}
