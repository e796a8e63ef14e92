#include "video/lobby/lobby_backend_probe_barrier.h"

#include "foundation/platform/fatal_assert.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_backend_remote.h"
#include "video/lobby/lobby_event.h"
#include "video/lobby/lobby_manager.h"

namespace lby {

LobbyBackendProbeBarrier::LobbyBackendProbeBarrier() { address_.init(); }

void LobbyBackendProbeBarrier::setManager(LobbyManager* manager) {
  sys::ScopedLock lock(mutex_);
  manager_ = manager;
}

void LobbyBackendProbeBarrier::startProbes(const net::NetAddress& address,
                                           ILobbyBackendRemote* const* backends) {
  sys::ScopedLock lock(mutex_);
  FATAL_ASSERT(manager_);
  cancelAllBut(nullptr);
  forget();
  address_ = address;
  utils::InlineVector<ILobbyBackendRemote*, 8> asked;
  for (ILobbyBackendRemote* const* backend = backends; backend && *backend; ++backend) {
    FATAL_ASSERT(probed_.push_back(*backend) && asked.push_back(*backend));
    ++outstanding_;
  }
  // Nobody could say yes.
  if (asked.empty()) {
    manager_->postEvent(makeLobbyEvent(LEK_TimedOut, nullptr));
    return;
  }
  // A back-end may answer inside its probe call, so the list is walked as it was made. Once
  // one has won, the rest are no longer listed and are not asked.
  for (ILobbyBackendRemote* backend : asked) {
    if (decided_ || listedIndex(backend) < 0) break;
    backend->probe(address_, this);
  }
}

bool LobbyBackendProbeBarrier::probeSucceeded(ILobbyBackendRemote* backend) {
  sys::ScopedLock lock(mutex_);
  // An answer of a probe that was cancelled or has finished changes nothing.
  if (decided_ || listedIndex(backend) < 0) return false;
  decided_ = 1;
  // The others are cancelled and will not finish: the winner's finish ends the round.
  cancelAllBut(backend);
  Lobby* lobby = manager_->allocLobby(false, address_.password);
  FATAL_ASSERT(lobby);
  backend->login(lobby, address_);
  return true;
}

void LobbyBackendProbeBarrier::probeFinished(ILobbyBackendRemote* backend, uint32_t failure) {
  sys::ScopedLock lock(mutex_);
  const int index = listedIndex(backend);
  if (index < 0) return;
  probed_.erase(static_cast<size_t>(index));
  ++answered_;
  if (failure == PF_Refused) ++refused_;
  if (failure == PF_HostNotFound) ++notFound_;
  if (--outstanding_ > 0) return;
  if (!decided_) {
    uint32_t kind = LEK_TimedOut;
    if (notFound_ == answered_) {
      kind = LEK_DnsFailed;
    } else if (refused_ > 0 && refused_ + notFound_ == answered_) {
      kind = LEK_NotReachable;
    }
    manager_->postEvent(makeLobbyEvent(kind, nullptr));
  }
  forget();
}

void LobbyBackendProbeBarrier::reset() {
  sys::ScopedLock lock(mutex_);
  cancelAllBut(nullptr);
  forget();
}

int LobbyBackendProbeBarrier::listedIndex(const ILobbyBackendRemote* backend) const {
  for (size_t i = 0; i < probed_.size(); ++i) {
    if (probed_[i] == backend) return static_cast<int>(i);
  }
  return -1;
}

void LobbyBackendProbeBarrier::cancelAllBut(ILobbyBackendRemote* except) {
  // They leave the list first, so that a back-end finishing inside its cancel call is ignored.
  utils::InlineVector<ILobbyBackendRemote*, 8> listed;
  for (ILobbyBackendRemote* backend : probed_) FATAL_ASSERT(listed.push_back(backend));
  const bool keep = except && listedIndex(except) >= 0;
  probed_.clear();
  outstanding_ = 0;
  if (keep) {
    FATAL_ASSERT(probed_.push_back(except));
    outstanding_ = 1;
  }
  for (ILobbyBackendRemote* backend : listed) {
    if (backend != except) backend->cancelProbe();
  }
}

void LobbyBackendProbeBarrier::forget() {
  decided_ = 0;
  outstanding_ = 0;
  answered_ = refused_ = notFound_ = 0;
  probed_.clear();
}

}  // namespace lby
