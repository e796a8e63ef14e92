#pragma once

#include <atomic>
#include <cstdint>

namespace video::deencap {

// Reports a condition that a stream broke. A hostile stream can break one on every packet, so
// each call site reports its first few and then one in a thousand.
void reportDiagnostic(std::atomic<uint32_t>& count, const char* condition, const char* message);

}  // namespace video::deencap
