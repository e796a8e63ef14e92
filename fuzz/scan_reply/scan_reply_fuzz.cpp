/*
 * Parses the input as one scan reply into a record that is discarded.
 */
#include <cstddef>
#include <cstdint>

#include "video/configuration/device_discovery_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cfg::DiscoveredDevice record;
  cfg::parseScanReply(data, size, record);
  return 0;
}
