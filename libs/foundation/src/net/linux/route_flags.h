#pragma once

#include <cstdint>

namespace net {

// The connectivity bits of the interfaces and routes now: an up, non-loopback interface with an
// address of a family gives that family's subnet bit; a default route of a family leaving through
// such an interface gives its internet bit.
uint32_t readConnectivityFlags();

}  // namespace net
