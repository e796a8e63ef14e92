#pragma once

namespace net {
struct NetAddress;
}

namespace lby {

class Lobby;
class LobbyBackendProbeBarrier;

// A back-end that reaches sites behind a remote host (management systems, transcoder sites).
// Owned by the lobby manager; login and cancel on the main thread or under the probe barrier's
// mutex.
class ILobbyBackendRemote {
 public:
  virtual ~ILobbyBackendRemote() = default;
  // Logs on to the host at address and fills the lobby, reporting through lobby events.
  virtual void login(Lobby* lobby, const net::NetAddress& address) = 0;
  virtual void cancel() = 0;
  // Asks whether address is this back-end's kind of host; answers through the barrier's
  // probeSucceeded (when it is) and then probeFinished, from any thread.
  virtual void probe(const net::NetAddress& address, LobbyBackendProbeBarrier* barrier) = 0;
  // After it returns, no answer of the cancelled probe reaches the barrier.
  virtual void cancelProbe() = 0;
};

}  // namespace lby
