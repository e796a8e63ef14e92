#pragma once

namespace cfg {
struct DeviceConfigRecord;
}
namespace video {
class Device;
}

// Whether a site device and a verification target are one peer: the device's local address and
// port equal the record's, or its external host and port do. Only then may the credentials of
// one go to the other; a matching MAC alone is what any peer can claim.
bool isSameDeviceAddress(const video::Device& device, const cfg::DeviceConfigRecord& record);
