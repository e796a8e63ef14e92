#pragma once

#include <cstddef>
#include <cstdint>

namespace video {
struct DeviceDetails;
struct LensRecord;
struct PositionRecord;
}  // namespace video

namespace xcmplus {
class XcmInputStream;
class XcmOutputStream;
}  // namespace xcmplus

class VcdBitReader;

// Readers and writers of the device family's small payloads, and the product table that stands
// in for a capability list. Pure functions; any thread.
namespace xcmutils {

// 1 when the code is in the table with capabilities, else 0; codes outside 21..252 change nothing.
int getProductCapabilities(uint8_t productCode, video::DeviceDetails& details);
// The reply to 0x0b600c30: u32 count, then {u16 tag, u16 length, bytes}.
bool parseCapabilityList(xcmplus::XcmInputStream& in, video::DeviceDetails& details, uint32_t line);
bool applyFirmwareCapabilities(uint8_t productCode, uint32_t version, video::DeviceDetails& details);
bool parseVersionString(const char* text, uint32_t& version);
bool parseHexByte(const char* text, uint8_t& out);
// Big-endian value of 1 to 4 bytes; any other length reads as 0.
uint32_t readBigEndian(const uint8_t* bytes, size_t length);
uint32_t selectResolutionCode(uint16_t width, uint16_t height, const video::DeviceDetails& details);
// UTF-16 text up to and including a 0 character; keeps capacity - 1 characters and terminates.
// Throws xcmplus::Exception when the reply ends before the 0 character.
uint32_t readString(xcmplus::XcmInputStream& in, char16_t* string, uint32_t capacity);
bool parseLensRecord(VcdBitReader& reader, video::LensRecord& lens);
// The reply to 0x0c340c30.
bool parseCameraPositionRecord(const uint8_t* reply, size_t length, video::LensRecord& lens,
                               video::PositionRecord& position);

}  // namespace xcmutils

// Payload of a grouped configuration read (0xd02a0c30 and the like).
void writeConfigQuery(xcmplus::XcmOutputStream& out, uint32_t id, const uint16_t* keys,
                      uint16_t keyCount);
