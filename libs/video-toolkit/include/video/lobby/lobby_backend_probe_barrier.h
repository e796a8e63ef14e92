#pragma once

#include <cstdint>

#include "foundation/net/net_address.h"
#include "foundation/platform/mutex.h"
#include "foundation/utils/inline_vector.h"

namespace lby {

class ILobbyBackendRemote;
class LobbyManager;

// Why a back-end's probe found no host of its kind.
enum ProbeFailure : uint32_t { PF_Declined = 0, PF_Refused = 1, PF_HostNotFound = 2 };

// Asks every remote back-end at once whether an address is theirs; the first that says yes
// logs in. When all say no, the event says why: the name did not resolve for every one (5),
// nothing listened for any of them (20), else a time-out (4). Any thread; back-ends may answer from
// inside their probe call. Owned by the lobby manager.
class LobbyBackendProbeBarrier {
 public:
  LobbyBackendProbeBarrier();
  LobbyBackendProbeBarrier(const LobbyBackendProbeBarrier&) = delete;
  LobbyBackendProbeBarrier& operator=(const LobbyBackendProbeBarrier&) = delete;

  // The manager must outlive the barrier.
  void setManager(LobbyManager* manager);
  // Cancels the probes under way and probes address with each back-end of the null-terminated
  // array, in order.
  void startProbes(const net::NetAddress& address, ILobbyBackendRemote* const* backends);
  // The back-end's probe found its kind of host: true when it is the first, and then it has
  // been given a new lobby to log in.
  bool probeSucceeded(ILobbyBackendRemote* backend);
  // Once per probe, after probeSucceeded when that applies; failure: a ProbeFailure.
  void probeFinished(ILobbyBackendRemote* backend, uint32_t failure = PF_Declined);
  // Cancels every probe and forgets them.
  void reset();

 private:
  int listedIndex(const ILobbyBackendRemote* backend) const;
  void cancelAllBut(ILobbyBackendRemote* except);
  void forget();

  sys::Mutex mutex_{"LobbyBackendProbeBarrier"};
  uint8_t decided_ = 0;        // guarded by mutex_
  int32_t outstanding_ = 0;    // guarded by mutex_
  int32_t answered_ = 0;       // guarded by mutex_: probes finished this round
  int32_t refused_ = 0;        // guarded by mutex_: of them, nothing listened
  int32_t notFound_ = 0;       // guarded by mutex_: of them, the name did not resolve
  net::NetAddress address_{};  // guarded by mutex_
  // The back-ends asked and not yet finished; guarded by mutex_.
  utils::InlineVector<ILobbyBackendRemote*, 8> probed_;
  LobbyManager* manager_ = nullptr;
};

}  // namespace lby
