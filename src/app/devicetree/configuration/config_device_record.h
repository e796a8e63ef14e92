#pragma once

namespace cfg {
struct DeviceConfigRecord;
}
namespace lby {
struct LobbyDeviceEntry;
}

namespace configrecord {

// A site device's entry into a configuration record: name, MAC, addresses and ports, the remote
// host and ports, HTTPS, stream, user and password; both "already verified" flags cleared, since
// the device belongs to the site. The line and the device type stay as the record had them.
void fillFromEntry(cfg::DeviceConfigRecord* record, const lby::LobbyDeviceEntry& entry);

}  // namespace configrecord
