#pragma once

#include <cstdint>

namespace lby {

constexpr uint32_t LOBBY_PASSPHRASE_LENGTH = 16;

// The passphrase that protects site files without a personal password: a setting of the
// program's configuration with a built-in default. Files written with it open on every
// installation with the same setting. Set at start-up before the lobby manager is made; main
// thread.
const char* defaultLobbyPassphrase();
// Takes a text of exactly 16 bytes; false (and the setting unchanged) otherwise.
bool setDefaultLobbyPassphrase(const char* passphrase);
// Back to the built-in default.
void resetDefaultLobbyPassphrase();

constexpr uint32_t LOBBY_PORTAL_ENDPOINT_BYTES = 128;

// The cloud portal's API endpoint for accounts that name no server: a setting of the program's
// configuration, empty until set. Set at start-up before the lobby manager is made; main thread.
const char* cloudPortalEndpoint();
// False (and the setting unchanged) for a text of 128 bytes or more.
bool setCloudPortalEndpoint(const char* url);

// How long the zone detection waits for a device's answer at its local address (3000 ms built
// in) and at its external one (20000 ms). Tests shorten them; read when a probe is sent.
uint32_t zoneProbeTimeoutMs(bool external);
// 0 restores the built-in value.
void setZoneProbeTimeouts(uint32_t localMs, uint32_t externalMs);

}  // namespace lby
