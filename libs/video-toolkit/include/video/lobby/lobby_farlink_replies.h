#pragma once

#include <cstdint>

#include "video/lobby/portal_device.h"

namespace json {
struct Node;
}

namespace lby {

constexpr uint32_t PORTAL_MAX_GROUPS = 128;
constexpr uint32_t PORTAL_MAX_DEVICES = 128;
constexpr uint32_t PORTAL_BOUNDED_STRING_BYTES = 256;

// The cloud portal's replies; every field is checked for type and length before use. Any thread.

// Six pairs of hexadecimal digits joined by ":" or by "-", one kind throughout.
bool parsePortalMac(const char* text, uint8_t mac[6]);
// One element of a device list; false when it is skipped (fields missing or of the wrong type, a
// MAC that does not parse, a subscription that has run out).
bool readPortalDevice(const json::Node* element, PortalDevice* device);
// The group tree under the reply's root; a group without both coordinates takes its parent's.
// Returns the groups written (at most max); those beyond are counted in dropped.
uint32_t readPortalGroups(const json::Node* root, PortalGroup* groups, uint32_t max,
                          uint32_t* dropped);
// A relay reply: the address with the user "cookie" and the URI's last path segment as password,
// and the URI; false when the reply holds no usable one.
bool readPortalRelay(const json::Node* root, net::NetAddress* address,
                     char uri[PORTAL_RELAY_URI_BYTES]);
// A peer-to-peer reply: the credentials, their expiry or lifetime and both addresses go into the
// device; false when the reply names no credentials.
bool readPortalPeerToPeer(const json::Node* root, uint64_t nowUtc, PortalDevice* device);

// Appends text to a 256-byte buffer holding length characters, keeping at most 255 and the
// terminator; returns the new length.
uint32_t appendBoundedString(char buffer[PORTAL_BOUNDED_STRING_BYTES], uint32_t length,
                             const char* text);
// Index of the first occurrence of needle in haystack; -1 when there is none or needle is empty.
int32_t findSubstring(const char* haystack, const char* needle);

}  // namespace lby
