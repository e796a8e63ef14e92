/*
 * Holds process-wide lobby defaults: a passphrase, a portal endpoint and two probe timeouts. The
 * text setters check the length before copying, so a refused value leaves the old one in force.
 * The text getters return the shared buffers themselves, so a later set changes what an earlier
 * pointer shows.
 */
#include "video/lobby/lobby_settings.h"

#include <atomic>
#include <cstring>

namespace lby {

namespace {

constexpr char BUILT_IN_PASSPHRASE[] = "vR7#kQ2m!Tz9@wL4";
// Resetting copies sizeof(passphrase) bytes from this array, so both must have the same size,
// terminator included.
static_assert(sizeof(BUILT_IN_PASSPHRASE) == LOBBY_PASSPHRASE_LENGTH + 1);

char passphrase[LOBBY_PASSPHRASE_LENGTH + 1] = "vR7#kQ2m!Tz9@wL4";
char portalEndpoint[LOBBY_PORTAL_ENDPOINT_BYTES] = "";

constexpr uint32_t BUILT_IN_LOCAL_PROBE_MS = 3000;
constexpr uint32_t BUILT_IN_EXTERNAL_PROBE_MS = 20000;
// Read on protocol-library threads, where the external probes start.
std::atomic<uint32_t> localProbeMs{BUILT_IN_LOCAL_PROBE_MS};
std::atomic<uint32_t> externalProbeMs{BUILT_IN_EXTERNAL_PROBE_MS};

}  // namespace

const char* defaultLobbyPassphrase() { return passphrase; }

bool setDefaultLobbyPassphrase(const char* text) {
  if (!text || std::strlen(text) != LOBBY_PASSPHRASE_LENGTH) return false;
  std::memcpy(passphrase, text, LOBBY_PASSPHRASE_LENGTH + 1);
  return true;
}

void resetDefaultLobbyPassphrase() { std::memcpy(passphrase, BUILT_IN_PASSPHRASE, sizeof(passphrase)); }

const char* cloudPortalEndpoint() { return portalEndpoint; }

bool setCloudPortalEndpoint(const char* url) {
  if (!url || std::strlen(url) >= LOBBY_PORTAL_ENDPOINT_BYTES) return false;
  std::memcpy(portalEndpoint, url, std::strlen(url) + 1);
  return true;
}

uint32_t zoneProbeTimeoutMs(bool external) {
  return external ? externalProbeMs.load() : localProbeMs.load();
}

void setZoneProbeTimeouts(uint32_t localMs, uint32_t externalMs) {
  // Zero selects the built-in value: (0, 5000) gives 3000 ms locally and 5000 ms externally.
  localProbeMs = localMs ? localMs : BUILT_IN_LOCAL_PROBE_MS;
  externalProbeMs = externalMs ? externalMs : BUILT_IN_EXTERNAL_PROBE_MS;
}

}  // namespace lby
