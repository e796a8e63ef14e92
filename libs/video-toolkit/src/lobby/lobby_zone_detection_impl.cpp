#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/net/net_address.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/mutex.h"
#include "foundation/utils/heap.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_event.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"
#include "video/lobby/lobby_settings.h"
#include "video/lobby/lobby_zone_detection.h"
#include "xcmplus/system.h"
#include "xcmplus/xcm_client.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"

namespace lby {

namespace {

constexpr uint32_t CMD_MAC_ADDRESS = 0x00bc0c30;
constexpr uint32_t PROBE_URL_BYTES = 256;

// The URL of one probe; false when the host is missing or the URL does not fit.
bool probeUrl(const char* host, uint16_t port, const char* user, const char* password,
              bool secure, char url[PROBE_URL_BYTES]) {
  net::NetAddress address;
  address.init();
  return address.setHost(host, port) && address.setCredentials(user, password, secure) &&
         address.toURL(url, PROBE_URL_BYTES, true);
}

}  // namespace

class LobbyZoneDetectionImpl;

// One device asked; lives until the main thread stops probing, so that a callback never sees
// it freed.
struct ZoneProbe {
  LobbyDeviceEntry device;
  std::shared_ptr<xcmplus::XcmClient> client;  // guarded by the detector's mutex
  LobbyZoneDetectionImpl* detector;
  uint32_t generation;
};

// Main thread, except the answers (protocol-library threads), which share the counters
// (atomic) and the probe list (guarded by mutex_).
class LobbyZoneDetectionImpl final : public LobbyZoneDetection {
 public:
  LobbyZoneDetectionImpl(utils::IHeap* heap, LobbyManager* manager)
      : heap_(heap), manager_(manager) {}

  ~LobbyZoneDetectionImpl() override { cancel(); }

  utils::IHeap* heap() const { return heap_; }

  void detectZone(Lobby* lobby) override {
    cancel();
    const LobbyInfo& info = lobby->getInfo();
    std::vector<ZoneProbe*> started;
    {
      sys::ScopedLock lock(mutex_);
      lobby_ = lobby;
      if (lobby->getDeviceCount() == 0) {
        postZoneLocked(LZ_Local);
        return;
      }
      if (info.hasRemoteAccess && info.remoteAccess.presetZone != LZ_None) {
        postZoneLocked((info.flags & LOBBY_FLAG_INTERNET_ZONE) ? LZ_Internet
                                                               : info.remoteAccess.presetZone);
        return;
      }
      manager_->postEvent(makeLobbyEvent(LEK_ZoneDetectionStarted, lobby));
      // A site reached through one host device asks that device only.
      int host = -1;
      for (int i = 0; i < lobby->getDeviceCount() && host < 0; ++i) {
        if (lobby->getDevice(i).siteHost) host = i;
      }
      for (int i = 0; i < lobby->getDeviceCount(); ++i) {
        if (host >= 0 && i != host) continue;
        const LobbyDeviceEntry& device = lobby->getDevice(i);
        if (!isValidIpv4(device.localIpv4)) continue;
        char text[16];
        net::ipv4ToString(device.localIpv4, text, sizeof(text));
        char url[PROBE_URL_BYTES];
        if (!probeUrl(text, device.useHttps ? device.localHttpsPort : device.localHttpPort,
                      device.user, device.password, device.useHttps, url)) {
          continue;
        }
        started.push_back(addProbeLocked(device, url));
      }
      if (started.empty()) {
        postZoneLocked(LZ_None);
        return;
      }
      // Every probe is counted before the first answer can arrive.
      localOutstanding_ = static_cast<uint32_t>(started.size());
    }
    for (ZoneProbe* probe : started) send(probe, zoneProbeTimeoutMs(false), &onLocalAnswer);
  }

  void cancel() override {
    std::vector<ZoneProbe*> probes;
    {
      sys::ScopedLock lock(mutex_);
      ++generation_;
      probes.swap(probes_);
      lobby_ = nullptr;
      localOutstanding_ = 0;
      externalOutstanding_ = 0;
      finished_ = false;
    }
    // Running answers end before their probes go; none starts afterwards.
    for (ZoneProbe* probe : probes) xcmplus::System::unregisterCallback(nullptr, probe);
    for (ZoneProbe* probe : probes) utils::heapDelete(heap_, probe);
  }

 private:
  ZoneProbe* addProbeLocked(const LobbyDeviceEntry& device, const char* url) {
    ZoneProbe* probe = utils::heapNew<ZoneProbe>(heap_);
    FATAL_ASSERT(probe);
    probe->device = device;
    probe->client = std::make_shared<xcmplus::XcmClient>(url, 0, 0);
    probe->detector = this;
    probe->generation = generation_;
    probes_.push_back(probe);
    return probe;
  }

