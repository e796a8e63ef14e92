#pragma once

#include <cstdint>

#include "foundation/utils/uuid.h"

namespace lby {

class LobbyInfo;
struct PortalDevice;
struct PortalGroup;

// The site records of a cloud account: a device of its own is a site keyed by its MAC, cameras
// join the site of their group. Fills at most max records and counts the sites beyond in
// dropped; a camera without a group UUID belongs to no site. A device of its own gets its site
// UUID. Returns the records written.
uint32_t buildPortalSites(PortalDevice* devices, uint32_t deviceCount, const PortalGroup* groups,
                          uint32_t groupCount, const sys::UUID& accountId, LobbyInfo* sites,
                          uint32_t max, uint32_t* dropped);

}  // namespace lby
