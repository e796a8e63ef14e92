#pragma once

#include <cstdint>

// The row index "no row" of table views.
constexpr uint64_t kInvalidTableIndex = ~uint64_t{0};