  // Sent under the lock: a cancel that has taken the records away finds every request of theirs
  // registered, so that its unregisterCallback ends them before they are freed.
  void send(ZoneProbe* probe, uint32_t timeout, xcmplus::MessageCallback answer) {
    sys::ScopedLock lock(mutex_);
    if (probe->generation != generation_) return;
    probe->client->sendRequest(timeout, CMD_MAC_ADDRESS, xcmplus::noPayload, answer, probe);
  }

  // Posts event 11 once per detection; the caller holds mutex_.
  void postZoneLocked(uint32_t zone) {
    if (finished_ || !lobby_) return;
    finished_ = true;
    LobbyEvent selected = makeLobbyEvent(LEK_ZoneSelected, lobby_);
    selected.payload.zoneSelected.zone = zone;
    manager_->postEvent(selected);
  }

  void finish(const ZoneProbe* probe, uint32_t zone) {
    sys::ScopedLock lock(mutex_);
    if (probe->generation == generation_) postZoneLocked(zone);
  }

  static void onLocalAnswer(void* context, const xcmplus::XcmHeader& header,
                            xcmplus::XcmInputStream& payload) {
    auto* probe = static_cast<ZoneProbe*>(context);
    LobbyZoneDetectionImpl* self = probe->detector;
    const uint32_t remaining = self->localOutstanding_.fetch_sub(1) - 1;
    if (header.errorCode == 0 && payload.unread() >= 6) {
      uint8_t mac[6];
      payload.readBytes(mac, 6);
      static const uint8_t zero[6] = {};
      if (std::memcmp(mac, probe->device.mac, 6) == 0 ||
          std::memcmp(probe->device.mac, zero, 6) == 0) {
        self->finish(probe, LZ_Local);
        return;
      }
    }
    // Another device answers at that address, or none: the last local answer tries outside.
    if (remaining == 0) self->startExternal(probe->generation);
  }

  static void onExternalAnswer(void* context, const xcmplus::XcmHeader& header,
                               xcmplus::XcmInputStream&) {
    auto* probe = static_cast<ZoneProbe*>(context);
    LobbyZoneDetectionImpl* self = probe->detector;
    const uint32_t remaining = self->externalOutstanding_.fetch_sub(1) - 1;
    if (header.errorCode == 0) {
      self->finish(probe, LZ_Internet);
    } else if (remaining == 0) {
      self->finish(probe, LZ_None);
    }
  }

  void startExternal(uint32_t generation) {
    std::vector<ZoneProbe*> started;
    {
      sys::ScopedLock lock(mutex_);
      if (generation != generation_ || finished_) return;
      for (ZoneProbe* probe : probes_) {
        const LobbyDeviceEntry& d = probe->device;
        if (!d.externalHost[0]) continue;
        const bool external = d.externalUser[0] != 0;
        char url[PROBE_URL_BYTES];
        if (!probeUrl(d.externalHost, d.useHttps ? d.externalHttpsPort : d.externalHttpPort,
                      external ? d.externalUser : d.user,
                      external ? d.externalPassword : d.password, d.useHttps, url)) {
          continue;
        }
        probe->client = std::make_shared<xcmplus::XcmClient>(url, 0, 0);
        started.push_back(probe);
      }
      if (started.empty()) {
        postZoneLocked(LZ_None);
        return;
      }
      externalOutstanding_ = static_cast<uint32_t>(started.size());
    }
    for (ZoneProbe* probe : started) send(probe, zoneProbeTimeoutMs(true), &onExternalAnswer);
  }

  utils::IHeap* heap_;
  LobbyManager* manager_;
  sys::Mutex mutex_{"LobbyZoneDetection"};
  Lobby* lobby_ = nullptr;             // guarded by mutex_
  std::vector<ZoneProbe*> probes_;     // guarded by mutex_
  uint32_t generation_ = 0;            // guarded by mutex_
  bool finished_ = false;              // guarded by mutex_
  std::atomic<uint32_t> localOutstanding_{0};
  std::atomic<uint32_t> externalOutstanding_{0};
};

LobbyZoneDetection* createLobbyZoneDetection(utils::IHeap* heap, LobbyManager* manager) {
  return utils::heapNew<LobbyZoneDetectionImpl>(heap, heap, manager);
}

void destroyLobbyZoneDetection(LobbyZoneDetection* detection) {
  if (!detection) return;
  auto* impl = static_cast<LobbyZoneDetectionImpl*>(detection);
  utils::IHeap* heap = impl->heap();
  utils::heapDelete(heap, impl);
}

}  // namespace lby
