/*
 * Runs buildPortalSites over small arrays of portal devices and groups and checks the site records
 * that come out. A device of type PDT_Site gets a record of its own, while cameras with the same
 * group id share one; the records follow the order in which the devices first call for them.
 * Records beyond the given room are left out and counted.
 */
#include "video/lobby/lobby_farlink_sites.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>

#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/portal_device.h"
#include "video/lobby/portal_group.h"

namespace {

sys::UUID uuid(uint8_t last) {
  sys::UUID id{};
  // Byte 0 is set so that the id cannot be the zero UUID, which counts as no group.
  id.bytes[0] = 0x10;
  id.bytes[15] = last;
  return id;
}

lby::PortalDevice device(uint8_t macLast, uint32_t type, bool connected, const sys::UUID& site,
                         double longitude = DBL_MAX, double latitude = DBL_MAX) {
  lby::PortalDevice d;
  d.init();
  const uint8_t mac[6] = {0, 0x11, 0x22, 0x33, 0x44, macLast};
  std::memcpy(d.mac, mac, 6);
  d.type = type;
  d.connected = connected;
  d.siteId = site;
  // DBL_MAX, the default of both parameters, marks an unknown location.
  d.longitude = longitude;
  d.latitude = latitude;
  lby::copyText(d.name, lby::PORTAL_NAME_UNITS, type == lby::PDT_Site ? u"Recorder" : u"Cam");
  return d;
}

TEST(FarlinkSites, DevicesAndGroupsBecomeSiteRecords) {
  lby::PortalGroup groups[1];
  groups[0].init();
  groups[0].id = uuid(1);
  lby::copyText(groups[0].name, lby::PORTAL_NAME_UNITS, u"North");
  groups[0].longitude = 1.5;
  groups[0].latitude = 2.5;
  lby::PortalDevice devices[] = {
      device(1, lby::PDT_Site, false, uuid(9), 4, 5),
      // Two cameras of one group, the second connected: the site is available.
      device(2, lby::PDT_Camera, false, uuid(1)),
      device(3, lby::PDT_Camera, true, uuid(1)),
      // A group the group list does not name.
      device(4, lby::PDT_Camera, true, uuid(2), 7, 8),
      // No group UUID: no site.
      device(5, lby::PDT_Camera, true, sys::UUID{}),
  };
  const sys::UUID account = uuid(0x77);
  lby::LobbyInfo sites[4];
  // Starts at 9 so that the 0 expected below has to come from the call.
  uint32_t dropped = 9;
  ASSERT_EQ(lby::buildPortalSites(devices, 5, groups, 1, account, sites, 4, &dropped), 3u);
  EXPECT_EQ(dropped, 0u);

  const lby::LobbyInfo& own = sites[0];
  // The id is derived from the MAC and replaces the uuid(9) the device came with, in the devices
  // array too.
  EXPECT_EQ(own.siteId, lby::DeviceKey(devices[0].mac, lby::LOBBY_TYPE_CLOUD_ACCOUNT).id);
  EXPECT_EQ(devices[0].siteId, own.siteId);
  EXPECT_EQ(own.status, 1u);
  EXPECT_EQ(own.remoteAccess.presetZone, lby::LZ_Internet);
  EXPECT_EQ(std::u16string(own.label), u"Recorder");
  EXPECT_DOUBLE_EQ(own.longitude, 4);

  const lby::LobbyInfo& grouped = sites[1];
  EXPECT_EQ(grouped.siteId, uuid(1));
  // Status 0 is available and 1 is not. The record carries the MAC of the first camera although
  // the second one is the one connected.
  EXPECT_EQ(grouped.status, 0u);
  EXPECT_EQ(grouped.remoteAccess.presetZone, lby::LZ_None);
  EXPECT_EQ(std::u16string(grouped.label), u"North");
  EXPECT_DOUBLE_EQ(grouped.latitude, 2.5);
  EXPECT_EQ(grouped.remoteAccess.mac[5], 2);

  const lby::LobbyInfo& ungrouped = sites[2];
  // Without a group entry the label is a fixed text and the location comes from the camera.
  EXPECT_EQ(std::u16string(ungrouped.label), u"Farlink");
  EXPECT_DOUBLE_EQ(ungrouped.longitude, 7);

  for (const lby::LobbyInfo& site : {own, grouped, ungrouped}) {
    EXPECT_EQ(site.accountId, account);
    EXPECT_EQ(site.type, lby::LOBBY_TYPE_CLOUD_ACCOUNT);
    EXPECT_EQ(site.hasRemoteAccess, 1);
    EXPECT_EQ(site.remoteAccess.useHttps, 1);
  }
}

TEST(FarlinkSites, ACameraGivesItsLocationToAGroupWithoutOneAndSitesBeyondTheLimitAreCounted) {
  lby::PortalDevice devices[] = {
      device(1, lby::PDT_Camera, false, uuid(1)),
      device(2, lby::PDT_Camera, false, uuid(1), 3, 4),
      device(3, lby::PDT_Site, true, sys::UUID{}),
      device(4, lby::PDT_Site, true, sys::UUID{}),
  };
  // The camera group and the first recorder fill both places; the second recorder is the one
  // dropped.
  lby::LobbyInfo sites[2];
  uint32_t dropped = 0;
  ASSERT_EQ(lby::buildPortalSites(devices, 4, nullptr, 0, uuid(0x77), sites, 2, &dropped), 2u);
  EXPECT_EQ(dropped, 1u);
  EXPECT_EQ(sites[0].status, 1u);
  // The first camera has no location, so the second one's is used.
  EXPECT_DOUBLE_EQ(sites[0].longitude, 3);
  EXPECT_DOUBLE_EQ(sites[0].latitude, 4);
  EXPECT_EQ(sites[1].status, 0u);
}

}  // namespace
