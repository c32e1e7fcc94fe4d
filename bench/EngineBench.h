// The transaction engine's figures, printed by zn_store_bench after the store's own: read
// and modify transactions per second over the standard store with 1, 4 and 8 threads,
// each thread on its own session context.
#pragma once

#include <cstdint>
#include <string>

namespace zn::bench {

// Runs in a fresh store under folder (which must exist) and prints the figures; every
// thread count runs perThread transactions per thread of each kind after a short
// warm-up. The engine's layers must be started.
void PrintEngineFigures(const std::string& folder, int32_t perThread);

}  // namespace zn::bench
