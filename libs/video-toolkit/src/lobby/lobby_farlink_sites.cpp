/*
 * Turns the devices of a portal account into a list of sites. A device of type site becomes a site
 * of its own, keyed by its MAC; cameras are gathered into one site per site id, labelled from the
 * matching group. Sites are appended in the order of the devices, so the camera that creates a
 * site supplies its MAC. A group that no camera refers to produces no site.
 */
#include "video/lobby/lobby_farlink_sites.h"

#include <cstring>

#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/portal_device.h"
#include "video/lobby/portal_group.h"

namespace lby {

namespace {

LobbyInfo* findSite(LobbyInfo* sites, uint32_t count, const sys::UUID& id) {
  for (uint32_t i = 0; i < count; ++i) {
    if (sites[i].siteId == id) return &sites[i];
  }
  return nullptr;
}

const PortalGroup* findGroup(const PortalGroup* groups, uint32_t count, const sys::UUID& id) {
  for (uint32_t i = 0; i < count; ++i) {
    if (groups[i].id == id) return &groups[i];
  }
  return nullptr;
}

void initSite(LobbyInfo* site, const sys::UUID& id, const sys::UUID& accountId,
              const PortalDevice& device, uint32_t zone) {
  *site = LobbyInfo();
  site->siteId = id;
  site->accountId = accountId;
  site->type = LOBBY_TYPE_CLOUD_ACCOUNT;
  site->hasRemoteAccess = 1;
  site->status = device.connected ? 0 : 1;
  site->remoteAccess.presetZone = zone;
  site->remoteAccess.useHttps = 1;
  std::memcpy(site->remoteAccess.mac, device.mac, 6);
}

}  // namespace

uint32_t buildPortalSites(PortalDevice* devices, uint32_t deviceCount, const PortalGroup* groups,
                          uint32_t groupCount, const sys::UUID& accountId, LobbyInfo* sites,
                          uint32_t max, uint32_t* dropped) {
  uint32_t count = 0;
  *dropped = 0;
  for (uint32_t i = 0; i < deviceCount; ++i) {
    PortalDevice& device = devices[i];
    if (device.type == PDT_Site) {
      // The key is written back into the caller's array, which is why devices is not const.
      device.siteId = DeviceKey(device.mac, LOBBY_TYPE_CLOUD_ACCOUNT).id;
      // A MAC listed twice keeps its first site and is not counted as dropped.
      if (findSite(sites, count, device.siteId)) continue;
      if (count == max) {
        ++*dropped;
        continue;
      }
      LobbyInfo* site = &sites[count++];
      initSite(site, device.siteId, accountId, device, LZ_Internet);
      site->setLabel(device.name);
      site->longitude = device.longitude;
      site->latitude = device.latitude;
      continue;
    }
    if (!sys::isValidUUID(device.siteId)) continue;
    if (LobbyInfo* site = findSite(sites, count, device.siteId)) {
      // One connected camera is enough to mark the whole site connected; a later unconnected one
      // does not undo it.
      if (device.connected) site->status = 0;
      // A location that is already valid, such as the group's, wins over a later camera's.
      if (!site->hasValidLocation()) {
        site->longitude = device.longitude;
        site->latitude = device.latitude;
      }
      continue;
    }
    if (count == max) {
      // Counts devices, not sites: three cameras of one site that found no room add 3.
      ++*dropped;
      continue;
    }
    LobbyInfo* site = &sites[count++];
    initSite(site, device.siteId, accountId, device, LZ_None);
    if (const PortalGroup* group = findGroup(groups, groupCount, device.siteId)) {
      site->setLabel(group->name);
      site->longitude = group->longitude;
      site->latitude = group->latitude;
    } else {
      site->setLabel(u"Farlink");
      site->longitude = device.longitude;
      site->latitude = device.latitude;
    }
  }
  return count;
}

}  // namespace lby
