#pragma once

namespace utils {
class IHeap;
}

namespace lby {

class Lobby;
class LobbyManager;

// Decides whether an opened site's devices are reached in the local network (zone 1) or only
// over the internet (zone 2) by asking devices for their MAC address, first at their local
// addresses, then at their external ones; reports lobby event 11 once per detection (zone 0
// when no device answered). Main thread; its answers arrive on protocol-library threads. Owned
// by the lobby manager.
class LobbyZoneDetection {
 public:
  virtual ~LobbyZoneDetection() = default;
  // Cancels a detection under way and starts one for the lobby, which must outlive it.
  virtual void detectZone(Lobby* lobby) = 0;
  // Stops probing; no event of the cancelled detection follows.
  virtual void cancel() = 0;
};

LobbyZoneDetection* createLobbyZoneDetection(utils::IHeap* heap, LobbyManager* manager);
void destroyLobbyZoneDetection(LobbyZoneDetection* detection);

}  // namespace lby
