/*
 * Copies a site's stored device entry into a configuration record, so that the pages can edit and
 * verify a known device in the same form as a new one. The address bytes are packed into one
 * number, and the texts are written within the size of the record's fields.
 */
#include "app/devicetree/configuration/config_device_record.h"

#include <cstring>
#include <string>

#include "app/devicetree/configuration/config_record_text.h"
#include "video/configuration/config_data.h"
#include "video/lobby/lobby_entries.h"

namespace configrecord {

namespace {

std::u16string nameOf(const lby::LobbyDeviceEntry& entry) {
  // The name ends at the first zero or after LOBBY_LABEL_UNITS units, so one that fills the array
  // needs no terminator.
  size_t n = 0;
  while (n < lby::LOBBY_LABEL_UNITS && entry.name[n]) ++n;
  return std::u16string(entry.name, n);
}

}  // namespace

void fillFromEntry(cfg::DeviceConfigRecord* record, const lby::LobbyDeviceEntry& entry) {
  putUtf8(record->discovered.unitName, sizeof record->discovered.unitName, nameOf(entry));
  std::memcpy(record->discovered.mac, entry.mac, 6);
  video::NetworkAccess& access = record->networkAccess;
  access.localIPv4 = uint32_t{entry.localIpv4[0]} << 24 | uint32_t{entry.localIpv4[1]} << 16 |
                     uint32_t{entry.localIpv4[2]} << 8 | entry.localIpv4[3];
  std::memcpy(access.localIPv6, entry.localIpv6, 16);
  access.localHttpPort = entry.localHttpPort;
  access.localHttpsPort = entry.localHttpsPort;
  copyUtf8(access.remoteHost, sizeof access.remoteHost, entry.externalHost);
  access.remoteHttpPort = entry.externalHttpPort;
  access.remoteHttpsPort = entry.externalHttpsPort;
  copyUtf8(access.user, sizeof access.user, entry.user);
  std::memcpy(access.password, entry.password, sizeof access.password);
  // An entry password that fills the whole field has no zero of its own, so the last byte is
  // overwritten to end the string.
  access.password[sizeof access.password - 1] = 0;
  record->secure = entry.useHttps;
  record->stream = entry.stream;
  record->verified = 0;
  record->localAccessWanted = 0;
}

}  // namespace configrecord
