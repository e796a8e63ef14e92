#pragma once

// A real lobby manager with its keychain on a scratch home, and the program services that name
// them.
#include <cstring>
#include <filesystem>

#include "app/platform/app_services.h"
#include "foundation/platform/keychain.h"
#include "scratch_home.h"
#include "video/lobby/lobby_manager.h"

class ScratchHomeTest : public ScratchHome {
 protected:
  void SetUp() override {
    ScratchHome::SetUp();
    if (HasFatalFailure()) return;
    const std::filesystem::path appData = io_->folderPath(io::FID_ApplicationData);
    keychain_ = sys::createKeychain(utils::defaultHeap(), (appData / "user.keychain").c_str());
    lobbies_ = lby::createLobbyManager(utils::defaultHeap(), queue_, io_, nullptr, keychain_);

    std::memset(&services_, 0, sizeof(services_));
    services_.heap = utils::defaultHeap();
    services_.ioManager = io_;
    services_.mainTaskQueue = queue_;
    services_.lobbyManager = servedLobbies(lobbies_);
    services_.keychain = keychain_;
  }

  void TearDown() override {
    if (queue_) drain();
    if (lobbies_) lby::destroyLobbyManager(lobbies_);
    if (keychain_) sys::destroyKeychain(keychain_);
    ScratchHome::TearDown();
  }

  // The manager the services hand out; a fixture may put its own in front of the real one.
  virtual lby::LobbyManager* servedLobbies(lby::LobbyManager* real) { return real; }

  sys::Keychain* keychain_ = nullptr;
  lby::LobbyManager* lobbies_ = nullptr;
  app::AppServices services_;
};
