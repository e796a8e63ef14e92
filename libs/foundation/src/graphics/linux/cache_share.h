#pragma once

#include <cstdint>

namespace rhi::kernels {

// One processor's share of the last-level cache: its size over the processors that share it, as
// the kernel reports them for processor 0; 0 when it reports none. Read once, thread safe.
uint64_t lastLevelCacheShare();

}  // namespace rhi::kernels
